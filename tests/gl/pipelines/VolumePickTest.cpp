// Focus where the user points: the first point along a pixel's view ray where the volume's
// accumulated opacity under the pipeline's transfer function reaches one half, in the volume's
// own -1..1 coordinates. The volume holds two slabs of material one behind the other, so a
// pick that took any later crossing than the first would land on the far slab.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <memory>
#include <string>
#include <vector>

#include "PipelineTestScene.h"
#include "ResourceCache.h"
#include "gl/Texture.h"
#include "gl/VolumeTexture.h"
#include "pipelines/VolumeRenderingPipeline.h"
#include "scene/VolumetricObject.h"

using namespace VantorEngine;
using namespace PipelineTest;

namespace {

constexpr int volumeSize = 32;
// Voxel layers (along the file's z) that hold material: a near slab and a far one, seen from +z.
constexpr int nearSlab[2] = {20, 24};
constexpr int farSlab[2] = {4, 8};

// The near slab's face toward +z, in the volume's -1..1 coordinates: where the density, read
// with linear filtering, falls through one half between the last dense layer and the empty one.
float nearFaceZ() {
    const float dense = (nearSlab[1] - 0.5f) / volumeSize * 2.0f - 1.0f;
    const float empty = (nearSlab[1] + 0.5f) / volumeSize * 2.0f - 1.0f;
    return dense + (empty - dense) * (1.0f - 0.5f / (3600.0f / 4096.0f));
}

std::string twoSlabVolumeFile() {
    return twelveBitVolumeFile(volumeSize, [](int, int, int z) {
        const bool dense = (z >= nearSlab[0] && z < nearSlab[1]) || (z >= farSlab[0] && z < farSlab[1]);
        return dense ? 3600 : 0;
    });
}

// A pre-integration table that makes a slab opaque once its front density passes one half
// (`opaque`), or shows nothing at all.
std::string tablePng(const TestSupport::TempDir& files, const std::string& name, bool opaque) {
    constexpr int size = 255;
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row)
        for (int col = 0; col < size; ++col) {
            uint8_t* texel = &rgba[(static_cast<size_t>(row) * size + col) * 4];
            texel[0] = texel[1] = texel[2] = 200;
            texel[3] = opaque && col > size / 2 ? 255 : 0;
        }
    const std::string path = files.file(name);
    stbi_write_png(path.c_str(), size, size, 4, rgba.data(), size * 4);
    return path;
}

const char* const transferFunctionPath = "resources\\textures\\transfer_function.png";

}  // namespace

class VolumePickTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        VolumeDescription description;
        description._path = _files.write("slabs.dat", twoSlabVolumeFile());
        description._hasHeader = true;
        description._bitsPerSample = 12;
        testing::internal::CaptureStdout();
        _volume = std::make_shared<VolumeTexture>(description);
        testing::internal::GetCapturedStdout();
        _node = new VolumetricObject();
        _node->setVolumeTexture(_volume);
        _node->_samplingRate = 200.0f;
        _node->_referenceSamplingRate = 200.0f;
        _root->addChild(_node);
    }

    void TearDown() override {
        _pipeline.reset();
        SceneTest::TearDown();
        clearResourceCaches();
    }

    void buildPipeline(bool opaque) {
        textureCache[transferFunctionPath] =
            std::make_shared<Texture>(tablePng(_files, opaque ? "opaque.png" : "clear.png", opaque));
        testing::internal::CaptureStdout();
        _pipeline = std::make_unique<VolumeRenderingPipeline>();
        testing::internal::GetCapturedStdout();
    }

    // The cursor position (origin top left) of the pixel that shows world point `p`.
    std::pair<double, double> cursorOf(const vec3& p) const {
        const vec4 clip = _camera->_projectionMatrix * _camera->_viewMatrix * vec4(p, 1.0f);
        const double x = (clip.x / clip.w * 0.5 + 0.5) * windowSettings.width;
        const double y = (0.5 - clip.y / clip.w * 0.5) * windowSettings.height;
        return {x, y};
    }

    std::shared_ptr<VolumeTexture> _volume;
    VolumetricObject* _node = nullptr;  // owned by the root
    std::unique_ptr<VolumeRenderingPipeline> _pipeline;
};

struct PickCase {
    const char* name;
    vec3 eye;
    vec3 target;       // the camera looks at this world point
    vec3 translation;  // where the volume is placed, and its scale
    float scale;
    vec2 aimLocal;     // the ray is aimed through this (x, y) of the volume, at the near face
};

TEST_F(VolumePickTest, FindsTheFirstHalfOpaquePointInTheVolumesOwnCoordinates) {
    buildPipeline(true);
    const PickCase cases[] = {
        {"AlongTheAxis", vec3(0, 0, 3), vec3(0), vec3(0), 1.0f, vec2(0.0f)},
        {"OffCentreAndAskew", vec3(0.8f, 0.5f, 2.5f), vec3(0), vec3(0), 1.0f, vec2(-0.3f, 0.4f)},
        {"MovedAndScaledVolume", vec3(0.2f, 0.1f, 2.0f), vec3(0.5f, 0.0f, 0.0f), vec3(0.5f, 0.0f, 0.0f), 0.5f,
         vec2(0.2f, -0.5f)},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        _node->_localMatrix = mat4(1.0f);
        _node->_halfExtents = vec3(1.0f);
        _node->translate(c.translation.x, c.translation.y, c.translation.z);
        _node->scale(c.scale, c.scale, c.scale);
        _node->update(0.0);
        lookAtFrom(c.eye, c.target);
        const mat4 world = _node->getWorldMatrix();
        const vec3 aim = vec3(world * vec4(c.aimLocal, nearFaceZ(), 1.0f));
        const auto [x, y] = cursorOf(aim);

        vec3 local(0.0f);
        ASSERT_TRUE(_pipeline->pickFirstOpaque(*_node, x, y, local));
        // Within a sampling step of the face (a step is up to 0.009 of the box at rate 200, and
        // the box spans 2 units) and on the aimed ray.
        EXPECT_NEAR(local.z, nearFaceZ(), 0.03f);
        EXPECT_NEAR(local.x, c.aimLocal.x, 0.03f);
        EXPECT_NEAR(local.y, c.aimLocal.y, 0.03f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(VolumePickTest, ARayThatMeetsNothingVisibleKeepsNoPoint) {
    lookAtFrom(vec3(0, 0, 3), vec3(0));
    buildPipeline(true);
    vec3 local(7.0f);
    // Past the volume's side: the ray misses the box.
    const auto [x, y] = cursorOf(vec3(1.6f, 0.0f, 0.0f));
    EXPECT_FALSE(_pipeline->pickFirstOpaque(*_node, x, y, local));
    EXPECT_EQ(local, vec3(7.0f));

    // Through the middle, but with a table that shows nothing.
    _pipeline.reset();
    buildPipeline(false);
    const auto [cx, cy] = cursorOf(vec3(0.0f));
    EXPECT_FALSE(_pipeline->pickFirstOpaque(*_node, cx, cy, local));
    EXPECT_EQ(local, vec3(7.0f));
}
