// The matrices the surface pipelines build without GL: the shadow bias, the sky's
// translation-free view and the six cube-face projections of a point light's shadow; and the
// shadow map's texel footprint of a caster.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "pipelines/DeferredRenderingPipeline.h"
#include "pipelines/ShadowMappingPipeline.h"
#include "pipelines/SkyboxRenderPipeline.h"
#include "scene/ModelData.h"

using namespace VantorEngine;

TEST(SurfacePipelineMathTest, BiasMapsTheLightClipCubeOntoTheUnitCube) {
    const mat4 bias = shadowBiasMatrix();
    const vec4 low = bias * vec4(-1.0f, -1.0f, -1.0f, 1.0f);
    const vec4 high = bias * vec4(1.0f, 1.0f, 1.0f, 1.0f);
    const vec4 middle = bias * vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(low, vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(high, vec4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(middle, vec4(0.5f, 0.5f, 0.5f, 1.0f));
}

TEST(SurfacePipelineMathTest, SkyViewKeepsTheTurnAndDropsTheEye) {
    const mat4 view = lookAt(vec3(3.0f, -2.0f, 7.0f), vec3(4.0f, -1.0f, 6.0f), vec3(0.0f, 1.0f, 0.0f));
    const mat4 sky = withoutTranslation(view);
    EXPECT_EQ(sky[3], vec4(0.0f, 0.0f, 0.0f, 1.0f));
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(sky[column][3], 0.0f);
        for (int row = 0; row < 3; ++row) EXPECT_EQ(sky[column][row], view[column][row]);
    }
    // The same turn from another eye gives the same sky view.
    const mat4 elsewhere = lookAt(vec3(-50.0f, 9.0f, 0.0f), vec3(-49.0f, 10.0f, -1.0f), vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(withoutTranslation(elsewhere), sky);
}

TEST(SurfacePipelineMathTest, EachCubeFaceLooksAlongItsAxisWithGlFaceOrientation) {
    const vec3 light(1.0f, 2.0f, -3.0f);
    const float near = 0.5f, far = 40.0f;
    const std::array<mat4, 6> faces = cubeFaceMatrices(light, near, far);
    // Per face: its axis, and the world directions of the face's s and t texture axes.
    const vec3 axis[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const vec3 sAxis[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
    const vec3 tAxis[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        auto ndc = [&](const vec3& p) {
            const vec4 clip = faces[face] * vec4(p, 1.0f);
            return vec3(clip) / clip.w;
        };
        const vec3 centre = ndc(light + axis[face] * 10.0f);
        EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
        EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
        EXPECT_NEAR(ndc(light + axis[face] * near).z, -1.0f, 1e-4f);
        EXPECT_NEAR(ndc(light + axis[face] * far).z, 1.0f, 1e-4f);
        // 90° field of view: a point 45° off the axis lands on the face's edge, and the face's
        // s and t axes run along screen x and y as a cube-map lookup expects them.
        const vec3 edgeS = ndc(light + (axis[face] + sAxis[face]) * 10.0f);
        const vec3 edgeT = ndc(light + (axis[face] + tAxis[face]) * 10.0f);
        EXPECT_NEAR(edgeS.x, 1.0f, 1e-5f);
        EXPECT_NEAR(edgeS.y, 0.0f, 1e-5f);
        EXPECT_NEAR(edgeT.x, 0.0f, 1e-5f);
        EXPECT_NEAR(edgeT.y, 1.0f, 1e-5f);
    }
}

// The shadow map's written region: the texels a mesh within a box can cover, one texel wider
// on each side, clamped to the map; the whole map where the box cannot be projected.
TEST(SurfacePipelineMathTest, ShadowFootprintMissesTexelsTheBoxCanCover) {
    const int size = 64;
    const std::vector<vec3> unitBox = boundingBoxCorners(vec3(-1.0f), vec3(1.0f));
    struct Case {
        const char* name;
        std::vector<vec3> corners;
        mat4 lightMVP;
        ShadowMappingPipeline::TexelRegion expected;
    };
    const mat4 quarter = orthographic(-4.0f, 4.0f, -4.0f, 4.0f, -4.0f, 4.0f);  // the box spans a quarter of the map
    const Case cases[] = {
        // x and y -1..1 of 8 units: window 24..40, one texel more either side.
        {"box in the middle", unitBox, quarter, {23, 23, 41, 41}},
        // 24.8 .. 40.8 in x, -8 .. 8 in y: rounded outward, then clamped at the map's edge.
        {"box over the lower edge", unitBox, glm::translate(quarter, vec3(0.1f, -4.0f, 0.0f)), {23, 0, 42, 9}},
        {"box beyond the map", unitBox, glm::translate(quarter, vec3(20.0f, 0.0f, 0.0f)), {64, 23, 64, 41}},
        // Projected anyway, the corners behind the eye would land left of the others and leave
        // the right part of the map out (x 0..43).
        {"corners behind a perspective eye", boundingBoxCorners(vec3(0.1f, -0.2f, -1.0f), vec3(0.3f, 0.2f, 0.2f)),
         perspective(90.0f, 1.0f, 0.1f, 10.0f) * lookAt(vec3(0.0f), vec3(0, 0, -1), vec3(0, 1, 0)), {0, 0, 64, 64}},
        {"no box", {}, quarter, {0, 0, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShadowMappingPipeline::TexelRegion r = shadowMapFootprint(c.corners, c.lightMVP, size);
        EXPECT_EQ(r.x0, c.expected.x0);
        EXPECT_EQ(r.y0, c.expected.y0);
        EXPECT_EQ(r.x1, c.expected.x1);
        EXPECT_EQ(r.y1, c.expected.y1);
    }
    EXPECT_TRUE(shadowMapFootprint(unitBox, glm::translate(quarter, vec3(20.0f, 0.0f, 0.0f)), size).empty());
}
