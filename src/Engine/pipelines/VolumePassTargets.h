#pragma once
// The render targets of one volume pass at one size: two slice targets the slices ping-pong
// between and two stack targets (0 back stack, 1 front stack), each with its framebuffer. The two
// slice framebuffers share one depth texture: per pixel, how far back the back stack draws.
namespace VantorEngine {

class FrameBuffer;
class RenderTexture;

class VolumePassTargets {
public:
    // Needs a current GL context. Leaves no framebuffer bound.
    VolumePassTargets(int width, int height);
    VolumePassTargets(const VolumePassTargets&) = delete;
    VolumePassTargets& operator=(const VolumePassTargets&) = delete;
    ~VolumePassTargets();

    // Clears both slice targets' colour to transparent black (what a stack starts from).
    void clearSlices();
    // Clears both stack targets' colour to opaque black.
    void clearStacks();

    int _width = 0;
    int _height = 0;
    RenderTexture* _sliceTextures[2] = {nullptr, nullptr};    // owned
    FrameBuffer* _sliceFrameBuffers[2] = {nullptr, nullptr};  // owned
    RenderTexture* _stackTextures[2] = {nullptr, nullptr};    // owned
    FrameBuffer* _stackFrameBuffers[2] = {nullptr, nullptr};  // owned
    RenderTexture* _sliceDepth = nullptr;                     // owned
};

}  // namespace VantorEngine
