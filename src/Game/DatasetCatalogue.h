#pragma once
// The demo's twelve volume datasets, in command-line index order.
#include <string>

#include "volume/VolumeDescription.h"

namespace FallowTide {

constexpr int datasetCount = 12;

// Entry `index` (0 .. datasetCount - 1) of the catalogue, built afresh on each call.
VantorEngine::VolumeDescription datasetDescription(int index);

// The description for a volume given by path on the command line. A .dat file is read like the
// catalogue's .dat entries (size header, 12 bits); a .raw or .pvm file named like a catalogue
// entry takes that entry's layout; anything else (NRRD, MetaImage, NIfTI, a DICOM folder, or a
// file no reader knows) goes to the scan reader, which sets size and scale from the file or
// says why it cannot.
VantorEngine::VolumeDescription datasetDescriptionForPath(const std::string& path);

// Number of entries: datasetCount.
int datasetCatalogueSize();

// The index whose path ends in the file name `name` ("stent16.raw"), or -1.
int datasetIndexForFileName(const std::string& name);

}  // namespace FallowTide
