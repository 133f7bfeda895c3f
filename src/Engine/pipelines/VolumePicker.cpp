/*
 * Picks a point in a volume by drawing into a single pixel. On first use, prepare builds the pick
 * program, a 1 × 1 three-float target and the uniform locations. Then pick builds the cursor's
 * world ray, sets the uniforms from the camera and node, draws the screen quad into that target
 * and reads the three floats back. A point outside the -1..1 box by more than a small margin
 * counts as a miss.
 */
#include "pipelines/VolumePicker.h"

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine.h"
#include "ResourceCache.h"
#include "gl/FrameBuffer.h"
#include "gl/GLSLProgram.h"
#include "gl/RenderTexture.h"
#include "gl/Texture.h"
#include "gl/UniformSetters.h"
#include "gl/VertexBuffer.h"
#include "gl/VolumeTexture.h"
#include "scene/Camera.h"
#include "scene/VolumetricObject.h"

namespace VantorEngine {

namespace {

// The volume pipeline's units and table offset, so the pick reads what the slices read.
constexpr int volumeUnit = 0;
constexpr int transferUnit = 3;
constexpr float transferFunctionDelta = 0.0019607844f;

const char* const pickVertexShader = "resources\\shaders\\VolumePick.vs";
const char* const pickFragmentShader = "resources\\shaders\\VolumePick.fs";

}  // namespace

VolumePicker::~VolumePicker() {
    _program.reset();
    delete _texture;
    delete _frameBuffer;
}

bool VolumePicker::prepare() {
    // Once the framebuffer exists, setup is not repeated: a program that came back with id 0 keeps
    // this returning false on every call.
    if (_frameBuffer) return _program && _program->_id != 0;
    _program = getOrCreateProgram(pickVertexShader, pickFragmentShader, "");
    _texture = new RenderTexture(1, 1, RGB32F);
    const std::vector<RenderTexture*> colour = {_texture};
    const std::vector<GLenum> drawBuffers = {GL_COLOR_ATTACHMENT0};
    _frameBuffer = new FrameBuffer(&colour, &drawBuffers, nullptr, false);
    // Making the framebuffer leaves it bound.
    _frameBuffer->unbind();
    if (_program->_id == 0) return false;
    GLSLProgram& p = *_program;
    _uniforms.volumeTexture = p.getUniformLocation("VolumeTexture");
    _uniforms.trfuncTexture2d = p.getUniformLocation("trfunc_texture2d");
    _uniforms.trfuncDelta = p.getUniformLocation("trfunc_delta");
    _uniforms.invM = p.getUniformLocation("invM");
    _uniforms.rayStart = p.getUniformLocation("rayStart");
    _uniforms.rayDirection = p.getUniformLocation("rayDirection");
    _uniforms.rayRange = p.getUniformLocation("rayRange");
    _uniforms.stepLength = p.getUniformLocation("stepLength");
    _uniforms.divRefByCurSamplingRate = p.getUniformLocation("divRefByCurSamplingRate");
    _uniforms.cropMin = p.getUniformLocation("cropMin");
    _uniforms.cropMax = p.getUniformLocation("cropMax");
    p.unbind();
    return true;
}

bool VolumePicker::pick(const Camera& cam, VolumetricObject& node, Texture& transferFunction, int width, int height,
                        double x, double y, vec3& local) {
    // Holding a copy of the shared pointer keeps the volume alive for the whole pick.
    const std::shared_ptr<VolumeTexture> volume = node._volumeTexture;
    if (!volume || !prepare()) return false;
    // Cursor coordinates to normalised device coordinates (y up), then back through the camera.
    const float ndcX = static_cast<float>(2.0 * x / width - 1.0);
    const float ndcY = static_cast<float>(1.0 - 2.0 * y / height);
    const mat4 inversePV = glm::inverse(cam._projectionMatrix * cam._viewMatrix);
    // Clip depths -1 and 1 give the ray's points on the near and far planes; dividing by w turns
    // them into world points before their difference is taken.
    const vec4 nearPoint = inversePV * vec4(ndcX, ndcY, -1.0f, 1.0f);
    const vec4 farPoint = inversePV * vec4(ndcX, ndcY, 1.0f, 1.0f);
    const vec3 direction = glm::normalize(vec3(farPoint) / farPoint.w - vec3(nearPoint) / nearPoint.w);
    const mat4 world = node.getWorldMatrix();
    const float rate = node._samplingRate;
    // The slices' spacing in world units: the slice frame's -1..1 spans the half extents' length.
    const float stepLength = glm::length(node._halfExtents) / std::fabs(rate);
    // A rate of 0 gives an infinite or NaN step and zero half extents give a step of 0; either way
    // pick returns false before any GL state changes.
    if (!(stepLength > 0.0f) || !std::isfinite(stepLength)) return false;

    // Blending is off so that the fragment's three floats replace the target's contents instead of
    // mixing with them.
    glDisable(GL_BLEND);
    _frameBuffer->bind();
    _program->bind();
    volume->bind(volumeUnit);
    transferFunction.bind(transferUnit);
    const Uniforms& u = _uniforms;
    setUniform(u.volumeTexture, volumeUnit);
    setUniform(u.trfuncTexture2d, transferUnit);
    setUniform(u.trfuncDelta, transferFunctionDelta);
    setUniform(u.invM, glm::inverse(world));
    setUniform(u.rayStart, cam._position);
    setUniform(u.rayDirection, direction);
    setUniform(u.rayRange, vec2(cam._near, cam._far));
    setUniform(u.stepLength, stepLength);
    setUniform(u.divRefByCurSamplingRate, node._referenceSamplingRate / rate);
    // Without cropping, the crop box is the whole -1..1 volume.
    setUniform(u.cropMin, node._cropping ? node._cropMin : vec3(-1.0f));
    setUniform(u.cropMax, node._cropping ? node._cropMax : vec3(1.0f));
    screenQuad->bind();
    screenQuad->draw();
    screenQuad->unbind();
    volume->unbind(volumeUnit);
    transferFunction.unbind(transferUnit);
    _program->unbind();
    _frameBuffer->unbind();

    float hit[3] = {0.0f, 0.0f, 0.0f};
    _frameBuffer->bindForReading(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, 1, 1, GL_RGB, GL_FLOAT, hit);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The shader marks a miss with a point far outside the box.
    const vec3 point(hit[0], hit[1], hit[2]);
    // This also rejects NaN, since any comparison with NaN is false; the 1e-3 margin lets a hit on
    // a face that rounds to 1.0005 through.
    if (!(glm::all(glm::lessThanEqual(glm::abs(point), vec3(1.0f + 1e-3f))))) return false;
    local = point;
    return true;
}

}  // namespace VantorEngine
