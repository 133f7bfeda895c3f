#pragma once
// A scan file as the image library reports it (voxel type, size, spacing, axis directions), and
// the conversion of its voxels into the 12-bit samples and the description that a catalogue
// file gives the rest of the engine. Plain data in: no library types, no GL, no console output,
// so every step can be tested and fuzzed on its own. ScanFileReader fills the layout.
#include <cstddef>
#include <string>

#include "volume/VolumeDescription.h"
#include "volume/VolumeFile.h"

namespace VantorEngine {

enum class ScanComponent { uint8, int8, uint16, int16, uint32, int32, float32, float64 };
constexpr int scanComponentCount = 8;

size_t scanComponentBytes(ScanComponent component);
const char* scanComponentName(ScanComponent component);

struct ScanLayout {
    ScanComponent _component = ScanComponent::uint16;
    int _size[3] = {0, 0, 0};               // voxels along the file's index axes, x fastest
    double _spacing[3] = {1.0, 1.0, 1.0};   // physical voxel size along each index axis
    // _direction[i]: physical direction of index axis i, in the library's patient frame
    // (x toward the patient's left, y toward the back, z toward the head).
    double _direction[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    bool _hounsfield = false;  // the file says its values are CT numbers (a DICOM CT)
    // Volumes the file's data block holds and that are read at once (a 4D file); only the
    // first is shown, but all of them must fit in memory.
    long long _volumes = 1;
};

// Which index axis feeds each shown axis, and whether it runs backwards there. The shown axes
// are the physical ones, oriented so the volume appears as a patient seen from the front: head
// up, their right on the screen's left. Every index axis is taken as the physical axis nearest
// to it; _oblique says that one of them was more than a rounding error away.
struct ScanOrientation {
    int _axis[3] = {0, 1, 2};
    bool _flip[3] = {false, false, false};
    bool _oblique = false;
};
ScanOrientation scanOrientation(const ScanLayout& layout);

// The value range that is spread over 0..4095.
struct ScanValueWindow {
    double _low = 0.0;
    // _high <= _low (or too close to _low to divide by): the volume is constant and every
    // sample becomes 0
    double _high = 0.0;
    bool _hounsfield = false;
};
// CT numbers in Hounsfield units go through one fixed window, so that air is empty, soft tissue
// faint and bone opaque under the volume's transfer function.
constexpr double hounsfieldWindowLow = -300.0;
constexpr double hounsfieldWindowHigh = 1500.0;
// Any other data: from the 0.5th to the 99.9th percentile of its finite values, so that a few
// outliers do not squeeze everything else into a handful of densities.
constexpr double lowPercentile = 0.005;
constexpr double highPercentile = 0.999;
// `voxels` holds the first volume: _size[0] * _size[1] * _size[2] values of _component.
ScanValueWindow scanValueWindow(const ScanLayout& layout, const void* voxels);

// Why the layout cannot be loaded, or an empty string: sizes, spacing, the buffer index and GL
// limits of volumeSizeProblem, and, with memoryBytes > 0, the memory the load needs at once.
// Checked before any voxel is read.
std::string scanLayoutProblem(const ScanLayout& layout, int maxTextureSize, size_t memoryBytes);

// The description of the shown volume: its size in shown axis order, 12 bits per sample, no
// flips (the samples are already in shown order), and a scale that gives the longest physical
// side the length 2 (-1..1) and the others their share of it. `_path` is left as it is.
void describeScan(const ScanLayout& layout, VolumeDescription& description);

// Samples of the first volume in shown order, each value mapped from `window` onto 0..4095
// (non-finite values become 0). The layout must have passed scanLayoutProblem.
void convertScanVoxels(const ScanLayout& layout, const void* voxels, const ScanValueWindow& window,
                       VolumeSamples& samples);

}  // namespace VantorEngine
