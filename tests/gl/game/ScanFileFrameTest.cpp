// The demo started with a scan file of its own instead of a catalogue index, drawn as the engine
// draws a frame: a ball sampled with slices further apart than its pixels is round on screen,
// and CT numbers as well as float data show up, with the air around them left empty.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DemoEngineRun.h"
#include "FTGameManager.h"
#include "PipelineTestScene.h"
#include "ResourceCache.h"
#include "gl/VolumeTexture.h"
#include "scan/ScanFileWriters.h"
#include "scene/VolumetricObject.h"

using namespace VantorEngine;
using namespace PipelineTest;

namespace {

// Where the volume changed the frame, and the box around those pixels.
struct Footprint {
    int pixels = 0, atBorder = 0;
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    int width() const { return maxX - minX + 1; }
    int height() const { return maxY - minY + 1; }
};

Footprint footprint(const Image& with, const Image& without) {
    Footprint f;
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x) {
            const int difference = maxChannelDifference(with.at(x, y), without.at(x, y));
            if (difference > 24) {
                ++f.pixels;
                f.minX = std::min(f.minX, x);
                f.maxX = std::max(f.maxX, x);
                f.minY = std::min(f.minY, y);
                f.maxY = std::max(f.maxY, y);
            }
            const bool border = x < 8 || x >= with.width - 8 || y < 8 || y >= with.height - 8;
            f.atBorder += border && difference > 40;
        }
    return f;
}

}  // namespace

class ScanFileFrameTest : public TestSupport::GLTest {
protected:
    void start(const std::string& path) { _console = _run.start({"nimbrel", "256", "192", "60", "0", path, "60"}); }

    void TearDown() override { stop(); }

    void stop() { _run.stop(); }

    Image frame() { return _run.frame(); }

    // The volume's footprint: the frame with it against the frame without it.
    Footprint volumeFootprint() {
        const Image with = frame();
        _manager._volumetricObject->_active = false;
        const Image without = frame();
        _manager._volumetricObject->_active = true;
        return footprint(with, without);
    }

    DemoEngineRun _run;
    FallowTide::FTGameManager& _manager = _run.manager;
    TestSupport::TempDir _dir;
    std::string _console;
};

TEST_F(ScanFileFrameTest, BallWithSlicesFurtherApartThanItsPixelsIsRound) {
    // 48 x 40 pixels of 1 mm, 16 slices 2.5 mm apart: 48 x 40 x 40 mm, a ball of 16 mm radius in
    // the middle, 6.4 slices high.
    const int w = 48, h = 40, d = 16;
    const double spacing[3] = {1.0, 1.0, 2.5};
    std::vector<float> voxels(size_t(w) * h * d);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double px = (x + 0.5) * spacing[0] - 24.0, py = (y + 0.5) * spacing[1] - 20.0;
                const double pz = (z + 0.5) * spacing[2] - 20.0;
                voxels[x + w * (y + h * size_t(z))] = std::sqrt(px * px + py * py + pz * pz) < 16.0 ? 1.0f : 0.0f;
            }
    TestSupport::ScanImage image;
    image.component = ScanComponent::float32;
    image.size = {size_t(w), size_t(h), size_t(d)};
    image.spacing = {spacing[0], spacing[1], spacing[2]};
    image.voxels = voxels.data();
    std::string problem;
    const std::string path = _dir.file("ball.nii.gz");
    image.compress = true;
    ASSERT_TRUE(TestSupport::writeScanFile(path, image, problem)) << problem;

    start(path);
    EXPECT_NE(_console.find("Reading volume texture from the file " + path + "..."), std::string::npos) << _console;
    const Footprint f = volumeFootprint();
    ASSERT_GT(f.pixels, 400);
    EXPECT_EQ(f.atBorder, 0);
    EXPECT_GT(f.width(), 30);
    // Round to within a few pixels: the slices alone would make it 2.5 times wider than high.
    const double ratio = double(f.width()) / double(f.height());
    EXPECT_NEAR(ratio, 1.0, 0.08) << f.width() << " x " << f.height() << " pixels";
    // Centred where the volume's centre projects: the middle of the window.
    EXPECT_NEAR((f.minX + f.maxX) / 2.0, 127.5, 3.0);
    EXPECT_NEAR((f.minY + f.maxY) / 2.0, 95.5, 3.0);
}

TEST_F(ScanFileFrameTest, CtNumbersAndFloatDataBothShow) {
    // A block of bone and soft tissue in air, once in Hounsfield units and once as floats of
    // an arbitrary scale: both visible, the air around them empty.
    const int n = 24;
    std::vector<int16_t> hu(size_t(n) * n * n, -1000);
    std::vector<float> floats(hu.size(), 0.25f);
    for (int z = 6; z < 18; ++z)
        for (int y = 6; y < 18; ++y)
            for (int x = 6; x < 18; ++x) {
                const bool core = x >= 9 && x < 15 && y >= 9 && y < 15;
                hu[x + n * (y + n * size_t(z))] = core ? 1000 : 40;
                floats[x + n * (y + n * size_t(z))] = core ? 3.0e5f : 1.0e5f;
            }
    struct Case {
        const char* file;
        ScanComponent component;
        const void* voxels;
        const char* values;  // the console line on the values
    };
    const Case cases[] = {
        {"ct.nrrd", ScanComponent::int16, hu.data(), "CT numbers"},
        {"field.mha", ScanComponent::float32, floats.data(), "32-bit float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TestSupport::ScanImage image;
        image.component = c.component;
        image.size = {size_t(n), size_t(n), size_t(n)};
        image.voxels = c.voxels;
        std::string problem;
        ASSERT_TRUE(TestSupport::writeScanFile(_dir.file(c.file), image, problem)) << problem;
        start(_dir.file(c.file));
        EXPECT_NE(_console.find(c.values), std::string::npos) << _console;
        const Footprint f = volumeFootprint();
        EXPECT_GT(f.pixels, 300);
        EXPECT_EQ(f.atBorder, 0) << "air is empty";
        stop();
    }
}
