#pragma once
// Reads a scan of the user's own, by path, through the image library: NRRD (.nrrd, .nhdr),
// MetaImage (.mha, .mhd), NIfTI-1 (.nii, .nii.gz) and a DICOM series given as a folder. The
// library stays inside this class: the engine gets the same 12-bit samples and description as
// from a catalogue file (ScanLayout does the conversion).
#include <functional>
#include <string>

#include "volume/VolumeDescription.h"
#include "volume/VolumeFile.h"

namespace VantorEngine {

class ScanFileReader {
public:
    // `memoryBytes` caps what one load may hold at once (0: no cap); readOrExit passes the
    // machine's physical memory.
    explicit ScanFileReader(size_t memoryBytes = 0);
    ScanFileReader(const ScanFileReader&) = delete;
    ScanFileReader& operator=(const ScanFileReader&) = delete;

    // The extensions this reader opens, lower case, as listed in messages.
    static const char* supportedFormats();

    // Reads the file or folder at description._path and fills the description (size, bits,
    // scale, no flips) and the samples; prints the same reading lines as a catalogue file, plus
    // one line on how the values were mapped and any part of the file that is left out. On
    // failure returns false with `problem` saying why, before anything large is allocated when
    // the size is the reason. `sizeKnown` is called once the voxels have been read.
    bool read(VolumeDescription& description, int maxTextureSize, VolumeSamples& samples, std::string& problem,
              const std::function<void(double)>& progress = {}, const VolumeSizeKnown& sizeKnown = {});

    // read, and on failure the file and the reason on standard error and a failure exit.
    static void readOrExit(VolumeDescription& description, int maxTextureSize, VolumeSamples& samples,
                           const std::function<void(double)>& progress = {}, const VolumeSizeKnown& sizeKnown = {});

private:
    size_t _memoryBytes;
};

}  // namespace VantorEngine
