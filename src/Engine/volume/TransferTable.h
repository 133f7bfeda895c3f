#pragma once
// Pre-integrated transfer tables made at run time from control points: the table the volume
// shader reads, 255 x 255 RGBA8, the column the front density of a slab and the row its back
// density (both 0..1 as the volume texture holds them), colour unpremultiplied and the opacity
// stored as its square root so that faint values keep their precision in eight bits.
#include <cstdint>
#include <vector>

#include "core/MathUtils.h"

namespace VantorEngine {

// One control point in density space: at density `density` (0..1) the colour and the opacity
// of one slab at the reference spacing. Linear between points, clear outside them.
struct TransferControlPoint {
    float density = 0.0f;
    vec3 color{0.0f};
    float opacity = 0.0f;
};

constexpr int transferTableSize = 255;

// Colour and opacity of the plain transfer function at density d.
vec4 transferAt(const std::vector<TransferControlPoint>& points, float density);

// The table for `points` (sorted by density): each slab composited front to back over
// sub-steps of a linear density run, as the shipped table was made.
std::vector<uint8_t> preIntegrateTable(const std::vector<TransferControlPoint>& points);

}  // namespace VantorEngine
