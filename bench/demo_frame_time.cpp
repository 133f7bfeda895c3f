// Whole-frame time of the demo for one window size and sampling rate, the demo's half of the
// comparison with a general-purpose GPU ray caster (bench/vtk_compare.py, scripts/bench-vs-vtk.sh).
//
//   demo_frame_time W H RATE [FRAMES [PNG]] [--dataset N] [--filled | --dense] [--keep-volume FILE]
//                   [--view FILE] [--occlusion-culling=on|off]
//
// Starts the real demo (engine, scene, dataset 0 or N, every pipeline) with a W x H window and
// the given sampling rate, draws warm-up frames, then times FRAMES whole frames (game-manager,
// scene and camera updates, shadow, sky, volume, present, swap) one by one, each ended with
// glFinish. Prints the geometry the other renderer must reproduce (GEOMETRY lines), every frame
// time (FRAME_MS wall, then processor, then fragment-shader invocations, then samples that passed
// the depth test) and "RESULT W H RATE FRAMES MEDIAN_MS MIN_MS MEDIAN_CPU_MS MEDIAN_FRAGMENTS
// MEDIAN_SAMPLES". The samples are what a renderer that tests depth before shading shades: the
// slices left out behind opaque material are counted by llvmpipe's invocations, not shaded.
// --view FILE gives the demo a view file (the command line's position 7);
// --occlusion-culling=off draws every slice.
// Processor time is that of the whole process, the software renderer's threads included: on a
// machine shared with other work it is steadier than the wall clock. The fragment-shader
// invocations of the whole frame (every pipeline, counted by a pipeline-statistics query) do not
// depend on the machine's load at all; -1 where the driver lacks the query. With PNG, the
// camera's image of the last timed frame is written there. --filled swaps the dataset for a
// volume of its size that fills its box with faint tissue everywhere, the case in which no part
// of the box is empty. --dense swaps it for one of its size full of denser, lumpy tissue around
// an opaque ball and plate of bone-like material (bench/BenchVolumes.h), the case in which most
// of the box shows and little light crosses it. --keep-volume writes the swapped-in
// volume to FILE and leaves it there, for another renderer to read the same voxels.
// Needs a display (run under xvfb-run) and the working directory at the repository root with
// the catalogue entry generated.
#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchVolumes.h"
#include "DemoBenchSupport.h"
#include "Engine.h"
#include "FTGameManager.h"
#include "gl/FrameBuffer.h"
#include "gl/VolumeTexture.h"
#include "scene/Camera.h"
#include "scene/GameObject.h"
#include "scene/VolumetricObject.h"

using namespace VantorEngine;

namespace {

using Clock = std::chrono::steady_clock;

using namespace DemoBench;

// Counts the fragment-shader invocations between begin and end: a count of the shading work
// that does not move with the machine's load.
class FragmentCounter {
public:
    FragmentCounter() {
        if (GLEW_ARB_pipeline_statistics_query) glGenQueries(1, &_query);
        glGenQueries(1, &_samplesQuery);
    }
    ~FragmentCounter() {
        if (_query != 0) glDeleteQueries(1, &_query);
        glDeleteQueries(1, &_samplesQuery);
    }
    FragmentCounter(const FragmentCounter&) = delete;
    FragmentCounter& operator=(const FragmentCounter&) = delete;

    void begin() {
        if (_query != 0) glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, _query);
        glBeginQuery(GL_SAMPLES_PASSED, _samplesQuery);
    }
    // The count since begin, or -1 without the query. The samples that passed the depth test
    // since begin are kept for samples(): llvmpipe counts an invocation also for a fragment its
    // depth test then drops unshaded, which a renderer testing depth first would not shade.
    long long end() {
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint64 passed = 0;
        glGetQueryObjectui64v(_samplesQuery, GL_QUERY_RESULT, &passed);
        _samples = static_cast<long long>(passed);
        if (_query == 0) return -1;
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        GLuint64 count = 0;
        glGetQueryObjectui64v(_query, GL_QUERY_RESULT, &count);
        return static_cast<long long>(count);
    }
    long long samples() const { return _samples; }

private:
    GLuint _query = 0;
    GLuint _samplesQuery = 0;
    long long _samples = 0;
};

// One pass of the main loop, as the engine's run does it for a frame under the dt limit; returns
// the fragment-shader invocations of its frame.
long long drawFrame(FallowTide::FTGameManager& manager, FragmentCounter& fragments) {
    manager.update(frameStep);
    rootObject->update(frameStep);
    camera->update(frameStep);
    fragments.begin();
    renderFrame();
    const long long count = fragments.end();
    glFinish();
    return count;
}

// Puts a generated volume of the dataset's size and placement in its place: voxel (x, y, z)
// holds the 7-bit density(x, y, z). The file goes to `keepPath` and stays there when one is
// given (for another renderer to read the same voxels), else to a temporary file removed once
// the texture is loaded.
template <typename Density>
bool replaceVolume(FallowTide::FTGameManager& manager, const char* name, const std::string& keepPath,
                   Density density) {
    VolumeDescription description = manager._volumetricObject->_volumeTexture->_volDescription;
    description._path = !keepPath.empty() ? keepPath
                                          : (std::filesystem::temp_directory_path() /
                                             ("demo_frame_time_" + std::string(name) + "_" + std::to_string(getpid()) + ".dat"))
                                                .string();
    description._hasHeader = true;
    description._bitsPerSample = 12;
    // The file's order is the texture's, as a reader of the file without the catalogue's flips sees it.
    description._flipX = description._flipY = description._flipZ = false;
    const int width = description._width, height = description._height, depth = description._depth;
    if (!writeDensityVolume(description._path, width, height, depth,
                            [&](int x, int y, int z) { return density(x, y, z, width, height, depth); })) {
        std::fprintf(stderr, "cannot write %s\n", description._path.c_str());
        return false;
    }
    manager._volumetricObject->setVolumeTexture(std::make_shared<VolumeTexture>(description));
    if (keepPath.empty()) std::remove(description._path.c_str());
    return true;
}

// What the other renderer needs to show the same volume from the same eye.
void printGeometry(FallowTide::FTGameManager& manager) {
    VolumetricObject& volume = *manager._volumetricObject;
    const mat4 world = volume.getWorldMatrix();
    std::printf("GEOMETRY volume_world");
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) std::printf(" %.7g", world[column][row]);
    std::printf("\n");
    std::printf("GEOMETRY half_extents %.7g %.7g %.7g\n", volume._halfExtents.x, volume._halfExtents.y,
                volume._halfExtents.z);
    const VolumeDescription& d = volume._volumeTexture->_volDescription;
    std::printf("GEOMETRY volume_size %d %d %d %d\n", d._width, d._height, d._depth, d._bitsPerSample);
    std::printf("GEOMETRY sampling_rate %.7g\n", volume._samplingRate);
    const vec3 up = glm::cross(camera->_right, camera->_direction);
    std::printf("GEOMETRY camera %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g\n",
                camera->_position.x, camera->_position.y, camera->_position.z, camera->_direction.x,
                camera->_direction.y, camera->_direction.z, up.x, up.y, up.z, camera->_fieldOfView, camera->_near,
                camera->_far);
}

// Writes the camera's colour image (what present copies to the window) as an RGB PNG.
bool writeFrame(const std::string& path) {
    const int w = windowSettings.width, h = windowSettings.height;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    camera->_frameBuffer->bindForReading(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL rows run bottom-up; the frame's alpha is not meant to be seen.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(h - 1 - y) * w + x) * 3 + c] = pixels[(static_cast<size_t>(y) * w + x) * 4 + c];
    return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Positional arguments first, then the options in any order.
    std::vector<std::string> positional;
    int dataset = 0;
    bool filled = false, dense = false;
    std::string keepVolume;
    // The view file and the culling option go to the demo's own command line.
    std::vector<std::string> demoWords;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dataset" && i + 1 < argc) {
            dataset = std::atoi(argv[++i]);
        } else if (arg == "--filled") {
            filled = true;
        } else if (arg == "--dense") {
            dense = true;
        } else if (arg == "--view" && i + 1 < argc) {
            demoWords.insert(demoWords.begin(), argv[++i]);
        } else if (arg == "--keep-volume" && i + 1 < argc) {
            keepVolume = argv[++i];
        } else if (arg.rfind("--occlusion-culling=", 0) == 0) {
            demoWords.push_back(arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 3 || (filled && dense) || (!keepVolume.empty() && !filled && !dense)) {
        std::fprintf(stderr,
                     "usage: %s WIDTH HEIGHT RATE [FRAMES [PNG]] [--dataset N] [--filled | --dense] [--keep-volume FILE]"
                     " [--view FILE] [--occlusion-culling=on|off]\n",
                     argv[0]);
        return 2;
    }
    const int width = std::atoi(positional[0].c_str()), height = std::atoi(positional[1].c_str()),
              rate = std::atoi(positional[2].c_str());
    const int frames = positional.size() >= 4 ? std::max(1, std::atoi(positional[3].c_str())) : defaultFrames;
    const std::string png = positional.size() >= 5 ? positional[4] : "";

    FallowTide::FTGameManager manager;
    if (!startDemo(manager, width, height, dataset, rate, demoWords)) return 1;
    bool replaced = true;
    if (filled)
        replaced = replaceVolume(manager, "filled", keepVolume, [](int, int, int, int, int, int) { return faintTissueDensity; });
    else if (dense)
        replaced = replaceVolume(manager, "dense", keepVolume, denseVolumeDensity);
    if (!replaced) {
        deinit();
        return 1;
    }

    FragmentCounter fragments;
    for (int i = 0; i < warmUpFrames; ++i) drawFrame(manager, fragments);
    printGeometry(manager);

    std::vector<double> times, processorTimes, fragmentCounts, sampleCounts;
    for (int i = 0; i < frames; ++i) {
        const Clock::time_point start = Clock::now();
        const double processorStart = processorSeconds();
        const long long count = drawFrame(manager, fragments);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        processorTimes.push_back(1000.0 * (processorSeconds() - processorStart));
        fragmentCounts.push_back(static_cast<double>(count));
        sampleCounts.push_back(static_cast<double>(fragments.samples()));
        std::printf("FRAME_MS %.3f %.3f %lld %lld\n", times.back(), processorTimes.back(), count, fragments.samples());
        std::fflush(stdout);
    }
    int status = 0;
    if (!png.empty() && !writeFrame(png)) {
        std::fprintf(stderr, "cannot write %s\n", png.c_str());
        status = 1;
    }
    deinit();

    std::printf("RESULT %d %d %d %d %.3f %.3f %.3f %.0f %.0f\n", width, height, rate, frames, median(times),
                *std::min_element(times.begin(), times.end()), median(processorTimes), median(fragmentCounts),
                median(sampleCounts));
    return status;
}
