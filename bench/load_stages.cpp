// Start-up stages of the real demo, measured from its console lines in fresh processes.
//
//   load_stages [--nimbrel PATH]... [--entries 0,3,7] [--runs N] [--window W H] [--rate R]
//
// An item of --entries that is not an integer is the path of a scan file (passed to the demo as
// it is, so give it absolute: the demo may run in another checkout).
//
// Each run starts the demo (default build/nimbrel) in the checkout the binary was built in (the
// parent of its build folder, when that holds resources/), so that an older build reads its own
// shaders and images; otherwise in the working directory, which must then be the repository root with a W x H window (default 256 x 192), refresh rate 60, dataset
// entry E and sampling rate R (default 20), stamps every console line as it arrives, and ends the
// demo once it prints "VantorEngine init end". Its standard output is a pseudo-terminal, so that
// every line arrives when it is written, as on a console; standard error is kept apart (the
// demo's progress display stays off) and shown only when a run fails.
//
// Stages, in milliseconds:
//   start   process start to "Reading volume texture from the file ..."
//   read    to "Converting raw data to graphics data..."
//   sweep   to "Filtering finished" (conversion, gradients, filter)
//   upload  to the next "Reading image ..." (the texture upload and what remains of the load)
//   rest    to "VantorEngine init end" (images, pipelines)
//   load    "Reading volume texture ..." to "VantorEngine init end": what a user waits for
//   cpu     processor time of the demo's process until it was ended (all threads, the software
//           renderer's included); steadier than the wall clock on a shared machine
// With several --nimbrel paths the runs alternate between them (a, b, a, b, ...), so that a
// before and an after build see the same machine. Each dataset file is read once before the
// runs, so they start with it in the page cache. Needs a display (run under xvfb-run).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "DatasetCatalogue.h"
#include "core/FilePath.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* stageNames[] = {"start", "read", "sweep", "upload", "rest", "load", "cpu"};
constexpr int stageCount = sizeof(stageNames) / sizeof(stageNames[0]);
// How long a run may take before it counts as failed: a cold 512^3 load on a busy machine
// takes seconds, never minutes.
constexpr double runTimeoutMs = 300000.0;

struct Options {
    std::vector<std::string> binaries;
    std::vector<std::string> entries{"0", "3", "7"};
    int runs = 3;
    int width = 256, height = 192;
    int rate = 20;
};

struct Run {
    bool ok = false;
    double stage[stageCount] = {};
    std::string failure;
};

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// An item that is an integer as a whole names a catalogue entry, as on the demo's command line.
bool isCatalogueIndex(const std::string& item) {
    return !item.empty() && item.find_first_not_of("0123456789") == std::string::npos;
}

std::string entryName(const std::string& entry) {
    return isCatalogueIndex(entry) ? FallowTide::datasetDescription(std::atoi(entry.c_str()))._path : entry;
}

// Reads the whole dataset file so that the runs find it in the page cache.
void warmFile(const std::string& entry) {
    const bool catalogue = isCatalogueIndex(entry);
    const std::string path = catalogue ? FallowTide::datasetDescription(std::atoi(entry.c_str()))._path : entry;
    std::FILE* f = catalogue ? VantorEngine::openFile(path, "rb") : std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "load_stages: %s is missing%s\n", path.c_str(),
                     catalogue ? (" (build/generate_datasets --index " + entry + ")").c_str() : "");
        return;
    }
    std::vector<char> chunk(size_t(8) << 20);
    while (std::fread(chunk.data(), 1, chunk.size(), f) == chunk.size()) {
    }
    std::fclose(f);
}

std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(got));
    return text;
}

// One run of `binary` on `entry`: the stage times from the console lines.
Run runOnce(const std::string& binary, const std::string& entry, const Options& options) {
    Run run;
    char errorName[] = "/tmp/load-stages-stderr-XXXXXX";
    const int errorFd = mkstemp(errorName);
    if (errorFd < 0) {
        run.failure = "cannot create a file for standard error";
        return run;
    }
    unlink(errorName);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        close(errorFd);
        run.failure = "cannot open a pseudo-terminal";
        return run;
    }
    const std::vector<std::string> args = {binary,
                                           std::to_string(options.width),
                                           std::to_string(options.height),
                                           "60",
                                           "0",
                                           entry,
                                           std::to_string(options.rate)};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, STDOUT_FILENO);
        dup2(errorFd, STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        close(master);
        close(slave);
        // The binary's own checkout, so an older build is not handed newer shaders.
        char resolved[PATH_MAX];
        if (realpath(binary.c_str(), resolved)) {
            const std::string path = resolved;
            const std::string buildDir = path.substr(0, path.rfind('/'));
            const std::string checkout = buildDir.substr(0, buildDir.rfind('/'));
            if (!checkout.empty() && access((checkout + "/resources").c_str(), F_OK) == 0 &&
                chdir(checkout.c_str()) == 0) {
                argv[0] = resolved;
                execv(resolved, argv.data());
            }
        }
        execv(binary.c_str(), argv.data());
        std::fprintf(stderr, "cannot start %s: %s\n", binary.c_str(), std::strerror(errno));
        _exit(127);
    }
    close(slave);

    // Time stamps of the lines that bound the stages; unset until seen.
    Clock::time_point reading{}, converting{}, filtered{}, image{}, initEnd{};
    bool seenReading = false, seenConverting = false, seenFiltered = false, seenImage = false, seenEnd = false;
    std::string pending;
    char chunk[4096];
    while (!seenEnd) {
        pollfd p{master, POLLIN, 0};
        const int left = int(runTimeoutMs - msBetween(start, Clock::now()));
        if (left <= 0 || poll(&p, 1, left) <= 0) break;
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0) break;  // the demo ended (the pseudo-terminal reports an error then)
        const Clock::time_point now = Clock::now();
        pending.append(chunk, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();  // the terminal's line ending
            if (!seenReading && startsWith(line, "Reading volume texture from the file")) {
                reading = now;
                seenReading = true;
            } else if (seenReading && !seenConverting && startsWith(line, "Converting raw data")) {
                converting = now;
                seenConverting = true;
            } else if (seenConverting && !seenFiltered && line == "Filtering finished") {
                filtered = now;
                seenFiltered = true;
            } else if (seenFiltered && !seenImage && startsWith(line, "Reading image")) {
                image = now;
                seenImage = true;
            } else if (line == "VantorEngine init end") {
                initEnd = now;
                seenEnd = true;
            }
        }
    }
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    close(master);

    if (seenEnd && seenImage) {
        run.ok = true;
        run.stage[0] = msBetween(start, reading);
        run.stage[1] = msBetween(reading, converting);
        run.stage[2] = msBetween(converting, filtered);
        run.stage[3] = msBetween(filtered, image);
        run.stage[4] = msBetween(image, initEnd);
        run.stage[5] = msBetween(reading, initEnd);
        run.stage[6] = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    } else {
        run.failure = seenEnd ? "no \"Reading image\" line after the volume" : "no \"VantorEngine init end\" line";
        const std::string errors = readAll(errorFd);
        if (!errors.empty()) run.failure += "; standard error:\n" + errors;
    }
    close(errorFd);
    return run;
}

std::vector<std::string> parseEntries(const char* text) {
    std::vector<std::string> entries;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) entries.push_back(item);
    return entries;
}

void printRow(const char* label, const double* values) {
    std::printf("  %-8s", label);
    for (int s = 0; s < stageCount; ++s) std::printf(" %8.0f", values[s]);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--nimbrel" && i + 1 < argc) options.binaries.push_back(argv[++i]);
        else if (a == "--entries" && i + 1 < argc) options.entries = parseEntries(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) options.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--window" && i + 2 < argc) {
            options.width = std::atoi(argv[++i]);
            options.height = std::atoi(argv[++i]);
        } else if (a == "--rate" && i + 1 < argc) options.rate = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: load_stages [--nimbrel PATH]... [--entries 0,3,7] [--runs N] [--window W H] "
                         "[--rate R]\n");
            return 2;
        }
    }
    if (options.binaries.empty()) options.binaries.push_back("build/nimbrel");
    for (const std::string& entry : options.entries) {
        if (isCatalogueIndex(entry) && std::atoi(entry.c_str()) >= FallowTide::datasetCatalogueSize()) {
            std::fprintf(stderr, "load_stages: no catalogue entry %s\n", entry.c_str());
            return 2;
        }
    }

    bool allOk = true;
    for (const std::string& entry : options.entries) {
        warmFile(entry);
        std::printf("Entry %s (%s), milliseconds:\n", entry.c_str(), entryName(entry).c_str());
        std::printf("  %-8s", "run");
        for (int s = 0; s < stageCount; ++s) std::printf(" %8s", stageNames[s]);
        std::printf("   binary\n");
        std::fflush(stdout);
        std::vector<std::vector<Run>> runs(options.binaries.size());
        for (int r = 0; r < options.runs; ++r) {
            for (size_t b = 0; b < options.binaries.size(); ++b) {
                Run run = runOnce(options.binaries[b], entry, options);
                if (run.ok) {
                    std::printf("  %-8d", r + 1);
                    for (int s = 0; s < stageCount; ++s) std::printf(" %8.0f", run.stage[s]);
                    std::printf("   %s\n", options.binaries[b].c_str());
                } else {
                    std::printf("  %-8d failed: %s   %s\n", r + 1, run.failure.c_str(), options.binaries[b].c_str());
                    allOk = false;
                }
                std::fflush(stdout);
                runs[b].push_back(run);
            }
        }
        // Lowest, median and highest of each stage over the successful runs, per binary.
        for (size_t b = 0; b < options.binaries.size(); ++b) {
            std::vector<const Run*> ok;
            for (const Run& run : runs[b])
                if (run.ok) ok.push_back(&run);
            if (ok.empty()) continue;
            std::printf("  %s, %zu run(s):\n", options.binaries[b].c_str(), ok.size());
            double low[stageCount], median[stageCount], high[stageCount];
            for (int s = 0; s < stageCount; ++s) {
                std::vector<double> values;
                for (const Run* run : ok) values.push_back(run->stage[s]);
                std::sort(values.begin(), values.end());
                low[s] = values.front();
                high[s] = values.back();
                const size_t n = values.size();
                median[s] = n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
            }
            printRow("lowest", low);
            printRow("median", median);
            printRow("highest", high);
        }
        std::printf("\n");
    }
    return allOk ? 0 : 1;
}
