// Writes a synthetic scan in one of the formats the demo opens by path, to try that path
// without a scan of one's own.
//
//   write_scan_file OUTPUT [--shape head|ball] [--size N] [--type int16|uint16|float32]
//                   [--slice-spacing S] [--series UID]
//
// The format follows OUTPUT's extension: .nrrd, .nhdr, .mha, .mhd, .nii, .nii.gz, or .dat for
// the catalogue's own layout (size header, 12-bit samples; --type uint16 only). An OUTPUT that
// ends in "/" is a folder that receives a DICOM CT series (int16 only), one file per slice named
// UID_NNNN.dcm, in the series UID (default 1.2.826.0.1.3680043.2.1125.1). "head" is a CT
// phantom: skull, spine and soft tissue in Hounsfield units (int16), or as 12-bit CT values
// (HU + 1024, uint16), or as floats in HU. "ball" is a ball of value 1 in 0 (float32). The
// volume is N x N x N voxels of 1 mm, or N x N x N/S slices S mm apart with --slice-spacing,
// which leaves its physical size as it is.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/ScanFileWriters.h"

namespace {

using VantorEngine::ScanComponent;

void usage() {
    std::fprintf(stderr,
                 "usage: write_scan_file OUTPUT [--shape head|ball] [--size N] [--type int16|uint16|float32] "
                 "[--slice-spacing S] [--series UID]\n"
                 "OUTPUT: .nrrd, .nhdr, .mha, .mhd, .nii, .nii.gz, .dat (catalogue layout, uint16), or FOLDER/ for "
                 "a DICOM series (int16)\n");
}

double smooth(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Hounsfield units at (x, y, z) in -1..1, patient frame: x toward the left, y toward the back,
// z toward the head.
double headPhantom(double x, double y, double z) {
    double hu = -1000.0;
    // Head: an ellipsoid of soft tissue with a bone shell, above the neck.
    const double head = std::sqrt(x * x / 0.36 + y * y / 0.49 + (z - 0.35) * (z - 0.35) / 0.36);
    if (head < 1.0) hu = 40.0;
    if (head > 0.86 && head < 0.97) hu = 1200.0;
    // Eye sockets at the front, nose bridge between them.
    for (double side : {-0.22, 0.22}) {
        const double eye = std::sqrt((x - side) * (x - side) + (y + 0.58) * (y + 0.58) + (z - 0.33) * (z - 0.33));
        if (eye < 0.12) hu = -1000.0;
    }
    // Neck and spine below.
    const double neck = std::sqrt(x * x / 0.09 + (y - 0.05) * (y - 0.05) / 0.09);
    if (z < -0.15 && neck < 1.0) hu = 40.0;
    const double spine = std::sqrt(x * x + (y - 0.12) * (y - 0.12));
    if (z < -0.1 && spine < 0.09 && std::fmod(z + 2.0, 0.16) > 0.03) hu = 900.0;
    return hu;
}

double ball(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z) < 0.8 ? 1.0 : 0.0; }

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    const std::string output = argv[1];
    std::string shape = "head", type = "int16", series = "1.2.826.0.1.3680043.2.1125.1";
    int size = 128;
    double sliceSpacing = 1.0;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        if (a == "--shape") shape = argv[++i];
        else if (a == "--size") size = std::atoi(argv[++i]);
        else if (a == "--type") type = argv[++i];
        else if (a == "--slice-spacing") sliceSpacing = std::atof(argv[++i]);
        else if (a == "--series") series = argv[++i];
        else {
            usage();
            return 2;
        }
    }
    if (shape == "ball") type = "float32";
    const bool dat = endsWith(output, ".dat"), dicom = endsWith(output, "/");
    if (size < 2 || size > 1024 || !(sliceSpacing >= 1.0) || (shape != "head" && shape != "ball") ||
        (type != "int16" && type != "uint16" && type != "float32") || (dat && type != "uint16") ||
        (dicom && type != "int16")) {
        usage();
        return 2;
    }
    const int slices = std::max(2, int(std::lround(size / sliceSpacing)));
    const size_t count = size_t(size) * size * slices;
    std::vector<int16_t> i16(type == "int16" ? count : 0);
    std::vector<uint16_t> u16(type == "uint16" ? count : 0);
    std::vector<float> f32(type == "float32" ? count : 0);
    size_t i = 0;
    for (int z = 0; z < slices; ++z) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x, ++i) {
                // Voxel centres in -1..1 along each side, whatever the spacing.
                const double px = (x + 0.5) / size * 2.0 - 1.0, py = (y + 0.5) / size * 2.0 - 1.0;
                const double pz = (z + 0.5) / slices * 2.0 - 1.0;
                const double v = shape == "ball" ? ball(px, py, pz) : headPhantom(px, py, pz);
                if (type == "int16") i16[i] = int16_t(v);
                else if (type == "uint16") u16[i] = uint16_t(std::clamp(v + 1024.0, 0.0, 4095.0));
                else f32[i] = float(v);
            }
        }
    }
    if (dicom) {
        std::filesystem::create_directories(output);
        const size_t slice = size_t(size) * size;
        for (int z = 0; z < slices; ++z) {
            // Named after the series, so that a second series can share the folder.
            char number[16];
            std::snprintf(number, sizeof number, "_%04d.dcm", z);
            const std::string name = series + number;
            const std::vector<int16_t> values(i16.begin() + z * slice, i16.begin() + (z + 1) * slice);
            std::string problem;
            if (!TestSupport::writeDicomSlice(output + name, size, size, values, z * double(size) / slices, series, "CT",
                                              1.0, -1024.0, problem, 1.0)) {
                std::fprintf(stderr, "cannot write %s%s: %s\n", output.c_str(), name.c_str(), problem.c_str());
                return 1;
            }
        }
        return 0;
    }
    if (dat) {
        std::FILE* file = std::fopen(output.c_str(), "wb");
        const uint16_t header[3] = {uint16_t(size), uint16_t(size), uint16_t(slices)};
        const bool ok = file && std::fwrite(header, sizeof header, 1, file) == 1 &&
                        std::fwrite(u16.data(), 2, count, file) == count;
        if (file) std::fclose(file);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", output.c_str());
            return 1;
        }
        return 0;
    }
    TestSupport::ScanImage image;
    image.component = type == "int16" ? ScanComponent::int16 : type == "uint16" ? ScanComponent::uint16
                                                                               : ScanComponent::float32;
    image.size = {size_t(size), size_t(size), size_t(slices)};
    image.spacing = {1.0, 1.0, double(size) / slices};
    image.voxels = type == "int16" ? static_cast<const void*>(i16.data())
                   : type == "uint16" ? static_cast<const void*>(u16.data())
                                      : static_cast<const void*>(f32.data());
    image.compress = endsWith(output, ".gz");
    std::string problem;
    if (!TestSupport::writeScanFile(output, image, problem)) {
        std::fprintf(stderr, "cannot write %s: %s\n", output.c_str(), problem.c_str());
        return 1;
    }
    return 0;
}
