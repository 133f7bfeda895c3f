#pragma once
// Which parts of the pre-integration table hold any opacity, for asking whether a range of
// front densities and a range of back densities can give a visible slab. Pure arithmetic, no GL.
#include <cstdint>
#include <vector>

namespace VantorEngine {

class TransferTableOpacity {
public:
    TransferTableOpacity() = default;
    // `rgba`: width * height texels of four bytes, row by row from the table's t = 0 row; the
    // column follows the front density, the row the back density. `texelOffset` is the offset
    // the shader adds before scaling a density into the table ("trfunc_delta").
    TransferTableOpacity(int width, int height, const std::vector<uint8_t>& rgba, float texelOffset);

    bool empty() const { return _width == 0 || _height == 0; }

    // True when a lookup with a front density in [front0, front1] and a back density in
    // [back0, back1] (0..1) can read a texel of non-zero opacity: every texel the bilinear
    // filter can weigh counts, with the repeat wrap of the table's texture.
    bool anyOpacity(float front0, float front1, float back0, float back1) const;
    // The least opacity (0..1, as the shader squares the stored root) that such a lookup can
    // return: the bilinear filter never reads below its lowest texel.
    float lowestOpacity(float front0, float front1, float back0, float back1) const;

private:
    // Opaque texels in columns [c0, c1] and rows [r0, r1], indices inside the table.
    int opaqueTexels(int c0, int c1, int r0, int r1) const;
    // Texel index ranges (at most two after wrapping) that a density range reaches on an axis.
    int texelRanges(float d0, float d1, int size, int ranges[2][2]) const;

    int _width = 0;
    int _height = 0;
    float _texelOffset = 0.0f;
    std::vector<int> _sums;  // (width + 1) x (height + 1) running counts of opaque texels
    // Lowest stored root of the opacity in columns [c0, c1] and rows [r0, r1].
    int lowestTexel(int c0, int c1, int r0, int r1) const;
    // Range minima of the stored roots: level (i, j) holds, for every texel, the lowest of the
    // 2^i columns and 2^j rows starting there.
    int _levels[2] = {0, 0};
    std::vector<std::vector<uint8_t>> _lowest;
};

}  // namespace VantorEngine
