#pragma once
// Where a volume hides what lies behind it, or ends, or has not begun, so the stacks can leave out
// slices that cannot change the picture. Per brick, a lower bound of the opacity any slab starting in it can
// have under the transfer function, and whether any slab there can show anything at all; per
// view, for blocks of pixels, the slice-frame z beyond which the material between the focal
// plane and that depth leaves at most a trace of light, or beyond which nothing shows (everything
// the bounds count errs towards drawing). Pure arithmetic, no GL.
#include <cstdint>
#include <vector>

#include "core/MathUtils.h"

namespace VantorEngine {

class TransferTableOpacity;
class VolumeBrickGrid;
struct VolumeSlabExtent;

class VolumeOcclusion {
public:
    // Nothing hidden: every slice of the block is drawn.
    static constexpr float nothingHidden = -1e30f;
    // A block whose rays show nothing: the blur carries nothing from it.
    static constexpr float nothingShows = 1e30f;

    // Slab optical depth (-ln of the transmittance, at the table's own slab length) below which
    // no slab starting in a brick can fall, for slabs reaching as far as `extent` says.
    static VolumeOcclusion build(const VolumeBrickGrid& grid, const TransferTableOpacity& table,
                                 const VolumeSlabExtent& extent);
    bool empty() const { return _levels.empty(); }

    // One frame's view of the volume.
    struct View {
        mat4 inverseProjectionView{1.0f};  // window rays: inverse of projection x view
        mat4 worldToLocal{1.0f};           // world to the volume's -1..1 box
        vec3 eye{0.0f};                    // world
        vec3 towardEye{0.0f, 0.0f, 1.0f};  // the slices' normal, a unit vector
        vec3 centre{0.0f};                 // the slice frame's centre
        float radius = 1.0f;               // the slice frame's unit in world units
        float zFocus = 1.0f;               // the back stack draws slices at or below this z
        float nearDistance = 0.0f;         // along a ray: nothing nearer is drawn
        float spacing = 1.0f;              // world distance between slices
        float opacityPower = 1.0f;         // the shader's opacity correction, 1 without one
        vec3 boxLow{-1.0f}, boxHigh{1.0f};  // the part of the box drawn (a crop), local
        int width = 1, height = 1;         // the targets' pixels
        int blockSize = 4;                 // pixels per block side
        // Standard deviation, in pixels, that the depth-of-field blur gives content per slice
        // between it and the focal plane.
        float blurGrowth = 0.0f;
        // Optical depth past which what lies behind counts as hidden: what gets through, at most
        // e^-7 (under a tenth of an 8-bit step), rounds away.
        float hidingDepth = 7.0f;

        // Every field alike: the same hidden depths.
        bool operator==(const View& o) const {
            return inverseProjectionView == o.inverseProjectionView && worldToLocal == o.worldToLocal &&
                   eye == o.eye && towardEye == o.towardEye && centre == o.centre && radius == o.radius &&
                   zFocus == o.zFocus && nearDistance == o.nearDistance && spacing == o.spacing &&
                   opacityPower == o.opacityPower && boxLow == o.boxLow && boxHigh == o.boxHigh &&
                   width == o.width && height == o.height && blockSize == o.blockSize &&
                   blurGrowth == o.blurGrowth && hidingDepth == o.hidingDepth;
        }
    };
    // Blocks per row and column for `view`.
    static int blocksAcross(const View& view) { return (view.width + view.blockSize - 1) / view.blockSize; }
    static int blocksDown(const View& view) { return (view.height + view.blockSize - 1) / view.blockSize; }

    // Per block (row by row from the bottom), the slice-frame z beyond which every slice of the
    // back stack is hidden by the material in front of it for every ray of the block, or else
    // shows nothing along any of them, or nothingHidden; and, for hidden slices, the pixels the
    // blur can carry what a left-out slice would have changed there before the material in front
    // has dimmed it below half an 8-bit step (0 past the end of what shows). Returns the blocks
    // that leave anything out.
    // `clearLevels`: per block, the level (see pairedSkipLevels) below which the back stack's
    // slices lie in front of everything that shows along every ray of the block; 0 where none do.
    // `frontLevels`, when given: the same for the front stack (see pairedFrontSkipLevels), whose
    // slices below the level lie nearer the eye than everything that shows.
    // `contentEnds`: per block, the slice-frame z past which no slab of its rays can show
    // anything (nothingShows where none can, nothingHidden where that is not known), for
    // spreadContent; a block cut there has no reach of its own.
    int hiddenDepths(const View& view, std::vector<float>& blocks, std::vector<float>& reaches,
                     std::vector<float>& contentEnds, std::vector<uint8_t>& clearLevels,
                     std::vector<uint8_t>* frontLevels = nullptr) const;
    // Each block cut past the end of what it shows is drawn from as far back as the blur brings it
    // the content of the blocks around it (`contentEnds` and `reaches` from hiddenDepths): content
    // ending s slices behind the focal plane has spread blurReach(sqrt(s^2 - t^2)) pixels by the
    // time the back stack is t slices behind it. Hidden blocks keep their cut.
    static void spreadContent(const View& view, const std::vector<float>& contentEnds,
                              const std::vector<float>& reaches, std::vector<float>& blocks);

    // Levels of depth behind the focal plane, 0 at the plane, that fit a stencil value.
    static constexpr int clearLevelCount = 256;
    // Slices of the back stack, from the focal plane to the box's (or crop's) farthest corner.
    static float backStackSlices(const View& view);
    // The slices one level spans, for a back stack of `backSlices` slices.
    static float slicesPerLevel(float backSlices);
    // Per slice of the back stack (slice-frame z, in drawing order, far to near), the level of a
    // pair of neighbouring slices that surely do not blur: where nothing shows, such a slice
    // leaves the pixel as it is, and skipping two in a row keeps the ping-pong targets in step,
    // so the pair may be skipped at pixels whose clear level lies above it. -1: always drawn.
    static std::vector<int> pairedSkipLevels(const View& view, const std::vector<float>& backSlices,
                                             int blurInterval);
    // The front stack's slices, counted from the box's (or crop's) nearest corner, or the slice
    // frame's near side where that lies nearer, to the focal plane; and that start's slice-frame z.
    static float frontStackSlices(const View& view);
    static float frontStackTop(const View& view);
    // Per slice of the front stack (slice-frame z, in drawing order, near to far), the level of a
    // pair of neighbouring slices that surely do not blur and do not follow a slice that may: where
    // nothing shows, such a slice leaves the pixel as it is. The slice after one that blurs stays
    // unpaired, so that pairs and the run of slices the front stack's opaque marks leave out
    // together skip an even number. -1: always drawn.
    static std::vector<int> pairedFrontSkipLevels(const View& view, const std::vector<float>& frontSlices,
                                                  int blurInterval);
    // Block levels to pixels (row by row from the bottom).
    static void pixelLevels(const std::vector<uint8_t>& blocks, int across, int blockSize, int width, int height,
                            std::vector<uint8_t>& levels);

    // Each hidden block takes the lowest (farthest) z of the blocks within its reach, so a pixel
    // is left out only where the blur cannot carry its difference to a pixel that shows.
    static void widen(std::vector<float>& blocks, const std::vector<float>& reaches, int across, int down,
                      int blockSize);
    // The window depth the slices of the back stack are tested against, per pixel (row by row
    // from the bottom): a slice at z is drawn where its depth, 0.5 - 0.25 z, is below this.
    static void pixelDepths(const std::vector<float>& blocks, int across, int blockSize, int width, int height,
                            std::vector<float>& depths);
    // Leaves out every slice of the back stack (depth 0) at the pixels where the front stack's
    // image `frontRgba` (8-bit RGBA, row by row from the bottom) is wholly opaque for `reach`
    // pixels around on both axes: nothing behind it shows, and the blur cannot carry a left-out
    // slice's difference out to a pixel that shows. Returns the pixels left out.
    static int hideBehindOpaqueFront(const std::vector<uint8_t>& frontRgba, int width, int height, float reach,
                                     std::vector<float>& depths);
    // The pixels the back stack's blur can carry a slice's difference `slices` slices from the
    // focal plane, as hiddenDepths counts it.
    static float blurReach(float blurGrowth, float slices);
    // The slices of blur whose reach is `pixels` (blurReach's inverse): 0 within the taps' own
    // slack, infinite where the blur does not grow.
    static float blurSlicesReaching(float blurGrowth, float pixels);
    // The blur's standard deviation per slice from the focal plane, in pixels of a target
    // `targetRows` high, as the volume vertex shader grows it.
    static float blurGrowth(float circleOfConfusionRadius, float targetRows);

private:
    // Per pyramid level (0: bricks), per cell, the least slab optical depth in it.
    std::vector<std::vector<float>> _levels;
    std::vector<int> _counts;  // cells per axis, three per level
    int _voxels[3] = {0, 0, 0};

    // Per pyramid level, per cell, whether any brick in it can show anything.
    std::vector<std::vector<uint8_t>> _visible;
    // The highest of the bricks' least slab optical depths: a ray dims at most by this per slab.
    float _densest = 0.0f;
    // The pyramid level whose cells are read for a reach of `reach` bricks.
    size_t levelFor(float reach) const;
    // The least slab optical depth in the bricks within `reach` bricks (on each axis) of brick
    // coordinates q (voxel coordinates + 0.5, over the brick size), and whether any of them can
    // show anything.
    float lowestNear(const vec3& q, float reach) const;
    bool showsNear(const vec3& q, float reach) const;
};

}  // namespace VantorEngine
