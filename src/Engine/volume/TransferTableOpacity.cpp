/*
 * Answers what the shader's bilinear lookups can read when the front and back densities vary over
 * ranges. The constructor turns the alpha bytes into a summed-area table of texels with non-zero
 * alpha, and into a 2D table of range minima over power-of-two spans. Both queries first map each
 * density range to one or two texel index ranges through texelRanges, following the shader's
 * offset, half-texel shift and repeat wrap. anyOpacity then counts opaque texels in each block,
 * and lowestOpacity takes the minimum of four overlapping spans per block.
 */
#include "volume/TransferTableOpacity.h"

#include <algorithm>
#include <cmath>

namespace VantorEngine {

namespace {
// Rounding slack, in texels, between this arithmetic and the sampler's.
constexpr float texelSlack = 1e-2f;
constexpr int alphaByte = 3;
}  // namespace

TransferTableOpacity::TransferTableOpacity(int width, int height, const std::vector<uint8_t>& rgba,
                                           float texelOffset)
    : _texelOffset(texelOffset) {
    // Bad dimensions or too few bytes leave the object empty. anyOpacity then answers true, and
    // lowestOpacity answers 0.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return;
    _width = width;
    _height = height;
    _sums.assign(static_cast<size_t>(width + 1) * (height + 1), 0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const int opaque = rgba[(static_cast<size_t>(r) * width + c) * 4 + alphaByte] != 0 ? 1 : 0;
            // Opaque texels in rows 0..r and columns 0..c are this texel, plus the counts above
            // and to the left, minus their overlap, which was counted twice.
            _sums[size_t(r + 1) * (width + 1) + (c + 1)] = opaque + _sums[size_t(r) * (width + 1) + (c + 1)] +
                                                           _sums[size_t(r + 1) * (width + 1) + c] -
                                                           _sums[size_t(r) * (width + 1) + c];
        }
    // There is one level per power of two up to the size. For 255, the loop stops at 7 and the
    // increment makes 8 levels, spanning 1 to 128 texels.
    for (int axis = 0; axis < 2; ++axis) {
        const int size = axis == 0 ? width : height;
        while ((2 << _levels[axis]) <= size) ++_levels[axis];
        ++_levels[axis];
    }
    _lowest.resize(static_cast<size_t>(_levels[0]) * _levels[1]);
    std::vector<uint8_t>& base = _lowest[0];
    base.resize(static_cast<size_t>(width) * height);
    for (size_t t = 0; t < base.size(); ++t) base[t] = rgba[t * 4 + alphaByte];
    for (int j = 0; j < _levels[1]; ++j)
        for (int i = 0; i < _levels[0]; ++i) {
            if (i == 0 && j == 0) continue;
            // Each level halves from one below it along one axis.
            const bool alongColumns = i > 0;
            const std::vector<uint8_t>& from =
                _lowest[alongColumns ? size_t(j) * _levels[0] + (i - 1) : size_t(j - 1) * _levels[0] + i];
            std::vector<uint8_t>& to = _lowest[size_t(j) * _levels[0] + i];
            to = from;
            // A span of 2^k is the minimum of two spans of 2^(k-1), one starting here and one
            // starting half further on. Where the second span would leave the table, the copied
            // value stays; lowestTexel reads only spans that fit.
            const int half = 1 << ((alongColumns ? i : j) - 1);
            for (int r = 0; r < height; ++r)
                for (int c = 0; c < width; ++c) {
                    const int c2 = alongColumns ? c + half : c;
                    const int r2 = alongColumns ? r : r + half;
                    if (c2 >= width || r2 >= height) continue;
                    const size_t at = size_t(r) * width + c;
                    to[at] = std::min(from[at], from[size_t(r2) * width + c2]);
                }
        }
}

int TransferTableOpacity::lowestTexel(int c0, int c1, int r0, int r1) const {
    // Two overlapping power-of-two spans cover each axis' range.
    int i = 0, j = 0;
    while ((2 << i) <= c1 - c0 + 1) ++i;
    while ((2 << j) <= r1 - r0 + 1) ++j;
    const std::vector<uint8_t>& level = _lowest[size_t(j) * _levels[0] + i];
    // For example, columns 3..12 give i = 3 and c2 = 5, so the spans 3..10 and 5..12 together
    // cover the range.
    const int c2 = c1 + 1 - (1 << i), r2 = r1 + 1 - (1 << j);
    const auto at = [&](int c, int r) { return level[size_t(r) * _width + c]; };
    return std::min(std::min(at(c0, r0), at(c2, r0)), std::min(at(c0, r2), at(c2, r2)));
}

int TransferTableOpacity::opaqueTexels(int c0, int c1, int r0, int r1) const {
    // This is inclusion-exclusion on the summed-area table. _sums is one wider and taller, so its
    // row and column 0 hold the empty prefix.
    const int w = _width + 1;
    return _sums[size_t(r1 + 1) * w + (c1 + 1)] - _sums[size_t(r0) * w + (c1 + 1)] - _sums[size_t(r1 + 1) * w + c0] +
           _sums[size_t(r0) * w + c0];
}

int TransferTableOpacity::texelRanges(float d0, float d1, int size, int ranges[2][2]) const {
    // The shader looks up (offset + d * (1 - 2 offset)) * size - 0.5 and filters between the
    // texel below and the one above.
    const float scale = (1.0f - 2.0f * _texelOffset) * size;
    const float x0 = _texelOffset * size - 0.5f + d0 * scale;
    const float x1 = _texelOffset * size - 0.5f + d1 * scale;
    // A density of 0 (the shader clamps to it) looks up exactly texel 0's centre: the offset
    // scaled by the size rounds to 0.5, its exact value lies just above. So the repeat wrap
    // never reaches the last texel from below there.
    const long first = d0 <= 0.0f ? 0 : static_cast<long>(std::floor(x0 - texelSlack));
    const long last = static_cast<long>(std::floor(x1 + texelSlack)) + 1;
    // The whole axis is used once the range spans the size in texels, whichever way it wraps.
    if (last - first + 1 >= size) {
        ranges[0][0] = 0;
        ranges[0][1] = size - 1;
        return 1;
    }
    // Repeat wrap: indices taken modulo the size, which may split the range in two.
    const int a = static_cast<int>(((first % size) + size) % size);
    const int b = static_cast<int>(((last % size) + size) % size);
    if (a <= b) {
        ranges[0][0] = a;
        ranges[0][1] = b;
        return 1;
    }
    ranges[0][0] = a;
    ranges[0][1] = size - 1;
    ranges[1][0] = 0;
    ranges[1][1] = b;
    return 2;
}

bool TransferTableOpacity::anyOpacity(float front0, float front1, float back0, float back1) const {
    // An empty table answers true, as if any lookup could show something.
    if (empty()) return true;
    auto clamp01 = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
    int columns[2][2], rows[2][2];
    // Columns follow front densities and rows follow back densities, as in the table's layout.
    const int nc = texelRanges(clamp01(front0), clamp01(front1), _width, columns);
    const int nr = texelRanges(clamp01(back0), clamp01(back1), _height, rows);
    for (int i = 0; i < nc; ++i)
        for (int j = 0; j < nr; ++j)
            if (opaqueTexels(columns[i][0], columns[i][1], rows[j][0], rows[j][1]) > 0) return true;
    return false;
}

float TransferTableOpacity::lowestOpacity(float front0, float front1, float back0, float back1) const {
    if (empty()) return 0.0f;
    auto clamp01 = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
    int columns[2][2], rows[2][2];
    const int nc = texelRanges(clamp01(front0), clamp01(front1), _width, columns);
    const int nr = texelRanges(clamp01(back0), clamp01(back1), _height, rows);
    int lowest = 255;
    for (int i = 0; i < nc; ++i)
        for (int j = 0; j < nr; ++j)
            lowest = std::min(lowest, lowestTexel(columns[i][0], columns[i][1], rows[j][0], rows[j][1]));
    // For example, a lowest byte of 128 gives a root of 0.502 and an opacity of about 0.252.
    const float root = static_cast<float>(lowest) / 255.0f;
    return root * root;
}

}  // namespace VantorEngine
