// Writes the seed corpora of the fuzz targets: small, well-formed inputs of each format plus a
// few near-misses, so fuzzing starts from the interesting paths. Usage: make_fuzz_seeds DIR
// (creates DIR/fuzz_<target>/<seed>).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "ScanFuzzInput.h"
#include "VolumeFuzzInput.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v, low byte first, and drops higher bits: put16(b, 0x1234) appends
// 0x34 then 0x12.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Little-endian 32-bit value as two halves, low half first: 54 becomes 36 00 00 00.
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Copies the characters without the terminating NUL, so "BM" adds exactly two bytes.
void putText(Bytes& b, const char* text) {
    for (; *text; ++text) b.push_back(uint8_t(*text));
}

// BMP with a 54-byte header; without the size field the reader takes width x height x 3.
Bytes bmp(int32_t width, int32_t height, uint32_t bits, bool writeSizeField) {
    // A negative (top-down) height still stores |height| rows.
    const uint32_t stride = (uint32_t(width) * 3 + 3) / 4 * 4;
    // The stride counts 3 bytes per pixel whatever `bits` says and rounds up to a multiple of 4:
    // width 3 gives 9, padded to 12, so the 3 x 2 seed carries 24 pixel bytes, 78 bytes in all.
    const uint32_t dataSize = stride * uint32_t(height < 0 ? -height : height);
    Bytes b;
    // A 14-byte file header (signature, file size, reserved word, pixel offset 54) precedes the
    // 40-byte info header, which starts with its own size.
    putText(b, "BM");
    put32(b, 54 + dataSize);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, uint32_t(width));
    put32(b, uint32_t(height));
    // One plane, then the bit count, compression 0 and the optional image size.
    put16(b, 1);
    put16(b, bits);
    put32(b, 0);
    put32(b, writeSizeField ? dataSize : 0);
    // The two resolution fields, then zero colours used and zero important colours, close the 40
    // bytes.
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    // A varying byte pattern (i * 37, kept to its low byte) so the pixels are not all equal.
    for (uint32_t i = 0; i < dataSize; ++i) b.push_back(uint8_t(i * 37));
    return b;
}

Bytes dds(const char* fourCC, uint32_t width, uint32_t height, uint32_t mipMaps, uint32_t blockBytes) {
    // Bytes of the first level in 4 x 4 blocks, partial blocks rounded up: 5 x 3 at 16 bytes per
    // block is 2 x 1 blocks, 32 bytes.
    uint32_t levelZero = ((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
    Bytes b;
    putText(b, "DDS ");
    // Header size 124 follows the four-byte magic; the flag word gains 0x20000 only when more than
    // one level is declared.
    put32(b, 124);
    put32(b, 0x1007 | (mipMaps > 1 ? 0x20000 : 0));
    // Height precedes width here, then the first level's byte count, a zero depth and the level
    // count.
    put32(b, height);
    put32(b, width);
    put32(b, levelZero);
    put32(b, 0);
    put32(b, mipMaps);
    // Eleven reserved words place the pixel format block at byte 76 of the file.
    for (int i = 0; i < 11; ++i) put32(b, 0);
    put32(b, 32);  // pixel format size
    put32(b, 4);   // has FourCC
    putText(b, fourCC);
    for (int i = 0; i < 5; ++i) put32(b, 0);
    // A capabilities word and four zero words end the 124-byte header, so pixel data starts at
    // byte 128.
    put32(b, 0x1000);
    for (int i = 0; i < 4; ++i) put32(b, 0);
    // With several levels, twice the first level is written rather than the exact chain: 64 bytes
    // for the 5 x 3 DXT5 seed; with zero or one level, only the first level.
    const uint32_t data = mipMaps > 1 ? 2 * levelZero : levelZero;
    for (uint32_t i = 0; i < data; ++i) b.push_back(uint8_t(i * 11 + 5));
    return b;
}

Bytes wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames, bool listChunk) {
    // Bytes of samples: the stereo 16-bit seed has 32 x 2 x 2 = 128.
    const uint32_t dataSize = frames * channels * (bits / 8);
    Bytes body;
    putText(body, "WAVE");
    putText(body, "fmt ");
    // A 16-byte format chunk: format tag, channels, rate, bytes per second, bytes per frame and
    // bits per sample.
    put32(body, 16);
    put16(body, format);
    put16(body, channels);
    put32(body, rate);
    // 44100 x 2 x 2 = 176400 for the stereo 16-bit seed.
    put32(body, rate * channels * (bits / 8));
    put16(body, channels * (bits / 8));
    put16(body, bits);
    if (listChunk) {
        putText(body, "LIST");
        put32(body, 5);  // odd size: padded to 6
        // Five bytes of content plus the pad byte; skipping only 5 would land on the pad byte
        // instead of the "data" id.
        putText(body, "INFOx");
        body.push_back(0);
    }
    putText(body, "data");
    put32(body, dataSize);
    for (uint32_t i = 0; i < dataSize; ++i) body.push_back(uint8_t(i * 13));
    Bytes b;
    putText(b, "RIFF");
    // The RIFF size counts everything after the 8-byte RIFF header, starting with "WAVE".
    put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Arguments joined by single NUL bytes with none at the end; an empty list gives an empty file.
Bytes arguments(const std::vector<std::string>& args) {
    Bytes b;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) b.push_back(0);
        putText(b, args[i].c_str());
    }
    return b;
}

// A fuzz_volume input: description, then the file (with its header when `header`).
Bytes volume(uint8_t flags, int8_t bits, int32_t w, int32_t h, int32_t d, bool header, uint32_t maxSample) {
    Bytes b;
    // The header flag is set here from `header`, on top of the caller's flags.
    b.push_back(flags | (header ? VolumeFuzzInput::headerFlag : 0));
    b.push_back(uint8_t(bits));
    // With a header, the description's sizes are zero and the real sizes go into the file's own
    // 16-bit header below.
    put32(b, uint32_t(header ? 0 : w));
    put32(b, uint32_t(header ? 0 : h));
    put32(b, uint32_t(header ? 0 : d));
    if (header) {
        // Only the low 16 bits of each size survive in the header.
        put16(b, uint32_t(w));
        put16(b, uint32_t(h));
        put16(b, uint32_t(d));
    }
    const uint32_t count = uint32_t(w) * uint32_t(h) * uint32_t(d);
    // Samples cycle through 0 to maxSample; with 12 bits and maxSample 8191 they exceed what 12
    // bits hold.
    for (uint32_t i = 0; i < count; ++i) put16(b, (i * 977u) % (maxSample + 1));
    return b;
}

void putFloat(Bytes& b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(b, bits);
}

// A fuzz_scan layout input: voxel type, sizes, spacing, direction (columns), then `voxels`.
Bytes scanLayout(uint8_t component, bool hounsfield, int16_t w, int16_t h, int16_t d, const float spacing[3],
                 const float direction[9], int16_t volumes, const Bytes& voxels) {
    // Mode, voxel type and flag byte, then sizes, 12 floats and the volume count: 59 fixed bytes
    // before the voxels.
    Bytes b{ScanFuzzInput::layoutMode, component, uint8_t(hounsfield ? ScanFuzzInput::hounsfieldFlag : 0)};
    put16(b, uint16_t(w));
    put16(b, uint16_t(h));
    put16(b, uint16_t(d));
    for (int i = 0; i < 3; ++i) putFloat(b, spacing[i]);
    for (int i = 0; i < 9; ++i) putFloat(b, direction[i]);
    put16(b, uint16_t(volumes));
    // Voxel bytes are appended as given, whatever the sizes imply.
    b.insert(b.end(), voxels.begin(), voxels.end());
    return b;
}

// A fuzz_scan block check input: mode, the block's byte count, then the file.
Bytes blockCheck(uint8_t mode, uint32_t dataBytes, const Bytes& file) {
    Bytes b{mode};
    // The byte count follows the mode byte, so the file starts at byte 5.
    put32(b, dataBytes);
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

// A NIfTI-1 single-file header (only the fields the check reads are set) and `dataBytes` bytes.
Bytes nifti(uint32_t dataBytes, float voxOffset) {
    Bytes b(348, 0);
    b[0] = 0x5c;  // sizeof_hdr = 348
    b[1] = 0x01;
    uint32_t bits;
    std::memcpy(&bits, &voxOffset, sizeof bits);
    // vox_offset, the float at byte 108, says where the data starts; 352 leaves four bytes after
    // the 348-byte header.
    for (int i = 0; i < 4; ++i) b[108 + i] = uint8_t(bits >> (8 * i));
    // Bytes from 348 up to the offset and the data all get 7: offset 352 and 16 data bytes give a
    // 368-byte file.
    b.resize(size_t(voxOffset) + dataBytes, 7);
    return b;
}

// `bytes` as one gzip member, as a .nii.gz file holds them.
Bytes gzipped(const Bytes& bytes) {
    z_stream z{};
    // compressBound sizes zlib output; the extra 64 bytes leave room for the gzip header and
    // trailer.
    Bytes out(compressBound(uLong(bytes.size())) + 64);
    // Window bits 15 + 16 ask zlib for a gzip wrapper; a failure returns an empty vector, which
    // main counts as a failed seed.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // A single Z_FINISH call must complete the stream; otherwise the output is emptied.
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

bool write(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
    // Creates missing directories first; this overload throws when it cannot.
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    // An empty vector skips fwrite, so the "none" seed becomes an empty file.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose can report a failed write of buffered data, so it counts towards success.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 for wrong usage, 1 when any seed failed, 0 otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // Accumulated with &=, so a failed seed does not stop the later ones.
    bool ok = true;

    const auto bmpDir = root / "fuzz_bmp";
    ok &= write(bmpDir, "rgb_3x2", bmp(3, 2, 24, true));
    ok &= write(bmpDir, "rgb_4x4_size0", bmp(4, 4, 24, false));
    ok &= write(bmpDir, "rgb_1x1", bmp(1, 1, 24, true));
    ok &= write(bmpDir, "bits32", bmp(2, 2, 32, true));
    Bytes truncated = bmp(8, 8, 24, true);
    // Keeps 100 of 246 bytes: the full header and 46 of the 192 pixel bytes.
    truncated.resize(100);
    ok &= write(bmpDir, "truncated", truncated);
    ok &= write(bmpDir, "top_down", bmp(2, -2, 24, true));

    const auto ddsDir = root / "fuzz_dds";
    ok &= write(ddsDir, "dxt1_8x8_mips", dds("DXT1", 8, 8, 4, 8));
    ok &= write(ddsDir, "dxt3_4x4", dds("DXT3", 4, 4, 1, 16));
    ok &= write(ddsDir, "dxt5_5x3_mips", dds("DXT5", 5, 3, 3, 16));
    ok &= write(ddsDir, "dxt1_no_levels", dds("DXT1", 4, 4, 0, 8));
    Bytes shortDds = dds("DXT5", 16, 16, 5, 16);
    // 256 bytes in the first level and 512 written; 200 bytes leave 72 after the 128-byte header.
    shortDds.resize(200);
    ok &= write(ddsDir, "dxt5_truncated", shortDds);

    const auto wavDir = root / "fuzz_wav";
    ok &= write(wavDir, "pcm16_stereo", wav(1, 2, 44100, 16, 32, false));
    ok &= write(wavDir, "pcm8_mono_list", wav(1, 1, 8000, 8, 17, true));
    ok &= write(wavDir, "float32_mono", wav(3, 1, 48000, 32, 8, false));
    Bytes shortWav = wav(1, 2, 22050, 16, 64, false);
    // The header ends at byte 44, so 16 of the 256 declared data bytes remain.
    shortWav.resize(60);
    ok &= write(wavDir, "truncated_data", shortWav);

    const auto argsDir = root / "fuzz_command_line";
    ok &= write(argsDir, "none", arguments({}));
    ok &= write(argsDir, "one", arguments({"800"}));
    ok &= write(argsDir, "size", arguments({"800", "600"}));
    ok &= write(argsDir, "all", arguments({"800", "600", "75", "1", "5", "250"}));
    ok &= write(argsDir, "letters", arguments({"800", "abc"}));
    // Trailing letters, a leading space and plus sign, a negative value and zero.
    ok &= write(argsDir, "suffix", arguments({"800x", " +600", "-1", "0"}));
    // A value past the 32-bit range and the two 32-bit extremes.
    ok &= write(argsDir, "range", arguments({"99999999999", "600", "2147483647", "-2147483648"}));

    const auto volumeDir = root / "fuzz_volume";
    using namespace VolumeFuzzInput;
    ok &= write(volumeDir, "header_12bit", volume(0, 12, 5, 4, 3, true, 4095));
    ok &= write(volumeDir, "raw_16bit_flips", volume(flipYFlag | flipZFlag, 16, 4, 3, 6, false, 65535));
    ok &= write(volumeDir, "raw_12bit_flipx_wrap", volume(flipXFlag, 12, 3, 3, 3, false, 8191));
    ok &= write(volumeDir, "line_7bit", volume(0, 7, 9, 1, 1, false, 127));
    // The description takes 14 bytes and 216 samples take 432; the cut below keeps 149 of 446, so
    // 135 sample bytes.
    Bytes shortVolume = volume(flipZFlag, 12, 6, 6, 6, false, 4095);
    shortVolume.resize(shortVolume.size() / 3 + 1);  // odd: ends inside a sample
    ok &= write(volumeDir, "raw_truncated", shortVolume);
    ok &= write(volumeDir, "header_only", volume(0, 12, 0, 0, 0, true, 0));

    const auto scanDir = root / "fuzz_scan";
    const float unit[3] = {1.0f, 1.0f, 1.0f}, anisotropic[3] = {0.5f, 0.7f, 2.5f};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float mirroredSwapped[9] = {0, -1, 0, 1, 0, 0, 0, 0, -1};
    const float oblique[9] = {0.94f, 0.34f, 0, -0.34f, 0.94f, 0, 0, 0, 1};
    Bytes ramp;
    // Byte values i * 53 modulo 256.
    for (int i = 0; i < 96; ++i) ramp.push_back(uint8_t(i * 53));
    ok &= write(scanDir, "int16_ct", scanLayout(3, false, 4, 3, 2, unit, identity, 1, ramp));
    ok &= write(scanDir, "dicom_ct_flag", scanLayout(3, true, 2, 2, 2, anisotropic, identity, 1, ramp));
    ok &= write(scanDir, "float32_mirrored", scanLayout(6, false, 3, 2, 2, anisotropic, mirroredSwapped, 1, ramp));
    ok &= write(scanDir, "float64_4d", scanLayout(7, false, 2, 2, 2, unit, identity, 3, ramp));
    ok &= write(scanDir, "uint8_oblique", scanLayout(0, false, 5, 4, 3, unit, oblique, 1, ramp));
    // 32 equal bytes, so every voxel has the same value.
    ok &= write(scanDir, "constant", scanLayout(5, false, 2, 2, 2, unit, identity, 1, Bytes(32, 9)));
    const float badSpacing[3] = {1.0f, 0.0f, -1.0f};
    ok &= write(scanDir, "bad_spacing", scanLayout(1, false, 2, 2, 2, badSpacing, identity, 1, ramp));
    ok &= write(scanDir, "nifti_complete", blockCheck(ScanFuzzInput::niftiMode, 16, nifti(16, 352.0f)));
    Bytes shortNifti = nifti(16, 352.0f);
    shortNifti.resize(shortNifti.size() - 5);
    // Five bytes short: 11 of the 16 data bytes remain.
    ok &= write(scanDir, "nifti_truncated", blockCheck(ScanFuzzInput::niftiMode, 16, shortNifti));
    const Bytes niftiGz = gzipped(nifti(64, 352.0f));
    // If compression failed, ok becomes false and the write is skipped.
    ok &= !niftiGz.empty() && write(scanDir, "nifti_gz_complete", blockCheck(ScanFuzzInput::niftiMode, 64, niftiGz));
    Bytes cutNiftiGz = niftiGz;
    // Drops six of the eight trailer bytes (CRC-32 and length), leaving the compressed data whole
    // but the member unfinished.
    cutNiftiGz.resize(cutNiftiGz.size() - 6);
    ok &= write(scanDir, "nifti_gz_cut", blockCheck(ScanFuzzInput::niftiMode, 64, cutNiftiGz));
    Bytes localMeta;
    // ElementDataFile = LOCAL puts the voxels right after the header text; 2 x 2 x 2 unsigned
    // bytes are the 8 bytes appended below.
    putText(localMeta, "ObjectType = Image\nNDims = 3\nDimSize = 2 2 2\nElementType = MET_UCHAR\n"
                       "ElementDataFile = LOCAL\n");
    localMeta.resize(localMeta.size() + 8, 1);
    ok &= write(scanDir, "meta_local", blockCheck(ScanFuzzInput::metaImageMode, 8, localMeta));
    Bytes detachedMeta;
    // Names a separate data file that is never written, with no voxel bytes here.
    putText(detachedMeta, "NDims = 3\nCompressedData = False\nElementDataFile = absent.raw\n");
    ok &= write(scanDir, "meta_detached", blockCheck(ScanFuzzInput::metaImageMode, 8, detachedMeta));

    // View files: every key in use, then near-misses one fault away from passing.
    const auto viewDir = root / "fuzz_view_file";
    const auto viewText = [](const char* text) {
        Bytes b;
        putText(b, text);
        return b;
    };
    ok &= write(viewDir, "example", viewText(
        "{ \"transfer\": [ {\"value\": 0,    \"color\": [0, 0, 0],       \"opacity\": 0.0},\n"
        "                {\"value\": 1200, \"color\": [0.9, 0.5, 0.4], \"opacity\": 0.05},\n"
        "                {\"value\": 2600, \"color\": [1, 1, 0.9],     \"opacity\": 1.0} ],\n"
        "  \"crop\": {\"min\": [0.0, 0.0, 0.5], \"max\": [1.0, 1.0, 1.0]} }\n"));
    // Edge values for each key: the largest finite float, a minus zero level and a crop max just
    // above its min.
    ok &= write(viewDir, "every_field", viewText(
        "{\n  \"units\": \"HU\",\n  \"transfer\": [\n    {\"value\": -1000, \"color\": [0.1, 0.33333334, 0], \"opacity\": 1e-07},\n"
        "    {\"value\": 3.4028235e+38, \"color\": [1, 1, 1], \"opacity\": 1}\n  ],\n"
        "  \"window\": {\"level\": -0.0, \"width\": 400},\n"
        "  \"crop\": {\"min\": [0, 0.25, 0.5], \"max\": [1, 0.75, 0.5000001]},\n"
        "  \"focus\": [-1, 0.5, 1],\n"
        "  \"camera\": {\"position\": [0, 0, -3], \"horizontalAngle\": 3.1415927, \"verticalAngle\": 0, \"orbit\": true}\n}\n"));
    ok &= write(viewDir, "preset", viewText("{\"preset\": \"ct-bone \\u00fc\\n\", \"camera\": {\"position\": [1, 2, 3], "
                                            "\"horizontalAngle\": 1, \"verticalAngle\": 2}}"));
    ok &= write(viewDir, "empty_object", viewText("{}"));
    // Two stops with the same value 5.
    ok &= write(viewDir, "out_of_order", viewText("{\"transfer\": [{\"value\": 5, \"color\": [0, 0, 0], \"opacity\": 0}, "
                                                  "{\"value\": 5, \"color\": [0, 0, 0], \"opacity\": 0}]}"));
    // Crop min z 0.7 lies above max z 0.5.
    ok &= write(viewDir, "crop_inverted", viewText("{\"crop\": {\"min\": [0, 0, 0.7], \"max\": [1, 1, 0.5]}}"));
    // A repeated preset key beside a transfer list.
    ok &= write(viewDir, "both_and_duplicate", viewText("{\"preset\": \"a\", \"preset\": \"b\", \"transfer\": []}"));
    // A misspelled transfer key, a value past the float range, a colour above 1, a minus zero
    // opacity and a zero window width.
    ok &= write(viewDir, "typo_and_range", viewText("{\"tranfer\": [{\"value\": 1e39, \"color\": [0, 0, 1.2], "
                                                    "\"opacity\": -0.0}], \"window\": {\"level\": 1, \"width\": 0}}"));
    ok &= write(viewDir, "units_alone", viewText("{\"units\": \"percent\", \"preset\": \"mr-default\"}"));
    // Ends inside the focus array.
    ok &= write(viewDir, "truncated", viewText("{\"focus\": [0, 0.5, "));

    if (!ok) return 1;
    std::printf("fuzz seeds written under %s\n", root.string().c_str());
    return 0;
}
