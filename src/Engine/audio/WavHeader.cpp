/*
 * Parses a RIFF/WAVE header from little-endian bytes. After the 12-byte RIFF header, it walks the
 * chunk list, takes the format fields from each fmt chunk and stops at the first data chunk. That
 * data chunk must follow a format chunk and fit in the buffer. The sample format is checked only
 * once the data chunk is found.
 */
#include "audio/WavHeader.h"

#include <cstring>

namespace VantorEngine {

namespace {

// Little-endian: bytes 10 00 00 00 give 16.
uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t readU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr size_t kRiffHeaderSize = 12;
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kFmtMinimumSize = 16;

}  // namespace

bool parseWavHeader(const uint8_t* bytes, size_t size, WavInfo& info, std::string& error) {
    // Reset so that fields from an earlier call never survive, though a failure may still leave
    // fields filled by this call.
    info = WavInfo{};
    if (!bytes || size < kRiffHeaderSize || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    size_t offset = kRiffHeaderSize;
    // offset never exceeds size, because the next offset is checked against size, so this
    // subtraction cannot wrap.
    while (size - offset >= kChunkHeaderSize) {
        const uint8_t* chunk = bytes + offset;
        const uint32_t chunkSize = readU32(chunk + 4);
        const size_t bodyOffset = offset + kChunkHeaderSize;
        const size_t available = size - bodyOffset;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Both the declared size and the bytes present must cover 16 bytes, since
            // bitsPerSample is read at offset 14.
            if (chunkSize < kFmtMinimumSize || available < kFmtMinimumSize) {
                error = "format chunk too short";
                return false;
            }
            const uint8_t* body = bytes + bodyOffset;
            info.format = readU16(body);
            info.channels = readU16(body + 2);
            info.sampleRate = readU32(body + 4);
            // Bytes 8 to 13 of the body are skipped.
            info.bitsPerSample = readU16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "data chunk before the format chunk";
                return false;
            }
            if (chunkSize > available) {
                error = "data chunk larger than the file";
                return false;
            }
            info.dataOffset = static_cast<uint32_t>(bodyOffset);
            info.dataSize = chunkSize;
            // Only integer PCM (1) and float (3) with whole-byte samples pass.
            if ((info.format != 1 && info.format != 3) || info.channels == 0 ||
                info.sampleRate == 0 || info.bitsPerSample == 0 || info.bitsPerSample % 8 != 0) {
                error = "unsupported sample format";
                return false;
            }
            return true;
        }
        // Chunks are padded to an even size.
        const uint64_t next = static_cast<uint64_t>(bodyOffset) + chunkSize + (chunkSize & 1u);
        // A chunk running past the end stops the walk, which then reports the missing chunk.
        if (next > size) break;
        offset = static_cast<size_t>(next);
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return false;
}

}  // namespace VantorEngine
