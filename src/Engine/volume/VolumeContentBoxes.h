#pragma once
// The parts of a volume's box where slabs can show anything: a few boxes, in the volume's own
// -1..1 coordinates, around the bricks whose densities, together with what their slabs can
// reach, give some opacity in the pre-integration table. Pure arithmetic, no GL.
#include <vector>

#include "core/MathUtils.h"

namespace VantorEngine {

class TransferTableOpacity;
class VolumeBrickGrid;
struct VolumeSlabExtent;

struct VolumeContentBoxes {
    // The box is cut into this many cells per axis, each bounding its own visible bricks: more
    // boxes follow the content's shape closer (on dataset 0, 8 per axis shade 7 % fewer
    // fragments than 4 where nothing is culled), while a slice's rectangle still costs the
    // processor about a microsecond.
    static constexpr int cellsPerAxis = 8;

    struct Box {
        vec3 low;
        vec3 high;
    };
    std::vector<Box> boxes;  // empty: no slab anywhere can show anything

    // The whole box when the grid or the table is missing. A brick counts when any pair of
    // densities (front and back sample) in its range, widened by what a slab of `extent` can
    // read in neighbouring bricks or extrapolate from the gradient, has opacity.
    static VolumeContentBoxes find(const VolumeBrickGrid& grid, const TransferTableOpacity& table,
                                   const VolumeSlabExtent& extent);
};

}  // namespace VantorEngine
