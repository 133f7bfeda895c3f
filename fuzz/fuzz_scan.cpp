// The glue between the image library and the engine: a scan's voxels, of any type, size,
// spacing and direction matrix the library could report, turned into samples and a box; and the
// data block checks that read NIfTI and MetaImage headers themselves. A layout the checks accept
// must convert without leaving its buffers, into samples of at most 12 bits in a box whose
// longest side is 1, with its axes a permutation of the file's.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "ScanFuzzInput.h"
#include "scan/ScanDataBlock.h"
#include "scan/ScanLayout.h"

namespace {

using namespace VantorEngine;

constexpr int kMaxTextureSize = 2048;
constexpr size_t kMemoryBytes = size_t(1) << 28;
constexpr size_t kMaxFuzzVoxels = size_t(1) << 12;

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int16_t readI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
float readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The block checks read a path; each input is also written to this file. Plain arrays: they
// must still exist when the exit handler removes the files.
char scratchFiles[2][64];

void removeScratchFiles() {
    for (const char* f : scratchFiles)
        if (f[0]) std::remove(f);
}

const char* scratchPath(int which) {
    if (scratchFiles[which][0] == 0) {
        if (!scratchFiles[0][0] && !scratchFiles[1][0]) std::atexit(removeScratchFiles);
        std::snprintf(scratchFiles[which], sizeof scratchFiles[which], "/tmp/nimbrel-fuzz-scan-%d.%s",
                      static_cast<int>(getpid()), which == 0 ? "nii" : "mha");
    }
    return scratchFiles[which];
}

void fuzzLayout(const uint8_t* data, size_t size) {
    using namespace ScanFuzzInput;
    if (size < layoutBytes) return;
    ScanLayout layout;
    layout._component = ScanComponent(data[1] % scanComponentCount);
    layout._hounsfield = (data[2] & hounsfieldFlag) != 0;
    for (int i = 0; i < 3; ++i) {
        layout._size[i] = readI16(data + 3 + 2 * i);
        layout._spacing[i] = readF32(data + 9 + 4 * i);
        for (int k = 0; k < 3; ++k) layout._direction[i][k] = readF32(data + 21 + 4 * (3 * i + k));
    }
    layout._volumes = readI16(data + 57);

    const ScanOrientation o = scanOrientation(layout);
    FUZZ_CHECK(o._axis[0] != o._axis[1] && o._axis[1] != o._axis[2] && o._axis[0] != o._axis[2]);
    for (int j = 0; j < 3; ++j) FUZZ_CHECK(o._axis[j] >= 0 && o._axis[j] < 3);

    const std::string problem = scanLayoutProblem(layout, kMaxTextureSize, kMemoryBytes);
    if (!problem.empty()) return;
    for (int i = 0; i < 3; ++i) {
        FUZZ_CHECK(layout._size[i] > 0 && layout._size[i] <= kMaxTextureSize);
        FUZZ_CHECK(std::isfinite(layout._spacing[i]) && layout._spacing[i] > 0.0);
    }
    FUZZ_CHECK(layout._volumes >= 1);
    const size_t count = size_t(layout._size[0]) * size_t(layout._size[1]) * size_t(layout._size[2]);
    FUZZ_CHECK(count * 4 <= size_t(INT32_MAX));
    if (count > kMaxFuzzVoxels) return;

    const size_t bytes = count * scanComponentBytes(layout._component);
    std::vector<uint8_t> voxels(bytes, 0);
    std::memcpy(voxels.data(), data + layoutBytes, std::min(bytes, size - layoutBytes));

    VolumeDescription d;
    describeScan(layout, d);
    FUZZ_CHECK(size_t(d._width) * size_t(d._height) * size_t(d._depth) == count);
    FUZZ_CHECK(d._bitsPerSample == 12 && !d._hasHeader && !d._flipX && !d._flipY && !d._flipZ);
    float longest = 0.0f;
    for (int j = 0; j < 3; ++j) {
        FUZZ_CHECK(d._scale[j] >= 0.0f && d._scale[j] <= 1.0f);
        longest = std::max(longest, d._scale[j]);
    }
    FUZZ_CHECK(longest == 1.0f);

    const ScanValueWindow window = scanValueWindow(layout, voxels.data());
    FUZZ_CHECK(!std::isnan(window._low) && !std::isnan(window._high));
    VolumeSamples samples;
    convertScanVoxels(layout, voxels.data(), window, samples);
    FUZZ_CHECK(samples.size() == count);
    const bool constant = !(window._high > window._low);
    for (uint16_t s : samples) FUZZ_CHECK(s <= 4095 && (!constant || s == 0));
}

void fuzzBlockCheck(int which, const uint8_t* data, size_t size) {
    using namespace ScanFuzzInput;
    if (size < blockCheckBytes) return;
    const size_t dataBytes = readU32(data + 1);
    const char* path = scratchPath(which);
    std::FILE* out = std::fopen(path, "wb");
    FUZZ_CHECK(out != nullptr);
    if (size > blockCheckBytes) FUZZ_CHECK(std::fwrite(data + blockCheckBytes, 1, size - blockCheckBytes, out) == size - blockCheckBytes);
    std::fclose(out);
    std::string problem;
    const bool complete = which == 0 ? niftiDataComplete(path, dataBytes, problem)
                                     : metaImageDataComplete(path, dataBytes, problem);
    FUZZ_CHECK(complete == problem.empty());
    // A plain NIfTI file with a header the check knows never holds more than its own bytes.
    const uint8_t* file = data + blockCheckBytes;
    const size_t fileSize = size - blockCheckBytes;
    const bool gzip = fileSize >= 2 && file[0] == 0x1f && file[1] == 0x8b;
    const bool knownHeader = fileSize >= 348 && (readU32(file) == 348 || readU32(file) == 0x5c010000u);
    if (which == 0 && !gzip && knownHeader && dataBytes > fileSize) FUZZ_CHECK(!complete);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case ScanFuzzInput::layoutMode: fuzzLayout(data, size); break;
        case ScanFuzzInput::niftiMode: fuzzBlockCheck(0, data, size); break;
        case ScanFuzzInput::metaImageMode: fuzzBlockCheck(1, data, size); break;
    }
    return 0;
}
