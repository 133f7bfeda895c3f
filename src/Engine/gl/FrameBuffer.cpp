/*
 * Wraps an OpenGL framebuffer object. The constructor attaches an optional depth render texture
 * and optional colour render textures, aborts the program when the result is incomplete, and
 * clears the new attachments once. bind then makes it the draw target and sets the viewport
 * through the shared currentViewport cache. The size comes from the last texture attached. The
 * read binding, draw-buffer list and clear act on GL state that other framebuffers share.
 */
#include "gl/FrameBuffer.h"

#include <cstdio>
#include <cstdlib>

#include "gl/GLStateCache.h"
#include "gl/RenderTexture.h"

namespace VantorEngine {

namespace {

// An incomplete framebuffer cannot be drawn into; the program has no way on without it.
[[noreturn]] void failedCheck(const char* condition, int line) {
    // Pending standard output is flushed first, so that it appears before the error line.
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, file src\\Engine\\FrameBuffer, line %d\n", condition, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

FrameBuffer::FrameBuffer(const std::vector<RenderTexture*>* colorTextures, const std::vector<GLenum>* drawBuffers,
                         RenderTexture* depthTexture, bool useStencil) {
    glGenFramebuffers(1, &_id);

    glBindFramebuffer(GL_FRAMEBUFFER, _id);
    if (depthTexture) {
        // With stencil requested, the depth texture is attached at the combined depth-stencil
        // point.
        const GLenum point = useStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        if (depthTexture->_type == DEPTH_CUBE) {
            // Attached whole, so a geometry shader can pick the face as the layer.
            glFramebufferTexture(GL_FRAMEBUFFER, point, depthTexture->_id, 0);
        } else {
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, point, GL_TEXTURE_2D, depthTexture->_id, 0);
        }
        // These values are overwritten by each colour texture below, so the last attached texture
        // sets the size.
        _width = depthTexture->_width;
        _height = depthTexture->_height;
    }
    if (colorTextures) {
        // With a null drawBuffers the list stays empty, so any non-empty colorTextures fails the
        // check below.
        if (drawBuffers) _drawBuffers = *drawBuffers;
        // Entry i of the draw-buffer list is the attachment point of colour texture i.
        if (_drawBuffers.size() < colorTextures->size()) {
            failedCheck("drawBuffers->size() >= colorTextures->size()", __LINE__);
        }
        for (size_t i = 0; i < colorTextures->size(); ++i) {
            const RenderTexture* texture = (*colorTextures)[i];
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, _drawBuffers[i], GL_TEXTURE_2D, texture->_id, 0);
            glDrawBuffers(static_cast<GLsizei>(_drawBuffers.size()), _drawBuffers.data());
            _width = texture->_width;
            _height = texture->_height;
        }
    } else {
        // With no colour texture, draw and read are set to no colour buffer, so the depth-only
        // framebuffer does not refer to a colour attachment it lacks.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) failedCheck("status == GL_FRAMEBUFFER_COMPLETE", __LINE__);

    // The framebuffer is still bound from the start of the constructor, so this clear reaches only
    // its attachments.
    GLbitfield mask = 0;
    if (colorTextures) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depthTexture) {
        glClearDepth(1.0);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (useStencil) {
        glClearStencil(0);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
}

FrameBuffer::~FrameBuffer() { glDeleteFramebuffers(1, &_id); }

// glViewport is skipped when the cache already matches; this holds only while currentViewport is
// kept in step with every viewport change.
void FrameBuffer::bind() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _id);
    const Viewport wanted{0, 0, _width, _height};
    if (currentViewport != wanted) {
        glViewport(0, 0, _width, _height);
        currentViewport = wanted;
    }
}

// Both targets are reset because bindForReading binds the read target separately.
void FrameBuffer::unbind() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void FrameBuffer::setDrawBuffers(const std::vector<GLenum>& drawBuffers) {
    _drawBuffers = drawBuffers;
    // Binding comes first because the draw-buffer list belongs to the bound draw framebuffer; an
    // empty list leaves the previous selection in place.
    bind();
    if (!_drawBuffers.empty()) glDrawBuffers(static_cast<GLsizei>(_drawBuffers.size()), _drawBuffers.data());
}

void FrameBuffer::bindForReading(GLenum attachment) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _id);
    glReadBuffer(attachment);
}

// Binds nothing itself; callers bind the intended framebuffer first.
void FrameBuffer::clear(bool clearColorBuffer, bool clearDepthBuffer, bool clearStencilBuffer, vec4 color,
                        float depth, int stencil) {
    GLbitfield mask = 0;
    if (clearColorBuffer) {
        glClearColor(color.r, color.g, color.b, color.a);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (clearDepthBuffer) {
        glClearDepth(depth);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (clearStencilBuffer) {
        glClearStencil(stencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
}

}  // namespace VantorEngine
