// Pre-integrated tables made from control points: the table's diagonal is the plain transfer
// function, slabs that cross a thin band show it although both ends are clear, and nothing
// shows outside the points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "volume/TransferTable.h"

using namespace VantorEngine;

namespace {

struct Texel {
    float r, g, b, opacity;
};

// The texel for a slab from density `front` to `back` (both on texel centres).
Texel texelOf(const std::vector<uint8_t>& table, int front, int back) {
    const uint8_t* t = &table[(static_cast<size_t>(back) * transferTableSize + front) * 4];
    const float root = t[3] / 255.0f;
    return Texel{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, root * root};
}

// A band of bone-like material between densities 0.50 and 0.54, and a faint ramp below it.
const std::vector<TransferControlPoint> bandPoints = {
    {0.10f, vec3(0.9f, 0.4f, 0.3f), 0.0f},
    {0.30f, vec3(0.9f, 0.5f, 0.4f), 0.02f},
    {0.49f, vec3(0.9f, 0.5f, 0.4f), 0.02f},
    {0.50f, vec3(1.0f, 1.0f, 0.9f), 0.8f},
    {0.54f, vec3(1.0f, 1.0f, 0.9f), 0.8f},
    {0.55f, vec3(0.9f, 0.5f, 0.4f), 0.0f},
};

int texelAt(float density) { return static_cast<int>(std::lround(density * (transferTableSize - 1))); }

}  // namespace

TEST(TransferTable, PlainFunctionIsLinearBetweenPointsAndClearOutside) {
    struct Case {
        float density;
        vec4 expected;
    } cases[] = {
        {0.05f, vec4(0.9f, 0.4f, 0.3f, 0.0f)},   // below the first point: clear
        {0.20f, vec4(0.9f, 0.45f, 0.35f, 0.01f)}, // half way up the ramp
        {0.52f, vec4(1.0f, 1.0f, 0.9f, 0.8f)},
        {0.80f, vec4(0.9f, 0.5f, 0.4f, 0.0f)},   // above the last point: clear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.density);
        const vec4 got = transferAt(bandPoints, c.density);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5f);
    }
    EXPECT_EQ(transferAt({}, 0.5f).a, 0.0f);
}

TEST(TransferTable, DiagonalHoldsThePlainFunctionAndCrossingSlabsShowTheBand) {
    const std::vector<uint8_t> table = preIntegrateTable(bandPoints);
    ASSERT_EQ(table.size(), static_cast<size_t>(transferTableSize) * transferTableSize * 4);

    // A slab of one density: the function itself (opacity through its square root in 8 bits).
    for (float density : {0.2f, 0.3f, 0.52f, 0.7f}) {
        SCOPED_TRACE(density);
        const int i = texelAt(density);
        const vec4 plain = transferAt(bandPoints, static_cast<float>(i) / (transferTableSize - 1));
        const Texel t = texelOf(table, i, i);
        EXPECT_NEAR(t.opacity, plain.a, 2.0f * std::sqrt(plain.a) / 255.0f + 1e-6f);
        if (plain.a > 0.0f) EXPECT_NEAR(t.r, plain.r, 1.0f / 255.0f);
    }

    // From clear tissue (0.45) to clear air beyond the band (0.70): both ends show little, the
    // slab shows the bone it crosses, and in the bone's colour.
    const Texel crossing = texelOf(table, texelAt(0.45f), texelAt(0.70f));
    EXPECT_GT(crossing.opacity, 0.05f);
    EXPECT_GT(crossing.b, 0.6f);
    // The same slab the other way round crosses the same material.
    EXPECT_NEAR(texelOf(table, texelAt(0.70f), texelAt(0.45f)).opacity, crossing.opacity, 0.02f);
    // A slab wholly above the points shows nothing.
    EXPECT_EQ(texelOf(table, texelAt(0.8f), texelAt(0.95f)).opacity, 0.0f);
}
