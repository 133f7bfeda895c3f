// Image textures: extension dispatch, the BMP, DDS, PNG and JPEG loaders with their failures,
// and texture-unit selection through the activeTextureUnit cache.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ResourceTestHelpers.h"
#include "gl/GLSLProgram.h"
#include "gl/GLStateCache.h"
#include "gl/ImageBuilders.h"
#include "gl/RenderTexture.h"
#include "gl/Texture.h"
#include "gl/VertexBuffer.h"

using namespace VantorEngine;
using namespace ResourceTests;
using namespace TestSupport;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Checks that Texture picks its loader by file extension, regardless of letter case or backslash
// separators. It also checks that BMP, DDS, PNG and JPEG images upload with the expected texels,
// levels and sampling parameters, and that each refused file leaves id 0 with a stdout message.
// Each test writes an image into the fixture's TempDir and builds the Texture through load(),
// which captures both console streams. It then queries the texture the loader left bound on
// GL_TEXTURE_2D. The last tests count texture-unit selections to show that bind and unbind, for
// Texture and RenderTexture alike, select a unit only when it differs from the shared
// activeTextureUnit cache.
class TextureTest : public ResourceGLTest {
protected:
    void SetUp() override {
        ResourceGLTest::SetUp();
        // After a fatal failure in the base setup, the pixel-store calls are skipped.
        if (HasFatalFailure()) return;
        // An unpack alignment of 4 is the GL default, set here explicitly so the alignment tests
        // start from a known value. A pack alignment of 1 lets readBGR and readRGBA receive
        // unpadded rows, e.g. a 3-texel BGR row as 9 bytes rather than 12.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    // Each test's image files are written here.
    TempDir dir;
};

// Level-0 texels of the bound 2D texture as tightly packed BGR rows, bottom row first.
std::vector<unsigned char> readBGR(int width, int height) {
    // The size assumes rows without padding, which holds only because SetUp sets the pack
    // alignment to 1.
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 3);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// Width and height must be those of the chosen level, e.g. 1 x 1 for level 3 of an 8 x 8 texture,
// or the vector will not match what GL writes.
std::vector<unsigned char> readRGBA(GLenum target, int level, int width, int height) {
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 4);
    glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// The bmpPixel pattern without row padding.
std::vector<unsigned char> expectedBGR(int width, int height) {
    // Pixels are appended x fastest, then y, the order readBGR returns, so the two vectors compare
    // byte for byte.
    std::vector<unsigned char> bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char bgr[3];
            bmpPixel(x, y, bgr);
            for (unsigned char channel : bgr) bytes.push_back(channel);
        }
    }
    return bytes;
}

// One load's result: the texture plus all it printed, so a test can check messages alongside the
// GL state.
struct Loaded {
    std::unique_ptr<Texture> texture;
    std::string out;
    std::string err;
};

// Both streams are captured before construction. The flushes push text still held in C stdio
// buffers into the captured streams before they are read, so printf output is not lost.
Loaded load(const std::string& path) {
    Loaded loaded;
    CaptureStdout();
    CaptureStderr();
    loaded.texture = std::make_unique<Texture>(path);
    std::fflush(stdout);
    std::fflush(stderr);
    loaded.err = GetCapturedStderr();
    loaded.out = GetCapturedStdout();
    return loaded;
}

TEST_F(TextureTest, BMPUploadsPaddedRowsBottomUpWithMipmaps) {
    // Width 3: 9 bytes per row padded to 12 in the file.
    const std::string path = dir.write("pattern.bmp", makeBMP(3, 2, 24));
    // The 24 passed above equals the padded pixel data: 2 rows of 12 bytes.
    const Loaded loaded = load(path);
    ASSERT_NE(loaded.texture->_id, 0u);
    EXPECT_EQ(loaded.out, "Reading image " + path + "\n");
    // The loader leaves the new texture bound, and every level query below relies on that.
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(loaded.texture->_id));
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 3);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 2);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    // Halving 3 x 2 gives 1 x 1, so a level-1 width of 1 shows that a mipmap chain exists.
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 1) << "mipmaps generated";
    EXPECT_EQ(readBGR(3, 2), expectedBGR(3, 2));
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, UpperCaseExtensionAndBackslashPathReadLikeLowerCase) {
    // The expected message uses the same backslashed string, so the path is printed exactly as
    // given.
    const std::string path = backslashed(dir.write("UPPER.BMP", makeBMP(2, 2, 0)));
    const Loaded loaded = load(path);
    ASSERT_NE(loaded.texture->_id, 0u);
    EXPECT_EQ(loaded.out, "Reading image " + path + "\n");
    EXPECT_EQ(readBGR(2, 2), expectedBGR(2, 2));
}

TEST_F(TextureTest, ZeroSizeFieldBMPOfOddWidthKeepsItsLastPixels) {
    // With the size field at 0, the pixels must be located from the dimensions alone: 3 rows of 12
    // padded bytes, 36 in all. The last row's pixels must still arrive.
    const std::string path = dir.write("odd.bmp", makeBMP(3, 3, 0));
    const Loaded loaded = load(path);
    ASSERT_NE(loaded.texture->_id, 0u);
    EXPECT_EQ(readBGR(3, 3), expectedBGR(3, 3));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A size field beyond the file is no reason to refuse it: the pixels that are there are shown.
TEST_F(TextureTest, BMPWithAnOversizedSizeFieldUploadsItsPixels) {
    // 5000 is far beyond the 36 bytes of padded pixels a 3 x 3 image holds.
    const std::string path = dir.write("big.bmp", makeBMP(3, 3, 5000));
    const Loaded loaded = load(path);
    ASSERT_NE(loaded.texture->_id, 0u);
    EXPECT_EQ(readBGR(3, 3), expectedBGR(3, 3));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// One S3TC variant: the fourCC written to the header, a builder for one solid block from a colour
// value, the GL internal format expected back, and the bytes per 4 x 4 block (8 for DXT1, 16 for
// DXT3 and DXT5).
struct DDSCase {
    const char* name;
    const char* fourCC;
    std::string (*block)(uint16_t);
    GLenum internalFormat;
    GLint blockSize;
};

class DDSFormats : public TextureTest, public ::testing::WithParamInterface<DDSCase> {};

TEST_P(DDSFormats, FullChainUploadsEveryLevelCompressed) {
    const DDSCase& c = GetParam();
    // Without the extension the compressed formats are unknown to GL, so the test stops instead of
    // failing every level.
    ASSERT_TRUE(GLEW_EXT_texture_compression_s3tc) << "S3TC uploads need the extension";
    // 8 x 8 red: level sizes 2 x 2, 1, 1, 1 blocks.
    const std::string data = repeat(c.block(0xF800), 7);
    // 4 * blockSize is the linear size of level 0's four blocks; the following 4 is the mipmap
    // count.
    const std::string path =
        dir.write(std::string("red_") + c.fourCC + ".dds", makeDDS(8, 8, 4 * c.blockSize, 4, c.fourCC, data));
    const Loaded loaded = load(path);
    ASSERT_NE(loaded.texture->_id, 0u);
    EXPECT_EQ(loaded.out, "Reading image " + path + "\n");
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(loaded.texture->_id));
    const GLint sizes[] = {8, 4, 2, 1};
    for (GLint level = 0; level < 4; ++level) {
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED), GL_TRUE) << level;
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT),
                  static_cast<GLint>(c.internalFormat));
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), sizes[level]);
        // Levels 1 to 3 each round up to one block, so for DXT1 the sizes are 32, 8, 8 and 8
        // bytes.
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
                  (level == 0 ? 4 : 1) * c.blockSize);
    }
    std::string back(static_cast<size_t>(4 * c.blockSize), '\0');
    // Reading level 0 back compressed shows the blocks were stored as given.
    glGetCompressedTexImage(GL_TEXTURE_2D, 0, &back[0]);
    EXPECT_EQ(back, data.substr(0, back.size()));
    // Level 3 is the 1 x 1 end of the chain, so decoding it shows the last block arrived with the
    // right format.
    const std::vector<unsigned char> texels = readRGBA(GL_TEXTURE_2D, 3, 1, 1);
    EXPECT_EQ(texels, (std::vector<unsigned char>{255, 0, 0, 255}));
    // No filter or wrap settings of its own.
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The lambda names each instance after its case, e.g.
// Codes/DDSFormats.FullChainUploadsEveryLevelCompressed/DXT5.
INSTANTIATE_TEST_SUITE_P(Codes, DDSFormats,
                         ::testing::Values(
                             DDSCase{"DXT1", "DXT1", dxt1SolidBlock, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8},
                             DDSCase{"DXT3", "DXT3", dxt3SolidBlock, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16},
                             DDSCase{"DXT5", "DXT5", dxt5SolidBlock, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16}),
                         [](const ::testing::TestParamInfo<DDSCase>& info) { return std::string(info.param.name); });

TEST_F(TextureTest, DDSLoadLeavesTheUnpackAlignmentForLaterBMPUploads) {
    const Loaded dds = load(dir.write("a.dds", makeDDS(4, 4, 8, 1, "DXT1", dxt1SolidBlock(0x07E0))));
    ASSERT_NE(dds.texture->_id, 0u);
    // The 4 set in SetUp must survive the DDS load.
    EXPECT_EQ(getInteger(GL_UNPACK_ALIGNMENT), 4);
    // Width 1 has padded rows: a byte-aligned upload would read them skewed.
    const Loaded bmp = load(dir.write("narrow.bmp", makeBMP(1, 3, 12)));
    ASSERT_NE(bmp.texture->_id, 0u);
    EXPECT_EQ(readBGR(1, 3), expectedBGR(1, 3));
}

TEST_F(TextureTest, BMPUploadDoesNotDependOnAnAlignmentLeftByOthers) {
    // At alignment 1, GL would take rows of 6 bytes, while each row of this 2-wide BMP is padded
    // to 8 in the file. Correct texels show that the upload does not read the file with the
    // alignment left here.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const Loaded bmp = load(dir.write("narrow.bmp", makeBMP(2, 3, 24)));
    ASSERT_NE(bmp.texture->_id, 0u);
    EXPECT_EQ(readBGR(2, 3), expectedBGR(2, 3));
}

// Draws a full-window quad sampling the texture on unit 0 and returns the centre pixel.
std::vector<unsigned char> sampleCentre(const TempDir& dir, Texture& texture) {
    // The program is built for each call; its image sampler is pointed at unit 0 to match
    // texture.bind(0).
    GLSLProgram program(dir.write("pass.vs", kPassVertexShader), dir.write("sample.fs", kSampleFragmentShader), "");
    program.bind();
    glUniform1i(program.getUniformLocation("image"), 0);
    texture.bind(0);
    VertexBuffer quad({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
    quad.bind();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kTestWidth, kTestHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The blue clear colour makes a draw that produced nothing read back as blue rather than as a
    // plausible texel.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // No buffer feeds attribute 1 here, so every vertex takes this constant, giving one texture
    // coordinate (0.5, 0.5) across the whole quad.
    glVertexAttrib2f(1, 0.5f, 0.5f);
    quad.draw();
    quad.unbind();
    std::vector<unsigned char> pixel(4);
    // Uses the pack alignment of 1 set in SetUp.
    glReadPixels(kTestWidth / 2, kTestHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    program.unbind();
    return pixel;
}

TEST_F(TextureTest, DDSWithOneLevelSamplesItsColourNotBlack) {
    // The default filter uses mipmaps: without a level limit a one-level texture is incomplete.
    const Loaded dds = load(dir.write("green.dds", makeDDS(4, 4, 8, 1, "DXT1", dxt1SolidBlock(0x07E0))));
    ASSERT_NE(dds.texture->_id, 0u);
    // MAX_LEVEL 0 makes the single level the whole chain, so the default mipmapping min filter
    // sees a complete texture.
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 0);
    const std::vector<unsigned char> pixel = sampleCentre(dir, *dds.texture);
    EXPECT_EQ(pixel, (std::vector<unsigned char>{0, 255, 0, 255}));
}

TEST_F(TextureTest, DDSWithZeroMipMapCountCreatesAnEmptyTexture) {
    // With a mipmap count of 0, a texture name is still created but no level is uploaded, so level
    // 0 reports width 0.
    const Loaded dds = load(dir.write("none.dds", makeDDS(4, 4, 8, 0, "DXT1", dxt1SolidBlock(0x07E0))));
    ASSERT_NE(dds.texture->_id, 0u);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, TruncatedDDSChainUploadsTheLevelsThatArePresent) {
    // 8 x 8 DXT1 data is 32 + 8 + 8 + 8 = 56 bytes. Cutting 12 leaves 44: level 0 takes 32, level
    // 1 takes 8, and the remaining 4 cannot hold level 2's 8.
    const std::string full = makeDDS(8, 8, 32, 4, "DXT1", repeat(dxt1SolidBlock(0xF800), 7));
    const std::string path = dir.write("cut.dds", full.substr(0, full.size() - 12));
    const Loaded dds = load(path);
    ASSERT_NE(dds.texture->_id, 0u);
    EXPECT_NE(dds.out.find("only 2 of 4 mipmap levels"), std::string::npos) << dds.out;
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH), 0);
    // Lowering MAX_LEVEL to the last level present keeps the shortened chain complete.
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// One refused input: the file name, its bytes, whether the file is left absent, and the stdout
// expected after the Reading image line.
struct FailedFile {
    const char* name;
    const char* file;
    std::string bytes;      // not written when empty and `missing`
    bool missing;
    const char* stdoutTail;  // what follows the "Reading image" line; %s is the path
};

class TextureLoadFailures : public TextureTest, public ::testing::WithParamInterface<FailedFile> {};

TEST_P(TextureLoadFailures, LeaveIdZeroWithTheirMessage) {
    const FailedFile& c = GetParam();
    // dir.file only forms the path, so a missing case names a file that was never written.
    const std::string path = c.missing ? dir.file(c.file) : dir.write(c.file, c.bytes);
    const Loaded loaded = load(path);
    EXPECT_EQ(loaded.texture->_id, 0u);
    char tail[512];
    // snprintf puts the path in place of %s; a tail without %s ignores the extra argument.
    std::snprintf(tail, sizeof tail, c.stdoutTail, path.c_str());
    EXPECT_EQ(loaded.out, "Reading image " + path + "\n" + tail);
    // Every refusal here prints to stdout only and leaves no GL error.
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The header states a 32-byte level 0 (4 DXT1 blocks of 8) but only 20 bytes follow, matching the
// LevelDataCutDDS message.
const std::string kCutDDS = makeDDS(8, 8, 32, 1, "DXT1", std::string(20, 'q'));

// The 4 x 4 BMP needs 4 rows of 12 bytes, the 48 in its message. HeaderCutDDS keeps 60 of the 128
// header bytes. The wrong-magic and unknown-code cases expect nothing after the Reading line, and
// the jpeg message has no trailing newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextureLoadFailures,
    ::testing::Values(
        FailedFile{"MissingBMP", "gone.bmp", "", true, "%s could not be opened. Are you in the right directory?\n"},
        FailedFile{"ThirtyTwoBitBMP", "deep.bmp", makeBMP(2, 2, 0, -1, 32), false, "Not a correct BMP file\n"},
        FailedFile{"BMPMissingMostPixels", "cut.bmp", makeBMP(4, 4, 0, 10), false,
                   "Not a correct BMP file: %s holds 10 bytes of pixel data, its 4 x 4 image needs 48\n"},
        FailedFile{"AbsurdBMP", "huge.bmp", makeBMP(100000, 100000, 0, 0), false,
                   "Not a correct BMP file: %s has unsupported dimensions 100000 x 100000\n"},
        FailedFile{"MissingDDS", "gone.dds", "", true, "%s could not be opened. Are you in the right directory?\n"},
        FailedFile{"WrongMagicDDS", "magic.dds", "XXXX" + makeDDS(4, 4, 8, 1, "DXT1", std::string(8, 'q')).substr(4),
                   false, ""},
        FailedFile{"UnknownCodeDDS", "code.dds", makeDDS(4, 4, 8, 1, "ATI2", std::string(8, 'q')), false, ""},
        FailedFile{"HeaderCutDDS", "header.dds", makeDDS(4, 4, 8, 1, "DXT1", "").substr(0, 60), false,
                   "Not a correct DDS file: %s ends inside its header (60 of 128 bytes)\n"},
        FailedFile{"LevelDataCutDDS", "short.dds", kCutDDS, false,
                   "Not a correct DDS file: %s holds 20 bytes of level data, level 0 needs 32\n"},
        FailedFile{"UnsupportedJpeg", "photo.jpeg", "x", false,
                   "WARNING: Unsupported texture format: \"jpeg\" of file: \"%s\""}),
    [](const ::testing::TestParamInfo<FailedFile>& info) { return std::string(info.param.name); });

TEST_F(TextureTest, EmptyPathLoadsNothingAndPrintsNothing) {
    // An empty path stops before the Reading image line, so both streams stay empty and the id
    // stays 0.
    const Loaded loaded = load("");
    EXPECT_EQ(loaded.texture->_id, 0u);
    EXPECT_EQ(loaded.out, "");
    EXPECT_EQ(loaded.err, "");
}

TEST_F(TextureTest, PNGUploadsRGBARowsTopFirst) {
    // Four distinct RGBA pixels, one with alpha 128, so a channel swap, a row flip or a dropped
    // alpha changes the readback.
    const unsigned char pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 40};
    const std::string path = dir.file("quad.png");
    // The stride of 8 bytes is one row of two RGBA pixels.
    ASSERT_TRUE(stbi_write_png(path.c_str(), 2, 2, 4, pixels, 2 * 4));
    const Loaded loaded = load(path);
    ASSERT_NE(loaded.texture->_id, 0u);
    EXPECT_EQ(loaded.out, "Reading image " + path + "\n");
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);
    // PNG rows come top first and are uploaded in that order, so GL row 0 holds the file's first
    // row.
    EXPECT_EQ(readRGBA(GL_TEXTURE_2D, 0, 2, 2), std::vector<unsigned char>(pixels, pixels + 16));
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 1) << "mipmaps generated";
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
}

TEST_F(TextureTest, GreyPNGIsExpandedToFourComponents) {
    const unsigned char grey[2] = {50, 200};
    const std::string path = dir.file("grey.png");
    ASSERT_TRUE(stbi_write_png(path.c_str(), 2, 1, 1, grey, 2));
    const Loaded loaded = load(path);
    ASSERT_NE(loaded.texture->_id, 0u);
    // A one-channel grey value becomes R = G = B with opaque alpha.
    EXPECT_EQ(readRGBA(GL_TEXTURE_2D, 0, 2, 1), (std::vector<unsigned char>{50, 50, 50, 255, 200, 200, 200, 255}));
}

TEST_F(TextureTest, JPEGDecodesAndTheContentNotTheExtensionDecidesTheFormat) {
    // A solid colour, so lossy compression shifts the values only slightly.
    std::vector<unsigned char> rgb(8 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 100;
        rgb[i + 2] = 50;
    }
    // A JPEG stream under a .png name still decodes.
    for (const char* name : {"solid.jpg", "really_a_jpeg.png"}) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(stbi_write_jpg(path.c_str(), 8, 8, 3, rgb.data(), 95));
        const Loaded loaded = load(path);
        ASSERT_NE(loaded.texture->_id, 0u);
        EXPECT_EQ(loaded.err, "") << name;
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 8);
        const std::vector<unsigned char> texels = readRGBA(GL_TEXTURE_2D, 0, 8, 8);
        // JPEG is lossy even at quality 95, so each channel may differ by up to 6.
        EXPECT_NEAR(texels[0], 200, 6) << name;
        EXPECT_NEAR(texels[1], 100, 6) << name;
        EXPECT_NEAR(texels[2], 50, 6) << name;
        EXPECT_EQ(texels[3], 255) << name;
    }
}

TEST_F(TextureTest, UnreadablePNGOrJPEGStillYieldsADefinedOneTexelTexture) {
    const std::string missing = dir.file("gone.png");
    // A missing PNG still yields a texture: two lines explain the failure on stderr, and a single
    // opaque black texel is uploaded.
    const Loaded gone = load(missing);
    ASSERT_NE(gone.texture->_id, 0u);
    EXPECT_EQ(gone.err, "Failed to open " + missing + "\nThe reason *may* have been No such file or directory\n" +
                            "Error: Texture loading failed for texture: " + missing + "\n");
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(readRGBA(GL_TEXTURE_2D, 0, 1, 1), (std::vector<unsigned char>{0, 0, 0, 255}));

    // A stream that is not an image prints only the final error line, with no open-failure reason.
    const std::string garbage = dir.write("garbage.jpg", "this is no image at all");
    const Loaded bad = load(garbage);
    ASSERT_NE(bad.texture->_id, 0u);
    EXPECT_EQ(bad.err, "Error: Texture loading failed for texture: " + garbage + "\n");
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureTest, LoadersUseTheActiveUnitWithoutSelectingOne) {
    // The unit is chosen before the counter exists, so the counter sees only selections made
    // during the load.
    selectTextureUnit(3);
    ActiveTextureCounter counter;
    const Loaded bmp = load(dir.write("a.bmp", makeBMP(2, 2, 0)));
    EXPECT_EQ(counter.calls, 0);
    // Both the cache and the GL state must still show unit 3, with the new texture bound there.
    EXPECT_EQ(activeTextureUnit, 3);
    EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(bmp.texture->_id));
}

TEST_F(TextureTest, UnitSelectionIsIssuedOnlyWhenTheUnitChanges) {
    const Loaded a = load(dir.write("a.bmp", makeBMP(2, 2, 0)));
    const Loaded b = load(dir.write("b.bmp", makeBMP(2, 2, 0)));
    // Created before the counter, so its construction does not add to the count.
    RenderTexture target(4, 4, RGBA8);
    ActiveTextureCounter counter;

    a.texture->bind(0);
    EXPECT_EQ(counter.calls, 0) << "the cache starts at unit 0";
    // Unit 2 differs from the cached 0, costing one selection; binding b on unit 2 then needs
    // none, so the count is 1.
    a.texture->bind(2);
    b.texture->bind(2);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(b.texture->_id));

    // The rule is shared by every texture class.
    target.unbind(5);
    EXPECT_EQ(counter.calls, 2);
    a.texture->bind(5);
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(a.texture->_id));

    // Unbinding on the active unit 5 only binds 0 there; unbinding on unit 1 selects again, making
    // three, and updates the cache.
    a.texture->unbind(5);
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), 0);
    a.texture->unbind(1);
    EXPECT_EQ(counter.calls, 3);
    EXPECT_EQ(activeTextureUnit, 1);
}

TEST_F(TextureTest, IdZeroTextureBindUnbindsTheUnit) {
    const Loaded a = load(dir.write("a.bmp", makeBMP(2, 2, 0)));
    // Texture("") keeps id 0, so binding it binds 0 to unit 0 and clears a's binding.
    Texture empty("");
    a.texture->bind(0);
    empty.bind(0);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), 0);
}

TEST_F(TextureTest, DestructorDeletesTheTexture) {
    GLuint id = 0;
    {
        const Loaded a = load(dir.write("a.bmp", makeBMP(2, 2, 0)));
        id = a.texture->_id;
        ASSERT_TRUE(glIsTexture(id));
    }
    EXPECT_FALSE(glIsTexture(id));
}

}  // namespace
