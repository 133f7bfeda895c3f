/*
 * Checks how the engine's parseCommandLine turns argv into window settings, what it prints, which
 * arguments it records and how it handles "--" options, plus the wireframe toggle's messages. The
 * parse helper prepends a program name, clears the recorded argument list and captures stdout and
 * stderr around each call, so each case sees only its own messages. Globals such as the frame
 * budget and the culling setting are not reset by parse, so the tests set and restore them
 * themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine.h"

using VantorEngine::WindowSettings;

namespace {

struct ParseResult {
    WindowSettings settings;
    std::string out;
    std::string err;
};

// Takes args by value, so inserting the program name leaves the caller's vector alone; argv points
// into these strings, which live until the call returns.
ParseResult parse(std::vector<std::string> args) {
    args.insert(args.begin(), "nimbrel");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // Cleared so the recorded list can hold only this call's arguments.
    VantorEngine::arguments.clear();
    // Both streams are captured before the call and read back after it, which also ends the
    // capture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ParseResult r;
    r.settings = VantorEngine::parseCommandLine(static_cast<int>(argv.size()), argv.data());
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    // Expected settings and the exact text printed to stdout and stderr.
    int width, height, refreshRate;
    bool fullscreen;
    const char* out;
    const char* err;
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SettingsAndMessages) {
    const CommandLineCase& c = GetParam();
    const ParseResult r = parse(c.args);
    EXPECT_EQ(r.settings.width, c.width);
    EXPECT_EQ(r.settings.height, c.height);
    EXPECT_EQ(r.settings.refreshRate, c.refreshRate);
    EXPECT_EQ(r.settings.fullscreen, c.fullscreen);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

// The table shows invalid-number messages going to stdout and out-of-range messages to stderr.
const char* const kInvalid = "Invalid argument: invalid stoi argument\n";
const char* const kRange = "Out of Range error: stoi argument out of range\n";

// Positions are width, height, refresh rate and fullscreen, applied in that order, and the first
// failing number stops the rest: badHeight keeps width 800 but the default height 768, while
// badWidth keeps every default. A single argument sets nothing. "800x" reads as 800 and "  +640"
// as 640, and any non-zero fullscreen value such as -3 counts as true. INT_MIN is spelled
// -2147483647 - 1 because 2147483648 alone is not an int; one more than INT_MAX is out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(
        CommandLineCase{"none", {}, 1024, 768, 60, false, "", ""},
        CommandLineCase{"oneArgumentIgnored", {"800"}, 1024, 768, 60, false, "", ""},
        CommandLineCase{"sizeOnly", {"800", "600"}, 800, 600, 60, false, "", ""},
        CommandLineCase{"fullscreen", {"800", "600", "75", "1"}, 800, 600, 75, true, "", ""},
        CommandLineCase{"fullscreenAnyNonZero", {"800", "600", "75", "-3"}, 800, 600, 75, true, "", ""},
        CommandLineCase{"windowed", {"800", "600", "75", "0"}, 800, 600, 75, false, "", ""},
        CommandLineCase{"demoArgumentsIgnored", {"320", "240", "60", "0", "3", "50"}, 320, 240, 60, false, "", ""},
        CommandLineCase{"badHeight", {"800", "abc"}, 800, 768, 60, false, kInvalid, ""},
        CommandLineCase{"badWidthKeepsAllDefaults", {"abc", "600"}, 1024, 768, 60, false, kInvalid, ""},
        CommandLineCase{"widthOutOfRange", {"99999999999", "600"}, 1024, 768, 60, false, "", kRange},
        CommandLineCase{"trailingLetters", {"800x", "600"}, 800, 600, 60, false, "", ""},
        CommandLineCase{"leadingSpaceAndSign", {"  +640", " 480"}, 640, 480, 60, false, "", ""},
        CommandLineCase{"emptyString", {"", "600"}, 1024, 768, 60, false, kInvalid, ""},
        CommandLineCase{"signWithoutDigits", {"-", "600"}, 1024, 768, 60, false, kInvalid, ""},
        CommandLineCase{"intMinFits", {"-2147483648", "600"}, -2147483647 - 1, 600, 60, false, "", ""},
        CommandLineCase{"intMaxPlusOne", {"2147483648", "600"}, 1024, 768, 60, false, "", kRange},
        CommandLineCase{"badRefreshKeepsSize", {"800", "600", "fast"}, 800, 600, 60, false, kInvalid, ""},
        CommandLineCase{"badFullscreenIsWindowed", {"800", "600", "75", "yes"}, 800, 600, 75, false, kInvalid, ""},
        CommandLineCase{"hugeFullscreenIsWindowed", {"800", "600", "75", "99999999999999999999999"}, 800, 600, 75, false, "", kRange}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// Every argument is recorded in order after the program name, including ones that set no window
// setting.
TEST(CommandLine, KeepsEveryArgumentInOrder) {
    parse({"320", "240", "60", "0", "11", "50"});
    const std::vector<std::string> expected{"nimbrel", "320", "240", "60", "0", "11", "50"};
    EXPECT_EQ(VantorEngine::arguments, expected);
}

TEST(Wireframe, ToggleTwicePrintsOnThenOff) {
    // Forced to false first because the flag is a global that other tests may have left on.
    VantorEngine::wireframeMode = false;
    testing::internal::CaptureStdout();
    VantorEngine::toggleWireframe();
    EXPECT_TRUE(VantorEngine::wireframeMode);
    VantorEngine::toggleWireframe();
    EXPECT_FALSE(VantorEngine::wireframeMode);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "wireframe mode on\nwireframe mode off\n");
}

}  // namespace

// Options stand anywhere, are not positions, and set what they name; a bad value or an unknown
// option prints one line and changes nothing.
TEST(CommandLine, OptionsSetTheirSettingOrReportAndKeepIt) {
    // The expected messages print 0.15 literally, so they match only while the default budget
    // prints that way.
    const double defaultBudget = VantorEngine::InteractiveQuality::defaultBudget;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double budget;
        bool culling;
        const char* out;
    } cases[] = {
        {"budget", {"320", "--frame-budget=0.05", "240"}, 0.05, true, ""},
        {"budget too large", {"--frame-budget=0.5"}, defaultBudget, true,
         "Frame budget \"0.5\" is not a number of seconds from 0.001 to below 0.5; using 0.15\n"},
        {"budget not a number", {"--frame-budget=fast"}, defaultBudget, true,
         "Frame budget \"fast\" is not a number of seconds from 0.001 to below 0.5; using 0.15\n"},
        {"culling off", {"--occlusion-culling=off", "320", "240"}, defaultBudget, false, ""},
        {"culling on", {"--occlusion-culling=on"}, defaultBudget, true, ""},
        {"culling neither", {"--occlusion-culling=no"}, defaultBudget, true,
         "Occlusion culling \"no\" is neither on nor off; ignored\n"},
        {"unknown, control characters shown as ?", {"--fast\x01"}, defaultBudget, true,
         "Unknown option --fast?; ignored\n"},
    };
    // Both globals are reset before every case, so one case's change cannot leak into the next.
    for (const Case& c : cases) {
        VantorEngine::interactiveQuality._budget = defaultBudget;
        VantorEngine::occlusionCullingSetting = true;
        const ParseResult r = parse(c.args);
        EXPECT_EQ(VantorEngine::interactiveQuality._budget, c.budget) << c.name;
        EXPECT_EQ(VantorEngine::occlusionCullingSetting, c.culling) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        // a.rfind("--", 0) is 0 only when a starts with "--", so this checks that no option text
        // was recorded as an argument.
        for (const std::string& a : VantorEngine::arguments) EXPECT_NE(a.rfind("--", 0), 0u) << c.name;
    }
    VantorEngine::interactiveQuality._budget = defaultBudget;
    VantorEngine::occlusionCullingSetting = true;
    // With the option between them, 600 still becomes the height, so options do not shift the
    // positions.
    EXPECT_EQ(parse({"800", "--occlusion-culling=off", "600"}).settings.height, 600) << "options are not positions";
    // Restored because the parse above turned culling off for any later test.
    VantorEngine::occlusionCullingSetting = true;
}
