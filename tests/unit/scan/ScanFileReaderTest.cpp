// Scan files in each format, written by the image library's own writers, read back through
// ScanFileReader: the same samples and box as the voxels give in memory, DICOM slices in
// position order whatever their file names, and a clear reason for every file that cannot be
// shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GLTestFixture.h"
#include "scan/ScanFileReader.h"
#include "scan/ScanFileWriters.h"
#include "scan/ScanLayout.h"

using namespace VantorEngine;
using TestSupport::ScanImage;

namespace {

// Everything one read produces, kept after the reader is gone so a test can compare samples, box
// and messages; ok holds read's return value.
struct ReadResult {
    bool ok = false;
    VolumeDescription description;
    std::vector<uint16_t> samples;
    std::string problem;
    std::string out;  // standard output while reading
};

// Marks the description as a scan file with the given path, reads it through a ScanFileReader
// built with the given memory figure, and keeps whatever the reader printed. The samples are
// copied into a plain vector so that EXPECT_EQ can compare and print them.
ReadResult readScan(const std::string& path, int maxTextureSize = 2048, size_t memory = 0) {
    ReadResult r;
    r.description._path = path;
    r.description._scanFile = true;
    VolumeSamples samples;
    ScanFileReader reader(memory);
    // CaptureStdout and GetCapturedStdout work as a pair around read, so the progress lines
    // printed during the read end up in out.
    testing::internal::CaptureStdout();
    r.ok = reader.read(r.description, maxTextureSize, samples, r.problem);
    r.out = testing::internal::GetCapturedStdout();
    r.samples.assign(samples.begin(), samples.end());
    return r;
}

// A lopsided 5 x 4 x 3 volume with every voxel different: any change of order shows.
std::vector<int16_t> lopsided(int volumes = 1) {
    std::vector<int16_t> v(5 * 4 * 3 * volumes);
    // Within one 60-voxel volume the values rise by 7, so all are multiples of 7. Each later
    // volume is shifted down by 100: i = 60 gives 420 - 100 = 320, which is 5 mod 7, and i = 120
    // gives 640, which is 3 mod 7. So no two voxels of three volumes are equal.
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(7 * i - 100 * (i / 60));
    return v;
}

}  // namespace

// The expected samples and box come from running convertScanVoxels and describeScan on the same
// voxels in memory. Each format, plain or compressed and with an attached or detached header, must
// therefore only reproduce that in-memory result.
TEST(ScanFileReaderFormats, EachFormatGivesWhatItsVoxelsGive) {
    TestSupport::TempDir dir;
    const std::vector<int16_t> voxels = lopsided();
    ScanImage image;
    image.component = ScanComponent::int16;
    image.size = {5, 4, 3};
    image.spacing = {0.5, 1.0, 2.5};
    image.voxels = voxels.data();

    // The layout mirrors the image's component, size and spacing and keeps the default direction,
    // as the straight image is written.
    ScanLayout layout;
    layout._component = ScanComponent::int16;
    for (int i = 0; i < 3; ++i) {
        layout._size[i] = int(image.size[i]);
        layout._spacing[i] = image.spacing[i];
    }
    VolumeSamples expected;
    convertScanVoxels(layout, voxels.data(), scanValueWindow(layout, voxels.data()), expected);
    VolumeDescription expectedBox;
    describeScan(layout, expectedBox);

    struct Format { const char* name; bool compress; };
    const Format formats[] = {{"a.nrrd", false}, {"b.nrrd", true}, {"c.nhdr", false}, {"d.mha", false},
                              {"e.mhd", true},   {"f.nii", false}, {"g.nii.gz", true}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        image.compress = f.compress;
        std::string problem;
        ASSERT_TRUE(TestSupport::writeScanFile(dir.file(f.name), image, problem)) << problem;
        const ReadResult r = readScan(dir.file(f.name));
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_EQ(r.samples, std::vector<uint16_t>(expected.begin(), expected.end()));
        EXPECT_EQ(r.description._width, expectedBox._width);
        EXPECT_EQ(r.description._height, expectedBox._height);
        EXPECT_EQ(r.description._depth, expectedBox._depth);
        EXPECT_EQ(r.description._scale, expectedBox._scale);
        // Whatever the stored type, samples are spread over 12 bits.
        EXPECT_EQ(r.description._bitsPerSample, 12);
        EXPECT_EQ(r.description._path, dir.file(f.name));
        // rfind with position 0 only matches at the start, so the "Reading volume" line must be
        // the very first output.
        EXPECT_EQ(r.out.rfind("Reading volume texture from the file " + dir.file(f.name) + "...\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Reading finished\n"), std::string::npos);
    }
}

// The file holds three 5 x 4 x 3 volumes. Reading it must give the same samples as a 3D file made
// of its first volume, and must say how many volumes it holds.
TEST(ScanFileReaderFormats, FourDimensionalFileShowsItsFirstVolume) {
    TestSupport::TempDir dir;
    const std::vector<int16_t> voxels = lopsided(3);
    // 60 = 5 x 4 x 3, the first volume's voxels in storage order.
    const std::vector<int16_t> first(voxels.begin(), voxels.begin() + 60);
    ScanImage image;
    image.size = {5, 4, 3, 3};
    image.voxels = voxels.data();
    ScanImage single;
    single.size = {5, 4, 3};
    single.voxels = first.data();
    for (const char* name : {"series.nii", "series.nrrd", "series.mha"}) {
        SCOPED_TRACE(name);
        std::string problem;
        ASSERT_TRUE(TestSupport::writeScanFile(dir.file(name), image, problem)) << problem;
        ASSERT_TRUE(TestSupport::writeScanFile(dir.file(std::string("first-") + name), single, problem)) << problem;
        const ReadResult r = readScan(dir.file(name));
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_NE(r.out.find(dir.file(name) + " holds 3 volumes; showing the first"), std::string::npos) << r.out;
        EXPECT_EQ(r.samples, readScan(dir.file(std::string("first-") + name)).samples);
    }
}

// Both files hold the same voxels. The turned one is only 20 degrees off, so each of its axes
// still lies nearest the same patient axis and the samples must match exactly. Only the turned
// file prints the oblique note.
TEST(ScanFileReaderFormats, ObliqueFileIsShownAlongTheNearestAxesAndSaysSo) {
    TestSupport::TempDir dir;
    const std::vector<int16_t> voxels = lopsided();
    const double c = 0.9396926, s = 0.3420201;  // 20 degrees about the patient's z
    ScanImage image;
    image.size = {5, 4, 3};
    image.voxels = voxels.data();
    ScanImage turned = image;
    turned.direction = {{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}};
    std::string problem;
    ASSERT_TRUE(TestSupport::writeScanFile(dir.file("straight.nrrd"), image, problem)) << problem;
    ASSERT_TRUE(TestSupport::writeScanFile(dir.file("turned.nrrd"), turned, problem)) << problem;
    const ReadResult straight = readScan(dir.file("straight.nrrd")), oblique = readScan(dir.file("turned.nrrd"));
    ASSERT_TRUE(straight.ok && oblique.ok) << straight.problem << oblique.problem;
    EXPECT_EQ(oblique.samples, straight.samples);
    EXPECT_NE(oblique.out.find("Oblique axes: shown along the nearest patient axes"), std::string::npos) << oblique.out;
    EXPECT_EQ(straight.out.find("Oblique"), std::string::npos);
}

// Slice k lies at z = 3k and holds 100k HU, stored as 1024 + 100k with the intercept -1024.
// The file names run in another order than the positions.
TEST(ScanFileReaderDicom, SlicesInPositionOrderWithRescaleApplied) {
    TestSupport::TempDir dir;
    const int w = 4, h = 3, slices = 6;
    // names[k] receives slice k, so in file-name order IM0000 holds slice 3. Only sorting by
    // position gives the right order.
    const char* names[slices] = {"IM0004", "IM0001", "IM0005", "IM0000", "IM0003", "IM0002"};
    for (int k = 0; k < slices; ++k) {
        std::vector<int16_t> hu(w * h, int16_t(100 * k));
        std::string problem;
        ASSERT_TRUE(TestSupport::writeDicomSlice(dir.file(names[k]), w, h, hu, 3.0 * k, "1.2.3.4.5", "CT", 1.0,
                                                 -1024.0, problem))
            << problem;
    }
    // Giving a folder as the path makes the reader gather the DICOM slices inside it.
    const ReadResult r = readScan(dir.path());
    ASSERT_TRUE(r.ok) << r.problem;
    ASSERT_EQ(r.description._depth, slices);
    EXPECT_NE(r.out.find("CT numbers"), std::string::npos) << r.out;
    // Shown z runs from head to feet: shown slice j is slice k = 5 - j.
    for (int j = 0; j < slices; ++j) {
        const int k = slices - 1 - j;
        const double hu = 100.0 * k;
        // Each pixel of a slice holds the same value, so the first sample of each shown slice is
        // enough. The expected value maps the CT window linearly onto 0..4095 and rounds with +
        // 0.5.
        const uint16_t want = uint16_t((hu - hounsfieldWindowLow) / (hounsfieldWindowHigh - hounsfieldWindowLow) * 4095.0 + 0.5);
        // j * w * h is the index of the first voxel of shown slice j.
        EXPECT_EQ(r.samples[size_t(j) * w * h], want) << "shown slice " << j;
    }
    // 4 x 0.5 by 3 x 0.5 by 6 x 3: the slice axis is the longest.
    EXPECT_FLOAT_EQ(r.description._scale.z, 1.0f);
    // The scale is each side's physical length over the longest one: 4 x 0.5 = 2 against 6 x 3 =
    // 18.
    EXPECT_FLOAT_EQ(r.description._scale.x, 2.0f / 18.0f);
}

// The larger series is the one with more files: 5 slices of 4 x 4 (80 pixels) win over 3 slices of
// 8 x 8 (192 pixels).
TEST(ScanFileReaderDicom, TwoSeriesShowTheLarger) {
    TestSupport::TempDir dir;
    std::string problem;
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(TestSupport::writeDicomSlice(dir.file("big" + std::to_string(k)), 4, 4, std::vector<int16_t>(16, 50),
                                                 k, "1.2.3.9", "MR", 1.0, 0.0, problem))
            << problem;
    }
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(TestSupport::writeDicomSlice(dir.file("small" + std::to_string(k)), 8, 8,
                                                 std::vector<int16_t>(64, 50), k, "1.2.3.7", "MR", 1.0, 0.0, problem))
            << problem;
    }
    const ReadResult r = readScan(dir.path());
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.description._depth, 5);
    EXPECT_EQ(r.description._width, 4);
    EXPECT_NE(r.out.find("holds 2 DICOM series; showing the largest, 1.2.3.9 (5 files)"), std::string::npos) << r.out;
    // The series' modality is MR, so its values are not read as CT numbers and no CT message
    // appears.
    EXPECT_EQ(r.out.find("CT numbers"), std::string::npos) << "an MR series is not windowed as CT";
}

// Each case must fail, leave no samples, and give a problem that contains the listed reason.
TEST(ScanFileReaderRefuses, EveryBadInputWithItsReason) {
    TestSupport::TempDir dir;
    const std::vector<int16_t> voxels = lopsided(3);
    std::string problem;
    // EXPECT_TRUE is used because an ASSERT cannot sit in a lambda that returns a value. The
    // 180-voxel buffer covers every size used below, 60 voxels at most.
    auto written = [&](const std::string& name, std::vector<size_t> size, bool compress = false) {
        ScanImage image;
        image.size = std::move(size);
        image.voxels = voxels.data();
        image.compress = compress;
        EXPECT_TRUE(TestSupport::writeScanFile(dir.file(name), image, problem)) << problem;
        return dir.file(name);
    };
    // Removes drop bytes from the end of the file, which cuts into the data block or header.
    auto cut = [&](const std::string& path, size_t drop) {
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - drop);
        return path;
    };
    auto text = [&](const std::string& name, const std::string& contents) { return dir.write(name, contents); };
    std::filesystem::create_directory(dir.file("empty"));
    std::filesystem::create_directory(dir.file("notes"));
    text("notes/readme.txt", "no images here\n");
    // Detached headers need their data file to exist before the header is taken as read.
    text("huge.raw", "");
    text("vector.raw", "");
    std::filesystem::create_directory(dir.file("single"));
    ASSERT_TRUE(TestSupport::writeDicomSlice(dir.file("single/only"), 4, 4, std::vector<int16_t>(16, 1), 0.0, "1.2.3",
                                             "CT", 1.0, 0.0, problem));

    struct Case {
        const char* name;
        std::string path;
        const char* reason;  // substring of the problem
    };
    // The 120-byte blocks are 60 voxels of 2 bytes, so dropping 20 leaves 100. In the cut2 case,
    // the comma expression writes cut2.mhd and its data file cut2.raw, shortens the .raw, and
    // yields the header's path; the comma operator runs these steps left to right. A size of {5,
    // 4, 1} counts as a 2D image just like {5, 4}.
    const Case cases[] = {
        {"missing path", dir.file("nowhere.nii"), "No such file or directory"},
        {"empty folder", dir.file("empty"), "holds no DICOM series"},
        {"folder without DICOM", dir.file("notes"), "holds no DICOM series"},
        {"a single DICOM slice", dir.file("single"), "single 2D image"},
        {"corrupt NRRD header", text("bad.nrrd", "NRRD0004\ntype: nonsense\ndimension: three\n\n"), "NRRD header cannot be read"},
        {"not a NIfTI file", text("bad.nii", "this is not a NIfTI header"), "not a readable NIfTI file"},
        {"truncated NIfTI header", cut(written("short.nii", {5, 4, 3}), 300), "NIfTI"},
        {"MetaImage header without size", text("bad.mha", "ObjectType = Image\nElementType = MET_SHORT\nElementDataFile = LOCAL\n"), "MetaImage"},
        {"truncated NRRD data", cut(written("cut.nrrd", {5, 4, 3}), 20), "data cannot be read"},
        {"truncated gzip NIfTI data", cut(written("cut.nii.gz", {5, 4, 3}, true), 20), "data block ends after"},
        {"truncated NIfTI data", cut(written("cut.nii", {5, 4, 3}), 20), "data block ends after 100 of 120 bytes"},
        {"truncated MetaImage data", cut(written("cut.mha", {5, 4, 3}), 20), "data block ends after 100 of 120 bytes"},
        {"truncated MetaImage data file", (written("cut2.mhd", {5, 4, 3}), cut(dir.file("cut2.raw"), 20), dir.file("cut2.mhd")),
         "data block ends after 100 of 120 bytes"},
        {"2D image", written("flat.nrrd", {5, 4}), "2D image (5 x 4)"},
        {"one slice", written("slice.nii", {5, 4, 1}), "2D image (5 x 4)"},
        {"absurd declared size", text("huge.nhdr", "NRRD0004\ntype: short\ndimension: 3\nsizes: 60000 60000 60000\n"
                                                              "encoding: raw\nendian: little\ndata file: huge.raw\n"),
         "32-bit buffer index"},
        {"unknown extension", text("scan.xyz", "whatever"), "extension is not one this program opens"},
        {"headerless raw", text("own.raw", std::string(64, '\0')), "headerless sample file"},
        {"vector voxels", text("vector.nhdr", "NRRD0004\ntype: float\ndimension: 4\nsizes: 3 4 4 4\nkinds: vector domain domain domain\n"
                                              "encoding: raw\nendian: little\ndata file: vector.raw\n"),
         "values per voxel"},
    };
    // Nothing was written before this loop, because every path was built when the cases array was
    // set up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = readScan(c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.samples.empty());
        EXPECT_NE(r.problem.find(c.reason), std::string::npos) << r.problem;
    }
}

TEST(ScanFileReaderRefuses, SizeBeyondMemoryBeforeAnythingIsAllocated) {
    // The header promises 512 MiB of floats that are not there: the size is refused from the
    // header alone, so the missing data block is never looked for.
    TestSupport::TempDir dir;
    // 512^3 floats of 4 bytes each is 512 MiB, half the 1 GiB limit passed below, yet the reader
    // must still refuse. Its own estimate therefore counts more than the raw floats.
    const std::string path = dir.write("big.nhdr", "NRRD0004\ntype: float\ndimension: 3\nsizes: 512 512 512\n"
                                                    "encoding: raw\nendian: little\ndata file: empty.raw\n");
    // The empty data file exists so that the header is otherwise complete and only the size check
    // can fail.
    dir.write("empty.raw", "");
    const ReadResult r = readScan(path, 2048, size_t(1) << 30);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.problem.find("MiB of memory"), std::string::npos) << r.problem;
}
