#pragma once
// The CPU passes that turn 16-bit dataset samples into the volume texture's voxels:
// 7-bit density with the description's flips, central-difference gradients and their
// in-place 3 x 3 x 3 smoothing. Pure functions over buffers (no GL, no console output),
// spread over worker threads; results do not depend on the thread count.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "volume/VolumeDescription.h"

namespace VantorEngine {

// Bytes per voxel of the graphics buffer: gradient x, y, z, then density.
constexpr int colorChannels = 4;
constexpr int densityChannel = 3;

// Source lines that the failed buffer-index checks are reported with.
constexpr int voxelIndexCheckLine = 409;
constexpr int byteIndexCheckLine = 421;

// Clamps each coordinate into the volume (and channel into 0..3) and returns the byte
// index channel + 4 * (x + width * (y + height * z)).
int voxelIndex(int x, int y, int z, int channel, int width, int height, int depth);

// Reports the failed index check of `line` on standard error and stops the program.
[[noreturn]] void failVolumeIndexCheck(int line);

// Number of worker threads the passes use when asked for 0: the hardware's, at least 1.
int defaultPreprocessingThreads();

// The description's sizes must already have passed volumeSizeProblem (VolumeFile.h).
// `samples` holds width * height * depth samples in file order; every voxel of `buffer`
// (width * height * depth * colorChannels bytes) is written, so it may be uninitialised.
void convertRawData(const VolumeDescription& description, const uint16_t* samples, int8_t* buffer,
                    int threads = 0);

// Channels 0..2 of every voxel = central difference of the density (channel 3) along x, y, z,
// one-sided at the borders; channel 3 is left as it is.
void computeGradients(const VolumeDescription& description, int8_t* buffer, int threads = 0);

// In-place average of channels 0..2 over each voxel's in-volume 3 x 3 x 3 neighbourhood, walking
// z, then y, then x: neighbours earlier in the walk contribute their already-filtered values.
void filterGradients(const VolumeDescription& description, int8_t* buffer, int threads = 0);

// Conversion, gradients and filter in one sweep over the buffer: the same bytes as
// convertRawData, computeGradients and filterGradients in turn. A row receives its unfiltered
// gradients a row or two before it is filtered, so it is written twice while it is still in
// the cache and reaches memory once; the worker that computes a row is the first to touch it.
void preprocessVolume(const VolumeDescription& description, const uint16_t* samples, int8_t* buffer,
                      int threads = 0);

// Receives slices first .. first + count - 1 of the finished volume, whole and laid out as in
// the graphics buffer; the memory is reused once the call returns.
using FinishedSlices = std::function<void(int first, int count, const int8_t* slices)>;

// Receives row y of slice z once it is final, on the worker thread that finished it, before the
// slice can be handed out; the row (width voxels) is still in that worker's cache.
using FinishedRow = std::function<void(int z, int y, const int8_t* row)>;

// Slices a ring for preprocessVolumeInSlabs needs so that `threads` workers (0: the default
// number) never wait for each other's places: the two slices each worker walks together, plus
// the slice after the newest and the one being handed out. A smaller ring, of 3 slices at
// least, runs fewer workers or walks one slice at a time.
int minimumRingSlices(int threads);

// Slices of the ring a load fills with `threads` workers (0: the default number): about
// `targetBytes`, so that the workers seldom wait for the slices to be taken while the ring stays
// in use rather than being fresh memory; at least minimumRingSlices(threads), at most the depth.
constexpr size_t ringTargetBytes = size_t(32) << 20;
int loadRingSlices(const VolumeDescription& description, int threads, size_t targetBytes = ringTargetBytes);

// The same sweep into a ring of `ringSlices` slices instead of a whole buffer, so that the
// volume never has to exist in memory at once: `threads` worker threads compute while the
// calling thread hands every slice to `finished` as soon as it is final, in order from slice 0,
// several at a time when they are ready and lie together in the ring. `finished` runs only on
// the calling thread; `finishedRow`, when given, on the workers, for every row, and rows of slice
// z + ringSlices come only after slice z was handed out. ringSlices is at most the depth.
void preprocessVolumeInSlabs(const VolumeDescription& description, const uint16_t* samples, int8_t* ring,
                             int ringSlices, int threads, const FinishedSlices& finished,
                             const FinishedRow& finishedRow = FinishedRow());

// Storage for a graphics buffer, released with std::free.
using GraphicsBuffer = std::unique_ptr<int8_t[], void (*)(void*)>;

// Uninitialised storage for `bytes` bytes; large buffers are aligned to and ask for transparent
// huge pages, which cuts the cost of first touching them. Empty when the memory is not there.
GraphicsBuffer allocateGraphicsBuffer(size_t bytes);

// Integer division truncating toward zero for |numerator| <= maxFilterSum and
// 1 <= divisor <= 27, by multiplication; exposed so it can be checked exhaustively.
constexpr int maxFilterSum = 27 * 128;
constexpr int filterDivisorShift = 18;
constexpr int32_t filterDivisorMultiplier(int divisor) {
    return ((int32_t(1) << filterDivisorShift) + divisor - 1) / divisor;
}
inline int32_t divideFilterSum(int32_t sum, int32_t multiplier) {
    const int32_t magnitude = sum < 0 ? -sum : sum;
    const int32_t quotient = (magnitude * multiplier) >> filterDivisorShift;
    return sum < 0 ? -quotient : quotient;
}

}  // namespace VantorEngine
