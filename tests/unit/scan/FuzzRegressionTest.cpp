// Inputs that the fuzz targets (fuzz/) found faults with, kept as ordinary test cases. Some of
// the faults are undefined behaviour that only the sanitizer build reports
// (scripts/run-sanitized-tests.sh); the expected values make the cases useful without it too.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scan/ScanDataBlock.h"
#include "scan/ScanLayout.h"
#include "volume/VolumeDescription.h"
#include "volume/VolumeFile.h"
#include "volume/VolumePreprocessing.h"

using namespace VantorEngine;

namespace {

VolumeDescription sized(int width, int height, int depth, int bits = 12) {
    VolumeDescription d;
    d._path = "fuzz";
    d._width = width;
    d._height = height;
    d._depth = depth;
    d._bitsPerSample = bits;
    return d;
}

}  // namespace

// The size check multiplied all three sides in 64 bits: absurd descriptions overflowed it (undefined
// behaviour) and some wrapped to a small product that was accepted.
TEST(FuzzRegression, AbsurdVolumeSizesAreRefusedWithoutOverflow) {
    struct Case {
        int width, height, depth;
        const char* bytes;  // the byte count the message names
    } cases[] = {
        {2097152, 2097152, 2097152, "more than 9223372036854775807"},  // 2^65 bytes wrapped to 0
        {INT_MAX, INT_MAX, INT_MAX, "more than 9223372036854775807"},
        {33554441, 65537, 17236017, "more than 9223372036854775807"},  // found by fuzz_volume
        {9, 1929880067, 353321995, "more than 9223372036854775807"},   // found by fuzz_volume
        {INT_MAX, 1, 1, "8589934588"},
        {1024, 1024, 512, "2147483648"},
    };
    for (const Case& c : cases) {
        const std::string problem = volumeSizeProblem(sized(c.width, c.height, c.depth), 0);
        EXPECT_NE(problem.find("32-bit"), std::string::npos) << c.width << " x " << c.height << " x " << c.depth
                                                             << ": " << problem;
        EXPECT_NE(problem.find(std::string("needs ") + c.bytes + " buffer bytes"), std::string::npos) << problem;
    }
    EXPECT_EQ(volumeSizeProblem(sized(1024, 1024, 511), 0), "");
}

// The gradient filter reached its left neighbours as sum[i - 4] with an unsigned i, a pointer
// wrap-around that UndefinedBehaviorSanitizer reports on the first voxel of every row.
TEST(FuzzRegression, GradientFilterOnATwoVoxelRow) {
    const VolumeDescription d = sized(2, 1, 1, 7);
    const std::vector<uint16_t> samples{0, 10};
    std::vector<int8_t> buffer(2 * colorChannels);
    convertRawData(d, samples.data(), buffer.data(), 1);
    computeGradients(d, buffer.data(), 1);
    filterGradients(d, buffer.data(), 1);
    // One-sided differences give 10 along x at both voxels; their average stays 10.
    EXPECT_EQ(buffer, (std::vector<int8_t>{10, 0, 0, 0, 10, 0, 0, 10}));
}

// Found by fuzz_scan: 64-bit floats near both ends of the double range made the difference of
// the extremes infinite, and the histogram index NaN. The range still spreads over 0..4095.
TEST(FuzzRegression, ScanValuesAcrossTheWholeDoubleRange) {
    ScanLayout layout;
    layout._component = ScanComponent::float64;
    layout._size[0] = 1;
    layout._size[1] = 3;  // along y, shown as stored
    layout._size[2] = 1;
    const double values[3] = {-1.7e308, 0.0, 1.7e308};
    const ScanValueWindow window = scanValueWindow(layout, values);
    EXPECT_EQ(window._low, -1.7e308);
    EXPECT_EQ(window._high, 1.7e308);
    VolumeSamples samples;
    convertScanVoxels(layout, values, window, samples);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0], 0);
    EXPECT_NEAR(samples[1], 2048, 1);
    EXPECT_EQ(samples[2], 4095);
}

// Found by fuzz_scan: values a few subnormals apart made the reciprocal of their range infinite,
// and zero times it NaN.
TEST(FuzzRegression, ScanValuesOnlySubnormalsApart) {
    ScanLayout layout;
    layout._component = ScanComponent::float64;
    layout._size[0] = 1;
    layout._size[1] = 2;
    layout._size[2] = 1;
    const double values[2] = {0.0, 4.0 * 4.9406564584124654e-324};
    const ScanValueWindow window = scanValueWindow(layout, values);
    VolumeSamples samples;
    convertScanVoxels(layout, values, window, samples);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 4095);
}

// Found by fuzz_scan: a compressed NIfTI header whose data offset is a float far beyond any file
// (2.8e25) was converted to a 64-bit size to ask the gzip trailer, which is undefined behaviour.
// Such a data block can never be complete.
TEST(FuzzRegression, CompressedNiftiWithAnOffsetBeyondAnyFile) {
    const std::string path = ::testing::TempDir() + "far-offset.nii.gz";
    for (const float offset : {2.79564e25f, 3.0e38f, 352.0f}) {
        unsigned char header[348] = {};
        const uint32_t size = 348;
        std::memcpy(header, &size, 4);
        std::memcpy(header + 108, &offset, 4);
        gzFile file = gzopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(gzwrite(file, header, sizeof header), int(sizeof header));
        gzclose(file);
        std::string problem;
        EXPECT_FALSE(niftiDataComplete(path, 120, problem)) << offset;
        EXPECT_NE(problem.find("ends after 0 of 120 bytes"), std::string::npos) << offset << ": " << problem;
    }
}
