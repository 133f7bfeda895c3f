#include "scene/Camera.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine.h"
#include "gl/FrameBuffer.h"
#include "gl/ImageWriter.h"
#include "gl/RenderTexture.h"

namespace VantorEngine {

namespace {
// Movement is ten times faster while left shift is held.
constexpr float kFastFactor = 10.0f;
// The right vector trails the heading by this many radians (a quarter turn, rounded).
constexpr float kQuarterTurn = 1.57f;
}  // namespace

Camera::Camera() : _input{glfwGetCursorPos, glfwSetCursorPos, glfwGetKey} {
    const int width = windowSettings.width;
    const int height = windowSettings.height;
    _colorTexture = new RenderTexture(width, height, RenderTextureType::RGBA8);
    _depthTexture = new RenderTexture(width, height, RenderTextureType::DEPTH24_STENCIL8);
    std::vector<RenderTexture*> colorTextures{_colorTexture};
    std::vector<GLenum> drawBuffers{GL_COLOR_ATTACHMENT0};
    _frameBuffer = new FrameBuffer(&colorTextures, &drawBuffers, _depthTexture, true);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    _projectionMatrix = perspective(_fieldOfView, aspect, _near, _far);
}

Camera::~Camera() {
    if (camera == this) camera = nullptr;
    delete _colorTexture;
    delete _depthTexture;
    delete _frameBuffer;
}

void Camera::update(double dt) {
    const float seconds = static_cast<float>(dt);
    // Without a window there is no cursor or keyboard: the view still follows the angles.
    const bool hasInput = window != nullptr;

    // Orbit mode: what was dragged and scrolled since the last update turns and moves the camera
    // about the orbit centre; the cursor stays where the user put it.
    if (_orbitMode) {
        if (_pendingTurn != vec2(0.0f)) orbit(_orbitCentre, _pendingTurn.x, _pendingTurn.y);
        if (_pendingDolly != 0.0f) dolly(_orbitCentre, _pendingDolly);
        _pendingTurn = vec2(0.0f);
        _pendingDolly = 0.0f;
    }

    // Mouse look: the offset from the window centre turns the view, then the cursor goes back.
    if (hasInput && !_orbitMode) {
        const uint32_t halfWidth = static_cast<uint32_t>(windowSettings.width) / 2;
        const uint32_t halfHeight = static_cast<uint32_t>(windowSettings.height) / 2;
        double cursorX = 0.0, cursorY = 0.0;
        _input.getCursorPos(window, &cursorX, &cursorY);
        _input.setCursorPos(window, halfWidth, halfHeight);
        _horizontalAngle += _mouseSpeed * static_cast<float>(static_cast<double>(halfWidth) - cursorX);
        _verticalAngle += _mouseSpeed * static_cast<float>(static_cast<double>(halfHeight) - cursorY);
    }

    const vec3 up = orient();

    if (hasInput) {
        const auto held = [this](int key) { return _input.getKey(window, key) == GLFW_PRESS ? 1.0f : 0.0f; };
        const float factor = held(GLFW_KEY_LEFT_SHIFT) > 0.0f ? kFastFactor : 1.0f;
        // Summing the key axes first makes opposite keys cancel exactly instead of up to rounding.
        const vec3 movement = _direction * (held(GLFW_KEY_W) - held(GLFW_KEY_S)) +
                              _right * (held(GLFW_KEY_D) - held(GLFW_KEY_A)) +
                              up * (held(GLFW_KEY_SPACE) - held(GLFW_KEY_LEFT_CONTROL));
        _position += movement * (seconds * _speed * factor);
    }

    _viewMatrix = lookAt(_position, _position + _direction, up);
}

vec3 Camera::orient() {
    const float h = _horizontalAngle;
    const float v = _verticalAngle;
    _direction = vec3(std::cos(v) * std::sin(h), std::sin(v), std::cos(v) * std::cos(h));
    _right = vec3(std::sin(h - kQuarterTurn), 0.0f, std::cos(h - kQuarterTurn));
    return glm::cross(_right, _direction);
}

bool Camera::steeringInput() const {
    if (!window) return false;
    static const int movementKeys[] = {GLFW_KEY_W, GLFW_KEY_S, GLFW_KEY_D, GLFW_KEY_A, GLFW_KEY_SPACE,
                                       GLFW_KEY_LEFT_CONTROL};
    for (int key : movementKeys) {
        if (_input.getKey(window, key) == GLFW_PRESS) return true;
    }
    if (_orbitMode) return _pendingTurn != vec2(0.0f) || _pendingDolly != 0.0f;
    const uint32_t halfWidth = static_cast<uint32_t>(windowSettings.width) / 2;
    const uint32_t halfHeight = static_cast<uint32_t>(windowSettings.height) / 2;
    double cursorX = 0.0, cursorY = 0.0;
    _input.getCursorPos(window, &cursorX, &cursorY);
    return cursorX != static_cast<double>(halfWidth) || cursorY != static_cast<double>(halfHeight);
}

void Camera::viewAxes(vec3& side, vec3& up, vec3& forward) {
    const vec3 tilt = orient();
    // The same axes lookAt builds from the direction and the up vector.
    forward = glm::normalize(_direction);
    side = glm::normalize(glm::cross(forward, tilt));
    up = glm::cross(side, forward);
}

void Camera::orbit(const vec3& centre, float dx, float dy) {
    vec3 side, up, forward;
    viewAxes(side, up, forward);
    const vec3 offset = _position - centre;
    const float alongSide = glm::dot(offset, side);
    const float alongUp = glm::dot(offset, up);
    const float alongForward = glm::dot(offset, forward);
    // Mouse look's signs: a drag to the right turns the view right and carries the eye left
    // round the centre, so the object turns with the hand.
    _horizontalAngle -= _mouseSpeed * dx;
    _verticalAngle -= _mouseSpeed * dy;
    viewAxes(side, up, forward);
    _position = centre + side * alongSide + up * alongUp + forward * alongForward;
    updateViewMatrix();
}

void Camera::dolly(const vec3& centre, float steps) {
    const vec3 offset = _position - centre;
    const float distance = glm::length(offset);
    if (!(distance > 0.0f)) return;
    const float wanted = distance * std::pow(1.0f - dollyShare, steps);
    const float kept = std::max(wanted, std::min(closestOrbit, distance));
    _position = centre + offset * (kept / distance);
    updateViewMatrix();
}

void Camera::updateViewMatrix() {
    const vec3 up = orient();
    _viewMatrix = lookAt(_position, _position + _direction, up);
}

bool Camera::saveImage(const std::string& path) {
    const int width = windowSettings.width;
    const int height = windowSettings.height;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    _frameBuffer->bindForReading(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The window shows colour only; the target's alpha (0 where only the clear colour is) is not
    // part of the picture.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return writePng(path, width, height, rgba);
}

void Camera::present() {
    const GLint width = windowSettings.width;
    const GLint height = windowSettings.height;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    _frameBuffer->bindForReading(GL_COLOR_ATTACHMENT0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

}  // namespace VantorEngine
