#pragma once
// The image library fills what it can of a NIfTI or MetaImage data block that ends early and
// reports nothing, so its length is checked here before the library reads it: the bytes after
// the header, uncompressed, must hold the whole block. What these checks do not understand
// (another header layout, compressed MetaImage data, file lists) passes, and is left to the
// library. Both read the file at `path` (a native path) and never the whole of a plain one.
#include <cstddef>
#include <string>

namespace VantorEngine {

// A .nii or .nii.gz file: the data starts at the header's vox_offset.
bool niftiDataComplete(const std::string& path, size_t dataBytes, std::string& problem);

// A .mha or .mhd header: the data follows the ElementDataFile line (LOCAL) or is the file it
// names, beside the header.
bool metaImageDataComplete(const std::string& path, size_t dataBytes, std::string& problem);

}  // namespace VantorEngine
