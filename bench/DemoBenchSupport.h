#pragma once
// Shared by the benchmarks that start the real demo and time its frames.
#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine.h"
#include "FTGameManager.h"
#include "scene/Camera.h"

namespace DemoBench {

constexpr int defaultFrames = 5;
// The first frames pay for shader compilation and first texture uploads in the driver.
constexpr int warmUpFrames = 2;
constexpr double frameStep = 1.0 / 60.0;

// Processor time of the whole process, the software renderer's threads included.
inline double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The camera keeps the demo's start-up view: the pointer sits at the window centre and no key
// is down, whatever the X server's real pointer does.
inline void centredCursor(GLFWwindow*, double* x, double* y) {
    *x = static_cast<double>(static_cast<uint32_t>(VantorEngine::windowSettings.width) / 2);
    *y = static_cast<double>(static_cast<uint32_t>(VantorEngine::windowSettings.height) / 2);
}
inline void ignoreCursor(GLFWwindow*, double, double) {}
inline int noKey(GLFWwindow*, int) { return GLFW_RELEASE; }

// Starts the engine on the demo as its command line would (window W x H, refresh 60, windowed,
// the dataset, the rate, then `more`: a view file at position 7, or options, which the engine's
// command line reads as the demo's does), with the camera held at its start-up view; false
// (engine shut down again, reason on standard error) when start-up fails.
inline bool startDemo(FallowTide::FTGameManager& manager, int width, int height, int dataset, int rate,
                      const std::vector<std::string>& more = {}) {
    std::vector<std::string> words = {"nimbrel", std::to_string(width), std::to_string(height), "60", "0",
                                      std::to_string(dataset), std::to_string(rate)};
    words.insert(words.end(), more.begin(), more.end());
    std::vector<char*> engineArgv;
    for (std::string& w : words) engineArgv.push_back(w.data());
    engineArgv.push_back(nullptr);
    VantorEngine::gameManager = &manager;
    if (VantorEngine::init(static_cast<int>(words.size()), engineArgv.data()) != 0) {
        VantorEngine::deinit();
        std::fprintf(stderr, "engine start-up failed\n");
        return false;
    }
    VantorEngine::camera->_input = VantorEngine::Camera::Input{centredCursor, ignoreCursor, noKey};
    return true;
}

}  // namespace DemoBench
