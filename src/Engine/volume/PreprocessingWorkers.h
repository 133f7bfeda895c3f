#pragma once
// What the preprocessing passes (VolumePreprocessing.cpp) and the one sweep (VolumeSweep.cpp)
// share: how many workers a pass runs, starting them, waiting for another worker's rows, and the
// per-row index check.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "volume/VolumePreprocessing.h"

namespace VantorEngine {

// Slices one worker of the sweep walks together.
constexpr int maxBand = 2;

inline int resolveThreads(int threads, int work) {
    if (threads <= 0) threads = defaultPreprocessingThreads();
    return std::max(1, std::min(threads, work));
}

// Runs body(worker) on `threads` workers, the calling thread being worker 0.
template <typename Body>
void runWorkers(int threads, Body body) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads - 1));
    for (int worker = 1; worker < threads; ++worker) workers.emplace_back(body, worker);
    body(0);
    for (std::thread& t : workers) t.join();
}

// Waits until `done` reaches `needed`: spinning first (a row takes microseconds), then yielding,
// then sleeping, so that a worker whose predecessor lost its core does not burn the core that
// predecessor could use.
inline void waitForRows(const std::atomic<int>& done, int needed) {
    for (int spins = 0; done.load(std::memory_order_acquire) < needed; ++spins) {
        if (spins < 64) continue;
        if (spins < 256) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// Byte-index checks done once per row: the first and last byte a row touches.
inline void checkByteRange(size_t first, size_t last, size_t limit) {
    if (first >= limit || last >= limit) failVolumeIndexCheck(byteIndexCheckLine);
}

}  // namespace VantorEngine
