// The view file: what it reads, that what it writes reads back bit for bit, and that each kind
// of bad file is refused with a message naming the fault and where it is, the view untouched.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "GLTestFixture.h"
#include "ViewFile.h"

using namespace FallowTide;

namespace {

// Compares the stored bits, so -0.0f differs from 0.0f, which == would treat as equal; the
// round-trip tests rely on this to notice a zero that lost its sign.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameBits(const VantorEngine::vec3& a, const VantorEngine::vec3& b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

// The first field in which two views differ (floats compared bit for bit), or "".
std::string difference(const ViewFile& a, const ViewFile& b) {
    // Fields are checked in a fixed order and the first one that differs is named, so a failed
    // expectation shows which part of the view changed; the strings compare with !=.
    if (a.transfer.size() != b.transfer.size()) return "transfer size";
    for (size_t i = 0; i < a.transfer.size(); ++i) {
        const TransferPoint& p = a.transfer[i];
        const TransferPoint& q = b.transfer[i];
        if (!sameBits(p.value, q.value) || !sameBits(p.color, q.color) || !sameBits(p.opacity, q.opacity)) {
            return "transfer[" + std::to_string(i) + "]";
        }
    }
    if (a.preset != b.preset) return "preset";
    if (a.units != b.units) return "units";
    // Each optional group compares its has-flag together with its values, so a group reported as
    // different may differ in the flag alone; orbit is part of the camera group.
    if (a.hasWindow != b.hasWindow || !sameBits(a.level, b.level) || !sameBits(a.width, b.width)) return "window";
    if (a.hasCrop != b.hasCrop || !sameBits(a.cropMin, b.cropMin) || !sameBits(a.cropMax, b.cropMax)) return "crop";
    if (a.hasFocus != b.hasFocus || !sameBits(a.focus, b.focus)) return "focus";
    if (a.hasCamera != b.hasCamera || !sameBits(a.position, b.position) ||
        !sameBits(a.horizontalAngle, b.horizontalAngle) || !sameBits(a.verticalAngle, b.verticalAngle) ||
        a.orbit != b.orbit) {
        return "camera";
    }
    return "";
}

// A view with every field set to values no default has, to see that a failed parse leaves
// all of them alone.
ViewFile filledView() {
    ViewFile v;
    // Values rise and colors and opacities lie inside 0 to 1, so this view is one the parser
    // accepts and the write test can save it; preset stays empty because a file that gives both
    // transfer and preset is refused.
    v.transfer = {{-1000.0f, {0.25f, 0.5f, 0.75f}, 0.125f}, {3000.5f, {1.0f, 0.0f, 0.5f}, 1.0f}};
    v.units = "HU";
    v.hasWindow = true;
    v.level = 812.5f;
    v.width = 97.0f;
    v.hasCrop = true;
    // Each crop minimum lies below its maximum and the width is above 0, both needed for the view
    // to be written and read back.
    v.cropMin = {0.1f, 0.2f, 0.3f};
    v.cropMax = {0.6f, 0.7f, 0.8f};
    v.hasFocus = true;
    v.focus = {-0.5f, 0.25f, 0.75f};
    v.hasCamera = true;
    v.position = {1.5f, -2.0f, 3.25f};
    v.horizontalAngle = 3.5f;
    v.verticalAngle = -0.75f;
    v.orbit = true;
    return v;
}

// Three points and a crop, nothing else; its 0.05 opacity is also the number the format test
// expects to see written back short.
const char* const kIssueExample = R"({ "transfer": [ {"value": 0,    "color": [0, 0, 0],       "opacity": 0.0},
                {"value": 1200, "color": [0.9, 0.5, 0.4], "opacity": 0.05},
                {"value": 2600, "color": [1, 1, 0.9],     "opacity": 1.0} ],
  "crop": {"min": [0.0, 0.0, 0.5], "max": [1.0, 1.0, 1.0]} })";

}  // namespace

TEST(ViewFileParse, TheExampleGivesItsPointsAndCropAndNothingElse) {
    ViewFile view = filledView();
    std::string error;
    // Parsed into the filled view, so every field the text does not name has to be put back to its
    // default by the parser.
    ASSERT_TRUE(parseViewFile(kIssueExample, view, error)) << error;
    ASSERT_EQ(view.transfer.size(), 3u);
    const float values[] = {0.0f, 1200.0f, 2600.0f};
    const VantorEngine::vec3 colors[] = {{0.0f, 0.0f, 0.0f}, {0.9f, 0.5f, 0.4f}, {1.0f, 1.0f, 0.9f}};
    const float opacities[] = {0.0f, 0.05f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view.transfer[i].value, values[i]) << i;
        EXPECT_EQ(view.transfer[i].color, colors[i]) << i;
        EXPECT_EQ(view.transfer[i].opacity, opacities[i]) << i;
    }
    // Empty because the file gives transfer, and both may not be given.
    EXPECT_TRUE(view.preset.empty());
    EXPECT_TRUE(view.units.empty());
    EXPECT_TRUE(view.hasCrop);
    EXPECT_EQ(view.cropMin, VantorEngine::vec3(0.0f, 0.0f, 0.5f));
    EXPECT_EQ(view.cropMax, VantorEngine::vec3(1.0f, 1.0f, 1.0f));
    // What the file does not name comes back to its default, not from the view parsed into.
    EXPECT_FALSE(view.hasWindow);
    EXPECT_FALSE(view.hasFocus);
    EXPECT_FALSE(view.hasCamera);
    EXPECT_FALSE(view.orbit);
}

TEST(ViewFileParse, OptionalPartsAndTheirDefaults) {
    struct Case {
        const char* text;
        ViewFile expected;
    };
    ViewFile presetOnly;
    presetOnly.preset = "mr-soft";
    ViewFile camera;
    camera.hasCamera = true;
    camera.position = {0.0f, 1.0f, -4.0f};
    camera.horizontalAngle = 3.14f;
    camera.verticalAngle = -0.5f;
    ViewFile window;
    window.hasWindow = true;
    window.level = -200.0f;
    window.width = 0.5f;
    ViewFile percent;
    percent.units = "percent";
    percent.transfer = {{2.5f, {1.0f, 0.5f, 0.0f}, 0.5f}};
    ViewFile hugeValue;
    // 18446744073709551615 is 2^64 - 1, which rounds to 2^64 as a float, and that float is what
    // the parser must give.
    hugeValue.transfer = {{1.8446744e19f, VantorEngine::vec3(0.0f), 0.0f}};
    // Each text is parsed into the filled view and compared with a default view holding only the
    // named fields. Keys may come in any order (width before level, opacity before value), and
    // whitespace around the object is allowed.
    const Case cases[] = {
        {"{}", ViewFile{}},  // neither transfer nor preset: the demo keeps its own
        {" \n{ \"preset\": \"mr-soft\" }\n", presetOnly},
        {R"({"camera": {"position": [0, 1, -4], "horizontalAngle": 3.14, "verticalAngle": -0.5}})", camera},
        {R"({"window": {"width": 0.5, "level": -200}})", window},
        {R"({"transfer": [{"opacity": 0.5, "color": [1, 0.5, 0], "value": 2.5}], "units": "percent"})", percent},
        // An unsigned 64-bit integer is read as a number like any other.
        {R"({"transfer": [{"value": 18446744073709551615, "color": [0, 0, 0], "opacity": 0}]})", hugeValue},
    };
    for (const Case& c : cases) {
        ViewFile view = filledView();
        std::string error;
        ASSERT_TRUE(parseViewFile(c.text, view, error)) << c.text << ": " << error;
        EXPECT_EQ(difference(view, c.expected), "") << c.text;
    }
}

TEST(ViewFileFormat, EveryFieldReadsBackBitForBit) {
    ViewFile full = filledView();
    // Values whose shortest decimals are long, tiny, huge or signed zeros.
    full.transfer = {
        {-FLT_MAX, {0.1f, 1.0f / 3.0f, 0.0f}, 0.0f},
        {-0.0f, {2.0f / 3.0f, 0.7f, 1e-40f}, 1e-7f},
        {1e-45f, {0.3f, 0.2f, 0.1f}, 0.05f},
        {16777215.0f, {1.0f, 1.0f, 1.0f}, 0.99999994f},
        {3.0e38f, {0.123456789f, 0.5f, 0.9f}, 1.0f},
    };
    full.units = "data";
    // A negative zero level must keep its sign through the round trip; the width 1e-30 is tiny but
    // still above 0, so the window stays valid.
    full.level = -0.0f;
    full.width = 1e-30f;
    full.cropMin = {0.0f, 0.33333334f, 0.1f};
    // The maximum z, 0.10000001f, is the float right above the minimum z, 0.1f, so writing has to
    // keep them apart or the reread crop would be refused as not below.
    full.cropMax = {1e-38f, 1.0f, 0.10000001f};
    full.focus = {-1.0f, -0.0f, 1.0f};
    full.position = {-123456.789f, 1e20f, FLT_MIN};
    full.horizontalAngle = 6.2831855f;
    full.verticalAngle = -1.5707964f;
    full.orbit = false;

    // No transfer, since transfer and preset together are refused; the camera is present with its
    // default position and angles and orbit on.
    ViewFile preset;
    preset.preset = "ct \"bone\" \\ \xC3\xBC\t\x01";  // quotes, backslash, UTF-8 and controls
    preset.hasFocus = true;
    preset.focus = {0.5f, -0.5f, 0.0f};
    preset.hasCamera = true;
    preset.orbit = true;

    // The default view comes back as defaults even though it is read into a filled view.
    const ViewFile views[] = {full, preset, ViewFile{}};
    for (const ViewFile& original : views) {
        const std::string text = formatViewFile(original);
        // Read into the filled view, so the reread view matches only if the text restores every
        // field, absent ones to their defaults.
        ViewFile back = filledView();
        std::string error;
        ASSERT_TRUE(parseViewFile(text, back, error)) << error << "\n" << text;
        EXPECT_EQ(difference(back, original), "") << text;
    }
}

TEST(ViewFileFormat, WritesShortNumbersOnePointPerLine) {
    ViewFile view;
    std::string error;
    ASSERT_TRUE(parseViewFile(kIssueExample, view, error)) << error;
    const std::string text = formatViewFile(view);
    // 0.05f is 0.0500000007...; a saved file should say 0.05.
    EXPECT_NE(text.find("{\"value\": 1200, \"color\": [0.9, 0.5, 0.4], \"opacity\": 0.05}"), std::string::npos) << text;
    std::istringstream lines(text);
    int pointLines = 0;
    // Counts the lines naming a point's value key: three points give three lines only when each
    // point sits on a line of its own.
    for (std::string line; std::getline(lines, line);) pointLines += line.find("\"value\"") != std::string::npos;
    EXPECT_EQ(pointLines, 3) << text;
}

// Each text must fail, give an error containing the wanted part and no newline, and leave the
// filled view exactly as it was, so whatever the parser builds may reach the view only once the
// whole file is accepted.
TEST(ViewFileParse, BadFilesAreRefusedWithTheirFaultAndLeaveTheViewAlone) {
    struct Bad {
        const char* text;
        const char* message;  // a substring of the error
    };
    // Messages are matched as substrings, so each case pins the part that names the fault and
    // where it is. 1e999 is refused as JSON itself, while 1e39 is valid JSON but beyond the float
    // range and gets its own message.
    const Bad bad[] = {
        // Not JSON, or not an object.
        {"", "not valid JSON: the text ends early, at line 1"},
        {R"({"transfer": [)", "not valid JSON: the text ends early"},
        {"{\n  \"preset\": \"bone\"\n  \"crop\": {}\n}", "not valid JSON at line 3, column 8"},
        {"{} x", "not valid JSON at line 1, column 4"},
        {R"({"preset": "bone",})", "not valid JSON at line 1"},
        {R"({"transfer": [{"value": 1e999, "color": [0, 0, 0], "opacity": 0}]})", "not valid JSON at line 1"},
        {"[1, 2]", "the top level is an array, not an object"},
        {"\"bone\"", "the top level is a string, not an object"},
        // Keys: typos and repeats must not pass in silence.
        {R"({"tranfer": []})", "unknown key \"tranfer\" (known: transfer, units, preset"},
        {R"({"preset": "bone", "preset": "skin"})", "key \"preset\" is given twice"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 0], "opacity": 0, "value": 1}]})",
         "transfer[0]: key \"value\" is given twice"},
        // Keys can be any text; messages quote them, cut long ones short and stay one line.
        {R"({"odd\nkey": {"x": 1, "x": 2}})", R"("odd\nkey": key "x" is given twice)"},
        {R"({"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz": 1})",
         R"(unknown key "abcdefghijklmnopqrstuvwxyzabcdefghijklmn..." (known:)"},
        {R"({"preset": "bone", "transfer": [{"value": 0, "color": [0, 0, 0], "opacity": 0}]})",
         "both transfer and preset are given"},
        // transfer
        {R"({"transfer": {"value": 0}})", "transfer is an object, not an array of points"},
        {R"({"transfer": []})", "transfer has no points"},
        {R"({"transfer": [5]})", "transfer[0] is a number, not an object"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 0], "opacity": 0}, {"color": [0, 0, 0], "opacity": 0}]})",
         "transfer[1].value is missing"},
        {R"({"transfer": [{"value": "0", "color": [0, 0, 0], "opacity": 0}]})",
         "transfer[0].value is a string, not a number"},
        {R"({"transfer": [{"value": 1e39, "color": [0, 0, 0], "opacity": 0}]})",
         "transfer[0].value is 1e+39, beyond the range of single-precision numbers"},
        // Past the midpoint between FLT_MAX and the next power of two, the float would be infinite.
        {R"({"transfer": [{"value": -3.4028236e38, "color": [0, 0, 0], "opacity": 0}]})",
         "transfer[0].value is -3.4028236e+38, beyond the range"},
        {R"({"transfer": [{"value": 0, "opacity": 0}]})", "transfer[0].color is missing"},
        {R"({"transfer": [{"value": 0, "color": "red", "opacity": 0}]})",
         "transfer[0].color is a string, not an array of 3 numbers"},
        {R"({"transfer": [{"value": 0, "color": [0, 0], "opacity": 0}]})", "transfer[0].color has 2 elements, not 3"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 0, 1], "opacity": 0}]})", "transfer[0].color has 4 elements, not 3"},
        {R"({"transfer": [{"value": 0, "color": [0, null, 0], "opacity": 0}]})", "transfer[0].color[1] is null, not a number"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 1.2], "opacity": 0}]})", "transfer[0].color[2] is 1.2, outside 0 to 1"},
        {R"({"transfer": [{"value": 0, "color": [-0.1, 0, 0], "opacity": 0}]})", "transfer[0].color[0] is -0.1, outside 0 to 1"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 0]}]})", "transfer[0].opacity is missing"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 0], "opacity": true}]})",
         "transfer[0].opacity is a boolean, not a number"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 0], "opacity": 0}, {"value": 1, "color": [0, 0, 0], "opacity": 0},
                          {"value": 2, "color": [0, 0, 0], "opacity": 1.5}]})",
         "transfer[2].opacity is 1.5, outside 0 to 1"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 0], "opacity": -0.01}]})", "transfer[0].opacity is -0.01, outside 0 to 1"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 0], "opactiy": 0}]})",
         "transfer[0] has an unknown key \"opactiy\" (known: value, color, opacity)"},
        {R"({"transfer": [{"value": 0, "color": [0, 0, 0], "opacity": 0}, {"value": 10, "color": [0, 0, 0], "opacity": 0},
                          {"value": 5, "color": [0, 0, 0], "opacity": 0}]})",
         "transfer[2].value is 5, not above transfer[1].value 10"},
        {R"({"transfer": [{"value": 7, "color": [0, 0, 0], "opacity": 0}, {"value": 7, "color": [0, 0, 0], "opacity": 0}]})",
         "transfer[1].value is 7, not above transfer[0].value 7"},
        // units
        {R"({"units": 1, "transfer": [{"value": 0, "color": [0, 0, 0], "opacity": 0}]})", "units is a number, not a string"},
        {R"({"units": "Hu", "transfer": [{"value": 0, "color": [0, 0, 0], "opacity": 0}]})",
         "units is \"Hu\", not one of data, HU, percent"},
        {R"({"units": "HU", "preset": "ct-bone"})", "units is given without transfer"},
        // preset
        {R"({"preset": 3})", "preset is a number, not a string"},
        {R"({"preset": ""})", "preset is empty"},
        // window
        {R"({"window": [100, 50]})", "window is an array, not an object"},
        {R"({"window": {"width": 50}})", "window.level is missing"},
        {R"({"window": {"level": 100}})", "window.width is missing"},
        {R"({"window": {"level": 100, "width": "50"}})", "window.width is a string, not a number"},
        {R"({"window": {"level": 100, "width": 0}})", "window.width is 0, not above 0"},
        {R"({"window": {"level": 100, "width": -5}})", "window.width is -5, not above 0"},
        {R"({"window": {"level": 100, "width": 50, "centre": 3}})", "window has an unknown key \"centre\""},
        // crop
        {R"({"crop": "half"})", "crop is a string, not an object"},
        {R"({"crop": {"max": [1, 1, 1]}})", "crop.min is missing"},
        {R"({"crop": {"min": [0, 0, 0]}})", "crop.max is missing"},
        {R"({"crop": {"min": [0, 0, 0], "max": [1, 1, 1, 1]}})", "crop.max has 4 elements, not 3"},
        {R"({"crop": {"min": {"x": 0}, "max": [1, 1, 1]}})", "crop.min is an object, not an array of 3 numbers"},
        {R"({"crop": {"min": [-0.5, 0, 0], "max": [1, 1, 1]}})", "crop.min[0] is -0.5, outside 0 to 1"},
        {R"({"crop": {"min": [0, 0, 0], "max": [1, 1.5, 1]}})", "crop.max[1] is 1.5, outside 0 to 1"},
        {R"({"crop": {"min": [0, 0, 0.7], "max": [1, 1, 0.5]}})", "crop.min[2] is 0.7, not below crop.max[2] 0.5 (along z)"},
        {R"({"crop": {"min": [0, 0.5, 0], "max": [1, 0.5, 1]}})", "crop.min[1] is 0.5, not below crop.max[1] 0.5 (along y)"},
        {R"({"crop": {"min": [0, 0, 0], "max": [1, 1, 1], "inside": true}})", "crop has an unknown key \"inside\""},
        // focus
        {R"({"focus": {"x": 0}})", "focus is an object, not an array of 3 numbers"},
        {R"({"focus": [0, 0]})", "focus has 2 elements, not 3"},
        {R"({"focus": [0, 1.5, 0]})", "focus[1] is 1.5, outside -1 to 1"},
        {R"({"focus": [0, 0, "0"]})", "focus[2] is a string, not a number"},
        // camera
        {R"({"camera": [0, 0, 0]})", "camera is an array, not an object"},
        {R"({"camera": {"horizontalAngle": 0, "verticalAngle": 0}})", "camera.position is missing"},
        {R"({"camera": {"position": [0, 0], "horizontalAngle": 0, "verticalAngle": 0}})", "camera.position has 2 elements, not 3"},
        {R"({"camera": {"position": [0, 0, 1e40], "horizontalAngle": 0, "verticalAngle": 0}})",
         "camera.position[2] is 1e+40, beyond the range"},
        {R"({"camera": {"position": [0, 0, 0], "verticalAngle": 0}})", "camera.horizontalAngle is missing"},
        {R"({"camera": {"position": [0, 0, 0], "horizontalAngle": "90", "verticalAngle": 0}})",
         "camera.horizontalAngle is a string, not a number"},
        {R"({"camera": {"position": [0, 0, 0], "horizontalAngle": 0}})", "camera.verticalAngle is missing"},
        {R"({"camera": {"position": [0, 0, 0], "horizontalAngle": 0, "verticalAngle": 0, "orbit": 1}})",
         "camera.orbit is a number, not true or false"},
        {R"({"camera": {"position": [0, 0, 0], "horizontalAngle": 0, "verticalAngle": 0, "fov": 45}})",
         "camera has an unknown key \"fov\""},
    };
    // Held fixed so each case starts from a fresh copy and is compared against the same values.
    const ViewFile before = filledView();
    for (const Bad& b : bad) {
        ViewFile view = before;
        std::string error;
        EXPECT_FALSE(parseViewFile(b.text, view, error)) << b.text;
        EXPECT_NE(error.find(b.message), std::string::npos) << b.text << "\n  error: " << error << "\n  wanted: " << b.message;
        // Keys with newlines are quoted escaped in the message, so even those errors fit on one
        // line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(difference(view, before), "") << b.text;
    }
}

TEST(ViewFileRead, FaultsNameTheFileAndTheReason) {
    TestSupport::TempDir dir;
    const std::string missing = dir.file("absent.json");
    const std::string badPoints = dir.write("bad.json", R"({"transfer": []})");
    struct Case {
        std::string path;
        std::string message;
    };
    // Each error is the prefix "View file", the path and a colon, then the reason: the system's
    // text for a failed open, a folder that opens but cannot be read, or the parser's message for
    // a bad file.
    const Case cases[] = {
        {missing, "View file " + missing + ": cannot open it: No such file or directory"},
        {dir.path(), "View file " + dir.path() + ": cannot read it: Is a directory"},
        {badPoints, "View file " + badPoints + ": transfer has no points"},
    };
    for (const Case& c : cases) {
        ViewFile view = filledView();
        std::string error;
        EXPECT_FALSE(readViewFile(c.path, view, error)) << c.path;
        EXPECT_EQ(error, c.message);
        // Compared with a fresh filled view, which holds the same values on each call.
        EXPECT_EQ(difference(view, filledView()), "") << c.path;
    }
}

TEST(ViewFileWrite, WrittenFileReadsBackAndBadViewsOrPlacesAreRefused) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("saved.json");
    std::string error;
    // Read back into a default view, so every field of the filled view has to come from the file.
    ASSERT_TRUE(writeViewFile(path, filledView(), error)) << error;
    ViewFile back;
    ASSERT_TRUE(readViewFile(path, back, error)) << error;
    EXPECT_EQ(difference(back, filledView()), "");

    const std::string noFolder = dir.file("no/such/folder.json");
    EXPECT_FALSE(writeViewFile(noFolder, filledView(), error));
    // A path in a missing folder fails when the file is created, with the system's reason after
    // the path.
    EXPECT_EQ(error, "View file " + noFolder + ": cannot create it: No such file or directory");

    // A view that would be refused at the next start-up is not written at all.
    ViewFile flat = filledView();
    // A width of 0 is a view the parser refuses; the writer checks it first, reports "not written"
    // followed by the parser's own message, and leaves no file behind.
    flat.width = 0.0f;
    const std::string flatPath = dir.file("flat.json");
    EXPECT_FALSE(writeViewFile(flatPath, flat, error));
    EXPECT_NE(error.find("View file " + flatPath + ": not written"), std::string::npos) << error;
    EXPECT_NE(error.find("window.width is 0, not above 0"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(flatPath));
}
