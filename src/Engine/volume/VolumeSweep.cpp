#include "volume/VolumeSweep.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "volume/PreprocessingWorkers.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace VantorEngine {

namespace {

// Row helpers of the one-sweep path. Plain functions over restrict pointers: stores through
// int8_t may alias anything, so inside the sweep's member functions the compiler would reload
// every size it reads through `this`.

// Densities of one sample row, mirrored when flipX, into out[0 .. width-1] with the border
// densities repeated at out[-1] and out[width], so that x - 1 and x + 1 read the clamped
// neighbour. Only the low 8 bits of the shifted sample remain: bits above the declared depth
// wrap the density instead of saturating it.
void densityRow(const uint16_t* __restrict in, int8_t* __restrict out, int width, int shift, bool flipX) {
    if (flipX) {
        for (int x = 0; x < width; ++x) out[width - 1 - x] = int8_t(uint8_t((in[x] >> shift) & 0xFF));
    } else {
        int x = 0;
#ifdef __SSE2__
        // Sixteen at a time: the masked values fit a byte, so the saturating pack keeps them.
        const __m128i count = _mm_cvtsi32_si128(shift);
        const __m128i lowByte = _mm_set1_epi16(0xFF);
        for (; x + 16 <= width; x += 16) {
            const __m128i a = _mm_and_si128(_mm_srl_epi16(_mm_loadu_si128((const __m128i*)(in + x)), count), lowByte);
            const __m128i b =
                _mm_and_si128(_mm_srl_epi16(_mm_loadu_si128((const __m128i*)(in + x + 8)), count), lowByte);
            _mm_storeu_si128((__m128i*)(out + x), _mm_packus_epi16(a, b));
        }
#endif
        for (; x < width; ++x) out[x] = int8_t(uint8_t((in[x] >> shift) & 0xFF));
    }
    out[-1] = out[0];
    out[width] = out[width - 1];
}

// Unfiltered gradient row (channels 0..2) with the density in channel 3, from density rows
// padded as densityRow leaves them. Differences of whole densities are exact; the low byte is
// what is kept, and a border voxel reads its clamped neighbour, so the difference is one-sided.
void gradientRow(const int8_t* __restrict centre, const int8_t* __restrict below, const int8_t* __restrict above,
                 const int8_t* __restrict front, const int8_t* __restrict back, int8_t* __restrict out, int width) {
    int x = 0;
#ifdef __SSE2__
    // Sixteen voxels at a time, the four channel rows interleaved into voxels by unpacking; the
    // compiler leaves this loop as single-byte stores.
    for (; x + 16 <= width; x += 16) {
        const __m128i density = _mm_loadu_si128((const __m128i*)(centre + x));
        const __m128i gx = _mm_sub_epi8(_mm_loadu_si128((const __m128i*)(centre + x + 1)),
                                        _mm_loadu_si128((const __m128i*)(centre + x - 1)));
        const __m128i gy =
            _mm_sub_epi8(_mm_loadu_si128((const __m128i*)(above + x)), _mm_loadu_si128((const __m128i*)(below + x)));
        const __m128i gz =
            _mm_sub_epi8(_mm_loadu_si128((const __m128i*)(back + x)), _mm_loadu_si128((const __m128i*)(front + x)));
        const __m128i xyLow = _mm_unpacklo_epi8(gx, gy), xyHigh = _mm_unpackhi_epi8(gx, gy);
        const __m128i zdLow = _mm_unpacklo_epi8(gz, density), zdHigh = _mm_unpackhi_epi8(gz, density);
        __m128i* voxels = (__m128i*)(out + 4 * x);
        _mm_storeu_si128(voxels + 0, _mm_unpacklo_epi16(xyLow, zdLow));
        _mm_storeu_si128(voxels + 1, _mm_unpackhi_epi16(xyLow, zdLow));
        _mm_storeu_si128(voxels + 2, _mm_unpacklo_epi16(xyHigh, zdHigh));
        _mm_storeu_si128(voxels + 3, _mm_unpackhi_epi16(xyHigh, zdHigh));
    }
#endif
    for (; x < width; ++x) {
        out[4 * x + 0] = int8_t(centre[x + 1] - centre[x - 1]);
        out[4 * x + 1] = int8_t(above[x] - below[x]);
        out[4 * x + 2] = int8_t(back[x] - front[x]);
        out[4 * x + 3] = centre[x];
    }
}

// Where the processor may have wider vectors than the build assumes, a function is built twice
// and the wider copy chosen at start-up when the processor has it. Sanitised builds keep the one
// copy: the choice runs before their run-time is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define WIDER_VECTORS_IF_PRESENT __attribute__((target_clones("avx2", "default")))
#else
#define WIDER_VECTORS_IF_PRESENT
#endif

// The partial sums of one row of the filter: everything of each voxel's 3 x 3 x 3 sum but the
// filtered left neighbour of the own row, which is only known once the previous voxel is done.
// `rows` are the eight other rows of the row's 3 x 3 neighbourhood of rows (missing ones at the
// volume's border point at zeros); `sum` and `old` are scratch rows of `count` values with one
// voxel of zeros on each side, so that x - 1 and x + 1 need no tests. In separate loops the
// compiler vectorises each; the sum is stored once.
WIDER_VECTORS_IF_PRESENT
void partialSums(int16_t* __restrict partial, int16_t* __restrict sum, int16_t* __restrict old,
                 const int8_t* __restrict own, const int8_t* const* rows, size_t count) {
    const int8_t* __restrict r0 = rows[0];
    const int8_t* __restrict r1 = rows[1];
    const int8_t* __restrict r2 = rows[2];
    const int8_t* __restrict r3 = rows[3];
    const int8_t* __restrict r4 = rows[4];
    const int8_t* __restrict r5 = rows[5];
    const int8_t* __restrict r6 = rows[6];
    const int8_t* __restrict r7 = rows[7];
    for (size_t i = 0; i < count; ++i) old[i] = own[i];
    for (size_t i = 0; i < count; ++i) {
        sum[i] = int16_t(old[i] + r0[i] + r1[i] + r2[i] + r3[i] + r4[i] + r5[i] + r6[i] + r7[i]);
    }
    // The neighbours are reached through pointers into the padding, not through
    // sum[i - colorChannels]: an unsigned index below zero wraps the pointer arithmetic.
    const int16_t* sumLeft = sum - colorChannels;
    const int16_t* sumRight = sum + colorChannels;
    const int16_t* oldLeft = old - colorChannels;
    for (size_t i = 0; i < count; ++i) partial[i] = int16_t(sumLeft[i] + sum[i] + sumRight[i] - oldLeft[i]);
}

// One row of the filter's chain: the partial sums (everything but the filtered left neighbour),
// which the chain replaces by the filtered values, the row that receives them, and the quotient
// tables of its border and inner voxels.
struct FilterLane {
    int16_t* partial;
    int8_t* out;
    const int8_t* edge;
    const int8_t* inner;
};

// Channels 0..2 of `out` from the filtered values in `filtered`; channel 3 keeps the density the
// row already holds.
void storeFiltered(const int16_t* __restrict filtered, int8_t* __restrict out, int width) {
    int x = 0;
#ifdef __SSE2__
    // Four voxels at a time; the values lie in -127..127, so the saturating pack keeps them.
    const __m128i gradient = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= width; x += 4) {
        const __m128i packed = _mm_packs_epi16(_mm_loadu_si128((const __m128i*)(filtered + 4 * x)),
                                               _mm_loadu_si128((const __m128i*)(filtered + 4 * x + 8)));
        const __m128i row = _mm_loadu_si128((const __m128i*)(out + 4 * x));
        _mm_storeu_si128((__m128i*)(out + 4 * x),
                         _mm_or_si128(_mm_and_si128(gradient, packed), _mm_andnot_si128(gradient, row)));
    }
#endif
    for (; x < width; ++x) {
        for (int c = 0; c < 3; ++c) out[4 * x + c] = int8_t(filtered[4 * x + c]);
    }
}

// The filter's left-to-right chain over `Lanes` rows at once: each voxel's quotient feeds the
// next voxel's sum, so one row's chain waits for each lookup before the next, and chains of
// independent rows run side by side in the time of one. The chain writes back into the partial
// sums, which keeps the loop within the registers; the rows receive the values afterwards.
// With `SameInner`, every lane's inner table is the first lane's, as for rows away from the
// volume's faces: one register less in the loop.
template <int Lanes, bool SameInner>
void filterRows(const FilterLane* lanes, int width) {
    // Pointer-sized values, so that no sign extension sits in the chain between add and lookup.
    ptrdiff_t left[Lanes][3];
    int16_t* partial[Lanes];
    const int8_t* inner[Lanes];
    for (int i = 0; i < Lanes; ++i) {
        partial[i] = lanes[i].partial;
        inner[i] = SameInner ? lanes[0].inner : lanes[i].inner;
        for (int c = 0; c < 3; ++c) {
            left[i][c] = lanes[i].edge[partial[i][c]];
            partial[i][c] = int16_t(left[i][c]);
        }
    }
    for (int x = 1; x < width - 1; ++x) {
        for (int i = 0; i < Lanes; ++i) {
            int16_t* p = partial[i] + 4 * x;
            for (int c = 0; c < 3; ++c) {
                left[i][c] = inner[i][ptrdiff_t(p[c]) + left[i][c]];
                p[c] = int16_t(left[i][c]);
            }
        }
    }
    if (width > 1) {
        const int x = width - 1;
        for (int i = 0; i < Lanes; ++i) {
            for (int c = 0; c < 3; ++c) {
                left[i][c] = lanes[i].edge[ptrdiff_t(partial[i][4 * x + c]) + left[i][c]];
                partial[i][4 * x + c] = int16_t(left[i][c]);
            }
        }
    }
    for (int i = 0; i < Lanes; ++i) storeFiltered(lanes[i].partial, lanes[i].out, width);
}

// The filter's chains of the rows a band step has ready (a band of few rows has steps where no
// slice has a row); rows away from the volume's faces share their inner table.
void runFilterChains(const FilterLane* lanes, int ready, int width) {
    if (ready == 2 && lanes[0].inner == lanes[1].inner) filterRows<2, true>(lanes, width);
    else if (ready == 2) filterRows<2, false>(lanes, width);
    else if (ready == 1) filterRows<1, true>(lanes, width);
}

}  // namespace

// One worker's scratch rows and the sweep's three stages on them: conversion, gradients and
// filter. Built on the worker's own thread, so that the worker is the first to touch its memory.
class VolumeSweep::Worker {
public:
    explicit Worker(VolumeSweep& sweep);

    // Walks slices firstSlice .. firstSlice + band - 1 together, each slice two rows behind the
    // one before it, so that their filter chains run side by side: row y of slice z + 1 needs no
    // more of slice z than the rows before y + 2, which are final by then, and slice z has read
    // the rows of slice z + 1 that change in the same step for the last time.
    void walkBand(int firstSlice);

private:
    // Conversion: the densities of row y of slice z of the target grid (the description's flips
    // applied), padded as densityRow leaves them. Converted on demand into slot
    // (z mod 4, y mod 4): a slice's sweep asks for four consecutive slices and four consecutive
    // rows at a time.
    const int8_t* convertedRow(int z, int y);

    // Gradients: the unfiltered gradients of row (z, y) into the buffer. The first row of a
    // slice takes the place of slice z - ringSlices, once that one is handed out and no longer
    // read.
    void writeUnfilteredGradients(int z, int y);
    // The unfiltered rows that are due before row y of slice z is filtered (see VolumeSweep.h).
    void writeGradientsDueFor(int z, int y);

    // Filter: waits for the rows of the slice before, then fills `partial` with row (z, y)'s
    // partial sums and returns its lane for the chain. Rows earlier in the walk are filtered
    // already, later ones not yet.
    FilterLane filterPartialSums(int z, int y, std::vector<int16_t>& partial);
    // Quotient tables per divisor, made on first use: a lookup is the shortest step of the
    // filter's left-to-right chain.
    const int8_t* quotientTable(int divisor);

    int8_t* bufferRow(int z, int y) const {
        return _s._ring + _s._sliceBytes * size_t(z % _s._ringSlices) + _s._rowBytes * size_t(y);
    }
    // The byte index of row (z, y) in the whole volume, which the index check is about.
    void checkRow(int z, int y) const {
        const size_t first = _s._sliceBytes * size_t(z) + _s._rowBytes * size_t(y);
        checkByteRange(first, first + _s._rowBytes - 1, _s._byteCount);
    }

    static constexpr int slots = 16;
    VolumeSweep& _s;
    const size_t _slotWidth;
    std::vector<int8_t> _densityRows;
    int _slotZ[slots], _slotY[slots];
    std::vector<int8_t> _quotients[28];
    // Padded by one voxel on each side so x - 1 and x + 1 need no tests; padding stays 0.
    std::vector<int16_t> _around;            // sum of the up to 9 rows, own row unfiltered
    std::vector<int16_t> _ownOld;            // the own row, unfiltered
    std::vector<int16_t> _partials[maxBand];  // each lane's partial sums until its chain runs
    const std::vector<int8_t> _zeros;        // stands in for rows beyond the volume's border
};

VolumeSweep::Worker::Worker(VolumeSweep& sweep)
    : _s(sweep),
      _slotWidth(size_t(sweep._width) + 2),
      _densityRows(size_t(slots) * _slotWidth),
      _around(sweep._rowBytes + 2 * colorChannels, 0),
      _ownOld(sweep._rowBytes + 2 * colorChannels, 0),
      _zeros(sweep._rowBytes, 0) {
    std::fill(_slotZ, _slotZ + slots, -1);
    std::fill(_slotY, _slotY + slots, -1);
    for (std::vector<int16_t>& partial : _partials) partial.assign(_s._rowBytes, 0);
}

const int8_t* VolumeSweep::Worker::convertedRow(int z, int y) {
    const int slot = (z & 3) * 4 + (y & 3);
    int8_t* row = _densityRows.data() + size_t(slot) * _slotWidth + 1;
    if (_slotZ[slot] == z && _slotY[slot] == y) return row;
    _slotZ[slot] = z;
    _slotY[slot] = y;
    const VolumeDescription& d = _s._d;
    const int sz = d._flipZ ? _s._depth - 1 - z : z;
    const int sy = d._flipY ? _s._height - 1 - y : y;
    const size_t source = size_t(_s._width) * (size_t(sy) + size_t(_s._height) * size_t(sz));
    if (source + size_t(_s._width) - 1 >= _s._voxelCount) failVolumeIndexCheck(voxelIndexCheckLine);
    densityRow(_s._samples + source, row, _s._width, _s._shift, d._flipX);
    return row;
}

void VolumeSweep::Worker::writeUnfilteredGradients(int z, int y) {
    if (y == 0 && z >= _s._ringSlices) _s.waitUntil(_s._sliceHandedOut, _s._handedOut, z - _s._ringSlices + 2);
    int8_t* out = bufferRow(z, y);
    checkRow(z, y);
    const int height = _s._height, depth = _s._depth;
    gradientRow(convertedRow(z, y), convertedRow(z, std::max(y - 1, 0)), convertedRow(z, std::min(y + 1, height - 1)),
                convertedRow(std::max(z - 1, 0), y), convertedRow(std::min(z + 1, depth - 1), y), out, _s._width);
}

void VolumeSweep::Worker::writeGradientsDueFor(int z, int y) {
    const bool hasNext = z + 1 < _s._depth;
    if (y == 0) {
        if (z == 0) writeUnfilteredGradients(0, 0);
        if (hasNext) writeUnfilteredGradients(z + 1, 0);
    }
    if (y + 1 < _s._height) {
        if (z == 0) writeUnfilteredGradients(0, y + 1);
        if (hasNext) writeUnfilteredGradients(z + 1, y + 1);
    }
}

FilterLane VolumeSweep::Worker::filterPartialSums(int z, int y, std::vector<int16_t>& partial) {
    const int height = _s._height, depth = _s._depth;
    if (z > 0) waitForRows(_s._rowsDone[size_t(z - 1)], std::min(y + 2, height));
    const int zLow = std::max(z - 1, 0), zHigh = std::min(z + 1, depth - 1);
    const int yLow = std::max(y - 1, 0), yHigh = std::min(y + 1, height - 1);
    int8_t* row = bufferRow(z, y);
    checkRow(z, y);

    const int8_t* others[8];
    int count = 0, rowsInSum = 0;
    for (int k = zLow; k <= zHigh; ++k) {
        for (int j = yLow; j <= yHigh; ++j) {
            ++rowsInSum;
            if (k != z || j != y) others[count++] = bufferRow(k, j);
        }
    }
    while (count < 8) others[count++] = _zeros.data();
    partialSums(partial.data(), _around.data() + colorChannels, _ownOld.data() + colorChannels, row, others,
                _s._rowBytes);
    return {partial.data(), row, quotientTable(rowsInSum * _s._edgeColumns), quotientTable(rowsInSum * 3)};
}

const int8_t* VolumeSweep::Worker::quotientTable(int divisor) {
    std::vector<int8_t>& table = _quotients[divisor];
    if (table.empty()) {
        table.resize(size_t(2 * maxFilterSum + 1));
        for (int sum = -maxFilterSum; sum <= maxFilterSum; ++sum) table[size_t(sum + maxFilterSum)] = int8_t(sum / divisor);
    }
    return table.data() + maxFilterSum;
}

void VolumeSweep::Worker::walkBand(int firstSlice) {
    const int height = _s._height;
    const int lanesHere = std::min(_s._band, _s._depth - firstSlice);
    for (int step = 0; step < height + 2 * (lanesHere - 1); ++step) {
        FilterLane lanes[maxBand];
        int slices[maxBand], rows[maxBand];
        int ready = 0;
        for (int i = 0; i < lanesHere; ++i) {
            const int z = firstSlice + i, y = step - 2 * i;
            if (y < 0 || y >= height) continue;
            writeGradientsDueFor(z, y);
            lanes[ready] = filterPartialSums(z, y, _partials[i]);
            slices[ready] = z;
            rows[ready] = y;
            ++ready;
        }
        runFilterChains(lanes, ready, _s._width);
        for (int i = 0; i < ready; ++i) {
            if (_s._finishedRow) (*_s._finishedRow)(slices[i], rows[i], lanes[i].out);
            _s._rowsDone[size_t(slices[i])].store(rows[i] + 1, std::memory_order_release);
            if (_s._handingOut && rows[i] + 1 == height) _s.wake(_s._sliceFinished);
        }
    }
}

VolumeSweep::VolumeSweep(const VolumeDescription& d, const uint16_t* samples, int8_t* ring, int ringSlices, int band)
    : _d(d),
      _samples(samples),
      _ring(ring),
      _ringSlices(ringSlices),
      _band(band),
      _width(d._width),
      _height(d._height),
      _depth(d._depth),
      _shift(d._bitsPerSample - 7),
      _rowBytes(size_t(colorChannels) * size_t(d._width)),
      _sliceBytes(_rowBytes * size_t(d._height)),
      _byteCount(_sliceBytes * size_t(d._depth)),
      _voxelCount(size_t(d._width) * size_t(d._height) * size_t(d._depth)),
      _edgeColumns(d._width == 1 ? 1 : 2),
      _rowsDone(new std::atomic<int>[size_t(d._depth)]) {
    for (int z = 0; z < _depth; ++z) _rowsDone[size_t(z)].store(0, std::memory_order_relaxed);
}

void VolumeSweep::waitUntil(std::condition_variable& condition, const std::atomic<int>& value, int needed) {
    if (value.load(std::memory_order_acquire) >= needed) return;
    std::unique_lock<std::mutex> lock(_sliceMutex);
    condition.wait(lock, [&] { return value.load(std::memory_order_acquire) >= needed; });
}

void VolumeSweep::wake(std::condition_variable& condition) {
    { std::lock_guard<std::mutex> lock(_sliceMutex); }
    condition.notify_all();
}

void VolumeSweep::handOutSlices(const FinishedSlices& finished) {
    for (int next = 0; next < _depth;) {
        waitUntil(_sliceFinished, _rowsDone[size_t(next)], _height);
        int end = next + 1;
        while (end < _depth && end % _ringSlices != 0 &&
               _rowsDone[size_t(end)].load(std::memory_order_acquire) == _height)
            ++end;
        finished(next, end - next, _ring + _sliceBytes * size_t(next % _ringSlices));
        next = end;
        _handedOut.store(next, std::memory_order_release);
        wake(_sliceHandedOut);
    }
}

void VolumeSweep::run(int threads, const FinishedSlices* finished, const FinishedRow* finishedRow) {
    _finishedRow = finishedRow;
    _handingOut = finished != nullptr;
    // The hand-out of work: worker w takes the bands w, w + threads, w + 2 threads, ...
    const int bands = (_depth + _band - 1) / _band;
    auto work = [this, bands, threads](int worker) {
        Worker scratch(*this);
        for (int b = worker; b < bands; b += threads) scratch.walkBand(b * _band);
    };
    if (!finished) {
        runWorkers(threads, work);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads));
    for (int worker = 0; worker < threads; ++worker) workers.emplace_back(work, worker);
    handOutSlices(*finished);
    for (std::thread& t : workers) t.join();
}

}  // namespace VantorEngine
