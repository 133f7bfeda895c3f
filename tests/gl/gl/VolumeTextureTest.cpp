// VolumeTexture on a real context: console lines, the uploaded texels and parameters, unit
// selection in bind/unbind, and the refusals that end the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "GLTestFixture.h"
#include "gl/GLStateCache.h"
#include "gl/VolumeTexture.h"
#include "volume/VolumeFile.h"
#include "volume/VolumePreprocessing.h"

using namespace VantorEngine;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Drives VolumeTexture on a real context using small files that le16 builds: each value is two
// bytes, low byte first, optionally led by a width, height, depth header. One test compares the
// console lines, the 3D texture's size, format and parameters, and every texel against the CPU
// passes readVolumeFile, convertRawData, computeGradients and filterGradients. Another compares a
// volume loaded in several slabs against preprocessVolume. The rest check that bind and unbind
// select their own unit through activeTextureUnit, and that an oversize header or a missing file
// ends the process with a message, run as death tests.
std::string le16(const std::vector<int>& values) {
    std::string bytes;
    for (int v : values) {
        bytes.push_back(char(v & 0xFF));
        bytes.push_back(char((v >> 8) & 0xFF));
    }
    return bytes;
}

class VolumeTextureTest : public TestSupport::GLTest {
protected:
    // A 5 x 4 x 3 12-bit volume with a header: a dense block in one corner, one stray sample
    // with bit 12 set, the rest empty.
    std::string writeVolume() {
        // The header: width 5, height 4, depth 3; samples follow x fastest.
        std::vector<int> values = {5, 4, 3};
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x) values.push_back(x < 2 && y < 2 ? 4095 : 0);
        // 3 skips the header; sample 59 is x 4, y 3, z 2, the last voxel.
        values[3 + 59] = 4096;
        return dir.write("block.dat", le16(values));
    }

    VolumeDescription describe(const std::string& path) {
        // The size is left to the file's header.
        VolumeDescription d;
        d._path = path;
        d._hasHeader = true;
        d._bitsPerSample = 12;
        d._flipY = true;
        return d;
    }

    TestSupport::TempDir dir;
};

// Each of these helpers queries whatever texture is bound to GL_TEXTURE_3D on the active unit.
GLint level0(GLenum parameter) {
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, parameter, &value);
    return value;
}

GLint parameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_3D, name, &value);
    return value;
}

GLint boundTexture3D() {
    GLint value = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &value);
    return value;
}

}  // namespace

TEST_F(VolumeTextureTest, UploadsTheProcessedVoxelsWithTheirParameters) {
    const std::string path = writeVolume();
    // Unit 2 is selected first so the test can check it is still active after construction.
    selectTextureUnit(2);
    CaptureStdout();
    VolumeTexture texture(describe(path));
    const std::string out = GetCapturedStdout();
    const std::string lines = "Reading volume texture from the file " + path + "...\nReading finished\n"
                              "Converting raw data to graphics data...\nConverting finished\n"
                              "Pre-calculate gradients...\nPre-calculation finished\n"
                              "Filtering gradients...\nFiltering finished\n";
    // Compared as a prefix because the brick line that follows holds a measured time; the std::min
    // below keeps substr from throwing if the output is shorter. The brick counts come from
    // rounding up: 5/4 gives 2, 4/4 gives 1, 3/4 gives 1.
    EXPECT_EQ(out.substr(0, lines.size()), lines);
    // Then the brick grid's size (5 x 4 x 3 voxels in bricks of 4) and what it cost.
    EXPECT_TRUE(std::regex_match(out.substr(std::min(lines.size(), out.size())),
                                 std::regex("Brick grid: 2 x 1 x 1 bricks in [0-9]+\\.[0-9] ms\n")))
        << out;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_NE(texture._id, 0u);
    EXPECT_EQ(texture._volDescription._width, 5);
    EXPECT_EQ(texture._volDescription._height, 4);
    EXPECT_EQ(texture._volDescription._depth, 3);
    // The upload leaves nothing bound and the active unit as it was.
    EXPECT_EQ(boundTexture3D(), 0);
    EXPECT_EQ(activeTextureUnit, 2);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2);

    glBindTexture(GL_TEXTURE_3D, texture._id);
    EXPECT_EQ(level0(GL_TEXTURE_WIDTH), 5);
    EXPECT_EQ(level0(GL_TEXTURE_HEIGHT), 4);
    EXPECT_EQ(level0(GL_TEXTURE_DEPTH), 3);
    // GL_RGBA8_SNORM stores each channel as a signed byte, which is why the readback uses GL_BYTE.
    EXPECT_EQ(level0(GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8_SNORM);
    EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_BORDER);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_BORDER);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_R), GL_CLAMP_TO_BORDER);
    EXPECT_EQ(parameter(GL_TEXTURE_MAX_LEVEL), 1000);  // no mipmaps were made
    // Prefilled with ones, so a query that wrote nothing cannot pass as a zero border.
    GLfloat border[4] = {1, 1, 1, 1};
    glGetTexParameterfv(GL_TEXTURE_3D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(border[0] + border[1] + border[2] + border[3], 0.0f);

    // Texels equal the CPU passes over the same file.
    std::vector<int8_t> texels(5 * 4 * 3 * 4, 0x11);
    // Alignment 1 keeps the readback exactly width × 4 bytes per row for any width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    VolumeDescription d = describe(path);
    VolumeSamples samples;
    std::string problem;
    CaptureStdout();
    // The CPU read prints its own progress, which is captured and discarded.
    ASSERT_EQ(readVolumeFile(d, 0, samples, problem), VolumeReadResult::read);
    GetCapturedStdout();
    std::vector<int8_t> expected(texels.size());
    convertRawData(d, samples.data(), expected.data());
    computeGradients(d, expected.data());
    filterGradients(d, expected.data());
    // A match on every byte ties the upload to the same passes, in the order the console lines
    // report them.
    EXPECT_EQ(texels, expected);
    // Spot checks: the block sits at low x and, flipped in y, at high y; the stray sample wrapped.
    EXPECT_EQ(texels[size_t(voxelIndex(0, 3, 0, 3, 5, 4, 3))], 127);
    EXPECT_EQ(texels[size_t(voxelIndex(0, 0, 0, 3, 5, 4, 3))], 0);
    EXPECT_EQ(texels[size_t(voxelIndex(4, 0, 2, 3, 5, 4, 3))], -128);
}

TEST_F(VolumeTextureTest, BindAndUnbindSelectTheirUnit) {
    const std::string path = writeVolume();
    CaptureStdout();
    VolumeTexture texture(describe(path));
    GetCapturedStdout();
    // bind selects unit 3 itself before binding.
    texture.bind(3);
    EXPECT_EQ(activeTextureUnit, 3);
    EXPECT_EQ(boundTexture3D(), GLint(texture._id));
    texture.unbind(3);
    EXPECT_EQ(boundTexture3D(), 0);
    texture.bind(0);
    EXPECT_EQ(activeTextureUnit, 0);
    EXPECT_EQ(boundTexture3D(), GLint(texture._id));
    selectTextureUnit(3);
    EXPECT_EQ(boundTexture3D(), 0);  // the bind went to unit 0, not the unit active before
    texture.unbind(0);
    EXPECT_EQ(activeTextureUnit, 0);
    EXPECT_EQ(boundTexture3D(), 0);
}

TEST_F(VolumeTextureTest, SizeAboveTheTextureLimitIsRefusedBeforeLoading) {
    // The threadsafe style re-runs the test binary for the child instead of forking a process that
    // holds a GL context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    // le16 stores 16 bits, so maxSize + 1 must fit in 65535.
    ASSERT_LT(maxSize, 65535);
    const std::string path = dir.write("wide.dat", le16({maxSize + 1, 1, 1}));
    // The backslashes escape the parentheses, which the death-test message is matched as a regex
    // against.
    EXPECT_EXIT({ VolumeTexture texture(describe(path)); }, testing::ExitedWithCode(EXIT_FAILURE),
                "wide.dat: the size " + std::to_string(maxSize + 1) +
                    " x 1 x 1 \\(from the file's header\\) exceeds the largest 3D texture");
}

TEST_F(VolumeTextureTest, MissingFileEndsTheProgramWithAHint) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VolumeDescription d = describe(dir.path() + "\\vertebra16.raw");
    // With no header, the size comes from the description: 8 x 8 x 8.
    d._hasHeader = false;
    d._width = d._height = d._depth = 8;
    // (.|\n)* lets the match cross the line break before the generate_datasets hint.
    EXPECT_EXIT({ VolumeTexture texture(d); }, testing::ExitedWithCode(EXIT_FAILURE),
                "Cannot open the volume dataset file .*vertebra16.raw(.|\n)*generate_datasets --name vertebra16.raw");
}

// A volume deeper than the ring of slices the load fills, so the texture receives it in several
// slabs: each must land at its own depth.
TEST_F(VolumeTextureTest, SlabsFromTheRingLandAtTheirDepth) {
    VolumeDescription d;
    d._hasHeader = false;
    d._width = 512;
    d._height = 512;
    d._depth = 40;
    d._bitsPerSample = 12;
    d._flipZ = true;
    // With fewer ring slices than the 40 slices of depth, the texture must receive more than one
    // slab.
    ASSERT_LT(loadRingSlices(d, defaultPreprocessingThreads()), d._depth);
    std::vector<int> values;
    for (int z = 0; z < d._depth; ++z)
        for (int y = 0; y < d._height; ++y)
            for (int x = 0; x < d._width; ++x) values.push_back((x * 7 + y * 13 + z * 311) % 4096);
    d._path = dir.write("deep.raw", le16(values));

    CaptureStdout();
    VolumeTexture texture(d);
    GetCapturedStdout();
    ASSERT_NE(texture._id, 0u);
    // 512 × 512 × 40 voxels, colorChannels bytes each.
    const size_t bytes = size_t(d._width) * d._height * d._depth * colorChannels;
    std::vector<int8_t> texels(bytes, 0x11);
    glBindTexture(GL_TEXTURE_3D, texture._id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);

    // The same samples, as uint16_t in memory, feed the CPU reference.
    std::vector<uint16_t> samples(values.begin(), values.end());
    std::vector<int8_t> expected(bytes);
    preprocessVolume(d, samples.data(), expected.data());
    // EXPECT_TRUE on == avoids printing two vectors of millions of bytes on failure.
    EXPECT_TRUE(texels == expected);
}
