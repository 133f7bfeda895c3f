// From a scan's voxels to the engine's samples: which way the axes are shown, which values are
// spread over 0..4095, the box proportions, and the checks made before anything is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "scan/ScanLayout.h"

using namespace VantorEngine;

namespace {

ScanLayout layoutOf(ScanComponent component, int w, int h, int d) {
    ScanLayout layout;
    layout._component = component;
    layout._size[0] = w;
    layout._size[1] = h;
    layout._size[2] = d;
    return layout;
}

VolumeSamples convert(const ScanLayout& layout, const void* voxels) {
    VolumeSamples samples;
    convertScanVoxels(layout, voxels, scanValueWindow(layout, voxels), samples);
    return samples;
}

std::vector<uint16_t> plain(const VolumeSamples& s) { return std::vector<uint16_t>(s.begin(), s.end()); }

}  // namespace

// One small patient stored four ways: as scanned (x toward the left, y toward the back, z toward
// the head), with x stored backwards, with the slices stored feet first, and with the index axes
// in another order. Each file says so in its direction matrix, so all four must give the same
// samples and box; and the shown volume is the patient seen from the front, head up.
TEST(ScanLayoutOrientation, SamePatientWhicheverWayTheFileStoresIt) {
    const int w = 4, h = 3, d = 5;
    auto patient = [&](int x, int y, int z) { return int16_t(-1000 + 40 * (x + w * (y + h * z))); };
    ScanLayout asScanned = layoutOf(ScanComponent::int16, w, h, d);
    asScanned._spacing[0] = 0.5;
    asScanned._spacing[1] = 0.7;
    asScanned._spacing[2] = 2.0;
    std::vector<int16_t> scanned(w * h * d);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) scanned[x + w * (y + h * z)] = patient(x, y, z);

    struct Stored {
        const char* name;
        int axisOf[3];     // stored index axis k runs along the patient's axis axisOf[k]
        bool backward[3];  // ... toward the negative end of it
    };
    const Stored ways[] = {
        {"x backwards", {0, 1, 2}, {true, false, false}},
        {"feet first", {0, 1, 2}, {false, false, true}},
        {"slices along x, rows along z", {2, 0, 1}, {false, true, false}},
    };
    const VolumeSamples expected = convert(asScanned, scanned.data());
    VolumeDescription expectedBox;
    describeScan(asScanned, expectedBox);

    // The patient's left-front-top voxel is shown first: shown x runs toward their right, which
    // the demo turns toward the screen's left, as for a patient facing the viewer; shown z runs
    // from head to feet, which the demo turns from top to bottom.
    std::vector<int16_t> marked(scanned.size(), -1000);
    marked[(w - 1) + w * (0 + h * (d - 1))] = 1500;
    EXPECT_EQ(convert(asScanned, marked.data())[0], 4095);

    const int patientSize[3] = {w, h, d};
    const double patientSpacing[3] = {0.5, 0.7, 2.0};
    for (const Stored& way : ways) {
        SCOPED_TRACE(way.name);
        ScanLayout layout = asScanned;
        int storedSize[3];
        for (int k = 0; k < 3; ++k) {
            storedSize[k] = patientSize[way.axisOf[k]];
            layout._size[k] = storedSize[k];
            layout._spacing[k] = patientSpacing[way.axisOf[k]];
            for (int c = 0; c < 3; ++c) layout._direction[k][c] = c == way.axisOf[k] ? (way.backward[k] ? -1.0 : 1.0) : 0.0;
        }
        std::vector<int16_t> stored(scanned.size());
        for (int k2 = 0; k2 < storedSize[2]; ++k2)
            for (int k1 = 0; k1 < storedSize[1]; ++k1)
                for (int k0 = 0; k0 < storedSize[0]; ++k0) {
                    const int index[3] = {k0, k1, k2};
                    int p[3];
                    for (int k = 0; k < 3; ++k) {
                        const int a = way.axisOf[k];
                        p[a] = way.backward[k] ? patientSize[a] - 1 - index[k] : index[k];
                    }
                    stored[k0 + storedSize[0] * (k1 + storedSize[1] * k2)] = patient(p[0], p[1], p[2]);
                }
        EXPECT_FALSE(scanOrientation(layout)._oblique);
        EXPECT_EQ(plain(convert(layout, stored.data())), plain(expected));
        VolumeDescription box;
        describeScan(layout, box);
        EXPECT_EQ(box._width, expectedBox._width);
        EXPECT_EQ(box._height, expectedBox._height);
        EXPECT_EQ(box._depth, expectedBox._depth);
        EXPECT_EQ(box._scale, expectedBox._scale);
    }
}

TEST(ScanLayoutOrientation, ObliqueAxesTakeTheNearestPatientAxis) {
    ScanLayout layout = layoutOf(ScanComponent::uint8, 2, 2, 2);
    const double a = 20.0 * 3.14159265358979 / 180.0;  // turned 20 degrees about the patient's z
    const double turned[3][3] = {{std::cos(a), std::sin(a), 0.0}, {-std::sin(a), std::cos(a), 0.0}, {0.0, 0.0, 1.0}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) layout._direction[i][k] = turned[i][k];
    const ScanOrientation o = scanOrientation(layout);
    EXPECT_TRUE(o._oblique);
    EXPECT_EQ(o._axis[0], 0);
    EXPECT_EQ(o._axis[1], 1);
    EXPECT_EQ(o._axis[2], 2);
    EXPECT_TRUE(o._flip[0]);  // stored x runs mostly toward the left, shown x toward the right
    EXPECT_FALSE(o._flip[1]);
    EXPECT_TRUE(o._flip[2]);
}

// Which values become 0 and 4095: a fixed window for CT numbers, the robust range otherwise, and
// nothing at all for a constant volume.
TEST(ScanLayoutValues, WindowFollowsTheKindOfData) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        ScanComponent component;
        std::vector<double> values;  // stored as `component`
        bool hounsfield;
        double low, high;  // expected window (ignored for CT numbers)
    };
    std::vector<double> mostlyZero(4000, 0.0);
    mostlyZero[7] = 9.0;
    std::vector<double> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[i] = i;
    ramp[999] = 1e6;  // one outlier above the 99.9th percentile
    const Case cases[] = {
        {"CT numbers with air", ScanComponent::int16, {-1024, -1000, 40, 60, 700, 1200}, true, 0, 0},
        {"CT numbers with scanner padding", ScanComponent::int16, {-3024, -3024, -1000, 40, 900}, true, 0, 0},
        {"unsigned data is not CT", ScanComponent::uint16, {0, 100, 200, 300}, false, 0, 300},
        {"signed data without air", ScanComponent::int16, {-50, 0, 100, 200}, false, -50, 200},
        {"float mask", ScanComponent::float32, {0, 0, 0, 1, 1}, false, 0, 1},
        {"outlier left out", ScanComponent::float64, ramp, false, 0, 999},
        {"nearly constant keeps what differs", ScanComponent::uint8, mostlyZero, false, 0, 9},
        {"non-finite values left out", ScanComponent::float32, {nan, 2, inf, 4, -inf}, false, 2, 4},
        {"constant", ScanComponent::int32, {7, 7, 7}, false, 0, 0},
        {"nothing finite", ScanComponent::float32, {nan, nan}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Along y, which is shown as stored.
        ScanLayout layout = layoutOf(c.component, 1, int(c.values.size()), 1);
        std::vector<unsigned char> bytes(c.values.size() * scanComponentBytes(c.component));
        for (size_t i = 0; i < c.values.size(); ++i) {
            const double v = c.values[i];
            unsigned char* at = bytes.data() + i * scanComponentBytes(c.component);
            switch (c.component) {
                case ScanComponent::uint8: *at = uint8_t(v); break;
                case ScanComponent::int8: *reinterpret_cast<int8_t*>(at) = int8_t(v); break;
                case ScanComponent::uint16: *reinterpret_cast<uint16_t*>(at) = uint16_t(v); break;
                case ScanComponent::int16: *reinterpret_cast<int16_t*>(at) = int16_t(v); break;
                case ScanComponent::uint32: *reinterpret_cast<uint32_t*>(at) = uint32_t(v); break;
                case ScanComponent::int32: *reinterpret_cast<int32_t*>(at) = int32_t(v); break;
                case ScanComponent::float32: *reinterpret_cast<float*>(at) = float(v); break;
                case ScanComponent::float64: *reinterpret_cast<double*>(at) = v; break;
            }
        }
        const ScanValueWindow window = scanValueWindow(layout, bytes.data());
        EXPECT_EQ(window._hounsfield, c.hounsfield);
        if (c.hounsfield) {
            EXPECT_EQ(window._low, hounsfieldWindowLow);
            EXPECT_EQ(window._high, hounsfieldWindowHigh);
        } else if (c.high > c.low) {
            // To within the histogram's resolution of the range.
            const double range = 1e6 + 1.0;
            EXPECT_NEAR(window._low, c.low, range / 65536.0);
            EXPECT_NEAR(window._high, c.high, range / 65536.0);
        } else {
            EXPECT_FALSE(window._high > window._low);
        }
        VolumeSamples samples;
        convertScanVoxels(layout, bytes.data(), window, samples);
        ASSERT_EQ(samples.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) {
            const double v = c.values[i];
            const uint16_t s = samples[i];
            EXPECT_LE(s, 4095);
            if (!std::isfinite(v) || !(window._high > window._low)) EXPECT_EQ(s, 0) << "value " << v;
            else if (v <= window._low) EXPECT_EQ(s, 0) << "value " << v;
            else if (v >= window._high) EXPECT_EQ(s, 4095) << "value " << v;
        }
    }
}

TEST(ScanLayoutValues, CtNumbersLandWhereTheTransferFunctionExpectsThem) {
    // Air empty, water and soft tissue in the faint band, dense bone in the opaque one.
    ScanLayout layout = layoutOf(ScanComponent::int16, 1, 4, 1);
    layout._hounsfield = true;
    const int16_t values[4] = {-1000, 0, 1000, 3000};
    VolumeSamples samples;
    convertScanVoxels(layout, values, scanValueWindow(layout, values), samples);
    EXPECT_EQ(samples[0], 0);
    EXPECT_NEAR(samples[1] / 4095.0, 300.0 / 1800.0, 1e-3);
    EXPECT_NEAR(samples[2] / 4095.0, 1300.0 / 1800.0, 1e-3);
    EXPECT_EQ(samples[3], 4095);
}

TEST(ScanLayoutBox, LongestPhysicalSideSpansTheBox) {
    ScanLayout layout = layoutOf(ScanComponent::uint8, 10, 20, 5);
    layout._spacing[0] = 1.0;
    layout._spacing[1] = 0.5;
    layout._spacing[2] = 4.0;  // 10 x 10 x 20 in physical units
    VolumeDescription d;
    describeScan(layout, d);
    EXPECT_EQ(d._width, 10);
    EXPECT_EQ(d._height, 20);
    EXPECT_EQ(d._depth, 5);
    EXPECT_EQ(d._bitsPerSample, 12);
    EXPECT_FALSE(d._hasHeader || d._flipX || d._flipY || d._flipZ);
    EXPECT_FLOAT_EQ(d._scale.x, 0.5f);
    EXPECT_FLOAT_EQ(d._scale.y, 0.5f);
    EXPECT_FLOAT_EQ(d._scale.z, 1.0f);
}

TEST(ScanLayoutChecks, RefusedBeforeAnythingIsRead) {
    struct Case {
        const char* name;
        int size[3];
        double spacing[3];
        ScanComponent component;
        long long volumes;
        int maxTextureSize;
        size_t memory;
        const char* problem;  // substring; "" for accepted
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"small", {8, 8, 8}, {1, 1, 1}, ScanComponent::float64, 1, 2048, 1 << 20, ""},
        {"zero spacing", {8, 8, 8}, {1, 0, 1}, ScanComponent::uint8, 1, 0, 0, "spacing along axis 1"},
        {"spacing not a number", {8, 8, 8}, {1, 1, nan}, ScanComponent::uint8, 1, 0, 0, "spacing along axis 2"},
        {"empty side", {8, 0, 8}, {1, 1, 1}, ScanComponent::uint8, 1, 0, 0, "has an empty side"},
        {"past the buffer index", {2048, 2048, 1024}, {1, 1, 1}, ScanComponent::uint8, 1, 0, 0, "32-bit buffer index"},
        {"past the GL limit", {4096, 8, 8}, {1, 1, 1}, ScanComponent::uint8, 1, 2048, 0, "largest 3D texture"},
        {"past memory", {256, 256, 256}, {1, 1, 1}, ScanComponent::float64, 1, 0, size_t(64) << 20, "MiB of memory"},
        {"4D past memory", {64, 64, 64}, {1, 1, 1}, ScanComponent::uint8, 1000000, 0, size_t(1) << 30, "MiB of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanLayout layout = layoutOf(c.component, c.size[0], c.size[1], c.size[2]);
        for (int i = 0; i < 3; ++i) layout._spacing[i] = c.spacing[i];
        layout._volumes = c.volumes;
        const std::string problem = scanLayoutProblem(layout, c.maxTextureSize, c.memory);
        if (*c.problem == 0) EXPECT_EQ(problem, "");
        else EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}
