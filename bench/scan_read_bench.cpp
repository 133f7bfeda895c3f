// Times reading a scan file through ScanFileReader (the image library, the value window, the
// reorientation into samples) against reading a catalogue-layout file of the same size with the
// engine's own reader, alternating the two, with wall-clock and processor time of each read.
//
//   scan_read_bench SCAN DAT [REPEAT]
//
// Make the pair with write_scan_file (same volume in both):
//   build/write_scan_file bench.nii --size 256 --type uint16
//   build/write_scan_file bench.dat --size 256 --type uint16
// Both files are read once before timing, so both come from the page cache.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/ScanFileReader.h"
#include "volume/VolumeFile.h"

namespace {

using namespace VantorEngine;

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct Timing {
    double wall, processor;
};

template <typename F>
Timing timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processorSeconds();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processorSeconds() - cpu};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: scan_read_bench SCAN DAT [REPEAT]\n");
        return 2;
    }
    const std::string scan = argv[1], dat = argv[2];
    const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    auto readScan = [&] {
        VolumeDescription d;
        d._path = scan;
        d._scanFile = true;
        VolumeSamples samples;
        std::string problem;
        ScanFileReader reader;
        if (!reader.read(d, 0, samples, problem)) {
            std::fprintf(stderr, "%s: %s\n", scan.c_str(), problem.c_str());
            std::exit(1);
        }
    };
    auto readDat = [&] {
        VolumeDescription d;
        d._path = dat;
        d._hasHeader = true;
        d._bitsPerSample = 12;
        VolumeSamples samples;
        std::string problem;
        if (readVolumeFile(d, 0, samples, problem) != VolumeReadResult::read) {
            std::fprintf(stderr, "%s: %s\n", dat.c_str(), problem.c_str());
            std::exit(1);
        }
    };
    // The readers print their console lines; they go to standard error's neighbour, not here.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    readScan();
    readDat();
    std::vector<double> scanWall, scanCpu, datWall, datCpu;
    for (int i = 0; i < repeat; ++i) {
        const Timing s = timed(readScan), d = timed(readDat);
        scanWall.push_back(s.wall);
        scanCpu.push_back(s.processor);
        datWall.push_back(d.wall);
        datCpu.push_back(d.processor);
    }
    std::fprintf(stderr, "median of %d reads   wall ms  processor ms\n", repeat);
    std::fprintf(stderr, "%-20s %8.1f %13.1f\n", "scan file", median(scanWall) * 1e3, median(scanCpu) * 1e3);
    std::fprintf(stderr, "%-20s %8.1f %13.1f\n", "catalogue .dat", median(datWall) * 1e3, median(datCpu) * 1e3);
    return 0;
}
