// The volumes the frame benchmarks swap in: the file holds exactly the densities the demo
// uploads (another renderer reads the same file), and the dense volume looks as intended under
// the shipped transfer table: tissue that stops most light across the box yet shows the bone
// behind it, opaque bone, and tissue that varies smoothly like a scan.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BenchVolumes.h"
#include "GLTestFixture.h"
#include "volume/VolumeFile.h"
#include "volume/VolumePreprocessing.h"

using namespace VantorEngine;
using namespace DemoBench;

namespace {

// Dataset 0's size, whose place the volumes take in the comparison with VTK.
constexpr int benchWidth = 277, benchHeight = 277, benchDepth = 164;

using DensityFunction = std::function<int(int, int, int, int, int, int)>;

// Opacity of one slice at the reference spacing for a slab of constant 7-bit density v, read
// from the shipped table's diagonal (density v / 127 falls on texel 2v of 255).
class ShippedTable {
public:
    ShippedTable() {
        int components = 0;
        stbi_uc* pixels = stbi_load("resources/textures/transfer_function.png", &_width, &_height, &components, 4);
        if (pixels != nullptr) _rgba.assign(pixels, pixels + static_cast<size_t>(_width) * _height * 4);
        stbi_image_free(pixels);
    }
    bool loaded() const { return !_rgba.empty() && _width == 255 && _height == 255; }
    double sliceOpacity(int v) const {
        const double root = _rgba[(static_cast<size_t>(2 * v) * _width + 2 * v) * 4 + 3] / 255.0;
        return root * root;
    }

private:
    int _width = 0, _height = 0;
    std::vector<uint8_t> _rgba;
};

// Voxel index along an axis of n voxels nearest to box coordinate c (-1..1).
int voxelAt(float c, int n) { return std::clamp(static_cast<int>(std::floor((c + 1.0f) * 0.5f * n)), 0, n - 1); }

}  // namespace

TEST(BenchVolumes, FileHoldsTheDensitiesTheDemoUploads) {
    struct Case { const char* name; DensityFunction density; int w, h, d; };
    const Case cases[] = {
        {"filled", [](int, int, int, int, int, int) { return faintTissueDensity; }, 9, 7, 5},
        {"dense", denseVolumeDensity, 37, 29, 23},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeDescription description;
        description._path = dir.file(std::string(c.name) + ".dat");
        description._hasHeader = true;
        description._bitsPerSample = 12;
        ASSERT_TRUE(writeDensityVolume(description._path, c.w, c.h, c.d,
                                       [&](int x, int y, int z) { return c.density(x, y, z, c.w, c.h, c.d); }));
        VolumeSamples samples;
        std::string problem;
        ASSERT_EQ(readVolumeFile(description, 0, samples, problem), VolumeReadResult::read) << problem;
        EXPECT_EQ(description._width, c.w);
        EXPECT_EQ(description._height, c.h);
        EXPECT_EQ(description._depth, c.d);
        std::vector<int8_t> voxels(static_cast<size_t>(c.w) * c.h * c.d * colorChannels);
        convertRawData(description, samples.data(), voxels.data(), 1);
        int mismatches = 0;
        for (int z = 0; z < c.d; ++z)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    if (voxels[voxelIndex(x, y, z, densityChannel, c.w, c.h, c.d)] != c.density(x, y, z, c.w, c.h, c.d))
                        ++mismatches;
        EXPECT_EQ(mismatches, 0);
    }
}

// Light left after crossing a column of the dense volume along y (away from the demo's eye)
// from box depth y0 to y1 at box position (x, z), voxel by voxel, each voxel's opacity corrected
// from the slice spacing at rate 250 to the voxel's length.
TEST(BenchVolumes, DenseTissueHidesMostOfTheBoxButShowsTheBoneBehindIt) {
    const ShippedTable table;
    ASSERT_TRUE(table.loaded()) << "run from the repository root with the run-time files made";
    const double sliceSpacing = std::sqrt(3.0) / 250.0;
    const double voxelLength = 2.0 / benchHeight;
    struct Case { const char* name; float x, z, y0, y1; double minLight, maxLight; };
    const Case cases[] = {
        // Most of the box is visible material: a column of tissue alone keeps little light.
        {"tissue across the whole box", 0.75f, -0.30f, -1.0f, 1.0f, 0.0, 0.2},
        {"tissue across the box near its top", -0.60f, -0.80f, -1.0f, 1.0f, 0.0, 0.3},
        // Yet the tissue is translucent: the core and the slab behind it still show.
        {"tissue in front of the core", 0.0f, 0.0f, -1.0f, -0.45f, 0.05, 0.6},
        {"tissue in front of the slab", 0.60f, 0.62f, -1.0f, -0.64f, 0.05, 0.7},
        // Bone is opaque within a few slices.
        {"into the core", 0.0f, 0.0f, -0.40f, -0.33f, 0.0, 0.01},
        {"into the slab", -0.50f, 0.62f, -0.55f, -0.48f, 0.0, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int x = voxelAt(c.x, benchWidth), z = voxelAt(c.z, benchDepth);
        double light = 1.0;
        for (int y = voxelAt(c.y0, benchHeight); y <= voxelAt(c.y1 - 1e-4f, benchHeight); ++y) {
            const int v = denseVolumeDensity(x, y, z, benchWidth, benchHeight, benchDepth);
            light *= std::pow(1.0 - table.sliceOpacity(v), voxelLength / sliceSpacing);
        }
        EXPECT_GE(light, c.minLight);
        EXPECT_LE(light, c.maxLight);
    }
}

TEST(BenchVolumes, DenseTissueVariesSmoothlyWithAGentleSlope) {
    const ShippedTable table;
    ASSERT_TRUE(table.loaded()) << "run from the repository root with the run-time files made";
    // One slice across the depth beside the core; the tissue voxels of it (the slab crosses it).
    const int x = voxelAt(0.8f, benchWidth);
    auto tissueAt = [&](int y, int z) {
        return denseBoneShare(boxCoordinate(x, benchWidth), boxCoordinate(y, benchHeight), boxCoordinate(z, benchDepth)) == 0.0f;
    };
    std::set<int> densities;
    int steepestStep = 0;
    double firstHalf = 0.0, secondHalf = 0.0;
    int firstCount = 0, secondCount = 0;
    for (int z = 0; z < benchDepth; ++z)
        for (int y = 0; y < benchHeight; ++y) {
            if (!tissueAt(y, z)) continue;
            const int v = denseVolumeDensity(x, y, z, benchWidth, benchHeight, benchDepth);
            // Shown by the table, never as bone.
            ASSERT_GT(table.sliceOpacity(v), 0.0) << v;
            ASSERT_LT(table.sliceOpacity(v), 0.1) << v;
            densities.insert(v);
            if (y > 0 && tissueAt(y - 1, z))
                steepestStep = std::max(steepestStep,
                                        std::abs(v - denseVolumeDensity(x, y - 1, z, benchWidth, benchHeight, benchDepth)));
            (z < benchDepth / 2 ? firstHalf : secondHalf) += v;
            ++(z < benchDepth / 2 ? firstCount : secondCount);
        }
    // Not a flat block, and not white noise either.
    EXPECT_GE(densities.size(), 5u);
    EXPECT_LE(steepestStep, 1);
    // The slope rises along z.
    EXPECT_GT(secondHalf / secondCount, firstHalf / firstCount);
}
