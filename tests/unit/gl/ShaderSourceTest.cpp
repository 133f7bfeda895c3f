// Reading shader files: the leading-newline line joining and the missing-file message.
#include <gtest/gtest.h>

#include <string>

#include "GLTestFixture.h"
#include "gl/GLSLProgram.h"

using namespace VantorEngine;

namespace {

// One parameterised case: the bytes written to the file and the exact string readShaderFile must
// return; name becomes the test's name suffix.
struct SourceCase {
    const char* name;
    std::string file;
    std::string expected;
};

class ReadShaderFile : public ::testing::TestWithParam<SourceCase> {};

// A readable file must print nothing, and every line must come back with "\n" in front and without
// its own ending. For example, "x\ny\n" gives "\n" + "x" + "\n" + "y" = "\nx\ny", and "x\ny" with
// no final newline gives the same.
TEST_P(ReadShaderFile, PrefixesEveryLineWithANewline) {
    TestSupport::TempDir dir;
    const std::string path = dir.write("s.glsl", GetParam().file);
    testing::internal::CaptureStdout();
    const std::string source = readShaderFile(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(source, GetParam().expected);
}

// The lambda turns each case's name into the test name, so these names must stay plain
// identifiers, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ReadShaderFile,
                         ::testing::Values(SourceCase{"TwoEndedLines", "x\ny\n", "\nx\ny"},
                                           SourceCase{"LastLineUnended", "x\ny", "\nx\ny"},
                                           SourceCase{"BlankLineKept", "x\n\ny\n", "\nx\n\ny"},
                                           SourceCase{"Empty", "", ""}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// The message quotes the path exactly as passed, backslashes and all, and nothing is returned.
TEST(ReadShaderFileMissing, PrintsThePathAsGivenAndReturnsNothing) {
    const std::string path = "resources\\shaders\\DoesNotExist.vs";
    testing::internal::CaptureStdout();
    const std::string source = readShaderFile(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Impossible to open resources\\shaders\\DoesNotExist.vs. Are you in the right directory?\n");
    EXPECT_EQ(source, "");
}

TEST(ReadShaderFileBackslashes, OpensTheNativeForm) {
    TestSupport::TempDir dir;
    std::string path = dir.write("b.glsl", "void main() {}\n");
    // Every '/' in the temporary file's path becomes '\\', and the file must still open and read
    // as usual.
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    EXPECT_EQ(readShaderFile(path), "\nvoid main() {}");
}

}  // namespace
