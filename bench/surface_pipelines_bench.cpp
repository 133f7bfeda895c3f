// Time of one render of each surface pipeline on llvmpipe or a real card, on a small scene: a
// ground plane and a box drawn by the shadow-mapping pipeline and by the deferred pipeline,
// one point light, and the sky.
//
//   surface_pipelines_bench [WIDTH HEIGHT [RENDERS]]     default 1024 768 10
//
// Needs a display (run under xvfb-run) and the working directory at the repository root after
// a build (shaders and sky faces under resources/).
#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "Engine.h"
#include "ResourceCache.h"
#include "gl/FrameBuffer.h"
#include "gl/VertexBuffer.h"
#include "pipelines/DeferredRenderingPipeline.h"
#include "pipelines/PostProcessingRenderingPipeline.h"
#include "pipelines/ShadowMappingPipeline.h"
#include "pipelines/SkyboxRenderPipeline.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/GameObject.h"
#include "scene/Light.h"
#include "scene/ModelData.h"

using namespace VantorEngine;

namespace {

using Clock = std::chrono::steady_clock;

// Builds two triangles covering a square of half-side s in the y = 0 plane, all normals pointing
// up, with its bounds from (-s, 0, -s) to (s, 0, s); plane(4.0f) below gives an 8 by 8 ground.
std::shared_ptr<ModelData> plane(float s) {
    const std::vector<vec3> p = {{-s, 0, s}, {s, 0, s}, {s, 0, -s}, {-s, 0, s}, {s, 0, -s}, {-s, 0, -s}};
    const std::vector<vec2> uv = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    const std::vector<vec3> n(6, vec3(0, 1, 0));
    return std::make_shared<ModelData>(p, uv, n, n, "bench plane", vec3(-s, 0, -s), vec3(s, 0, s));
}

// Milliseconds per call of `render`, after one warm-up call, with the GPU drained each time.
double time(const std::function<void()>& render, int renders) {
    render();
    // Drains the warm-up's GPU work, so none of it falls inside the timed interval.
    glFinish();
    const auto start = Clock::now();
    for (int i = 0; i < renders; ++i) {
        render();
        // Without this wait the loop would time only command submission, since the driver may
        // queue the renders and run them later.
        glFinish();
    }
    // Dividing by renders is safe because main rejects renders <= 0.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / renders;
}

}  // namespace

int main(int argc, char** argv) {
    // Width and height are used only when both are given; a single argument leaves the defaults,
    // and a non-numeric argument becomes 0 through atoi and is rejected below.
    const int width = argc >= 3 ? std::atoi(argv[1]) : 1024;
    const int height = argc >= 3 ? std::atoi(argv[2]) : 768;
    const int renders = argc >= 4 ? std::atoi(argv[3]) : 10;
    if (width <= 0 || height <= 0 || renders <= 0) {
        std::fprintf(stderr, "usage: surface_pipelines_bench [WIDTH HEIGHT [RENDERS]]\n");
        return 2;
    }
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // The window stays hidden; the pipelines still need its context to be current.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(width, height, "surface pipelines bench", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "no OpenGL 3.3 core window\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    // GLEW needs this flag to load all entry points of a core-profile context.
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) return 1;
    // Clears the error flag that glewInit can leave on a core context, so setUpError reflects only
    // the set-up below.
    glGetError();
    windowSettings.width = width;
    windowSettings.height = height;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    // Two triangles covering the whole of clip space, used for full-screen passes.
    screenQuadVertices = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
    screenQuad = new VertexBuffer(screenQuadVertices);

    setDirectionalLight(DirectionalLight(vec3(0.6f), vec3(0.2f), vec3(0.2f), vec3(1.0f, -2.0f, 0.5f),
                                         orthographic(-10, 10, -10, 10, -10, 10)));
    auto* cam = new Camera();
    camera = cam;
    cam->_position = vec3(0.0f, 6.0f, 6.0f);
    cam->_viewMatrix = lookAt(cam->_position, vec3(0.0f), vec3(0.0f, 1.0f, 0.0f));
    auto* root = new GameObject();
    rootObject = root;
    // Each object is made twice, once with _shadowMapped true and once false, so both surface
    // pipelines have the same ground and box to draw.
    for (bool shadowMapped : {true, false}) {
        auto* ground = new GameObject();
        ground->setModel(plane(4.0f));
        ground->setTexture("resources\\textures\\posx.bmp");
        ground->_shadowMapped = shadowMapped;
        root->addChild(ground);
        auto* box = new GameObject();
        box->setModel(getOrCreateSkyboxModel());
        box->setTexture("resources\\textures\\negz.bmp");
        box->scale(1.0f / 300.0f, 1.0f / 300.0f, 1.0f / 300.0f);
        box->translate(0.0f, 450.0f, 0.0f);
        box->_shadowMapped = shadowMapped;
        root->addChild(box);
    }
    root->addChild(new Light(vec3(-2.0f, 2.0f, 0.0f), 1.0f, 0.3f, 0.1f, vec3(0.3f), vec3(0.02f), vec3(0.3f),
                             0.1f, 20.0f));

    auto shadow = std::make_unique<ShadowMappingPipeline>();
    auto sky = std::make_unique<SkyboxRenderPipeline>();
    auto deferred = std::make_unique<DeferredRenderingPipeline>();
    auto post = std::make_unique<PostProcessingRenderingPipeline>();
    // Read after the pipelines are built, so it covers the context set-up, the scene and pipeline
    // creation. glGetError returns a single pending error, so only one of possibly several is
    // reported.
    const GLenum setUpError = glGetError();

    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("renderer: %s, window %d x %d, %d renders each\n", renderer ? renderer : "?", width, height,
                renders);
    // Each pipeline is timed on its own, in this order, and each timing includes its own warm-up
    // call.
    std::printf("%-40s %9.2f ms\n", "ShadowMappingPipeline::render", time([&] { shadow->render(); }, renders));
    std::printf("%-40s %9.2f ms\n", "SkyboxRenderPipeline::render", time([&] { sky->render(); }, renders));
    std::printf("%-40s %9.2f ms\n", "DeferredRenderingPipeline::render", time([&] { deferred->render(); }, renders));
    std::printf("%-40s %9.2f ms\n", "PostProcessingRenderingPipeline::render",
                time([&] { post->render(); }, renders));
    // Read after all the timings, so a nonzero value says that some render failed without saying
    // which one.
    const GLenum renderError = glGetError();
    if (setUpError != GL_NO_ERROR || renderError != GL_NO_ERROR)
        std::printf("GL error 0x%x / 0x%x\n", setUpError, renderError);

    // The pipelines and the cached resources are released while the GL context still exists, which
    // is before glfwTerminate destroys it.
    post.reset();
    deferred.reset();
    sky.reset();
    shadow.reset();
    // The global is cleared before the root is deleted, so it never points at a freed object.
    rootObject = nullptr;
    delete root;
    delete cam;
    clearResourceCaches();
    glfwTerminate();
    return 0;
}
