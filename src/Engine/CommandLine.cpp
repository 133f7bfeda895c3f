/*
 * Turns the program's arguments into window settings and engine switches. parseCommandLine sends
 * each argument after the program name that starts with "--" to parseOption, which sets
 * occlusionCullingSetting or the interactive frame budget, and keeps every other argument, the
 * program name included, in arguments. Positional numbers then fill width and height (both or
 * neither), refresh rate and fullscreen, in that order, and the first one convertOrReport rejects
 * stops the rest. toggleWireframe flips the shared wireframe flag and prints its new state.
 */
#include "Engine.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "core/StringToInt.h"

namespace VantorEngine {

namespace {

// Options match by prefix; the value is everything after the '='.
const std::string frameBudgetOption = "--frame-budget=";
const std::string occlusionCullingOption = "--occlusion-culling=";
// Budgets outside this range are typing errors: a frame cannot be shorter than a millisecond,
// and past the update limit the camera would not move at all.
constexpr double smallestBudget = 0.001;
constexpr double largestBudget = 0.5;

// The text as one console line: control characters become '?'.
std::string printable(std::string text) {
    for (char& c : text) {
        // Bytes below 0x20 and DEL become '?', so a newline or escape in an argument cannot break
        // the report line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return text;
}

// An option: reported and ignored when it is unknown or its value unusable.
void parseOption(const std::string& text) {
    // rfind at position 0 only tests for the prefix.
    if (text.rfind(occlusionCullingOption, 0) == 0) {
        const std::string value = text.substr(occlusionCullingOption.size());
        if (value == "on" || value == "off") {
            occlusionCullingSetting = value == "on";
        } else {
            std::cout << "Occlusion culling \"" << printable(value) << "\" is neither on nor off; ignored" << std::endl;
        }
        return;
    }
    if (text.rfind(frameBudgetOption, 0) != 0) {
        std::cout << "Unknown option " << printable(text) << "; ignored" << std::endl;
        return;
    }
    const std::string value = text.substr(frameBudgetOption.size());
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    // strtod must consume the whole value; the negated range test also rejects NaN, and the upper
    // bound is exclusive, so "0.5" is refused.
    if (value.empty() || *end != '\0' || !(seconds >= smallestBudget && seconds < largestBudget)) {
        std::cout << "Frame budget \"" << printable(value) << "\" is not a number of seconds from " << smallestBudget
                  << " to below " << largestBudget << "; using " << InteractiveQuality::defaultBudget
                  << std::endl;
        return;
    }
    interactiveQuality._budget = seconds;
}

}  // namespace

WindowSettings parseCommandLine(int argc, char** argv) {
    WindowSettings settings;
    for (int i = 0; i < argc; ++i) {
        const std::string text = argv[i] ? argv[i] : "";
        // argv[0] always stays an argument, and options may appear anywhere after it.
        if (i > 0 && text.rfind("--", 0) == 0) {
            parseOption(text);
        } else {
            arguments.push_back(text);
        }
    }

    const size_t count = arguments.size();
    bool ok = true;
    // The count includes the program name, so a lone number (count 2) sets nothing.
    if (count >= 3) {
        ok = convertOrReport(arguments[1], settings.width) &&
             convertOrReport(arguments[2], settings.height);
    }
    if (ok && count >= 4) ok = convertOrReport(arguments[3], settings.refreshRate);
    if (ok && count >= 5) {
        int32_t fullscreen = 0;
        ok = convertOrReport(arguments[4], fullscreen);
        settings.fullscreen = ok && fullscreen != 0;
    }
    // Any failed conversion leaves the window out of fullscreen.
    if (!ok) settings.fullscreen = false;
    return settings;
}

void toggleWireframe() {
    wireframeMode = !wireframeMode;
    std::cout << "wireframe mode " << (wireframeMode ? "on" : "off") << std::endl;
}

}  // namespace VantorEngine
