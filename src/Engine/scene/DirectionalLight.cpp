/*
 * Holds the engine's single directional light. The constructor normalises the given direction and
 * builds a look-at view from the origin along it. The setter and getter copy whole lights into and
 * out of the global.
 */
#include "scene/DirectionalLight.h"

#include <cmath>

namespace VantorEngine {

DirectionalLight::DirectionalLight(vec3 diffuseColor, vec3 ambientColor, vec3 specularColor, vec3 direction,
                                   mat4 projection)
    : _diffuseColor(diffuseColor), _ambientColor(ambientColor), _specularColor(specularColor) {
    const float lengthSquared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    const float inverseLength = static_cast<float>(1.0 / std::sqrt(static_cast<double>(lengthSquared)));
    // Example: direction (0, 1, 1) has length √2, so the stored direction is about (0, 0.707,
    // 0.707); that unit vector is also the look-at target.
    _direction = direction * inverseLength;
    _projectionMatrix = projection;
    _viewMatrix = lookAt(vec3(0.0f), _direction, vec3(0.0f, 1.0f, 0.0f));
}

// The start-up light, in place until the demo installs its own.
DirectionalLight directionalLight(vec3(0.8f, 0.6f, 0.6f), vec3(0.1f, 0.1f, 0.1f), vec3(0.3f, 0.3f, 0.3f),
                                  vec3(0.0f, 1.0f, 1.0f),
                                  orthographic(-100.0f, 100.0f, -650.0f, 200.0f, -400.0f, 15.0f));

void setDirectionalLight(const DirectionalLight& light) { directionalLight = light; }

DirectionalLight getDirectionalLight() { return directionalLight; }

}  // namespace VantorEngine
