// What the user chooses to see, on the demo's own scene with a small volume of known values:
// a ball of "tissue" (value 1200) around a core of "bone" (value 2600). View files at command
// position 7 choose the transfer function, window and level and crop box; the frame's middle
// pixel shows which material is drawn and in which colour. A saved view read back gives the
// same image; a change of transfer function at run time moves the content bounds with it.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DemoEngineRun.h"
#include "Engine.h"
#include "FTGameManager.h"
#include "GLTestFixture.h"
#include "PipelineTestScene.h"
#include "ResourceCache.h"
#include "gl/GLSLProgram.h"
#include "pipelines/VolumeRenderingPipeline.h"
#include "scene/VolumetricObject.h"

using namespace VantorEngine;
using namespace PipelineTest;

namespace {

constexpr int volumeSize = 32;

// A small ball of tissue in the middle and a faint cloud (value 300) along one edge of the box,
// away from the ball on screen, that the shipped table leaves clear.
std::string ballAndCloudVolumeFile() {
    return twelveBitVolumeFile(volumeSize, [](int x, int y, int z) {
        const float dx = x - 15.5f, dy = y - 15.5f, dz = z - 15.5f;
        if (dx * dx + dy * dy + dz * dz < 36.0f) return 1200;
        return x < 4 && z < 4 ? 300 : 0;
    });
}

// The ball and its core, and the same faint cloud.
std::string ballVolumeFile() {
    return twelveBitVolumeFile(volumeSize, [](int x, int y, int z) {
        const float dx = x - 15.5f, dy = y - 15.5f, dz = z - 15.5f;
        const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (r < 6.0f) return 2600;
        if (r < 13.0f) return 1200;
        return x < 6 && y < 6 && z < 6 ? 300 : 0;
    });
}

// Transfer points that show the tissue band (around 1200) and the bone band (around 2600) in
// the given colours and opacities per voxel.
std::string bands(const char* tissueColour, float tissueOpacity, const char* boneColour, float boneOpacity) {
    auto band = [](int centre, const char* colour, float opacity, bool last) {
        return "{\"value\": " + std::to_string(centre - 300) + ", \"color\": " + colour + ", \"opacity\": 0},\n" +
               "{\"value\": " + std::to_string(centre - 150) + ", \"color\": " + colour + ", \"opacity\": " +
               std::to_string(opacity) + "},\n" + "{\"value\": " + std::to_string(centre + 150) +
               ", \"color\": " + colour + ", \"opacity\": " + std::to_string(opacity) + "},\n" +
               "{\"value\": " + std::to_string(centre + 300) + ", \"color\": " + colour + ", \"opacity\": 0}" +
               (last ? "" : ",\n");
    };
    return "\"transfer\": [\n" + band(1200, tissueColour, tissueOpacity, false) +
           band(2600, boneColour, boneOpacity, true) + "]";
}

const char* const red = "[1, 0.1, 0.1]";
const char* const blue = "[0.1, 0.2, 1]";

}  // namespace

class ViewFileFrameTest : public TestSupport::GLTest {
protected:
    void SetUp() override {
        TestSupport::GLTest::SetUp();
        _volumePath = _files.write("ball.dat", ballVolumeFile());
    }
    void TearDown() override { _run.stop(); }

    // Starts the demo on the ball with `viewJson` (none when empty) at `rate`; the middle pixel's
    // colour of its first frame.
    Image start(const std::string& viewJson, int rate = 100) {
        _run.stop();
        std::vector<std::string> line = {"nimbrel", "256", "192", "60", "0", _volumePath, std::to_string(rate)};
        if (!viewJson.empty()) line.push_back(_files.write("view" + std::to_string(_views++) + ".json", viewJson));
        _run.start(line);
        frameLevel = PreviewLevel{};
        return _run.frame();
    }
    static Rgb middle(const Image& image) { return image.at(image.width / 2, image.height / 2); }

    TestSupport::TempDir _files;
    std::string _volumePath;
    int _views = 0;
    DemoEngineRun _run;
};

struct AppearanceCase {
    const char* name;
    std::string view;
    // What the middle shows: red tissue, blue bone, or the scene behind (nothing drawn).
    enum Shows { Red, Blue, Nothing } shows;
};

TEST_F(ViewFileFrameTest, TransferFunctionWindowAndCropChooseWhatTheMiddleShows) {
    const Rgb behind = [&] {
        start("");
        _run.manager._volumetricObject->_active = false;
        return middle(_run.frame());
    }();
    const AppearanceCase cases[] = {
        {"TissueShownBoneClear", "{" + bands(red, 1.0f, blue, 0.0f) + "}", AppearanceCase::Red},
        {"TissueClearBoneShown", "{" + bands(red, 0.0f, blue, 1.0f) + "}", AppearanceCase::Blue},
        {"OpaqueTissueHidesTheBone", "{" + bands(red, 1.0f, blue, 1.0f) + "}", AppearanceCase::Red},
        // A box inside the tissue ball: the tissue in front is cut away, the bone shows.
        {"CropShowsTheInside",
         "{" + bands(red, 1.0f, blue, 1.0f) + ", \"crop\": {\"min\": [0.3, 0.3, 0.3], \"max\": [0.7, 0.7, 0.7]}}",
         AppearanceCase::Blue},
        // The window moves the red band from 1200 up onto the bone at 2600.
        {"LevelMovesTheTissueBandOntoTheBone",
         "{" + bands(red, 1.0f, blue, 0.0f) + ", \"window\": {\"level\": 3300, \"width\": 2000}}",
         AppearanceCase::Red},
        // ... and further up, past every value of the volume: nothing shows.
        {"LevelMovesEveryBandOutOfTheData",
         "{" + bands(red, 1.0f, blue, 1.0f) + ", \"window\": {\"level\": 9000, \"width\": 2000}}",
         AppearanceCase::Nothing},
    };
    for (const AppearanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgb m = middle(start(c.view));
        switch (c.shows) {
            case AppearanceCase::Red:
                EXPECT_GT(m.r, m.b + 60) << int(m.r) << " " << int(m.g) << " " << int(m.b);
                break;
            case AppearanceCase::Blue:
                EXPECT_GT(m.b, m.r + 60) << int(m.r) << " " << int(m.g) << " " << int(m.b);
                break;
            case AppearanceCase::Nothing:
                EXPECT_LE(maxChannelDifference(m, behind), 2);
                break;
        }
    }
}

TEST_F(ViewFileFrameTest, OpacityPerVoxelGivesTheSamePictureAtAnyRate) {
    // Faint tissue, so the colour depends on how much of it the rays cross.
    const std::string view = "{" + bands(red, 0.04f, blue, 0.0f) + "}";
    const Image at100 = start(view, 100);
    const Image at200 = start(view, 200);
    int worst = 0;
    for (int y = at100.height / 3; y < 2 * at100.height / 3; ++y)
        for (int x = at100.width / 3; x < 2 * at100.width / 3; ++x)
            worst = std::max(worst, maxChannelDifference(at100.at(x, y), at200.at(x, y)));
    EXPECT_LE(worst, 12);
    // And the tissue does show: a view without it differs clearly.
    const Image none = start("{" + bands(red, 0.0f, blue, 0.0f) + "}", 100);
    EXPECT_GT(maxChannelDifference(middle(at100), middle(none)), 30);
}

TEST_F(ViewFileFrameTest, ASavedViewReadBackGivesTheSameImage) {
    const std::string view = "{" + bands(red, 0.3f, blue, 1.0f) +
                             ", \"window\": {\"level\": 2000, \"width\": 1700}, \"crop\": {\"min\": [0.2, 0, 0.1], "
                             "\"max\": [1, 0.8, 0.9]}}";
    start(view);
    FallowTide::FTGameManager& manager = _run.manager;
    // Somewhere else, looking back at the ball, with a focus point.
    camera->_position = vec3(0.6f, 0.4f, 2.2f);
    camera->_horizontalAngle = 3.4f;
    camera->_verticalAngle = -0.15f;
    camera->updateViewMatrix();
    manager._volumetricObject->_focusPoint = vec3(0.1f, -0.2f, 0.3f);
    manager._volumetricObject->_hasFocusPoint = true;
    const Image before = _run.frame();
    testing::internal::CaptureStdout();
    const std::string saved = manager.saveView();
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(saved.empty());

    _run.stop();
    _run.start({"nimbrel", "256", "192", "60", "0", _volumePath, "100", saved});
    std::remove(saved.c_str());
    // As the main loop does before the first frame: the view from the placed camera.
    camera->updateViewMatrix();
    EXPECT_EQ(_run.frame().rgba, before.rgba);
}

// The content bounds follow a change of transfer function: with the shipped table the faint
// cloud in the corner is clear and its bricks bound nothing; a function that shows it must get
// bounds that take it in, or the bounded frame loses it against one drawn over the whole window.
TEST_F(ViewFileFrameTest, ContentBoundsFollowAChangeOfTransferFunction) {
    _volumePath = _files.write("ball_and_cloud.dat", ballAndCloudVolumeFile());
    start("");
    FallowTide::FTGameManager& manager = _run.manager;
    FallowTide::ViewFile view;
    std::string error;
    ASSERT_TRUE(FallowTide::parseViewFile(
        R"({"transfer": [{"value": 150, "color": [0.2, 1, 0.2], "opacity": 0},
                         {"value": 300, "color": [0.2, 1, 0.2], "opacity": 0.5},
                         {"value": 450, "color": [0.2, 1, 0.2], "opacity": 0}]})",
        view, error))
        << error;
    ASSERT_TRUE(manager._appearance.setTransfer(view, error)) << error;
    testing::internal::CaptureStdout();
    manager.applyAppearance();
    const Image bounded = _run.frame();
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(volumePipeline->_variants.empty()) << "the frame is drawn with bounded variants";

    // The reference: every slice over the whole window, no variants.
    auto whole = std::make_shared<GLSLProgram>("resources\\shaders\\VolumeRendering.vs",
                                               "resources\\shaders\\VolumeRendering.fs", "",
                                               "#define COVER_WHOLE_WINDOW");
    const auto savedProgram = volumePipeline->_volumeProgram;
    const auto savedUniforms = volumePipeline->_uniforms;
    const auto savedVariants = volumePipeline->_variants;
    volumePipeline->_volumeProgram = whole;
    volumePipeline->_uniforms = VolumeRenderingPipeline::fetchUniforms(*whole);
    volumePipeline->_variants.clear();
    const Image reference = _run.frame();
    volumePipeline->_volumeProgram = savedProgram;
    volumePipeline->_uniforms = savedUniforms;
    volumePipeline->_variants = savedVariants;

    int greenPixels = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const Rgb p = reference.at(x, y);
            greenPixels += p.g > p.r + 40 && p.g > p.b + 40;
        }
    EXPECT_GT(greenPixels, 20) << "the cloud shows in the reference";
    EXPECT_EQ(bounded.rgba, reference.rgba);
}
