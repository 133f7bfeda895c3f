#pragma once
// Draws the volumetric objects of the scene with view-aligned slices, split at the camera's
// focal plane into a back stack and a front stack that are accumulated separately by
// ping-pong and then laid over each other into the camera's framebuffer.
#include <GL/glew.h>

#include <memory>
#include <vector>

#include "core/IRenderPipeline.h"

namespace VantorEngine {

class Camera;
class FrameBuffer;
class GLSLProgram;
class ITexture;
class RenderTexture;
class Texture;
class VolumeTexture;
class VolumetricObject;
struct VolumeSliceFrame;
struct VolumeSlabExtent;

class VolumeRenderingPipeline : public IRenderPipeline {
public:
    // Reads the engine's camera and windowSettings: build it after the game manager's init.
    VolumeRenderingPipeline();
    VolumeRenderingPipeline(const VolumeRenderingPipeline&) = delete;
    VolumeRenderingPipeline& operator=(const VolumeRenderingPipeline&) = delete;

    // Visits the scene when there is a camera; each node arrives at draw.
    void render() override;
    // Slices and composites one active volumetric node into the camera's framebuffer.
    void draw(GameObject* object) override;
    virtual ~VolumeRenderingPipeline();
    // Draws `texture` over the whole `target` through the passthrough program, with the given
    // separate blend factors.
    virtual void compositeTexture(ITexture* texture, FrameBuffer* target, GLenum srcRGB, GLenum dstRGB,
                                  GLenum srcAlpha, GLenum dstAlpha);

    Camera* _sceneCamera = nullptr;  // not owned
    int _width = 0;
    int _height = 0;
    std::shared_ptr<GLSLProgram> _volumeProgram;
    std::shared_ptr<GLSLProgram> _passthroughProgram;
    RenderTexture* _sliceTextures[2] = {nullptr, nullptr};     // owned
    FrameBuffer* _sliceFrameBuffers[2] = {nullptr, nullptr};   // owned
    RenderTexture* _stackTextures[2] = {nullptr, nullptr};     // owned: 0 back stack, 1 front stack
    FrameBuffer* _stackFrameBuffers[2] = {nullptr, nullptr};   // owned
    int _pingPong = 0;
    std::shared_ptr<Texture> _noiseTexture;
    std::shared_ptr<Texture> _transferFunction;

    // Uniform locations, fetched once at construction (-1: absent, never set).
    struct VolumeUniforms {
        GLint volumeTexture = -1;
        GLint pv = -1;
        GLint modelMatrix = -1;
        GLint invM = -1;
        GLint divRefByCurSamplingRate = -1;
        GLint sliceModel = -1;
        GLint noiseTexture = -1;
        GLint noisePosOffset = -1;
        GLint noiseOffsetFactor = -1;
        GLint eyeSampleTexture = -1;
        GLint texSize = -1;
        GLint sliceDistScreenSpace = -1;
        GLint sliceStack = -1;
        GLint nearFar = -1;
        GLint circleOfConfusionRadius = -1;
        GLint lightPos = -1;
        GLint eyePos = -1;
        GLint lightColor = -1;
        GLint trfuncDelta = -1;
        GLint trfuncTexture2d = -1;
    } _uniforms;
    GLint _eyeTextureLocation = -1;  // passthrough program

    // The volume program's uniform locations in `program`.
    // A variant built without the opacity correction has no "divRefByCurSamplingRate" to find.
    static VolumeUniforms fetchUniforms(GLSLProgram& program, bool correctsOpacity = true);

    // Variants of the volume program built at construction for a volume of the scene: the part
    // of the box where anything can show is compiled in, and so is the back-density path when
    // the rate and the volume decide it. One variant blurs, the other serves the slices that do
    // not. A frame whose slabs reach further than the variants were built for, or that takes
    // the other back-density path, is drawn with the plain program.
    struct ProgramVariants {
        const VolumeTexture* volume = nullptr;  // not owned: the key
        float slabVoxels = 0.0f;                // the furthest slab reach they allow
        int backPath = 0;                       // VolumeSlabExtent::BackPath they were built for
        bool correctsOpacity = true;            // false: built without the opacity correction
        std::shared_ptr<GLSLProgram> blurring;
        std::shared_ptr<GLSLProgram> steady;
        VolumeUniforms blurringUniforms;
        VolumeUniforms steadyUniforms;
    };
    std::vector<ProgramVariants> _variants;

    // The variants that may draw `volume` for slabs of `extent`, or null (the plain program).
    const ProgramVariants* variantsFor(const VolumeTexture* volume, const VolumeSlabExtent& extent) const;
    // How far the node's slabs reach with the scene camera as it is now.
    VolumeSlabExtent slabExtent(VolumetricObject& node, const VolumeTexture& volume) const;

private:
    // Draws one slice at slice-frame z into the current ping-pong target, reading the other,
    // with the plain program or, when `variants` is set, the variant the slice needs.
    void drawSlice(const VolumeSliceFrame& frame, float z, const ProgramVariants* variants);
    void clearSliceTargets();
    // Binds the plain program for the first slice of a stack and tells every program of the
    // frame which stack it draws.
    void setStack(int stack, const ProgramVariants* variants);
    // Builds _variants for the volumes of the scene as it is at construction.
    void prepareVariants();

    GLSLProgram* _sliceProgram = nullptr;  // not owned: the program bound for the current slice
};

}  // namespace VantorEngine
