#pragma once
// Leaves out, per pixel, the back stack's slices behind material that already hides them: works
// out how far back each block of pixels must be drawn (VolumeOcclusion) and writes it into the
// depth texture the slice framebuffers share, which the slices are depth-tested against; and
// where nothing shows in front of the material, which pairs of slices that do not blur may skip,
// in its stencil (the front stack's levels while it is drawn, the back stack's after). A slice
// left out is never shaded; what it would have added could not show.
#include <cstdint>
#include <map>
#include <vector>

#include "volume/VolumeOcclusion.h"

namespace VantorEngine {

class Camera;
class FrameBuffer;
class RenderTexture;
class TransferTableOpacity;
class VolumeTexture;
class VolumetricObject;
struct VolumeSliceFrame;
struct VolumeSlabExtent;

class VolumeOcclusionCulling {
public:
    VolumeOcclusionCulling() = default;
    VolumeOcclusionCulling(const VolumeOcclusionCulling&) = delete;
    VolumeOcclusionCulling& operator=(const VolumeOcclusionCulling&) = delete;

    // The view of `node` a run with slice frame `frame` at `rate` draws into targets
    // `targetHeight` pixels high; the blur grows with `circleOfConfusionRadius` as the volume
    // shader has it.
    static VolumeOcclusion::View viewOf(const Camera& camera, VolumetricObject& node, const VolumeSliceFrame& frame,
                                        const VolumeSlabExtent& extent, float rate, float circleOfConfusionRadius,
                                        int targetHeight);
    // Fills `depth` (attached to `target`) for a frame of `volume` seen as `view`; the table's
    // `tableGeneration` changes whenever the table does.
    void prepare(const VolumeTexture& volume, const TransferTableOpacity& table, unsigned tableGeneration,
                 const VolumeSlabExtent& extent, VolumeOcclusion::View view, RenderTexture& depth,
                 FrameBuffer& target);
    // Lets every slice through: `depth` (attached to `target`) holds the farthest depth.
    void drawEverything(RenderTexture& depth, FrameBuffer& target);
    // Once the front stack is drawn (its image in `front`): leaves out, in `depth`, the back
    // stack's slices wherever that image is opaque as far around as the blur of `backSlices`
    // slices (growing by `blurGrowth` pixels per slice) reaches. Returns the pixels left out. The
    // next prepare or drawEverything puts back what the frame's view asks for.
    int hideBehindFront(FrameBuffer& front, float blurGrowth, size_t backSlices, RenderTexture& depth);
    // The front stack's marking slices are about to write `depth`: whatever happens to the run,
    // the next prepare or drawEverything puts back what its view asks for.
    void frontStackMarks(RenderTexture& depth) { _contents[&depth].masked = true; }
    // The depth test for a slice of the front stack: a marking slice (one that blurs) writes which
    // pixels it leaves wholly opaque and is drawn everywhere, and so is the slice after it, which
    // copies those pixels into the other target; the slices after that skip them. A slice of the
    // back stack takes `marks` and `afterMark` false.
    static void frontSliceDepthTest(bool marks, bool afterMark);
    // Pairs the slices of both stacks (each in drawing order) of a run seen as `view`, where the
    // shader blurs every `blurInterval`th slice (VolumeOcclusion::pairedSkipLevels and
    // pairedFrontSkipLevels).
    void pairSlices(const VolumeOcclusion::View& view, const std::vector<float>& backSlices,
                    const std::vector<float>& frontSlices, int blurInterval) {
        _skipLevels = VolumeOcclusion::pairedSkipLevels(view, backSlices, blurInterval);
        _frontSkipLevels = VolumeOcclusion::pairedFrontSkipLevels(view, frontSlices, blurInterval);
    }
    // The stencil test for slice `slice` of stack `stack` (0 back, 1 front): against its pair's
    // level, or none. The stencil holds the front stack's levels until hideBehindFront.
    void sliceTest(int stack, size_t slice) const {
        const std::vector<int>& levels = stack == 0 ? _skipLevels : _frontSkipLevels;
        sliceStencilTest(slice < levels.size() ? levels[slice] : -1);
    }
    // The stencil test for a pair of `level`; -1: drawn everywhere.
    static void sliceStencilTest(int level);
    // The depth and stencil tests every other pipeline expects.
    static void sliceTestsOff() {
        frontSliceDepthTest(false, false);
        sliceStencilTest(-1);
    }

private:
    struct Cached {
        const VolumeTexture* volume = nullptr;  // not owned: a key
        unsigned tableGeneration = 0;
        float slabVoxels = 0.0f;
        VolumeOcclusion occlusion;
    };
    // A few entries: the full frame's rate and the previews'.
    std::vector<Cached> _cache;
    const VolumeOcclusion& occlusionFor(const VolumeTexture& volume, const TransferTableOpacity& table,
                                        unsigned tableGeneration, const VolumeSlabExtent& extent);
    // What a depth texture was last prepared for.
    struct Prepared {
        const VolumeTexture* volume = nullptr;  // not owned
        unsigned tableGeneration = 0;
        float slabVoxels = 0.0f;
        VolumeOcclusion::View view;
        bool operator==(const Prepared& other) const;
    };
    // What each depth texture (not owned) holds: the farthest depth everywhere, the frame it was
    // prepared for, if any, and whether the front stack has marked it since. `depths` keeps what
    // was prepared, so a marked texture gets it back without following the rays again.
    struct Contents {
        bool everything = false;
        bool prepared = false;
        bool masked = false;
        Prepared key;
        std::vector<float> depths;
        std::vector<uint8_t> levels;       // the back stack's stencil: per pixel, the clear level
        std::vector<uint8_t> frontLevels;  // the front stack's, when it pairs any slices
    };
    std::map<const RenderTexture*, Contents> _contents;
    std::vector<float> _blocks;
    std::vector<float> _reaches;
    std::vector<float> _contentEnds;
    std::vector<uint8_t> _front;
    std::vector<float> _masked;
    std::vector<uint8_t> _clearLevels;
    const std::vector<uint8_t> _noLevels{};
    std::vector<uint32_t> _packed;
    std::vector<int> _skipLevels;
    std::vector<int> _frontSkipLevels;
    std::vector<uint8_t> _frontClearLevels;
    // What the stencil holds when a frame begins: the front stack's levels if it pairs any slices.
    static const std::vector<uint8_t>& startLevels(const Contents& contents) {
        return contents.frontLevels.empty() ? contents.levels : contents.frontLevels;
    }
    void upload(RenderTexture& depth, const std::vector<float>& depths, const std::vector<uint8_t>& levels);
    static void clearToFarthest(FrameBuffer& target);
};

}  // namespace VantorEngine
