// The transfer function the user chooses, placed on a volume: values in HU, percent or the
// data's own units land on the density the volume texture holds, window and level move and
// stretch the points, the per-voxel opacity becomes a slab's, and the title gives window and
// level in the data's own units too.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "VolumeAppearance.h"

using namespace FallowTide;
using namespace VantorEngine;

namespace {

VolumeDescription volumeWith(double low, double high, const char* units) {
    VolumeDescription d;
    d._bitsPerSample = 12;
    d._valueLow = low;
    d._valueHigh = high;
    d._valueUnits = units;
    return d;
}

// Density (as the texture holds it) of 12-bit sample s: 7 bits, the centre of its bin.
float densityOfSample(double s) { return static_cast<float>((s - 16.0) / (32.0 * 127.0)); }

}  // namespace

TEST(VolumeAppearance, PointsLandOnTheVolumesDensitiesAndTheTitleSaysWhere) {
    const VolumeDescription catalogue = volumeWith(0.0, 4095.0, "sample");
    const VolumeDescription ct = volumeWith(-300.0, 1500.0, "HU");
    const VolumeDescription mr = volumeWith(24.0, 2224.0, "value");
    struct Case {
        const char* name;
        const char* units;
        float value;  // the middle point's value in `units`
        const VolumeDescription* volume;
        double sample;  // where it must land on the 12-bit scale
        const char* title;
    } cases[] = {
        {"HU on catalogue samples", "HU", 840.0f, &catalogue, (840.0 + 300.0) / 1800.0 * 4095.0,
         " | own transfer function | W/L 200/840 HU = 455/2594 sample"},
        {"HU on a CT scan", "HU", 840.0f, &ct, (840.0 + 300.0) / 1800.0 * 4095.0,
         " | own transfer function | W/L 200/840 HU"},
        {"percent of a scan's window", "percent", 50.0f, &mr, 0.5 * 4095.0,
         " | own transfer function | W/L 200/50 % = 4400/1124 value"},
        {"the data's own values", "data", 1124.0f, &mr, (1124.0 - 24.0) / 2200.0 * 4095.0,
         " | own transfer function | W/L 200/1124"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFile view;
        view.units = c.units;
        view.transfer = {{c.value - 100.0f, vec3(0.0f), 0.0f}, {c.value, vec3(1.0f), 0.5f}, {c.value + 100.0f, vec3(0.0f), 0.0f}};
        VolumeAppearance appearance;
        std::string error;
        ASSERT_TRUE(appearance.setTransfer(view, error)) << error;
        const std::vector<TransferControlPoint> points = appearance.densityPoints(*c.volume, 2.0f);
        ASSERT_EQ(points.size(), 3u);
        EXPECT_NEAR(points[1].density, densityOfSample(c.sample), 1e-4f);
        // Opacity per voxel, a slab two voxels long.
        EXPECT_NEAR(points[1].opacity, 0.75f, 1e-6f);
        EXPECT_EQ(appearance.titleText(c.volume), c.title);
    }
}

TEST(VolumeAppearance, WindowAndLevelMoveAndStretchThePointsAboutTheirCentre) {
    const VolumeDescription catalogue = volumeWith(0.0, 4095.0, "sample");
    ViewFile view;
    view.transfer = {{1000.0f, vec3(0.0f), 0.0f}, {1200.0f, vec3(1.0f), 1.0f}, {1400.0f, vec3(0.0f), 0.0f}};
    VolumeAppearance appearance;
    std::string error;
    ASSERT_TRUE(appearance.setTransfer(view, error)) << error;
    EXPECT_FALSE(appearance.shipped());
    appearance.shiftLevel(500.0f);  // centre 1200 -> 1700
    appearance.scaleWidth(2.0f);    // span 400 -> 800
    const std::vector<TransferControlPoint> points = appearance.densityPoints(catalogue, 1.0f);
    EXPECT_NEAR(points[0].density, densityOfSample(1300.0), 1e-4f);
    EXPECT_NEAR(points[1].density, densityOfSample(1700.0), 1e-4f);
    EXPECT_NEAR(points[2].density, densityOfSample(2100.0), 1e-4f);

    // Saved and read back through a view: the same points.
    ViewFile saved;
    appearance.fillView(saved);
    ASSERT_TRUE(saved.hasWindow);
    VolumeAppearance again;
    ASSERT_TRUE(again.setTransfer(saved, error)) << error;
    const std::vector<TransferControlPoint> reread = again.densityPoints(catalogue, 1.0f);
    for (size_t i = 0; i < points.size(); ++i) EXPECT_FLOAT_EQ(reread[i].density, points[i].density);
}

TEST(VolumeAppearance, ThePresetsReadAndTheDefaultIsTheShippedTable) {
    const std::vector<std::string> names = VolumeAppearance::presetNames();
    ASSERT_GE(names.size(), 6u) << "run from the repository root";
    EXPECT_EQ(names.front(), "default");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        VolumeAppearance appearance;
        std::string error;
        EXPECT_TRUE(appearance.usePreset(name, error)) << error;
        EXPECT_EQ(appearance.shipped(), name == "default");
    }
    VolumeAppearance appearance;
    std::string error;
    EXPECT_FALSE(appearance.usePreset("no-such", error));
    EXPECT_NE(error.find("unknown preset \"no-such\""), std::string::npos) << error;
}
