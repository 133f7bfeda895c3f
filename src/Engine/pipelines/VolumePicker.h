#pragma once
// Finds where the user points into a volume: walks one view ray through it on the GL, with the
// volume pipeline's transfer table and step, and reads back the first point where the
// accumulated opacity reaches one half.
#include <GL/glew.h>

#include <memory>

#include "core/MathUtils.h"

namespace VantorEngine {

class Camera;
class FrameBuffer;
class GLSLProgram;
class RenderTexture;
class Texture;
class VolumetricObject;

class VolumePicker {
public:
    VolumePicker() = default;
    VolumePicker(const VolumePicker&) = delete;
    VolumePicker& operator=(const VolumePicker&) = delete;
    ~VolumePicker();

    // The first half-opaque point along the ray of `cam` through window pixel (x, y) of a
    // width x height window (cursor coordinates: origin at the top left), sampled at the node's
    // rate: true with the point in the volume's -1..1 coordinates, false when the ray reaches
    // none. Leaves blending off and no framebuffer bound for reading.
    bool pick(const Camera& cam, VolumetricObject& node, Texture& transferFunction, int width, int height,
              double x, double y, vec3& local);

private:
    // The program, target and uniform locations, made on first use.
    bool prepare();

    std::shared_ptr<GLSLProgram> _program;
    RenderTexture* _texture = nullptr;    // owned: 1 x 1, three floats
    FrameBuffer* _frameBuffer = nullptr;  // owned
    struct Uniforms {
        GLint volumeTexture = -1;
        GLint trfuncTexture2d = -1;
        GLint trfuncDelta = -1;
        GLint invM = -1;
        GLint rayStart = -1;
        GLint rayDirection = -1;
        GLint rayRange = -1;
        GLint stepLength = -1;
        GLint divRefByCurSamplingRate = -1;
        GLint cropMin = -1;
        GLint cropMax = -1;
    } _uniforms;
};

}  // namespace VantorEngine
