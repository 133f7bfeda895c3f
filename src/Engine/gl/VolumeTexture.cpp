#include "gl/VolumeTexture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "core/FilePath.h"
#include "core/MappedFile.h"
#include "gl/GLStateCache.h"
#include "scan/ScanFileReader.h"
#include "volume/VolumeFile.h"
#include "volume/VolumePreprocessing.h"

namespace VantorEngine {

namespace {

// A one-line progress display on standard error, shown only when it is a terminal so that
// redirected output stays exactly the console lines.
class LoadProgress {
public:
    explicit LoadProgress(const std::string& path) : _path(path), _enabled(isatty(fileno(stderr)) == 1) {}
    ~LoadProgress() { finish(); }

    // `fraction` below 0 shows the stage without a percentage.
    void show(const char* stage, double fraction) {
        if (!_enabled) return;
        const int percent = fraction < 0.0 ? -1 : int(fraction * 100.0);
        if (_shown && stage == _lastStage && percent == _lastPercent) return;
        _lastStage = stage;
        _lastPercent = percent;
        if (percent < 0) std::fprintf(stderr, "\r\033[K[%s] %s...", _path.c_str(), stage);
        else std::fprintf(stderr, "\r\033[K[%s] %s %3d%%", _path.c_str(), stage, percent);
        std::fflush(stderr);
        _shown = true;
    }

    void finish() {
        if (!_shown) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        _shown = false;
    }

private:
    std::string _path;
    bool _enabled;
    bool _shown = false;
    const char* _lastStage = nullptr;
    int _lastPercent = -1;
};

// Console lines go to standard output with the progress line cleared first, so that on a
// terminal the two never share a line.
void printLine(LoadProgress& progress, const char* text) {
    progress.finish();
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// The size the volume will have once its file is read, told from the description or the file's
// size header without reading the samples; false when the file cannot be opened or the size
// would not load, which the read itself then reports.
bool sizeBeforeReading(VolumeDescription& sized, int maxTextureSize) {
    if (sized._hasHeader) {
        std::FILE* file = openFile(sized._path, "rb");
        if (!file) return false;
        unsigned char header[volumeHeaderBytes];
        const size_t got = std::fread(header, 1, sizeof header, file);
        std::fclose(file);
        if (!parseVolumeHeader(sized, header, got)) return false;
    }
    return volumeSizeProblem(sized, maxTextureSize).empty();
}

bool sameSize(const VolumeDescription& a, const VolumeDescription& b) {
    return a._width == b._width && a._height == b._height && a._depth == b._depth;
}

}  // namespace

VolumeTexture::VolumeTexture(VolumeDescription description) : _volDescription(std::move(description)) {
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxTextureSize);

    LoadProgress progress(_volDescription._path);
    VolumeSamples samples;
    const auto showReading = [&](double fraction) {
        if (fraction < 1.0) progress.show("reading", fraction);
        else progress.finish();
    };
    // The driver clears the storage of a new texture, half a gigabyte of fresh pages for the
    // largest volumes, which costs more than reading the file. A file that holds its samples as
    // they lie in memory is mapped rather than read, its pages being in the system's file cache
    // already, and the storage is made while the workers start on the first slices. Otherwise,
    // when the size is known beforehand, it is made while a second thread reads the file.
    VolumeDescription sized = _volDescription;
    MappedFile mapped;
    const uint16_t* sampleData = nullptr;
    if (_volDescription._scanFile) {
        ScanFileReader::readOrExit(_volDescription, maxTextureSize, samples, showReading);
    } else if ((sampleData = mapVolumeFile(_volDescription, maxTextureSize, mapped, showReading))) {
        // Mapped: the sweep reads the samples where the file cache holds them.
    } else if (sizeBeforeReading(sized, maxTextureSize)) {
        std::thread reader([&] { readVolumeFileOrExit(_volDescription, maxTextureSize, samples, showReading); });
        createTexture(sized);
        reader.join();
        if (!sameSize(sized, _volDescription)) {
            // The file changed between the two looks: the storage is made again at the right size.
            glDeleteTextures(1, &_id);
            _id = 0;
        }
    } else {
        readVolumeFileOrExit(_volDescription, maxTextureSize, samples, showReading);
    }
    if (!sampleData) sampleData = samples.data();

    const VolumeDescription& d = _volDescription;
    const size_t sliceBytes = size_t(d._width) * size_t(d._height) * colorChannels;
    // The sweep fills a ring of slices that the texture receives as they are finished, so the
    // volume's voxels are written once into memory that stays in use instead of into half a
    // gigabyte of fresh pages that the driver then copies again.
    const int threads = defaultPreprocessingThreads();
    // While the storage is still to be made, the workers run ahead into a longer ring.
    const int ringSlices = loadRingSlices(d, threads, _id == 0 ? 4 * ringTargetBytes : ringTargetBytes);

    // Conversion, gradients and filter run as one sweep over the buffer; the console lines keep
    // their order around it.
    printLine(progress, "Converting raw data to graphics data...");
    progress.show("converting, computing and filtering gradients", -1.0);
    GraphicsBuffer ring = allocateGraphicsBuffer(sliceBytes * size_t(ringSlices));
    if (!ring) {
        std::fflush(stdout);
        std::fprintf(stderr, "Cannot allocate %zu bytes for the volume %s.\n", sliceBytes * size_t(ringSlices),
                     d._path.c_str());
        std::exit(EXIT_FAILURE);
    }
    // The workers reduce each row into the brick grid as they finish it, while it is still in their
    // cache; the slices are merged into the grid's layers as they are handed out, which frees
    // their slots for the slices that later take their places in the ring.
    _brickGrid = VolumeBrickGrid(d._width, d._height, d._depth, ringSlices);
    // Time spent on the grid, all threads together: per slice, so that no two workers share a sum.
    std::vector<std::chrono::steady_clock::duration> rowTime(size_t(d._depth));
    std::chrono::steady_clock::duration gridTime{};
    preprocessVolumeInSlabs(
        d, sampleData, ring.get(), ringSlices, threads,
        [&](int first, int count, const int8_t* slices) {
            // Without storage yet, it is made once the workers run.
            if (_id == 0) createTexture(d);
            glBindTexture(GL_TEXTURE_3D, _id);
            glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, first, d._width, d._height, count, GL_RGBA, GL_BYTE, slices);
            const auto start = std::chrono::steady_clock::now();
            _brickGrid.mergeSlices(first, count);
            gridTime += std::chrono::steady_clock::now() - start;
        },
        [&](int z, int y, const int8_t* row) {
            const auto start = std::chrono::steady_clock::now();
            _brickGrid.addRow(z, y, row);
            rowTime[size_t(z)] += std::chrono::steady_clock::now() - start;
        });
    const auto start = std::chrono::steady_clock::now();
    _brickGrid.finish();
    gridTime += std::chrono::steady_clock::now() - start;
    for (const auto& t : rowTime) gridTime += t;
    glBindTexture(GL_TEXTURE_3D, 0);
    printLine(progress, "Converting finished");
    printLine(progress, "Pre-calculate gradients...");
    printLine(progress, "Pre-calculation finished");
    printLine(progress, "Filtering gradients...");
    printLine(progress, "Filtering finished");
    char gridLine[128];
    std::snprintf(gridLine, sizeof gridLine, "Brick grid: %d x %d x %d bricks in %.1f ms", _brickGrid.count(0),
                  _brickGrid.count(1), _brickGrid.count(2),
                  std::chrono::duration<double, std::milli>(gridTime).count());
    printLine(progress, gridLine);
    progress.finish();
    // Released after the upload, not between the passes: unmapping 256 MiB of samples is not
    // free, and both lists exist at the same time anyway.
    VolumeSamples().swap(samples);
}

void VolumeTexture::createTexture(const VolumeDescription& d) {
    glGenTextures(1, &_id);
    glBindTexture(GL_TEXTURE_3D, _id);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8_SNORM, d._width, d._height, d._depth, 0, GL_RGBA, GL_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_3D, 0);
}

VolumeTexture::~VolumeTexture() {
    if (_id != 0) glDeleteTextures(1, &_id);
}

void VolumeTexture::bind(int unit) {
    selectTextureUnit(unit);
    glBindTexture(GL_TEXTURE_3D, _id);
}

void VolumeTexture::unbind(int unit) {
    selectTextureUnit(unit);
    glBindTexture(GL_TEXTURE_3D, 0);
}

}  // namespace VantorEngine
