/*
 * Creates and frees the GL targets of one volume pass: a depth-and-stencil texture is made first
 * and attached to both slice framebuffers, the stack framebuffers get colour only, and two helpers
 * clear colour alone.
 */
#include "pipelines/VolumePassTargets.h"

#include <GL/glew.h>

#include <vector>

#include "core/MathUtils.h"
#include "gl/FrameBuffer.h"
#include "gl/RenderTexture.h"

namespace VantorEngine {

namespace {
// Clears colour only and leaves the shared depth and stencil as they were, so the depths and
// levels the texture holds survive a clear of the slices.
void clearColour(FrameBuffer* const (&buffers)[2], const vec4& colour) {
    for (FrameBuffer* buffer : buffers) {
        buffer->bind();
        buffer->clear(true, false, false, colour, 1.0f, 0);
        buffer->unbind();
    }
}
}  // namespace

VolumePassTargets::VolumePassTargets(int width, int height) : _width(width), _height(height) {
    const std::vector<GLenum> drawBuffers = {GL_COLOR_ATTACHMENT0};
    // Made before the loop so that both slice framebuffers take the same texture.
    _sliceDepth = new RenderTexture(width, height, DEPTH32F_STENCIL8);
    for (int i = 0; i < 2; ++i) {
        _sliceTextures[i] = new RenderTexture(width, height, RGBA8);
        const std::vector<RenderTexture*> colour = {_sliceTextures[i]};
        _sliceFrameBuffers[i] = new FrameBuffer(&colour, &drawBuffers, _sliceDepth, true);
    }
    for (int i = 0; i < 2; ++i) {
        _stackTextures[i] = new RenderTexture(width, height, RGBA8);
        const std::vector<RenderTexture*> colour = {_stackTextures[i]};
        _stackFrameBuffers[i] = new FrameBuffer(&colour, &drawBuffers, nullptr, false);
    }
    // Constructing the framebuffers leaves the last one bound for drawing and reading.
    _stackFrameBuffers[1]->unbind();
}

void VolumePassTargets::clearSlices() { clearColour(_sliceFrameBuffers, vec4(0.0f, 0.0f, 0.0f, 0.0f)); }

void VolumePassTargets::clearStacks() { clearColour(_stackFrameBuffers, vec4(0.0f, 0.0f, 0.0f, 1.0f)); }

VolumePassTargets::~VolumePassTargets() {
    for (int i = 0; i < 2; ++i) {
        delete _sliceTextures[i];
        delete _sliceFrameBuffers[i];
        delete _stackTextures[i];
        delete _stackFrameBuffers[i];
    }
    // Deleted after both slice framebuffers that attach it.
    delete _sliceDepth;
}

}  // namespace VantorEngine
