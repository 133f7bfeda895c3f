#include "volume/VolumeBrickGrid.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "volume/VolumePreprocessing.h"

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
// Per voxel, one in each 32-bit lane: the density flipped into unsigned order and |gx|+|gy|+|gz|.
// Both stay below 2^16 with the upper half zero, so 16-bit minima and maxima order whole lanes.
inline void voxelQuantities(__m128i v, __m128i& density, __m128i& steep) {
    density = _mm_xor_si128(_mm_srli_epi32(v, 24), _mm_set1_epi32(0x80));
    const __m128i gradient = _mm_and_si128(v, _mm_set1_epi32(0x00FFFFFF));
    const __m128i magnitude = _mm_min_epu8(gradient, _mm_sub_epi8(_mm_setzero_si128(), gradient));
    // 16-bit lanes (|gx| + |gy|, |gz|), then their sum in the lower half.
    const __m128i pairs =
        _mm_add_epi16(_mm_and_si128(magnitude, _mm_set1_epi16(0xFF)), _mm_srli_epi16(magnitude, 8));
    steep = _mm_add_epi32(_mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)), _mm_srli_epi32(pairs, 16));
}

inline __m128i loadVoxel(const int8_t* v) {
    int32_t bytes;
    std::memcpy(&bytes, v, sizeof bytes);
    return _mm_cvtsi32_si128(bytes);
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
    static_assert(VolumeBrickGrid::brickVoxels == 4, "a brick's own voxels in one SSE2 register");
    // Sixteen voxels, four bricks, at a time: transposed so that register m holds voxel m of each
    // brick, which reduces the four bricks side by side. The voxel before each brick is the last
    // of the brick before (for the first brick of the row: voxel 0 again, which changes no
    // range), the voxel after it the first of the brick after.
    __m128i density, steep;
    voxelQuantities(loadVoxel(row), density, steep);
    __m128i lastDensity = _mm_slli_si128(density, 12), lastSteep = _mm_slli_si128(steep, 12);
    for (int chunk = 0; (chunk + 1) * 16 <= width; ++chunk) {
        const int8_t* v = row + static_cast<size_t>(chunk) * 16 * bytesPerVoxel;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 32));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 48));
        const __m128i t0 = _mm_unpacklo_epi32(v0, v1), t1 = _mm_unpacklo_epi32(v2, v3);
        const __m128i t2 = _mm_unpackhi_epi32(v0, v1), t3 = _mm_unpackhi_epi32(v2, v3);
        __m128i d[4], s[4];
        voxelQuantities(_mm_unpacklo_epi64(t0, t1), d[0], s[0]);
        voxelQuantities(_mm_unpackhi_epi64(t0, t1), d[1], s[1]);
        voxelQuantities(_mm_unpacklo_epi64(t2, t3), d[2], s[2]);
        voxelQuantities(_mm_unpackhi_epi64(t2, t3), d[3], s[3]);
        __m128i nextDensity, nextSteep;
        const int next = std::min((chunk + 1) * 16, width - 1);
        voxelQuantities(loadVoxel(row + static_cast<size_t>(next) * bytesPerVoxel), nextDensity, nextSteep);
        const __m128i beforeDensity = _mm_or_si128(_mm_slli_si128(d[3], 4), _mm_srli_si128(lastDensity, 12));
        const __m128i beforeSteep = _mm_or_si128(_mm_slli_si128(s[3], 4), _mm_srli_si128(lastSteep, 12));
        const __m128i afterDensity = _mm_or_si128(_mm_srli_si128(d[0], 4), _mm_slli_si128(nextDensity, 12));
        const __m128i afterSteep = _mm_or_si128(_mm_srli_si128(s[0], 4), _mm_slli_si128(nextSteep, 12));
        __m128i low = _mm_min_epi16(_mm_min_epi16(d[0], d[1]), _mm_min_epi16(d[2], d[3]));
        __m128i high = _mm_max_epi16(_mm_max_epi16(d[0], d[1]), _mm_max_epi16(d[2], d[3]));
        __m128i most = _mm_max_epi16(_mm_max_epi16(s[0], s[1]), _mm_max_epi16(s[2], s[3]));
        low = _mm_min_epi16(low, _mm_min_epi16(beforeDensity, afterDensity));
        high = _mm_max_epi16(high, _mm_max_epi16(beforeDensity, afterDensity));
        most = _mm_max_epi16(most, _mm_max_epi16(beforeSteep, afterSteep));
        lastDensity = d[3];
        lastSteep = s[3];
        alignas(16) uint32_t lows[4], highs[4], mosts[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
        _mm_store_si128(reinterpret_cast<__m128i*>(mosts), most);
        for (int k = 0; k < 4; ++k)
            put(chunk * 4 + k, static_cast<int8_t>(lows[k] ^ 0x80u), static_cast<int8_t>(highs[k] ^ 0x80u),
                static_cast<uint16_t>(mosts[k]));
        i = chunk * 4 + 4;
    }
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
