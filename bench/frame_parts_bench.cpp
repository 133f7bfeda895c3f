// Where the demo's frame goes: each part of the engine's frame timed and counted on its own.
//
//   frame_parts_bench W H RATE [FRAMES]
//
// Starts the real demo (engine, scene, dataset 0, every pipeline) with a W x H window and the
// given sampling rate and draws FRAMES frames (default 5) after two warm-up frames, doing the
// engine's frame one part at a time: the updates, the clear of the camera's framebuffer, the
// shadow-mapping pipeline (its 4096 x 4096 depth pass and the shaded meshes), the sky, the
// volume, the game manager's draw, the present and the buffer swap with the event poll. Each part
// ends with glFinish, so the software renderer's deferred work is charged to the part that
// queued it. Per part it prints the median wall and processor milliseconds, the share of the
// whole frame, and the fragment-shader invocations (a pipeline-statistics query, the same in
// every frame of a fixed view and independent of the machine's load). After the frames, on the
// same context, "SHADOW_CLEAR_MS" times the full depth clear of the shadow map alone, and
// "SLICE_CLEARS_MS" the clears of the volume's window-size slice targets that one frame makes
// (one per slice), alone.
// Needs a display (run under xvfb-run) and the working directory at the repository root with
// catalogue entry 0 generated.
#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DemoBenchSupport.h"
#include "Engine.h"
#include "FTGameManager.h"
#include "gl/FrameBuffer.h"
#include "pipelines/ShadowMappingPipeline.h"
#include "pipelines/SkyboxRenderPipeline.h"
#include "pipelines/VolumeRenderingPipeline.h"
#include "scene/Camera.h"
#include "scene/GameObject.h"
#include "scene/VolumetricObject.h"
#include "volume/VolumeSliceFrame.h"

using namespace VantorEngine;

namespace {

using Clock = std::chrono::steady_clock;

using namespace DemoBench;

struct Part {
    const char* name;
    std::function<void()> run;
    std::vector<double> wallMs, cpuMs, fragments;
};

// Runs one part to completion and records its time and fragment-shader invocations.
void measure(Part& part, GLuint query) {
    const Clock::time_point start = Clock::now();
    const double processorStart = processorSeconds();
    if (query != 0) glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
    part.run();
    if (query != 0) glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    glFinish();
    part.wallMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    part.cpuMs.push_back(1000.0 * (processorSeconds() - processorStart));
    GLuint64 count = 0;
    if (query != 0) glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);
    part.fragments.push_back(query != 0 ? static_cast<double>(count) : -1.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT RATE [FRAMES]\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), rate = std::atoi(argv[3]);
    const int frames = argc >= 5 ? std::max(1, std::atoi(argv[4])) : defaultFrames;

    FallowTide::FTGameManager manager;
    if (!startDemo(manager, width, height, 0, rate)) return 1;
    GLuint query = 0;
    if (GLEW_ARB_pipeline_statistics_query) glGenQueries(1, &query);

    // The engine's frame (Engine.cpp renderFrame, after the loop's updates), cut at its parts.
    std::vector<Part> parts = {
        {"updates",
         [&manager] {
             manager.update(frameStep);
             rootObject->update(frameStep);
             camera->update(frameStep);
         }},
        {"frame clear",
         [] {
             FrameBuffer* target = camera->_frameBuffer;
             target->bind();
             target->clear(true, true, true, vec4(0.1f, 0.5f, 0.1f, 0.0f), 1.0f, 0);
             target->unbind();
         }},
        {"shadow mapping", [] { shadowMappingPipeline->render(); }},
        {"sky", [] { skyboxPipeline->render(); }},
        {"volume", [] { volumePipeline->render(); }},
        {"game manager draw", [] { gameManager->draw(); }},
        {"present", [] { camera->present(); }},
        {"swap and poll",
         [] {
             glfwSwapBuffers(window);
             glfwPollEvents();
         }},
    };
    for (int f = 0; f < warmUpFrames + frames; ++f) {
        for (Part& part : parts) measure(part, query);
        if (f < warmUpFrames)
            for (Part& part : parts) part.wallMs.clear(), part.cpuMs.clear(), part.fragments.clear();
    }

    // The shadow map's depth clear alone (what every depth pass starts with).
    std::vector<double> clearMs;
    for (int f = 0; f < frames; ++f) {
        const Clock::time_point start = Clock::now();
        shadowMappingPipeline->_shadowFrameBuffer->bind();
        shadowMappingPipeline->_shadowFrameBuffer->clear(false, true, false, vec4(0.0f), 1.0f, 0);
        shadowMappingPipeline->_shadowFrameBuffer->unbind();
        glFinish();
        clearMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // The slice targets' clears of one frame (both stacks), without the slices' drawing.
    const VolumetricObject& volume = *manager._volumetricObject;
    const VolumeSliceFrame sliceFrame =
        VolumeSliceFrame::compute(camera->_position, camera->_viewMatrix, camera->_near,
                                  const_cast<VolumetricObject&>(volume).getWorldMatrix(), volume._halfExtents,
                                  volume._samplingRate);
    const int slices = sliceFrame.forEachBackSlice([](float) {}) + sliceFrame.forEachFrontSlice([](float) {});
    std::vector<double> sliceClearMs;
    for (int f = 0; f < frames; ++f) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < slices; ++i) {
            FrameBuffer* target = volumePipeline->_sliceFrameBuffers[i & 1];
            target->bind();
            target->clear(true, false, false, vec4(0.0f), 1.0f, 0);
            target->unbind();
        }
        glFinish();
        sliceClearMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (query != 0) glDeleteQueries(1, &query);
    deinit();

    double wholeWall = 0.0, wholeCpu = 0.0;
    for (const Part& part : parts) wholeWall += median(part.wallMs), wholeCpu += median(part.cpuMs);
    std::printf("%dx%d rate %d, %d frames: median per part (wall ms, processor ms, share of the wall sum, "
                "fragment-shader invocations)\n",
                width, height, rate, frames);
    for (const Part& part : parts) {
        const double wall = median(part.wallMs);
        std::printf("PART %-18s %10.2f %10.2f %6.2f %% %12.0f\n", part.name, wall, median(part.cpuMs),
                    100.0 * wall / wholeWall, median(part.fragments));
    }
    std::printf("PART %-18s %10.2f %10.2f %6.2f %%\n", "whole frame", wholeWall, wholeCpu, 100.0);
    std::printf("SHADOW_CLEAR_MS %.2f\n", median(clearMs));
    std::printf("SLICE_CLEARS_MS %.2f for %d slices\n", median(sliceClearMs), slices);
    return 0;
}
