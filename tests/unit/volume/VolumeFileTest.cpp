// Dataset file parsing and reading: header, zero-fill of short files, refusal of sizes that
// cannot work, and the report of a missing file.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "GLTestFixture.h"
#include "volume/VolumeFile.h"

using namespace VantorEngine;

namespace {

// Packs each value as two bytes, low byte first, keeping only its low 16 bits: {0x1234} gives the
// bytes 0x34, 0x12. Tests use it to build headers and sample data as they sit on disk.
std::string le16(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) {
        bytes.push_back(char(v & 0xFF));
        bytes.push_back(char((v >> 8) & 0xFF));
    }
    return bytes;
}

// Bits per sample default to 12, inside the accepted range of 7 to 16.
VolumeDescription description(const std::string& path, bool header, int w, int h, int d, int bits = 12) {
    VolumeDescription v;
    v._path = path;
    v._hasHeader = header;
    v._width = w;
    v._height = h;
    v._depth = d;
    v._bitsPerSample = bits;
    return v;
}

// Parses bytes in memory instead of a file. The texture limit defaults to 2048, and the
// description is passed by reference because a header overwrites its size.
VolumeReadResult parse(VolumeDescription& d, const std::string& bytes, VolumeSamples& samples,
                       std::string& problem, int maxTextureSize = 2048) {
    return parseVolumeFile(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), maxTextureSize,
                           samples, problem);
}

// Copies the samples into a std::vector so that EXPECT_EQ can compare them with a literal list.
std::vector<uint16_t> asVector(const VolumeSamples& samples) { return {samples.begin(), samples.end()}; }

}  // namespace

TEST(VolumeFileParse, HeaderReplacesTheDescribedSizeAndIsSkipped) {
    VolumeDescription d = description("x", true, 99, 99, 99);
    VolumeSamples samples;
    std::string problem;
    // The first three words are the header (2, 1, 3). The six after it are exactly 2 * 1 * 3
    // samples, so the 99s in the description must be replaced.
    ASSERT_EQ(parse(d, le16({2, 1, 3, 10, 20, 30, 40, 50, 60}), samples, problem), VolumeReadResult::read) << problem;
    EXPECT_EQ(d._width, 2);
    EXPECT_EQ(d._height, 1);
    EXPECT_EQ(d._depth, 3);
    EXPECT_EQ(asVector(samples), (std::vector<uint16_t>{10, 20, 30, 40, 50, 60}));
}

TEST(VolumeFileParse, ShortFilesZeroFillAndExtraBytesAreIgnored) {
    struct Case { const char* name; std::string bytes; std::vector<uint16_t> expected; };
    // Every case is described as 2 x 2 x 1, which is 4 samples or 8 bytes. The lone 0x09 after one
    // sample does not make a whole sample, so that sample reads as 0. The "high byte" case shows
    // that both bytes of each sample are kept.
    const Case cases[] = {
        {"exact", le16({1, 2, 3, 4}), {1, 2, 3, 4}},
        {"short", le16({0x1234, 7}), {0x1234, 7, 0, 0}},
        {"odd byte", le16({5}) + std::string(1, '\x09'), {5, 0, 0, 0}},
        {"empty", std::string(), {0, 0, 0, 0}},
        {"trailing", le16({1, 2, 3, 4, 5, 6}), {1, 2, 3, 4}},
        {"high byte", le16({0xFFFF, 0x0100}), {0xFFFF, 0x0100, 0, 0}},
    };
    for (const Case& k : cases) {
        VolumeDescription d = description("x", false, 2, 2, 1);
        VolumeSamples samples;
        std::string problem;
        // ASSERT_EQ stops the test at the first case whose parse is refused, and the message names
        // that case.
        ASSERT_EQ(parse(d, k.bytes, samples, problem), VolumeReadResult::read) << k.name;
        EXPECT_EQ(asVector(samples), k.expected) << k.name;
    }
}

TEST(VolumeFileParse, RefusesSizesThatCannotWork) {
    struct Case { const char* name; bool header; std::string bytes; int w, h, d, bits; VolumeReadResult result; const char* text; };
    // A header of 0 x 4 x 4 is refused as a size. Three bytes cannot hold the six-byte header, so
    // that case gets badHeader instead. 1024 x 1024 x 512 is 2^29 samples, which the index checks
    // refuse.
    const Case cases[] = {
        {"zero width in header", true, le16({0, 4, 4}), 1, 1, 1, 12, VolumeReadResult::badSize, "empty side"},
        {"zero depth in header", true, le16({4, 4, 0}), 1, 1, 1, 12, VolumeReadResult::badSize, "from the file's header"},
        {"header cut short", true, std::string("\x02\x00\x02", 3), 1, 1, 1, 12, VolumeReadResult::badHeader, "6-byte"},
        {"negative described size", false, "", -1, 4, 4, 12, VolumeReadResult::badSize, "empty side"},
        {"bits too low", false, "", 2, 2, 2, 6, VolumeReadResult::badSize, "outside 7 to 16"},
        {"bits too high", false, "", 2, 2, 2, 17, VolumeReadResult::badSize, "outside 7 to 16"},
        // 65535^3 * 4 bytes overflow the 32-bit index checks.
        {"byte index overflow", true, le16({65535, 65535, 65535}), 1, 1, 1, 12, VolumeReadResult::badSize, "32-bit"},
        {"just over the index", false, "", 1024, 1024, 512, 12, VolumeReadResult::badSize, "32-bit"},
        {"above the texture limit", true, le16({4096, 1, 1}), 1, 1, 1, 12, VolumeReadResult::badSize, "largest 3D texture"},
    };
    for (const Case& k : cases) {
        VolumeDescription d = description("x", k.header, k.w, k.h, k.d, k.bits);
        VolumeSamples samples;
        std::string problem;
        EXPECT_EQ(parse(d, k.bytes, samples, problem), k.result) << k.name;
        // Each refusal's problem text must contain the case's fragment. The message prints the
        // full text when it does not.
        EXPECT_NE(problem.find(k.text), std::string::npos) << k.name << ": " << problem;
        EXPECT_TRUE(samples.empty()) << k.name;  // refused before the list was made
    }
    // The largest count the index checks allow is accepted (checked without allocating).
    EXPECT_EQ(volumeSizeProblem(description("x", false, 1024, 1024, 511, 12), 0), "");
    EXPECT_EQ(volumeSizeProblem(description("x", false, 4096, 1, 1, 12), 0), "");
}

TEST(VolumeFileRead, ReadsTheFileLikeTheBytesAndPrintsTheLines) {
    TestSupport::TempDir dir;
    // The header declares 3 * 1 * 2 = 6 samples but only five follow, so the read zero-fills the
    // last one.
    const std::string bytes = le16({3, 1, 2, 100, 200, 300, 400, 500});  // one sample missing
    const std::string path = dir.write("ramp.dat", bytes);
    // A zero size is only a placeholder here, because the header supplies the real one.
    VolumeDescription fromFile = description(path, true, 0, 0, 0);
    VolumeSamples samples;
    std::string problem;
    // Stdout is captured so that both progress lines can be compared exactly.
    testing::internal::CaptureStdout();
    ASSERT_EQ(readVolumeFile(fromFile, 2048, samples, problem), VolumeReadResult::read) << problem;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Reading volume texture from the file " + path + "...\nReading finished\n");
    EXPECT_EQ(asVector(samples), (std::vector<uint16_t>{100, 200, 300, 400, 500, 0}));
    EXPECT_EQ(fromFile._width, 3);
    EXPECT_EQ(fromFile._depth, 2);
}

// A file that holds every sample is mapped, with the same samples, size and lines as a read;
// any other is left to the read, which zero-fills or reports it, with nothing printed.
TEST(VolumeFileMap, CompleteFilesAreMappedAndTheRestLeftToTheRead) {
    TestSupport::TempDir dir;
    struct Case {
        const char* name;
        bool header;
        std::string bytes;
        int w, h, d, maxTextureSize;
        bool mapped;
    } cases[] = {
        {"header.dat", true, le16({3, 1, 2, 100, 200, 300, 400, 500, 600}) + "x", 0, 0, 0, 2048, true},
        {"plain.raw", false, le16({7, 8, 9, 10}), 2, 2, 1, 2048, true},
        {"short.dat", true, le16({3, 1, 2, 100, 200, 300, 400, 500}) + "x", 0, 0, 0, 2048, false},
        {"shortplain.raw", false, le16({7, 8, 9}), 2, 2, 1, 2048, false},
        {"stub.dat", true, le16({3, 1}), 0, 0, 0, 2048, false},
        {"wide.dat", true, le16({3, 1, 2, 100, 200, 300, 400, 500, 600}), 0, 0, 0, 2, false},
        {"empty.raw", false, "", 1, 1, 1, 2048, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own file, named after the case, into the temporary directory.
        const std::string path = dir.write(c.name, c.bytes);
        VolumeDescription mappedDescription = description(path, c.header, c.w, c.h, c.d);
        // The copy is taken before mapping, so the read starts from the same unchanged
        // description.
        VolumeDescription readDescription = mappedDescription;
        MappedFile file;
        testing::internal::CaptureStdout();
        const uint16_t* samples = mapVolumeFile(mappedDescription, c.maxTextureSize, file);
        const std::string out = testing::internal::GetCapturedStdout();
        // The cases that are not mapped are a short file, a stub header, a width over a limit of
        // 2, and an empty file. For these the map returns nullptr and prints nothing.
        ASSERT_EQ(samples != nullptr, c.mapped);
        if (!c.mapped) {
            EXPECT_EQ(out, "");
            continue;
        }
        VolumeSamples read;
        std::string problem;
        testing::internal::CaptureStdout();
        ASSERT_EQ(readVolumeFile(readDescription, c.maxTextureSize, read, problem), VolumeReadResult::read);
        EXPECT_EQ(out, testing::internal::GetCapturedStdout());
        // The mapped pointer is compared over the read's sample count, so the trailing "x" in
        // header.dat is not included.
        EXPECT_EQ(std::vector<uint16_t>(samples, samples + read.size()), asVector(read));
        EXPECT_EQ(mappedDescription._width, readDescription._width);
        EXPECT_EQ(mappedDescription._height, readDescription._height);
        EXPECT_EQ(mappedDescription._depth, readDescription._depth);
    }
    VolumeDescription missing = description(dir.path() + "/missing.raw", false, 1, 1, 1);
    MappedFile file;
    EXPECT_EQ(mapVolumeFile(missing, 2048, file), nullptr);
}

TEST(VolumeFileRead, MissingFileNamesThePathAndHowToMakeItThenExits) {
    TestSupport::TempDir dir;
    // The path uses a backslash, and the expected message only matches the part that ends in
    // stent16.raw.
    VolumeDescription d = description(dir.path() + "\\stent16.raw", false, 512, 512, 174);
    VolumeSamples samples;
    std::string problem;
    EXPECT_EQ(readVolumeFile(d, 2048, samples, problem), VolumeReadResult::cannotOpen);
    EXPECT_TRUE(samples.empty());
    // EXPECT_EXIT runs the call in a child process and matches its stderr. The pattern (.|\n)*
    // lets the match cross lines before the generate_datasets hint.
    EXPECT_EXIT(readVolumeFileOrExit(d, 2048, samples), testing::ExitedWithCode(EXIT_FAILURE),
                "Cannot open the volume dataset file .*stent16.raw(.|\n)*generate_datasets --name stent16.raw");
}

TEST(VolumeFileRead, RefusedSizeIsReportedAndExits) {
    TestSupport::TempDir dir;
    // The header gives width 0, so the size is refused and the message quotes 0 x 16 x 16.
    const std::string path = dir.write("zero.dat", le16({0, 16, 16}));
    VolumeDescription d = description(path, true, 0, 0, 0);
    VolumeSamples samples;
    EXPECT_EXIT(readVolumeFileOrExit(d, 2048, samples), testing::ExitedWithCode(EXIT_FAILURE),
                "Cannot load the volume dataset file .*zero.dat: the size 0 x 16 x 16");
}

// The texture allocates its buffer from this call while the file is read: it must come once,
// with the header's size, before any sample is there, and never for a size that is refused.
TEST(VolumeFileRead, SizeKnownComesOnceWithTheCheckedSizeBeforeTheSamples) {
    TestSupport::TempDir dir;
    struct Case { const char* name; std::string bytes; bool exists; int calls; };
    // The first case is the only one whose size is accepted. The others have a zero size, a
    // two-byte header, or no file, and none of them may call the callback.
    const Case cases[] = {
        {"ramp.dat", le16({3, 1, 2, 100, 200, 300, 400, 500, 600}), true, 1},
        {"zero.dat", le16({0, 16, 16}), true, 0},
        {"header.dat", std::string("\x02\x00", 2), true, 0},
        {"missing.dat", "", false, 0},
    };
    for (const Case& k : cases) {
        const std::string path = k.exists ? dir.write(k.name, k.bytes) : dir.path() + "/" + k.name;
        // The description's 7 x 7 x 7 differs from the header, so seeing 3, 1, 2 in the callback
        // proves it got the header's size.
        VolumeDescription d = description(path, true, 7, 7, 7);
        VolumeSamples samples;
        std::string problem;
        int calls = 0;
        // Starts at 1, so that the zero check below only passes if the callback really ran while
        // no sample had been stored.
        size_t samplesAtCall = 1;
        VolumeDescription seen;
        testing::internal::CaptureStdout();
        // The fifth argument is passed empty. The callback records how many calls came, the size
        // it was given, and how many samples existed at that moment.
        readVolumeFile(d, 2048, samples, problem, {}, [&](const VolumeDescription& sized) {
            ++calls;
            seen = sized;
            samplesAtCall = samples.size();
        });
        // The printed lines are discarded; this test only needs them kept out of the output.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(calls, k.calls) << k.name;
        if (calls == 1) {
            EXPECT_EQ(samplesAtCall, 0u) << k.name;
            EXPECT_EQ(seen._width, 3);
            EXPECT_EQ(seen._height, 1);
            EXPECT_EQ(seen._depth, 2);
            EXPECT_EQ(asVector(samples), (std::vector<uint16_t>{100, 200, 300, 400, 500, 600}));
        }
    }
}

// Lists from 2 MiB on take the huge-page path; both paths keep their contents when the list
// grows across the threshold (each block goes back through the path it came from).
TEST(VolumeSamplesAllocator, LargeListsAreHugePageAlignedAndKeepTheirContentsWhenGrowing) {
    // At 1000 samples the list is far below the 2 MiB threshold, so it starts on the ordinary
    // path.
    VolumeSamples samples(1000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i);
    // This many samples is three samples more than hugePageBytes bytes. Growing to it moves the
    // contents from the ordinary block into a huge-page block.
    const size_t large = hugePageBytes / sizeof(uint16_t) + 3;
    samples.resize(large);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(samples.data()) % hugePageBytes, 0u);
    samples.back() = 7;
    samples.resize(3 * large);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(samples.data()) % hugePageBytes, 0u);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(samples[i], uint16_t(i));
    EXPECT_EQ(samples[large - 1], 7);
    // Swapping with an empty list releases the huge-page block through the same path that
    // allocated it.
    VolumeSamples().swap(samples);
    EXPECT_TRUE(samples.empty());
}
