#pragma once
// Steering at a frame rate the hand can follow: while input arrives, the volume pass is drawn
// at a lower sampling rate into smaller targets, at the best level whose predicted frame time
// fits a budget; once input has stopped for a moment the full frame comes back.
#include <cstddef>
#include <string>
#include <vector>

namespace VantorEngine {

// How much of the volume pass a frame draws. {1, 1} is the full frame.
struct PreviewLevel {
    int rateDivisor = 1;  // the sampling rate is divided by this
    int sizeDivisor = 1;  // the volume's targets are the window's size divided by this

    // Coarser than this many slices per unit a preview loses the shape, not only detail.
    static constexpr float minimumRate = 16.0f;

    bool full() const { return rateDivisor == 1 && sizeDivisor == 1; }
    // The sampling rate of a frame at this level for a full rate of `fullRate`: divided, but
    // not below minimumRate (nor the full rate itself, when that is lower).
    float rate(float fullRate) const;
    // Share of the full pass's fragments: slices times pixels.
    double relativeCost() const { return 1.0 / (double(rateDivisor) * sizeDivisor * sizeDivisor); }
    bool operator==(const PreviewLevel& other) const {
        return rateDivisor == other.rateDivisor && sizeDivisor == other.sizeDivisor;
    }
};

class InteractiveQuality {
public:
    static constexpr double defaultBudget = 0.15;  // seconds per presented frame while steering
    static constexpr double restDelay = 0.3;       // seconds without input before the full frame

    // The levels a steering frame may take, best first; the full frame is not among them.
    static const std::vector<PreviewLevel>& ladder();

    // The first level (best first) whose predicted frame fits the budget: overhead plus that
    // level's predicted volume seconds. The last level when none fits. An empty list gives 0.
    static size_t chooseLevel(const std::vector<double>& predictedVolumeSeconds, double overheadSeconds,
                              double budget);

    // Volume seconds of every ladder level: measured where a level was drawn recently, else
    // scaled by relative cost from the nearest measured level, or from the full frame's.
    std::vector<double> predictVolumeSeconds() const;

    // One presented frame drawn at `level`: its volume pass took `volumeSeconds` (negative:
    // unknown) and the whole frame `frameSeconds`.
    void recordFrame(const PreviewLevel& level, double volumeSeconds, double frameSeconds);

    // Slices one pass of a full frame built over several passes may draw: as many as the budget
    // holds at the measured cost of a slice; firstBuildSlices while that is unknown.
    size_t buildSlices() const;
    // One such pass drew `slices` slices in `seconds`.
    void recordBuildPass(size_t slices, double seconds);
    static constexpr size_t firstBuildSlices = 16;

    // Input seen at time `now` (seconds).
    void noteInput(double now);
    // Whether input arrived within restDelay of `now`.
    bool steering(double now) const;
    // The level of the next frame: the full frame at rest, the chosen preview while steering.
    PreviewLevel levelFor(double now) const;

    double _budget = defaultBudget;

private:
    static constexpr double unknown = -1.0;
    // Weight of the newest measurement in the running estimates.
    static constexpr double smoothing = 0.5;

    double _lastInput = -1e30;
    double _fullVolumeSeconds = unknown;
    double _fullOverheadSeconds = unknown;
    double _previewOverheadSeconds = unknown;
    double _secondsPerSlice = unknown;
    std::vector<double> _levelVolumeSeconds = std::vector<double>(ladder().size(), unknown);
};

// The title's note on a reduced frame, e.g. " | preview rate 62, 1/4 size"; empty for the full frame.
std::string previewTitle(const PreviewLevel& level, float fullRate);

}  // namespace VantorEngine
