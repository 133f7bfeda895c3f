/*
 * Finds the brick-aligned part of a volume's box that can show anything and turns it into shader
 * defines. find widens the brick grid by how far a slab reaches and pads each brick's density
 * range by what the gradient lets a slab extrapolate. It then asks the opacity table about that
 * range and takes the bounding box of the bricks that pass. defines writes that box, or a marker
 * that nothing passes, as preprocessor lines.
 */
#include "VolumeContentBox.h"

#include <algorithm>
#include <cstdio>

#include "TransferTableOpacity.h"
#include "VolumeBrickGrid.h"
#include "VolumeSlabExtent.h"

namespace VantorEngine {

namespace {
constexpr float densityScale = 1.0f / 127.0f;  // a density byte of 127 reads as 1.0
}  // namespace

VolumeContentBox VolumeContentBox::find(const VolumeBrickGrid& grid, const TransferTableOpacity& table,
                                        const VolumeSlabExtent& extent) {
    VolumeContentBox box;
    if (grid.empty() || table.empty()) return box;
    const int brick = VolumeBrickGrid::brickVoxels;
    // Each brick takes in the ranges of bricks up to reachBricks away, since a slab starting in it
    // can read their voxels.
    const VolumeBrickGrid reached = grid.widened(extent.reachBricks(brick));
    // An extrapolated back density moves from the front one by at most half the gradient times
    // the voxels the slab spans.
    const float spread = 0.5f * densityScale * extent.voxels;

    // Start inverted, so the first passing brick sets both ends; last[0] stays -1 only when no
    // brick passes.
    int first[3] = {grid.count(0), grid.count(1), grid.count(2)};
    int last[3] = {-1, -1, -1};
    for (int k = 0; k < grid.count(2); ++k)
        for (int j = 0; j < grid.count(1); ++j)
            for (int i = 0; i < grid.count(0); ++i) {
                const VolumeBrickGrid::Brick& b = reached.brick(i, j, k);
                // Example: with extent.voxels 2, spread is 0.5 / 127 * 2, about 0.0079; a steepest
                // of 10 gives e of about 0.079, which widens the range by that much on each side.
                const float e = b.steepest > 0 ? spread * b.steepest : 0.0f;
                const float low = b.lowest * densityScale - e;
                const float high = b.highest * densityScale + e;
                // The widened range is given as both the front and the back range, so every front
                // and back pair inside it is considered.
                if (!table.anyOpacity(low, high, low, high)) continue;
                const int at[3] = {i, j, k};
                for (int a = 0; a < 3; ++a) {
                    first[a] = std::min(first[a], at[a]);
                    last[a] = std::max(last[a], at[a]);
                }
            }
    if (last[0] < 0) {
        box.anything = false;
        return box;
    }
    // Brick b spans voxel coordinates from 8b - 0.5 to 8b + 7.5, the box from -0.5 to n - 0.5.
    for (int a = 0; a < 3; ++a) {
        const float n = static_cast<float>(grid.voxels(a));
        // Example: first 2 with 4-voxel bricks and n 32 gives 2 * 8 / 32 - 1 = -0.5; last 7 with n
        // 30 gives 2 * 32 / 30 - 1, about 1.13, clamped to 1 because the last brick runs past the
        // volume.
        box.low[a] = std::max(2.0f * static_cast<float>(first[a] * brick) / n - 1.0f, -1.0f);
        box.high[a] = std::min(2.0f * static_cast<float>((last[a] + 1) * brick) / n - 1.0f, 1.0f);
    }
    return box;
}

std::string VolumeContentBox::defines() const {
    if (!anything) return "#define CONTENT_NONE";
    char text[256];
    // %.9g prints enough digits for each float to read back as the same value.
    std::snprintf(text, sizeof text, "#define CONTENT_LOW vec3(%.9g, %.9g, %.9g)\n#define CONTENT_HIGH vec3(%.9g, %.9g, %.9g)",
                  low.x, low.y, low.z, high.x, high.y, high.z);
    return text;
}

}  // namespace VantorEngine
