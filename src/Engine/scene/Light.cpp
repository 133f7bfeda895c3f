/*
 * Point lights as scene nodes. Each constructor places the node, derives its light-volume radius
 * once from colours and attenuation, flags it as a light and registers it in `lights`; the
 * destructor removes it again. The world matrix stretches the node's axes by that radius.
 */
#include "scene/Light.h"

#include <algorithm>
#include <cmath>

namespace VantorEngine {

std::vector<Light*> lights;

namespace {
// Brightness (summed over the three colours) at which the attenuated light counts as gone.
constexpr float kRangeBrightnessScale = 1000.0f;
}  // namespace

Light::Light(vec3 position, float attenuationConstant, float attenuationLinear, float attenuationExp,
             vec3 diffuseColor, vec3 ambientColor, vec3 specularColor, float shadowNear, float shadowFar)
    : _diffuseColor(diffuseColor),
      _ambientColor(ambientColor),
      _specularColor(specularColor),
      _attenuationConstant(attenuationConstant),
      _attenuationLinear(attenuationLinear),
      _attenuationExp(attenuationExp),
      _shadowNear(shadowNear),
      _shadowFar(shadowFar) {
    translate(position.x, position.y, position.z);
    // Computed here only, so changing colours or attenuation later leaves _range stale.
    _range = computeRange();
    _isLight = true;
    lights.push_back(this);
}

Light::~Light() {
    auto found = std::find(lights.begin(), lights.end(), this);
    if (found != lights.end()) lights.erase(found);
}

void Light::setTexture(std::string) {}

mat4 Light::getWorldMatrix() {
    mat4 scaled = _localMatrix;
    // Only the three axis columns are scaled; the translation column keeps the position unscaled.
    scaled[0] *= _range;
    scaled[1] *= _range;
    scaled[2] *= _range;
    if (_parent) return _parent->getWorldMatrix() * scaled;
    return scaled;
}

vec3 Light::getPosition() { return vec3(_localMatrix[3].x, _localMatrix[3].y, _localMatrix[3].z); }

float Light::computeRange() {
    const float r = _diffuseColor.x + _ambientColor.x + _specularColor.x;
    const float g = _diffuseColor.y + _ambientColor.y + _specularColor.y;
    const float b = _diffuseColor.z + _ambientColor.z + _specularColor.z;
    const float brightest = std::max(std::max(r, g), b);
    const float q = _attenuationConstant + 1.0f - kRangeBrightnessScale * brightest;
    // Example with no quadratic term: brightest channel 1.0, constant 1, linear 0.5 gives q = 1 +
    // 1 − 1000 = −998 and range |−998 / 0.5| = 1996.
    if (_attenuationExp == 0.0f) return std::fabs(q / _attenuationLinear);
    // The larger root of exp·d² + linear·d + q = 0; with q negative and exp positive the
    // discriminant exceeds linear², so the root is positive.
    const float discriminant = _attenuationLinear * _attenuationLinear - 4.0f * _attenuationExp * q;
    const float root = static_cast<float>(std::sqrt(static_cast<double>(discriminant)));
    return (root - _attenuationLinear) / (2.0f * _attenuationExp);
}

std::vector<Light*> getLights() { return lights; }

}  // namespace VantorEngine
