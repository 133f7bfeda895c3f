#pragma once
// The demo started in this process as the engine starts it (the game manager's scene and camera,
// then the five pipelines), for tests that draw whole frames of it.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "DatasetGenerator.h"
#include "FTGameManager.h"
#include "PipelineTestScene.h"
#include "ResourceCache.h"
#include "pipelines/DeferredRenderingPipeline.h"
#include "pipelines/PostProcessingRenderingPipeline.h"
#include "pipelines/ShadowMappingPipeline.h"
#include "pipelines/SkyboxRenderPipeline.h"
#include "pipelines/VolumeRenderingPipeline.h"

namespace PipelineTest {

class DemoEngineRun {
public:
    DemoEngineRun() = default;
    DemoEngineRun(const DemoEngineRun&) = delete;
    DemoEngineRun& operator=(const DemoEngineRun&) = delete;
    ~DemoEngineRun() { stop(); }

    // Starts the demo with `commandLine` (program name first) and the engine's start-up GL state;
    // returns what the game manager printed while it loaded.
    std::string start(std::vector<std::string> commandLine) {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        if (!screenQuad) {
            screenQuadVertices = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
            screenQuad = new VertexBuffer(screenQuadVertices);
        }
        arguments = std::move(commandLine);
        rootObject = nullptr;
        testing::internal::CaptureStdout();
        manager.init();
        const std::string console = testing::internal::GetCapturedStdout();
        shadowMappingPipeline = new ShadowMappingPipeline();
        deferredPipeline = new DeferredRenderingPipeline();
        postProcessingPipeline = new PostProcessingRenderingPipeline();
        volumePipeline = new VolumeRenderingPipeline();
        skyboxPipeline = new SkyboxRenderPipeline();
        // What the camera's first update computes without mouse input: looking along -z.
        const float h = camera->_horizontalAngle;
        camera->_viewMatrix = lookAt(camera->_position, camera->_position + vec3(std::sin(h), 0.0f, std::cos(h)),
                                     vec3(0.0f, 1.0f, 0.0f));
        _started = true;
        return console;
    }

    // Generates catalogue entry 0 when it is missing and starts the demo on it in a small window
    // at `rate` (low rates suit llvmpipe).
    void startOnDatasetZero(const std::string& rate) {
        if (!std::filesystem::exists(FallowTide::generatedDatasetPath(0, "."))) {
            std::string error;
            ASSERT_TRUE(FallowTide::writeGeneratedDataset(0, ".", error)) << error;
        }
        start({"nimbrel", "256", "192", "60", "0", "0", rate});
    }

    // Shuts the demo down again, so that another may start in the same test.
    void stop() {
        if (!_started) return;
        delete shadowMappingPipeline;
        delete deferredPipeline;
        delete postProcessingPipeline;
        delete volumePipeline;
        delete skyboxPipeline;
        shadowMappingPipeline = nullptr;
        deferredPipeline = nullptr;
        postProcessingPipeline = nullptr;
        volumePipeline = nullptr;
        skyboxPipeline = nullptr;
        rootObject = nullptr;
        manager.deinit();  // deletes the camera and the scene tree
        camera = nullptr;
        _started = false;
        clearResourceCaches();
        arguments.clear();
        TestSupport::resetGLStateCaches();
    }

    // One frame as the engine draws it, read back from the camera's framebuffer.
    Image frame() {
        renderFrame();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return readCameraFrame(*camera);
    }

    FallowTide::FTGameManager manager;

private:
    bool _started = false;
};

}  // namespace PipelineTest
