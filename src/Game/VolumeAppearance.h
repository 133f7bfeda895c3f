#pragma once
// What the volume shows and how the user changes it: a transfer function (a preset or the
// user's own points) under window and level, turned into the pre-integrated table the volume
// is drawn with.
#include <string>
#include <vector>

#include "ViewFile.h"
#include "volume/TransferTable.h"
#include "volume/VolumeDescription.h"

namespace FallowTide {

class VolumeAppearance {
public:
    // The presets under resources/presets: "default" first, then the others by name.
    static std::vector<std::string> presetNames();
    // Preset `name` as a view file (points and units); false with `error` saying what is wrong.
    static bool readPreset(const std::string& name, ViewFile& preset, std::string& error);

    // The transfer function of `view`: its points, or the preset it names; its window and level
    // when it has them. False with `error` when the preset is unknown or bad.
    bool setTransfer(const ViewFile& view, std::string& error);
    bool usePreset(const std::string& name, std::string& error);

    // Window and level: the points move along the values by `amount` (their own units) and
    // stretch about the level by `factor`.
    void shiftLevel(float amount);
    void scaleWidth(float factor);
    // The shipped table stands: the default preset, window and level untouched.
    bool shipped() const;

    // The points in density space (0..1, as the volume texture holds it) for the volume `d`,
    // after window and level, each with the opacity of one slab `slabVoxels` voxels long.
    std::vector<VantorEngine::TransferControlPoint> densityPoints(const VantorEngine::VolumeDescription& d,
                                                                  float slabVoxels) const;
    // " | preset ct-bone | W/L 1320/840 HU" for the title, followed, for volume `d` when its
    // units differ, by the same in the data's own units ("= 3003/2594 sample").
    std::string titleText(const VantorEngine::VolumeDescription* d = nullptr) const;
    // The transfer function with its window and level, as a view file holds it.
    void fillView(ViewFile& view) const;

private:
    // The values of the points' units at the 12-bit scale's 0 and 4095 for volume `d`.
    void scaleOf(const VantorEngine::VolumeDescription& d, double& low, double& high) const;
    // Takes up the preset shown (default when none) as points, so window and level can act.
    bool usePresetQuietly();

public:
    std::string _preset = "default";  // the preset shown; empty for the user's own points
    std::vector<TransferPoint> _points;
    std::string _units = "HU";  // what the values are: "data", "HU" or "percent"
    float _level = 0.0f, _width = 1.0f;          // as shown
    float _baseLevel = 0.0f, _baseWidth = 1.0f;  // the points' own centre and span
};

}  // namespace FallowTide
