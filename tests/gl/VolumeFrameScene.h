#pragma once
// A volume pipeline on a real context for tests of what it puts on screen: fixture volumes
// written by the test (density from the position in the box), volume nodes under the scene
// root, one volume pass from the state the sky pipeline leaves, and read-back of the combined
// stacks. With VOLUME_FRAME_PNG_DIR set, the frames are also written there as PNGs.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "PipelineTestScene.h"
#include "ResourceCache.h"
#include "core/IGameManager.h"
#include "gl/RenderTexture.h"
#include "gl/VolumeTexture.h"
#include "pipelines/VolumeRenderingPipeline.h"
#include "scene/VolumetricObject.h"

namespace VolumeFrame {

using namespace VantorEngine;
using PipelineTest::SilentGameManager;


// One 8-bit step of the render targets.
constexpr float quantum = 1.0f / 255.0f;

constexpr int bone = 127;    // density 1: ivory, two thirds of the light stopped per reference slice
constexpr int tissue = 38;   // density 0.3: orange, 0.4 % of the light stopped per reference slice
constexpr int halfBone = 64; // density 0.5: a fifth of the light stopped per reference slice

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    float operator[](int i) const { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
};

// Premultiplied `front` over `back`.
inline Rgba over(const Rgba& front, const Rgba& back) {
    const float t = 1.0f - front.a;
    return {front.r + t * back.r, front.g + t * back.g, front.b + t * back.b, front.a + t * back.a};
}

inline void accumulate(Rgba& sum, const Rgba& v, float weight) {
    sum.r += weight * v.r, sum.g += weight * v.g, sum.b += weight * v.b, sum.a += weight * v.a;
}

inline float largestChannelDifference(const Rgba& x, const Rgba& y) {
    float d = 0.0f;
    for (int i = 0; i < 4; ++i) d = std::max(d, std::fabs(x[i] - y[i]));
    return d;
}

// An RGBA8 image read back from a render target, bottom row first, channels in 0..1.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    Rgba at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
        return {bytes[i] / 255.0f, bytes[i + 1] / 255.0f, bytes[i + 2] / 255.0f, bytes[i + 3] / 255.0f};
    }
    float alpha(int x, int y) const { return at(x, y).a; }
    float luminance(int x, int y) const {
        const Rgba c = at(x, y);
        return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    }
    // Mean over the pixels x0..x1, y0..y1 (inclusive).
    Rgba mean(int x0, int y0, int x1, int y1) const {
        Rgba sum;
        const float n = static_cast<float>((x1 - x0 + 1) * (y1 - y0 + 1));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) accumulate(sum, at(x, y), 1.0f / n);
        return sum;
    }
};

inline Pixels readTarget(FrameBuffer* buffer, int width, int height) {
    Pixels p;
    p.width = width;
    p.height = height;
    p.bytes.resize(static_cast<size_t>(width) * height * 4);
    buffer->bindForReading(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.bytes.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return p;
}

// With VOLUME_FRAME_PNG_DIR set, the fixtures' frames are written there to be looked at
// (top row first, over black).
inline void savePng(const Pixels& p, const std::string& name) {
    const char* folder = std::getenv("VOLUME_FRAME_PNG_DIR");
    if (!folder || !*folder) return;
    std::vector<uint8_t> rgb(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(p.height - 1 - y) * p.width + x) * 3 + c] =
                    p.bytes[(static_cast<size_t>(y) * p.width + x) * 4 + c];
    const std::string path = std::string(folder) + "/" + name + ".png";
    stbi_write_png(path.c_str(), p.width, p.height, 3, rgb.data(), p.width * 3);
}

// A headed 16-bit dataset of `size` voxels whose density (0..127) at a voxel comes from
// `density` of the voxel centre in the box's own -1..1 coordinates.
inline std::string volumeFile(const glm::ivec3& size, const std::function<int(const vec3&)>& density) {
    std::string bytes;
    auto put16 = [&bytes](int v) {
        bytes.push_back(static_cast<char>(v & 0xff));
        bytes.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    put16(size.x);
    put16(size.y);
    put16(size.z);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const vec3 local((x + 0.5f) / size.x * 2.0f - 1.0f, (y + 0.5f) / size.y * 2.0f - 1.0f,
                                 (z + 0.5f) / size.z * 2.0f - 1.0f);
                put16(density(local) << 9);  // 16 significant bits keep the top 7
            }
    return bytes;
}

// Standard deviation, in pixels, of the rise of a left-to-right edge profile between columns
// x0 and x1: 0 for a step between two columns, about the blur radius for a blurred edge.
inline float edgeSpread(const std::vector<float>& profile, int x0, int x1) {
    double mass = 0.0, first = 0.0, second = 0.0;
    for (int x = x0; x < x1; ++x) {
        const float rise = profile[x + 1] - profile[x];  // at the boundary x + 1
        mass += rise;
        first += rise * (x + 1);
        second += rise * (x + 1) * (x + 1);
    }
    const double mean = first / mass;
    return static_cast<float>(std::sqrt(std::max(0.0, second / mass - mean * mean)));
}

class VolumeFrameScene : public PipelineTest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        _savedManager = gameManager;
        gameManager = &_titles;
        testing::internal::CaptureStdout();
        _pipeline = std::make_unique<VolumeRenderingPipeline>();
        testing::internal::GetCapturedStdout();
    }

    void TearDown() override {
        _pipeline.reset();
        gameManager = _savedManager;
        SceneTest::TearDown();
        clearResourceCaches();
    }

    std::shared_ptr<VolumeTexture> makeVolume(const std::string& name, const glm::ivec3& size,
                                              const std::function<int(const vec3&)>& density) {
        VolumeDescription description;
        description._path = _files.write(name + ".dat", volumeFile(size, density));
        description._hasHeader = true;
        description._bitsPerSample = 16;
        testing::internal::CaptureStdout();
        auto volume = std::make_shared<VolumeTexture>(description);
        testing::internal::GetCapturedStdout();
        return volume;
    }

    // A volume node under the root with the box of half extents `half` around `centre`.
    VolumetricObject* addVolume(std::shared_ptr<VolumeTexture> volume, float rate, float reference,
                                const vec3& centre = vec3(0.0f), float half = 1.0f) {
        auto* node = new VolumetricObject();
        node->setVolumeTexture(std::move(volume));
        node->_samplingRate = rate;
        node->_referenceSamplingRate = reference;
        node->translate(centre.x, centre.y, centre.z);
        node->scale(half, half, half);
        _root->addChild(node);
        return node;
    }

    // One volume pass of a frame, from the state the sky pipeline leaves.
    void renderVolumes() {
        clearFrame();
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        _pipeline->render();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Front over back, as the frame received it (premultiplied, alpha = coverage).
    Pixels combinedStacks() {
        return readTarget(_pipeline->_stackFrameBuffers[0], _pipeline->_width, _pipeline->_height);
    }

    Pixels renderCombined(const std::string& pngName) {
        renderVolumes();
        Pixels p = combinedStacks();
        savePng(p, pngName);
        return p;
    }

    SilentGameManager _titles;
    IGameManager* _savedManager = nullptr;
    std::unique_ptr<VolumeRenderingPipeline> _pipeline;
};

}  // namespace VolumeFrame
