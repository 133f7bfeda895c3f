#pragma once
// Leaves out, per pixel, the back stack's slices behind material that already hides them: works
// out how far back each block of pixels must be drawn (VolumeOcclusion) and writes it into the
// depth texture the slice framebuffers share, which the slices are depth-tested against. A
// slice left out is never shaded; what it would have added could not show.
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
    // `tableGeneration` changes whenever the table does. Returns the blocks of pixels that leave
    // anything out.
    int prepare(const VolumeTexture& volume, const TransferTableOpacity& table, unsigned tableGeneration,
                const VolumeSlabExtent& extent, VolumeOcclusion::View view, RenderTexture& depth,
                FrameBuffer& target);
    // Lets every slice through: `depth` (attached to `target`) holds the farthest depth.
    void drawEverything(RenderTexture& depth, FrameBuffer& target);

    // The last prepared frame's figures, for the console and for tests.
    int _hiddenBlocks = 0;
    int _blockSize = 0;
    double _milliseconds = 0.0;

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
    // Depth textures known to hold the farthest depth everywhere (not owned).
    std::vector<const RenderTexture*> _clear;
    // What each depth texture was last prepared for.
    struct Written {
        const RenderTexture* depth = nullptr;  // not owned
        const VolumeTexture* volume = nullptr;  // not owned
        unsigned tableGeneration = 0;
        float slabVoxels = 0.0f;
        VolumeOcclusion::View view;
        bool sameAs(const Written& other) const;
    };
    std::vector<Written> _written;
    void forget(const RenderTexture& depth);
    std::vector<float> _blocks;
    std::vector<float> _reaches;
    std::vector<float> _depths;
};

}  // namespace VantorEngine
