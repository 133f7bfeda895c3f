#include "scan/ScanLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "volume/VolumePreprocessing.h"

namespace VantorEngine {

namespace {

constexpr double maxSample = 4095.0;
// Shown axes in the patient frame: toward the patient's right, toward their back, toward their
// feet. A proper rotation of that frame, so nothing is mirrored.
constexpr double shownDirection[3][3] = {{-1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, -1.0}};
constexpr int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
// Cosines closer to 1 than this count as lying on the axis (directions stored as text).
constexpr double axisTolerance = 1e-4;
constexpr int histogramBins = 65536;

// A signed volume whose low percentile lies here and whose high one stays below the densest
// bone looks like CT numbers: air near -1000, or the scanner's padding outside the field.
constexpr double hounsfieldAirLow = -3100.0;
constexpr double hounsfieldAirHigh = -500.0;
constexpr double hounsfieldTop = 4000.0;

template <typename F>
void withComponent(ScanComponent component, const void* voxels, F&& f) {
    switch (component) {
        case ScanComponent::uint8: f(static_cast<const uint8_t*>(voxels)); break;
        case ScanComponent::int8: f(static_cast<const int8_t*>(voxels)); break;
        case ScanComponent::uint16: f(static_cast<const uint16_t*>(voxels)); break;
        case ScanComponent::int16: f(static_cast<const int16_t*>(voxels)); break;
        case ScanComponent::uint32: f(static_cast<const uint32_t*>(voxels)); break;
        case ScanComponent::int32: f(static_cast<const int32_t*>(voxels)); break;
        case ScanComponent::float32: f(static_cast<const float*>(voxels)); break;
        case ScanComponent::float64: f(static_cast<const double*>(voxels)); break;
    }
}

bool isSigned(ScanComponent c) {
    return c == ScanComponent::int8 || c == ScanComponent::int16 || c == ScanComponent::int32 ||
           c == ScanComponent::float32 || c == ScanComponent::float64;
}

size_t voxelCount(const ScanLayout& layout) {
    return size_t(layout._size[0]) * size_t(layout._size[1]) * size_t(layout._size[2]);
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The value of bin `bin` of a histogram over [low, high], at its lower or upper edge. Weighted
// so that no step leaves the range of doubles, whatever the values.
double binEdge(double low, double high, int bin) {
    const double f = double(bin) / double(histogramBins);
    return low * (1.0 - f) + high * f;
}

// Half of high - low: finite for any two finite doubles (the full difference of two huge values
// of opposite sign is not), and 0 when they are too close to tell apart after halving.
double halfRange(double low, double high) { return high * 0.5 - low * 0.5; }

// What the window is chosen from: the extremes of the finite values and the two percentiles.
struct ValueSpread {
    size_t finite = 0;
    double low = 0.0, high = 0.0;
    double pLow = 0.0, pHigh = 0.0;
};

// Values of at most 16 bits: one exact count per possible value.
template <typename T>
ValueSpread spreadOfSmallIntegers(const T* values, size_t count) {
    constexpr long long first = std::numeric_limits<T>::min();
    std::vector<size_t> histogram(size_t(1) << (8 * sizeof(T)), 0);
    for (size_t i = 0; i < count; ++i) histogram[size_t((long long)values[i] - first)]++;
    ValueSpread s;
    s.finite = count;
    const double lowRank = lowPercentile * double(count), highRank = highPercentile * double(count);
    size_t seen = 0;
    bool any = false, lowFound = false, highFound = false;
    for (size_t b = 0; b < histogram.size(); ++b) {
        if (histogram[b] == 0) continue;
        const double value = double((long long)b + first);
        if (!any) s.low = value;
        any = true;
        s.high = value;
        seen += histogram[b];
        if (!lowFound && double(seen) > lowRank) {
            s.pLow = value;
            lowFound = true;
        }
        if (!highFound && double(seen) >= highRank) {
            s.pHigh = value;
            highFound = true;
        }
    }
    return s;
}

// Any other values: the extremes, then one histogram over the whole range, to 1/65536 of it,
// which is finer than the 4096 steps the samples keep.
template <typename T>
ValueSpread spreadOfAnyValues(const T* values, size_t count) {
    ValueSpread s;
    for (size_t i = 0; i < count; ++i) {
        const double v = double(values[i]);
        if (!std::isfinite(v)) continue;
        if (s.finite == 0 || v < s.low) s.low = v;
        if (s.finite == 0 || v > s.high) s.high = v;
        ++s.finite;
    }
    // Divided, not multiplied by a precomputed reciprocal: for a range of a few subnormals
    // that reciprocal is infinite.
    const double range = halfRange(s.low, s.high);
    if (s.finite == 0 || !(range > 0.0)) return s;
    std::vector<size_t> histogram(histogramBins, 0);
    for (size_t i = 0; i < count; ++i) {
        const double v = double(values[i]);
        if (!std::isfinite(v)) continue;
        const double at = halfRange(s.low, v) / range * double(histogramBins);
        histogram[at >= histogramBins - 1 ? histogramBins - 1 : size_t(at)]++;
    }
    const double lowRank = lowPercentile * double(s.finite), highRank = highPercentile * double(s.finite);
    int lowBin = 0, highBin = histogramBins - 1;
    size_t seen = 0;
    bool lowFound = false;
    for (int b = 0; b < histogramBins; ++b) {
        seen += histogram[b];
        if (!lowFound && double(seen) > lowRank) {
            lowBin = b;
            lowFound = true;
        }
        if (double(seen) >= highRank) {
            highBin = b;
            break;
        }
    }
    s.pLow = binEdge(s.low, s.high, lowBin);
    s.pHigh = std::min(s.high, binEdge(s.low, s.high, highBin + 1));
    return s;
}

template <typename T>
constexpr bool smallInteger = std::is_integral_v<T> && sizeof(T) <= 2;

template <typename T>
ScanValueWindow windowOf(const T* values, size_t count, bool signedType) {
    ScanValueWindow window;
    ValueSpread s;
    if constexpr (smallInteger<T>) s = spreadOfSmallIntegers(values, count);
    else s = spreadOfAnyValues(values, count);
    // Constant, nothing finite, or too close to tell apart: draws nothing.
    if (s.finite == 0 || !(halfRange(s.low, s.high) > 0.0)) return window;
    if (signedType && s.pLow >= hounsfieldAirLow && s.pLow <= hounsfieldAirHigh && s.pHigh <= hounsfieldTop) {
        window._hounsfield = true;
        window._low = hounsfieldWindowLow;
        window._high = hounsfieldWindowHigh;
        return window;
    }
    // A volume that is nearly all one value still shows what differs from it.
    if (!(halfRange(s.pLow, s.pHigh) > 0.0)) {
        s.pLow = s.low;
        s.pHigh = s.high;
    }
    window._low = s.pLow;
    window._high = s.pHigh;
    return window;
}

// The sample of one value under the window; NaN fails the first test, and both NaN and the
// infinities become 0 like the values left out of the window.
uint16_t sampleOf(double value, const ScanValueWindow& window, double half) {
    const double v = halfRange(window._low, value) / half * maxSample;
    return v > 0.0 && std::isfinite(v) ? uint16_t(v < maxSample ? v + 0.5 : maxSample) : 0;
}

template <typename T>
void convertTyped(const ScanLayout& layout, const T* values, const ScanOrientation& o, const ScanValueWindow& window,
                  uint16_t* out) {
    // Step in the file's order for one step along each shown axis, and where shown (0,0,0) is.
    const long long stride[3] = {1, layout._size[0], (long long)layout._size[0] * layout._size[1]};
    long long step[3], start = 0;
    int shownSize[3];
    for (int j = 0; j < 3; ++j) {
        const int a = o._axis[j];
        shownSize[j] = layout._size[a];
        step[j] = o._flip[j] ? -stride[a] : stride[a];
        if (o._flip[j]) start += stride[a] * (layout._size[a] - 1);
    }
    const double half = halfRange(window._low, window._high);
    const bool constant = !(half > 0.0);
    // Values of at most 16 bits go through a table of every value's sample.
    std::vector<uint16_t> table;
    long long first = 0;
    if constexpr (smallInteger<T>) {
        first = std::numeric_limits<T>::min();
        table.resize(size_t(1) << (8 * sizeof(T)), 0);
        if (!constant)
            for (size_t b = 0; b < table.size(); ++b) table[b] = sampleOf(double((long long)b + first), window, half);
    }
    size_t i = 0;
    for (int z = 0; z < shownSize[2]; ++z) {
        for (int y = 0; y < shownSize[1]; ++y) {
            long long at = start + z * step[2] + y * step[1];
            for (int x = 0; x < shownSize[0]; ++x, at += step[0]) {
                if constexpr (smallInteger<T>) out[i++] = table[size_t((long long)values[at] - first)];
                else out[i++] = constant ? 0 : sampleOf(double(values[at]), window, half);
            }
        }
    }
}

}  // namespace

size_t scanComponentBytes(ScanComponent component) {
    switch (component) {
        case ScanComponent::uint8:
        case ScanComponent::int8: return 1;
        case ScanComponent::uint16:
        case ScanComponent::int16: return 2;
        case ScanComponent::uint32:
        case ScanComponent::int32:
        case ScanComponent::float32: return 4;
        case ScanComponent::float64: return 8;
    }
    return 0;
}

const char* scanComponentName(ScanComponent component) {
    switch (component) {
        case ScanComponent::uint8: return "unsigned 8-bit";
        case ScanComponent::int8: return "signed 8-bit";
        case ScanComponent::uint16: return "unsigned 16-bit";
        case ScanComponent::int16: return "signed 16-bit";
        case ScanComponent::uint32: return "unsigned 32-bit";
        case ScanComponent::int32: return "signed 32-bit";
        case ScanComponent::float32: return "32-bit float";
        case ScanComponent::float64: return "64-bit float";
    }
    return "unknown";
}

ScanOrientation scanOrientation(const ScanLayout& layout) {
    double cosine[3][3];  // cosine[i][j]: index axis i against shown axis j
    for (int i = 0; i < 3; ++i) {
        const double length = std::sqrt(dot(layout._direction[i], layout._direction[i]));
        for (int j = 0; j < 3; ++j) {
            const double c = dot(layout._direction[i], shownDirection[j]) / length;
            cosine[i][j] = std::isfinite(c) ? c : 0.0;
        }
    }
    // The assignment of index axes to shown axes that keeps them closest; six to try.
    int best = 0;
    double bestScore = -1.0;
    for (int p = 0; p < 6; ++p) {
        double score = 0.0;
        for (int j = 0; j < 3; ++j) score += std::fabs(cosine[permutations[p][j]][j]);
        if (score > bestScore + 1e-12) {
            bestScore = score;
            best = p;
        }
    }
    ScanOrientation o;
    for (int j = 0; j < 3; ++j) {
        const int i = permutations[best][j];
        o._axis[j] = i;
        o._flip[j] = cosine[i][j] < 0.0;
        if (std::fabs(cosine[i][j]) < 1.0 - axisTolerance) o._oblique = true;
    }
    return o;
}

ScanValueWindow scanValueWindow(const ScanLayout& layout, const void* voxels) {
    ScanValueWindow window;
    withComponent(layout._component, voxels, [&](auto values) {
        window = windowOf(values, voxelCount(layout), isSigned(layout._component));
    });
    if (layout._hounsfield) {
        window._hounsfield = true;
        window._low = hounsfieldWindowLow;
        window._high = hounsfieldWindowHigh;
    }
    return window;
}

std::string scanLayoutProblem(const ScanLayout& layout, int maxTextureSize, size_t memoryBytes) {
    for (int i = 0; i < 3; ++i) {
        const double s = layout._spacing[i];
        if (!std::isfinite(s) || s <= 0.0) {
            return "the voxel spacing along axis " + std::to_string(i) + " (" + std::to_string(s) +
                   ") is not a positive number";
        }
    }
    VolumeDescription shown;
    shown._bitsPerSample = 12;
    describeScan(layout, shown);
    std::string problem = volumeSizeProblem(shown, maxTextureSize);
    if (!problem.empty()) return problem;
    if (layout._volumes < 1) return "the file holds no volume";
    // The file's data block, the samples and the graphics buffer exist at the same time.
    const double fileBytes = double(voxelCount(layout)) * double(scanComponentBytes(layout._component)) *
                             double(layout._volumes);
    const double needed = fileBytes + double(voxelCount(layout)) * (sizeof(uint16_t) + colorChannels);
    if (memoryBytes > 0 && needed > double(memoryBytes)) {
        return "loading it needs about " + std::to_string((long long)(needed / double(1 << 20))) +
               " MiB at once, more than this machine's " + std::to_string(memoryBytes >> 20) + " MiB of memory";
    }
    return std::string();
}

void describeScan(const ScanLayout& layout, VolumeDescription& d) {
    const ScanOrientation o = scanOrientation(layout);
    double extent[3];
    double longest = 0.0;
    for (int j = 0; j < 3; ++j) {
        const int a = o._axis[j];
        extent[j] = double(layout._size[a]) * layout._spacing[a];
        longest = std::max(longest, extent[j]);
    }
    d._hasHeader = false;
    d._width = layout._size[o._axis[0]];
    d._height = layout._size[o._axis[1]];
    d._depth = layout._size[o._axis[2]];
    d._bitsPerSample = 12;
    d._flipX = d._flipY = d._flipZ = false;
    for (int j = 0; j < 3; ++j) d._scale[j] = longest > 0.0 ? float(extent[j] / longest) : 1.0f;
}

void convertScanVoxels(const ScanLayout& layout, const void* voxels, const ScanValueWindow& window,
                       VolumeSamples& samples) {
    samples.resize(voxelCount(layout));
    const ScanOrientation o = scanOrientation(layout);
    withComponent(layout._component, voxels,
                  [&](auto values) { convertTyped(layout, values, o, window, samples.data()); });
}

}  // namespace VantorEngine
