/*
 * Turns a scan file, or a folder holding a DICOM series, into the engine's volume samples. read
 * stats the path and hands it to inspectFile or inspectFolder. These read only headers through
 * ITK, fill a ScanLayout, and return a LoadVoxels closure that reads the voxels later. Once the
 * layout passes the texture size and memory limits and the buffer is allocated, the closure fills
 * it. The value window is then found and the voxels converted. Every failure comes back as problem
 * text; readOrExit prints it and ends the process.
 */
#include "scan/ScanFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/FilePath.h"
#include "scan/ItkHeaders.h"
#include "scan/ScanDataBlock.h"
#include "scan/ScanLayout.h"

namespace VantorEngine {

namespace {

struct FormatName {
    const char* suffix;
    const char* name;
};
// Longer suffixes first: ".nii.gz" must not be taken for an unknown ".gz".
constexpr FormatName formatNames[] = {{".nii.gz", "NIfTI"}, {".nii", "NIfTI"},    {".nrrd", "NRRD"},
                                      {".nhdr", "NRRD"},    {".mha", "MetaImage"}, {".mhd", "MetaImage"}};

// Fills the buffer with the file's data block; false with a reason when that fails.
using LoadVoxels = std::function<bool(unsigned char* buffer, std::string& problem)>;

// Lets suffixes match regardless of case: "SCAN.NII.GZ" is found as ".nii.gz".
std::string lowerCase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Also drops trailing NUL bytes, so a metadata value such as "CT\0" compares equal to "CT".
std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && (std::isspace(static_cast<unsigned char>(text[end - 1])) || text[end - 1] == '\0')) --end;
    return text.substr(begin, end - begin);
}

// The library's own words, on one line.
std::string libraryText(const itk::ExceptionObject& e) {
    // The description may span several lines; newlines become spaces so it fits inside one problem
    // sentence.
    std::string text = trimmed(e.GetDescription());
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// ULONG and LONG are accepted only when 4 bytes wide, since they map to 32-bit components; a wider
// long returns false. Any type not listed, such as 64-bit integers, is rejected.
bool componentOf(const itk::ImageIOBase& io, ScanComponent& component) {
    using C = itk::IOComponentEnum;
    const size_t bytes = io.GetComponentSize();
    switch (io.GetComponentType()) {
        case C::UCHAR: component = ScanComponent::uint8; return true;
        case C::CHAR: component = ScanComponent::int8; return true;
        case C::USHORT: component = ScanComponent::uint16; return true;
        case C::SHORT: component = ScanComponent::int16; return true;
        case C::UINT: component = ScanComponent::uint32; return true;
        case C::INT: component = ScanComponent::int32; return true;
        case C::ULONG: component = ScanComponent::uint32; return bytes == 4;
        case C::LONG: component = ScanComponent::int32; return bytes == 4;
        case C::FLOAT: component = ScanComponent::float32; return true;
        case C::DOUBLE: component = ScanComponent::float64; return true;
        default: return false;
    }
}

// Example: {512, 512, 300} gives "512 x 512 x 300".
std::string sizeText(const std::vector<size_t>& dims) {
    std::string text;
    for (size_t i = 0; i < dims.size(); ++i) text += (i ? " x " : "") + std::to_string(dims[i]);
    return text;
}

// Size, spacing, directions and voxel type of an image the library has read the header of.
bool layoutFrom(const itk::ImageIOBase& io, ScanLayout& layout, std::string& problem) {
    const unsigned n = io.GetNumberOfDimensions();
    std::vector<size_t> dims(n);
    for (unsigned i = 0; i < n; ++i) dims[i] = io.GetDimensions(i);
    if (io.GetNumberOfComponents() != 1) {
        problem = "it has " + std::to_string(io.GetNumberOfComponents()) + " values per voxel (" +
                  itk::ImageIOBase::GetPixelTypeAsString(io.GetPixelType()) + "); only scalar volumes can be shown";
        return false;
    }
    if (!componentOf(io, layout._component)) {
        problem = "its voxels are " + itk::ImageIOBase::GetComponentTypeAsString(io.GetComponentType()) +
                  " values; 8-, 16- and 32-bit integers and 32- and 64-bit floats can be shown";
        return false;
    }
    for (unsigned i = 0; i < n; ++i) {
        // Each size must fit the int fields of the layout.
        if (dims[i] > size_t(INT_MAX)) {
            problem = "its size " + sizeText(dims) + " is too large for any volume texture";
            return false;
        }
    }
    // Axes the image lacks get size 1, spacing 1 and an identity direction row. Example: a 2D
    // image gets _size[2] = 1 and direction row (0, 0, 1).
    for (unsigned i = 0; i < 3; ++i) {
        layout._size[i] = i < n ? int(dims[i]) : 1;
        layout._spacing[i] = i < n ? io.GetSpacing(i) : 1.0;
        for (unsigned k = 0; k < 3; ++k) {
            layout._direction[i][k] = i < n && k < n ? io.GetDirection(i)[k] : (i == k ? 1.0 : 0.0);
        }
    }
    // Every dimension past the third multiplies the volume count. A zero size, or a product that
    // would pass LLONG_MAX, is refused before the multiply. Example: 64 x 64 x 32 x 10 gives 10
    // volumes.
    layout._volumes = 1;
    for (unsigned i = 3; i < n; ++i) {
        if (dims[i] == 0 || layout._volumes > LLONG_MAX / (long long)dims[i]) {
            problem = "its size " + sizeText(dims) + " holds no volume or too many to count";
            return false;
        }
        layout._volumes *= (long long)dims[i];
    }
    return true;
}

// Asks for the whole image from index zero, so `buffer` must hold every voxel of every volume.
bool readRegion(itk::ImageIOBase& io, unsigned char* buffer, std::string& problem) {
    const unsigned n = io.GetNumberOfDimensions();
    itk::ImageIORegion region(n);
    for (unsigned i = 0; i < n; ++i) {
        region.SetIndex(i, 0);
        region.SetSize(i, io.GetDimensions(i));
    }
    io.SetIORegion(region);
    try {
        io.Read(buffer);
    } catch (const itk::ExceptionObject& e) {
        problem = "its data cannot be read (" + libraryText(e) + ")";
        return false;
    }
    return true;
}

// One file of a format the library reads.
bool inspectFile(const std::string& path, const std::string& shownPath, ScanLayout& layout, LoadVoxels& load,
                 std::string& problem) {
    // The first matching suffix in the table decides the format.
    const std::string lower = lowerCase(path);
    const FormatName* format = nullptr;
    for (const FormatName& f : formatNames) {
        if (endsWith(lower, f.suffix)) {
            format = &f;
            break;
        }
    }
    if (!format) {
        if (endsWith(lower, ".raw") || endsWith(lower, ".pvm")) {
            problem = "a headerless sample file gives no size; only the catalogue's own .raw and .pvm names are "
                      "known, so describe it with a .mhd or .nhdr header that points to it";
        } else {
            problem = std::string("its extension is not one this program opens (") + ScanFileReader::supportedFormats() +
                      ")";
        }
        return false;
    }
    // The reader class follows the format name from the table.
    itk::ImageIOBase::Pointer io;
    if (std::strcmp(format->name, "NIfTI") == 0) io = itk::NiftiImageIO::New();
    else if (std::strcmp(format->name, "NRRD") == 0) io = itk::NrrdImageIO::New();
    else io = itk::MetaImageIO::New();
    try {
        if (!io->CanReadFile(path.c_str())) {
            problem = std::string("it is not a readable ") + format->name + " file (header missing, corrupt or truncated)";
            return false;
        }
        io->SetFileName(path);
        io->ReadImageInformation();
    } catch (const itk::ExceptionObject& e) {
        problem = std::string("its ") + format->name + " header cannot be read (" + libraryText(e) + ")";
        return false;
    }
    if (!layoutFrom(*io, layout, problem)) return false;
    // layoutFrom sets _size[2] to 1 for 2D input, so this rejects both 2D images and single-slice
    // volumes.
    if (io->GetNumberOfDimensions() < 3 || layout._size[2] < 2) {
        problem = "it is a 2D image (" + std::to_string(layout._size[0]) + " x " + std::to_string(layout._size[1]) +
                  "); a volume needs at least two slices";
        return false;
    }
    if (layout._volumes > 1) {
        std::printf("%s holds %lld volumes; showing the first\n", shownPath.c_str(), layout._volumes);
    }
    const bool nifti = std::strcmp(format->name, "NIfTI") == 0, meta = std::strcmp(format->name, "MetaImage") == 0;
    // Counts every volume, matching what readRegion reads.
    const size_t dataBytes = size_t(layout._size[0]) * size_t(layout._size[1]) * size_t(layout._size[2]) *
                             scanComponentBytes(layout._component) * size_t(layout._volumes);
    // The closure holds the ITK reader and runs the length check just before the read, so a short
    // NIfTI or MetaImage block is reported instead of leaving a partly filled buffer. NRRD goes
    // straight to the library.
    load = [io, path, nifti, meta, dataBytes](unsigned char* buffer, std::string& why) {
        if (nifti && !niftiDataComplete(path, dataBytes, why)) return false;
        if (meta && !metaImageDataComplete(path, dataBytes, why)) return false;
        return readRegion(*io, buffer, why);
    };
    return true;
}

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A fresh reader for each file; `io` is replaced even when reading fails.
bool readDicomHeader(const std::string& file, itk::GDCMImageIO::Pointer& io, std::string& problem) {
    io = itk::GDCMImageIO::New();
    try {
        io->SetFileName(file);
        io->ReadImageInformation();
    } catch (const itk::ExceptionObject& e) {
        problem = "the DICOM file " + file + " cannot be read (" + libraryText(e) + ")";
        return false;
    }
    return true;
}

// A folder: the DICOM series in it with the most files, its slices in position order.
bool inspectFolder(const std::string& path, const std::string& shownPath, ScanLayout& layout, LoadVoxels& load,
                   std::string& problem, const std::function<void(double)>& progress) {
    // The series with the most files wins; on a tie the strict comparison keeps the earlier one.
    std::vector<std::string> files;
    try {
        itk::GDCMSeriesFileNames::Pointer names = itk::GDCMSeriesFileNames::New();
        names->SetDirectory(path);
        const std::vector<std::string> series = names->GetSeriesUIDs();
        if (series.empty()) {
            problem = "the folder holds no DICOM series";
            return false;
        }
        std::string chosen;
        for (const std::string& uid : series) {
            std::vector<std::string> f = names->GetFileNames(uid);
            if (f.size() > files.size()) {
                files = std::move(f);
                chosen = uid;
            }
        }
        if (series.size() > 1) {
            std::printf("%s holds %zu DICOM series; showing the largest, %s (%zu files)\n", shownPath.c_str(),
                        series.size(), chosen.c_str(), files.size());
        }
    } catch (const itk::ExceptionObject& e) {
        problem = "the folder cannot be searched for DICOM files (" + libraryText(e) + ")";
        return false;
    }
    itk::GDCMImageIO::Pointer first;
    if (!readDicomHeader(files.front(), first, problem)) return false;
    if (!layoutFrom(*first, layout, problem)) return false;
    std::string modality;
    // Tag 0008|0060 is the DICOM Modality; only "CT" is taken as Hounsfield units.
    itk::ExposeMetaData<std::string>(first->GetMetaDataDictionary(), "0008|0060", modality);
    layout._hounsfield = trimmed(modality) == "CT";
    const int frames = layout._size[2];
    // A series of one file must carry all its slices as frames.
    if (files.size() == 1) {
        if (frames < 2) {
            problem = "its only DICOM series is a single 2D image (" + std::to_string(layout._size[0]) + " x " +
                      std::to_string(layout._size[1]) + "); a volume needs at least two slices";
            return false;
        }
        load = [first](unsigned char* buffer, std::string& why) { return readRegion(*first, buffer, why); };
        return true;
    }
    // A series of several files must have exactly one frame in each file.
    if (frames != 1) {
        problem = "its DICOM series mixes " + std::to_string(files.size()) + " files with several frames each";
        return false;
    }
    // The file count becomes the int slice size.
    if (files.size() > size_t(INT_MAX)) {
        problem = "its DICOM series has too many files";
        return false;
    }
    // The slice axis runs from the first slice's position to the last one's.
    itk::GDCMImageIO::Pointer last;
    // Spacing and slice direction come from the first and last files' origins. Example: 101 files
    // whose origins lie 250 mm apart give 2.5 mm spacing along the unit vector between them. A
    // zero or non-finite span keeps the first file's values.
    if (!readDicomHeader(files.back(), last, problem)) return false;
    double from[3], to[3];
    for (int k = 0; k < 3; ++k) {
        from[k] = first->GetOrigin(k);
        to[k] = last->GetOrigin(k);
    }
    const double span = distance(from, to);
    layout._size[2] = int(files.size());
    if (span > 0.0 && std::isfinite(span)) {
        layout._spacing[2] = span / double(files.size() - 1);
        for (int k = 0; k < 3; ++k) layout._direction[2][k] = (to[k] - from[k]) / span;
    }
    // Copied into locals because the closure runs after this function has returned.
    const ScanComponent component = layout._component;
    const size_t sliceBytes = size_t(layout._size[0]) * size_t(layout._size[1]) * scanComponentBytes(component);
    const int width = layout._size[0], height = layout._size[1];
    // Slice k goes at offset k * sliceBytes, in the order the series gave. Each file must match
    // the first slice's width, height, single frame and component type before it is read. Progress
    // is reported after each file.
    load = [files, component, sliceBytes, width, height, progress](unsigned char* buffer, std::string& why) {
        for (size_t k = 0; k < files.size(); ++k) {
            itk::GDCMImageIO::Pointer io;
            if (!readDicomHeader(files[k], io, why)) return false;
            ScanLayout slice;
            if (!layoutFrom(*io, slice, why)) return false;
            if (slice._size[0] != width || slice._size[1] != height || slice._size[2] != 1 ||
                slice._component != component) {
                why = "the DICOM file " + files[k] + " holds " + std::to_string(slice._size[0]) + " x " +
                      std::to_string(slice._size[1]) + " x " + std::to_string(slice._size[2]) + " " +
                      scanComponentName(slice._component) + " voxels, unlike the series' first slice";
                return false;
            }
            if (!readRegion(*io, buffer + k * sliceBytes, why)) {
                why = "the DICOM file " + files[k] + ": " + why;
                return false;
            }
            if (progress) progress(double(k + 1) / double(files.size()));
        }
        return true;
    };
    return true;
}

// Gives 0 when sysconf cannot tell.
size_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? size_t(pages) * size_t(pageSize) : 0;
}

void describeValues(const ScanLayout& layout, const ScanValueWindow& window) {
    const char* type = scanComponentName(layout._component);
    if (window._hounsfield) {
        std::printf("Values: %s CT numbers, %g to %g HU spread over 0..4095\n", type, window._low, window._high);
    } else if (window._high > window._low) {
        std::printf("Values: %s, %g to %g (0.5th to 99.9th percentile) spread over 0..4095\n", type, window._low,
                    window._high);
    } else {
        std::printf("Values: %s, all equal: the volume is empty\n", type);
    }
}

}  // namespace

// The memory budget that scanLayoutProblem checks the volume's size against.
ScanFileReader::ScanFileReader(size_t memoryBytes) : _memoryBytes(memoryBytes) {}

const char* ScanFileReader::supportedFormats() {
    return ".nrrd, .nhdr, .mha, .mhd, .nii, .nii.gz, a DICOM folder, and the catalogue's .dat, .raw and .pvm files";
}

// The samples are cleared first, so a failure leaves them empty.
bool ScanFileReader::read(VolumeDescription& d, int maxTextureSize, VolumeSamples& samples, std::string& problem,
                          const std::function<void(double)>& progress, const VolumeSizeKnown& sizeKnown) {
    std::printf("Reading volume texture from the file %s...\n", d._path.c_str());
    std::fflush(stdout);
    samples.clear();
    // Files are opened through the native path; messages show the path as given.
    const std::string path = nativePath(d._path);
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    ScanLayout layout;
    LoadVoxels load;
    if (progress) progress(0.0);
    // A folder is searched for DICOM; anything else is treated as a single file.
    const bool inspected = S_ISDIR(status.st_mode) ? inspectFolder(path, d._path, layout, load, problem, progress)
                                                   : inspectFile(path, d._path, layout, load, problem);
    if (!inspected) return false;
    // An empty problem means the layout is within the texture and memory limits.
    problem = scanLayoutProblem(layout, maxTextureSize, _memoryBytes);
    if (!problem.empty()) return false;
    describeScan(layout, d);

    const size_t bytes = size_t(layout._size[0]) * size_t(layout._size[1]) * size_t(layout._size[2]) *
                         scanComponentBytes(layout._component) * size_t(layout._volumes);
    // nothrow turns a failed allocation into a problem message instead of an exception.
    std::unique_ptr<unsigned char[]> voxels(new (std::nothrow) unsigned char[bytes]);
    if (!voxels) {
        problem = "its " + std::to_string(bytes) + " bytes of voxels cannot be allocated";
        return false;
    }
    if (!load(voxels.get(), problem)) return false;
    if (progress) progress(1.0);
    // Only now: a file that fails while its data is read must not leave the caller's
    // preparations for the size (a thread filling the graphics buffer) running into the exit.
    if (sizeKnown) sizeKnown(d);

    // The window found from the raw voxels drives the conversion and is recorded in the
    // description.
    const ScanValueWindow window = scanValueWindow(layout, voxels.get());
    convertScanVoxels(layout, voxels.get(), window, samples);
    describeValues(layout, window);
    d._valueLow = window._low;
    d._valueHigh = window._high;
    d._valueUnits = window._hounsfield ? "HU" : "value";
    if (scanOrientation(layout)._oblique) std::printf("Oblique axes: shown along the nearest patient axes\n");
    std::printf("Reading finished\n");
    std::fflush(stdout);
    return true;
}

// The memory budget is the machine's physical memory. stdout is flushed before the error goes to
// stderr, so earlier progress lines print first.
void ScanFileReader::readOrExit(VolumeDescription& d, int maxTextureSize, VolumeSamples& samples,
                                const std::function<void(double)>& progress, const VolumeSizeKnown& sizeKnown) {
    std::string problem;
    ScanFileReader reader(physicalMemory());
    if (reader.read(d, maxTextureSize, samples, problem, progress, sizeKnown)) return;
    std::fflush(stdout);
    std::fprintf(stderr, "Cannot load the volume file %s: %s.\n", d._path.c_str(), problem.c_str());
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

}  // namespace VantorEngine
