#pragma once
// The view file: what the user chose to see (transfer function or preset, window and level,
// crop box) and from where (focus, camera), as JSON the user can edit, share and save. Only
// reading, checking and writing the text live here, with no GL, so the demo can refuse a bad
// file before it opens a window.
#include <string>
#include <vector>

#include "core/MathUtils.h"  // VantorEngine::vec3

namespace FallowTide {

// One control point of a transfer function: at data value `value` (the data's own units) the
// colour `color` (RGB 0..1) and the opacity `opacity` (0..1, per unit of length).
struct TransferPoint {
    float value = 0.0f;
    VantorEngine::vec3 color{0.0f};
    float opacity = 0.0f;
};

struct ViewFile {
    std::vector<TransferPoint> transfer;  // control points, values strictly increasing; empty when `preset` is named or neither is given
    std::string preset;                   // a preset's name, given instead of `transfer`
    std::string units;                    // what `transfer` values and the window are in: "" (the data's own), "data", "HU" or "percent"; only with `transfer`
    bool hasWindow = false;               // "window": {"level": L, "width": W}
    float level = 0.0f, width = 1.0f;     // in the points' units; width > 0
    bool hasCrop = false;                 // "crop": {"min": [x,y,z], "max": [x,y,z]}, fractions 0..1 along the file's axes
    VantorEngine::vec3 cropMin{0.0f}, cropMax{1.0f};
    bool hasFocus = false;                // "focus": [x, y, z] in the volume's -1..1 coordinates
    VantorEngine::vec3 focus{0.0f};
    bool hasCamera = false;               // "camera": {"position": [x,y,z], "horizontalAngle": h, "verticalAngle": v, "orbit": true|false}
    VantorEngine::vec3 position{0.0f};
    float horizontalAngle = 0.0f, verticalAngle = 0.0f;
    bool orbit = false;
};

// Parses the JSON text of a view file. On failure returns false and sets `error` to one short
// line saying what is wrong and where (e.g. "transfer[2].opacity is 1.5, outside 0 to 1"),
// without the file name. `view` is left unchanged on failure.
bool parseViewFile(const std::string& text, ViewFile& view, std::string& error);

// Reads and parses the file at `path` (a native path). On failure `error` is
// "View file <path>: <what>" (unreadable files included, with the system's reason).
bool readViewFile(const std::string& path, ViewFile& view, std::string& error);

// JSON text of `view`, one transfer point per line, that parseViewFile reads back to the same
// values, bit for bit. Only what is set is written; a non-empty `transfer` is written instead
// of `preset`.
std::string formatViewFile(const ViewFile& view);

// Writes formatViewFile(view) to `path`; false with `error` set ("View file <path>: <what>")
// when it cannot.
bool writeViewFile(const std::string& path, const ViewFile& view, std::string& error);

}  // namespace FallowTide
