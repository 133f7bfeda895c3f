/*
 * Holds the transfer function in use, taken from a view file's points or from a named preset file,
 * together with its window level and width. setTransfer and usePreset load points. shiftLevel and
 * scaleWidth change the window, first loading a preset if no points are held. densityPoints maps
 * each point through the window and the data's scale onto the texture's 7-bit density with
 * per-slab opacity. titleText describes the state, and fillView writes it back into a ViewFile.
 */
#include "VolumeAppearance.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "core/FilePath.h"

namespace FallowTide {

using namespace VantorEngine;

namespace {

const char* const presetFolder = "resources\\presets";
// CT numbers everywhere map onto the 12-bit scale through this window, as scans of CT do.
constexpr double hounsfieldLow = -300.0, hounsfieldHigh = 1500.0;
// The top of the 12-bit sample scale.
constexpr double sampleTop = 4095.0;
// The 7-bit density is the top of the 12-bit sample: the centre of density d's samples is
// 32 d + 16, and the texture holds d / 127.
constexpr double samplesPerDensity = 32.0 * 127.0;
constexpr double densityCentre = 16.0;

}  // namespace

std::vector<std::string> VolumeAppearance::presetNames() {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload turns a missing folder into an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(nativePath(presetFolder), error)) {
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // "default" sorts first, and the rest follow in byte order.
        if ((a == "default") != (b == "default")) return a == "default";
        return a < b;
    });
    return names;
}

bool VolumeAppearance::readPreset(const std::string& name, ViewFile& preset, std::string& error) {
    const std::vector<std::string> names = presetNames();
    // Only names of .json files found in the folder are read, and an unknown name lists the
    // presets that do exist.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        std::ostringstream known;
        for (size_t i = 0; i < names.size(); ++i) known << (i ? ", " : "") << names[i];
        error = "unknown preset \"" + name + "\" (the presets are " + known.str() + ")";
        return false;
    }
    ViewFile read;
    if (!readViewFile(nativePath(std::string(presetFolder) + "\\" + name + ".json"), read, error)) return false;
    // A preset file that names a preset instead of giving points is refused.
    if (read.transfer.empty()) {
        error = "preset \"" + name + "\" has no transfer points";
        return false;
    }
    preset = read;
    return true;
}

bool VolumeAppearance::setTransfer(const ViewFile& view, std::string& error) {
    ViewFile source = view;
    std::string preset;
    if (!view.preset.empty()) {
        if (!readPreset(view.preset, source, error)) return false;
        preset = view.preset;
    }
    if (source.transfer.empty()) return true;  // nothing said: the current function stays
    // Own points clear _preset, and a preset load records its name.
    _preset = preset;
    _points = source.transfer;
    _units = source.units.empty() ? "data" : source.units;
    // For points from 0 to 1000 the base level is 500 and the base width 1000; a single point gets
    // the floor width of 1e-3.
    _baseLevel = 0.5f * (_points.front().value + _points.back().value);
    _baseWidth = std::max(_points.back().value - _points.front().value, 1e-3f);
    // The window comes from the given view, not from the preset file.
    _level = view.hasWindow ? view.level : _baseLevel;
    _width = view.hasWindow ? view.width : _baseWidth;
    return true;
}

bool VolumeAppearance::usePreset(const std::string& name, std::string& error) {
    ViewFile view;
    view.preset = name;
    return setTransfer(view, error);
}

void VolumeAppearance::shiftLevel(float amount) {
    // With no points loaded, the preset is loaded first; if that fails, nothing changes.
    if (_points.empty() && !usePresetQuietly()) return;
    _level += amount;
}

void VolumeAppearance::scaleWidth(float factor) {
    if (_points.empty() && !usePresetQuietly()) return;
    // A zero, negative or non-finite factor is ignored.
    if (factor > 0.0f && std::isfinite(factor)) _width = std::max(_width * factor, 1e-3f);
}

bool VolumeAppearance::usePresetQuietly() {
    std::string error;
    // Falls back to "default" when no preset is named, and drops the error text.
    return usePreset(_preset.empty() ? "default" : _preset, error);
}

bool VolumeAppearance::shipped() const {
    return _preset == "default" && (_points.empty() || (_level == _baseLevel && _width == _baseWidth));
}

void VolumeAppearance::scaleOf(const VolumeDescription& d, double& low, double& high) const {
    // Where a value of the points' units lies on the 12-bit scale: the values at 0 and 4095.
    low = d._valueLow;
    high = d._valueHigh;
    if (_units == "HU" && d._valueUnits != "HU") {
        low = hounsfieldLow;
        high = hounsfieldHigh;
    } else if (_units == "percent") {
        low = 0.0;
        high = 100.0;
    } else if (_units == "data" && d._valueUnits == "sample" && d._bitsPerSample > 12) {
        // For 16-bit samples the value at 4095 is 4095 × 16 = 65520.
        high = sampleTop * std::ldexp(1.0, d._bitsPerSample - 12);
    }
}

std::vector<TransferControlPoint> VolumeAppearance::densityPoints(const VolumeDescription& d, float slabVoxels) const {
    double low = 0.0, high = 0.0;
    scaleOf(d, low, high);
    const double span = high > low ? high - low : 1.0;
    std::vector<TransferControlPoint> points;
    for (const TransferPoint& p : _points) {
        // The window stretches the points about the base level. With base 500/1000 and window
        // 600/500, a point at 1000 maps to 600 + 500 × 0.5 = 850.
        const double value = _level + (p.value - _baseLevel) * (_width / _baseWidth);
        const double sample = (value - low) / span * sampleTop;
        TransferControlPoint c;
        // For percent points, 50 lies at sample 2047.5 and so at density (2047.5 - 16) / 4064 ≈
        // 0.4999.
        c.density = static_cast<float>((sample - densityCentre) / samplesPerDensity);
        c.color = p.color;
        // Opacity is given per voxel; a slab is slabVoxels long.
        c.opacity = 1.0f - std::pow(1.0f - std::clamp(p.opacity, 0.0f, 1.0f), slabVoxels);
        points.push_back(c);
    }
    return points;
}

std::string VolumeAppearance::titleText(const VolumeDescription* d) const {
    std::ostringstream text;
    text << " | " << (_preset.empty() ? "own transfer function" : "preset " + _preset);
    if (_points.empty()) return text.str();
    text << " | W/L " << std::lround(_width) << "/" << std::lround(_level)
         << (_units == "HU" ? " HU" : _units == "percent" ? " %" : "");
    // The same in the data's own units where the points' differ from them.
    const bool ownUnits = d && (_units == "data" || (_units == "HU" && d->_valueUnits == "HU"));
    if (d && !ownUnits) {
        double low = 0.0, high = 0.0;
        scaleOf(*d, low, high);
        // For percent points on data spanning 0 to 4095, toData is 40.95, so a width of 10 shows
        // as 410.
        const double toData = (d->_valueHigh - d->_valueLow) / (high > low ? high - low : 1.0);
        text << " = " << std::lround(_width * toData) << "/" << std::lround(d->_valueLow + (_level - low) * toData) << " "
             << d->_valueUnits;
    }
    return text.str();
}

void VolumeAppearance::fillView(ViewFile& view) const {
    view.transfer.clear();
    view.preset.clear();
    view.hasWindow = false;
    // A preset whose window is unchanged is saved by name alone; with no points held, the current
    // preset or "default" is named.
    if (_points.empty() || (!_preset.empty() && _level == _baseLevel && _width == _baseWidth)) {
        view.preset = _preset.empty() ? "default" : _preset;
        return;
    }
    view.transfer = _points;
    // "data" is written as empty units, which formatViewFile leaves out.
    view.units = _units == "data" ? "" : _units;
    view.hasWindow = true;
    view.level = _level;
    view.width = _width;
}

}  // namespace FallowTide
