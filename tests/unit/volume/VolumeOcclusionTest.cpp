// Which slices of the back stack may be left out: the least opacity a table lookup can give,
// the per-brick lower bounds, the per-block depths past which everything is hidden, and the
// widening that keeps the blur's reach drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "volume/TransferTableOpacity.h"
#include "volume/VolumeBrickGrid.h"
#include "volume/VolumeOcclusion.h"
#include "volume/VolumeSlabExtent.h"
#include "volume/VolumeSliceFrame.h"

using namespace VantorEngine;

namespace {

// The texels a bilinear lookup at density d weighs on an axis of `size` texels, as the shader
// addresses the table (texel-centre offset, repeat wrap).
std::vector<int> weighedTexels(float d, int size, float offset) {
    const float x = (offset + d * (1.0f - 2.0f * offset)) * size - 0.5f;
    const int below = static_cast<int>(std::floor(x));
    const float fraction = x - below;
    std::vector<int> texels;
    if (fraction < 1.0f) texels.push_back(((below % size) + size) % size);
    if (fraction > 0.0f) texels.push_back((((below + 1) % size) + size) % size);
    return texels;
}

// A cube of n^3 voxels of density `outer`, with the voxels z0 <= z < z1 at `inner`.
VolumeBrickGrid slabGrid(int n, int z0, int z1, int8_t outer, int8_t inner) {
    std::vector<int8_t> voxels(size_t(n) * n * n * 4, 0);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) voxels[((size_t(z) * n + y) * n + x) * 4 + 3] = z >= z0 && z < z1 ? inner : outer;
    return VolumeBrickGrid(n, n, n, voxels.data(), 1);
}

// A table whose stored root of opacity is `dense` where both densities are at least `from`,
// `faint` elsewhere.
std::vector<uint8_t> stepTable(int size, float from, uint8_t faint, uint8_t dense) {
    std::vector<uint8_t> rgba(size_t(size) * size * 4, 0);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const bool both = c >= from * (size - 1) && r >= from * (size - 1);
            rgba[(size_t(r) * size + c) * 4 + 3] = both ? dense : faint;
        }
    return rgba;
}

// The volume fills the -1..1 cube at the origin; the eye looks down -z from z = 3 with a
// 45-degree perspective, as the demo's camera does.
VolumeOcclusion::View viewDownZ(int size, float eyeX = 0.0f) {
    const float near = 0.01f, far = 50.0f;
    const float f = 1.0f / std::tan(0.5f * 0.785398f);
    mat4 projection(0.0f);
    projection[0][0] = f;
    projection[1][1] = f;
    projection[2][2] = (far + near) / (near - far);
    projection[2][3] = -1.0f;
    projection[3][2] = 2.0f * far * near / (near - far);
    mat4 view(1.0f);
    view[3][0] = -eyeX;
    view[3][2] = -3.0f;
    VolumeOcclusion::View v;
    v.inverseProjectionView = glm::inverse(projection * view);
    v.eye = vec3(eyeX, 0.0f, 3.0f);
    v.towardEye = vec3(0.0f, 0.0f, 1.0f);
    v.radius = std::sqrt(3.0f);
    v.zFocus = 1.0f;
    v.nearDistance = near;
    v.spacing = v.radius / 100.0f;
    v.width = size;
    v.height = size;
    v.blockSize = 4;
    return v;
}

}  // namespace

// Against a walk over densities in each range: never above the least texel any lookup weighs
// (the bound errs towards drawing), and never below the least texel one texel further out.
TEST(TransferTableOpacityTest, LowestOpacityIsTheLeastTexelALookupCanWeigh) {
    std::mt19937 random(7);
    const int size = 37;
    const float offset = 0.5f / size;
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (uint8_t& b : rgba) b = static_cast<uint8_t>(random() % 256);
    const TransferTableOpacity table(size, size, rgba, offset);
    const auto alphaOf = [&](int c, int r) {
        const float root = rgba[(size_t(r) * size + c) * 4 + 3] / 255.0f;
        return root * root;
    };
    std::uniform_real_distribution<float> density(0.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        float f0 = density(random), f1 = density(random), b0 = density(random), b1 = density(random);
        if (f0 > f1) std::swap(f0, f1);
        if (b0 > b1) std::swap(b0, b1);
        if (trial % 3 == 0) f1 = f0;  // single densities too
        float walked = 1.0f;
        // Steps well below a texel (1/36) find every texel a range weighs.
        for (float f = f0; f <= f1; f += 4e-3f)
            for (float b = b0; b <= b1; b += 4e-3f)
                for (int c : weighedTexels(f, size, offset))
                    for (int r : weighedTexels(b, size, offset)) walked = std::min(walked, alphaOf(c, r));
        float widened = 1.0f;
        const float texel = 1.0f / (size - 1);
        for (float f = f0 - texel; f <= f1 + texel; f += 4e-3f)
            for (float b = b0 - texel; b <= b1 + texel; b += 4e-3f)
                for (int c : weighedTexels(std::clamp(f, 0.0f, 1.0f), size, offset))
                    for (int r : weighedTexels(std::clamp(b, 0.0f, 1.0f), size, offset))
                        widened = std::min(widened, alphaOf(c, r));
        const float lowest = table.lowestOpacity(f0, f1, b0, b1);
        ASSERT_LE(lowest, walked) << "trial " << trial;
        ASSERT_GE(lowest, widened) << "trial " << trial;
    }
    EXPECT_EQ(TransferTableOpacity().lowestOpacity(0.0f, 1.0f, 0.0f, 1.0f), 0.0f) << "no table: nothing is sure";
}

// A slab of dense material across the middle of the volume, looked at through its broad side.
TEST(VolumeOcclusionTest, BlocksBehindOpaqueMaterialAreHiddenFromJustPastIt) {
    const int n = 128;
    // Voxels 32..95 along z are dense: local z from -0.5 to 0.5.
    const VolumeBrickGrid grid = slabGrid(n, 32, 96, 10, 120);
    const std::vector<uint8_t> rgba = stepTable(255, 0.5f, 30, 250);
    const TransferTableOpacity table(255, 255, rgba, 0.5f / 255.0f);
    VolumeSlabExtent shortSlabs;
    shortSlabs.voxels = 0.5f;
    const VolumeOcclusion occlusion = VolumeOcclusion::build(grid, table, shortSlabs);
    ASSERT_FALSE(occlusion.empty());

    struct Case {
        const char* name;
        float zFocus;
        float opacityPower;
        bool hides;
    } cases[] = {
        {"focus in front of the volume", 1.0f, 1.0f, true},
        {"focus behind the slab: only what lies behind the focus counts", -0.3f, 1.0f, false},
        {"a rate with far fewer slabs' worth of opacity", 1.0f, 0.002f, false},
    };
    const float sliceFrameFront = 0.5f / std::sqrt(3.0f);  // the slab's near face in slice-frame z
    for (const Case& c : cases) {
        VolumeOcclusion::View view = viewDownZ(128);
        view.zFocus = c.zFocus;
        view.opacityPower = c.opacityPower;
        std::vector<float> blocks, reaches, ends;
        std::vector<uint8_t> levels;
        const int hidden = occlusion.hiddenDepths(view, blocks, reaches, ends, levels);
        const int across = VolumeOcclusion::blocksAcross(view);
        // The middle block looks straight through the slab.
        const float middle = blocks[size_t(across / 2) * across + across / 2];
        if (!c.hides) {
            // Only rays that leave the box before the focal plane (nothing of theirs to draw in
            // the back stack) leave anything out.
            EXPECT_EQ(middle, VolumeOcclusion::nothingHidden) << c.name;
            continue;
        }
        EXPECT_GT(hidden, 0) << c.name;
        // Hidden only past the slab's near face, and within the slab's depth.
        EXPECT_LT(middle, sliceFrameFront) << c.name;
        EXPECT_GT(middle, -sliceFrameFront) << c.name;
        // The corner blocks look past the volume's side: nothing hides there.
        EXPECT_EQ(blocks[0], VolumeOcclusion::nothingHidden) << c.name;
        // Without a blur, only the slack for the taps.
        EXPECT_EQ(reaches[size_t(across / 2) * across + across / 2], 2.0f) << c.name;

        // With one: what the left-out slices would have added differs from the box's far side
        // on, and spreads until the slab has dimmed it, which it has by the hidden depth. So the
        // reach covers the blur from the far side to the hidden depth, and no more than from the
        // far side to the slab's near face.
        view.blurGrowth = 0.01f;
        occlusion.hiddenDepths(view, blocks, reaches, ends, levels);
        const auto slicesFromFocus = [&](float z) { return (view.zFocus - z) * view.radius / view.spacing; };
        const float far = slicesFromFocus(-1.0f / std::sqrt(3.0f)), front = slicesFromFocus(sliceFrameFront);
        const float behind = slicesFromFocus(blocks[size_t(across / 2) * across + across / 2]);
        const float reach = reaches[size_t(across / 2) * across + across / 2];
        EXPECT_GE(reach, 4.0f * 0.01f * std::sqrt(far * far - behind * behind) + 2.0f) << c.name;
        EXPECT_LE(reach, 4.0f * 0.01f * std::sqrt(far * far - front * front) + 2.0f + 1e-3f) << c.name;
    }
}

// Where the material ends short of the box's far side, the slices past it show nothing: they are
// left out from a slab past its end, unless the blur may carry something in from up to the back
// stack's far end. A ray that misses the box leaves out the whole back stack.
TEST(VolumeOcclusionTest, SlicesPastTheEndOfWhatShowsAreLeftOut) {
    const int n = 128;
    // Translucent material in the near half (voxels 64..127 along z: local z from 0 to 1), air
    // behind it; the table gives air no opacity at all.
    const VolumeBrickGrid grid = slabGrid(n, 64, 128, 0, 120);
    const TransferTableOpacity table(255, 255, stepTable(255, 0.5f, 0, 20), 0.5f / 255.0f);
    VolumeSlabExtent shortSlabs;
    shortSlabs.voxels = 0.5f;
    const VolumeOcclusion occlusion = VolumeOcclusion::build(grid, table, shortSlabs);
    VolumeOcclusion::View view = viewDownZ(128);
    view.blurGrowth = 0.01f;
    std::vector<float> blocks, reaches, ends;
    std::vector<uint8_t> levels;
    EXPECT_GT(occlusion.hiddenDepths(view, blocks, reaches, ends, levels), 0);
    const int across = VolumeOcclusion::blocksAcross(view);
    const size_t middle = size_t(across / 2) * across + across / 2;
    // Slice-frame z of the material's far face (local z 0), and a brick plus two slabs behind it.
    const float back = 0.0f, slack = (8.0f / 64.0f + 2.0f / 100.0f) * 2.0f;
    EXPECT_LT(blocks[middle], back) << "a slice that can still read the material is drawn";
    EXPECT_GT(blocks[middle], back - slack) << "the empty half is left out";
    // Its content ends where it is cut; what the blur brings in from around is spreadContent's.
    EXPECT_EQ(ends[middle], blocks[middle]);
    EXPECT_EQ(reaches[middle], 0.0f);
    // The material starts at the box's near face: the pairs in front of it, between the focal
    // plane and the box, are skipped up to two slabs short of it.
    const float levelZ = view.zFocus - levels[middle] * VolumeOcclusion::slicesPerLevel(VolumeOcclusion::backStackSlices(view)) *
                                           view.spacing / view.radius;
    const float nearFace = 1.0f / std::sqrt(3.0f);
    EXPECT_GT(levelZ, nearFace) << "a pair that can read the material is skipped";
    EXPECT_LT(levelZ, nearFace + 0.1f) << "the space before the box is drawn";  // a brick and two slabs

    // Moved aside, the middle ray misses the box: nothing of its back stack shows but what the
    // blur carries in, so it is left out from the first slabs on.
    VolumeOcclusion::View aside = viewDownZ(128, 2.5f);
    aside.blurGrowth = 0.01f;
    occlusion.hiddenDepths(aside, blocks, reaches, ends, levels);
    EXPECT_LE(blocks[middle], aside.zFocus);
    EXPECT_GE(blocks[middle], aside.zFocus - 3.0f * aside.spacing / aside.radius) << "a ray that misses the box";
    EXPECT_EQ(ends[middle], VolumeOcclusion::nothingShows);
    // None of its slabs shows: every pair of slices that do not blur may skip it, whatever the
    // blur brings in from blocks that do show.
    EXPECT_EQ(levels[middle], VolumeOcclusion::clearLevelCount - 1);

    // Material that shows all the way to the far side leaves nothing out.
    const VolumeOcclusion full = VolumeOcclusion::build(slabGrid(n, 0, 128, 0, 120), table, shortSlabs);
    full.hiddenDepths(viewDownZ(128), blocks, reaches, ends, levels);
    EXPECT_EQ(blocks[middle], VolumeOcclusion::nothingHidden);
}

// Material in the far half of the box and the focus behind it, so the front stack holds it all:
// its slices are clear up to the material's near face, less the slack of a brick and two slabs;
// a ray that misses the box finds the whole front stack clear, one that meets material at once
// none of it.
TEST(VolumeOcclusionTest, FrontStackSlicesNearerThanWhatShowsAreClear) {
    const int n = 128;
    // Voxels 0..63 along z (local z from -1 to 0) translucent, air in front of them.
    const TransferTableOpacity table(255, 255, stepTable(255, 0.5f, 0, 20), 0.5f / 255.0f);
    VolumeSlabExtent shortSlabs;
    shortSlabs.voxels = 0.5f;
    const VolumeOcclusion occlusion = VolumeOcclusion::build(slabGrid(n, 0, 64, 0, 120), table, shortSlabs);
    VolumeOcclusion::View view = viewDownZ(128);
    view.zFocus = -1.0f;
    std::vector<float> blocks, reaches, ends;
    std::vector<uint8_t> levels, front;
    EXPECT_GT(occlusion.hiddenDepths(view, blocks, reaches, ends, levels, &front), 0);
    const int across = VolumeOcclusion::blocksAcross(view);
    ASSERT_EQ(front.size(), blocks.size());
    const size_t middle = size_t(across / 2) * across + across / 2;
    // The slice-frame z a level stands for: its count of slices from the front stack's start.
    const float perLevel = VolumeOcclusion::slicesPerLevel(VolumeOcclusion::frontStackSlices(view));
    const float top = VolumeOcclusion::frontStackTop(view);
    EXPECT_NEAR(top, 1.0f / std::sqrt(3.0f), 1e-5f);
    const auto levelZ = [&](int level) { return top - level * perLevel * view.spacing / view.radius; };
    const float face = 0.0f, slack = (8.0f / 64.0f + 2.0f / 100.0f) * 2.0f;
    EXPECT_GT(levelZ(front[middle]), face) << "a slice that can read the material is skipped";
    EXPECT_LT(levelZ(front[middle]), face + slack) << "the clear half is drawn";
    EXPECT_EQ(front[0], 255) << "a ray that misses the box";

    // Material up to the near face: nothing of the front stack is clear there.
    const VolumeOcclusion full = VolumeOcclusion::build(slabGrid(n, 0, 128, 0, 120), table, shortSlabs);
    full.hiddenDepths(view, blocks, reaches, ends, levels, &front);
    EXPECT_EQ(front[middle], 0);
}

// The slices that may be skipped where nothing shows in front of the material: only slices that
// surely do not blur, and in pairs, so that whatever the pixel's clear level, every run of skipped
// slices is even and the next slice drawn reads the target the last one wrote. In the front stack
// the slice after one that may blur is not paired: the slices its opaque marks leave out are the
// six after that one, so together with pairs every run stays even.
TEST(VolumeOcclusionTest, OnlyPairsOfSlicesThatDoNotBlurAreSkipped) {
    struct Case {
        const char* name;
        float rate;
        float focalDistance;
    } cases[] = {
        {"rate 250, focus in front of the volume", 250.0f, 1.0f},
        {"rate 60, focus inside the volume", 60.0f, 3.2f},
        {"rate 7, a few slices", 7.0f, 1.0f},
        {"rate 333, focus near the far side", 333.0f, 3.9f},
    };
    const int interval = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mat4 cameraView(1.0f);
        cameraView[3][2] = -3.0f;
        const VolumeSliceFrame frame = VolumeSliceFrame::compute(vec3(0.0f, 0.0f, 3.0f), cameraView, 0.01f, mat4(1.0f),
                                                                 vec3(1.0f), c.rate, c.focalDistance);
        VolumeOcclusion::View view;
        view.towardEye = frame.w;
        view.centre = frame.p;
        view.radius = frame.r;
        view.zFocus = frame.zFocus;
        view.spacing = frame.step * frame.r;
        for (const bool front : {false, true}) {
            SCOPED_TRACE(front ? "front stack" : "back stack");
            std::vector<float> slices;
            if (front) {
                frame.forEachFrontSlice([&](float z) { slices.push_back(z); });
            } else {
                frame.forEachBackSlice([&](float z) { slices.push_back(z); });
            }
            if (slices.size() <= 4) continue;
            const std::vector<int> levels = front ? VolumeOcclusion::pairedFrontSkipLevels(view, slices, interval)
                                                  : VolumeOcclusion::pairedSkipLevels(view, slices, interval);
            ASSERT_EQ(levels.size(), slices.size());
            size_t paired = 0;
            int previous = front ? 0 : VolumeOcclusion::clearLevelCount;
            const auto mayBlur = [&](size_t k) {
                return VolumeSlabExtent::sliceMayBlur(slices[k], frame.step, interval);
            };
            for (size_t k = 0; k < slices.size(); ++k) {
                if (levels[k] < 0) continue;
                ++paired;
                EXPECT_FALSE(mayBlur(k)) << k;
                if (front && k > 0) EXPECT_FALSE(mayBlur(k - 1)) << k;
                EXPECT_LT(levels[k], VolumeOcclusion::clearLevelCount) << k;
                // Towards the focal plane: a pair of the back stack never has a higher level than the
                // one drawn before it, one of the front stack never a lower one.
                if (front) {
                    EXPECT_GE(levels[k], previous) << k;
                } else {
                    EXPECT_LE(levels[k], previous) << k;
                }
                previous = levels[k];
            }
            for (int clear = 0; clear < VolumeOcclusion::clearLevelCount; ++clear) {
                size_t run = 0;
                for (size_t k = 0; k <= slices.size(); ++k) {
                    if (k < slices.size() && levels[k] >= 0 && levels[k] < clear) {
                        ++run;
                    } else {
                        ASSERT_EQ(run % 2, 0u) << "a run ending before slice " << k << " at clear level " << clear;
                        run = 0;
                    }
                }
            }
            // Of every eight slices, one blurs: the other seven give three pairs (the front stack's
            // the six after the first).
            if (slices.size() >= 64) EXPECT_GE(paired, (slices.size() * 6) / 8 - 8);
        }
    }
}

// Translucent material hides nothing however long the ray, and a volume without a grid or table
// hides nothing at all.
TEST(VolumeOcclusionTest, FaintMaterialOrNoGridHidesNothing) {
    const VolumeBrickGrid grid = slabGrid(32, 0, 32, 120, 120);
    const TransferTableOpacity faint(255, 255, stepTable(255, 0.5f, 1, 2), 0.5f / 255.0f);
    VolumeSlabExtent shortSlabs;
    shortSlabs.voxels = 0.5f;
    std::vector<float> blocks, reaches, ends;
    std::vector<uint8_t> levels;
    VolumeOcclusion::build(grid, faint, shortSlabs).hiddenDepths(viewDownZ(32), blocks, reaches, ends, levels);
    // Every ray crosses the whole box of faint material: nothing is cut (only the space between
    // the focal plane and the box is skipped, by the pairs).
    EXPECT_EQ(blocks, std::vector<float>(blocks.size(), VolumeOcclusion::nothingHidden));
    // A rate of 0 spaces the slices without bound: nothing is followed, every block drawn whole.
    VolumeOcclusion::View unbounded = viewDownZ(32);
    unbounded.spacing = std::numeric_limits<float>::infinity();
    VolumeOcclusion::build(grid, faint, shortSlabs).hiddenDepths(unbounded, blocks, reaches, ends, levels);
    EXPECT_EQ(blocks, std::vector<float>(blocks.size(), VolumeOcclusion::nothingHidden));
    EXPECT_EQ(levels, std::vector<uint8_t>(levels.size(), 0));
    EXPECT_TRUE(VolumeOcclusion::build(VolumeBrickGrid(), faint, shortSlabs).empty());
    EXPECT_EQ(VolumeOcclusion().hiddenDepths(viewDownZ(32), blocks, reaches, ends, levels), 0);
    EXPECT_EQ(blocks.size(), size_t(8 * 8));
}

// A block cut short of its neighbour's content is drawn from where the blur first carries that
// content to it: all of it next door, from where the blur's reach from the content equals the
// distance further out, nothing past the reach. Blocks that show nothing carry nothing; one whose
// rays were not followed may carry anything from the box's far end.
TEST(VolumeOcclusionTest, ContentIsDrawnFromWhereTheBlurBringsIt) {
    VolumeOcclusion::View view = viewDownZ(64);  // 16 x 16 blocks of 4 pixels
    view.blurGrowth = 0.1f;                      // 40 slices spread 18 pixels
    const int across = VolumeOcclusion::blocksAcross(view);
    ASSERT_EQ(across, 16);
    const auto slicesBehind = [&](float z) { return (view.zFocus - z) * view.radius / view.spacing; };
    const float own = 0.9f, contentEnd = 0.6f;  // 10 and 40 slices behind the focal plane
    const size_t centre = size_t(8) * across + 8;
    std::vector<float> ends(size_t(across) * across, VolumeOcclusion::nothingShows);
    ends[centre] = contentEnd;
    std::vector<float> blocks(ends.size(), own);
    blocks[centre] = contentEnd;
    blocks[0] = VolumeOcclusion::nothingHidden;
    const std::vector<float> noReaches(ends.size(), 0.0f);
    VolumeOcclusion::spreadContent(view, ends, noReaches, blocks);

    const float reach = VolumeOcclusion::blurReach(view.blurGrowth, slicesBehind(contentEnd));
    float previous = contentEnd;
    for (int k = 1; k < 8; ++k) {
        SCOPED_TRACE(k);
        const float cut = blocks[centre + size_t(k)];  // k blocks to the right
        const float apart = float((k - 1) * view.blockSize);
        EXPECT_EQ(blocks[centre - size_t(k) * across], cut) << "the same every way";
        if (apart <= 2.0f) {
            EXPECT_EQ(cut, contentEnd) << "next door: the blur's slack alone brings it all";
        } else if (apart < reach) {
            EXPECT_GT(cut, previous);
            EXPECT_LT(cut, own);
            const float t = slicesBehind(cut), end = slicesBehind(contentEnd);
            EXPECT_NEAR(VolumeOcclusion::blurReach(view.blurGrowth, std::sqrt(end * end - t * t)), apart, 1e-3f);
        } else {
            EXPECT_EQ(cut, own) << "past the reach";
        }
        previous = cut;
    }
    EXPECT_EQ(blocks[0], VolumeOcclusion::nothingHidden) << "a block that draws everything still does";

    // A hidden block (it has a reach of its own) next door keeps its cut: what arrives behind it
    // is hidden by the same material.
    std::vector<float> withHidden(ends.size(), own);
    std::vector<float> reaches(ends.size(), 0.0f);
    reaches[centre + 1] = 3.0f;
    VolumeOcclusion::spreadContent(view, ends, reaches, withHidden);
    EXPECT_EQ(withHidden[centre + 1], own);
    EXPECT_EQ(withHidden[centre - 1], contentEnd);

    // Nothing shows anywhere: nothing changes. A block whose rays were not followed: the blocks
    // next to it are drawn from the back stack's far end.
    std::vector<float> unchanged(ends.size(), own);
    VolumeOcclusion::spreadContent(view, std::vector<float>(ends.size(), VolumeOcclusion::nothingShows), noReaches, unchanged);
    EXPECT_EQ(unchanged, std::vector<float>(ends.size(), own));
    ends[centre] = VolumeOcclusion::nothingHidden;
    std::vector<float> unknown(ends.size(), own);
    VolumeOcclusion::spreadContent(view, ends, noReaches, unknown);
    EXPECT_NEAR(slicesBehind(unknown[centre + 1]), VolumeOcclusion::backStackSlices(view), 1e-2f);
}

// Widening takes the farthest depth within each hidden block's reach, so a block near one where
// nothing is hidden hides nothing either; depths become the window depth the slices are tested
// against.
TEST(VolumeOcclusionTest, WideningAndPixelDepthsKeepTheBlurReachDrawn) {
    const float none = VolumeOcclusion::nothingHidden;
    // Blocks of 2 pixels: a reach of 2 pixels looks 2 blocks out, one of 0 one block.
    std::vector<float> blocks = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,  //
                                 0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f,  //
                                 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, none};
    const std::vector<float> reaches = {0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f,  //
                                        0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,  //
                                        0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    VolumeOcclusion::widen(blocks, reaches, 6, 3, 2);
    const std::vector<float> expected = {0.2f, 0.2f, 0.2f, none, 0.5f, 0.5f,  //
                                         0.2f, 0.2f, 0.2f, 0.5f, none, none,  //
                                         0.2f, 0.2f, 0.2f, 0.5f, none, none};
    EXPECT_EQ(blocks, expected);

    std::vector<float> depths;
    VolumeOcclusion::pixelDepths({0.4f, none}, 2, 2, 3, 1, depths);
    EXPECT_EQ(depths, (std::vector<float>{0.5f - 0.25f * 0.4f, 0.5f - 0.25f * 0.4f, 1.0f}));
    // A slice at z is drawn where 0.5 - 0.25 z lies below the pixel's depth: just in front of the
    // hidden depth, not at or past it.
    EXPECT_LT(0.5f - 0.25f * 0.41f, depths[0]);
    EXPECT_FALSE(0.5f - 0.25f * 0.4f < depths[0]);

    EXPECT_FLOAT_EQ(VolumeOcclusion::blurGrowth(2.0f, 384.0f), 2.0f * 0.006f * 0.5f);

    // A rate of 0 makes the blur's growth infinite: its reach, even over no slices, is every
    // block, not a number the widening cannot use.
    const float endless = VolumeOcclusion::blurReach(std::numeric_limits<float>::infinity(), 0.0f);
    EXPECT_GT(endless, 1e30f);
    std::vector<float> far = {0.5f, 0.5f, 0.5f, 0.1f};
    VolumeOcclusion::widen(far, std::vector<float>(4, endless), 4, 1, 2);
    EXPECT_EQ(far, std::vector<float>(4, 0.1f));
    std::vector<float> front(4, 1.0f);
    EXPECT_EQ(VolumeOcclusion::hideBehindOpaqueFront(std::vector<uint8_t>(16, 255), 2, 2, endless, front), 4);
}

// The front stack's image hides the back stack only where it is wholly opaque (255: 254 lets a
// 255th of the back through) for the blur's reach around; the window's edge limits nothing, and
// a pixel left out keeps no other depth.
TEST(VolumeOcclusionTest, OnlyAWhollyOpaqueFrontHidesTheBackAndOnlyAsFarInAsTheBlurReaches) {
    // 9 x 5 pixels, row 0 at the bottom: '#' opaque (255), '+' nearly (254), '.' clear.
    const char* rows[] = {
        "#####....",
        "#####....",
        "######+..",
        "#####....",
        "#####....",
    };
    const int width = 9, height = 5;
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const char c = rows[y][x];
            rgba[4 * (size_t(y) * width + x) + 3] = c == '#' ? 255 : c == '+' ? 254 : 0;
        }
    struct Case {
        float reach;
        const char* hidden[5];  // 'x' left out, '.' kept
    } cases[] = {
        {0.0f, {"xxxxx....", "xxxxx....", "xxxxxx...", "xxxxx....", "xxxxx...."}},
        {0.5f, {"xxxx.....", "xxxx.....", "xxxx.....", "xxxx.....", "xxxx....."}},
        {1.0f, {"xxxx.....", "xxxx.....", "xxxx.....", "xxxx.....", "xxxx....."}},
        {2.0f, {"xxx......", "xxx......", "xxx......", "xxx......", "xxx......"}},
        {4.5f, {".........", ".........", ".........", ".........", "........."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reach);
        std::vector<float> depths(size_t(width) * height, 0.75f);
        const int hidden = VolumeOcclusion::hideBehindOpaqueFront(rgba, width, height, c.reach, depths);
        int expected = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool left = c.hidden[y][x] == 'x';
                expected += left;
                EXPECT_EQ(depths[size_t(y) * width + x], left ? 0.0f : 0.75f) << x << ", " << y;
            }
        EXPECT_EQ(hidden, expected);
    }
    // Sizes that do not match hide nothing rather than read past the image.
    std::vector<float> depths(4, 1.0f);
    EXPECT_EQ(VolumeOcclusion::hideBehindOpaqueFront(rgba, width, height, 0.0f, depths), 0);
    EXPECT_EQ(VolumeOcclusion::hideBehindOpaqueFront({}, 2, 2, 0.0f, depths), 0);
}
