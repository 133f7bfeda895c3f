#include "VolumeBrickGrid.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "VolumePreprocessing.h"

namespace VantorEngine {

namespace {

constexpr int bytesPerVoxel = 4;

// A range that any merge replaces.
VolumeBrickGrid::Brick emptyRange() {
    VolumeBrickGrid::Brick b;
    b.lowest = 127;
    b.highest = -128;
    b.steepest = 0;
    return b;
}

void merge(VolumeBrickGrid::Brick& into, const VolumeBrickGrid::Brick& from) {
    into.lowest = std::min(into.lowest, from.lowest);
    into.highest = std::max(into.highest, from.highest);
    into.steepest = std::max(into.steepest, from.steepest);
}

// Voxels [first, last] that reads inside brick `b` weigh: its own and one more on each side.
void footprint(int b, int voxels, int& first, int& last) {
    first = std::max(b * VolumeBrickGrid::brickVoxels - 1, 0);
    last = std::min(b * VolumeBrickGrid::brickVoxels + VolumeBrickGrid::brickVoxels, voxels - 1);
}

int brickCount(int voxels) {
    return (voxels + VolumeBrickGrid::brickVoxels - 1) / VolumeBrickGrid::brickVoxels;
}

// Ranges of brick `i` of a row, its own voxels and the one on either side, voxel by voxel.
void reduceBrick(const int8_t* row, int width, int i, int8_t& lowestOut, int8_t& highestOut,
                 uint16_t& steepestOut) {
    int first, last;
    footprint(i, width, first, last);
    int lowest = 127, highest = -128, steepest = 0;
    for (const int8_t* v = row + static_cast<size_t>(first) * bytesPerVoxel;
         v <= row + static_cast<size_t>(last) * bytesPerVoxel; v += bytesPerVoxel) {
        const int d = v[densityChannel];
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
        steepest = std::max(steepest, std::abs(v[0]) + std::abs(v[1]) + std::abs(v[2]));
    }
    lowestOut = static_cast<int8_t>(lowest);
    highestOut = static_cast<int8_t>(highest);
    steepestOut = static_cast<uint16_t>(steepest);
}

#ifdef __SSE2__
// The same for four voxels at `v` (16 bytes): density bytes compared as unsigned after
// flipping their sign bit, gradient bytes made absolute and summed per voxel in 16 bits.
struct FourVoxels {
    __m128i lowest, highest, steepest;  // per-byte minimum and maximum density, per-voxel sums
};

inline FourVoxels fourVoxels(const int8_t* v) {
    const __m128i densityMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i signBits = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i flipped = _mm_xor_si128(x, signBits);
    FourVoxels r;
    r.lowest = _mm_or_si128(flipped, _mm_andnot_si128(densityMask, _mm_set1_epi8(static_cast<char>(0xFF))));
    r.highest = _mm_and_si128(flipped, densityMask);
    const __m128i gradient = _mm_andnot_si128(densityMask, x);
    const __m128i magnitude = _mm_min_epu8(gradient, _mm_sub_epi8(_mm_setzero_si128(), gradient));
    // Per voxel: |gx| + |gy| + |gz| (the density byte is 0) in the low 16 bits of its 32 bits.
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(magnitude, _mm_setzero_si128()), ones);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(magnitude, _mm_setzero_si128()), ones);
    const __m128i pairs = _mm_packs_epi32(low, high);  // (x+y, z) per voxel, 16 bits each
    r.steepest = _mm_add_epi16(pairs, _mm_srli_epi32(pairs, 16));  // sum in the low word
    r.steepest = _mm_and_si128(r.steepest, _mm_set1_epi32(0xFFFF));
    return r;
}
#endif

// Ranges of every brick of a row of `width` voxels.
void reduceRow(const int8_t* row, int width, int8_t* lowest, int8_t* highest, uint16_t* steepest) {
    const int bricks = brickCount(width);
    int i = 0;
#ifdef __SSE2__
    static_assert(VolumeBrickGrid::brickVoxels == 4, "four voxels per SSE2 register");
    // Inside the row a brick's six voxels are two overlapping loads of four.
    for (i = 1; (i + 1) * VolumeBrickGrid::brickVoxels < width; ++i) {
        const int8_t* v = row + static_cast<size_t>(i) * VolumeBrickGrid::brickVoxels * bytesPerVoxel;
        const FourVoxels a = fourVoxels(v - bytesPerVoxel), b = fourVoxels(v + bytesPerVoxel);
        __m128i low = _mm_min_epu8(a.lowest, b.lowest);
        low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
        __m128i high = _mm_max_epu8(a.highest, b.highest);
        high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
        high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
        __m128i steep = _mm_max_epi16(a.steepest, b.steepest);
        steep = _mm_max_epi16(steep, _mm_srli_si128(steep, 8));
        steep = _mm_max_epi16(steep, _mm_srli_si128(steep, 4));
        lowest[i] = static_cast<int8_t>((static_cast<uint32_t>(_mm_cvtsi128_si32(low)) >> 24) ^ 0x80u);
        highest[i] = static_cast<int8_t>((static_cast<uint32_t>(_mm_cvtsi128_si32(high)) >> 24) ^ 0x80u);
        steepest[i] = static_cast<uint16_t>(_mm_cvtsi128_si32(steep) & 0xFFFF);
    }
    if (bricks > 0) reduceBrick(row, width, 0, lowest[0], highest[0], steepest[0]);
    i = std::max(i, 1);
#endif
    for (; i < bricks; ++i) reduceBrick(row, width, i, lowest[i], highest[i], steepest[i]);
}



}  // namespace

VolumeBrickGrid::VolumeBrickGrid(int width, int height, int depth, const int8_t* voxels, int threads)
    : VolumeBrickGrid(width, height, depth) {
    if (_sliceLowest.empty() || !voxels) return;
    addSlices(0, depth, voxels, threads <= 0 ? defaultPreprocessingThreads() : threads);
    finish();
}

VolumeBrickGrid::VolumeBrickGrid(int width, int height, int depth) {
    if (width <= 0 || height <= 0 || depth <= 0) return;
    _voxels[0] = width;
    _voxels[1] = height;
    _voxels[2] = depth;
    for (int a = 0; a < 3; ++a) _counts[a] = brickCount(_voxels[a]);
    const size_t reduced = static_cast<size_t>(_counts[0]) * _counts[1] * depth;
    _sliceLowest.assign(reduced, 127);
    _sliceHighest.assign(reduced, -128);
    _sliceSteepest.assign(reduced, 0);
}

void VolumeBrickGrid::addSlices(int firstSlice, int count, const int8_t* voxels, int threads) {
    if (_sliceLowest.empty()) return;
    const int width = _voxels[0], height = _voxels[1];
    const int bx = _counts[0], by = _counts[1];
    const size_t sliceVoxels = static_cast<size_t>(width) * height;
    // Per voxel slice, the bricks' ranges over x (row by row) and then over y. Separate arrays
    // per quantity, so that the merges run over plain runs of numbers.
    auto reduceSlices = [&](int begin, int end) {
        const size_t rowBricks = static_cast<size_t>(bx) * height;
        std::vector<int8_t> rowLowest(rowBricks), rowHighest(rowBricks);
        std::vector<uint16_t> rowSteepest(rowBricks);
        for (int s = begin; s < end; ++s) {
            const int8_t* slice = voxels + static_cast<size_t>(s) * sliceVoxels * bytesPerVoxel;
            for (int y = 0; y < height; ++y) {
                const int8_t* row = slice + static_cast<size_t>(y) * width * bytesPerVoxel;
                const size_t at = static_cast<size_t>(y) * bx;
                reduceRow(row, width, &rowLowest[at], &rowHighest[at], &rowSteepest[at]);
            }
            const size_t sliceAt = static_cast<size_t>(firstSlice + s) * bx * by;
            int8_t* lowest = &_sliceLowest[sliceAt];
            int8_t* highest = &_sliceHighest[sliceAt];
            uint16_t* steepest = &_sliceSteepest[sliceAt];
            for (int j = 0; j < by; ++j) {
                int first, last;
                footprint(j, height, first, last);
                for (int y = first; y <= last; ++y) {
                    const size_t from = static_cast<size_t>(y) * bx, to = static_cast<size_t>(j) * bx;
                    for (int i = 0; i < bx; ++i) {
                        lowest[to + i] = std::min(lowest[to + i], rowLowest[from + i]);
                        highest[to + i] = std::max(highest[to + i], rowHighest[from + i]);
                        steepest[to + i] = std::max(steepest[to + i], rowSteepest[from + i]);
                    }
                }
            }
        }
    };
    threads = std::max(1, std::min(threads, count));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(reduceSlices, count * t / threads, count * (t + 1) / threads);
    reduceSlices(0, count / threads);
    for (std::thread& w : workers) w.join();
}

void VolumeBrickGrid::finish() {
    if (_sliceLowest.empty()) return;
    const int bx = _counts[0], by = _counts[1], bz = _counts[2];
    const size_t layer = static_cast<size_t>(bx) * by;
    _bricks.assign(layer * bz, emptyRange());
    for (int k = 0; k < bz; ++k) {
        int first, last;
        footprint(k, _voxels[2], first, last);
        Brick* out = &_bricks[static_cast<size_t>(k) * layer];
        for (int z = first; z <= last; ++z) {
            const size_t from = static_cast<size_t>(z) * layer;
            for (size_t n = 0; n < layer; ++n) {
                out[n].lowest = std::min(out[n].lowest, _sliceLowest[from + n]);
                out[n].highest = std::max(out[n].highest, _sliceHighest[from + n]);
                out[n].steepest = std::max(out[n].steepest, _sliceSteepest[from + n]);
            }
        }
    }
    std::vector<int8_t>().swap(_sliceLowest);
    std::vector<int8_t>().swap(_sliceHighest);
    std::vector<uint16_t>().swap(_sliceSteepest);
    // A read in a brick on the surface of the box also weighs the texture's border, density 0.
    for (int k = 0; k < bz; ++k)
        for (int j = 0; j < by; ++j)
            for (int i = 0; i < bx; ++i) {
                if (i > 0 && j > 0 && k > 0 && i < bx - 1 && j < by - 1 && k < bz - 1) continue;
                Brick& b = _bricks[static_cast<size_t>(i) + static_cast<size_t>(bx) * (j + size_t(by) * k)];
                b.lowest = std::min<int8_t>(b.lowest, 0);
                b.highest = std::max<int8_t>(b.highest, 0);
            }
}

VolumeBrickGrid VolumeBrickGrid::widened(int reach) const {
    VolumeBrickGrid result = *this;
    if (reach <= 0 || empty()) return result;
    // The neighbourhood is a box, so one pass per axis.
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<Brick> source = result._bricks;
        const int stride[3] = {1, _counts[0], _counts[0] * _counts[1]};
        for (int k = 0; k < _counts[2]; ++k)
            for (int j = 0; j < _counts[1]; ++j)
                for (int i = 0; i < _counts[0]; ++i) {
                    const int at[3] = {i, j, k};
                    const size_t index = static_cast<size_t>(i) + size_t(stride[1]) * j + size_t(stride[2]) * k;
                    const int from = std::max(at[axis] - reach, 0);
                    const int to = std::min(at[axis] + reach, _counts[axis] - 1);
                    Brick b = source[index];
                    for (int n = from; n <= to; ++n)
                        merge(b, source[static_cast<size_t>(static_cast<std::ptrdiff_t>(index) +
                                                            std::ptrdiff_t(n - at[axis]) * stride[axis])]);
                    result._bricks[index] = b;
                }
    }
    return result;
}

}  // namespace VantorEngine
