// Shader programs: the read-compile-attach-link sequence, its diagnostics and the uniform cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "GLTestFixture.h"
#include "ResourceTestHelpers.h"
#include "gl/GLSLProgram.h"

using namespace VantorEngine;
using namespace ResourceTests;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Has a valid version line but a body that fails compilation; the failure tests use it for
// whichever stage is under test.
constexpr const char* kBrokenShader = "#version 330 core\nvoid main() { this is not glsl; }\n";

// Passes each triangle through unchanged, reading the vertex stage's texCoord and forwarding it as
// texCoordG.
constexpr const char* kGeometryShader =
    "#version 330 core\n"
    "layout(triangles) in;\n"
    "layout(triangle_strip, max_vertices = 3) out;\n"
    "in vec2 texCoord[];\n"
    "out vec2 texCoordG;\n"
    "void main() {\n"
    "  for (int i = 0; i < 3; ++i) { texCoordG = texCoord[i]; gl_Position = gl_in[i].gl_Position; EmitVertex(); }\n"
    "  EndPrimitive();\n"
    "}\n";

// Reads texCoordG, so it links only behind the geometry shader above.
constexpr const char* kGeometryFragmentShader =
    "#version 330 core\n"
    "in vec2 texCoordG;\n"
    "out vec4 fragColour;\n"
    "void main() { fragColour = vec4(texCoordG, 0.0, 1.0); }\n";

class GLSLProgramTest : public ResourceGLTest {
protected:
    // Holds one test's shader files; vs() and fs() write a file into it and return the path used
    // to load it.
    TestSupport::TempDir dir;
    std::string vs() { return dir.write("pass.vs", kPassVertexShader); }
    std::string fs() { return dir.write("colour.fs", kColourFragmentShader); }
};

// The number of shaders attached to the program, read back from GL.
GLint attachedShaderCount(GLuint program) {
    GLint count = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
    return count;
}

TEST_F(GLSLProgramTest, LinksVertexAndFragmentStagesWithoutAGeometryShader) {
    const std::string v = vs();
    const std::string f = fs();
    // Created before the program, so the types of the shaders it creates are recorded in creation
    // order.
    CreateShaderRecorder recorder;
    // An empty geometry path adds no geometry stage, as the count of two attached shaders shows.
    GLSLProgram program(v, f, "");
    ASSERT_NE(program._id, 0u);
    GLint linked = 0;
    glGetProgramiv(program._id, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_EQ(attachedShaderCount(program._id), 2);
    EXPECT_EQ(recorder.types, (std::vector<GLenum>{GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}));
    // Construction performs no uniform lookups, so the cache starts empty.
    EXPECT_TRUE(program._uniformLocations.empty());
}

TEST_F(GLSLProgramTest, GeometryStageIsCreatedLastAndAttached) {
    const std::string v = vs();
    const std::string g = dir.write("pass.gs", kGeometryShader);
    const std::string f = dir.write("geom.fs", kGeometryFragmentShader);
    CreateShaderRecorder recorder;
    GLSLProgram program(v, f, g);
    ASSERT_NE(program._id, 0u);
    EXPECT_EQ(attachedShaderCount(program._id), 3);
    // The geometry shader is created after the vertex and fragment shaders.
    EXPECT_EQ(recorder.types, (std::vector<GLenum>{GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER}));
}

TEST_F(GLSLProgramTest, SourceHandedToTheDriverStartsWithANewlineAndHasNoTrailingOne) {
    GLSLProgram program(vs(), fs(), "");
    ASSERT_NE(program._id, 0u);
    GLuint shaders[2] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program._id, 2, &count, shaders);
    ASSERT_EQ(count, 2);
    for (GLuint shader : shaders) {
        // The shaders used here fit in 1024 bytes; text stops at the first NUL.
        char source[1024] = {};
        glGetShaderSource(shader, sizeof source, nullptr, source);
        const std::string text(source);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.front(), '\n');
        EXPECT_NE(text.back(), '\n');
    }
}

// A variant's defines must reach every stage after its #version line: before it the driver
// rejects the source, and a stage without them builds the wrong variant.
TEST_F(GLSLProgramTest, DefinesFollowTheVersionLineOfEveryStage) {
    const std::string v = dir.write("variant.vs",
                                    "#version 330 core\n"
                                    "layout(location = 0) in vec3 position;\n"
                                    "#ifdef TINT\nuniform float vertexTint;\n#endif\n"
                                    "void main() {\n"
                                    "#ifdef TINT\n  gl_Position = vec4(position * vertexTint, 1.0);\n"
                                    "#else\n  gl_Position = vec4(position, 1.0);\n#endif\n}\n");
    const std::string f = dir.write("variant.fs",
                                    "#version 330 core\nout vec4 c;\n"
                                    "#ifdef TINT\nuniform float fragmentTint;\n#endif\n"
                                    "void main() {\n"
                                    "#ifdef TINT\n  c = vec4(fragmentTint);\n#else\n  c = vec4(1.0);\n#endif\n}\n");
    struct Case {
        const char* defines;
        GLint expectedFound;  // 1: both tint uniforms exist, 0: neither
    };
    // Cases: no defines, one define, and two defines on separate lines where TINT is on the second
    // line, so every line of a multi-line block must take effect.
    for (const Case& c : {Case{"", 0}, Case{"#define TINT", 1}, Case{"#define OTHER 2\n#define TINT", 1}}) {
        SCOPED_TRACE(c.defines);
        // Output printed during construction is captured and discarded.
        CaptureStdout();
        GLSLProgram program(v, f, "", c.defines);
        GetCapturedStdout();
        ASSERT_NE(program._id, 0u);
        // Asks the driver directly, bypassing the program's cache; each tint uniform is used in
        // main under TINT, so it is present exactly when TINT was defined.
        EXPECT_EQ(glGetUniformLocation(program._id, "vertexTint") != -1, c.expectedFound == 1);
        EXPECT_EQ(glGetUniformLocation(program._id, "fragmentTint") != -1, c.expectedFound == 1);
    }
    // When the source begins with a #version line, the define text is inserted on the line after
    // it, or appended after a newline if nothing follows; otherwise it is put in front, followed
    // by a newline.
    EXPECT_EQ(withDefines("\n#version 330 core\nvoid main() {}", "#define A"),
              "\n#version 330 core\n#define A\nvoid main() {}");
    EXPECT_EQ(withDefines("\n#version 330 core", "#define A"), "\n#version 330 core\n#define A");
    EXPECT_EQ(withDefines("void main() {}", "#define A"), "#define A\nvoid main() {}");
}

// A nonzero id shows that both files were opened and compiled through the backslashed paths.
TEST_F(GLSLProgramTest, BackslashPathsOpenThroughTheNativeForm) {
    GLSLProgram program(backslashed(vs()), backslashed(fs()), "");
    EXPECT_NE(program._id, 0u);
}

struct CompileFailure {
    const char* name;
    int brokenStage;  // 0 vertex, 1 fragment, 2 geometry
    // The stage name printed in the final error line.
    const char* label;
};

class GLSLProgramCompileFailure : public GLSLProgramTest,
                                  public ::testing::WithParamInterface<CompileFailure> {};

TEST_P(GLSLProgramCompileFailure, ReportsTheStageAndPathAndYieldsIdZero) {
    const CompileFailure& c = GetParam();
    // The same broken file serves whichever stage is under test; the others get valid files, with
    // the fragment shader that reads the geometry stage's output.
    const std::string broken = dir.write("broken.glsl", kBrokenShader);
    const std::string v = c.brokenStage == 0 ? broken : vs();
    const std::string f = c.brokenStage == 1 ? broken : dir.write("geom.fs", kGeometryFragmentShader);
    const std::string g = c.brokenStage == 2 ? broken : dir.write("pass.gs", kGeometryShader);
    CaptureStdout();
    GLSLProgram program(v, f, g);
    // Flushes buffered output so it reaches the capture before it is read.
    std::fflush(stdout);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(program._id, 0u);
    EXPECT_EQ(program._uniformLocations.size(), 0u);

    // "Error: shader(NNNN), Info log: ..." with the name zero-padded to four digits.
    const size_t at = out.find("Error: shader(");
    ASSERT_NE(at, std::string::npos) << out;
    // "Error: shader(" is 14 characters, so the four digits of the name sit at offsets 14 to 17
    // and the 13-character "), Info log: " starts at offset 18.
    EXPECT_EQ(out.substr(at + 18, 13), "), Info log: ") << out;
    const GLuint failed = static_cast<GLuint>(std::stoul(out.substr(at + 14, 4)));
    // An attached shader is only flagged for deletion; a detached one is gone at once.
    GLint flagged = GL_TRUE;
    // If glIsShader is false the shader is already gone, and flagged keeps GL_TRUE, which is
    // counted as deleted.
    if (glIsShader(failed)) glGetShaderiv(failed, GL_DELETE_STATUS, &flagged);
    EXPECT_EQ(flagged, GL_TRUE) << "the shader that failed is deleted";
    // The output must end with the stage's label line followed by the broken file's path and a
    // newline.
    const std::string tail = std::string("<compileProgram compilation error with ") + c.label + ">:\n" + broken + "\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    // Stages after the failing one are never read.
    EXPECT_EQ(out.find("Error: shader(", at + 1), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stages, GLSLProgramCompileFailure,
                         ::testing::Values(CompileFailure{"Vertex", 0, "vertexShader"},
                                           CompileFailure{"Fragment", 1, "fragmentShader"},
                                           CompileFailure{"Geometry", 2, "geomShader"}),
                         [](const ::testing::TestParamInfo<CompileFailure>& info) {
                             // Names each instance after its stage, such as /Vertex.
                             return std::string(info.param.name);
                         });

TEST_F(GLSLProgramTest, MissingFileIsReportedAndCompiledFromAnEmptySource) {
    // file() returns a path inside the temporary directory without creating anything there.
    const std::string missing = backslashed(dir.file("nowhere.vs"));
    CaptureStdout();
    GLSLProgram program(missing, fs(), "");
    std::fflush(stdout);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("Impossible to open " + missing + ". Are you in the right directory?\n"), std::string::npos)
        << out;
    // The empty source then fails to compile and is reported under the vertex label with the path
    // that could not be opened.
    EXPECT_NE(out.find("<compileProgram compilation error with vertexShader>:\n" + missing + "\n"), std::string::npos)
        << out;
    EXPECT_EQ(program._id, 0u);
}

TEST_F(GLSLProgramTest, LinkFailureReportsOnStandardErrorAndExitsWithStatusOneWithoutWaiting) {
    // The threadsafe style runs the exit statement in a freshly started child process instead of a
    // fork of this process, which holds a GL context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Compiles, but a vertex stage without main cannot link.
    const std::string noMain = dir.write("nomain.vs", "#version 330 core\nvoid helper() {}\n");
    const std::string f = fs();
    // Standard input is not a terminal in the child, so nothing waits for a key.
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            GLSLProgram program(noMain, f, "");
        },
        ::testing::ExitedWithCode(1), "Failed to link program:\n");
}

TEST_F(GLSLProgramTest, UniformLookupAsksTheDriverOncePerNameAndReportsAMissingOneOnce) {
    GLSLProgram program(vs(), fs(), "");
    ASSERT_NE(program._id, 0u);
    // Created after construction, so only the four lookups below are counted.
    GetUniformLocationCounter counter;

    CaptureStdout();
    const GLint first = program.getUniformLocation("colour");
    const GLint second = program.getUniformLocation("colour");
    // A missing name is cached as -1, so the repeated lookup neither asks the driver again nor
    // prints again.
    const GLint missing = program.getUniformLocation("nope");
    const GLint missingAgain = program.getUniformLocation("nope");
    std::fflush(stdout);
    const std::string out = GetCapturedStdout();

    EXPECT_GE(first, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(missingAgain, -1);
    // One driver call for "colour" and one for "nope"; the repeats are served from the cache.
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(out, "glGetUniformLocation failed for shader " + std::to_string(program._id) + " uniform \"nope\"\n");
    EXPECT_EQ(program._uniformLocations.at("nope"), -1);
    EXPECT_EQ(program._uniformLocations.at("colour"), first);
}

TEST_F(GLSLProgramTest, CachedUniformLookupStillMakesTheProgramCurrent) {
    GLSLProgram program(vs(), fs(), "");
    program.getUniformLocation("colour");
    // Makes no program current, so the next lookup's effect on the binding is visible.
    program.unbind();
    EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), 0);
    // Served from the cache, yet the program becomes current again.
    program.getUniformLocation("colour");
    EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), static_cast<GLint>(program._id));
}

// With id 0 a lookup returns -1 and no program becomes current.
TEST_F(GLSLProgramTest, BrokenProgramBindsNothingAndEveryUniformIsMinusOne) {
    CaptureStdout();
    GLSLProgram program(dir.write("broken.vs", kBrokenShader), fs(), "");
    const GLint location = program.getUniformLocation("colour");
    std::fflush(stdout);
    GetCapturedStdout();
    EXPECT_EQ(program._id, 0u);
    EXPECT_EQ(location, -1);
    EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), 0);
}

TEST_F(GLSLProgramTest, DestructorDeletesTheProgram) {
    GLuint id = 0;
    {
        GLSLProgram program(vs(), fs(), "");
        id = program._id;
        ASSERT_TRUE(glIsProgram(id));
        // A program that is still current when deleted is only flagged for deletion and stays a
        // program to glIsProgram, so it is made non-current first.
        program.unbind();
    }
    EXPECT_FALSE(glIsProgram(id));
}

}  // namespace
