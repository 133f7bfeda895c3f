#pragma once
// The window rectangle each slice of a frame is drawn over: the part of the window that can hold
// anything non-zero once the slice is drawn. That is the projection of the part of the content
// boxes its stack has crossed (behind the slice for the back stack, in front of it for the front
// stack), widened by the spread of the blur passes so far. Worked out on the processor, with the
// boxes' corners projected once per frame, so that the vertex stage only places the quad: on a
// software renderer the vertex stage runs on the thread that feeds the rasteriser, once per slice.
// Pure arithmetic, no GL.
#include <array>
#include <vector>

#include "core/MathUtils.h"
#include "volume/VolumeContentBoxes.h"
#include "volume/VolumeSliceFrame.h"

namespace VantorEngine {

class VolumeSliceBounds {
public:
    // What the slices of one frame are drawn with, as the volume shader is given it.
    struct View {
        mat4 projectionView{1.0f};           // P x V
        mat4 world{1.0f};                    // the volume's world matrix
        vec3 eye{0.0f};                      // the camera's position
        float nearDistance = 0.0f;           // the camera's near distance
        vec2 targetSize{0.0f};               // the slice targets' size in pixels
        float circleOfConfusionRadius = 0.0f;
        float focalDistance = 1.0f;          // from the eye to the focal plane
    };

    // Nothing is drawn anywhere.
    VolumeSliceBounds() = default;
    // The slices of `frame` seen as `view`, over the content boxes `boxes` (volume coordinates;
    // none: nothing can show).
    VolumeSliceBounds(const VolumeSliceFrame& frame, const View& view,
                      const std::vector<VolumeContentBoxes::Box>& boxes);

    // The rectangle of the slice at slice-frame z of stack `stack` (0: back, 1: front), in window
    // pixels: (low x, low y, high x, high y). Empty (low not below high on an axis) where the slice
    // can add nothing anywhere.
    vec4 rectangle(int stack, float z) const;

    // Tap offset, in pixels, of the volume shader's blur pass on a slice `slicesFromFocus` slices
    // from the focal plane, where the circle of confusion grows by `growth` pixels per slice.
    static float blurPassOffset(float growth, float slicesFromFocus);
    // Pixels a pass with tap offset `offset` can move non-zero content.
    static float blurPassSpread(float offset);

    // The shader blurs on every blurInterval-th slice from the box's far side.
    static constexpr int blurInterval = 8;

private:
    struct Corner {
        vec4 clip;  // P x V x world point
        float z;    // slice-frame z
    };
    struct Box {
        std::array<Corner, 8> corners;
        float zLow, zHigh;     // slice-frame z range
        vec2 low, high;        // the whole box's outline, normalised device coordinates
        bool behindEye;        // a corner lies at or behind the eye plane
    };
    std::vector<Box> _boxes;
    float _boxLow = 0.0f, _boxHigh = 0.0f;  // slice-frame z range of all boxes
    float _step = 1.0f;                     // slice spacing, slice-frame units
    float _zEye = 0.0f, _zAhead = 0.0f;     // the eye, and the nearest a drawn point lies ahead
    float _radius = 1.0f;
    float _focalDistance = 1.0f;
    float _growth = 0.0f;  // circle of confusion per slice from focus, pixels
    vec2 _size{0.0f};
    bool _drawsNothing = true;

    // Grows [low, high] (normalised device coordinates) by the part of every box between
    // slice-frame z zLow and zHigh; a point at or behind the eye plane sets behindEye.
    void includeCrossed(float zLow, float zHigh, vec2& low, vec2& high, bool& behindEye) const;
    // Pixels the blur passes of slices first..last (indices) move content, for the slice `index`
    // lying `beyondFocus` slices beyond the focal plane.
    float blurSpread(int first, int last, int index, float beyondFocus) const;
};

}  // namespace VantorEngine
