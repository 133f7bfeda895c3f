// The volume program draws each slice only over the window rectangle that can hold anything
// non-zero: the crossed part of the boxes around the bricks that can show anything, widened by
// the blur. The frame must come out as when every slice covers the whole window: the reference
// is the plain shader built with COVER_WHOLE_WINDOW, swapped into the same pipeline with its
// variants dropped. What a pixel computes does not depend on where the quad lies, so the two
// agree to the bit; any difference is a pixel the rectangle dropped, or a variant that does
// not compute what the plain program does.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PipelineTestScene.h"
#include "ResourceCache.h"
#include "core/IGameManager.h"
#include "gl/GLSLProgram.h"
#include "gl/Texture.h"
#include "gl/VolumeTexture.h"
#include "pipelines/VolumeRenderingPipeline.h"
#include "scene/VolumetricObject.h"
#include "volume/VolumeSlabExtent.h"

using namespace VantorEngine;
using namespace PipelineTest;

namespace {

// A 32³ 12-bit volume with bone along the twelve edges of the box and in a wall at its far
// side (seen from +z), so that the box's outline on screen holds content, and a soft-tissue
// ball with a bone core in the middle.
std::string cornersAndBallVolumeFile() {
    constexpr int size = 32;
    std::string bytes;
    for (int i = 0; i < 3; ++i) {
        bytes.push_back(static_cast<char>(size & 0xff));
        bytes.push_back(static_cast<char>(size >> 8));
    }
    auto near = [](int v) { return v < 5 || v >= size - 5; };
    for (int z = 0; z < size; ++z)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const float dx = x - 15.5f, dy = y - 15.5f, dz = z - 15.5f;
                const float d2 = dx * dx + dy * dy + dz * dz;
                int sample = 0;
                if (near(x) + near(y) + near(z) >= 2 || z < 6) sample = 3600;
                else if (d2 < 4.0f * 4.0f) sample = 3600;
                else if (d2 < 11.0f * 11.0f) sample = 1400;
                bytes.push_back(static_cast<char>(sample & 0xff));
                bytes.push_back(static_cast<char>(sample >> 8));
            }
    return bytes;
}

// A 32³ 12-bit volume whose only content is a soft ball in one corner: dense at its centre,
// thinning out to nothing over ten voxels.
std::string cornerBallVolumeFile() {
    constexpr int size = 32;
    std::string bytes;
    for (int i = 0; i < 3; ++i) {
        bytes.push_back(static_cast<char>(size & 0xff));
        bytes.push_back(static_cast<char>(size >> 8));
    }
    for (int z = 0; z < size; ++z)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const float dx = x - 6.0f, dy = y - 24.0f, dz = z - 7.0f;
                const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                const int sample = static_cast<int>(std::max(0.0f, 3600.0f * (1.0f - distance / 10.0f)));
                bytes.push_back(static_cast<char>(sample & 0xff));
                bytes.push_back(static_cast<char>(sample >> 8));
            }
    return bytes;
}

// A 128³ 12-bit volume that fills its box with soft tissue (gently varying, so it shades), with a
// thick block of the densest material in the half nearer +z, narrower than the box, and a wall of
// it near the far side: seen from +z, the block hides the wall, which shows around it.
std::string denseCoreVolumeFile() {
    return twelveBitVolumeFile(128, [](int x, int y, int z) {
        if (z >= 56 && z < 110 && x >= 16 && x < 112 && y >= 20 && y < 108) return 4000;
        if (z >= 8 && z < 20) return 4000;
        return 1300 + static_cast<int>(150.0f * std::sin(x * 0.15f) * std::cos(y * 0.1f + z * 0.05f));
    });
}

// A 128³ 12-bit volume of a ball of the densest material with a sharp edge, off the centre, in
// air: on its bricks (8 voxels) the clear space in front of it and behind it is known closely.
std::string hardBallVolumeFile() {
    return twelveBitVolumeFile(128, [](int x, int y, int z) {
        const float dx = x - 58.0f, dy = y - 70.0f, dz = z - 60.0f;
        return dx * dx + dy * dy + dz * dz < 30.0f * 30.0f ? 4000 : 0;
    });
}

// A lopsided pre-integration table (the row is the back density): a slab shows only where it
// enters denser material from thin densities (front at most 0.12, back above it and at least
// 0.03). The faint rim of the content shows and its dense core does not, and no slab of equal
// front and back density shows: a bound taken from high densities alone, or from the front
// density alone, would cut what shows.
std::string thinDensityTablePng(const TestSupport::TempDir& files) {
    constexpr int size = 255;
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row)
        for (int col = 0; col < size; ++col) {
            const float a = col / float(size - 1), b = row / float(size - 1);
            const bool crossesThin = a <= 0.12f && b >= 0.03f && b > a + 0.01f;
            uint8_t* texel = &rgba[(static_cast<size_t>(row) * size + col) * 4];
            texel[0] = 240;
            texel[1] = static_cast<uint8_t>(80 + 150 * a);
            texel[2] = static_cast<uint8_t>(40 + 200 * b);
            texel[3] = crossesThin ? 150 : 0;
        }
    const std::string path = files.file("thin_table.png");
    stbi_write_png(path.c_str(), size, size, 4, rgba.data(), size * 4);
    return path;
}

// A 64-cubed 12-bit volume of soft tissue in its near part (+z, local z above 0.6) and a wall of
// the densest material near its far side, with air between: from inside the tissue, looking down
// -z with the focus in the air, the front stack meets material at once along every ray and the
// back stack crosses clear space before the wall.
std::string layerAndWallVolumeFile() {
    return twelveBitVolumeFile(64, [](int x, int y, int z) {
        if (z >= 51) return 1300 + static_cast<int>(150.0f * std::sin(x * 0.3f) * std::cos(y * 0.2f));
        if (z >= 6 && z < 14) return 4000;
        return 0;
    });
}

std::vector<uint8_t> readRgba(FrameBuffer& buffer) {
    std::vector<uint8_t> rgba(static_cast<size_t>(windowSettings.width) * windowSettings.height * 4);
    buffer.bindForReading(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowSettings.width, windowSettings.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return rgba;
}

// The targets a frame leaves: both ping-pong slices, both stacks and the camera's frame.
struct FrameTargets {
    std::vector<std::vector<uint8_t>> images;
    int pingPong = 0;
    GLuint64 fragments = 0;  // fragment-shader invocations of the frame, when GL counts them
    // Samples that passed the depth test: what a renderer that tests depth before shading shades
    // (llvmpipe counts an invocation for a fragment its depth test then drops).
    GLuint64 samplesPassed = 0;
};

const char* const transferFunctionPath = "resources\\textures\\transfer_function.png";

// The largest difference between two images' channels, and how many channels differ at all.
struct Difference {
    int largest = 0;
    int differing = 0;
};
Difference compareImages(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        const int channel = std::abs(a[k] - b[k]);
        d.largest = std::max(d.largest, channel);
        d.differing += channel > 0;
    }
    return d;
}

}  // namespace

class VolumeSliceRectangleTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        _savedManager = gameManager;
        gameManager = &_manager;

        testing::internal::CaptureStdout();
        _volumes[EdgesAndBall] = loadVolume("corners.dat", cornersAndBallVolumeFile());
        _volumes[CornerBall] = loadVolume("corner_ball.dat", cornerBallVolumeFile());
        _volumes[DenseCore] = loadVolume("dense_core.dat", denseCoreVolumeFile());
        _volumes[HardBall] = loadVolume("hard_ball.dat", hardBallVolumeFile());
        _volumes[LayerAndWall] = loadVolume("layer_and_wall.dat", layerAndWallVolumeFile());
        _thinTable = std::make_shared<Texture>(thinDensityTablePng(_files));
        _node = new VolumetricObject();
        _root->addChild(_node);

        // What the earlier pipelines drew around the volume: a checkered backdrop.
        const std::string backdrop = _files.write("backdrop.bmp", bmpBytes(16, 16, [](int x, int y) {
            return (x / 4 + y / 4) % 2 ? Rgb{200, 60, 40} : Rgb{30, 90, 220};
        }));
        _backdrop = std::make_unique<Texture>(backdrop);

        // The reference: the plain program with every slice over the whole window.
        _wholeWindowProgram = std::make_shared<GLSLProgram>("resources\\shaders\\VolumeRendering.vs",
                                                            "resources\\shaders\\VolumeRendering.fs", "",
                                                            "#define COVER_WHOLE_WINDOW");
        testing::internal::GetCapturedStdout();
        ASSERT_NE(_wholeWindowProgram->_id, 0u);
        _wholeWindowUniforms = VolumeRenderingPipeline::fetchUniforms(*_wholeWindowProgram);
        _countsFragments = glewIsSupported("GL_ARB_pipeline_statistics_query");
    }

    void TearDown() override {
        _pipeline.reset();
        _backdrop.reset();
        gameManager = _savedManager;
        SceneTest::TearDown();
        clearResourceCaches();
    }

    std::shared_ptr<VolumeTexture> loadVolume(const std::string& name, const std::string& bytes) {
        VolumeDescription description;
        description._path = _files.write(name, bytes);
        description._hasHeader = true;
        description._bitsPerSample = 12;
        return std::make_shared<VolumeTexture>(description);
    }

    // A pipeline built for the scene as it is now, with `table` as its transfer function.
    void buildPipeline(const std::shared_ptr<Texture>& table) {
        _pipeline.reset();
        textureCache.erase(transferFunctionPath);
        if (table) textureCache[transferFunctionPath] = table;
        testing::internal::CaptureStdout();
        _pipeline = std::make_unique<VolumeRenderingPipeline>();
        testing::internal::GetCapturedStdout();
    }

    // One frame from the same ping-pong state, and every target it leaves.
    FrameTargets drawFrame() {
        _pipeline->_pingPong = 0;
        clearFrame();
        glDisable(GL_DEPTH_TEST);
        _pipeline->compositeTexture(_backdrop.get(), _camera->_frameBuffer, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
        FrameTargets targets;
        GLuint query = 0, samples = 0;
        if (_countsFragments) {
            glGenQueries(1, &query);
            glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
        }
        glGenQueries(1, &samples);
        glBeginQuery(GL_SAMPLES_PASSED, samples);
        _pipeline->render();
        glEndQuery(GL_SAMPLES_PASSED);
        glGetQueryObjectui64v(samples, GL_QUERY_RESULT, &targets.samplesPassed);
        glDeleteQueries(1, &samples);
        if (_countsFragments) {
            glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
            glGetQueryObjectui64v(query, GL_QUERY_RESULT, &targets.fragments);
            glDeleteQueries(1, &query);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        targets.pingPong = _pipeline->_pingPong;
        for (FrameBuffer* buffer : {_pipeline->_sliceFrameBuffers[0], _pipeline->_sliceFrameBuffers[1],
                                    _pipeline->_stackFrameBuffers[0], _pipeline->_stackFrameBuffers[1],
                                    _camera->_frameBuffer})
            targets.images.push_back(readRgba(*buffer));
        return targets;
    }

    // The same frame with the plain program alone (no variants), or `program` in its place.
    FrameTargets drawPlain(const std::shared_ptr<GLSLProgram>& program,
                           const VolumeRenderingPipeline::VolumeUniforms& uniforms) {
        const auto variants = _pipeline->_variants;
        const auto savedProgram = _pipeline->_volumeProgram;
        const auto savedUniforms = _pipeline->_uniforms;
        _pipeline->_variants.clear();
        _pipeline->_volumeProgram = program;
        _pipeline->_uniforms = uniforms;
        FrameTargets targets = drawFrame();
        _pipeline->_variants = variants;
        _pipeline->_volumeProgram = savedProgram;
        _pipeline->_uniforms = savedUniforms;
        return targets;
    }

    enum Volume { EdgesAndBall, CornerBall, DenseCore, HardBall, LayerAndWall };
    SilentGameManager _manager;
    IGameManager* _savedManager = nullptr;
    std::shared_ptr<VolumeTexture> _volumes[5];
    std::shared_ptr<Texture> _thinTable;
    VolumetricObject* _node = nullptr;
    std::unique_ptr<VolumeRenderingPipeline> _pipeline;
    std::unique_ptr<Texture> _backdrop;
    std::shared_ptr<GLSLProgram> _wholeWindowProgram;
    VolumeRenderingPipeline::VolumeUniforms _wholeWindowUniforms;
    bool _countsFragments = false;
};

// A rectangle that misses a pixel the accumulation reaches (the content's outline, the blur's
// spread, the part of the content behind or in front of the slice, the eye inside the box, a
// thin rim only the slab's back sample or the table's filtering reaches) leaves a zero there
// that the whole-window slices would not: the stacks lose content and the ping-pong targets
// drift apart. A variant that leaves out a path the slice needed changes pixels too.
TEST_F(VolumeSliceRectangleTest, SliceRectangleDropsNoPixelOfTheWholeWindowImage) {
    struct Case {
        const char* name;
        vec3 eye, centre;
        float rate;
        void (*place)(VolumetricObject&);
        Volume volume;
        bool thinTable;
        bool fewerFragments;  // the content's bound must shade less than the box's
    };
    auto none = [](VolumetricObject&) {};
    const Case cases[] = {
        {"from +z at 3, back stack only", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 40.0f, none, EdgesAndBall, false,
         false},
        {"focus inside the volume, both stacks", {0.5f, 0.4f, 1.6f}, {0.0f, 0.0f, 0.0f}, 40.0f, none, EdgesAndBall,
         false, false},
        {"eye inside the box", {0.2f, 0.1f, 0.4f}, {0.0f, 0.0f, -1.0f}, 40.0f, none, EdgesAndBall, false, false},
        {"box cut by the window's edge", {0.0f, 0.3f, 2.4f}, {1.1f, 0.0f, 0.0f}, 40.0f, none, EdgesAndBall, false,
         false},
        {"scaled and turned box seen from a corner", {2.0f, 1.4f, 1.8f}, {0.0f, 0.0f, 0.0f}, 40.0f,
         [](VolumetricObject& n) {
             n.scale(1.0f, 0.5f, 0.8f);
             n.rotate(vec3(0.0f, 0.0f, 1.0f), 30.0f);
             n.translate(0.2f, -0.1f, 0.0f);
         },
         EdgesAndBall, false, false},
        {"low rate: wide blur passes on an off-centre box", {0.0f, 0.3f, 2.4f}, {1.1f, 0.0f, 0.0f}, 9.0f, none,
         EdgesAndBall, false, false},
        {"box off to the side: its far edge sets the outline, low rate", {0.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 0.0f}, 9.0f,
         [](VolumetricObject& n) { n.translate(2.3f, 0.0f, 0.0f); }, EdgesAndBall, false, false},
        {"small box with the focus inside: the front stack's part outgrows the back's", {0.25f, 0.15f, 1.2f},
         {0.0f, 0.0f, 0.0f}, 40.0f, [](VolumetricObject& n) { n.scale(0.3f, 0.3f, 0.3f); }, EdgesAndBall, false, false},
        {"rate 0: one slice per stack", {0.3f, 0.2f, 1.5f}, {0.0f, 0.0f, 0.0f}, 0.0f, none, EdgesAndBall, false, false},
        {"negative rate", {0.3f, 0.2f, 1.5f}, {0.0f, 0.0f, 0.0f}, -23.0f, none, EdgesAndBall, false, false},
        {"content in a corner, from +z", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 40.0f, none, CornerBall, false, true},
        {"content in a corner, thin densities visible", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 40.0f, none,
         CornerBall, true, true},
        {"thin densities, focus inside, turned box", {0.9f, 0.6f, 1.5f}, {0.0f, 0.0f, 0.0f}, 40.0f,
         [](VolumetricObject& n) { n.rotate(vec3(0.3f, 1.0f, 0.0f), 40.0f); }, CornerBall, true, true},
        {"thin densities, eye inside the box", {-0.3f, 0.4f, 0.2f}, {-0.6f, 0.5f, -1.0f}, 40.0f, none, CornerBall,
         true, false},
        {"thin densities, low rate: slabs longer than a brick", {0.4f, 0.2f, 2.2f}, {0.0f, 0.0f, 0.0f}, 7.0f, none,
         CornerBall, true, false},
        {"thin densities, high rate: back density extrapolated", {0.4f, 0.2f, 2.2f}, {0.0f, 0.0f, 0.0f}, 200.0f,
         none, CornerBall, true, true},
        {"thin densities, rate 0", {0.3f, 0.2f, 1.5f}, {0.0f, 0.0f, 0.0f}, 0.0f, none, CornerBall, true, false},
        {"thin densities, negative rate", {0.3f, 0.2f, 1.5f}, {0.0f, 0.0f, 0.0f}, -23.0f, none, CornerBall, true, true},
    };
    const char* names[] = {"slice 0", "slice 1", "back stack", "front stack", "frame"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.place(*_node);
        _node->setVolumeTexture(_volumes[c.volume]);
        _node->_samplingRate = c.rate;
        _node->_referenceSamplingRate = 40.0f;
        lookAtFrom(c.eye, c.centre);
        buildPipeline(c.thinTable ? _thinTable : nullptr);
        // The variants built for this scene draw it.
        const VolumeTexture& volume = *_volumes[c.volume];
        ASSERT_NE(_pipeline->variantsFor(&volume, _pipeline->slabExtent(*_node, volume)), nullptr);

        const FrameTargets bounded = drawFrame();
        const FrameTargets whole = drawPlain(_wholeWindowProgram, _wholeWindowUniforms);
        EXPECT_EQ(bounded.pingPong, whole.pingPong);
        for (size_t i = 0; i < whole.images.size(); ++i) {
            const Difference d = compareImages(whole.images[i], bounded.images[i]);
            EXPECT_EQ(d.largest, 0) << names[i] << ": " << d.differing << " channels differ";
        }
        // The volume did show (at rate 0 the two slices are the sphere's poles, off the box).
        const std::vector<uint8_t>& stacks = whole.images[2];
        int drawn = 0;
        for (size_t k = 3; k < stacks.size(); k += 4) drawn += stacks[k] > 8;
        if (c.rate != 0.0f) EXPECT_GT(drawn, 0);
        // The content's bound shades no more than the box's, and less where the box is mostly
        // empty (not with the eye inside, nor where slabs reach across the whole box).
        if (_countsFragments) {
            const FrameTargets box = drawPlain(_pipeline->_volumeProgram, _pipeline->_uniforms);
            EXPECT_LE(bounded.fragments, box.fragments);
            if (c.fewerFragments) EXPECT_LT(bounded.fragments, box.fragments);
        }
        _node->_localMatrix = mat4(1.0f);
        _node->_halfExtents = vec3(1.0f);
    }
}

// Strong defocus: the focus behind the box, so the whole box lies in the front stack and its
// near edges, the widest part of its outline, are blurred by every pass on the way to the focal
// plane at a low rate, where each pass is wide. The slices' rectangles must take that spread in:
// a bound without it drops the soft edge against the whole-window slices.
TEST_F(VolumeSliceRectangleTest, StrongDefocusReachesPastTheContentAndTheBoundKeepsIt) {
    // Bone along the box's edges: what shows reaches the box's outline on screen.
    // A small box, so a distance from the focal plane is many of its slices, and a focus far
    // behind it: the circle of confusion grows with both.
    _node->setVolumeTexture(_volumes[EdgesAndBall]);
    _node->scale(0.3f, 0.3f, 0.3f);
    _node->_referenceSamplingRate = 20.0f;
    _node->_samplingRate = 20.0f;
    lookAtFrom(vec3(0.0f, 0.0f, 1.4f), vec3(0.0f));
    buildPipeline(nullptr);
    const VolumeTexture& volume = *_volumes[EdgesAndBall];
    ASSERT_NE(_pipeline->variantsFor(&volume, _pipeline->slabExtent(*_node, volume)), nullptr);

    _node->_hasFocusPoint = true;
    _node->_focusPoint = vec3(0.0f, 0.0f, -12.0f);  // far behind the box
    const FrameTargets blurred = drawFrame();
    const FrameTargets whole = drawPlain(_wholeWindowProgram, _wholeWindowUniforms);
    _node->_focusPoint = vec3(0.0f, 0.0f, 1.0f);  // on its near face: the edges sharp
    const FrameTargets sharp = drawPlain(_wholeWindowProgram, _wholeWindowUniforms);
    _node->_hasFocusPoint = false;

    // Pixels of the frame the blur alone reaches: clear of the volume when the edges are sharp.
    const std::vector<uint8_t>& frontStack = whole.images[3];
    const std::vector<uint8_t>& sharpFront = sharp.images[3];
    int reached = 0;
    for (size_t k = 3; k < frontStack.size(); k += 4) reached += sharpFront[k] == 0 && frontStack[k] > 0;
    EXPECT_GT(reached, 100) << "the blur should spread the edges past their sharp outline";
    for (size_t i = 0; i < whole.images.size(); ++i) EXPECT_EQ(blurred.images[i], whole.images[i]) << "target " << i;
    _node->_localMatrix = mat4(1.0f);
    _node->_halfExtents = vec3(1.0f);
}

// A volume given to the node after the pipeline was built (another scan, or a benchmark's own
// volume) is drawn with variants of its own from its first full frame, not with the plain
// program over the whole box: the same image, fewer fragments where its content leaves most of
// the box empty.
TEST_F(VolumeSliceRectangleTest, AVolumeGivenLaterGetsItsOwnVariants) {
    _node->setVolumeTexture(_volumes[EdgesAndBall]);
    _node->_referenceSamplingRate = 40.0f;
    _node->_samplingRate = 40.0f;
    lookAtFrom(vec3(0.0f, 0.0f, 3.0f), vec3(0.0f));
    buildPipeline(nullptr);
    _node->setVolumeTexture(_volumes[CornerBall]);
    const VolumeTexture& later = *_volumes[CornerBall];
    ASSERT_EQ(_pipeline->variantsFor(&later, _pipeline->slabExtent(*_node, later)), nullptr);

    const FrameTargets bounded = drawFrame();
    EXPECT_NE(_pipeline->variantsFor(&later, _pipeline->slabExtent(*_node, later)), nullptr);
    const FrameTargets whole = drawPlain(_wholeWindowProgram, _wholeWindowUniforms);
    for (size_t i = 0; i < whole.images.size(); ++i) EXPECT_EQ(bounded.images[i], whole.images[i]) << "target " << i;
    if (_countsFragments) {
        const FrameTargets box = drawPlain(_pipeline->_volumeProgram, _pipeline->_uniforms);
        // About 0.56 here.
        EXPECT_LT(bounded.fragments * 4, box.fragments * 3);
    }

    // A volume that is gone takes its variants with it.
    testing::internal::CaptureStdout();
    std::shared_ptr<VolumeTexture> passing = loadVolume("passing.dat", cornerBallVolumeFile());
    testing::internal::GetCapturedStdout();
    const VolumeTexture* passingAddress = passing.get();
    _node->setVolumeTexture(passing);
    drawFrame();
    EXPECT_NE(_pipeline->variantsFor(passingAddress, _pipeline->slabExtent(*_node, *passing)), nullptr);
    _node->setVolumeTexture(_volumes[CornerBall]);
    passing.reset();
    drawFrame();
    for (const VolumeRenderingPipeline::ProgramVariants& v : _pipeline->_variants) EXPECT_NE(v.volume, passingAddress);
}

// Slices hidden behind opaque material are left out of the back stack per pixel. The frame must
// stay within one 8-bit step of the frame with every slice drawn (focus in front of, inside and
// behind the volume, the eye inside the box, a low rate, a small box far behind the focal plane,
// a crop box), and shade fewer samples where the block hides the wall. Shaded samples are counted past the
// depth test: llvmpipe counts a fragment-shader invocation also for a fragment its depth test
// then drops unshaded.
TEST_F(VolumeSliceRectangleTest, HiddenSlicesLeftOutKeepTheImageWithinAStep) {
    struct Case {
        const char* name;
        vec3 eye, centre;
        float rate;
        bool hasFocus;
        vec3 focus;  // the volume's -1..1 coordinates
        bool fewerFragments;
        float scale = 1.0f;
        vec3 cropMax = vec3(0.0f);  // a crop box from (-1, -1, -1) when set
        Volume volume = DenseCore;
        // Only slices past the end of what shows are left out: the image is the same to the bit.
        bool exact = false;
    };
    const Case cases[] = {
        {"from +z, the focal plane in front of the volume", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 60.0f, false, {},
         true},
        {"from the side and above", {2.2f, 1.2f, 1.6f}, {0.0f, 0.0f, 0.0f}, 60.0f, false, {}, true},
        {"low rate: the blur's passes are wide", {0.3f, 0.2f, 2.6f}, {0.0f, 0.0f, 0.0f}, 12.0f, false, {}, false},
        {"focus inside the volume", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 60.0f, true, {0.0f, 0.0f, 0.3f}, false},
        {"focus in front of the volume, between it and the eye", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 60.0f,
         true, {0.0f, 0.0f, 1.6f}, true},
        // Focus inside the block, the half x > 0 cropped away: the front stack turns opaque over
        // the block with an edge as sharp as the crop, and what lies behind the block blurs out
        // past that edge, where nothing in front hides it.
        {"focus inside the block, a crop's sharp edge", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 60.0f, true,
         {0.0f, 0.0f, 0.3f}, true, 1.0f, {0.0f, 1.0f, 1.0f}},
        {"focus behind the volume: all in the front stack", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 60.0f, true,
         {0.0f, 0.0f, -3.0f}, false},
        {"eye inside the box", {0.1f, 0.05f, 0.8f}, {0.0f, 0.0f, -1.0f}, 60.0f, false, {}, false},
        // A small box far behind the focal plane: the blur spreads what is left out by several
        // pixels, so the blocks near the block's outline must be drawn.
        {"strong defocus: a small box far behind the focal plane", {0.0f, 0.0f, 4.5f}, {0.0f, 0.0f, 0.0f}, 60.0f,
         false, {}, false, 0.25f},
        // What the crop cuts away hides nothing: here most of the block's depth.
        {"crop box cutting away the block's near part", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 60.0f, false, {},
         false, 1.0f, {1.0f, 1.0f, 0.25f}},
        // A ball in air: past its far side nothing shows, but what the blur carries in from
        // beside it, from up to the box's far side.
        {"a ball in air: nothing past its far side", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 60.0f, false, {}, true,
         1.0f, {}, CornerBall, true},
        {"a ball in air, strong defocus", {0.0f, 0.0f, 4.5f}, {0.0f, 0.0f, 0.0f}, 60.0f, false, {}, true, 0.25f, {},
         CornerBall, true},
        {"a ball in air from the side, low rate", {2.2f, 1.2f, 1.6f}, {0.0f, 0.0f, 0.0f}, 12.0f, false, {}, true,
         1.0f, {}, CornerBall, true},
        {"a ball in air, focus on the ball", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 60.0f, true,
         {-0.59f, 0.53f, -0.53f}, true, 1.0f, {}, CornerBall, true},
        {"edges, a wall and a ball from the side", {2.2f, 1.2f, 1.6f}, {0.0f, 0.0f, 0.0f}, 60.0f, false, {}, true,
         1.0f, {}, EdgesAndBall},
        {"a sharp ball in air, close", {0.3f, -0.2f, 2.2f}, {0.0f, 0.0f, 0.0f}, 120.0f, false, {}, true, 1.0f, {},
         HardBall, true},
        // The focus behind what shows: the front stack holds it, and its slices in front of it
        // are left out in pairs (the sharp ball turns opaque, so its opaque marks skip slices too).
        {"a ball in air, focus behind the box: all in the front stack", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f},
         60.0f, true, {0.0f, 0.0f, -3.0f}, true, 1.0f, {}, CornerBall, true},
        {"a ball in air from the side, focus on the far corner, low rate", {2.2f, 1.2f, 1.6f}, {0.0f, 0.0f, 0.0f},
         12.0f, true, {-1.0f, -1.0f, -1.0f}, true, 1.0f, {}, CornerBall, true},
        {"a small ball far in front of the focal plane", {0.0f, 0.0f, 4.5f}, {0.0f, 0.0f, 0.0f}, 60.0f, true,
         {0.0f, 0.0f, -12.0f}, true, 0.25f, {}, CornerBall, true},
        {"a sharp ball in air, focus past it", {0.3f, -0.2f, 2.2f}, {0.0f, 0.0f, 0.0f}, 120.0f, true,
         {0.0f, 0.0f, -0.9f}, true, 1.0f, {}, HardBall, true},
        {"a small sharp ball far in front of the focal plane", {0.0f, 0.0f, 4.5f}, {0.0f, 0.0f, 0.0f}, 60.0f, true,
         {0.0f, 0.0f, -12.0f}, true, 0.25f, {}, HardBall, true},
        {"a sharp ball far in front of the focal plane, low rate", {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 12.0f, true,
         {0.0f, 0.0f, -12.0f}, true, 0.5f, {}, HardBall, true},
        // Inside the tissue, the focus in the air: nothing of the front stack is clear, while the
        // back stack has clear space in front of the wall.
        {"inside a tissue layer, focus in the air before a wall", {0.0f, 0.0f, 0.95f}, {0.0f, 0.0f, -1.0f}, 60.0f,
         true, {0.0f, 0.0f, 0.0f}, true, 1.0f, {}, LayerAndWall, true},
    };
    const char* names[] = {"slice 0", "slice 1", "back stack", "front stack", "frame"};
    _node->_referenceSamplingRate = 40.0f;
    int culledCases = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _node->setVolumeTexture(_volumes[c.volume]);
        _node->_localMatrix = mat4(1.0f);
        _node->_halfExtents = vec3(1.0f);
        _node->scale(c.scale, c.scale, c.scale);
        _node->_samplingRate = c.rate;
        _node->_hasFocusPoint = c.hasFocus;
        _node->_focusPoint = c.focus;
        _node->_cropping = c.cropMax != vec3(0.0f);
        _node->_cropMin = vec3(-1.0f);
        _node->_cropMax = _node->_cropping ? c.cropMax : vec3(1.0f);
        lookAtFrom(c.eye, c.centre);
        buildPipeline(nullptr);
        _pipeline->_occlusionCulling = false;
        const FrameTargets everything = drawFrame();
        _pipeline->_occlusionCulling = true;
        const FrameTargets culled = drawFrame();
        // The stacks and the frame; the slice targets differ where a stack left slices out.
        for (size_t i = 2; i < everything.images.size(); ++i) {
            const Difference d = compareImages(everything.images[i], culled.images[i]);
            EXPECT_LE(d.largest, c.exact ? 0 : 1) << names[i] << ": " << d.differing << " channels differ";
        }
        EXPECT_LE(culled.samplesPassed, everything.samplesPassed);
        if (c.fewerFragments) EXPECT_LT(culled.samplesPassed, everything.samplesPassed);
        culledCases += culled.samplesPassed < everything.samplesPassed;
    }
    _node->_hasFocusPoint = false;
    _node->_cropping = false;
    _node->_cropMax = vec3(1.0f);
    _node->_localMatrix = mat4(1.0f);
    _node->_halfExtents = vec3(1.0f);
    EXPECT_GT(culledCases, 0);
}
