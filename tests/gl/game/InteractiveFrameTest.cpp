// The demo's frame while the user steers and after: previews draw fewer slices into smaller
// targets, and the full frame at rest, drawn at once or built over many passes of the main loop
// (with previews, picks and abandoned builds in between), is the same image to the bit as the
// frame of a camera that never moved.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "DatasetGenerator.h"
#include "DemoEngineRun.h"
#include "Engine.h"
#include "FTGameManager.h"
#include "PipelineTestScene.h"
#include "pipelines/VolumeRenderingPipeline.h"
#include "scene/VolumetricObject.h"
#include "volume/TransferTable.h"

using namespace VantorEngine;
using namespace PipelineTest;

class InteractiveFrameTest : public TestSupport::GLTest {
protected:
    void SetUp() override {
        TestSupport::GLTest::SetUp();
        _run.startOnDatasetZero("50");
        frameLevel = PreviewLevel{};
    }

    void TearDown() override {
        frameLevel = PreviewLevel{};
        _run.stop();
    }

    Image frame() { return _run.frame(); }

    // Moves the camera somewhere else and draws previews there, at two levels.
    void steerAway() {
        const vec3 position = camera->_position;
        const mat4 view = camera->_viewMatrix;
        camera->_position = position + vec3(0.3f, 0.1f, -0.4f);
        camera->_viewMatrix = lookAt(camera->_position, vec3(0.0f), vec3(0.0f, 1.0f, 0.0f));
        for (const PreviewLevel level : {PreviewLevel{4, 2}, PreviewLevel{2, 4}}) {
            frameLevel = level;
            frame();
        }
        camera->_position = position;
        camera->_viewMatrix = view;
        frameLevel = PreviewLevel{};
    }

    DemoEngineRun _run;
    FallowTide::FTGameManager& _manager = _run.manager;
};

TEST_F(InteractiveFrameTest, PreviewsAreCoarserAndTheFullFrameAfterThemIsTheStillFrame) {
    const Image still = frame();
    frameLevel = PreviewLevel{8, 4};
    const Image preview = frame();
    // The preview shows the same volume, only coarser: most of it within a few steps of the
    // full frame, but not all of it to the bit.
    EXPECT_NE(preview.rgba, still.rgba);
    int close = 0, volumePixels = 0;
    for (size_t i = 0; i + 3 < still.rgba.size(); i += 4) {
        int difference = 0;
        for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(int(preview.rgba[i + c]) - int(still.rgba[i + c])));
        ++volumePixels;
        close += difference <= 24;
    }
    EXPECT_GT(close, volumePixels * 9 / 10);

    steerAway();
    EXPECT_EQ(frame().rgba, still.rgba);
}

// Also with the focus inside a body that turns opaque in front of the focal plane: the front
// stack then marks its opaque pixels for the slices that do not blur and hides the back stack
// behind it, and the depth state that needs must not leak into the passes in between.
TEST_F(InteractiveFrameTest, AFrameBuiltOverManyPassesIsTheFrameDrawnAtOnce) {
    VolumetricObject& node = *_manager._volumetricObject;
    for (const bool focusedInOpaque : {false, true}) {
        SCOPED_TRACE(focusedInOpaque ? "focus inside an opaque body" : "the default focus");
        if (focusedInOpaque) {
            // Opaque wherever either end of a slab is above the faintest densities.
            std::vector<uint8_t> table(size_t(transferTableSize) * transferTableSize * 4);
            for (int back = 0; back < transferTableSize; ++back)
                for (int front = 0; front < transferTableSize; ++front) {
                    uint8_t* texel = &table[(size_t(back) * transferTableSize + front) * 4];
                    texel[0] = uint8_t(front);
                    texel[1] = 160;
                    texel[2] = uint8_t(back);
                    texel[3] = std::max(front, back) > 12 ? 255 : 0;
                }
            node._transferTable = table;
            ++node._transferTableVersion;
            node._hasFocusPoint = true;
            node._focusPoint = vec3(0.0f, 0.0f, 0.1f);
        }
        const Image still = frame();

        // A build dropped half way (the user steered again), a preview, then a build in small
        // steps with a pick between two of them, which draws with its own program and state.
        for (int i = 0; i < 4; ++i) ASSERT_FALSE(volumePipeline->advanceFrame(5));
        EXPECT_TRUE(volumePipeline->frameUnderway());
        volumePipeline->abandonFrame();
        steerAway();

        int passes = 0;
        while (!volumePipeline->advanceFrame(7)) {
            ++passes;
            if (passes == 3) {
                vec3 local(0.0f);
                volumePipeline->pickFirstOpaque(node, 128.0, 96.0, local);
            }
            ASSERT_LT(passes, 10000);
        }
        EXPECT_GT(passes, 5);
        EXPECT_TRUE(volumePipeline->frameReady());
        EXPECT_EQ(frame().rgba, still.rgba);
        EXPECT_FALSE(volumePipeline->frameReady());

        // A pass also ends once its slices have taken the time it may: with none, after each
        // slice, however many the count allows.
        size_t timedPasses = 0;
        bool complete = false;
        while (!complete) {
            complete = volumePipeline->advanceFrame(1000, 0.0);
            EXPECT_LE(volumePipeline->passSlicesDrawn(), 1u);
            ASSERT_LT(++timedPasses, 100000u);
        }
        EXPECT_GT(timedPasses, 20u);
        EXPECT_EQ(frame().rgba, still.rgba);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(InteractiveFrameTest, ABuildIsNotStartedForAPreview) {
    frameLevel = PreviewLevel{4, 2};
    EXPECT_TRUE(volumePipeline->advanceFrame(3));
    EXPECT_FALSE(volumePipeline->frameUnderway());
    EXPECT_FALSE(volumePipeline->frameReady());
}

// Focus where the view points: the focal plane goes through the picked point of the volume and
// stays on it as the camera moves; the title's focus slice is that point's slice.
TEST_F(InteractiveFrameTest, FocusPointIsKeptInTheVolumeAsTheCameraMoves) {
    VolumetricObject& node = *_manager._volumetricObject;
    IGameManager* const savedManager = gameManager;
    gameManager = &_manager;  // receives the focus text
    // At this low rate the beetle is faint: the first pixel of the middle row whose ray becomes
    // half opaque.
    bool hit = false;
    testing::internal::CaptureStdout();
    for (int x = 0; x < windowSettings.width && !hit; x += 2) hit = _manager.focusAt(x, windowSettings.height / 2.0);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(hit) << "the beetle lies across the middle of the window";
    ASSERT_TRUE(node._hasFocusPoint);
    const vec3 focus = vec3(node.getWorldMatrix() * vec4(node._focusPoint, 1.0f));

    for (const vec3 offset : {vec3(0.0f), vec3(0.0f, 0.0f, -0.4f), vec3(0.3f, -0.2f, 0.2f)}) {
        SCOPED_TRACE(offset.z);
        camera->_position = vec3(0.0f, 0.0f, 3.0f) + offset;
        camera->_viewMatrix = lookAt(camera->_position, camera->_position + vec3(0, 0, -1), vec3(0, 1, 0));
        frame();
        const std::string info = _manager._titleInfo;
        const std::string prefix = " | focus slice z = ";
        ASSERT_EQ(info.rfind(prefix, 0), 0u) << info;
        const float zFocus = std::stof(info.substr(prefix.size()));
        // The slice frame: centred on the volume, radius the half extents' length, z toward the eye.
        const vec3 centre = vec3(node.getWorldMatrix()[3]);
        const float expected = glm::dot(focus - centre, vec3(0, 0, 1)) / glm::length(node._halfExtents);
        EXPECT_NEAR(zFocus, expected, 1e-4f);
    }
    gameManager = savedManager;
}
