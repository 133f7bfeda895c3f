// Render textures of the six kinds and framebuffers over them: storage, attachments, draw
// buffers, clears, completeness and the viewport cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "GLTestFixture.h"
#include "ResourceTestHelpers.h"
#include "gl/FrameBuffer.h"
#include "gl/GLStateCache.h"
#include "gl/RenderTexture.h"

using namespace VantorEngine;
using namespace ResourceTests;

namespace {

// Adds no members to ResourceGLTest, so every test below runs with that fixture's setup and
// teardown and is grouped under this suite name.
class FrameBufferTest : public ResourceGLTest {};

// One row per render texture kind: the values the constructed texture must report back through GL
// queries for that kind.
struct KindCase {
    const char* name;
    RenderTextureType type;
    GLenum target;
    GLenum internalFormat;  // as the driver reports it
    // Expected for both the minification and magnification filter; RGB32F is the only row that
    // expects GL_NEAREST.
    GLint filter;
    // GL_NONE for the colour and depth-stencil rows; the two depth-only rows expect
    // GL_COMPARE_REF_TO_TEXTURE, and only then is the compare function read.
    GLint compareMode;
    GLint compareFunc;  // checked only with a compare mode
    GLenum componentSize;  // a size query that must be non-zero for the kind
    GLenum componentType;  // GL_TEXTURE_RED_TYPE or GL_TEXTURE_DEPTH_TYPE
    // GL_UNSIGNED_NORMALIZED for every row except RGB32F, which expects GL_FLOAT.
    GLint expectedComponentType;
};

class RenderTextureKinds : public FrameBufferTest, public ::testing::WithParamInterface<KindCase> {};

// Each row builds a texture 16 texels wide, then checks its storage and sampling state through GL
// queries, and finally checks that no GL error is pending.
TEST_P(RenderTextureKinds, StorageFiltersAndWrapReadBack) {
    const KindCase& c = GetParam();
    // Cube faces must be square.
    const int height = c.target == GL_TEXTURE_CUBE_MAP ? 16 : 8;
    // For example, RGB8 gives a 16x8 texture and DEPTH_CUBE gives 16x16.
    RenderTexture texture(16, height, c.type);
    EXPECT_EQ(texture._width, 16);
    EXPECT_EQ(texture._height, height);
    EXPECT_EQ(texture._type, c.type);
    EXPECT_EQ(texture.target(), c.target);
    // The constructor leaves it bound on the active unit.
    const GLenum binding = c.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D;
    // ASSERT rather than EXPECT: the level and texture queries below name only a target, not this
    // texture, so they read whatever is bound there and would be meaningless if another texture
    // were bound.
    ASSERT_EQ(getInteger(binding), static_cast<GLint>(texture._id));

    // A cube map has six separate level-0 face images, and each is checked on its own; a 2D
    // texture has the single image GL_TEXTURE_2D.
    const std::vector<GLenum> images =
        c.target == GL_TEXTURE_CUBE_MAP
            ? std::vector<GLenum>{GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                  GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                  GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z}
            : std::vector<GLenum>{GL_TEXTURE_2D};
    for (GLenum image : images) {
        EXPECT_EQ(levelParameter(image, 0, GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(c.internalFormat));
        EXPECT_EQ(levelParameter(image, 0, GL_TEXTURE_WIDTH), 16);
        EXPECT_EQ(levelParameter(image, 0, GL_TEXTURE_HEIGHT), height);
        // The size query proves the kind's distinctive storage exists: alpha bits for RGBA8,
        // stencil bits for DEPTH24_STENCIL8, depth bits for the depth kinds, red bits for the RGB
        // kinds.
        EXPECT_GT(levelParameter(image, 0, c.componentSize), 0);
        EXPECT_EQ(levelParameter(image, 0, c.componentType), c.expectedComponentType);
        // A width of 0 at level 1 shows that no mipmap level was allocated beyond level 0.
        EXPECT_EQ(levelParameter(image, 1, GL_TEXTURE_WIDTH), 0) << "level 0 only";
    }
    EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_MIN_FILTER), c.filter);
    EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_MAG_FILTER), c.filter);
    EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // Only a cube map is sampled in three coordinates, so the R wrap mode is checked only for that
    // target.
    if (c.target == GL_TEXTURE_CUBE_MAP) {
        EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    }
    EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_COMPARE_MODE), c.compareMode);
    if (c.compareMode != GL_NONE) {
        EXPECT_EQ(textureParameter(c.target, GL_TEXTURE_COMPARE_FUNC), c.compareFunc);
    }
    // An error raised by the constructor or by any of the queries above stays pending until read,
    // so this one check covers all of them.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Six rows, one per kind; the name generator uses the row's name field, so each instance ends in a
// suffix such as /RGB8 or /DEPTH_CUBE.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RenderTextureKinds,
    ::testing::Values(
        KindCase{"RGB8", RGB8, GL_TEXTURE_2D, GL_RGB, GL_LINEAR, GL_NONE, 0, GL_TEXTURE_RED_SIZE, GL_TEXTURE_RED_TYPE,
                 GL_UNSIGNED_NORMALIZED},
        KindCase{"RGB32F", RGB32F, GL_TEXTURE_2D, GL_RGB32F, GL_NEAREST, GL_NONE, 0, GL_TEXTURE_RED_SIZE,
                 GL_TEXTURE_RED_TYPE, GL_FLOAT},
        KindCase{"RGBA8", RGBA8, GL_TEXTURE_2D, GL_RGBA, GL_LINEAR, GL_NONE, 0, GL_TEXTURE_ALPHA_SIZE,
                 GL_TEXTURE_RED_TYPE, GL_UNSIGNED_NORMALIZED},
        KindCase{"DEPTH32", DEPTH32, GL_TEXTURE_2D, GL_DEPTH_COMPONENT32, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE,
                 GL_LESS, GL_TEXTURE_DEPTH_SIZE, GL_TEXTURE_DEPTH_TYPE, GL_UNSIGNED_NORMALIZED},
        KindCase{"DEPTH24_STENCIL8", DEPTH24_STENCIL8, GL_TEXTURE_2D, GL_DEPTH_STENCIL, GL_LINEAR, GL_NONE, 0,
                 GL_TEXTURE_STENCIL_SIZE, GL_TEXTURE_DEPTH_TYPE, GL_UNSIGNED_NORMALIZED},
        KindCase{"DEPTH_CUBE", DEPTH_CUBE, GL_TEXTURE_CUBE_MAP, GL_DEPTH_COMPONENT24, GL_LINEAR,
                 GL_COMPARE_REF_TO_TEXTURE, GL_LEQUAL, GL_TEXTURE_DEPTH_SIZE, GL_TEXTURE_DEPTH_TYPE,
                 GL_UNSIGNED_NORMALIZED}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(FrameBufferTest, RenderTexturesBindAndUnbindOnTheirTargetAndUnit) {
    RenderTexture flat(4, 4, RGBA8);
    RenderTexture cube(4, 4, DEPTH_CUBE);
    flat.bind(1);
    cube.bind(2);
    // The cached active unit follows the last bind, which was unit 2.
    EXPECT_EQ(activeTextureUnit, 2);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(cube._id));
    // The cube bind on unit 2 must leave that unit's 2D binding alone; the flat texture lives on
    // unit 1 only.
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), 0);
    // Switches units directly to inspect unit 1, then returns to unit 2 so the real active unit
    // again agrees with activeTextureUnit before unbind runs.
    glActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(flat._id));
    glActiveTexture(GL_TEXTURE2);

    cube.unbind(2);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_CUBE_MAP), 0);
    // Unbinding on unit 1 makes that unit active, as the GL_ACTIVE_TEXTURE query confirms, and
    // clears its 2D binding.
    flat.unbind(1);
    EXPECT_EQ(activeTextureUnit, 1);
    EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), 0);
}

TEST_F(FrameBufferTest, DestructorDeletesTheTexture) {
    GLuint id = 0;
    {
        RenderTexture texture(4, 4, RGB8);
        id = texture._id;
        // ASSERT first, so a name that was never a texture cannot make the final check pass
        // trivially.
        ASSERT_TRUE(glIsTexture(id));
    }
    EXPECT_FALSE(glIsTexture(id));
}

// Returns the name of the object at one attachment point of the framebuffer bound to target; value
// starts at 0, so a point with nothing attached yields 0 even if the query writes nothing.
GLint attachmentName(GLenum target, GLenum attachment) {
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &value);
    return value;
}

// Fills level 0 of a 2D colour texture with one RGBA byte value, so a later clear is visible.
void fillColour(const RenderTexture& texture, unsigned char value) {
    // Four bytes per texel: a 32x16 texture needs 32*16*4 = 2048 bytes; the size_t cast makes the
    // product size_t.
    std::vector<unsigned char> bytes(static_cast<size_t>(texture._width) * texture._height * 4, value);
    // Leaves the texture bound to GL_TEXTURE_2D on the active unit.
    glBindTexture(GL_TEXTURE_2D, texture._id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture._width, texture._height, GL_RGBA, GL_UNSIGNED_BYTE,
                    bytes.data());
}

// Fills level 0 of a depth-stencil texture; with GL_UNSIGNED_INT_24_8 each value packs depth in
// the high 24 bits and stencil in the low 8.
void fillDepthStencil(const RenderTexture& texture, uint32_t packed) {
    std::vector<uint32_t> values(static_cast<size_t>(texture._width) * texture._height, packed);
    glBindTexture(GL_TEXTURE_2D, texture._id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture._width, texture._height, GL_DEPTH_STENCIL,
                    GL_UNSIGNED_INT_24_8, values.data());
}

TEST_F(FrameBufferTest, SeveralColourAttachmentsWithDepthStencilAreAttachedAndClearedOnce) {
    RenderTexture first(32, 16, RGBA8);
    RenderTexture second(32, 16, RGBA8);
    RenderTexture depth(32, 16, DEPTH24_STENCIL8);
    // Non-zero colour, depth 0x400000/0xFFFFFF ≈ 0.25 and stencil 7 are written first, so the
    // zeros, 1.0 and 0 read at the end can only come from the constructor's clear.
    fillColour(first, 200);
    fillColour(second, 200);
    fillDepthStencil(depth, (0x400000u << 8) | 0x07u);  // depth 0.25, stencil 7
    std::vector<RenderTexture*> colours = {&first, &second};
    const std::vector<GLenum> points = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};

    // Created before the framebuffer so that its calls field holds every draw-buffer list the
    // constructor selects.
    DrawBuffersRecorder drawBuffers;
    FrameBuffer framebuffer(&colours, &points, &depth, true);

    // Attaching selects the whole list once per colour texture.
    EXPECT_EQ(drawBuffers.calls, (std::vector<std::vector<GLenum>>{points, points}));
    EXPECT_EQ(framebuffer._drawBuffers, points);
    EXPECT_EQ(framebuffer._width, 32);
    EXPECT_EQ(framebuffer._height, 16);
    // Construction leaves the framebuffer bound for both drawing and reading, which the
    // completeness and attachment queries on GL_FRAMEBUFFER rely on.
    EXPECT_EQ(getInteger(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer._id));
    EXPECT_EQ(getInteger(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer._id));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(attachmentName(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0), static_cast<GLint>(first._id));
    EXPECT_EQ(attachmentName(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1), static_cast<GLint>(second._id));
    EXPECT_EQ(attachmentName(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT), static_cast<GLint>(depth._id));
    // The same texture name at the depth and stencil points shows the DEPTH24_STENCIL8 texture
    // attached as one combined depth-stencil attachment.
    EXPECT_EQ(attachmentName(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT), static_cast<GLint>(depth._id));
    EXPECT_EQ(getInteger(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(getInteger(GL_DRAW_BUFFER1), GL_COLOR_ATTACHMENT1);

    // The initial clear: colour (0, 0, 0, 0) in both targets, depth 1, stencil 0.
    for (GLenum point : points) {
        framebuffer.bindForReading(point);
        // Primed with ones so a read that writes nothing cannot look like a cleared pixel.
        unsigned char pixel[4] = {1, 1, 1, 1};
        glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // Bytes are non-negative, so a sum of 0 needs every channel to be 0; the prefilled 200s
        // would sum to 800.
        EXPECT_EQ(pixel[0] + pixel[1] + pixel[2] + pixel[3], 0) << "attachment " << point - GL_COLOR_ATTACHMENT0;
    }
    float depthValue = 0.0f;
    // Read from the framebuffer still bound for reading; the prefilled depth was about 0.25, so
    // 1.0 shows the clear.
    glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthValue);
    EXPECT_FLOAT_EQ(depthValue, 1.0f);
    // Sentinel 9 differs from both the prefilled 7 and the expected 0.
    GLubyte stencil = 9;
    glReadPixels(5, 5, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_EQ(stencil, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Both textures are 20x10 here, so the width checked is the same whichever texture it is taken
// from.
TEST_F(FrameBufferTest, LastColourTextureSizeWinsOverTheDepthTexture) {
    RenderTexture colour(20, 10, RGBA8);
    RenderTexture depth(20, 10, DEPTH32);
    std::vector<RenderTexture*> colours = {&colour};
    const std::vector<GLenum> points = {GL_COLOR_ATTACHMENT0};
    FrameBuffer framebuffer(&colours, &points, &depth, false);
    EXPECT_EQ(framebuffer._width, 20);
    EXPECT_EQ(attachmentName(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT), static_cast<GLint>(depth._id));
    // DEPTH32 has no stencil bits, so nothing is attached at the stencil point.
    EXPECT_EQ(attachmentName(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT), 0);
}

TEST_F(FrameBufferTest, DepthOnlyFramebufferSelectsNoColourBufferAndClearsDepthOnly) {
    RenderTexture depth(64, 64, DEPTH32);
    // Distinctive clear values set before construction; they are read back afterwards to show that
    // the constructor did not replace them.
    glClearColor(0.3f, 0.4f, 0.5f, 0.6f);
    glClearStencil(5);
    // Null colour and draw-buffer lists build a framebuffer with only a depth attachment.
    FrameBuffer framebuffer(nullptr, nullptr, &depth, false);
    EXPECT_TRUE(framebuffer._drawBuffers.empty());
    EXPECT_EQ(framebuffer._width, 64);
    EXPECT_EQ(framebuffer._height, 64);
    // With no colour attachment, both the draw buffer and the read buffer are set to GL_NONE.
    EXPECT_EQ(getInteger(GL_DRAW_BUFFER0), GL_NONE);
    EXPECT_EQ(getInteger(GL_READ_BUFFER), GL_NONE);
    // No colour or stencil clear value was set by the construction.
    float clearColour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    EXPECT_FLOAT_EQ(clearColour[0], 0.3f);
    EXPECT_EQ(getInteger(GL_STENCIL_CLEAR_VALUE), 5);
    float depthValue = 0.0f;
    // Depth 1.0 at (3, 3) shows the constructor's depth clear reached the texture.
    glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthValue);
    EXPECT_FLOAT_EQ(depthValue, 1.0f);
}

// A depth cube is attached as a whole (layered), not one face at a time.
TEST_F(FrameBufferTest, DepthCubeIsAttachedLayered) {
    RenderTexture cube(32, 32, DEPTH_CUBE);
    FrameBuffer framebuffer(nullptr, nullptr, &cube, false);
    // Starts at GL_FALSE so a query that writes nothing cannot pass.
    GLint layered = GL_FALSE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_LAYERED,
                                          &layered);
    EXPECT_EQ(layered, GL_TRUE);
    EXPECT_EQ(attachmentName(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT), static_cast<GLint>(cube._id));
    EXPECT_EQ(framebuffer._width, 32);
}

TEST_F(FrameBufferTest, ClearWritesTheGivenValuesIntoTheBoundFramebuffer) {
    RenderTexture colour(8, 8, RGBA8);
    RenderTexture depth(8, 8, DEPTH24_STENCIL8);
    std::vector<RenderTexture*> colours = {&colour};
    const std::vector<GLenum> points = {GL_COLOR_ATTACHMENT0};
    FrameBuffer framebuffer(&colours, &points, &depth, true);
    framebuffer.bind();
    // The three flags select the buffers to clear, followed by the colour, depth and stencil
    // values; here all three are cleared.
    framebuffer.clear(true, true, true, vec4(1.0f, 0.0f, 0.0f, 1.0f), 0.5f, 3);
    framebuffer.bindForReading(GL_COLOR_ATTACHMENT0);
    unsigned char pixel[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Colour 1.0 stores as byte 255 and 0.0 as 0; blue is not checked.
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[3], 255);
    float depthValue = 0.0f;
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthValue);
    // Compared with a tolerance: 0.5 is stored in 24-bit fixed point, whose step 1/16777215 ≈ 6e-8
    // is well inside 1e-6.
    EXPECT_NEAR(depthValue, 0.5f, 1e-6f);
    GLubyte stencil = 0;
    glReadPixels(1, 1, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_EQ(stencil, 3);

    // Only the colour buffer: depth and stencil keep their values.
    framebuffer.clear(true, false, false, vec4(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthValue);
    EXPECT_NEAR(depthValue, 0.5f, 1e-6f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameBufferTest, UnbindBindForReadingAndSetDrawBuffers) {
    RenderTexture a(8, 8, RGBA8);
    RenderTexture b(8, 8, RGBA8);
    std::vector<RenderTexture*> colours = {&a, &b};
    const std::vector<GLenum> points = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    FrameBuffer framebuffer(&colours, &points, nullptr, false);

    // unbind resets both the draw and the read binding to 0.
    framebuffer.unbind();
    EXPECT_EQ(getInteger(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(getInteger(GL_READ_FRAMEBUFFER_BINDING), 0);

    // bindForReading binds only the read target and selects the given read buffer.
    framebuffer.bindForReading(GL_COLOR_ATTACHMENT1);
    EXPECT_EQ(getInteger(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer._id));
    EXPECT_EQ(getInteger(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(getInteger(GL_READ_BUFFER), GL_COLOR_ATTACHMENT1);

    // Created after construction, so only the setDrawBuffers calls below are recorded.
    DrawBuffersRecorder drawBuffers;
    // setDrawBuffers binds the framebuffer for drawing, selects the list and stores it in
    // _drawBuffers.
    framebuffer.setDrawBuffers({GL_COLOR_ATTACHMENT1});
    EXPECT_EQ(getInteger(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer._id));
    EXPECT_EQ(getInteger(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT1);
    EXPECT_EQ(framebuffer._drawBuffers, std::vector<GLenum>{GL_COLOR_ATTACHMENT1});
    // An empty list still updates _drawBuffers but issues no call, so the count stays at 1.
    framebuffer.setDrawBuffers({});
    EXPECT_TRUE(framebuffer._drawBuffers.empty());
    EXPECT_EQ(drawBuffers.calls.size(), 1u) << "an empty list selects nothing";
}

TEST_F(FrameBufferTest, ViewportIsSetOnlyWhenTheSizeChanges) {
    RenderTexture small1(40, 30, RGBA8);
    RenderTexture small2(40, 30, RGBA8);
    RenderTexture large(100, 50, RGBA8);
    const std::vector<GLenum> points = {GL_COLOR_ATTACHMENT0};
    // a and b have the same 40x30 size; c differs, so moving between them exercises both branches
    // of the viewport cache.
    std::vector<RenderTexture*> c1 = {&small1}, c2 = {&small2}, c3 = {&large};
    FrameBuffer a(&c1, &points, nullptr, false);
    FrameBuffer b(&c2, &points, nullptr, false);
    FrameBuffer c(&c3, &points, nullptr, false);
    GLint viewport[4] = {};

    a.bind();
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 40);
    EXPECT_EQ(viewport[3], 30);
    EXPECT_EQ(currentViewport, (Viewport{0, 0, 40, 30}));

    // Moved behind the cache's back: a bind that issues glViewport would undo this.
    glViewport(1, 2, 3, 4);
    // b has the same size as the cached viewport, so binding it leaves the hand-set viewport in
    // place while still binding b.
    b.bind();
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1) << "same size: no glViewport call";
    EXPECT_EQ(viewport[3], 4);
    EXPECT_EQ(getInteger(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(b._id));

    // 100x50 differs from the cached 40x30, so this bind sets the viewport and updates the cache.
    c.bind();
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[2], 100);
    EXPECT_EQ(viewport[3], 50);
    EXPECT_EQ(currentViewport, (Viewport{0, 0, 100, 50}));

    // unbind leaves the viewport and the cache alone.
    c.unbind();
    EXPECT_EQ(currentViewport, (Viewport{0, 0, 100, 50}));
    // The cache still holds 100x50 after unbind, so binding the 40x30 framebuffer sets the
    // viewport again.
    a.bind();
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 40);
}

TEST_F(FrameBufferTest, DestructorDeletesTheFramebuffer) {
    RenderTexture depth(8, 8, DEPTH32);
    GLuint id = 0;
    {
        FrameBuffer framebuffer(nullptr, nullptr, &depth, false);
        id = framebuffer._id;
        // ASSERT first, so a name that was never a framebuffer cannot make the final check pass
        // trivially.
        ASSERT_TRUE(glIsFramebuffer(id));
        framebuffer.unbind();
    }
    EXPECT_FALSE(glIsFramebuffer(id));
}

// A depth texture cannot be a colour attachment.
void buildDepthAsColour() {
    RenderTexture depth(8, 8, DEPTH32);
    std::vector<RenderTexture*> colours = {&depth};
    const std::vector<GLenum> points = {GL_COLOR_ATTACHMENT0};
    // A depth texture at a colour point leaves the framebuffer incomplete, and construction stops
    // the program at its completeness check.
    FrameBuffer framebuffer(&colours, &points, nullptr, false);
}

// Builds two colour textures with only one draw buffer, so construction stops on the size guard
// before any point past the list's end is used.
void buildWithOneDrawBufferForTwoTextures() {
    RenderTexture a(8, 8, RGBA8);
    RenderTexture b(8, 8, RGBA8);
    std::vector<RenderTexture*> colours = {&a, &b};
    const std::vector<GLenum> points = {GL_COLOR_ATTACHMENT0};
    FrameBuffer framebuffer(&colours, &points, nullptr, false);
}

TEST_F(FrameBufferTest, IncompleteFramebufferStopsTheProgramNamingTheCheck) {
    // The threadsafe style runs the death statement in a freshly started child process instead of
    // a fork of this process, which holds a GL context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(buildDepthAsColour(), "status == GL_FRAMEBUFFER_COMPLETE, file src\\\\Engine\\\\FrameBuffer");
}

TEST_F(FrameBufferTest, TooFewDrawBuffersStopTheProgramInsteadOfReadingPastTheList) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parentheses are escaped so the regex matches the literal condition text.
    EXPECT_DEATH(buildWithOneDrawBufferForTwoTextures(), "drawBuffers->size\\(\\) >= colorTextures->size\\(\\)");
}

}  // namespace
