/*
 * Builds the engine's 4x4 transform and projection matrices by hand in glm's column-major layout.
 * Each function starts from the identity (zero for the perspective) and fills whole columns or
 * single entries. No function keeps state, so callers compose the results in any order.
 */
#include "core/MathUtils.h"

#include <cmath>

namespace VantorEngine {

mat4 translationMatrix(float x, float y, float z) {
    mat4 m(1.0f);
    // m[3] is the fourth column, so m * (p, 1) = p + (x, y, z); translationMatrix(1, 2, 3) moves
    // the origin to (1, 2, 3).
    m[3] = vec4(x, y, z, 1.0f);
    return m;
}

mat4 scaleMatrix(float x, float y, float z) {
    mat4 m(1.0f);
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    return m;
}

mat4 rotationMatrix(float angleDegrees, const vec3& axis) {
    const float radians = angleDegrees * degreesToRadians;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float t = 1.0f - c;
    // The axis need not be unit length, but it must not be zero, since 1 / sqrt(0) is infinite.
    const float inv = 1.0f / std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const float x = axis.x * inv, y = axis.y * inv, z = axis.z * inv;
    mat4 r(1.0f);
    // Each vec4 is one column of the rotation; for axis (0, 0, 1) and 90 degrees, c = 0, s = 1, t
    // = 1 gives column 0 = (0, 1, 0, 0), so +X turns into +Y.
    r[0] = vec4(t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0.0f);
    r[1] = vec4(t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0.0f);
    r[2] = vec4(t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0.0f);
    return r;
}

mat4 lookAt(const vec3& eye, const vec3& centre, const vec3& up) {
    const vec3 f = glm::normalize(centre - eye);
    const vec3 s = glm::normalize(glm::cross(f, up));
    const vec3 u = glm::cross(s, f);
    mat4 m(1.0f);
    // Because m is indexed [column][row], these assignments put s, u and -f in the rows of the 3x3
    // part, which is the transpose and so the inverse of the camera basis.
    m[0][0] = s.x; m[1][0] = s.y; m[2][0] = s.z;
    m[0][1] = u.x; m[1][1] = u.y; m[2][1] = u.z;
    m[0][2] = -f.x; m[1][2] = -f.y; m[2][2] = -f.z;
    m[3][0] = -glm::dot(s, eye);
    m[3][1] = -glm::dot(u, eye);
    // The third row holds -f, so its translation term is -dot(-f, eye) = +dot(f, eye).
    m[3][2] = glm::dot(f, eye);
    return m;
}

mat4 orthographic(float left, float right, float bottom, float top, float near, float far) {
    mat4 m(1.0f);
    // This maps left..right to -1..1; with left 0 and right 800, m00 = 2/800 and m30 = -1, so x =
    // 0 gives -1 and x = 800 gives 1.
    m[0][0] = 2.0f / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[2][2] = -2.0f / (far - near);
    m[3][0] = -(right + left) / (right - left);
    m[3][1] = -(top + bottom) / (top - bottom);
    m[3][2] = -(far + near) / (far - near);
    return m;
}

mat4 perspective(float fieldOfViewDegrees, float aspect, float near, float far) {
    // For a 90 degree field of view tanHalf = 1, so top = near and m11 = 2·near / (2·near) = 1.
    const float tanHalf = std::tan(fieldOfViewDegrees * degreesToRadians * 0.5f);
    const float top = tanHalf * near;
    const float right = top * aspect;
    mat4 m(0.0f);
    // The symmetric frustum reduces this to near / right, that is 1 / (tanHalf · aspect).
    m[0][0] = 2.0f * near / (right - (-right));
    m[1][1] = 2.0f * near / (top - (-top));
    m[2][2] = -(far + near) / (far - near);
    // This puts -z into w, which the perspective divide then uses.
    m[2][3] = -1.0f;
    m[3][2] = -(2.0f * far * near) / (far - near);
    return m;
}

}  // namespace VantorEngine
