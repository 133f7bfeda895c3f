#include "VolumeBrickGrid.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <thread>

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

// Takes in one voxel (gradient x, y, z, density).
inline void include(VolumeBrickGrid::Brick& b, const int8_t* v) {
    b.lowest = std::min(b.lowest, v[densityChannel]);
    b.highest = std::max(b.highest, v[densityChannel]);
    const int steep = std::abs(v[0]) + std::abs(v[1]) + std::abs(v[2]);
    b.steepest = std::max(b.steepest, static_cast<uint16_t>(steep));
}

int brickCount(int voxels) {
    return (voxels + VolumeBrickGrid::brickVoxels - 1) / VolumeBrickGrid::brickVoxels;
}

// Voxels [first, last] that reads inside brick `b` weigh: its own and one more on each side.
void footprint(int b, int voxels, int& first, int& last) {
    first = std::max(b * VolumeBrickGrid::brickVoxels - 1, 0);
    last = std::min(b * VolumeBrickGrid::brickVoxels + VolumeBrickGrid::brickVoxels, voxels - 1);
}

}  // namespace

VolumeBrickGrid::VolumeBrickGrid(int width, int height, int depth, const int8_t* voxels, int threads)
    : VolumeBrickGrid(width, height, depth) {
    if (_slices.empty() || !voxels) return;
    addSlices(0, depth, voxels, threads <= 0 ? defaultPreprocessingThreads() : threads);
    finish();
}

VolumeBrickGrid::VolumeBrickGrid(int width, int height, int depth) {
    if (width <= 0 || height <= 0 || depth <= 0) return;
    _voxels[0] = width;
    _voxels[1] = height;
    _voxels[2] = depth;
    for (int a = 0; a < 3; ++a) _counts[a] = brickCount(_voxels[a]);
    _slices.assign(static_cast<size_t>(_counts[0]) * _counts[1] * depth, emptyRange());
}

void VolumeBrickGrid::addSlices(int firstSlice, int count, const int8_t* voxels, int threads) {
    if (_slices.empty()) return;
    const int width = _voxels[0], height = _voxels[1];
    const int bx = _counts[0], by = _counts[1];
    const size_t sliceVoxels = static_cast<size_t>(width) * height;
    // Per voxel slice, the bricks' ranges over x (row by row) and then over y.
    auto reduceSlices = [&](int begin, int end) {
        std::vector<Brick> rows(static_cast<size_t>(bx) * height, emptyRange());
        for (int s = begin; s < end; ++s) {
            const int8_t* slice = voxels + static_cast<size_t>(s) * sliceVoxels * bytesPerVoxel;
            for (int y = 0; y < height; ++y) {
                const int8_t* row = slice + static_cast<size_t>(y) * width * bytesPerVoxel;
                Brick* out = &rows[static_cast<size_t>(y) * bx];
                // Each voxel once into its own brick, then the voxel on either side of each
                // brick into it as well.
                for (int i = 0; i < bx; ++i) {
                    Brick b = emptyRange();
                    const int end = std::min((i + 1) * brickVoxels, width);
                    for (int x = i * brickVoxels; x < end; ++x)
                        include(b, row + static_cast<size_t>(x) * bytesPerVoxel);
                    out[i] = b;
                }
                for (int i = 0; i < bx; ++i) {
                    int first, last;
                    footprint(i, width, first, last);
                    if (first < i * brickVoxels) include(out[i], row + static_cast<size_t>(first) * bytesPerVoxel);
                    if (last >= (i + 1) * brickVoxels) include(out[i], row + static_cast<size_t>(last) * bytesPerVoxel);
                }
            }
            Brick* reduced = &_slices[static_cast<size_t>(firstSlice + s) * bx * by];
            for (int j = 0; j < by; ++j) {
                int first, last;
                footprint(j, height, first, last);
                for (int y = first; y <= last; ++y)
                    for (int i = 0; i < bx; ++i)
                        merge(reduced[static_cast<size_t>(j) * bx + i], rows[static_cast<size_t>(y) * bx + i]);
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
    if (_slices.empty()) return;
    const int bx = _counts[0], by = _counts[1], bz = _counts[2];
    _bricks.assign(static_cast<size_t>(bx) * by * bz, emptyRange());
    for (int k = 0; k < bz; ++k) {
        int first, last;
        footprint(k, _voxels[2], first, last);
        Brick* out = &_bricks[static_cast<size_t>(k) * bx * by];
        for (int z = first; z <= last; ++z)
            for (size_t n = 0; n < static_cast<size_t>(bx) * by; ++n)
                merge(out[n], _slices[static_cast<size_t>(z) * bx * by + n]);
    }
    std::vector<Brick>().swap(_slices);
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
