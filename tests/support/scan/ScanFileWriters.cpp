/*
 * Writes scan volumes and single DICOM slices to disk through ITK's own image writers for the
 * reader tests. writeScanFile picks a writer from the lower-cased extension, while writeDicomSlice
 * fills a GDCM tag dictionary and a one-slice ScanImage; both then call the shared write helper.
 * That helper sets the geometry, the component type and a region covering the whole image, writes
 * the header before the voxels, and turns an ITK exception into false plus its description.
 */
#include "scan/ScanFileWriters.h"

#include <cctype>

#include "scan/ItkHeaders.h"

namespace TestSupport {

namespace {

using VantorEngine::ScanComponent;

// Maps each ScanComponent to ITK's enum; a value outside the switch falls through to the unknown
// component type.
itk::IOComponentEnum libraryComponent(ScanComponent c) {
    using C = itk::IOComponentEnum;
    switch (c) {
        case ScanComponent::uint8: return C::UCHAR;
        case ScanComponent::int8: return C::CHAR;
        case ScanComponent::uint16: return C::USHORT;
        case ScanComponent::int16: return C::SHORT;
        case ScanComponent::uint32: return C::UINT;
        case ScanComponent::int32: return C::INT;
        case ScanComponent::float32: return C::FLOAT;
        case ScanComponent::float64: return C::DOUBLE;
    }
    return C::UNKNOWNCOMPONENTTYPE;
}

// The size check comes first, so a suffix longer than the text returns false instead of making the
// subtraction wrap.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The dimension count comes from image.size alone, so a non-empty spacing, origin or direction
// must hold at least that many entries, and voxels must hold the product of the sides.
bool write(itk::ImageIOBase& io, const std::string& path, const ScanImage& image, std::string& problem) {
    const unsigned n = unsigned(image.size.size());
    io.SetNumberOfDimensions(n);
    itk::ImageIORegion region(n);
    for (unsigned i = 0; i < n; ++i) {
        io.SetDimensions(i, image.size[i]);
        io.SetSpacing(i, image.spacing.empty() ? 1.0 : image.spacing[i]);
        io.SetOrigin(i, image.origin.empty() ? 0.0 : image.origin[i]);
        std::vector<double> axis(n, 0.0);
        axis[i] = 1.0;
        // With no direction given, column i is the unit vector on axis i, which builds an identity
        // matrix column by column.
        io.SetDirection(i, image.direction.empty() ? axis : image.direction[i]);
        region.SetIndex(i, 0);
        region.SetSize(i, image.size[i]);
    }
    io.SetComponentType(libraryComponent(image.component));
    io.SetPixelType(itk::IOPixelEnum::SCALAR);
    io.SetNumberOfComponents(1);
    io.SetUseCompression(image.compress);
    io.SetFileName(path);
    // The region starts at index 0 on every axis and spans the full size, so one Write call covers
    // the whole image.
    io.SetIORegion(region);
    // Only itk::ExceptionObject is caught; any other exception passes up to the test.
    try {
        io.WriteImageInformation();
        io.Write(image.voxels);
    } catch (const itk::ExceptionObject& e) {
        problem = e.GetDescription();
        return false;
    }
    return true;
}

}  // namespace

// Only a lower-cased copy is matched, so "SCAN.NII.GZ" still finds the NIfTI writer, while the
// file itself is written under the name as given.
bool writeScanFile(const std::string& name, const ScanImage& image, std::string& problem) {
    std::string path = name;
    for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
    itk::ImageIOBase::Pointer io;
    if (endsWith(path, ".nii") || endsWith(path, ".nii.gz")) io = itk::NiftiImageIO::New();
    else if (endsWith(path, ".nrrd") || endsWith(path, ".nhdr")) io = itk::NrrdImageIO::New();
    else if (endsWith(path, ".mha") || endsWith(path, ".mhd")) io = itk::MetaImageIO::New();
    else {
        // An unknown extension fails before any file is created, with the lower-cased path in the
        // message.
        problem = "no writer for " + path;
        return false;
    }
    return write(*io, name, image, problem);
}

// Builds a three-dimensional image with a single slice, so z can be carried as the third origin
// coordinate.
bool writeDicomSlice(const std::string& path, int width, int height, const std::vector<int16_t>& values, double z,
                     const std::string& seriesUid, const std::string& modality, double slope, double intercept,
                     std::string& problem, double pixelSpacing) {
    itk::GDCMImageIO::Pointer io = itk::GDCMImageIO::New();
    itk::MetaDataDictionary& tags = io->GetMetaDataDictionary();
    itk::EncapsulateMetaData<std::string>(tags, "0008|0060", modality);
    itk::EncapsulateMetaData<std::string>(tags, "0028|0004", "MONOCHROME2");
    itk::EncapsulateMetaData<std::string>(tags, "0020|000e", seriesUid);
    // The study UID is the series UID with ".1" appended, so slices written with one series UID
    // also share a study.
    itk::EncapsulateMetaData<std::string>(tags, "0020|000d", seriesUid + ".1");
    itk::EncapsulateMetaData<std::string>(tags, "0028|1053", std::to_string(slope));
    itk::EncapsulateMetaData<std::string>(tags, "0028|1052", std::to_string(intercept));
    // Tells GDCM to write the UIDs from the dictionary rather than generate new ones, which keeps
    // slices of one call series together.
    io->KeepOriginalUIDOn();
    ScanImage image;
    image.component = ScanComponent::int16;
    image.size = {size_t(width), size_t(height), 1};
    image.spacing = {pixelSpacing, pixelSpacing, 1.0};
    image.origin = {0.0, 0.0, z};
    // The image only points into values, which is enough because write finishes before the
    // function returns.
    image.voxels = values.data();
    return write(*io, path, image, problem);
}

}  // namespace TestSupport
