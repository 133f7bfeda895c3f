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

// Ranges of every brick of a row of `width` voxels, handed to put(brick, lowest, highest, steepest).
template <typename Put>
void reduceRow(const int8_t* row, int width, Put put) {
    const int bricks = brickCount(width);
    int i = 0;
    int8_t lowest, highest;
    uint16_t steepest;
#ifdef __SSE2__
    static_assert(VolumeBrickGrid::brickVoxels == 4, "four voxels per SSE2 register");
    if (bricks > 0) {
        reduceBrick(row, width, 0, lowest, highest, steepest);
        put(0, lowest, highest, steepest);
    }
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
        put(i, static_cast<int8_t>((static_cast<uint32_t>(_mm_cvtsi128_si32(low)) >> 24) ^ 0x80u),
            static_cast<int8_t>((static_cast<uint32_t>(_mm_cvtsi128_si32(high)) >> 24) ^ 0x80u),
            static_cast<uint16_t>(_mm_cvtsi128_si32(steep) & 0xFFFF));
    }
    i = std::max(i, 1);
#endif
    for (; i < bricks; ++i) {
        reduceBrick(row, width, i, lowest, highest, steepest);
        put(i, lowest, highest, steepest);
    }
}

// Bricks [first, last] along an axis of `voxels` whose footprint holds voxel v.
void bricksReading(int v, int voxels, int& first, int& last) {
    first = std::max(v - 1, 0) / VolumeBrickGrid::brickVoxels;
    last = std::min((v + 1) / VolumeBrickGrid::brickVoxels, brickCount(voxels) - 1);
}

// to[n] = min/max(to[n], from[n]) over `count` ranges; separate loops over plain arrays, which the
// compiler vectorises.
void mergeRanges(int8_t* __restrict toLowest, int8_t* __restrict toHighest, uint16_t* __restrict toSteepest,
                 const int8_t* __restrict lowest, const int8_t* __restrict highest,
                 const uint16_t* __restrict steepest, size_t count) {
    for (size_t n = 0; n < count; ++n) toLowest[n] = std::min(toLowest[n], lowest[n]);
    for (size_t n = 0; n < count; ++n) toHighest[n] = std::max(toHighest[n], highest[n]);
    for (size_t n = 0; n < count; ++n) toSteepest[n] = std::max(toSteepest[n], steepest[n]);
}

}  // namespace

VolumeBrickGrid::VolumeBrickGrid(int width, int height, int depth, const int8_t* voxels, int threads)
    : VolumeBrickGrid(width, height, depth) {
    if (_slots == 0 || !voxels) return;
    addSlices(0, depth, voxels, threads <= 0 ? defaultPreprocessingThreads() : threads);
    finish();
}

VolumeBrickGrid::VolumeBrickGrid(int width, int height, int depth, int sliceSlots) {
    if (width <= 0 || height <= 0 || depth <= 0) return;
    _voxels[0] = width;
    _voxels[1] = height;
    _voxels[2] = depth;
    for (int a = 0; a < 3; ++a) _counts[a] = brickCount(_voxels[a]);
    _slots = sliceSlots <= 0 ? depth : std::min(sliceSlots, depth);
    const size_t layer = static_cast<size_t>(_counts[0]) * _counts[1];
    const Brick empty = emptyRange();
    _slotLowest.assign(layer * _slots, empty.lowest);
    _slotHighest.assign(layer * _slots, empty.highest);
    _slotSteepest.assign(layer * _slots, empty.steepest);
    _layerLowest.assign(layer * _counts[2], empty.lowest);
    _layerHighest.assign(layer * _counts[2], empty.highest);
    _layerSteepest.assign(layer * _counts[2], empty.steepest);
}

void VolumeBrickGrid::addRow(int z, int y, const int8_t* row) {
    if (_slots == 0) return;
    const int bx = _counts[0];
    const size_t slot = static_cast<size_t>(z % _slots) * bx * _counts[1];
    // The row is read by one brick row or, near a brick's face, by two.
    int first, last;
    bricksReading(y, _voxels[1], first, last);
    int8_t* lowest = &_slotLowest[slot + static_cast<size_t>(first) * bx];
    int8_t* highest = &_slotHighest[slot + static_cast<size_t>(first) * bx];
    uint16_t* steepest = &_slotSteepest[slot + static_cast<size_t>(first) * bx];
    if (first == last) {
        reduceRow(row, _voxels[0], [&](int i, int8_t low, int8_t high, uint16_t steep) {
            lowest[i] = std::min(lowest[i], low);
            highest[i] = std::max(highest[i], high);
            steepest[i] = std::max(steepest[i], steep);
        });
    } else {
        reduceRow(row, _voxels[0], [&](int i, int8_t low, int8_t high, uint16_t steep) {
            lowest[i] = std::min(lowest[i], low);
            highest[i] = std::max(highest[i], high);
            steepest[i] = std::max(steepest[i], steep);
            lowest[i + bx] = std::min(lowest[i + bx], low);
            highest[i + bx] = std::max(highest[i + bx], high);
            steepest[i + bx] = std::max(steepest[i + bx], steep);
        });
    }
}

void VolumeBrickGrid::mergeSlices(int first, int count) {
    if (_slots == 0) return;
    const size_t layer = static_cast<size_t>(_counts[0]) * _counts[1];
    const Brick empty = emptyRange();
    for (int z = first; z < first + count; ++z) {
        const size_t slot = static_cast<size_t>(z % _slots) * layer;
        int low, high;
        bricksReading(z, _voxels[2], low, high);
        for (int k = low; k <= high; ++k) {
            const size_t to = static_cast<size_t>(k) * layer;
            mergeRanges(&_layerLowest[to], &_layerHighest[to], &_layerSteepest[to], &_slotLowest[slot],
                        &_slotHighest[slot], &_slotSteepest[slot], layer);
        }
        std::fill_n(&_slotLowest[slot], layer, empty.lowest);
        std::fill_n(&_slotHighest[slot], layer, empty.highest);
        std::fill_n(&_slotSteepest[slot], layer, empty.steepest);
    }
}

void VolumeBrickGrid::addSlices(int firstSlice, int count, const int8_t* voxels, int threads) {
    if (_slots == 0) return;
    const int width = _voxels[0], height = _voxels[1];
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerVoxel;
    // Whole slices at a time in the slots, so that no two threads add rows of one slot.
    for (int done = 0; done < count;) {
        const int batch = std::min(count - done, _slots);
        auto reduceSlices = [&](int begin, int end) {
            for (int s = begin; s < end; ++s) {
                const int8_t* slice = voxels + static_cast<size_t>(done + s) * height * rowBytes;
                for (int y = 0; y < height; ++y) addRow(firstSlice + done + s, y, slice + y * rowBytes);
            }
        };
        const int workers = std::max(1, std::min(threads, batch));
        std::vector<std::thread> pool;
        for (int t = 1; t < workers; ++t) pool.emplace_back(reduceSlices, batch * t / workers, batch * (t + 1) / workers);
        reduceSlices(0, batch / workers);
        for (std::thread& w : pool) w.join();
        mergeSlices(firstSlice + done, batch);
        done += batch;
    }
}

void VolumeBrickGrid::finish() {
    if (_slots == 0) return;
    const int bx = _counts[0], by = _counts[1], bz = _counts[2];
    const size_t count = static_cast<size_t>(bx) * by * bz;
    _bricks.resize(count);
    for (size_t n = 0; n < count; ++n) {
        _bricks[n].lowest = _layerLowest[n];
        _bricks[n].highest = _layerHighest[n];
        _bricks[n].steepest = _layerSteepest[n];
    }
    _slots = 0;
    for (std::vector<int8_t>* v : {&_slotLowest, &_slotHighest, &_layerLowest, &_layerHighest})
        std::vector<int8_t>().swap(*v);
    std::vector<uint16_t>().swap(_slotSteepest);
    std::vector<uint16_t>().swap(_layerSteepest);
    // A read in a brick on the surface of the box also weighs the texture's border, density 0.
    const auto touchBorder = [](Brick& b) {
        b.lowest = std::min<int8_t>(b.lowest, 0);
        b.highest = std::max<int8_t>(b.highest, 0);
    };
    for (int k = 0; k < bz; ++k)
        for (int j = 0; j < by; ++j) {
            Brick* row = &_bricks[static_cast<size_t>(bx) * (j + size_t(by) * k)];
            if (j == 0 || k == 0 || j == by - 1 || k == bz - 1) {
                for (int i = 0; i < bx; ++i) touchBorder(row[i]);
            } else {
                touchBorder(row[0]);
                touchBorder(row[bx - 1]);
            }
        }
}

namespace {

// Widens values laid out as [outer][n][inner] along their n axis: each takes in, by `merge`, the
// values up to `reach` places away on that axis. One pass per distance, each over runs of
// consecutive values that the compiler vectorises; a reach over the whole axis is one merge.
template <typename T, typename Merge>
void widenAxis(std::vector<T>& values, size_t outer, int n, size_t inner, int reach, Merge merge) {
    const std::vector<T> source = values;
    const size_t line = static_cast<size_t>(n) * inner;
    for (size_t o = 0; o < outer; ++o) {
        T* __restrict out = &values[o * line];
        const T* __restrict in = &source[o * line];
        if (reach >= n - 1) {
            for (int i = 1; i < n; ++i)
                for (size_t e = 0; e < inner; ++e) out[e] = merge(out[e], in[static_cast<size_t>(i) * inner + e]);
            for (int i = 1; i < n; ++i) std::copy_n(out, inner, out + static_cast<size_t>(i) * inner);
            continue;
        }
        for (int d = 1; d <= reach; ++d) {
            const size_t span = static_cast<size_t>(n - d) * inner, shift = static_cast<size_t>(d) * inner;
            for (size_t e = 0; e < span; ++e) out[e] = merge(out[e], in[e + shift]);
            for (size_t e = 0; e < span; ++e) out[e + shift] = merge(out[e + shift], in[e]);
        }
    }
}

template <typename T, typename Merge>
void widenBox(std::vector<T>& values, const int counts[3], int reach, Merge merge) {
    const size_t bx = static_cast<size_t>(counts[0]), by = static_cast<size_t>(counts[1]);
    const size_t bz = static_cast<size_t>(counts[2]);
    widenAxis(values, by * bz, counts[0], 1, reach, merge);
    widenAxis(values, bz, counts[1], bx, reach, merge);
    widenAxis(values, 1, counts[2], bx * by, reach, merge);
}

}  // namespace

VolumeBrickGrid VolumeBrickGrid::widened(int reach) const {
    VolumeBrickGrid result = *this;
    if (reach <= 0 || empty()) return result;
    // The neighbourhood is a box, so one pass per axis, and each quantity on its own.
    const size_t count = _bricks.size();
    std::vector<int8_t> lowest(count), highest(count);
    std::vector<uint16_t> steepest(count);
    for (size_t n = 0; n < count; ++n) {
        lowest[n] = _bricks[n].lowest;
        highest[n] = _bricks[n].highest;
        steepest[n] = _bricks[n].steepest;
    }
    widenBox(lowest, _counts, reach, [](int8_t a, int8_t b) { return std::min(a, b); });
    widenBox(highest, _counts, reach, [](int8_t a, int8_t b) { return std::max(a, b); });
    widenBox(steepest, _counts, reach, [](uint16_t a, uint16_t b) { return std::max(a, b); });
    for (size_t n = 0; n < count; ++n) {
        result._bricks[n].lowest = lowest[n];
        result._bricks[n].highest = highest[n];
        result._bricks[n].steepest = steepest[n];
    }
    return result;
}

}  // namespace VantorEngine
