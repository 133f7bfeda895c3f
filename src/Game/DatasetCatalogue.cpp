/*
 * Maps catalogue indices and command-line paths to volume descriptions. datasetDescription builds
 * each entry afresh through withHeader or headerless. datasetIndexForFileName rebuilds every entry
 * in turn to compare file names. datasetDescriptionForPath combines that name match with the file
 * extension to pick a catalogue layout, the generic header layout or the scan reader, and then
 * puts the caller's path into whichever description it picked.
 */
#include "DatasetCatalogue.h"

#include <algorithm>
#include <cctype>

namespace FallowTide {

namespace {

using VantorEngine::vec3;
using VantorEngine::VolumeDescription;

// Header entries take their size from the file; the .raw and .pvm files are 512 x 512 x depth.
VolumeDescription withHeader(const char* path) {
    // Only the path, header flag, 12 bits and unit scale are set; size and flips stay at
    // VolumeDescription's defaults.
    VolumeDescription d;
    d._path = path;
    d._hasHeader = true;
    d._bitsPerSample = 12;
    d._scale = vec3(1.0f);
    return d;
}

VolumeDescription headerless(const char* path, int depth, int bits, float scale, bool flipY, bool flipZ) {
    VolumeDescription d;
    d._path = path;
    d._hasHeader = false;
    // Every headerless entry is 512 x 512 in-plane; only depth, bits, scale and the y and z flips
    // vary, and x is never flipped.
    d._width = 512;
    d._height = 512;
    d._depth = depth;
    d._bitsPerSample = bits;
    d._scale = vec3(scale);
    d._flipX = false;
    d._flipY = flipY;
    d._flipZ = flipZ;
    return d;
}

}  // namespace

VolumeDescription datasetDescription(int index) {
    switch (index) {
        case 0: return withHeader("resources\\stagbeetle277x277x164.dat");
        case 1: return withHeader("resources\\stagbeetle416x416x247.dat");
        case 2: return withHeader("resources\\present246x246x221.dat");
        case 3: return withHeader("resources\\present492x492x442.dat");
        case 4: return withHeader("resources\\christmastree256x249x256.dat");
        case 5: return headerless("resources\\stent16.raw", 174, 12, 0.5f, false, true);
        case 6: return headerless("resources\\backpack16.raw", 373, 12, 1.0f, false, false);
        case 7: return headerless("resources\\vertebra16.raw", 512, 12, 1.0f, false, false);
        case 8: return headerless("resources\\prone16.raw", 463, 12, 0.25f, true, true);
        case 9: return headerless("resources\\supine16.raw", 426, 12, 0.25f, true, true);
        case 10: return headerless("resources\\colon_phantom16.raw", 442, 12, 0.25f, true, true);
        case 11: return headerless("resources\\Bonsai1.pvm", 182, 16, 0.25f, true, true);
        // Any index outside 0 .. 11, negative ones included, gets a default-constructed
        // description.
        default: return VolumeDescription();
    }
}

VolumeDescription datasetDescriptionForPath(const std::string& path) {
    // With no slash or backslash at all, the whole path is taken as the file name.
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // find_last_of returns npos when there is no dot, and the min clamps it to the name's length,
    // so the extension is empty; "STENT16.RAW" gives ".RAW", lower-cased on the next line to
    // ".raw".
    std::string extension = name.substr(std::min(name.size(), name.find_last_of('.')));
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    const int entry = datasetIndexForFileName(name);
    VolumeDescription d;
    // The name match is exact and case-sensitive, but any of the three extensions is accepted, so
    // "stent16.dat" still takes entry 5's headerless layout.
    if (entry >= 0 && (extension == ".raw" || extension == ".pvm" || extension == ".dat")) {
        d = datasetDescription(entry);
    } else if (extension == ".dat") {
        // The empty path only supplies the header layout; the next branch's common step overwrites
        // it.
        d = withHeader("");
    } else {
        d._scanFile = true;
    }
    // Every branch ends with the caller's full path, so a catalogue file opened from another
    // folder keeps its layout but is read from where it was given.
    d._path = path;
    return d;
}

int datasetCatalogueSize() { return datasetCount; }

int datasetIndexForFileName(const std::string& name) {
    for (int i = 0; i < datasetCount; ++i) {
        const std::string path = datasetDescription(i)._path;
        // The catalogue paths use backslashes; with none, npos + 1 wraps to 0 and the whole path
        // is compared.
        const std::string file = path.substr(path.find_last_of('\\') + 1);
        if (file == name) return i;
    }
    return -1;
}

}  // namespace FallowTide
