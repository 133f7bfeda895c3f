/*
 * Builds OpenGL shader programs from files. Each stage's file is read, gets the defines inserted
 * after its #version line, and is compiled and checked before the program is linked. A compile
 * failure prints the log and returns 0. A link failure prints the log, waits for a key when a
 * terminal is present, and exits. GLSLProgram owns the resulting id and caches uniform locations.
 */
#include "gl/GLSLProgram.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include "core/FilePath.h"

namespace VantorEngine {

namespace {

// Info logs longer than this are cut to 2047 characters plus the terminating NUL.
constexpr GLsizei kShaderLogSize = 2048;

// After a link failure the user gets to read the log before the process ends; without a
// terminal on standard input (CI, pipes) nobody can answer, so the process ends at once.
[[noreturn]] void waitForKeyAndExit() {
    // isatty is false for pipes and files, so no keypress is awaited there.
    if (isatty(STDIN_FILENO)) {
        std::printf("Press any key to continue . . .");
        std::fflush(stdout);
        std::getchar();
    }
    std::exit(1);
}

// Hands `source` to `shader` as one NUL-terminated string and compiles it.
void compileSource(GLuint shader, const std::string& source) {
    // A null length array tells GL that the string is NUL-terminated; `source` stays alive for the
    // call.
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
}

}  // namespace

std::string readShaderFile(const std::string& path) {
    std::ifstream file(nativePath(path));
    if (!file.is_open()) {
        std::printf("Impossible to open %s. Are you in the right directory?\n", path.c_str());
        return std::string();
    }
    std::string result;
    std::string line;
    // Each line is prefixed with a newline, so "a\nb" becomes "\na\nb"; the leading blank line is
    // allowed before #version.
    while (std::getline(file, line, '\n')) {
        result += '\n';
        result += line;
    }
    return result;
}

int checkShaderCompiled(GLuint shader, GLint& status) {
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status) return 1;
    char log[kShaderLogSize] = {};
    GLsizei length = 0;
    glGetShaderInfoLog(shader, kShaderLogSize, &length, log);
    std::printf("Error: shader(%04d), Info log: %s\n", static_cast<int>(shader), log);
    // The shader is deleted here, so callers must not use it after a 0 result.
    glDeleteShader(shader);
    return 0;
}

// With source "#version 330\nvoid main(){}" and defines "#define BLUR", the result is "#version
// 330\n#define BLUR\nvoid main(){}". Without #version the defines come first, and a #version on
// the last line without a newline gets them appended after it.
std::string withDefines(const std::string& source, const std::string& defines) {
    if (defines.empty()) return source;
    // Anything but comments and blank lines before #version is an error, so the defines follow it.
    const size_t version = source.find("#version");
    const size_t lineEnd = version == std::string::npos ? std::string::npos : source.find('\n', version);
    if (version == std::string::npos) return defines + "\n" + source;
    if (lineEnd == std::string::npos) return source + "\n" + defines;
    return source.substr(0, lineEnd + 1) + defines + "\n" + source.substr(lineEnd + 1);
}

GLuint compileProgram(const std::string& vertexShaderPath, const std::string& fragmentShaderPath,
                      const std::string& geometryShaderPath, const std::string& defines) {
    // Both shader objects are created even when a path is empty; the geometry shader is created
    // only when its path is given.
    const GLuint vertexShader = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    const GLuint program = glCreateProgram();
    GLint status = 0;

    if (!vertexShaderPath.empty()) {
        compileSource(vertexShader, withDefines(readShaderFile(vertexShaderPath), defines));
        glAttachShader(program, vertexShader);
        // The vertex and fragment shaders are attached before their check; on failure the function
        // returns 0 at once.
        if (!checkShaderCompiled(vertexShader, status)) {
            std::printf("<compileProgram compilation error with vertexShader>:\n");
            std::printf("%s\n", vertexShaderPath.c_str());
            return 0;
        }
    }
    if (!fragmentShaderPath.empty()) {
        compileSource(fragmentShader, withDefines(readShaderFile(fragmentShaderPath), defines));
        glAttachShader(program, fragmentShader);
        if (!checkShaderCompiled(fragmentShader, status)) {
            std::printf("<compileProgram compilation error with fragmentShader>:\n");
            std::printf("%s\n", fragmentShaderPath.c_str());
            return 0;
        }
    }
    if (!geometryShaderPath.empty()) {
        const std::string source = withDefines(readShaderFile(geometryShaderPath), defines);
        const GLuint geometryShader = glCreateShader(GL_GEOMETRY_SHADER);
        compileSource(geometryShader, source);
        if (!checkShaderCompiled(geometryShader, status)) {
            std::printf("<compileProgram compilation error with geomShader>:\n");
            std::printf("%s\n", geometryShaderPath.c_str());
            return 0;
        }
        // Attached only once it is known to have compiled.
        glAttachShader(program, geometryShader);
    }

    // Linking uses whichever stages were attached, so an empty path simply leaves a stage out.
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) return program;

    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    // One byte more than reported keeps the log terminated even when a driver reports 0.
    std::vector<char> log(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    // The reported length is passed as the buffer size, and the extra zero byte past it keeps the
    // text terminated.
    glGetProgramInfoLog(program, length, &length, log.data());
    std::fprintf(stderr, "Failed to link program:\n%s\n", log.data());
    std::fflush(stderr);
    glDeleteProgram(program);
    std::fflush(stdout);
    // Does not return; the process ends here.
    waitForKeyAndExit();
}

GLSLProgram::GLSLProgram(const std::string& vertexShaderPath, const std::string& fragmentShaderPath,
                         const std::string& geometryShaderPath, const std::string& defines) {
    // _id is 0 after a compile failure; the destructor then skips deletion.
    _id = compileProgram(vertexShaderPath, fragmentShaderPath, geometryShaderPath, defines);
}

GLSLProgram::~GLSLProgram() {
    if (_id != 0) glDeleteProgram(_id);
}

void GLSLProgram::bind() { glUseProgram(_id); }

void GLSLProgram::unbind() { glUseProgram(0); }

GLint GLSLProgram::getUniformLocation(const std::string& name) {
    // Binding on every lookup makes a glUniform call that follows apply to this program.
    bind();
    const auto found = _uniformLocations.find(name);
    if (found != _uniformLocations.end()) return found->second;
    const GLint location = glGetUniformLocation(_id, name.c_str());
    // A -1 is cached as well, so a missing uniform is looked up and reported only once.
    _uniformLocations.emplace(name, location);
    if (location == -1) {
        std::cout << "glGetUniformLocation failed for shader " << static_cast<unsigned>(_id) << " uniform \""
                  << name << "\"" << std::endl;
    }
    return location;
}

}  // namespace VantorEngine
