// The demo's title line, key table and command-line choice, without GL.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine.h"
#include "FTGameManager.h"

using namespace VantorEngine;
using FallowTide::FTGameManager;

namespace {

// Calls the key callback with a null window, scancode 0 and no modifiers, so each test drives the
// key table through the same entry point GLFW would use, as a press, release or repeat, without a
// window.
void press(int key, int action = GLFW_PRESS) { FallowTide::keyCallback(nullptr, key, 0, action, 0); }

// Engine-wide settings back to their start values.
class KeySettings : public ::testing::Test {
protected:
    // These are engine-wide globals that every key test reads and changes, so each test starts
    // from these values, and the checks below compare against them: focal distance 0.6, focal
    // range 0.1, exposure 0 and layer mask 1.
    void SetUp() override {
        frameTimeDisplay = false;
        wireframeMode = false;
        deferredDebugView = 0;
        postProcessingDebugView = 0;
        normalMapping = false;
        focalDistanceSetting = 0.6f;
        focalRangeSetting = 0.1f;
        printPostProcessingView = false;
        exposureSetting = 0.0f;
        renderLayerMask = 1;
    }
    // Resetting again after each test keeps a pressed key, such as wireframe mode left on, from
    // reaching other tests that read the same globals.
    void TearDown() override { SetUp(); }
};

// Puts a program name in front of the given arguments, where argv[0] would be, so the cases list
// only what follows it; the dataset choice then sits at position 5 of the full list, after four
// leading arguments, and the rate at position 6.
std::vector<std::string> commandLine(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "nimbrel");
    return rest;
}

}  // namespace

// Frametime is printed in milliseconds from the seconds argument (1/60 s gives 16.6667, 0.0125 s
// gives 12.5); a large coordinate falls back to six significant digits in exponent form (1234567
// becomes 1.23457e+06), and the info string is appended exactly as given.
TEST(FTGameManagerTitle, FormatsRateTimePositionAndInfo) {
    EXPECT_EQ(FTGameManager::formatTitle(60.0, 1.0 / 60.0, vec3(0.0f, 0.0f, 3.0f), ""),
              "Nimbrel! | FPS = 60 | Frametime = 16.6667 | ms | pos(0, 0, 3)");
    EXPECT_EQ(FTGameManager::formatTitle(1.0 / 0.0125, 0.0125, vec3(-1.5f, 0.25f, 1234567.0f), " | focus slice z = 1"),
              "Nimbrel! | FPS = 80 | Frametime = 12.5 | ms | pos(-1.5, 0.25, 1.23457e+06) | focus slice z = 1");
}

TEST(FTGameManagerTitle, TitleInfoIsReplacedAndClearedByUpdate) {
    FTGameManager manager;
    // The second call replaces the first rather than appending to it, as the check below shows.
    manager.setTitleInfo(" | focus slice z = 0.5");
    manager.setTitleInfo(" | focus slice z = 1");
    EXPECT_EQ(manager._titleInfo, " | focus slice z = 1");
    // Update clears the info after building the title, so info that should stay in the title has
    // to be set again before each update.
    manager.update(1.0 / 60.0);  // no window: the title is only built
    EXPECT_TRUE(manager._titleInfo.empty());
}

TEST_F(KeySettings, EveryKeyOfTheTableChangesItsSetting) {
    struct Case {
        const char* name;
        int key;
        std::function<void()> prepare;  // moves the setting away from what the key sets
        std::function<bool()> changed;
    };
    const auto nothing = [] {};
    // Each check is false before the key and true after it; keys 3 and 8 set fixed values, so
    // prepare first moves a setting away from what they set, since key 8 at the start mask of 1
    // would change nothing to see.
    const Case cases[] = {
        {"F2", GLFW_KEY_F2, nothing, [] { return frameTimeDisplay; }},
        {"F3", GLFW_KEY_F3, nothing, [] { return wireframeMode; }},
        {"F8", GLFW_KEY_F8, nothing, [] { return deferredDebugView == 1; }},
        {"F9", GLFW_KEY_F9, nothing, [] { return postProcessingDebugView == 1; }},
        {"F10", GLFW_KEY_F10, nothing, [] { return postProcessingDebugView == 3; }},
        {"F11", GLFW_KEY_F11, nothing, [] { return normalMapping; }},
        {"1", GLFW_KEY_1, nothing, [] { return focalDistanceSetting == 0.6f + 0.11764706f; }},
        {"2", GLFW_KEY_2, nothing, [] { return focalRangeSetting == 0.1f + 0.11764706f; }},
        {"3", GLFW_KEY_3, [] { focalRangeSetting = 0.5f; },
         [] { return focalDistanceSetting == 0.0f && focalRangeSetting == 0.1f; }},
        {"4", GLFW_KEY_4, nothing, [] { return printPostProcessingView; }},
        {"5", GLFW_KEY_5, nothing, [] { return exposureSetting == 1.0f; }},
        {"6", GLFW_KEY_6, nothing, [] { return exposureSetting == -1.0f; }},
        {"7", GLFW_KEY_7, nothing, [] { return renderLayerMask == 2; }},
        {"8", GLFW_KEY_8, [] { renderLayerMask = 2; }, [] { return renderLayerMask == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand because the fixture resets only once per test, and each case must start
        // from the start values rather than from what the previous case's press left.
        SetUp();
        c.prepare();
        // Releases and repeats do nothing (and print nothing).
        testing::internal::CaptureStdout();
        press(c.key, GLFW_RELEASE);
        press(c.key, GLFW_REPEAT);
        const std::string ignored = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ignored.empty()) << ignored;
        // Checked before the real press, so a change seen here could only have come from the
        // release or the repeat.
        EXPECT_FALSE(c.changed());
        testing::internal::CaptureStdout();
        press(c.key);
        // The real press's output is captured and dropped because some keys print their new state
        // (F3 prints a line), and only the setting is checked here.
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(c.changed());
    }
}

TEST_F(KeySettings, WrapsStepsAndResets) {
    // One press of F8 gives 1, and five presses from 0 come back to 0, so the view cycles through
    // five values.
    for (int i = 0; i < 5; ++i) press(GLFW_KEY_F8);
    EXPECT_EQ(deferredDebugView, 0);
    press(GLFW_KEY_F10);
    EXPECT_EQ(postProcessingDebugView, 3);
    // F9 from 0 gives 1 in the table test; from 3 it comes back to 0.
    press(GLFW_KEY_F9);
    EXPECT_EQ(postProcessingDebugView, 0);
    for (int i = 0; i < 3; ++i) {
        press(GLFW_KEY_1);
        press(GLFW_KEY_2);
    }
    // Key 3 resets both focal settings whatever the three steps of keys 1 and 2 did: distance to 0
    // and range back to its start value 0.1.
    press(GLFW_KEY_3);
    EXPECT_EQ(focalDistanceSetting, 0.0f);
    EXPECT_EQ(focalRangeSetting, 0.1f);
    press(GLFW_KEY_5);
    // Keys 5 and 6 step exposure by +1 and -1 from 0, so together they cancel.
    press(GLFW_KEY_6);
    EXPECT_EQ(exposureSetting, 0.0f);
    press(GLFW_KEY_7);
    press(GLFW_KEY_8);
    EXPECT_EQ(renderLayerMask, 1);
    // Holding F8: one press, then repeats.
    press(GLFW_KEY_F8);
    for (int i = 0; i < 10; ++i) press(GLFW_KEY_F8, GLFW_REPEAT);
    EXPECT_EQ(deferredDebugView, 1);
}

TEST_F(KeySettings, ShiftStepsTheFocalKeysTheOtherWay) {
    // Shift in the modifier argument reverses the step of keys 1 and 2, by the same amount as the
    // upward step.
    FallowTide::keyCallback(nullptr, GLFW_KEY_1, 0, GLFW_PRESS, GLFW_MOD_SHIFT);
    EXPECT_EQ(focalDistanceSetting, 0.6f - 0.11764706f);
    FallowTide::keyCallback(nullptr, GLFW_KEY_2, 0, GLFW_PRESS, GLFW_MOD_SHIFT);
    EXPECT_EQ(focalRangeSetting, 0.1f - 0.11764706f);
    // Another modifier alone steps up as before.
    FallowTide::keyCallback(nullptr, GLFW_KEY_1, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    // The expected value is the float sum of both steps rather than 0.6f, because subtracting and
    // adding a float step need not round back to exactly the start value.
    EXPECT_EQ(focalDistanceSetting, 0.6f - 0.11764706f + 0.11764706f);
}

TEST_F(KeySettings, F3PrintsWireframeOnThenOffAndOtherKeysDoNothing) {
    testing::internal::CaptureStdout();
    press(GLFW_KEY_F3);
    press(GLFW_KEY_F3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "wireframe mode on\nwireframe mode off\n");
    // None of these keys is in the table; after them every setting checked below still has its
    // start value.
    for (int key : {GLFW_KEY_F1, GLFW_KEY_F4, GLFW_KEY_F12, GLFW_KEY_9, GLFW_KEY_0, GLFW_KEY_ESCAPE, GLFW_KEY_W}) {
        press(key);
    }
    EXPECT_FALSE(frameTimeDisplay);
    // Off here because the two F3 presses above turned it on and then off again.
    EXPECT_FALSE(wireframeMode);
    EXPECT_EQ(deferredDebugView, 0);
    EXPECT_EQ(postProcessingDebugView, 0);
    EXPECT_FALSE(normalMapping);
    EXPECT_EQ(focalDistanceSetting, 0.6f);
    EXPECT_EQ(exposureSetting, 0.0f);
    EXPECT_EQ(renderLayerMask, 1);
}

TEST(FTGameManagerArguments, ChoosesDatasetAndRate) {
    struct Case {
        std::vector<std::string> args;
        int index;
        float rate;
        const char* out;  // expected standard output ("" for none)
        const char* err;
        const char* path = "";  // position 5 taken as a path
    };
    // Without a fifth argument the defaults are index 0 and rate 500; a leading space or plus sign
    // is accepted in the index, and the rate takes its leading number ("50x" gives 50). An index
    // outside 0 to 11 falls back to 0 with a note on standard output while a valid rate still
    // applies, an overflowing index writes to both streams, and a rate that is not a number or not
    // positive falls back to 500.
    const Case cases[] = {
        {{}, 0, 500.0f, "", ""},
        {{"1024", "768", "60", "0"}, 0, 500.0f, "", ""},
        {{"1024", "768", "60", "0", "7"}, 7, 500.0f, "", ""},
        {{"1024", "768", "60", "0", "5", "250"}, 5, 250.0f, "", ""},
        {{"1024", "768", "60", "0", " 11", "50x"}, 11, 50.0f, "", ""},
        {{"1024", "768", "60", "0", "+3"}, 3, 500.0f, "", ""},
        {{"1024", "768", "60", "0", "12"}, 0, 500.0f, "Dataset index 12 is outside 0 to 11; using 0\n", ""},
        {{"1024", "768", "60", "0", "-1", "50"}, 0, 50.0f, "Dataset index -1 is outside 0 to 11; using 0\n", ""},
        {{"1024", "768", "60", "0", "3", "fast"}, 3, 500.0f,
         "Invalid argument: invalid stoi argument\nSampling rate \"fast\" is not a number; using 500\n", ""},
        {{"1024", "768", "60", "0", "3", "0"}, 3, 500.0f, "Sampling rate 0 is not positive; using 500\n", ""},
        {{"1024", "768", "60", "0", "99999999999", "50"}, 0, 50.0f,
         "Dataset index \"99999999999\" is out of range; using 0\n", "Out of Range error: stoi argument out of range\n"},
        // Anything that is not wholly an integer is a file or folder, read later.
        {{"1024", "768", "60", "0", "abc"}, 0, 500.0f, "", "", "abc"},
        {{"1024", "768", "60", "0", "scans/head.nii.gz", "300"}, 0, 300.0f, "", "", "scans/head.nii.gz"},
        {{"1024", "768", "60", "0", "5x"}, 0, 500.0f, "", "", "5x"},
        {{"1024", "768", "60", "0", "7 "}, 0, 500.0f, "", "", "7 "},
        {{"1024", "768", "60", "0", "-"}, 0, 500.0f, "", "", "-"},
    };
    for (const Case& c : cases) {
        // The cases carry no names, so the trace shows the argument count and the last argument to
        // tell them apart.
        SCOPED_TRACE(testing::Message() << c.args.size() << " arguments, last '" << (c.args.empty() ? "" : c.args.back()) << "'");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Both streams are captured around the call so each case can check exactly what was
        // printed, including that nothing was.
        const FTGameManager::DemoArguments result = FTGameManager::parseDemoArguments(commandLine(c.args));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.datasetIndex, c.index);
        EXPECT_EQ(result.samplingRate, c.rate);
        EXPECT_EQ(result.datasetPath, c.path);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}
