// What one slab of the volume frame contributes, with transfer-function tables written by the
// test instead of the demo's nearly symmetric CT table: which end of the slab the table's two
// axes follow, the specular highlight on a lit surface, and the per-pixel jitter that turns
// slice rings into grain.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VolumeFrameScene.h"
#include "gl/Texture.h"

using namespace VantorEngine;
using namespace PipelineTest;
using namespace VolumeFrame;

namespace {

// The table's size: texel i of either axis holds density i / 254.
constexpr int tableSize = 255;

// Colour (not premultiplied) and opacity of a slab from its front density (nearer the eye) to
// its back density, both in 0..1.
using TableEntry = std::array<float, 4>;
using TableFunction = std::function<TableEntry(float front, float back)>;

uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A pre-integration table laid out as the pipeline reads it: columns follow the front density,
// rows the back density, opacity stored as its square root.
std::shared_ptr<Texture> makeTable(const TableFunction& entry) {
    std::vector<uint8_t> texels(static_cast<size_t>(tableSize) * tableSize * 4);
    for (int back = 0; back < tableSize; ++back)
        for (int front = 0; front < tableSize; ++front) {
            const TableEntry e = entry(front / (tableSize - 1.0f), back / (tableSize - 1.0f));
            uint8_t* t = &texels[(static_cast<size_t>(back) * tableSize + front) * 4];
            for (int c = 0; c < 3; ++c) t[c] = toByte(e[c]);
            t[3] = toByte(std::sqrt(e[3]));
        }
    auto table = std::make_shared<Texture>("");
    glGenTextures(1, &table->_id);
    glBindTexture(GL_TEXTURE_2D, table->_id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tableSize, tableSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return table;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

class VolumeSlabTest : public VolumeFrameScene {
protected:
    // A pipeline built afresh around the table: it is the pipeline's transfer function from
    // construction on, as the file's table is in the demo, for whatever is worked out from it.
    void useTable(const TableFunction& entry) {
        _pipeline.reset();
        textureCache["resources\\textures\\transfer_function.png"] = makeTable(entry);
        testing::internal::CaptureStdout();
        _pipeline = std::make_unique<VolumeRenderingPipeline>();
        testing::internal::GetCapturedStdout();
    }

    // Looks at the origin along the x axis from `side` × 3 (side +1 or -1).
    void lookAlongX(float side) { lookAtFrom(vec3(3.0f * side, 0.0f, 0.0f), vec3(0.0f)); }
};

// ---------------------------------------------------------------------------------------------
// Front and back. Density rises along +x through the whole box; a table whose red grows with
// (front - back) and whose green grows with (back - front) colours every slab red when the eye
// looks down the ramp (from +x: the nearer end is the denser) and green when it looks up it.
// A lookup that takes the two ends the wrong way round gives the other colour. Both ways of
// finding the back density are covered: read from the volume (slabs of several voxels) and
// extrapolated from the gradient (slabs shorter than a voxel).

namespace {

struct SlabOrderCase {
    const char* name;
    float side;  // the eye on +x (looking down the ramp) or -x (looking up it)
    float rate;
};

}  // namespace

TEST_F(VolumeSlabTest, FrontAndBackDensitiesTakenTheWrongWayRound) {
    // 16 voxels along x (0.125 world units each): density 0.15 at x = -1 up to 0.8 at x = 1.
    auto ramp = makeVolume("ramp", {16, 8, 8}, [](const vec3& p) {
        return static_cast<int>(std::lround(127.0f * (0.475f + 0.325f * p.x)));
    });
    // A difference of one density step in eight moves the colour by half its range: the slab
    // across 0.017 of density (rate 50) or 0.056 (rate 10) shows its order plainly. Opacity is
    // the same for every pair, so only the colour tells the order.
    constexpr float gain = 10.0f;
    useTable([](float front, float back) {
        return TableEntry{clamp01(0.5f + gain * (front - back)), clamp01(0.5f + gain * (back - front)), 0.0f, 0.06f};
    });
    const SlabOrderCase cases[] = {
        {"looking down the ramp, back end read from the volume", +1.0f, 10.0f},
        {"looking up the ramp, back end read from the volume", -1.0f, 10.0f},
        {"looking down the ramp, back end extrapolated", +1.0f, 50.0f},
        {"looking up the ramp, back end extrapolated", -1.0f, 50.0f},
    };
    VolumetricObject* node = addVolume(ramp, 10.0f, 10.0f);
    const int cx = windowSettings.width / 2, cy = windowSettings.height / 2, half = 12;
    for (const SlabOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        node->_samplingRate = c.rate;
        node->_referenceSamplingRate = c.rate;
        // From behind the eye, so both views are lit alike (the normal is turned toward the eye).
        node->_lightDirection = vec3(-c.side, 0.0f, 0.0f);
        lookAlongX(c.side);
        const Rgba m = renderCombined("slab_order_" + std::to_string(&c - cases)).mean(cx - half, cy - half,
                                                                                        cx + half, cy + half);
        // Red follows the front density: from +x the front end is the denser one.
        const float frontExcess = c.side > 0.0f ? m.r - m.g : m.g - m.r;
        std::printf("[ order    ] %-55s alpha %.3f red %.3f green %.3f\n", c.name, m.a, m.r, m.g);
        ASSERT_GT(m.a, 0.3f) << "fixture: the ramp should cover the centre";
        // A tenth of the coverage is far beyond the 8-bit steps and the far face's one slab
        // (whose back end lies outside the box, at density 0).
        EXPECT_GT(frontExcess, 0.1f * m.a) << "red " << m.r << ", green " << m.g;
    }
}

// ---------------------------------------------------------------------------------------------
// Specular highlight. A flat face of dense material looks straight at the eye, lit by a
// directional light from behind the eye: the normal, the light and the eye agree at the centre,
// so the diffuse term is at its full value there and the half vector meets the normal. The
// brightest pixel must then exceed the grey of the table (what ambient plus full diffuse gives,
// and more than any diffuse-only pixel can show) by the specular strength, 0.25 of the light.

TEST_F(VolumeSlabTest, HighlightMissingWhereEyeLightAndNormalAgree) {
    // Dense material fills x < 0 of the box: its face at x = 0 faces the eye on +x.
    auto halfSpace = makeVolume("half", {16, 16, 16}, [](const vec3& p) { return p.x < 0.0f ? bone : 0; });
    constexpr float grey = 0.4f;
    constexpr float specularStrength = 0.25f;
    // Opaque as soon as either end of the slab reaches into the material: the first slab that
    // shows lies within one slice (a quarter voxel at this rate) of the face, where the
    // gradient is long and the slab fully lit.
    useTable([](float front, float back) {
        const float opacity = std::max(front, back) > 0.25f ? 1.0f : 0.0f;
        return TableEntry{grey, grey, grey, opacity};
    });
    VolumetricObject* node = addVolume(halfSpace, 50.0f, 50.0f);
    node->_lightDirection = vec3(-1.0f, 0.0f, 0.0f);  // travels toward -x: from the eye's side
    node->_lightColor = vec3(1.0f);
    lookAlongX(+1.0f);
    const Pixels p = renderCombined("slab_highlight");

    const int cx = windowSettings.width / 2, cy = windowSettings.height / 2, half = 12;
    float brightest = 0.0f;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x) {
            ASSERT_GT(p.alpha(x, y), 0.99f) << "fixture: the face should be opaque at " << x << ", " << y;
            brightest = std::max(brightest, p.at(x, y).g);
        }
    std::printf("[ specular ] brightest %.3f, diffuse-only at most %.3f\n", brightest, grey);
    // Within a fifth of the specular strength: a highlight missing, halved or doubled is out.
    EXPECT_NEAR(brightest - grey, specularStrength, 0.2f * specularStrength);
}

// ---------------------------------------------------------------------------------------------
// Jitter. A plate thinner than the slice spacing stands across the view at a low rate. Slabs
// are taken at the same depth for every pixel of a slice, so without jitter every pixel sees
// the plate the same way and the plate is flat; with each pixel's sample moved along its ray
// by its own noise value, some pixels' slabs reach into the plate and others miss it: grain.
// Another noise offset moves the grain.

TEST_F(VolumeSlabTest, ThinPlateFlatInsteadOfGrainyAtALowRate) {
    // 32 voxels along x (0.0625 world units each); the plate is 4 voxels, 0.25 units, thick.
    auto plate = makeVolume("plate", {32, 8, 8}, [](const vec3& p) { return p.x > 0.0f && p.x < 0.25f ? bone : 0; });
    useTable([](float front, float back) {
        return TableEntry{1.0f, 1.0f, 1.0f, std::max(front, back) > 0.5f ? 0.6f : 0.0f};
    });
    // Slices sqrt(3) / 4 = 0.43 apart: no two slabs of one ray can both reach into the plate.
    VolumetricObject* node = addVolume(plate, 4.0f, 4.0f);
    lookAlongX(+1.0f);

    const int cx = windowSettings.width / 2, cy = windowSettings.height / 2, half = 16;
    auto alphas = [&](const Pixels& p) {
        std::vector<float> a;
        for (int y = cy - half; y <= cy + half; ++y)
            for (int x = cx - half; x <= cx + half; ++x) a.push_back(p.alpha(x, y));
        return a;
    };
    node->_noisePosOffset = vec2(0.0f);
    const std::vector<float> first = alphas(renderCombined("slab_jitter_0"));
    node->_noisePosOffset = vec2(0.37f, 0.61f);
    const std::vector<float> second = alphas(renderCombined("slab_jitter_1"));

    double mean = 0.0, square = 0.0, moved = 0.0;
    for (size_t i = 0; i < first.size(); ++i) {
        mean += first[i];
        square += first[i] * first[i];
        moved += std::fabs(first[i] - second[i]);
    }
    const double n = static_cast<double>(first.size());
    mean /= n;
    const double deviation = std::sqrt(std::max(0.0, square / n - mean * mean));
    moved /= n;
    std::printf("[ jitter   ] plate alpha mean %.3f, deviation %.3f, mean change with the offset %.3f\n", mean,
                deviation, moved);
    // Some pixels see the plate (alpha 0.6) and others miss it (0): the deviation of such a mix
    // is a good part of 0.6. Without jitter only the dither, under one 8-bit step, is left.
    EXPECT_GT(mean, 0.05) << "the plate does not show at all";
    EXPECT_GT(deviation, 0.05) << "the plate is flat: no grain";
    EXPECT_GT(moved, 0.05) << "the grain did not move with the noise offset";
}

// ---------------------------------------------------------------------------------------------
// Opacity correction. A uniform medium fills the box; the table gives each slab the opacity a
// at the reference rate. Drawn at rate r, a slab must take 1 - (1 - a)^k with k = reference / r,
// so the medium's total opacity, 1 - (1 - a)^(slabs at the reference rate), is the same at any
// rate. A program that keeps the table's opacity at another rate (no correction) makes the
// coarse frame far too clear.

TEST_F(VolumeSlabTest, OpacityCorrectedForASpacingOtherThanTheReference) {
    auto medium = makeVolume("medium", {8, 8, 8}, [](const vec3&) { return 60; });
    constexpr float slabOpacity = 0.02f;
    constexpr float reference = 40.0f;
    VolumetricObject* node = addVolume(medium, reference, reference);
    lookAlongX(+1.0f);
    // The box is 2 units thick along the view; the slices lie sqrt(3) / rate apart.
    const float slabsAtReference = 2.0f * reference / std::sqrt(3.0f);
    const float expected = 1.0f - std::pow(1.0f - slabOpacity, slabsAtReference);
    const int cx = windowSettings.width / 2, cy = windowSettings.height / 2, half = 8;
    for (const float rate : {reference, reference / 4.0f, reference / 2.5f}) {
        SCOPED_TRACE(rate);
        node->_samplingRate = rate;
        // Built for this rate, so the program variants made for it draw the frame.
        useTable([](float, float) { return TableEntry{1.0f, 1.0f, 1.0f, slabOpacity}; });
        const float alpha = renderCombined("opacity_correction").mean(cx - half, cy - half, cx + half, cy + half).a;
        // Within the slabs cut by the box's faces (one at each, of opacity at most a k) and the
        // 8-bit steps.
        const float k = reference / rate;
        EXPECT_NEAR(alpha, expected, 2.0f * (1.0f - std::pow(1.0f - slabOpacity, k)) + 0.02f);
    }
}
