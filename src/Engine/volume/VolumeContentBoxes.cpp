#include "volume/VolumeContentBoxes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "volume/TransferTableOpacity.h"
#include "volume/VolumeBrickGrid.h"
#include "volume/VolumeSlabExtent.h"

namespace VantorEngine {

namespace {
constexpr float densityScale = 1.0f / 127.0f;  // a density byte of 127 reads as 1.0
}  // namespace

VolumeContentBoxes VolumeContentBoxes::find(const VolumeBrickGrid& grid, const TransferTableOpacity& table,
                                            const VolumeSlabExtent& extent) {
    VolumeContentBoxes result;
    if (grid.empty() || table.empty()) {
        result.boxes.push_back(Box{vec3(-1.0f), vec3(1.0f)});
        return result;
    }
    const int brick = VolumeBrickGrid::brickVoxels;
    const VolumeBrickGrid reached = grid.widened(extent.reachBricks(brick));
    // An extrapolated back density moves from the front one by at most half the gradient times
    // the voxels the slab spans.
    const float spread = 0.5f * densityScale * extent.voxels;

    // Per cell, the first and last visible brick along each axis.
    int bricksPerCell[3];
    for (int a = 0; a < 3; ++a) bricksPerCell[a] = (grid.count(a) + cellsPerAxis - 1) / cellsPerAxis;
    constexpr int cells = cellsPerAxis * cellsPerAxis * cellsPerAxis;
    int first[cells][3], last[cells][3];
    for (int c = 0; c < cells; ++c)
        for (int a = 0; a < 3; ++a) {
            first[c][a] = grid.count(a);
            last[c][a] = -1;
        }
    // A volume has millions of bricks but few distinct ranges (air alone is most of them): each
    // range's answer is kept in a small table, looked up by a hash of the range.
    constexpr int answerBits = 14;
    std::vector<uint32_t> answerRange(size_t(1) << answerBits);
    std::vector<int8_t> answer(size_t(1) << answerBits, -1);  // -1: none kept
    const auto visible = [&](const VolumeBrickGrid::Brick& b) {
        const uint32_t range = uint32_t(uint8_t(b.lowest)) | uint32_t(uint8_t(b.highest)) << 8 |
                               uint32_t(b.steepest) << 16;
        const size_t slot = (range * 2654435761u) >> (32 - answerBits);
        if (answer[slot] >= 0 && answerRange[slot] == range) return answer[slot] == 1;
        const float e = b.steepest > 0 ? spread * b.steepest : 0.0f;
        const float low = b.lowest * densityScale - e;
        const float high = b.highest * densityScale + e;
        const bool any = table.anyOpacity(low, high, low, high);
        answerRange[slot] = range;
        answer[slot] = any ? 1 : 0;
        return any;
    };
    for (int k = 0; k < grid.count(2); ++k)
        for (int j = 0; j < grid.count(1); ++j)
            for (int i = 0; i < grid.count(0); ++i) {
                if (!visible(reached.brick(i, j, k))) continue;
                const int at[3] = {i, j, k};
                const int c = i / bricksPerCell[0] +
                              cellsPerAxis * (j / bricksPerCell[1] + cellsPerAxis * (k / bricksPerCell[2]));
                for (int a = 0; a < 3; ++a) {
                    first[c][a] = std::min(first[c][a], at[a]);
                    last[c][a] = std::max(last[c][a], at[a]);
                }
            }
    // Brick b spans voxel coordinates from b * brick - 0.5 to (b + 1) * brick - 0.5, the box
    // from -0.5 to n - 0.5.
    for (int c = 0; c < cells; ++c) {
        if (last[c][0] < 0) continue;
        Box box;
        for (int a = 0; a < 3; ++a) {
            const float n = static_cast<float>(grid.voxels(a));
            box.low[a] = std::max(2.0f * static_cast<float>(first[c][a] * brick) / n - 1.0f, -1.0f);
            box.high[a] = std::min(2.0f * static_cast<float>((last[c][a] + 1) * brick) / n - 1.0f, 1.0f);
        }
        result.boxes.push_back(box);
    }
    return result;
}

}  // namespace VantorEngine
