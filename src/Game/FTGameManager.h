#pragma once
// The demo's game manager: prints the banner, builds the scene (a spinning point light and the
// volume), picks the dataset from the command line, writes the statistics title and maps the
// function and digit keys to the engine-wide settings.
#include <string>
#include <vector>

#include "VolumeAppearance.h"
#include "core/IGameManager.h"
#include "core/MathUtils.h"

struct GLFWwindow;

namespace VantorEngine {
class Camera;
class GameObject;
class Light;
class VolumetricObject;
}  // namespace VantorEngine

namespace FallowTide {

class FTGameManager : public VantorEngine::IGameManager {
public:
    // Command-line positions 5 and 6, checked.
    struct DemoArguments {
        int datasetIndex = 0;
        float samplingRate = 500.0f;
        std::string datasetPath;  // position 5 when it is not an integer: a file or DICOM folder
        std::string viewFile;     // position 7: a view file to open with
    };

    FTGameManager() = default;
    FTGameManager(const FTGameManager&) = delete;
    FTGameManager& operator=(const FTGameManager&) = delete;
    ~FTGameManager() override = default;

    // Banner, key callback, directional light, camera, scene tree and the chosen dataset.
    void init() override;
    // Deletes the camera, then the scene tree that init built.
    void deinit() override;
    // Writes the statistics line into the window title and forgets the title info.
    void update(double dt) override;
    void draw() override;
    void setTitleInfo(std::string text) override;

    // The statistics line: frame rate, frame time in milliseconds, camera position, then `info`.
    static std::string formatTitle(double fps, double dt, const VantorEngine::vec3& position,
                                   const std::string& info);
    // Dataset index or path and sampling rate from positions 5 and 6 of `arguments` (program
    // name first). Position 5 is an index when the whole of it is an integer, and a path
    // otherwise. An index outside the catalogue or the int range, a rate that is not a number
    // and one that is not positive are reported on the console and replaced by the default.
    static DemoArguments parseDemoArguments(const std::vector<std::string>& arguments);

    VantorEngine::Camera* _camera = nullptr;                      // owned
    VantorEngine::VolumetricObject* _volumetricObject = nullptr;  // not owned: in the scene tree
    VantorEngine::Light* _light = nullptr;                        // not owned: in the scene tree
    std::string _titleInfo;
    // Owned: the root built by init, deleted with its subtree by deinit, so that nothing the
    // demo allocated outlives the engine's shut-down.
    VantorEngine::GameObject* _sceneRoot = nullptr;

    // Orbit mode on or off (key O): the cursor is freed for drags, or taken back for mouse look
    // at the window centre, so that the view does not jump either way.
    void toggleOrbitMode();
    // Puts the focal plane on the first half-opaque point under window pixel (x, y); without a
    // hit the focus stays and the title says so. Returns whether it hit.
    bool focusAt(double x, double y);
    // Focus under the cursor in orbit mode, at the window centre in fly mode (key F).
    void focusUnderPointer();
    // Writes the window as it stands to out/ with a time-stamped name and prints the path (F12).
    std::string saveScreenshot();
    // What the camera orbits: the focus point once one is chosen, else the volume's centre.
    VantorEngine::vec3 orbitCentre() const;

    // Checks the view file named at position 7 of `argv` (options left out) before anything
    // opens: false, with one message on standard error naming the file and what is wrong, when
    // it cannot be used.
    static bool checkViewFileArgument(int argc, char** argv);
    // Gives the volume the table of the current appearance and prints what that cost.
    void applyAppearance();
    // The next preset (T), window and level (right drag in orbit mode), the crop box (C) and the
    // cut facing the camera along the next axis (X).
    void nextPreset();
    void changeWindowLevel(double dx, double dy);
    void toggleCrop();
    void cutTowardsCamera();
    // Writes the current view to out/ as a view file and prints the path (V).
    std::string saveView();
    // The view file's crop, focus and camera applied to the scene.
    void applyView(const ViewFile& view);
    // The crop box of fractions along the volume's axes as the volume's -1..1 box.
    void setCropFractions(const VantorEngine::vec3& low, const VantorEngine::vec3& high);

    VolumeAppearance _appearance;
    bool _appearanceShown = false;  // the title names the transfer function once it was chosen
    bool _hasCropBox = false;       // a crop box is defined (view file or X), whether on or off
    int _cutAxis = -1;              // the axis X cut along last
    bool _windowDragging = false;   // right drag in orbit mode
    bool _windowLevelChanged = false;  // the table waits for the next update
    double _windowX = 0.0, _windowY = 0.0;

    // A short message the title carries until `_statusUntil` (GLFW time, seconds).
    std::string _status;
    double _statusUntil = 0.0;
    // Left drag in orbit mode: where the cursor was at the last move.
    bool _dragging = false;
    double _dragX = 0.0, _dragY = 0.0;
};

// GLFW key callback: on a press (not a repeat or a release) toggles or steps the setting of
// the key; every other key is ignored.
void keyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
// GLFW mouse callbacks: in orbit mode a left drag turns the camera and the wheel moves it; a
// middle click focuses under the cursor in either mode.
void mouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
void cursorPositionCallback(GLFWwindow* window, double x, double y);
void scrollCallback(GLFWwindow* window, double xOffset, double yOffset);

}  // namespace FallowTide
