// The process-wide caches, ModelData and the sky cube mesh on the GPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ResourceCache.h"
#include "ResourceTestHelpers.h"
#include "gl/GLSLProgram.h"
#include "gl/ImageBuilders.h"
#include "gl/Texture.h"
#include "gl/VolumeTexture.h"
#include "scene/ModelData.h"
#include "volume/VolumeDescription.h"

using namespace VantorEngine;
using namespace ResourceTests;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

class ResourceCacheTest : public ResourceGLTest {
protected:
    void SetUp() override {
        ResourceGLTest::SetUp();
        // When the base set-up failed fatally, gtest skips the test body, so the caches are left
        // alone here as well.
        if (HasFatalFailure()) return;
        clearResourceCaches();
    }
    // Empties the process-wide caches after every test so that the next one starts with empty
    // maps, and GL objects held only by a cache are released.
    void TearDown() override { clearResourceCaches(); }
    // Writes the shader source into the temporary directory and returns its path; each call
    // rewrites the same file and returns the same path.
    std::string vs() { return dir.write("pass.vs", kPassVertexShader); }
    std::string fs() { return dir.write("colour.fs", kColourFragmentShader); }
    TestSupport::TempDir dir;
};

// Runs `f` and returns what it printed on both streams.
template <typename F>
std::string printedBy(F f) {
    // Both streams are captured, so the result is stdout's text followed by stderr's, not
    // interleaved.
    CaptureStdout();
    CaptureStderr();
    f();
    // Flushing pushes any text still buffered by C stdio into the capture before it is read.
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string err = GetCapturedStderr();
    return GetCapturedStdout() + err;
}

TEST_F(ResourceCacheTest, SameShaderPathsCompileOnceAndShareTheProgram) {
    const std::string v = vs();
    const std::string f = fs();
    // The counter's `calls` is compared with the number of programs that should have been compiled
    // while it is alive.
    CreateProgramCounter counter;
    const auto first = getOrCreateProgram(v, f, "");
    const auto second = getOrCreateProgram(v, f, "");
    EXPECT_EQ(first, second);
    EXPECT_NE(first->_id, 0u);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(programCache.size(), 1u);
    // With an empty geometry path and no variant, the key is just the vertex path followed by the
    // fragment path.
    EXPECT_EQ(programCache.count(v + f), 1u);
}

TEST_F(ResourceCacheTest, ADifferentGeometryPathBuildsASecondProgram) {
    const std::string v = vs();
    const std::string f = dir.write("geom.fs", "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    const std::string g = dir.write("pass.gs",
                                    "#version 330 core\nlayout(triangles) in;\n"
                                    "layout(triangle_strip, max_vertices = 3) out;\n"
                                    "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position;"
                                    " EmitVertex(); } EndPrimitive(); }\n");
    CreateProgramCounter counter;
    const auto plain = getOrCreateProgram(v, f, "");
    const auto withGeometry = getOrCreateProgram(v, f, g);
    EXPECT_NE(plain, withGeometry);
    EXPECT_EQ(counter.calls, 2);
    // Adding a geometry path changes the key, so the same two files produce two entries and two
    // compiles.
    EXPECT_EQ(programCache.size(), 2u);
}

TEST_F(ResourceCacheTest, TriplesWithEqualConcatenationsShareOneEntry) {
    const std::string v = vs();
    const std::string f = fs();
    const auto first = getOrCreateProgram(v, f, "");
    // Created after the first build, so only the second request is counted; zero calls means it
    // was served from the cache.
    CreateProgramCounter counter;
    // The vertex path's last two characters moved to the fragment path: the same key.
    const auto second = getOrCreateProgram(v.substr(0, v.size() - 2), v.substr(v.size() - 2) + f, "");
    EXPECT_EQ(first, second);
    EXPECT_EQ(counter.calls, 0);
}

TEST_F(ResourceCacheTest, EachVariantOfTheSameFilesIsBuiltOnceAndKeptApartFromThePlainProgram) {
    const std::string v = vs();
    const std::string f = fs();
    CreateProgramCounter counter;
    const auto plain = getOrCreateProgram(v, f, "");
    // An empty variant string gives the same key as leaving it out, so this is a cache hit.
    const auto plainAgain = getOrCreateProgram(v, f, "", "");
    const auto variant = getOrCreateProgram(v, f, "", "#define A");
    const auto variantAgain = getOrCreateProgram(v, f, "", "#define A");
    const auto other = getOrCreateProgram(v, f, "", "#define B");
    EXPECT_EQ(plain, plainAgain);
    EXPECT_EQ(variant, variantAgain);
    EXPECT_NE(plain, variant);
    EXPECT_NE(variant, other);
    // Three compiles: plain, `#define A` and `#define B`; the repeats are hits.
    EXPECT_EQ(counter.calls, 3);
    EXPECT_EQ(programCache.count(v + f), 1u);
    // A variant's key appends a newline and the variant text to the path key.
    EXPECT_EQ(programCache.count(v + f + "\n#define A"), 1u);
}

TEST_F(ResourceCacheTest, TextureIsLoadedOncePerPath) {
    const std::string path = dir.write("a.bmp", TestSupport::makeBMP(2, 2, 0));
    std::shared_ptr<Texture> first;
    // The first load prints exactly one "Reading image" line; the cached second request prints
    // nothing.
    EXPECT_EQ(printedBy([&] { first = getOrCreateTexture(path); }), "Reading image " + path + "\n");
    std::shared_ptr<Texture> second;
    EXPECT_EQ(printedBy([&] { second = getOrCreateTexture(path); }), "");
    EXPECT_EQ(first, second);
    EXPECT_NE(first->_id, 0u);
    // The key is the path as given: another spelling of the same file is another entry.
    std::shared_ptr<Texture> other;
    // The printed text is only swallowed here.
    printedBy([&] { other = getOrCreateTexture(backslashed(path)); });
    EXPECT_NE(other, first);
    EXPECT_EQ(textureCache.size(), 2u);
}

TEST_F(ResourceCacheTest, FailedTextureIsCachedAndNotRetried) {
    // Paths of files that were never written, so both loads fail.
    const std::string bmp = backslashed(dir.file("gone.bmp"));
    const std::string png = backslashed(dir.file("gone.png"));
    std::shared_ptr<Texture> missingBMP;
    std::shared_ptr<Texture> missingPNG;
    EXPECT_NE(printedBy([&] { missingBMP = getOrCreateTexture(bmp); }), "");
    EXPECT_NE(printedBy([&] { missingPNG = getOrCreateTexture(png); }), "");
    EXPECT_EQ(missingBMP->_id, 0u);
    EXPECT_NE(missingPNG->_id, 0u) << "a failed PNG still has its placeholder texture";
    // Repeating the failed requests prints nothing and returns the same objects, so a failure is
    // stored like a success.
    EXPECT_EQ(printedBy([&] {
                  EXPECT_EQ(getOrCreateTexture(bmp), missingBMP);
                  EXPECT_EQ(getOrCreateTexture(png), missingPNG);
              }),
              "");
}

TEST_F(ResourceCacheTest, EmptyTexturePathIsCachedSilentlyWithIdZero) {
    std::shared_ptr<Texture> empty;
    EXPECT_EQ(printedBy([&] { empty = getOrCreateTexture(""); }), "");
    EXPECT_EQ(empty->_id, 0u);
    EXPECT_EQ(textureCache.count(""), 1u);
    EXPECT_EQ(getOrCreateTexture(""), empty);
}

TEST_F(ResourceCacheTest, VolumeTextureIsReadOncePerPath) {
    // A headerless 2 x 2 x 2 volume of 12-bit samples.
    std::string samples;
    for (int i = 0; i < 8; ++i) {
        // Each sample is written low byte first; e.g. i = 7 gives 3500, low byte 172 and high byte
        // 13, and the largest value, 3500, still fits in 12 bits.
        samples += static_cast<char>((i * 500) & 0xff);
        samples += static_cast<char>((i * 500) >> 8);
    }
    VolumeDescription description;
    description._path = backslashed(dir.write("tiny.raw", samples));
    description._width = description._height = description._depth = 2;
    description._bitsPerSample = 12;
    std::shared_ptr<VolumeTexture> first;
    // The first read prints its loading output; a cache hit prints nothing.
    EXPECT_NE(printedBy([&] { first = getOrCreateVolumeTexture(description); }), "");
    std::shared_ptr<VolumeTexture> second;
    EXPECT_EQ(printedBy([&] { second = getOrCreateVolumeTexture(description); }), "");
    EXPECT_EQ(first, second);
    EXPECT_NE(first->_id, 0u);
    // The volume cache is keyed by the description's path.
    EXPECT_EQ(volumeTextureCache.count(description._path), 1u);
}

TEST_F(ResourceCacheTest, ClearingTheCachesDeletesObjectsNobodyElseHolds) {
    auto held = getOrCreateProgram(vs(), fs(), "");
    const GLuint heldId = held->_id;
    GLuint droppedId = 0;
    {
        auto dropped = getOrCreateSkyboxModel();
        droppedId = dropped->_vertexBuffer._id;
    }
    // A program that is still in use is only flagged for deletion by GL, so it is unbound first;
    // otherwise `glIsProgram` could stay true after the last reset.
    held->unbind();
    clearResourceCaches();
    EXPECT_TRUE(programCache.empty());
    EXPECT_FALSE(skyboxModel);
    // Clearing the cache released the last holder, so the vertex buffer was deleted.
    EXPECT_FALSE(glIsBuffer(droppedId));
    EXPECT_TRUE(glIsProgram(heldId)) << "still held by a user";
    held.reset();
    EXPECT_FALSE(glIsProgram(heldId));
}

TEST_F(ResourceCacheTest, SkyboxModelIsBuiltOnceWithThirtySixVertices) {
    const auto model = getOrCreateSkyboxModel();
    EXPECT_EQ(getOrCreateSkyboxModel(), model);
    EXPECT_EQ(skyboxModel, model);
    EXPECT_EQ(model->_name, "skybox");
    EXPECT_EQ(model->_texturePath, "");
    // 6 faces × 2 triangles × 3 vertices = 36.
    EXPECT_EQ(model->_vertexBuffer._vertices.size(), 36u);
    EXPECT_EQ(model->_uvBuffer._uvs.size(), 36u);
    EXPECT_EQ(model->_normalBuffer._normals.size(), 36u);
    EXPECT_EQ(model->_tangentBuffer._tangents, model->_normalBuffer._normals);
    ASSERT_EQ(model->_boundingBoxCorners.size(), 8u);
    // The first and last corners are the all-minimum and all-maximum points of a cube 300 units
    // across.
    EXPECT_EQ(model->_boundingBoxCorners.front(), vec3(-150, -150, -150));
    EXPECT_EQ(model->_boundingBoxCorners.back(), vec3(150, 150, 150));
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, model->_vertexBuffer._id);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // 36 vertices × 3 floats × 4 bytes = 432 bytes on the GPU.
    EXPECT_EQ(size, 36 * 12);
    glBindBuffer(GL_ARRAY_BUFFER, model->_uvBuffer._id);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // 36 UVs × 2 floats × 4 bytes = 288 bytes.
    EXPECT_EQ(size, 36 * 8);
}

TEST_F(ResourceCacheTest, ModelDataUploadsEachListAndStoresTheBox) {
    const std::vector<vec3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<vec2> uvs = {{0, 0}, {1, 0}, {0, 1}};
    const std::vector<vec3> normals(3, vec3(0, 0, 1));
    const std::vector<vec3> tangents(3, vec3(1, 0, 0));
    // Box from (0, 0, 0) to (1, 1, 0); its zero depth makes several corners coincide.
    ModelData model(vertices, uvs, normals, tangents, "triangle", vec3(0, 0, 0), vec3(1, 1, 0));
    EXPECT_EQ(model._vertexBuffer._vertices, vertices);
    EXPECT_EQ(model._uvBuffer._uvs, uvs);
    EXPECT_EQ(model._tangentBuffer._tangents, tangents);
    EXPECT_EQ(model._name, "triangle");
    // Taken with the skybox's first and last corners, these expectations imply bit 2 of the index
    // selects max x, bit 1 max y and bit 0 max z; index 1 is (0, 0, 0) because max z equals min z.
    EXPECT_EQ(model._boundingBoxCorners[1], vec3(0, 0, 0));
    EXPECT_EQ(model._boundingBoxCorners[2], vec3(0, 1, 0));
    EXPECT_EQ(model._boundingBoxCorners[4], vec3(1, 0, 0));
    // Each of the four lists must have been uploaded into a GL buffer object of its own.
    for (GLuint id : {model._vertexBuffer._id, model._uvBuffer._id, model._normalBuffer._id,
                      model._tangentBuffer._id}) {
        EXPECT_TRUE(glIsBuffer(id));
    }
}

}  // namespace
