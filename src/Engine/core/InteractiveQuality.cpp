#include "core/InteractiveQuality.h"

#include <cmath>
#include <sstream>

namespace VantorEngine {

float PreviewLevel::rate(float fullRate) const {
    if (rateDivisor <= 1) return fullRate;
    const float divided = fullRate / static_cast<float>(rateDivisor);
    const float floor = std::fmin(std::fabs(fullRate), minimumRate);
    return std::fabs(divided) >= floor ? divided : std::copysign(floor, fullRate);
}

const std::vector<PreviewLevel>& InteractiveQuality::ladder() {
    // Each step roughly halves the work or better; the size falls before the rate gets coarse,
    // since a coarse rate loses thin structures that a smaller image only softens.
    static const std::vector<PreviewLevel> levels = {
        {2, 1}, {2, 2}, {4, 2}, {4, 4}, {8, 4}, {16, 4}, {16, 8}, {32, 8},
    };
    return levels;
}

size_t InteractiveQuality::chooseLevel(const std::vector<double>& predictedVolumeSeconds, double overheadSeconds,
                                       double budget) {
    if (predictedVolumeSeconds.empty()) return 0;
    for (size_t i = 0; i < predictedVolumeSeconds.size(); ++i) {
        const double predicted = predictedVolumeSeconds[i];
        if (predicted >= 0.0 && overheadSeconds + predicted <= budget) return i;
    }
    return predictedVolumeSeconds.size() - 1;
}

std::vector<double> InteractiveQuality::predictVolumeSeconds() const {
    const std::vector<PreviewLevel>& levels = ladder();
    std::vector<double> predicted(levels.size(), unknown);
    for (size_t i = 0; i < levels.size(); ++i) {
        if (_levelVolumeSeconds[i] >= 0.0) {
            predicted[i] = _levelVolumeSeconds[i];
            continue;
        }
        // The nearest measured level, scaled by the ratio of the work: a guess until this level
        // has been drawn once.
        size_t nearest = levels.size();
        for (size_t j = 0; j < levels.size(); ++j) {
            if (_levelVolumeSeconds[j] < 0.0) continue;
            const size_t distance = j > i ? j - i : i - j;
            const size_t best = nearest > i ? nearest - i : i - nearest;
            if (nearest == levels.size() || distance < best) nearest = j;
        }
        if (nearest < levels.size()) {
            predicted[i] = _levelVolumeSeconds[nearest] * levels[i].relativeCost() / levels[nearest].relativeCost();
        } else if (_fullVolumeSeconds >= 0.0) {
            predicted[i] = _fullVolumeSeconds * levels[i].relativeCost();
        }
    }
    return predicted;
}

void InteractiveQuality::recordFrame(const PreviewLevel& level, double volumeSeconds, double frameSeconds) {
    if (!(frameSeconds >= 0.0) || !std::isfinite(frameSeconds)) return;
    // Without a timer reading the whole frame counts as volume work: an overestimate, which
    // errs towards a lighter level.
    const bool timed = volumeSeconds >= 0.0 && volumeSeconds <= frameSeconds;
    const double volume = timed ? volumeSeconds : frameSeconds;
    const double overhead = timed ? frameSeconds - volumeSeconds : 0.0;
    const auto blend = [](double& estimate, double sample) {
        estimate = estimate < 0.0 ? sample : estimate + smoothing * (sample - estimate);
    };
    if (level.full()) {
        blend(_fullVolumeSeconds, volume);
        blend(_fullOverheadSeconds, overhead);
        return;
    }
    const std::vector<PreviewLevel>& levels = ladder();
    for (size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] == level) blend(_levelVolumeSeconds[i], volume);
    }
    blend(_previewOverheadSeconds, overhead);
}

size_t InteractiveQuality::buildSlices() const {
    if (!(_secondsPerSlice > 0.0)) return firstBuildSlices;
    const double slices = _budget / _secondsPerSlice;
    // Capped so that a tiny estimate cannot overflow the count.
    return slices < 1.0 ? 1 : slices > 1e6 ? 1000000 : static_cast<size_t>(slices);
}

void InteractiveQuality::recordBuildPass(size_t slices, double seconds) {
    if (slices == 0 || !(seconds >= 0.0) || !std::isfinite(seconds)) return;
    const double sample = seconds / static_cast<double>(slices);
    // Slices cost more through the middle of the volume than at its edges: a dearer pass is
    // believed at once, a cheaper one only gradually, so passes stay near the budget.
    _secondsPerSlice = _secondsPerSlice < 0.0 || sample > _secondsPerSlice
                           ? sample
                           : _secondsPerSlice + smoothing * (sample - _secondsPerSlice);
}

void InteractiveQuality::noteInput(double now) { _lastInput = now; }

bool InteractiveQuality::steering(double now) const { return now - _lastInput < restDelay; }

PreviewLevel InteractiveQuality::levelFor(double now) const {
    if (!steering(now)) return PreviewLevel{};
    const double overhead = _previewOverheadSeconds >= 0.0 ? _previewOverheadSeconds
                            : _fullOverheadSeconds >= 0.0  ? _fullOverheadSeconds
                                                           : 0.0;
    return ladder()[chooseLevel(predictVolumeSeconds(), overhead, _budget)];
}

std::string previewTitle(const PreviewLevel& level, float fullRate) {
    if (level.full()) return "";
    std::ostringstream text;
    text << " | preview rate " << level.rate(fullRate);
    if (level.sizeDivisor > 1) text << ", 1/" << level.sizeDivisor << " size";
    return text.str();
}

}  // namespace VantorEngine
