#pragma once
// The part of a volume's box where slabs can show anything: the box, in the volume's own -1..1
// coordinates, around the bricks whose densities, together with what their slabs can reach,
// give some opacity in the pre-integration table. Pure arithmetic, no GL.
#include <string>

#include "MathUtils.h"

namespace VantorEngine {

class TransferTableOpacity;
class VolumeBrickGrid;
struct VolumeSlabExtent;

struct VolumeContentBox {
    bool anything = true;  // false: no slab anywhere can show anything
    vec3 low{-1.0f};
    vec3 high{1.0f};

    // The whole box when the grid or the table is missing. A brick counts when any pair of
    // densities (front and back sample) in its range, widened by what a slab of `extent` can
    // read in neighbouring bricks or extrapolate from the gradient, has opacity.
    static VolumeContentBox find(const VolumeBrickGrid& grid, const TransferTableOpacity& table,
                                 const VolumeSlabExtent& extent);

    // Preprocessor lines that hand the box to the volume vertex shader.
    std::string defines() const;
};

}  // namespace VantorEngine
