/*
 * Builds and runs the volume-rendering demo: it reads the dataset, sampling rate and view file
 * from the command line, builds the scene tree, and wires the GLFW callbacks to the engine-wide
 * settings and to this manager. init builds everything. The camera is owned by itself, and a root
 * node carries a spinning pivot with the light and its marker, plus the volume with its texture
 * and appearance. The callbacks reach the manager through a dynamic_cast of the engine's
 * gameManager. They queue camera turns and dolly, and mark window and level changes that update
 * applies once per frame. Crop boxes are kept in the volume's -1..1 box and turned to and from
 * view-file fractions through mirrorAlongFlips. deinit deletes the camera and the root.
 */
#include "FTGameManager.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <utility>

#include "DatasetCatalogue.h"
#include "Engine.h"
#include "ResourceCache.h"
#include "core/FilePath.h"
#include "core/StringToInt.h"
#include "core/TimeStampedPath.h"
#include "volume/TransferTable.h"
#include "pipelines/VolumeRenderingPipeline.h"
#include "gl/VolumeTexture.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/GameObject.h"
#include "scene/Light.h"
#include "scene/VolumetricObject.h"
#include "volume/VolumeDescription.h"

namespace FallowTide {

using namespace VantorEngine;

namespace {

// These two defaults are kept whenever position 5 or 6 is missing, fails to convert or is out of
// bounds.
constexpr int defaultDatasetIndex = 0;
constexpr float defaultSamplingRate = 500.0f;

// The pivot carries the light, so the light circles the y axis once every 18 seconds.
constexpr float pivotSpeed = 20.0f;  // degrees per second about +y
constexpr float markerScale = 0.00001f;
constexpr float focalStep = 0.11764706f;  // the float nearest to 2/17
// Key 3 puts the focal range back to this value and the focal distance back to 0.
constexpr float focalRangeReset = 0.1f;

const char* const statusNoFocus = "focus: nothing under the pointer";
// The no-focus message stays in the title for this long after a miss, measured on GLFW's clock.
constexpr double statusSeconds = 3.0;

// GLFW key codes of the demo's keys.
constexpr int keyF2 = 291, keyF3 = 292, keyF8 = 297, keyF9 = 298, keyF10 = 299, keyF11 = 300;
constexpr int keyF12 = 301, keyF = 70, keyO = 79, keyT = 84, keyC = 67, keyX = 88, keyV = 86;
// Window and level by right drag: the window grows by e^(pixels / 100) to the right, the level
// rises by half a percent of the window per pixel upwards.
constexpr double windowPerPixel = 0.01;
// For example, a 100-pixel drag to the right multiplies the window by e ≈ 2.72, and a 20-pixel
// drag upwards raises the level by 0.1 of the window.
constexpr double levelPerPixel = 0.005;
constexpr int key1 = 49, key2 = 50, key3 = 51, key4 = 52, key5 = 53, key6 = 54, key7 = 55, key8 = 56;

// Converts `text` like the engine's command line does, printing the same failure lines, and
// names the default that replaces a failed value.
bool convertOrReport(const std::string& text, const char* what, const std::string& fallback,
                     int32_t& value) {
    // Returns true only when the conversion succeeded. On failure the caller keeps its own
    // default, because the printed line only names that default.
    switch (stringToInt(text, value)) {
        case IntConversion::ok:
            return true;
        case IntConversion::invalidArgument:
            std::cout << "Invalid argument: invalid stoi argument" << std::endl;
            std::cout << what << " \"" << text << "\" is not a number; using " << fallback << std::endl;
            return false;
        case IntConversion::outOfRange:
            std::cerr << "Out of Range error: stoi argument out of range" << std::endl;
            std::cout << what << " \"" << text << "\" is out of range; using " << fallback << std::endl;
            return false;
    }
    // Reached only for a result outside the three named cases.
    return false;
}

// White space, an optional sign and digits to the end: the text the standard conversion reads
// completely (whether or not the value fits).
bool isWholeInteger(const std::string& text) {
    // Examples: " -42" and "+7" pass; "42abc", "+", "" and " 42 " fail, because trailing spaces
    // are not allowed.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // i > digits demands at least one digit after the optional sign, and i == size demands that
    // nothing follows the digits.
    return i > digits && i == text.size();
}

// The box [low, high] (the volume's -1..1 coordinates) mirrored along the axes the volume
// mirrors while loading, so that a box along the file's own axes lands where the file put it
// (and back: mirroring twice is no change).
void mirrorAlongFlips(const VolumeDescription& d, vec3& low, vec3& high) {
    const bool flips[3] = {d._flipX, d._flipY, d._flipZ};
    for (int axis = 0; axis < 3; ++axis) {
        if (!flips[axis]) continue;
        // Negating and swapping the ends keeps low ≤ high. For example, [-1, 0] on a flipped axis
        // becomes [0, 1].
        const float lowSide = -high[axis], highSide = -low[axis];
        low[axis] = lowSide;
        high[axis] = highSide;
    }
}

}  // namespace

FTGameManager::DemoArguments FTGameManager::parseDemoArguments(const std::vector<std::string>& arguments) {
    DemoArguments result;
    result.datasetIndex = defaultDatasetIndex;
    result.samplingRate = defaultSamplingRate;
    // Text that is not a whole integer is a path. Integer text always takes the index route, even
    // beyond the int range, where convertOrReport reports it and the default stays.
    if (arguments.size() >= 6 && !isWholeInteger(arguments[5])) {
        result.datasetPath = arguments[5];
    } else if (arguments.size() >= 6) {
        int32_t index = defaultDatasetIndex;
        if (convertOrReport(arguments[5], "Dataset index", std::to_string(defaultDatasetIndex), index)) {
            // For example, "-1" or a number equal to datasetCount is reported, and index 0 is
            // used.
            if (index < 0 || index >= datasetCount) {
                std::cout << "Dataset index " << index << " is outside 0 to " << datasetCount - 1
                          << "; using " << defaultDatasetIndex << std::endl;
            } else {
                result.datasetIndex = index;
            }
        }
    }
    // The view file is only taken as text here; init reads it.
    if (arguments.size() >= 8) result.viewFile = arguments[7];
    if (arguments.size() >= 7) {
        int32_t rate = 0;
        if (convertOrReport(arguments[6], "Sampling rate", "500", rate)) {
            // Zero or negative slices per unit give no usable slice spacing.
            if (rate <= 0) {
                std::cout << "Sampling rate " << rate << " is not positive; using 500" << std::endl;
            } else {
                result.samplingRate = static_cast<float>(rate);
            }
        }
    }
    return result;
}

std::string FTGameManager::formatTitle(double fps, double dt, const vec3& position, const std::string& info) {
    std::ostringstream title;
    // dt is in seconds, so 0.016 is shown as 16.
    title << "Nimbrel!" << " | FPS = " << fps << " | Frametime = " << dt * 1000.0 << " | ms" << " | pos("
          << position.x << ", " << position.y << ", " << position.z << ")" << info;
    return title.str();
}

void FTGameManager::init() {
    std::cout << "Starting Nimbrel! demo" << std::endl;
    std::cout << "_____________________________________________________________" << std::endl;
    std::cout << "F2: Toggle frame time display" << std::endl;
    std::cout << "F3: Toggle wireframe mode" << std::endl;

    if (window) {
        glfwSetKeyCallback(window, keyCallback);
        glfwSetMouseButtonCallback(window, mouseButtonCallback);
        glfwSetCursorPosCallback(window, cursorPositionCallback);
        glfwSetScrollCallback(window, scrollCallback);
    }

    // The length of (0, -0.9, 0.1) is sqrt(0.81 + 0.01) = sqrt(0.82), so the division gives a unit
    // direction.
    const vec3 sunDirection = vec3(0.0f, -0.9f, 0.1f) / std::sqrt(0.82f);
    setDirectionalLight(DirectionalLight(vec3(0.03f, 0.03f, 0.03f), vec3(0.2f, 0.2f, 0.2f), vec3(0.0f),
                                         sunDirection, orthographic(-50.0f, 50.0f, 0.0f, 100.0f, -50.0f, 50.0f)));

    // The camera is not in the scene tree; deinit deletes it separately.
    _camera = new Camera();
    _camera->_position = vec3(0.0f, 0.0f, 3.0f);
    camera = _camera;

    GameObject* sceneRoot = new GameObject();
    _sceneRoot = sceneRoot;
    // The engine's rootObject is replaced only when it has none. _sceneRoot keeps this tree for
    // deinit either way.
    if (!rootObject) rootObject = sceneRoot;

    GameObject* pivot = new GameObject();
    pivot->_rotationAxis = vec3(0.0f, 1.0f, 0.0f);
    pivot->_rotationSpeed = pivotSpeed;
    pivot->_rotating = true;
    sceneRoot->addChild(pivot);

    // The light sits at (2, 2, 0) relative to the pivot, so it orbits at radius 2 as the pivot
    // turns.
    _light = new Light(vec3(2.0f, 2.0f, 0.0f), 1.0f, 1.0f, 1.0f, vec3(1.0f), vec3(0.1f), vec3(1.0f), 1.0f, 100.0f);
    pivot->addChild(_light);

    GameObject* marker = new GameObject();
    marker->setModel(getOrCreateSkyboxModel());
    marker->scale(markerScale, markerScale, markerScale);
    marker->_shadowMapped = true;
    _light->addChild(marker);

    // The volume joins the tree only at the end of init, after its texture, transforms and rates
    // are set.
    _volumetricObject = new VolumetricObject();

    const DemoArguments choice = parseDemoArguments(arguments);

    const VolumeDescription dataset = choice.datasetPath.empty() ? datasetDescription(choice.datasetIndex)
                                                                 : datasetDescriptionForPath(choice.datasetPath);
    // A catalogue layout named by path is the user's own file: when it is missing, the advice to
    // generate the catalogue's stand-ins does not apply, so it is reported like any scan file.
    if (!choice.datasetPath.empty() && !dataset._scanFile) {
        std::FILE* file = openFile(dataset._path, "rb");
        if (!file) {
            // errno is saved before the flush, which could change it. The flush puts earlier
            // console lines ahead of the error on the terminal.
            const int error = errno;
            std::cout.flush();
            std::fprintf(stderr, "Cannot load the volume file %s: %s.\n", dataset._path.c_str(), std::strerror(error));
            std::exit(EXIT_FAILURE);
        }
        std::fclose(file);
    }
    // From here on the texture's own description is used, not `dataset`.
    std::shared_ptr<VolumeTexture> texture = getOrCreateVolumeTexture(dataset);
    _volumetricObject->setVolumeTexture(texture);

    // The file's z axis (its slice axis) ends up along the world's y axis.
    const vec3 s = texture->_volDescription._scale;
    _volumetricObject->scale(s.x, s.z, s.y);
    _volumetricObject->rotate(vec3(0.0f, 1.0f, 0.0f), 180.0f);
    _volumetricObject->rotate(vec3(1.0f, 0.0f, 0.0f), 90.0f);

    // Both rates start equal. applyAppearance derives the table's slab from the reference rate.
    _volumetricObject->_referenceSamplingRate = choice.samplingRate;
    _volumetricObject->_samplingRate = choice.samplingRate;
    _volumetricObject->_lightColor = vec3(1.0f, 1.0f, 1.0f);
    // (1, -1, 1) / sqrt(3) has unit length.
    _volumetricObject->_lightDirection = vec3(1.0f, -1.0f, 1.0f) / std::sqrt(3.0f);
    _volumetricObject->_light = _light;

    sceneRoot->addChild(_volumetricObject);

    // What the volume shows: the view file's choice, the MR default for a scan that is not CT
    // (the CT table shows an MR head as an opaque mask of skin), or the shipped table.
    const VolumeDescription& loaded = texture->_volDescription;
    std::string error;
    if (!choice.viewFile.empty()) {
        ViewFile view;
        if (!readViewFile(choice.viewFile, view, error) || !_appearance.setTransfer(view, error)) {
            // The prefix is added only when the message does not already start with it, so the
            // file is named once.
            if (error.rfind("View file ", 0) != 0) error = "View file " + choice.viewFile + ": " + error;
            std::cout.flush();
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(EXIT_FAILURE);
        }
        applyView(view);
        _appearanceShown = true;
    } else if (loaded._scanFile && loaded._valueUnits != "HU") {
        // If the preset cannot be used, the error is dropped and nothing is applied here.
        if (_appearance.usePreset("mr-default", error)) _appearanceShown = true;
    }
    // Without a chosen appearance, applyAppearance is not called during init.
    if (_appearanceShown) {
        std::cout << "Data values: " << loaded._valueLow << " to " << loaded._valueHigh << " " << loaded._valueUnits
                  << " on the 12-bit scale" << std::endl;
        applyAppearance();
    }
}

bool FTGameManager::checkViewFileArgument(int argc, char** argv) {
    int position = 0;
    // Positional arguments are counted from argv[1], and "--" options are skipped. Null entries
    // count as empty text.
    for (int i = 1; i < argc; ++i) {
        const std::string text = argv[i] ? argv[i] : "";
        if (text.rfind("--", 0) == 0) continue;
        if (++position != 7) continue;
        ViewFile view;
        std::string error;
        VolumeAppearance appearance;
        // A throwaway appearance is used, so this check changes nothing in any manager. Without a
        // seventh positional argument the result is true.
        if (readViewFile(text, view, error) && appearance.setTransfer(view, error)) return true;
        if (error.rfind("View file ", 0) != 0) error = "View file " + text + ": " + error;
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

void FTGameManager::applyAppearance() {
    if (!_volumetricObject || !_volumetricObject->_volumeTexture) return;
    VolumetricObject& node = *_volumetricObject;
    if (_appearance.shipped()) {
        node._transferTable.clear();
    } else {
        const VolumeDescription& d = node._volumeTexture->_volDescription;
        // One voxel along the box's longest side, and the slab at the reference rate.
        const float longest = std::max({node._halfExtents.x, node._halfExtents.y, node._halfExtents.z});
        // The 1 keeps the divisor above zero when every dimension is 0.
        const int voxels = std::max({d._width, d._height, d._depth, 1});
        // For example, a longest half extent of 1 and 256 voxels give 2 / 256 ≈ 0.0078.
        const float voxel = 2.0f * longest / static_cast<float>(voxels);
        // For example, half extents (1, 1, 1) at rate 500 give 1.732 / 500 ≈ 0.0035, about 0.44
        // voxels per slab. If voxel is 0, a ratio of 1 is passed instead.
        const float slab = glm::length(node._halfExtents) / std::fabs(node._referenceSamplingRate);
        const auto start = std::chrono::steady_clock::now();
        node._transferTable = preIntegrateTable(_appearance.densityPoints(d, voxel > 0.0f ? slab / voxel : 1.0f));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("Transfer function%s: pre-integrated in %.0f ms\n", _appearance.titleText(&d).c_str(), ms);
        std::fflush(stdout);
    }
    // The version is raised in both branches, so each call marks a new table, whether cleared or
    // built.
    ++node._transferTableVersion;
}

void FTGameManager::nextPreset() {
    const std::vector<std::string> names = VolumeAppearance::presetNames();
    if (names.empty()) return;
    auto at = std::find(names.begin(), names.end(), _appearance._preset);
    // The preset after the current one, wrapping around. For example, with names [a, b, c], c or
    // an unknown name gives a.
    const std::string next = at == names.end() || at + 1 == names.end() ? names.front() : *(at + 1);
    std::string error;
    // On failure the message is printed, and the shown flag and the table are left as they were.
    if (!_appearance.usePreset(next, error)) {
        std::cout << error << std::endl;
        return;
    }
    _appearanceShown = true;
    applyAppearance();
    noteInteraction();
}

void FTGameManager::changeWindowLevel(double dx, double dy) {
    // Right and left stretch and narrow the window; up and down raise and lower the level by a
    // share of the window, so the same drag means as much at any scale.
    _appearance.scaleWidth(static_cast<float>(std::exp(dx * windowPerPixel)));
    // dy is negated because screen y grows downwards. For example, a window of 400 and dy = -10
    // raise the level by 0.05 × 400 = 20.
    _appearance.shiftLevel(static_cast<float>(-dy * levelPerPixel) * _appearance._width);
    _appearanceShown = true;
    _windowLevelChanged = true;
    noteInteraction();
}

void FTGameManager::setCropFractions(const vec3& low, const vec3& high) {
    if (!_volumetricObject || !_volumetricObject->_volumeTexture) return;
    const VolumeDescription& d = _volumetricObject->_volumeTexture->_volDescription;
    // The fractions are mapped to the -1..1 box: 0 → -1, 0.25 → -0.5, 1 → 1.
    vec3 a = low * 2.0f - 1.0f, b = high * 2.0f - 1.0f;
    mirrorAlongFlips(d, a, b);
    _volumetricObject->_cropMin = a;
    _volumetricObject->_cropMax = b;
    // Cropping itself is not switched on here; callers such as applyView do that.
    _hasCropBox = true;
}

void FTGameManager::toggleCrop() {
    if (!_volumetricObject || !_hasCropBox) {
        std::cout << "crop: no crop box yet (X cuts one, a view file can give one)" << std::endl;
        return;
    }
    _volumetricObject->_cropping = !_volumetricObject->_cropping;
    std::cout << "crop " << (_volumetricObject->_cropping ? "on" : "off") << std::endl;
    noteInteraction();
}

void FTGameManager::cutTowardsCamera() {
    if (!_volumetricObject || !_camera) return;
    VolumetricObject& node = *_volumetricObject;
    // The view direction in the volume's own axes: the first cut goes across the axis closest
    // to it, each further X the next axis.
    const mat4 toLocal = glm::inverse(node.getWorldMatrix());
    const vec3 eyeLocal = vec3(toLocal * vec4(_camera->_position, 1.0f));
    // The position is taken with w = 1 and the direction with w = 0, so the world translation
    // moves the eye but not the direction.
    const vec3 view = glm::normalize(vec3(toLocal * vec4(_camera->_direction, 0.0f)));
    if (_cutAxis < 0) {
        const vec3 a = glm::abs(view);
        // Ties go to the lower axis. For example, a view of (0.7, 0.7, 0.1) picks x.
        _cutAxis = a.x >= a.y && a.x >= a.z ? 0 : a.y >= a.z ? 1 : 2;
    } else {
        // Once an axis is set, the view is ignored and the cuts cycle x → y → z → x.
        _cutAxis = (_cutAxis + 1) % 3;
    }
    vec3 low(-1.0f), high(1.0f);
    // Away the half on the camera's side of the centre.
    if (eyeLocal[_cutAxis] >= 0.0f) high[_cutAxis] = 0.0f; else low[_cutAxis] = 0.0f;
    node._cropMin = low;
    node._cropMax = high;
    node._cropping = true;
    _hasCropBox = true;
    std::cout << "cut away the half facing the camera across axis " << "xyz"[_cutAxis] << std::endl;
    noteInteraction();
}

void FTGameManager::applyView(const ViewFile& view) {
    if (view.hasCrop) {
        setCropFractions(view.cropMin, view.cropMax);
        _volumetricObject->_cropping = true;
    }
    if (view.hasFocus) {
        // The focus is set before the camera, so that orbitCentre below already uses the view's
        // focus.
        _volumetricObject->_focusPoint = view.focus;
        _volumetricObject->_hasFocusPoint = true;
    }
    if (view.hasCamera && _camera) {
        _camera->_position = view.position;
        _camera->_horizontalAngle = view.horizontalAngle;
        _camera->_verticalAngle = view.verticalAngle;
        _camera->_orbitMode = view.orbit;
        _camera->_orbitCentre = orbitCentre();
        // The view matrix is rebuilt after all the camera fields are written, so the first frame
        // shows the saved view.
        _camera->updateViewMatrix();
    }
}

std::string FTGameManager::saveView() {
    if (!_volumetricObject || !_camera) return "";
    ViewFile view;
    _appearance.fillView(view);
    VolumetricObject& node = *_volumetricObject;
    // Only a crop that is on is written; a box that is defined but switched off is left out.
    if (node._cropping) {
        const VolumeDescription& d = node._volumeTexture->_volDescription;
        vec3 a = node._cropMin, b = node._cropMax;
        // This undoes the mirroring of setCropFractions, since mirroring twice is no change. For
        // example, an unflipped x crop of [-1, 0] is saved as [0, 0.5].
        mirrorAlongFlips(d, a, b);
        view.hasCrop = true;
        view.cropMin = glm::clamp((a + 1.0f) * 0.5f, 0.0f, 1.0f);
        view.cropMax = glm::clamp((b + 1.0f) * 0.5f, 0.0f, 1.0f);
    }
    if (node._hasFocusPoint) {
        view.hasFocus = true;
        view.focus = node._focusPoint;
    }
    view.hasCamera = true;
    view.position = _camera->_position;
    view.horizontalAngle = _camera->_horizontalAngle;
    view.verticalAngle = _camera->_verticalAngle;
    view.orbit = _camera->_orbitMode;
    const std::string path = timeStampedPath("out", "view", ".json");
    std::string error;
    if (path.empty() || !writeViewFile(path, view, error)) {
        // The caller gets an empty path on any failure.
        std::cout << "Cannot write a view file to out/" << (error.empty() ? "" : ": " + error) << std::endl;
        return "";
    }
    std::cout << "View saved to " << path << std::endl;
    return path;
}

void FTGameManager::deinit() {
    delete _camera;
    _camera = nullptr;
    // The engine has already cleared rootObject; a node deletes its children with it.
    delete _sceneRoot;
    _sceneRoot = nullptr;
    // These nodes were deleted with the root, so the pointers are only cleared.
    _volumetricObject = nullptr;
    _light = nullptr;
}

void FTGameManager::update(double dt) {
    const vec3 position = _camera ? _camera->_position : vec3(0.0f);
    // _titleInfo is copied here and cleared at the end, so text given to setTitleInfo shows for
    // one update only.
    std::string info = _titleInfo;
    if (_windowLevelChanged) {
        // Applied once per updated frame, not per mouse move: pre-integration takes milliseconds.
        _windowLevelChanged = false;
        applyAppearance();
    }
    if (_appearanceShown) {
        info += _appearance.titleText(_volumetricObject && _volumetricObject->_volumeTexture
                                          ? &_volumetricObject->_volumeTexture->_volDescription
                                          : nullptr);
    }
    if (_volumetricObject) info += previewTitle(frameLevel, _volumetricObject->_samplingRate);
    // Without a window the status never appears.
    if (!_status.empty() && window && glfwGetTime() < _statusUntil) info += " | " + _status;
    const std::string title = formatTitle(fps, dt, position, info);
    if (window) glfwSetWindowTitle(window, title.c_str());
    _titleInfo.clear();
}

void FTGameManager::draw() {}

vec3 FTGameManager::orbitCentre() const {
    if (!_volumetricObject) return vec3(0.0f);
    const mat4 world = _volumetricObject->getWorldMatrix();
    // The focus point is in the volume's local coordinates, so it is taken through the world
    // matrix.
    if (_volumetricObject->_hasFocusPoint) return vec3(world * vec4(_volumetricObject->_focusPoint, 1.0f));
    // Without a focus, the translation column gives the volume's origin in the world.
    return vec3(world[3]);
}

void FTGameManager::toggleOrbitMode() {
    if (!_camera) return;
    _camera->_orbitMode = !_camera->_orbitMode;
    _camera->_orbitCentre = orbitCentre();
    // Queued turns and dolly are dropped, so that input from the old mode does not move the camera
    // in the new one.
    _camera->_pendingTurn = vec2(0.0f);
    _camera->_pendingDolly = 0.0f;
    _dragging = false;
    // Back in fly mode the cursor starts at the centre, where mouse look reads no turn.
    if (!_camera->_orbitMode && window) {
        // Halving as unsigned rounds down. For example, a width of 1281 gives 640.
        const unsigned halfWidth = static_cast<unsigned>(windowSettings.width) / 2u;
        const unsigned halfHeight = static_cast<unsigned>(windowSettings.height) / 2u;
        glfwSetCursorPos(window, static_cast<double>(halfWidth), static_cast<double>(halfHeight));
    }
    std::cout << "orbit mode " << (_camera->_orbitMode ? "on" : "off") << std::endl;
}

bool FTGameManager::focusAt(double x, double y) {
    if (!_volumetricObject || !volumePipeline) return false;
    vec3 local(0.0f);
    // On a hit, pickFirstOpaque fills `local` with the point in the volume's coordinates.
    const bool hit = volumePipeline->pickFirstOpaque(*_volumetricObject, x, y, local);
    if (hit) {
        _volumetricObject->_focusPoint = local;
        _volumetricObject->_hasFocusPoint = true;
        if (_camera) _camera->_orbitCentre = orbitCentre();
        std::cout << "focus at (" << local.x << ", " << local.y << ", " << local.z << ") of the volume" << std::endl;
        _status.clear();
        noteInteraction();
    } else {
        _status = statusNoFocus;
        // Without a window the deadline is 3 seconds from zero; update shows no status then
        // anyway.
        _statusUntil = (window ? glfwGetTime() : 0.0) + statusSeconds;
        std::cout << "focus: nothing under the pointer; the focus stays" << std::endl;
    }
    return hit;
}

void FTGameManager::focusUnderPointer() {
    // The centre pixel is the default; the cursor is read instead only in orbit mode with a
    // window.
    double x = static_cast<double>(static_cast<unsigned>(windowSettings.width) / 2u);
    double y = static_cast<double>(static_cast<unsigned>(windowSettings.height) / 2u);
    if (_camera && _camera->_orbitMode && window) glfwGetCursorPos(window, &x, &y);
    focusAt(x, y);
}

std::string FTGameManager::saveScreenshot() {
    if (!_camera) return "";
    const std::string path = timeStampedPath("out", "screenshot", ".png");
    if (path.empty() || !_camera->saveImage(path)) {
        std::cout << "Cannot write a screenshot to out/" << std::endl;
        return "";
    }
    std::cout << "Screenshot saved to " << path << std::endl;
    return path;
}

void FTGameManager::setTitleInfo(std::string text) { _titleInfo = std::move(text); }

namespace {
// The result is null when the engine runs another game manager, and then the callbacks below do
// nothing.
FTGameManager* demoManager() { return dynamic_cast<FTGameManager*>(gameManager); }

// Keys the demo's own game manager answers (none while another one runs).
const std::pair<int, void (*)(FTGameManager&)> demoKeys[] = {
    {keyO, [](FTGameManager& m) { m.toggleOrbitMode(); }},
    {keyF, [](FTGameManager& m) { m.focusUnderPointer(); }},
    {keyF12, [](FTGameManager& m) { m.saveScreenshot(); }},
    {keyT, [](FTGameManager& m) { m.nextPreset(); }},
    {keyC, [](FTGameManager& m) { m.toggleCrop(); }},
    {keyX, [](FTGameManager& m) { m.cutTowardsCamera(); }},
    {keyV, [](FTGameManager& m) { m.saveView(); }},
};
}  // namespace

void keyCallback(GLFWwindow* /*window*/, int key, int /*scancode*/, int action, int mods) {
    if (action != GLFW_PRESS) return;
    for (const auto& [demoKey, answer] : demoKeys) {
        if (key != demoKey) continue;
        if (FTGameManager* manager = demoManager()) answer(*manager);
        // A demo key returns even without a demo manager, so it never falls through to the
        // settings below.
        return;
    }
    // Shift steps keys 1 and 2 the other way.
    const float focalSign = (mods & GLFW_MOD_SHIFT) != 0 ? -1.0f : 1.0f;
    switch (key) {
        case keyF2: frameTimeDisplay = !frameTimeDisplay; break;
        case keyF3: toggleWireframe(); break;
        // F8 cycles through 0..4. F9 steps forwards and F10 backwards through 0..3, because adding
        // 3 modulo 4 is a step of -1.
        case keyF8: deferredDebugView = (deferredDebugView + 1) % 5; break;
        case keyF9: postProcessingDebugView = (postProcessingDebugView + 1) % 4; break;
        case keyF10: postProcessingDebugView = (postProcessingDebugView + 3) % 4; break;
        case keyF11: normalMapping = !normalMapping; break;
        // For example, Shift+1 lowers the focal distance by 2/17.
        case key1: focalDistanceSetting += focalSign * focalStep; break;
        case key2: focalRangeSetting += focalSign * focalStep; break;
        case key3:
            focalDistanceSetting = 0.0f;
            focalRangeSetting = focalRangeReset;
            break;
        case key4: printPostProcessingView = true; break;
        case key5: exposureSetting += 1.0f; break;
        case key6: exposureSetting -= 1.0f; break;
        case key7: renderLayerMask = 2; break;
        case key8: renderLayerMask = 1; break;
        default: break;
    }
}

void mouseButtonCallback(GLFWwindow* window, int button, int action, int /*mods*/) {
    FTGameManager* manager = demoManager();
    if (!manager || !manager->_camera || !window) return;
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    if (button == GLFW_MOUSE_BUTTON_MIDDLE && action == GLFW_PRESS) {
        // In fly mode the cursor is held at the centre, which is where the view points anyway.
        manager->focusAt(x, y);
    } else if (button == GLFW_MOUSE_BUTTON_LEFT) {
        // A drag starts only on a press in orbit mode, and any release ends it. The position is
        // stored as the origin of the first delta.
        manager->_dragging = action == GLFW_PRESS && manager->_camera->_orbitMode;
        manager->_dragX = x;
        manager->_dragY = y;
    } else if (button == GLFW_MOUSE_BUTTON_RIGHT) {
        manager->_windowDragging = action == GLFW_PRESS && manager->_camera->_orbitMode;
        manager->_windowX = x;
        manager->_windowY = y;
    }
}

void cursorPositionCallback(GLFWwindow* /*window*/, double x, double y) {
    FTGameManager* manager = demoManager();
    if (!manager || !manager->_camera || !manager->_camera->_orbitMode) return;
    // The right drag is handled before the left drag, and both can act on the same move. The
    // positions are updated after each move, so every call passes only the step since the last
    // one.
    if (manager->_windowDragging) {
        manager->changeWindowLevel(x - manager->_windowX, y - manager->_windowY);
        manager->_windowX = x;
        manager->_windowY = y;
    }
    if (!manager->_dragging) return;
    manager->_camera->_pendingTurn += vec2(static_cast<float>(x - manager->_dragX), static_cast<float>(y - manager->_dragY));
    manager->_dragX = x;
    manager->_dragY = y;
    noteInteraction();
}

void scrollCallback(GLFWwindow* /*window*/, double /*xOffset*/, double yOffset) {
    FTGameManager* manager = demoManager();
    if (!manager || !manager->_camera || !manager->_camera->_orbitMode) return;
    // Wheel steps add up until the camera takes them.
    manager->_camera->_pendingDolly += static_cast<float>(yOffset);
    noteInteraction();
}

}  // namespace FallowTide
