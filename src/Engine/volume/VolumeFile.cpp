/*
 * Turns volume dataset bytes into a list of native 16-bit samples, either from bytes already in
 * memory, by reading the file in pieces, or by mapping the file where its byte order matches the
 * host. Every path first lets the optional 6-byte header overwrite the description's size, then
 * runs volumeSizeProblem before anything is sized, so a size that cannot load never allocates.
 * Reads fill with zeros whatever the file does not supply. mapVolumeFile only accepts complete
 * files and returns null otherwise, leaving readVolumeFile to read the file and report what is
 * wrong.
 */
#include "volume/VolumeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include "core/FilePath.h"
#include "volume/VolumePreprocessing.h"

namespace VantorEngine {

namespace {

// 16 MiB per fread, with progress reported after each piece: a 512 MiB sample list gives 32
// reports.
constexpr size_t readChunkBytes = size_t(16) << 20;

// Low byte first: the bytes 0x34 0x12 give 0x1234.
uint16_t readLittleEndian16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Samples are little-endian in the file; the list holds native values.
void samplesFromFileOrder(uint16_t* samples, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The memcpy or fread put each sample's bytes in file order, so on a big-endian host a stored
    // 0x1234 reads as 0x3412 and is swapped back in place.
    for (size_t i = 0; i < count; ++i) samples[i] = uint16_t((samples[i] >> 8) | (samples[i] << 8));
#else
    (void)samples;
    (void)count;
#endif
}

std::string sizeText(const VolumeDescription& d) {
    return std::to_string(d._width) + " x " + std::to_string(d._height) + " x " + std::to_string(d._depth);
}

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Done in size_t after volumeSizeProblem has bounded every side, so the product cannot overflow.
size_t voxelCount(const VolumeDescription& d) {
    return size_t(d._width) * size_t(d._height) * size_t(d._depth);
}

}  // namespace

void adviseHugePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Without huge pages the memory works the same, with more page faults.
    madvise(block, bytes, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

void* allocateLargeBlock(size_t bytes) {
    // Fails like operator new, by throwing. The huge-page alignment lets madvise cover whole huge
    // pages from the block's start.
    void* block = ::operator new(bytes, std::align_val_t(hugePageBytes));
    adviseHugePages(block, bytes);
    return block;
}

// Aligned new must be matched by aligned delete. The byte count is not needed here.
void releaseLargeBlock(void* block, size_t) noexcept { ::operator delete(block, std::align_val_t(hugePageBytes)); }

std::string volumeSizeProblem(const VolumeDescription& d, int maxTextureSize) {
    const std::string where = d._hasHeader ? " (from the file's header)" : "";
    if (d._width <= 0 || d._height <= 0 || d._depth <= 0) {
        return "the size " + sizeText(d) + where + " has an empty side";
    }
    if (d._bitsPerSample < minBitsPerSample || d._bitsPerSample > maxBitsPerSample) {
        return std::to_string(d._bitsPerSample) + " bits per sample is outside 7 to 16";
    }
    // Positive sides below 2^31: width * height fits, the rest is compared by division so that
    // an absurd description cannot overflow the check itself.
    const long long area = (long long)d._width * d._height;
    // Checks width * height * depth * colorChannels > INT_MAX without forming the product. The
    // division is defined because depth was checked positive above.
    if (area > INT_MAX / colorChannels / d._depth) {
        // When even a long long cannot hold the byte count, the message gives a bound instead of a
        // number.
        const bool countable = area <= LLONG_MAX / colorChannels / d._depth;
        const std::string bytes = countable ? std::to_string(area * d._depth * colorChannels)
                                            : "more than " + std::to_string(LLONG_MAX);
        return "the size " + sizeText(d) + where + " needs " + bytes +
               " buffer bytes, more than the 32-bit buffer index allows (" + std::to_string(INT_MAX) + ")";
    }
    // A maxTextureSize of 0 or below skips this limit.
    if (maxTextureSize > 0 && (d._width > maxTextureSize || d._height > maxTextureSize || d._depth > maxTextureSize)) {
        return "the size " + sizeText(d) + where + " exceeds the largest 3D texture this OpenGL allows (" +
               std::to_string(maxTextureSize) + " per side)";
    }
    return std::string();
}

bool parseVolumeHeader(VolumeDescription& d, const unsigned char* bytes, size_t size) {
    if (size < size_t(volumeHeaderBytes)) return false;
    // Each side can be at most 65535, and all three replace the description's values.
    d._width = readLittleEndian16(bytes);
    d._height = readLittleEndian16(bytes + 2);
    d._depth = readLittleEndian16(bytes + 4);
    return true;
}

VolumeReadResult parseVolumeFile(VolumeDescription& d, const unsigned char* bytes, size_t size, int maxTextureSize,
                                 VolumeSamples& samples, std::string& problem) {
    samples.clear();
    size_t offset = 0;
    // The header is parsed before the size check, so the check sees the file's own size.
    if (d._hasHeader) {
        if (!parseVolumeHeader(d, bytes, size)) {
            problem = "the file has " + std::to_string(size) + " bytes, too few for its 6-byte size header";
            return VolumeReadResult::badHeader;
        }
        offset = volumeHeaderBytes;
    }
    problem = volumeSizeProblem(d, maxTextureSize);
    if (!problem.empty()) return VolumeReadResult::badSize;
    const size_t count = voxelCount(d);
    samples.resize(count);
    // Drops an odd trailing byte and ignores bytes past the last sample. For example, 3 voxels
    // need 6 bytes; with 5 bytes after the header, available is 4 and the third sample is zeroed
    // below.
    const size_t available = std::min((size - offset) / 2 * 2, count * 2);
    if (available > 0) std::memcpy(samples.data(), bytes + offset, available);
    std::memset(reinterpret_cast<unsigned char*>(samples.data()) + available, 0, count * 2 - available);
    samplesFromFileOrder(samples.data(), count);
    return VolumeReadResult::read;
}

VolumeReadResult readVolumeFile(VolumeDescription& d, int maxTextureSize, VolumeSamples& samples,
                                std::string& problem, const std::function<void(double)>& progress,
                                const VolumeSizeKnown& sizeKnown) {
    std::printf("Reading volume texture from the file %s...\n", d._path.c_str());
    std::fflush(stdout);
    samples.clear();
    std::FILE* file = openFile(d._path, "rb");
    if (!file) {
        // openFile is expected to leave errno set when it fails; the text becomes the report's
        // reason.
        problem = std::strerror(errno);
        return VolumeReadResult::cannotOpen;
    }
    if (d._hasHeader) {
        unsigned char header[volumeHeaderBytes];
        const size_t got = std::fread(header, 1, sizeof header, file);
        if (!parseVolumeHeader(d, header, got)) {
            std::fclose(file);
            problem = "the file has " + std::to_string(got) + " bytes, too few for its 6-byte size header";
            return VolumeReadResult::badHeader;
        }
    }
    problem = volumeSizeProblem(d, maxTextureSize);
    if (!problem.empty()) {
        std::fclose(file);
        return VolumeReadResult::badSize;
    }
    // Runs after the check but before the list is allocated and read, so the caller's preparation
    // can use the final size.
    if (sizeKnown) sizeKnown(d);
    const size_t count = voxelCount(d);
    samples.resize(count);
    // Read in large pieces straight into the list; a short file leaves the rest at 0.
    const size_t total = count * 2;
    unsigned char* target = reinterpret_cast<unsigned char*>(samples.data());
    size_t done = 0;
    while (done < total) {
        const size_t want = std::min(readChunkBytes, total - done);
        const size_t got = std::fread(target + done, 1, want, file);
        done += got;
        if (progress) progress(double(done) / double(total));
        // A short read, whether from the file's end or a read error, ends the loop and is treated
        // as a short file.
        if (got < want) break;
    }
    std::fclose(file);
    // A short file's last report was below 1, so this one closes the progress.
    if (progress && done < total) progress(1.0);  // a short file is read completely, too
    // An odd trailing byte is half a sample: it is not part of the data.
    done -= done % 2;
    std::memset(target + done, 0, total - done);
    samplesFromFileOrder(samples.data(), count);
    std::printf("Reading finished\n");
    std::fflush(stdout);
    return VolumeReadResult::read;
}

const uint16_t* mapVolumeFile(VolumeDescription& d, int maxTextureSize, MappedFile& file,
                              const std::function<void(double)>& progress) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    (void)d;
    (void)maxTextureSize;
    (void)file;
    (void)progress;
    return nullptr;
#else
    if (!file.open(d._path)) return nullptr;
    // Works on a copy: a refused map leaves the caller's description untouched, and d is updated
    // only once every check passes.
    VolumeDescription sized = d;
    size_t offset = 0;
    if (sized._hasHeader) {
        offset = volumeHeaderBytes;
        // A header that is too short pushes offset past the end, so the check below rejects the
        // file.
        if (!parseVolumeHeader(sized, file.data(), file.size())) offset = file.size() + 1;
    }
    // A short file reads as zeros past its end, which only a read into fresh memory gives.
    if (offset > file.size() || !volumeSizeProblem(sized, maxTextureSize).empty() ||
        (file.size() - offset) / 2 < voxelCount(sized)) {
        file.close();
        return nullptr;
    }
    d = sized;
    std::printf("Reading volume texture from the file %s...\n", d._path.c_str());
    std::fflush(stdout);
    if (progress) progress(0.0);
    // Brings the mapped pages in here, between the 0 and 1 progress reports, instead of later
    // during use.
    file.populate();
    if (progress) progress(1.0);
    std::printf("Reading finished\n");
    std::fflush(stdout);
    // Samples start right after the header; 6 bytes keeps them 2-byte aligned.
    return reinterpret_cast<const uint16_t*>(file.data() + offset);
#endif
}

void readVolumeFileOrExit(VolumeDescription& d, int maxTextureSize, VolumeSamples& samples,
                          const std::function<void(double)>& progress, const VolumeSizeKnown& sizeKnown) {
    std::string problem;
    const VolumeReadResult result = readVolumeFile(d, maxTextureSize, samples, problem, progress, sizeKnown);
    if (result == VolumeReadResult::read) return;
    std::fflush(stdout);
    // Only a missing or unreadable file gets the hint on generating the dataset. Header and size
    // problems print the checker's message.
    if (result == VolumeReadResult::cannotOpen) {
        std::fprintf(stderr,
                     "Cannot open the volume dataset file %s (%s): %s\n"
                     "The demo's datasets are generated, not shipped: run\n"
                     "    generate_datasets --name %s\n"
                     "from the repository root (it is built beside the demo; --all --if-missing makes every "
                     "catalogue file).\n",
                     d._path.c_str(), nativePath(d._path).c_str(), problem.c_str(), fileName(d._path).c_str());
    } else {
        std::fprintf(stderr, "Cannot load the volume dataset file %s: %s.\n", d._path.c_str(), problem.c_str());
    }
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

}  // namespace VantorEngine
