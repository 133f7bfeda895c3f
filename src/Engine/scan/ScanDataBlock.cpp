/*
 * Checks that a NIfTI or MetaImage data block is as long as the layout says before the image
 * library reads it. The NIfTI check reads the fixed header through zlib, which also reads plain
 * files, so .nii and .nii.gz take one path. It works out the byte order from the header's size
 * field and reads the data offset. It then counts the bytes behind the header from the file size,
 * the gzip trailer or a full decompression. The MetaImage check reads the key = value lines up to
 * ElementDataFile and measures either the rest of that file or the file it names. Either check
 * returns true whenever it cannot tell.
 */
#include "scan/ScanDataBlock.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace VantorEngine {

namespace {

// Strips surrounding whitespace; an all-blank string gives an empty one. The unsigned char cast
// keeps negative chars out of isspace.
std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

constexpr size_t niftiHeaderBytes = 348;
// Only this much of a MetaImage file is searched for ElementDataFile; a longer header passes
// unchecked.
constexpr size_t metaHeaderLimit = 1 << 16;

// Whether the gzip trailer (the uncompressed size modulo 2^32, in the file's last four bytes)
// gives `total`: then the file need not be decompressed a second time just to count it. A cut
// file ends in compressed data, which matches by chance once in 2^32; any mismatch is counted.
bool gzipTrailerSays(const std::string& path, uint64_t total) {
    // A missing file or one shorter than four bytes gives false, and the caller then counts by
    // decompressing.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char trailer[4];
    const bool read = std::fseek(file, -4, SEEK_END) == 0 && std::fread(trailer, 1, 4, file) == 4;
    std::fclose(file);
    if (!read) return false;
    // The trailer is little-endian. Example: 5 GiB (5368709120 bytes) is stored as 1073741824, so
    // only the low 32 bits of `total` are compared.
    const uint32_t size = uint32_t(trailer[0]) | (uint32_t(trailer[1]) << 8) | (uint32_t(trailer[2]) << 16) |
                          (uint32_t(trailer[3]) << 24);
    return size == uint32_t(total);
}

}  // namespace

// An unopenable file passes, and the library reports it when it reads.
bool niftiDataComplete(const std::string& path, size_t dataBytes, std::string& problem) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return true;
    unsigned char header[niftiHeaderBytes];
    const int got = gzread(file, header, sizeof header);
    // Reads the 32-bit word at byte `at`, little-endian, or big-endian when `swap` is set.
    auto field = [&](size_t at, bool swap) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(header[at + (swap ? 3 - i : i)]) << (8 * i);
        return v;
    };
    bool known = got == int(sizeof header);
    // The size field must read 348 in one byte order or the other; otherwise the layout is unknown
    // and the file passes.
    const bool swap = known && field(0, false) != niftiHeaderBytes;
    known = known && field(0, swap) == niftiHeaderBytes;
    float offset = 0.0f;
    if (known) {
        // The offset field is a float at byte 108; its bits are assembled in the file's byte order
        // first and then copied into a float.
        const uint32_t offsetBits = field(108, swap);
        std::memcpy(&offset, &offsetBits, sizeof offset);
    }
    // An offset below the header size, NaN or infinite falls back to 352. Example: an offset of 0
    // is treated as 352.
    const double start = std::isfinite(offset) && offset >= float(niftiHeaderBytes) ? double(offset) : 352.0;
    // A header's offset may be any float; one past 2^62 bytes lies beyond any file and would not
    // convert to an integer size, so the trailer is not asked about it.
    const bool startFits = start < 0x1p62;
    // The header bytes already read count toward what is available.
    uint64_t available = known ? sizeof header : 0;
    // gzdirect means the file is not gzip-compressed, so its size on disk is the count; if stat
    // fails, only the header is counted.
    if (known && gzdirect(file)) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0) available = uint64_t(status.st_size);
    } else if (known && startFits && gzipTrailerSays(path, uint64_t(start) + dataBytes)) {
        available = uint64_t(start) + dataBytes;
    } else if (known) {
        // Otherwise the rest is decompressed in 1 MiB chunks; a read error ends the count, so a
        // damaged stream counts as ending there.
        std::vector<unsigned char> chunk(size_t(1) << 20);
        int n;
        while ((n = gzread(file, chunk.data(), unsigned(chunk.size()))) > 0) available += uint64_t(n);
    }
    gzclose(file);
    if (!known) return true;
    // Compared as doubles because the offset may be fractional. Example: start 352, 1000 data
    // bytes, 1200 available: 1352 > 1200, so the block "ends after 848 of 1000 bytes"; max clamps
    // the count at zero when even the header is short.
    if (double(available) < start + double(dataBytes)) {
        problem = "its data block ends after " + std::to_string((long long)std::max(0.0, double(available) - start)) +
                  " of " + std::to_string(dataBytes) + " bytes (truncated file)";
        return false;
    }
    return true;
}

// An unreadable file passes; only what fits in the header limit is read.
bool metaImageDataComplete(const std::string& path, size_t dataBytes, std::string& problem) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return true;
    std::string header(metaHeaderLimit, '\0');
    header.resize(std::fread(&header[0], 1, header.size(), file));
    std::fclose(file);
    // Key = value lines; the data file line is the last one of the header.
    size_t line = 0;
    std::string dataFile;
    bool compressed = false;
    size_t dataStart = 0;
    // A line without '=' gives an empty key. CompressedData counts only when it comes before
    // ElementDataFile. If the buffer ends without a newline, the header is not understood and the
    // file passes.
    while (line < header.size()) {
        const size_t end = header.find('\n', line);
        if (end == std::string::npos) return true;
        const std::string text = header.substr(line, end - line);
        const size_t equals = text.find('=');
        const std::string key = trimmed(text.substr(0, equals == std::string::npos ? 0 : equals));
        const std::string value = equals == std::string::npos ? "" : trimmed(text.substr(equals + 1));
        if (key == "CompressedData") compressed = lowerCase(value) == "true";
        if (key == "ElementDataFile") {
            dataFile = value;
            // The LOCAL data starts just after the newline of the ElementDataFile line.
            dataStart = end + 1;
            break;
        }
        line = end + 1;
    }
    // Without a data file line, or with compressed data, there is no length to compare.
    if (dataFile.empty() || compressed) return true;
    uint64_t available = 0;
    struct stat status;
    if (dataFile == "LOCAL") {
        if (stat(path.c_str(), &status) != 0) return true;
        // The file size minus the header, clamped at zero.
        available = uint64_t(status.st_size) - std::min<uint64_t>(uint64_t(status.st_size), dataStart);
    } else {
        // Names with '%' or a space, and LIST, describe several files; these pass.
        if (dataFile.find_first_of("% ") != std::string::npos || dataFile == "LIST") return true;
        const size_t slash = path.find_last_of('/');
        // A relative name is resolved against the header's folder; an absolute name, or a header
        // path without a slash, is used as it stands.
        const std::string data = dataFile[0] == '/' || slash == std::string::npos ? dataFile
                                                                                 : path.substr(0, slash + 1) + dataFile;
        if (stat(data.c_str(), &status) != 0) return true;
        available = uint64_t(status.st_size);
    }
    if (available < dataBytes) {
        problem = "its data block ends after " + std::to_string(available) + " of " + std::to_string(dataBytes) +
                  " bytes (truncated file)";
        return false;
    }
    return true;
}

}  // namespace VantorEngine
