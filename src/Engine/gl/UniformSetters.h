#pragma once
// Sets a uniform of the bound program, skipping a location of -1 (a uniform the program does
// not have, as GL itself would for -1, but without a call).
#include <GL/glew.h>

#include "core/MathUtils.h"

namespace VantorEngine {

inline void setUniform(GLint location, int value) {
    if (location != -1) glUniform1i(location, value);
}
inline void setUniform(GLint location, float value) {
    if (location != -1) glUniform1f(location, value);
}
inline void setUniform(GLint location, const vec2& value) {
    if (location != -1) glUniform2f(location, value.x, value.y);
}
inline void setUniform(GLint location, const vec3& value) {
    if (location != -1) glUniform3f(location, value.x, value.y, value.z);
}
inline void setUniform(GLint location, const vec4& value) {
    if (location != -1) glUniform4f(location, value.x, value.y, value.z, value.w);
}
inline void setUniform(GLint location, const mat4& value) {
    if (location != -1) glUniformMatrix4fv(location, 1, GL_FALSE, &value[0][0]);
}

}  // namespace VantorEngine
