#pragma once
// A coarse grid over a volume's voxels: per brick of 4 x 4 x 4 voxels, the range of densities and
// the steepest gradient that a trilinear read anywhere in the brick's part of the box can return.
// Built once from the finished voxels; the volume pipeline uses it to find where in the box
// anything can appear. Pure arithmetic, no GL.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorEngine {

class VolumeBrickGrid {
public:
    static constexpr int brickVoxels = 4;

    // What a read inside one brick's part of the box can return. Densities are the voxels'
    // signed bytes (127 = 1.0); a brick on the volume's surface includes the texture's zero
    // border. `steepest` is the largest |gx| + |gy| + |gz| of the stored gradient bytes.
    struct Brick {
        int8_t lowest = 0;
        int8_t highest = 0;
        uint16_t steepest = 0;
    };

    VolumeBrickGrid() = default;
    // `voxels` holds width * height * depth voxels of four bytes: gradient x, y, z, density.
    // Each brick covers its own voxels and one more on every side, since a trilinear read near
    // the brick's face also weighs the neighbouring voxel.
    VolumeBrickGrid(int width, int height, int depth, const int8_t* voxels, int threads = 0);
    // The same grid built from the volume's rows as they are finished: addRow for every row,
    // mergeSlices for each slice once all its rows are in, then finish. A slice's rows are held
    // in slot z mod `sliceSlots` (0: a slot per slice) until it is merged, so rows of slice
    // z + sliceSlots may come only after slice z is merged. Empty until finished.
    VolumeBrickGrid(int width, int height, int depth, int sliceSlots = 0);
    // Row y of slice z, `width` voxels. The rows of one slice come from one thread at a time, in
    // any order; rows of different slices may come from different threads at once.
    void addRow(int z, int y, const int8_t* row);
    // Takes slices first .. first + count - 1, whose rows are all in, into the bricks and frees
    // their slots. One thread at a time, and not while rows of these slices are being added.
    void mergeSlices(int first, int count);
    // Every row of `count` whole slices from `firstSlice` (in any order, each once), then merged.
    void addSlices(int firstSlice, int count, const int8_t* voxels, int threads = 1);
    void finish();

    bool empty() const { return _bricks.empty(); }
    int count(int axis) const { return _counts[axis]; }
    int voxels(int axis) const { return _voxels[axis]; }
    const Brick& brick(int x, int y, int z) const {
        const std::size_t row = static_cast<std::size_t>(y) + static_cast<std::size_t>(_counts[1]) * z;
        return _bricks[static_cast<std::size_t>(x) + static_cast<std::size_t>(_counts[0]) * row];
    }

    // Every brick widened to what the bricks up to `reach` bricks away (on each axis) can
    // return: what a slab starting in the brick can read further along its ray.
    VolumeBrickGrid widened(int reach) const;

private:
    int _counts[3] = {0, 0, 0};
    int _voxels[3] = {0, 0, 0};
    std::vector<Brick> _bricks;
    // While building, one array per quantity so that merges run over plain runs of numbers: each
    // slot's ranges over the x and y bricks of its slice, and each z layer's merged ones.
    int _slots = 0;
    std::vector<int8_t> _slotLowest, _slotHighest;
    std::vector<uint16_t> _slotSteepest;
    std::vector<int8_t> _layerLowest, _layerHighest;
    std::vector<uint16_t> _layerSteepest;
};

}  // namespace VantorEngine
