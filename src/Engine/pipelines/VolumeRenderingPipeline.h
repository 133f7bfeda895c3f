#pragma once
// Draws the volumetric objects of the scene with view-aligned slices, split at the camera's
// focal plane into a back stack and a front stack that are accumulated separately by
// ping-pong and then laid over each other into the camera's framebuffer.
#include <GL/glew.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/IRenderPipeline.h"
#include "core/MathUtils.h"
#include "pipelines/VolumeProgramUniforms.h"
#include "pipelines/VolumeProgramVariants.h"
#include "volume/VolumeSliceBounds.h"
#include "volume/VolumeSliceFrame.h"

namespace VantorEngine {

class Camera;
class FrameBuffer;
class GLSLProgram;
class ITexture;
class RenderTexture;
class Texture;
class TimerQuery;
class TransferTableOpacity;
class VolumePassTargets;
class VolumeOcclusionCulling;
class VolumePicker;
class VolumeTexture;
class VolumetricObject;
struct VolumeSlabExtent;

class VolumeRenderingPipeline : public IRenderPipeline {
public:
    // Reads the engine's camera and windowSettings: build it after the game manager's init.
    VolumeRenderingPipeline();
    VolumeRenderingPipeline(const VolumeRenderingPipeline&) = delete;
    VolumeRenderingPipeline& operator=(const VolumeRenderingPipeline&) = delete;

    // Visits the scene when there is a camera; each node arrives at draw. The GL time the visit
    // takes is measured for measuredSeconds.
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
    // The full-size targets (owned by _fullTargets): slices ping-pong between the slice targets,
    // each stack ends in its stack target (0 back stack, 1 front stack).
    RenderTexture* _sliceTextures[2] = {nullptr, nullptr};
    FrameBuffer* _sliceFrameBuffers[2] = {nullptr, nullptr};
    RenderTexture* _stackTextures[2] = {nullptr, nullptr};
    FrameBuffer* _stackFrameBuffers[2] = {nullptr, nullptr};
    int _pingPong = 0;
    std::shared_ptr<Texture> _noiseTexture;
    std::shared_ptr<Texture> _transferFunction;

    // Uniform locations, fetched once at construction (-1: absent, never set).
    using VolumeUniforms = VolumeProgramUniforms;
    VolumeUniforms _uniforms;
    GLint _eyeTextureLocation = -1;  // passthrough program

    // The volume program's uniform locations in `program`.
    // A variant built without the opacity correction has no "divRefByCurSamplingRate" to find.
    static VolumeUniforms fetchUniforms(GLSLProgram& program, bool correctsOpacity = true);

    // Variants of the volume program built at construction for a volume of the scene: the part
    // of the box where anything can show is compiled in, and so is the back-density path when
    // the rate and the volume decide it. One variant blurs, the other serves the slices that do
    // not; a third, built once a full frame's front stack needs it, blurs and marks the pixels it
    // leaves wholly opaque. A frame whose slabs reach further than the variants were built for,
    // or that takes the other back-density path, is drawn with the plain program.
    using ProgramVariants = VolumeProgramVariants;
    std::vector<ProgramVariants> _variants;

    // Whether the back stack leaves out, per pixel, the slices hidden behind material nearer the
    // eye (starts as occlusionCullingSetting says).
    bool _occlusionCulling = true;
    std::unique_ptr<VolumeOcclusionCulling> _culling;

    // Seconds the GL took for the last measured render, handed out once; -1 while none is known.
    double measuredSeconds();

    // Builds the full frame of the scene's one volume over several passes of the main loop, so
    // that a frame slower than the user's patience does not hold up the input: draws up to
    // `maxSlices` more of its slices and returns true once all are drawn (render then composites
    // them after the scene behind), false while slices remain. True at once, with nothing drawn,
    // for a preview or a scene without exactly one volume: render draws those whole. The pass
    // also stops once its slices have taken `maxSeconds` of wall-clock time: slices differ in
    // cost by far more than a count can foresee (the culling leaves whole runs of them nearly
    // free), and a software renderer finishes each slice before the next one reads it.
    bool advanceFrame(size_t maxSlices, double maxSeconds = std::numeric_limits<double>::infinity());
    // The slices the last advanceFrame drew.
    size_t passSlicesDrawn() const { return _passDrawn; }
    // Replaces the transfer table (transferTableSize squared RGBA8, as preIntegrateTable makes it)
    // and classifies the brick grids against it; the content bounds follow before the next full
    // frame.
    void setTransferTable(const std::vector<uint8_t>& rgba);

    // Drops a frame under construction (the user steers again, or render draws another).
    void abandonFrame();
    // Whether a frame is partly drawn.
    bool frameUnderway() const { return _run.active && _run.stage != SliceRun::complete; }
    // Whether a frame's slices are all drawn and wait for render to composite them.
    bool frameReady() const { return _run.active && _run.stage == SliceRun::complete; }

    // The first point along the view ray through window pixel (x, y) (cursor coordinates: origin
    // at the top left) where the node's accumulated opacity under the current transfer function
    // reaches one half, sampled at the node's rate as the slices are: true with the point in the
    // volume's -1..1 coordinates, false when the ray reaches no such point.
    bool pickFirstOpaque(VolumetricObject& node, double x, double y, vec3& local);

    // The variants that may draw `volume` for slabs of `extent`, or null (the plain program).
    const ProgramVariants* variantsFor(const VolumeTexture* volume, const VolumeSlabExtent& extent) const;
    // How far the node's slabs reach with the scene camera as it is now, at the node's rate or at
    // `rate`.
    VolumeSlabExtent slabExtent(VolumetricObject& node, const VolumeTexture& volume) const;
    VolumeSlabExtent slabExtent(VolumetricObject& node, const VolumeTexture& volume, float rate) const;

private:
    // One frame of one node: what its slices need, kept while they are drawn, in one pass or
    // over several.
    struct SliceRun {
        enum Stage { backStack = 0, frontStack = 1, complete = 2 };
        bool active = false;
        VolumetricObject* node = nullptr;       // not owned
        std::shared_ptr<VolumeTexture> volume;  // held until the frame is composited
        VolumeSliceFrame frame;
        VolumeSliceBounds bounds;  // each slice's rectangle
        int variants = -1;  // index into _variants; -1: the plain program
        std::vector<float> slices[2];  // slice-frame z of each stack, in drawing order
        int stage = frontStack;  // the front stack is drawn first
        size_t drawn = 0;  // slices of the current stack drawn so far
        bool culls = false;       // hidden slices of the back stack are left out
        bool marks = false;       // the front stack skips its opaque pixels on slices that do not blur
        bool afterMark = false;   // the last slice drawn marked opaque pixels
        float blurGrowth = 0.0f;  // the blur's deviation per slice from the focal plane, pixels
    } _run;
    // Everything up to the first slice: targets, slice frame, uniforms, the focus text.
    void beginRun(VolumetricObject& node);
    // Draws up to `maxSlices` more slices, compositing each stack once it is done; true when
    // both are. `progressive`: re-establishes the slices' state first and gives it up after.
    bool continueRun(size_t maxSlices, bool progressive,
                     double maxSeconds = std::numeric_limits<double>::infinity());
    size_t _passDrawn = 0;
    // Front over back and into the camera's framebuffer; ends the run.
    void finishRun();
    void bindRunTextures();
    void unbindRunTextures();
    // " | full frame N %" for the title while a frame is built.
    std::string progressText() const;

    // Draws one slice at slice-frame z into the current ping-pong target, reading the other,
    // with the plain program or, when `variants` is set, the variant the slice needs.
    void drawSlice(const VolumeSliceFrame& frame, float z, const ProgramVariants* variants);
    // Binds the plain program for the first slice of a stack and tells every program of the
    // frame which stack it draws.
    void setStack(int stack, const ProgramVariants* variants);
    // Builds _variants for the volumes of the scene as it is at construction.
    void prepareVariants();
    // Variants for every volume of the scene that has none yet.
    void buildSceneVariants();
    // Builds the variants for `volume` and slabs of `extent` and appends them to _variants; null
    // when the volume has no brick grid, the table is unknown or a program failed to build.
    const ProgramVariants* buildVariants(const VolumeTexture* volume, const VolumeSlabExtent& extent);
    // The variants for a preview's rate: the ones built before, or new ones, built once.
    const ProgramVariants* previewVariants(const VolumeTexture* volume, const VolumeSlabExtent& extent);
    // The targets of a pass at the window's size divided by `sizeDivisor`: the members above for
    // 1, a preview's own (made on first use) otherwise.
    void selectTargets(int sizeDivisor);

    GLSLProgram* _sliceProgram = nullptr;  // not owned: the program bound for the current slice
    // The program a run draws with where no variant does: the plain one, or the cropped one.
    GLSLProgram* _runProgram = nullptr;           // not owned
    const VolumeUniforms* _runUniforms = nullptr;  // not owned
    std::shared_ptr<GLSLProgram> _croppedProgram;  // made on first use
    VolumeUniforms _croppedUniforms;
    bool croppedProgram();
    // The table changed since the variants were built.
    bool _variantsStale = false;
    // The table as shipped (read back at construction) and the node's table version uploaded.
    std::vector<uint8_t> _shippedTable;
    unsigned _tableVersion = 0;
    // Uploads the node's table when its version differs from the one on the GL.
    void syncTransferTable(VolumetricObject& node);
    void rebuildVariants();

    // Which (front, back) density pairs the transfer function shows, read once at construction.
    std::unique_ptr<TransferTableOpacity> _table;
    // Counts the tables the pipeline has classified against, so cached bounds know their table.
    unsigned _tableGeneration = 0;
    // Writes, for the run just begun, how far back each pixel of the back stack is drawn.
    void prepareOcclusion(VolumetricObject& node, const VolumeSlabExtent& extent, float rate);

    std::unique_ptr<VolumePassTargets> _fullTargets;
    // Preview targets by size divisor.
    std::map<int, std::unique_ptr<VolumePassTargets>> _previewTargets;
    // The targets of the pass being drawn: _fullTargets or a preview's (not owned).
    VolumePassTargets* _pass = nullptr;
    // Preview rates whose variants could not be built: drawn with the plain program, not retried.
    std::vector<std::pair<const VolumeTexture*, float>> _unbuiltPreviews;
    // The volumes buildSceneVariants has seen on the scene's nodes: a volume given to a node after
    // that (another scan opened, a benchmark's own volume) gets its variants on its first frame.
    // Held weakly: once a volume is gone, so are its variants (forgetGoneVolumes, as a run begins,
    // before it picks its variants by index), and a new volume at its address is not taken for it.
    std::vector<std::pair<std::weak_ptr<VolumeTexture>, const VolumeTexture*>> _variantVolumes;
    void forgetGoneVolumes();
    bool variantsSought(const VolumeTexture* volume) const;
    std::unique_ptr<TimerQuery> _timer;
    std::unique_ptr<VolumePicker> _picker;  // made on first pick
};

}  // namespace VantorEngine
