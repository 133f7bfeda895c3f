// The arithmetic behind the volume's content bound: the brick grid's ranges, the table's
// opacity lookup, how far a slab reaches and which shader path it takes, and the boxes that
// result. The slice rectangle GL test checks the whole against the unbounded image; these
// pin each step on small hand-made data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "volume/TransferTableOpacity.h"
#include "volume/VolumeBrickGrid.h"
#include "volume/VolumeContentBoxes.h"
#include "volume/VolumeSlabExtent.h"

using namespace VantorEngine;

namespace {

// A volume's voxel buffer (gradient x, y, z, density) with every density `fill`.
struct Voxels {
    int size[3];
    std::vector<int8_t> bytes;
    Voxels(int w, int h, int d, int8_t fill) : size{w, h, d}, bytes(size_t(w) * h * d * 4, 0) {
        for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = fill;
    }
    int8_t* at(int x, int y, int z) {
        return &bytes[(size_t(x) + size_t(size[0]) * (y + size_t(size[1]) * z)) * 4];
    }
    VolumeBrickGrid grid(int threads = 1) const {
        return VolumeBrickGrid(size[0], size[1], size[2], bytes.data(), threads);
    }
};

// An RGBA table with opaque texels where `opaque(column, row)` holds.
template <typename Opaque>
std::vector<uint8_t> table(int size, Opaque opaque) {
    std::vector<uint8_t> rgba(size_t(size) * size * 4, 0);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) rgba[(size_t(r) * size + c) * 4 + 3] = opaque(c, r) ? 200 : 0;
    return rgba;
}

}  // namespace

// Each brick covers four voxels and one more on each side (the trilinear read at its face), and
// a brick on the volume's surface also the zero border; the steepest gradient is |gx|+|gy|+|gz|.
TEST(VolumeBrickGridTest, BricksHoldWhatReadsInsideThemCanReturn) {
    Voxels v(12, 12, 12, 50);
    v.at(4, 5, 6)[3] = 120;  // first voxel of brick x 1: also the last voxel brick x 0 reads
    int8_t* g = v.at(7, 5, 6);  // last voxel of brick x 1: brick x 2 reads it too
    g[0] = 3;
    g[1] = -4;
    g[2] = 5;
    const VolumeBrickGrid grid = v.grid();
    ASSERT_EQ(grid.count(0), 3);
    ASSERT_EQ(grid.count(2), 3);
    const struct {
        int x, y, z;
        int lowest, highest, steepest;
    } cases[] = {
        {1, 1, 1, 50, 120, 12},  // inside: no border
        {0, 1, 1, 0, 120, 0},    // surface brick reaching voxel 4 from the left
        {2, 1, 1, 0, 50, 12},    // surface brick reaching voxel 7 from the right
        {1, 0, 1, 0, 50, 0},     // y brick 0 covers voxels up to 4, not 5
        {1, 1, 2, 0, 50, 0},     // z brick 2 starts reading at voxel 7, not 6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "brick " << c.x << ", " << c.y << ", " << c.z);
        const VolumeBrickGrid::Brick& b = grid.brick(c.x, c.y, c.z);
        EXPECT_EQ(b.lowest, c.lowest);
        EXPECT_EQ(b.highest, c.highest);
        EXPECT_EQ(b.steepest, c.steepest);
    }
}

// Every byte value, wrapped densities and -128 gradients included, against a plain walk over
// each brick's voxels; with one thread and with three, slice by slice, and row by row into slots
// that later slices reuse, as a load hands them.
TEST(VolumeBrickGridTest, RangesMatchAWalkOverEveryBricksVoxels) {
    // Sizes that are not multiples of the brick: random bytes everywhere, and random voxels among
    // zeros in rows long enough to take several passes of sixteen voxels, where a voxel taken from
    // the wrong neighbour shows.
    const struct {
        int w, h, d, everyNth;
    } volumes[] = {{29, 9, 14, 1}, {45, 6, 7, 7}};
    for (const auto& size : volumes) {
        SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << " x " << size.d);
        const int w = size.w, h = size.h, dp = size.d;
        Voxels v(w, h, dp, 0);
        uint32_t state = 12345;
        for (size_t n = 0; n < v.bytes.size(); ++n) {
            state = state * 1664525u + 1013904223u;
            if ((n / 4) % size.everyNth == 0) v.bytes[n] = static_cast<int8_t>(state >> 24);
        }
        VolumeBrickGrid sliced(w, h, dp);
        for (int z = dp - 1; z >= 0; z -= 2) {
            const int first = std::max(z - 1, 0);
            sliced.addSlices(first, z - first + 1, &v.bytes[size_t(first) * w * h * 4]);
        }
        sliced.finish();
        // Row by row as a load hands them, in three slots for all slices, merged three at a time.
        VolumeBrickGrid rows(w, h, dp, 3);
        for (int first = 0; first < dp; first += 3) {
            const int count = std::min(3, dp - first);
            for (int z = first + count - 1; z >= first; --z)
                for (int y = h - 1; y >= 0; --y) rows.addRow(z, y, v.at(0, y, z));
            rows.mergeSlices(first, count);
        }
        rows.finish();
        for (const VolumeBrickGrid& grid : {v.grid(1), v.grid(3), sliced, rows}) {
            ASSERT_EQ(grid.count(0), (w + 3) / 4);
            for (int k = 0; k < grid.count(2); ++k)
                for (int j = 0; j < grid.count(1); ++j)
                    for (int i = 0; i < grid.count(0); ++i) {
                        int lowest = 127, highest = -128, steepest = 0;
                        bool surface = false;
                        for (int z = 4 * k - 1; z <= 4 * k + 4; ++z)
                            for (int y = 4 * j - 1; y <= 4 * j + 4; ++y)
                                for (int x = 4 * i - 1; x <= 4 * i + 4; ++x) {
                                    if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= dp) {
                                        surface = true;
                                        continue;
                                    }
                                    const int8_t* voxel = v.at(x, y, z);
                                    lowest = std::min<int>(lowest, voxel[3]);
                                    highest = std::max<int>(highest, voxel[3]);
                                    const int steep = std::abs(voxel[0]) + std::abs(voxel[1]) + std::abs(voxel[2]);
                                    steepest = std::max(steepest, steep);
                                }
                        if (surface) lowest = std::min(lowest, 0), highest = std::max(highest, 0);
                        const VolumeBrickGrid::Brick& b = grid.brick(i, j, k);
                        ASSERT_EQ(b.lowest, lowest) << i << " " << j << " " << k;
                        ASSERT_EQ(b.highest, highest) << i << " " << j << " " << k;
                        ASSERT_EQ(b.steepest, steepest) << i << " " << j << " " << k;
                    }
        }
    }
}

TEST(VolumeBrickGridTest, WideningTakesInTheNeighboursAlongEachAxis) {

    Voxels lone(16, 4, 4, 0);
    lone.at(9, 1, 1)[3] = 90;  // brick x 2, read by no other
    const VolumeBrickGrid widened = lone.grid().widened(1);
    const int highest[4] = {0, 90, 90, 90};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(widened.brick(i, 0, 0).highest, highest[i]) << "brick " << i;
}

// Widening against a plain walk over each brick's neighbourhood, on random bricks: reaches short
// of every axis, past the shorter axes, and past all of them; the long grid has windows of every
// length away from its ends (the longer reaches merge runs of powers of two).
TEST(VolumeBrickGridTest, WideningMatchesAWalkOverEachNeighbourhood) {
    for (const int width : {29, 161}) {  // 8 or 41 x 3 x 4 bricks
        SCOPED_TRACE(width);
        Voxels v(width, 9, 14, 0);
        uint32_t state = 777;
        for (int8_t& byte : v.bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<int8_t>(state >> 24);
        }
        // Random bytes make nearly every brick span the whole range; sparse content makes the
        // neighbourhoods differ.
        for (size_t i = 0; i < v.bytes.size(); ++i)
            if ((i / 4) % 53 != 0) v.bytes[i] = 0;
        const VolumeBrickGrid grid = v.grid();
        for (int reach : {0, 1, 2, 3, 4, 5, 7, 14, 1 << 20}) {
            SCOPED_TRACE(testing::Message() << "reach " << reach);
            const VolumeBrickGrid widened = grid.widened(reach);
            for (int k = 0; k < grid.count(2); ++k)
                for (int j = 0; j < grid.count(1); ++j)
                    for (int i = 0; i < grid.count(0); ++i) {
                        int lowest = 127, highest = -128, steepest = 0;
                        for (int c = std::max(k - reach, 0); c <= std::min(k + reach, grid.count(2) - 1); ++c)
                            for (int b = std::max(j - reach, 0); b <= std::min(j + reach, grid.count(1) - 1); ++b)
                                for (int a = std::max(i - reach, 0); a <= std::min(i + reach, grid.count(0) - 1); ++a) {
                                    const VolumeBrickGrid::Brick& n = grid.brick(a, b, c);
                                    lowest = std::min<int>(lowest, n.lowest);
                                    highest = std::max<int>(highest, n.highest);
                                    steepest = std::max<int>(steepest, n.steepest);
                                }
                        const VolumeBrickGrid::Brick& w = widened.brick(i, j, k);
                        ASSERT_EQ(w.lowest, lowest) << i << " " << j << " " << k;
                        ASSERT_EQ(w.highest, highest) << i << " " << j << " " << k;
                        ASSERT_EQ(w.steepest, steepest) << i << " " << j << " " << k;
                    }
        }
    }
}

// An 8 x 8 table with offset half a texel: density k/7 looks up texel k's centre.
TEST(TransferTableOpacityTest, RangesFindOpaqueTexelsTheFilterWeighs) {
    const float k = 1.0f / 7.0f;
    const TransferTableOpacity lopsided(8, 8, table(8, [](int c, int r) { return c == 5 && r == 2; }), 0.5f / 8.0f);
    const TransferTableOpacity lastColumn(8, 8, table(8, [](int c, int) { return c == 7; }), 0.5f / 8.0f);
    const TransferTableOpacity firstColumn(8, 8, table(8, [](int c, int) { return c == 0; }), 0.5f / 8.0f);
    const struct {
        const char* name;
        const TransferTableOpacity& table;
        float front0, front1, back0, back1;
        bool expected;
    } cases[] = {
        {"on the texel", lopsided, 5 * k, 5 * k, 2 * k, 2 * k, true},
        {"front and back swapped", lopsided, 2 * k, 2 * k, 5 * k, 5 * k, false},
        {"between texels 4 and 5", lopsided, 4.5f * k, 4.5f * k, 2 * k, 2 * k, true},
        {"a range across it", lopsided, 0.0f, 1.0f, 1.5f * k, 1.5f * k, true},
        {"two texels short", lopsided, 0.0f, 3 * k, 0.0f, 1.0f, false},
        {"density 1 wraps onto column 0", firstColumn, 1.0f, 1.0f, 0.5f, 0.5f, true},
        {"density 0 does not wrap onto the last column", lastColumn, 0.0f, 0.0f, 0.5f, 0.5f, false},
        {"out-of-range densities clamp", lastColumn, 1.5f, 2.0f, -1.0f, 0.0f, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.table.anyOpacity(c.front0, c.front1, c.back0, c.back1), c.expected) << c.name;
    }
    EXPECT_TRUE(TransferTableOpacity().anyOpacity(0.0f, 0.0f, 0.0f, 0.0f)) << "no table: anything may show";
}

// One slab spans spacing / cosine along a ray; every ray of the window must stay within the
// bound, and the corner rays come close to it.
TEST(VolumeSlabExtentTest, SlabReachBoundsEveryRayOfTheWindow) {
    const int voxels[3] = {32, 32, 16};
    const mat4 world = scaleMatrix(1.0f, 0.5f, 2.0f);
    const vec3 halfExtents(1.0f, 0.5f, 2.0f);
    for (float fov : {30.0f, 60.0f, 100.0f}) {
        const mat4 projection = perspective(fov, 4.0f / 3.0f, 0.1f, 100.0f);
        const VolumeSlabExtent extent = VolumeSlabExtent::compute(projection, world, halfExtents, 40.0f, voxels);
        const float spacing = glm::length(halfExtents) / 40.0f;
        const vec3 perUnit = vec3(16.0f / 1.0f, 16.0f / 0.5f, 8.0f / 2.0f);
        float widest = 0.0f;
        for (float x = -1.0f; x <= 1.0f; x += 0.25f)
            for (float y = -1.0f; y <= 1.0f; y += 0.25f) {
                const vec4 far = glm::inverse(projection) * vec4(x, y, 1.0f, 1.0f);
                const vec3 ray = glm::normalize(vec3(far) / far.w);
                const float length = spacing / -ray.z;
                // The slab's span along each texture axis for any direction of the ray: a world
                // step of `length` covers at most length * voxels-per-unit of the axis.
                widest = std::max(widest, length * std::max(perUnit.x, std::max(perUnit.y, perUnit.z)));
            }
        EXPECT_GE(extent.voxels, widest) << fov;
        EXPECT_LE(extent.voxels, widest * 1.05f) << fov;
    }
    // Rate 0: a slab crosses the whole sphere, which no brick count bounds usefully.
    const mat4 projection = perspective(45.0f, 1.0f, 0.1f, 100.0f);
    EXPECT_GE(VolumeSlabExtent::compute(projection, mat4(1.0f), vec3(1.0f), 0.0f, voxels).reachBricks(4), 8);
}

// The shader reads the back sample when a slab spans more than a voxel (spacing times the
// length of the voxels-per-unit vector, here sqrt(3) / rate * 16 sqrt(3) = 48 / rate).
TEST(VolumeSlabExtentTest, BackPathAndBlurChoicesAreSureOrLeftToTheShader) {
    const int voxels[3] = {32, 32, 32};
    const mat4 projection = perspective(45.0f, 1.0f, 0.1f, 100.0f);
    const struct {
        float rate;
        VolumeSlabExtent::BackPath path;
    } paths[] = {
        {40.0f, VolumeSlabExtent::ReadPath},       {-40.0f, VolumeSlabExtent::ReadPath},
        {100.0f, VolumeSlabExtent::ExtrapolatePath}, {48.0f, VolumeSlabExtent::EitherPath},
        {0.0f, VolumeSlabExtent::ReadPath},
    };
    for (const auto& p : paths) {
        EXPECT_EQ(VolumeSlabExtent::compute(projection, mat4(1.0f), vec3(1.0f), p.rate, voxels).backPath, p.path)
            << "rate " << p.rate;
    }

    // Slices blur when their index from z = -1 is a multiple of 8; near a half-way index the
    // shader's rounding decides, so the blurring program must draw.
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float z, step;
        bool mayBlur;
    } slices[] = {
        {-1.0f, 0.25f, true},  {-0.75f, 0.25f, false}, {1.0f, 0.25f, true},   {0.75f, 0.25f, false},
        {-0.875f, 0.25f, true},  // index 0.5
        {-1.0f, inf, true},    {1.0f, inf, false},  // rate 0: the shader's step is 2
        {std::nanf(""), 0.25f, true},
    };
    for (const auto& s : slices) {
        EXPECT_EQ(VolumeSlabExtent::sliceMayBlur(s.z, s.step, 8), s.mayBlur) << "z " << s.z << " step " << s.step;
    }
}

// A dense cube in one corner of a 16³ volume, under tables that show dense material, only the
// rim where a slab enters it from air, or nothing.
TEST(VolumeContentBoxesTest, BoxesCoverTheVisibleCornerAndNothingElse) {
    Voxels v(16, 16, 16, 0);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) v.at(x, y, z)[3] = 120;
    const VolumeBrickGrid grid = v.grid();
    const float offset = 0.5f / 255.0f;
    const TransferTableOpacity dense(255, 255, table(255, [](int c, int r) { return c > 200 && r > 200; }), offset);
    // Visible only for a front density below 0.1 and a back density above 0.8.
    const TransferTableOpacity entering(255, 255, table(255, [](int c, int r) { return c < 25 && r > 200; }), offset);
    const TransferTableOpacity nothing(255, 255, table(255, [](int, int) { return false; }), offset);
    VolumeSlabExtent shortSlabs;
    shortSlabs.voxels = 0.5f;  // reach: one brick
    for (const TransferTableOpacity* t : {&dense, &entering}) {
        const VolumeContentBoxes found = VolumeContentBoxes::find(grid, *t, shortSlabs);
        ASSERT_FALSE(found.boxes.empty());
        vec3 low(1.0f), high(-1.0f);
        for (const auto& b : found.boxes) {
            low = glm::min(low, b.low);
            high = glm::max(high, b.high);
        }
        // The cube's voxels 0..2 read into bricks 0 and, widened by the reach, 1: voxels up to 8.
        EXPECT_EQ(low, vec3(-1.0f));
        EXPECT_EQ(high, vec3(2.0f * 8.0f / 16.0f - 1.0f));
    }
    // With slabs as long as the box, air bricks far from the cube can reach it.
    VolumeSlabExtent longSlabs;
    longSlabs.voxels = 40.0f;
    const VolumeContentBoxes far = VolumeContentBoxes::find(grid, entering, longSlabs);
    vec3 high(-1.0f);
    for (const auto& b : far.boxes) high = glm::max(high, b.high);
    EXPECT_EQ(high, vec3(1.0f));

    const VolumeContentBoxes none = VolumeContentBoxes::find(grid, nothing, shortSlabs);
    EXPECT_TRUE(none.boxes.empty());
    const VolumeContentBoxes whole = VolumeContentBoxes::find(grid, TransferTableOpacity(), shortSlabs);
    ASSERT_EQ(whole.boxes.size(), 1u);
    EXPECT_EQ(whole.boxes[0].low, vec3(-1.0f));
    EXPECT_EQ(whole.boxes[0].high, vec3(1.0f));
}

// Bricks of one density range are told apart by their gradients: an extrapolated back density
// can leave the range by half the gradient per voxel the slab spans, so only the steep ones show.
TEST(VolumeContentBoxesTest, SteepBricksShowWhereFlatOnesOfTheSameDensitiesDoNot) {
    Voxels v(32, 4, 4, 40);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) v.at(x, y, z)[0] = v.at(x, y, z)[1] = v.at(x, y, z)[2] = 127;
    const TransferTableOpacity dense(255, 255, table(255, [](int c, int r) { return c > 200 && r > 200; }),
                                     0.5f / 255.0f);
    VolumeSlabExtent slabs;
    slabs.voxels = 0.5f;  // reach: one brick; 40/127 + 0.5 * 0.5 * 381/127 passes 200/255
    const VolumeContentBoxes found = VolumeContentBoxes::find(v.grid(), dense, slabs);
    ASSERT_FALSE(found.boxes.empty());
    vec3 low(1.0f), high(-1.0f);
    for (const auto& b : found.boxes) {
        low = glm::min(low, b.low);
        high = glm::max(high, b.high);
    }
    // Voxel 3 is also read by brick 1, which the reach widens to brick 2: voxels up to 12.
    EXPECT_EQ(low.x, -1.0f);
    EXPECT_EQ(high.x, 2.0f * 12.0f / 32.0f - 1.0f);
}

// Which back-density path each variant is built with, without rendering: slabs longer than a
// voxel must read the density one slab further from the volume, shorter ones take it from the
// gradient, and the define each path gets must name the shader's branch that does just that.
TEST(VolumeSlabExtentDefines, EachBackPathGetsTheBranchThatComputesIt) {
    const mat4 projection = perspective(45.0f, 4.0f / 3.0f, 0.01f, 50.0f);
    const int voxels[3] = {64, 64, 64};
    struct Case {
        const char* name;
        float rate;
        VolumeSlabExtent::BackPath path;
        const char* define;
    } cases[] = {
        {"slabs of several voxels", 8.0f, VolumeSlabExtent::ReadPath, "\n#define BACK_READ"},
        {"slabs of a fraction of a voxel", 400.0f, VolumeSlabExtent::ExtrapolatePath, "\n#define BACK_EXTRAPOLATE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeSlabExtent extent = VolumeSlabExtent::compute(projection, mat4(1.0f), vec3(1.0f), c.rate, voxels);
        EXPECT_EQ(extent.backPath, c.path);
        extent.correctsOpacity = true;
        EXPECT_EQ(extent.variantDefines(), c.define);
        extent.correctsOpacity = false;
        EXPECT_EQ(extent.variantDefines(), std::string(c.define) + "\n#define OPACITY_AS_TABLE");
    }

    // In the shader, BACK_READ's branch reads the volume at the back end and BACK_EXTRAPOLATE's
    // steps along the gradient.
    std::ifstream file("resources/shaders/VolumeRendering.fs");
    ASSERT_TRUE(file) << "run from the repository root";
    const std::string shader((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto branch = [&](const std::string& define) {
        const size_t start = shader.find("defined(" + define + ")");
        if (start == std::string::npos) return std::string();
        const size_t end = shader.find("#el", start);
        return shader.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    EXPECT_NE(branch("BACK_READ").find("textureLod(VolumeTexture, backLocal"), std::string::npos);
    EXPECT_EQ(branch("BACK_READ").find("gradientScale"), std::string::npos);
    EXPECT_NE(branch("BACK_EXTRAPOLATE").find("gradientScale"), std::string::npos);
    EXPECT_EQ(branch("BACK_EXTRAPOLATE").find("textureLod"), std::string::npos);
}
