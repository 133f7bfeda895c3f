#pragma once
// Where a volume dataset file is and how to interpret its samples.
#include <string>

#include "core/MathUtils.h"

namespace VantorEngine {

struct VolumeDescription {
    std::string _path;        // relative to the working directory, backslash separators
    bool _hasHeader = false;  // the file starts with the 6-byte size header
    int _width = 0;           // voxels along x; replaced by the header value when _hasHeader
    int _height = 0;          // voxels along y; replaced by the header value when _hasHeader
    int _depth = 0;           // slices along z; replaced by the header value when _hasHeader
    int _bitsPerSample = 0;   // significant bits per sample, 7 to 16
    vec3 _scale = vec3(1.0f); // applied by the demo to the object carrying the volume
    bool _flipX = false;      // mirror the grid along that axis while converting
    bool _flipY = false;
    bool _flipZ = false;
    // A file of the user's own (NRRD, MetaImage, NIfTI, DICOM folder), read by ScanFileReader,
    // which sets the size, bits and scale from the file; the fields above only describe the
    // catalogue's layouts.
    bool _scanFile = false;
    // What the 12-bit sample scale (0..4095, the density's 7 bits are its top bits) means in the
    // data's own units: the values at samples 0 and 4095 and their name. A catalogue file's own
    // samples ("sample"); for a scan the reader sets its window (CT numbers in "HU", any other
    // data its own "value" between two percentiles).
    double _valueLow = 0.0;
    double _valueHigh = 4095.0;
    std::string _valueUnits = "sample";
};

}  // namespace VantorEngine
