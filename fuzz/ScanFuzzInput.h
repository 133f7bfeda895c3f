#pragma once
// Layout of a scan fuzz input, shared by the target and the seed generator. Byte 0 picks what
// is fuzzed (its value modulo 3):
//   0  the conversion of a library image into samples (ScanLayout):
//        byte 1       voxel type (modulo 8, in ScanComponent order)
//        byte 2       flags: bit 0 the file says CT numbers
//        bytes 3..8   sizes: three 16-bit little-endian signed values
//        bytes 9..20  spacing: three 32-bit floats, little-endian bits
//        bytes 21..56 direction: nine 32-bit floats, index axis by index axis
//        bytes 57..58 volumes: 16-bit little-endian signed
//        bytes 59..   voxels (missing ones are 0)
//   1  the NIfTI data block check: bytes 1..4 the block's byte count (32-bit little-endian),
//      then the file
//   2  the MetaImage data block check: the same, with a MetaImage file
#include <cstddef>
#include <cstdint>

namespace ScanFuzzInput {

constexpr uint8_t layoutMode = 0, niftiMode = 1, metaImageMode = 2;
constexpr std::size_t layoutBytes = 59;
constexpr std::size_t blockCheckBytes = 5;
constexpr uint8_t hounsfieldFlag = 1;

}  // namespace ScanFuzzInput
