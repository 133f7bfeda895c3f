#pragma once
// Scan files for the reader's tests, written with the image library's own writers so the
// reader meets what other programs produce. The format follows the extension (.nrrd, .nhdr,
// .mha, .mhd, .nii, .nii.gz) or, for writeDicomSlice, is DICOM.
#include <string>
#include <vector>

#include "scan/ScanLayout.h"

namespace TestSupport {

struct ScanImage {
    VantorEngine::ScanComponent component = VantorEngine::ScanComponent::int16;
    std::vector<size_t> size;           // 2, 3 or 4 sides, x fastest
    std::vector<double> spacing;        // one per side; empty: all 1
    std::vector<std::vector<double>> direction;  // one column per side; empty: identity
    std::vector<double> origin;         // empty: all 0
    const void* voxels = nullptr;       // size product values of `component`
    bool compress = false;              // gzip the data block where the format can
};

// Writes `image` to `path`; false with the library's message in `problem` when it fails.
bool writeScanFile(const std::string& path, const ScanImage& image, std::string& problem);

// One DICOM slice of square pixels `pixelSpacing` wide at slice position `z` (patient z), in the series `seriesUid`, with the
// modality and the rescale slope and intercept written as given. `values` are in the scanner's
// units: the writer stores (value - intercept) / slope, so a reader gets them back only by
// applying the rescale.
bool writeDicomSlice(const std::string& path, int width, int height, const std::vector<int16_t>& values, double z,
                     const std::string& seriesUid, const std::string& modality, double slope, double intercept,
                     std::string& problem, double pixelSpacing = 0.5);

}  // namespace TestSupport
