#pragma once
// The scene node that carries a volume: a shared volume texture and the per-object settings the
// volume pipeline reads when it slices the node (sampling rates, box size, light, noise offset).
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/GameObject.h"

namespace VantorEngine {

class Light;
class VolumeTexture;

class VolumetricObject : public GameObject {
public:
    VolumetricObject();
    ~VolumetricObject() override;
    // GameObject's animation, then the noise offset advances by _noiseSpeed·dt.
    void update(double dt) override;
    // Scales _halfExtents as well as the local matrix.
    void scale(float x, float y, float z) override;

    void setVolumeTexture(std::shared_ptr<VolumeTexture> volumeTexture);

    // `object` as a volume to draw now (active, in a layer of renderLayerMask, flagged as a
    // volume, with a texture), else null.
    static VolumetricObject* drawnNow(GameObject* object);
    // The volumes with a texture in the tree under `root`; `drawnOnly`: those drawnNow, in
    // active subtrees.
    static std::vector<VolumetricObject*> volumesUnder(GameObject* root, bool drawnOnly);

    std::shared_ptr<VolumeTexture> _volumeTexture;
    float _referenceSamplingRate = 0.0f;
    float _samplingRate = 0.0f;               // slices per unit of the slice frame
    vec3 _lightColor = vec3(1.0f, 1.0f, 1.0f);      // used while no light is attached
    vec3 _lightDirection = vec3(1.0f, 1.0f, 0.0f);  // used, normalised, while no light is attached
    vec3 _halfExtents = vec3(1.0f, 1.0f, 1.0f);     // half size of the box in world units
    vec2 _noisePosOffset = vec2(0.0f, 0.0f);
    float _noiseOffsetFactor = 0.0f;
    vec2 _noiseSpeed = vec2(0.0f, 0.0f);      // noise offset advance per second
    Light* _light = nullptr;                  // not owned
    // A point the user focused on, in the volume's -1..1 coordinates: while set, the focal plane
    // passes through it instead of lying one unit in front of the eye.
    vec3 _focusPoint = vec3(0.0f);
    bool _hasFocusPoint = false;
    // The pre-integrated transfer table the volume is drawn with (255 x 255 RGBA8, as
    // preIntegrateTable makes it); empty for the shipped one. Bump the version with every change,
    // so the pipeline uploads it and its content bounds follow.
    std::vector<uint8_t> _transferTable;
    unsigned _transferTableVersion = 0;
    // While _cropping, only the box _cropMin.._cropMax (the volume's -1..1 coordinates) is drawn.
    bool _cropping = false;
    vec3 _cropMin = vec3(-1.0f);
    vec3 _cropMax = vec3(1.0f);
};

}  // namespace VantorEngine
