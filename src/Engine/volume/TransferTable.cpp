/*
 * Builds the pre-integrated transfer table from control points sorted by density. transferAt
 * evaluates the piecewise-linear function. preIntegrateTable samples that function into a fine
 * lookup with its opacity rescaled per sub-step. Then, for each front and back density pair, it
 * composites sub-steps front to back and packs unpremultiplied colour and the root of the total
 * opacity into bytes.
 */
#include "volume/TransferTable.h"

#include <algorithm>
#include <cmath>

namespace VantorEngine {

namespace {

// Sub-steps per slab. The lookup's opacity is rescaled so that this many steps through one
// constant density compose back to the control points' opacity.
constexpr int integrationSteps = 48;
// The plain function is looked up in a table this fine: far below the 8-bit output's step.
constexpr int lookupSize = 4096;

uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

vec4 transferAt(const std::vector<TransferControlPoint>& points, float density) {
    if (points.empty() || density < points.front().density || density > points.back().density) {
        // Clear outside the points, in the colour of the nearest end.
        const vec3 colour = points.empty() ? vec3(0.0f)
                            : density < points.front().density ? points.front().color
                                                               : points.back().color;
        return vec4(colour, 0.0f);
    }
    // This is the first point strictly above the density, so the points must be sorted. Because
    // density is at least the first point's, this is never begin, and after - 1 is a valid point.
    const auto after = std::upper_bound(points.begin(), points.end(), density,
                                        [](float d, const TransferControlPoint& p) { return d < p.density; });
    // This is reached only when density equals the last point's density exactly, for example 1.0
    // with a last point at 1.0.
    if (after == points.end()) return vec4(points.back().color, points.back().opacity);
    const TransferControlPoint& b = *after;
    const TransferControlPoint& a = *(after - 1);
    const float span = b.density - a.density;
    const float t = span > 0.0f ? (density - a.density) / span : 1.0f;
    return vec4(a.color + (b.color - a.color) * t, a.opacity + (b.opacity - a.opacity) * t);
}

std::vector<uint8_t> preIntegrateTable(const std::vector<TransferControlPoint>& points) {
    // The sub-step opacity of every density of the lookup, worked out once.
    std::vector<vec4> lookup(lookupSize + 1);
    for (int i = 0; i <= lookupSize; ++i) {
        vec4 c = transferAt(points, static_cast<float>(i) / lookupSize);
        // Per-sub-step opacity is 1 - (1 - a)^(1/48). For example, a = 0.5 gives about 0.0143, and
        // 48 such steps leave a transparency of 0.5.
        c.a = 1.0f - std::pow(1.0f - std::clamp(c.a, 0.0f, 1.0f), 1.0f / integrationSteps);
        lookup[static_cast<size_t>(i)] = c;
    }
    std::vector<uint8_t> table(static_cast<size_t>(transferTableSize) * transferTableSize * 4);
    for (int row = 0; row < transferTableSize; ++row) {
        for (int col = 0; col < transferTableSize; ++col) {
            const float front = static_cast<float>(col) / (transferTableSize - 1);
            const float back = static_cast<float>(row) / (transferTableSize - 1);
            float transparency = 1.0f;
            vec3 colour(0.0f);
            for (int k = 0; k < integrationSteps; ++k) {
                // These are the midpoints of 48 equal pieces of the run from front to back. d
                // stays within 0..1, so the rounded lookup index stays within 0..4096.
                const float d = front + (back - front) * (static_cast<float>(k) + 0.5f) / integrationSteps;
                const vec4& c = lookup[static_cast<size_t>(std::lround(d * lookupSize))];
                colour += transparency * c.a * vec3(c);
                transparency *= 1.0f - c.a;
            }
            const float alpha = 1.0f - transparency;
            // Dividing by alpha unpremultiplies the colour. With no opacity at all, the colour
            // falls back to the plain function at the slab's mean density.
            const vec3 shown = alpha > 0.0f ? colour / alpha : vec3(transferAt(points, 0.5f * (front + back)));
            uint8_t* texel = &table[(static_cast<size_t>(row) * transferTableSize + col) * 4];
            texel[0] = toByte(shown.r);
            texel[1] = toByte(shown.g);
            texel[2] = toByte(shown.b);
            texel[3] = toByte(std::sqrt(alpha));
        }
    }
    return table;
}

}  // namespace VantorEngine
