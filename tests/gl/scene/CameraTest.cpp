// The free camera on a real context: projection, mouse look and key movement through substituted
// cursor and key functions (the real pointer is shared by every test process on the display),
// and present.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "Engine.h"
#include "GLTestFixture.h"
#include "gl/FrameBuffer.h"
#include "gl/RenderTexture.h"
#include "scene/Camera.h"

using namespace VantorEngine;

namespace {

// Keys the fake keyboard reports as pressed, and the fake cursor with its moves by the camera.
std::set<int> heldKeys;
// The fake cursor starts at the window centre in each test; the camera reads it through
// fakeGetCursorPos, and every recentring it asks for is recorded in order in cursorMoves.
double cursorX = 0.0, cursorY = 0.0;
std::vector<std::pair<double, double>> cursorMoves;

// Has the same shape as glfwGetKey, so it can stand in for it in Camera::Input. The window
// argument is ignored, and any key not in heldKeys reads as GLFW_RELEASE.
int fakeGetKey(GLFWwindow*, int key) { return heldKeys.count(key) ? GLFW_PRESS : GLFW_RELEASE; }
void fakeGetCursorPos(GLFWwindow*, double* x, double* y) {
    *x = cursorX;
    *y = cursorY;
}
// Moves the fake cursor as glfwSetCursorPos would, and logs the call so tests can count
// recentrings and check where they went.
void fakeSetCursorPos(GLFWwindow*, double x, double y) {
    cursorX = x;
    cursorY = y;
    cursorMoves.emplace_back(x, y);
}
// The aggregate order is cursor read, cursor write, key read; it must match Camera::Input's field
// order, or the pointers land in the wrong slots.
Camera::Input fakeInput() { return Camera::Input{fakeGetCursorPos, fakeSetCursorPos, fakeGetKey}; }

// Checks each component on its own, so a failure names the axis that is off.
void expectVecNear(const vec3& actual, const vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace

// Tests write to the global windowSettings and camera, so the fixture restores them and resets the
// fakes around every test.
class CameraTest : public TestSupport::GLTest {
protected:
    void SetUp() override {
        TestSupport::GLTest::SetUp();
        _savedSettings = windowSettings;
        heldKeys.clear();
        cursorMoves.clear();
        // Integer division rounds odd sizes down, so a 257-pixel width puts the cursor at 128. The
        // odd-size test depends on this matching the camera's own centre.
        cursorX = windowSettings.width / 2;
        cursorY = windowSettings.height / 2;
    }
    void TearDown() override {
        windowSettings = _savedSettings;
        // Clears the global registry pointer so that a Camera from one test never stays visible to
        // the next.
        camera = nullptr;
    }
    WindowSettings _savedSettings;
};

TEST_F(CameraTest, StartsWithDocumentedViewAndProjectionAt1024x768) {
    windowSettings.width = 1024;
    windowSettings.height = 768;
    Camera cam;
    EXPECT_EQ(cam._position, vec3(0.0f, 2.0f, 25.0f));
    EXPECT_FLOAT_EQ(cam._horizontalAngle, 3.14f);
    EXPECT_EQ(cam._viewMatrix, mat4(1.0f));  // until the first update
    const mat4& p = cam._projectionMatrix;
    // The 2.41421 in p[1][1] is 1/tan(22.5°), a 45° vertical field of view. p[0][0] is that value
    // divided by the aspect 1024/768 = 1.333, which gives 1.81066.
    EXPECT_NEAR(p[0][0], 1.81066f, 1e-4f);
    EXPECT_NEAR(p[1][1], 2.41421f, 1e-4f);
    EXPECT_NEAR(p[2][2], -1.00040f, 1e-5f);
    EXPECT_NEAR(p[3][2], -0.0200040f, 1e-6f);
    EXPECT_FLOAT_EQ(p[2][3], -1.0f);
    EXPECT_FLOAT_EQ(p[3][3], 0.0f);
    EXPECT_FLOAT_EQ(p[0][1], 0.0f);
    EXPECT_FLOAT_EQ(p[2][0], 0.0f);
    // The targets take the window size.
    EXPECT_EQ(cam._colorTexture->_width, 1024);
    EXPECT_EQ(cam._colorTexture->_height, 768);
    EXPECT_EQ(cam._colorTexture->_type, RGBA8);
    EXPECT_EQ(cam._depthTexture->_type, DEPTH24_STENCIL8);
    EXPECT_EQ(cam._frameBuffer->_width, 1024);
    // Input comes from GLFW unless replaced.
    EXPECT_EQ(cam._input.getKey, &glfwGetKey);
    EXPECT_EQ(cam._input.getCursorPos, &glfwGetCursorPos);
    EXPECT_EQ(cam._input.setCursorPos, &glfwSetCursorPos);
}

// Reads the attachment names back from GL itself, so the test checks what the driver sees and not
// only the wrapper fields.
TEST_F(CameraTest, FrameBufferHoldsColourAndDepthStencilTargets) {
    Camera cam;
    glBindFramebuffer(GL_FRAMEBUFFER, cam._frameBuffer->_id);
    GLint colour = 0, depthStencil = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &colour);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depthStencil);
    EXPECT_EQ(static_cast<GLuint>(colour), cam._colorTexture->_id);
    EXPECT_EQ(static_cast<GLuint>(depthStencil), cam._depthTexture->_id);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Rebinds the default framebuffer so later GL calls in the process are not drawn into this
    // camera's targets.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(CameraTest, DestructorClearsOnlyItsOwnRegistryEntry) {
    auto* registered = new Camera;
    auto* other = new Camera;
    camera = registered;
    // Deleting a camera that is not registered must leave the global pointer alone. Only the
    // registered camera's destructor clears it.
    delete other;
    EXPECT_EQ(camera, registered);
    delete registered;
    EXPECT_EQ(camera, nullptr);
}

TEST_F(CameraTest, VectorsAndViewFollowTheAngles) {
    Camera cam;
    cam._input = fakeInput();
    cam.update(0.0);
    // With a horizontal angle of 3.14, the direction's x is sin(3.14) ≈ 0.0016 and its z is
    // cos(3.14) ≈ -1.
    expectVecNear(cam._direction, vec3(0.0016f, 0.0f, -1.0f), 1e-4f);
    // The right vector uses the angle minus 1.57: sin(1.57) ≈ 1 and cos(1.57) ≈ 0.0008, hence the
    // small z.
    expectVecNear(cam._right, vec3(1.0f, 0.0f, 0.0008f), 1e-4f);
    const vec3 up = glm::cross(cam._right, cam._direction);
    expectVecNear(up, vec3(0.0f, 1.0f, 0.0f), 1e-4f);
    // The eye maps to the origin and the viewing direction to -z.
    expectVecNear(vec3(cam._viewMatrix * vec4(cam._position, 1.0f)), vec3(0.0f), 1e-4f);
    expectVecNear(vec3(cam._viewMatrix * vec4(cam._direction, 0.0f)), vec3(0.0f, 0.0f, -1.0f), 1e-5f);

    // Pitch is not limited: past a quarter turn the image turns over.
    cam._verticalAngle = 2.0f;
    // 2.0 is more than 1.571 (a quarter turn), so the cosine of the pitch turns negative and the
    // up vector flips downward.
    cam.update(0.0);
    EXPECT_LT(glm::cross(cam._right, cam._direction).y, 0.0f);
    EXPECT_LT(cam._viewMatrix[1][1], 0.0f);
}

TEST_F(CameraTest, WithoutAWindowTheViewStillFollowsTheAngles) {
    Camera cam;
    heldKeys = {GLFW_KEY_W};
    cam._input = fakeInput();
    GLFWwindow* const saved = window;
    // The camera is expected to skip key movement when the global window is null, yet still
    // rebuild its vectors and view from the angles.
    window = nullptr;
    cam._horizontalAngle = 0.0f;  // looking along +z
    cam.update(1.0);
    // The window is restored before any expectation runs, so a failing check cannot leave later
    // tests without a window.
    window = saved;
    EXPECT_EQ(cam._position, vec3(0.0f, 2.0f, 25.0f));  // no keyboard, no movement
    expectVecNear(cam._direction, vec3(0.0f, 0.0f, 1.0f), 1e-6f);
    // A point one unit ahead of the eye along +z must land one unit down the view's -z axis.
    expectVecNear(vec3(cam._viewMatrix * vec4(0.0f, 2.0f, 26.0f, 1.0f)), vec3(0.0f, 0.0f, -1.0f), 1e-5f);
}

TEST_F(CameraTest, CentreOfAnOddSizedWindowIsRoundedDown) {
    windowSettings.width = 257;
    windowSettings.height = 193;
    Camera cam;
    cam._input = fakeInput();
    // This is floor(257/2) and floor(193/2). The angles stay unchanged only if the camera rounds
    // its centre down the same way.
    cursorX = 128.0;
    cursorY = 96.0;
    const float horizontal = cam._horizontalAngle, vertical = cam._verticalAngle;
    cam.update(0.0);
    EXPECT_EQ(cam._horizontalAngle, horizontal);
    EXPECT_EQ(cam._verticalAngle, vertical);
    // The camera still recentres once even though the cursor did not move.
    EXPECT_EQ(cursorMoves, (std::vector<std::pair<double, double>>{{128.0, 96.0}}));
}

struct CameraMouseCase {
    const char* name;
    // The expected angle changes follow -0.005 radians per pixel: dx = 100 gives -0.5, and dy =
    // -40 gives +0.2.
    int dx, dy;  // cursor offset from the window centre, pixels
    float horizontalChange, verticalChange;
};

class CameraMouseTest : public CameraTest, public ::testing::WithParamInterface<CameraMouseCase> {};

TEST_P(CameraMouseTest, CursorOffsetTurnsTheViewAndIsRecentred) {
    const CameraMouseCase& c = GetParam();
    Camera cam;
    cam._input = fakeInput();
    // This uses the fixture's default window size, so it is the same centre the camera computes.
    const int centreX = windowSettings.width / 2, centreY = windowSettings.height / 2;
    cursorX = centreX + c.dx;
    cursorY = centreY + c.dy;

    const float horizontal = cam._horizontalAngle, vertical = cam._verticalAngle;
    cam.update(0.0);
    EXPECT_NEAR(cam._horizontalAngle - horizontal, c.horizontalChange, 1e-5f);
    EXPECT_NEAR(cam._verticalAngle - vertical, c.verticalChange, 1e-5f);
    // The cursor is put back at the centre on every update.
    EXPECT_EQ(cursorMoves, (std::vector<std::pair<double, double>>{{centreX, centreY}}));

    // A second update with the cursor left at the centre turns no further.
    const float afterFirst = cam._horizontalAngle, verticalAfterFirst = cam._verticalAngle;
    // The first update left the fake cursor at the centre, so the offset is now zero. The second
    // recentring still adds one more logged move.
    cam.update(0.0);
    EXPECT_EQ(cam._horizontalAngle, afterFirst);
    EXPECT_EQ(cam._verticalAngle, verticalAfterFirst);
    EXPECT_EQ(cursorMoves.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraMouseTest,
    ::testing::Values(CameraMouseCase{"AtCentre", 0, 0, 0.0f, 0.0f},
                      CameraMouseCase{"RightTurnsRight", 100, 0, -0.5f, 0.0f},
                      CameraMouseCase{"UpTiltsUp", 0, -40, 0.0f, 0.2f},
                      CameraMouseCase{"LeftAndDown", -30, 20, 0.15f, -0.1f}),
    [](const ::testing::TestParamInfo<CameraMouseCase>& info) { return std::string(info.param.name); });

struct CameraKeyCase {
    const char* name;
    std::set<int> keys;
    // This is in seconds. Movement scales linearly with it: at 0.2 units per second, dt = 0.5
    // backward gives -0.1.
    double dt;
    // Expected displacement as multiples of the camera's direction, right and up vectors.
    float alongDirection, alongRight, alongUp;
};

class CameraKeyTest : public CameraTest, public ::testing::WithParamInterface<CameraKeyCase> {};

TEST_P(CameraKeyTest, KeysMoveAlongTheCameraAxes) {
    const CameraKeyCase& c = GetParam();
    Camera cam;
    cam._input = fakeInput();
    // An update with dt = 0 fixes the axes from the starting angles, so the moves below are
    // measured against settled vectors.
    cam.update(0.0);  // settle the axes without moving
    const vec3 start = cam._position;
    const vec3 direction = cam._direction, right = cam._right, up = glm::cross(right, direction);

    heldKeys = c.keys;
    // The keys are held only for this update, so the expected offset comes from a single dt step.
    cam.update(c.dt);
    // The axes are not quite orthogonal (the right vector uses 1.57), so compare whole vectors.
    const vec3 expected = start + direction * c.alongDirection + right * c.alongRight + up * c.alongUp;
    expectVecNear(cam._position, expected, 1e-5f);
    // Opposite keys must cancel exactly, not just within tolerance, so the position is compared
    // with plain equality.
    if (c.alongDirection == 0.0f && c.alongRight == 0.0f && c.alongUp == 0.0f) {
        EXPECT_EQ(cam._position, start);  // opposite keys cancel exactly
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraKeyTest,
    ::testing::Values(
        CameraKeyCase{"NoKeys", {}, 1.0, 0, 0, 0},
        CameraKeyCase{"ForwardForOneSecond", {GLFW_KEY_W}, 1.0, 0.2f, 0, 0},
        CameraKeyCase{"ShiftIsTenTimesFaster", {GLFW_KEY_W, GLFW_KEY_LEFT_SHIFT}, 1.0, 2.0f, 0, 0},
        CameraKeyCase{"Backward", {GLFW_KEY_S}, 0.5, -0.1f, 0, 0},
        CameraKeyCase{"ForwardAndBackwardCancel", {GLFW_KEY_W, GLFW_KEY_S}, 1.0, 0, 0, 0},
        CameraKeyCase{"RightAndLeftCancel", {GLFW_KEY_D, GLFW_KEY_A, GLFW_KEY_LEFT_SHIFT}, 1.0, 0, 0, 0},
        CameraKeyCase{"StrafeRight", {GLFW_KEY_D}, 1.0, 0, 0.2f, 0},
        CameraKeyCase{"StrafeLeftFast", {GLFW_KEY_A, GLFW_KEY_LEFT_SHIFT}, 0.25, 0, -0.5f, 0},
        CameraKeyCase{"SpaceRises", {GLFW_KEY_SPACE}, 1.0, 0, 0, 0.2f},
        CameraKeyCase{"ControlSinks", {GLFW_KEY_LEFT_CONTROL}, 1.0, 0, 0, -0.2f},
        CameraKeyCase{"RightShiftIsNotFast", {GLFW_KEY_W, GLFW_KEY_RIGHT_SHIFT}, 1.0, 0.2f, 0, 0},
        CameraKeyCase{"Diagonal", {GLFW_KEY_W, GLFW_KEY_D, GLFW_KEY_SPACE}, 1.0, 0.2f, 0.2f, 0.2f}),
    [](const ::testing::TestParamInfo<CameraKeyCase>& info) { return std::string(info.param.name); });

struct CameraPresentCase {
    const char* name;
    // This sets the size of the camera's targets and of the copy. It can be smaller than the real
    // window, which leaves part of the window showing the clear colour.
    int width, height;  // windowSettings while the camera exists; the window stays 256 x 192
};

class CameraPresentTest : public CameraTest, public ::testing::WithParamInterface<CameraPresentCase> {};

TEST_P(CameraPresentTest, CopiesExactlyTheSettingsRectangle) {
    const CameraPresentCase& c = GetParam();
    windowSettings.width = c.width;
    windowSettings.height = c.height;
    Camera cam;
    // Fills the camera's colour target with pure red, so every copied pixel is easy to tell from
    // the blue clear.
    cam._frameBuffer->bind();
    cam._frameBuffer->clear(true, true, true, vec4(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    cam._frameBuffer->unbind();
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);  // what the window is cleared to outside the copy
    cam.present();
    // Uses ASSERT so that a GL error stops the test before the pixel read, which would otherwise
    // report a misleading count.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // The read covers the real window, not the settings rectangle, so pixels outside the copy are
    // checked too.
    std::vector<unsigned char> pixels(TestSupport::kTestWidth * TestSupport::kTestHeight * 4);
    glReadPixels(0, 0, TestSupport::kTestWidth, TestSupport::kTestHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    int red = 0, blue = 0, insideWrong = 0, outsideWrong = 0;
    for (int y = 0; y < TestSupport::kTestHeight; ++y) {
        for (int x = 0; x < TestSupport::kTestWidth; ++x) {
            const unsigned char* p = &pixels[(y * TestSupport::kTestWidth + x) * 4];
            const bool isRed = p[0] == 255 && p[1] == 0 && p[2] == 0;
            const bool isBlue = p[0] == 0 && p[1] == 0 && p[2] == 255;
            red += isRed;
            blue += isBlue;
            // glReadPixels returns rows from the bottom, so "inside" is the lower-left rectangle
            // of the settings size. For 100 × 60, that is 6000 red pixels.
            const bool inside = x < c.width && y < c.height;
            if (inside && !isRed) ++insideWrong;
            if (!inside && !isBlue) ++outsideWrong;
        }
    }
    EXPECT_EQ(insideWrong, 0);
    EXPECT_EQ(outsideWrong, 0);
    // Clamps to the window size, so a settings rectangle bigger than the window still expects at
    // most the whole window in red.
    EXPECT_EQ(red, std::min(c.width, TestSupport::kTestWidth) * std::min(c.height, TestSupport::kTestHeight));
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraPresentTest,
                         ::testing::Values(CameraPresentCase{"WholeWindow", 256, 192},
                                           CameraPresentCase{"LowerLeftPart", 100, 60},
                                           CameraPresentCase{"OddSize", 131, 77}),
                         [](const ::testing::TestParamInfo<CameraPresentCase>& info) {
                             return std::string(info.param.name);
                         });

// The centre's coordinates in the camera's view: what must not change when the camera turns about it.
vec3 inView(const Camera& cam, const vec3& point) { return vec3(cam._viewMatrix * vec4(point, 1.0f)); }

struct CameraOrbitCase {
    const char* name;
    vec3 position;
    vec3 centre;
    // Pixel deltas fed through _pendingTurn. The angle change expected per pixel is -_mouseSpeed,
    // the same as mouse look.
    float dx, dy;  // window pixels dragged
};

class CameraOrbitTest : public CameraTest, public ::testing::WithParamInterface<CameraOrbitCase> {};

TEST_P(CameraOrbitTest, TurnsAboutTheCentreKeepingItsDistanceAndItsPlaceInTheView) {
    const CameraOrbitCase& c = GetParam();
    Camera cam;
    cam._input = fakeInput();
    cam._position = c.position;
    // Builds the view from the new position without going through update, so the "before" view
    // position of the centre matches the orbit start.
    cam.updateViewMatrix();
    const vec3 before = inView(cam, c.centre);
    const float horizontal = cam._horizontalAngle, vertical = cam._verticalAngle;

    cam._orbitMode = true;
    cam._orbitCentre = c.centre;
    // The drag is handed over directly instead of through the cursor, because orbit mode leaves
    // the cursor alone.
    cam._pendingTurn = vec2(c.dx, c.dy);
    cam.update(0.0);

    // Orbiting is a rotation about the centre, so the distance to the centre must not change.
    EXPECT_NEAR(glm::length(cam._position - c.centre), glm::length(c.position - c.centre), 1e-4f);
    expectVecNear(inView(cam, c.centre), before, 1e-4f);
    // Mouse look's signs: a drag to the right turns the view right, a drag down tilts it down.
    EXPECT_NEAR(cam._horizontalAngle - horizontal, -cam._mouseSpeed * c.dx, 1e-5f);
    EXPECT_NEAR(cam._verticalAngle - vertical, -cam._mouseSpeed * c.dy, 1e-5f);
    // A nonzero drag must actually move the eye. Together with the fixed view position of the
    // centre, this rules out simply turning in place.
    if (c.dx != 0.0f || c.dy != 0.0f) EXPECT_GT(glm::length(cam._position - c.position), 1e-3f);
    // The drag is used up, and the cursor is the user's: orbit mode never moves it.
    EXPECT_EQ(cam._pendingTurn, vec2(0.0f));
    EXPECT_TRUE(cursorMoves.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraOrbitTest,
    ::testing::Values(CameraOrbitCase{"AboutTheOriginAhead", vec3(0, 0, 3), vec3(0), 100, 0},
                      CameraOrbitCase{"UpAndOver", vec3(0, 0, 3), vec3(0), 0, -250},
                      CameraOrbitCase{"AboutAPointOffTheViewAxis", vec3(0.5f, -0.2f, 2.5f), vec3(0.3f, 0.4f, -0.6f),
                                      -70, 35},
                      CameraOrbitCase{"NoDragNoMove", vec3(1, 2, 3), vec3(0), 0, 0}),
    [](const ::testing::TestParamInfo<CameraOrbitCase>& info) { return std::string(info.param.name); });

TEST_F(CameraTest, WheelStepsMoveTowardsTheCentreAndBackWithoutPassingIt) {
    Camera cam;
    cam._input = fakeInput();
    const vec3 centre(0.0f, 0.0f, -1.0f);
    cam._position = vec3(0.0f, 0.0f, 3.0f);
    cam.updateViewMatrix();
    const vec3 direction = cam._direction;

    // The eye starts 4 units from the centre, and each positive step scales that distance by 0.9:
    // 4 × 0.9 × 0.9 = 3.24.
    cam.dolly(centre, 2.0f);
    EXPECT_NEAR(glm::length(cam._position - centre), 4.0f * 0.9f * 0.9f, 1e-4f);
    // Two negative steps undo the two forward ones, which brings the eye back to z = 3.
    cam.dolly(centre, -2.0f);
    expectVecNear(cam._position, vec3(0.0f, 0.0f, 3.0f), 1e-4f);
    // 0.9 to the 500th power is close to zero, so the distance is clamped at Camera::closestOrbit
    // and does not go through the centre.
    cam.dolly(centre, 500.0f);
    EXPECT_NEAR(glm::length(cam._position - centre), Camera::closestOrbit, 1e-5f);
    EXPECT_GT(cam._position.z, centre.z);  // still on the near side
    EXPECT_EQ(cam._direction, direction);  // the wheel does not turn the view
}

TEST_F(CameraTest, SwitchingBetweenFlyAndOrbitModeLeavesTheViewWhereItWas) {
    Camera cam;
    cam._input = fakeInput();
    cam._position = vec3(0.4f, 0.1f, 2.0f);
    cam._horizontalAngle = 3.0f;
    cam.update(0.0);
    const mat4 view = cam._viewMatrix;

    cam._orbitMode = true;
    cam._orbitCentre = vec3(0.0f);
    // In orbit mode the moved cursor must not change the angles. If it did, the view below would
    // differ.
    cursorX += 37;  // the freed cursor moves: no mouse look in orbit mode
    cam.update(0.0);
    EXPECT_EQ(cam._viewMatrix, view);

    cam._orbitMode = false;
    // Fly mode would turn the view by the 37-pixel offset, so the cursor is recentred before mode
    // switches back.
    cursorX = windowSettings.width / 2;  // the demo puts the cursor back at the centre
    cam.update(0.0);
    EXPECT_EQ(cam._viewMatrix, view);
}

struct SteeringCase {
    const char* name;
    bool orbit;
    std::set<int> keys;
    int cursorOffset;
    vec2 pendingTurn;
    bool steering;
};

class CameraSteeringTest : public CameraTest, public ::testing::WithParamInterface<SteeringCase> {};

// steeringInput must answer from the input sources alone: it must not change the view or move the
// cursor.
TEST_P(CameraSteeringTest, SteeringInputIsReadWithoutAnUpdate) {
    const SteeringCase& c = GetParam();
    Camera cam;
    cam._input = fakeInput();
    cam._orbitMode = c.orbit;
    cam._pendingTurn = c.pendingTurn;
    heldKeys = c.keys;
    cursorX += c.cursorOffset;
    const mat4 view = cam._viewMatrix;
    // The cases show that movement keys and Control count as steering, but Shift alone does not. A
    // cursor offset counts only in fly mode, and a pending drag counts in orbit mode.
    EXPECT_EQ(cam.steeringInput(), c.steering);
    EXPECT_EQ(cam._viewMatrix, view);
    EXPECT_TRUE(cursorMoves.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraSteeringTest,
    ::testing::Values(SteeringCase{"Idle", false, {}, 0, vec2(0.0f), false},
                      SteeringCase{"MovementKey", false, {GLFW_KEY_W}, 0, vec2(0.0f), true},
                      SteeringCase{"DescendKey", true, {GLFW_KEY_LEFT_CONTROL}, 0, vec2(0.0f), true},
                      SteeringCase{"ShiftAloneDoesNotSteer", false, {GLFW_KEY_LEFT_SHIFT}, 0, vec2(0.0f), false},
                      SteeringCase{"MouseLookInFlyMode", false, {}, 12, vec2(0.0f), true},
                      SteeringCase{"FreeCursorInOrbitMode", true, {}, 12, vec2(0.0f), false},
                      SteeringCase{"DragInOrbitMode", true, {}, 0, vec2(3.0f, 0.0f), true}),
    [](const ::testing::TestParamInfo<SteeringCase>& info) { return std::string(info.param.name); });
