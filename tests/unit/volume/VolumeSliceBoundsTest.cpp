// The window rectangle each slice is drawn over, without GL: it must hold every pixel that the
// content the stack has crossed projects to, grow from slice to slice (the pipeline clears a
// target only when a stack begins), and without blur stay close to that content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "core/MathUtils.h"
#include "volume/VolumeSliceBounds.h"
#include "volume/VolumeSliceFrame.h"

using namespace VantorEngine;

namespace {

constexpr float cameraNear = 0.05f;
const vec2 targetSize(160.0f, 120.0f);

struct ViewCase {
    std::string name;
    vec3 eye;
    float focalDistance;
    float rate;
    float circleOfConfusionRadius;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

struct SliceSetup {
    VolumeSliceFrame frame;
    VolumeSliceBounds::View view;
    std::vector<float> slices[2];  // back stack far side first, front stack near side first
};

// Two content boxes in a box of half extents (1, 0.8, 0.6), turned a little and moved off the origin.
const std::vector<VolumeContentBoxes::Box> contentBoxes = {
    {vec3(-0.8f, -0.5f, -0.9f), vec3(0.1f, 0.6f, 0.2f)},
    {vec3(0.3f, -0.9f, 0.4f), vec3(0.9f, -0.2f, 0.95f)},
};
const vec3 halfExtents(1.0f, 0.8f, 0.6f);

SliceSetup setUp(const ViewCase& c) {
    SliceSetup s;
    const vec3 centre(0.2f, -0.1f, 0.3f);
    const mat4 world = translationMatrix(centre.x, centre.y, centre.z) * rotationMatrix(25.0f, vec3(0.3f, 1.0f, 0.2f)) *
                       scaleMatrix(halfExtents.x, halfExtents.y, halfExtents.z);
    const mat4 viewMatrix = lookAt(c.eye, centre + vec3(0.05f, 0.02f, 0.0f), vec3(0.0f, 1.0f, 0.0f));
    const mat4 projection = perspective(60.0f, targetSize.x / targetSize.y, cameraNear, 100.0f);
    s.frame = VolumeSliceFrame::compute(c.eye, viewMatrix, cameraNear, world, halfExtents, c.rate, c.focalDistance);
    s.view.projectionView = projection * viewMatrix;
    s.view.world = world;
    s.view.eye = c.eye;
    s.view.nearDistance = cameraNear;
    s.view.targetSize = targetSize;
    s.view.circleOfConfusionRadius = c.circleOfConfusionRadius;
    s.view.focalDistance = c.focalDistance;
    s.frame.forEachBackSlice([&](float z) { s.slices[0].push_back(z); });
    s.frame.forEachFrontSlice([&](float z) { s.slices[1].push_back(z); });
    return s;
}

struct Point {
    vec2 pixel;  // window position, pixels
    float z;     // slice-frame z
};

// Points on a grid through the content boxes that lie well ahead of the eye, projected.
std::vector<Point> contentPoints(const SliceSetup& s) {
    constexpr int steps = 24;
    std::vector<Point> points;
    const vec3 centre = vec3(s.view.world[3]);
    for (const VolumeContentBoxes::Box& box : contentBoxes)
        for (int k = 0; k <= steps; ++k)
            for (int j = 0; j <= steps; ++j)
                for (int i = 0; i <= steps; ++i) {
                    const vec3 local = glm::mix(box.low, box.high, vec3(i, j, k) / float(steps));
                    const vec3 world = vec3(s.view.world * vec4(local, 1.0f));
                    const vec4 clip = s.view.projectionView * vec4(world, 1.0f);
                    if (clip.w < 2.0f * cameraNear) continue;
                    const vec2 ndc = vec2(clip) / clip.w;
                    const float z = glm::dot(world - centre, s.frame.w) / s.frame.r;
                    points.push_back({(ndc * 0.5f + 0.5f) * targetSize, z});
                }
    return points;
}

bool emptyRectangle(const vec4& r) { return r.x >= r.z || r.y >= r.w; }

const ViewCase viewCases[] = {
    {"InFrontFocusNear", vec3(0.4f, 0.5f, 4.0f), 1.0f, 60.0f, 500.0f / 60.0f},
    {"FocusInside", vec3(-1.5f, 0.8f, 3.2f), 3.4f, 90.0f, 500.0f / 90.0f},
    {"FocusBehind", vec3(2.5f, -1.0f, 2.5f), 8.0f, 40.0f, 500.0f / 40.0f},
    {"StrongDefocusLowRate", vec3(0.0f, 0.2f, 3.0f), 1.0f, 12.0f, 400.0f},
    {"EyeInsideTheBox", vec3(0.3f, -0.05f, 0.45f), 0.3f, 80.0f, 500.0f / 80.0f},
    {"NoBlur", vec3(1.0f, 1.2f, 3.5f), 3.0f, 70.0f, 0.0f},
};

class VolumeSliceBoundsTest : public testing::TestWithParam<ViewCase> {};

}  // namespace

TEST_P(VolumeSliceBoundsTest, EverySliceCoversWhatItsStackCrossedAndTheSlicesBeforeIt) {
    const SliceSetup s = setUp(GetParam());
    const VolumeSliceBounds bounds(s.frame, s.view, contentBoxes);
    const std::vector<Point> points = contentPoints(s);
    ASSERT_FALSE(points.empty());
    int drawn = 0;
    for (int stack = 0; stack < 2; ++stack) {
        vec4 before(0.0f);
        for (const float z : s.slices[stack]) {
            const vec4 r = bounds.rectangle(stack, z);
            SCOPED_TRACE("stack " + std::to_string(stack) + " z " + std::to_string(z));
            if (!emptyRectangle(before)) {
                ASSERT_FALSE(emptyRectangle(r));
                ASSERT_TRUE(r.x <= before.x && r.y <= before.y && r.z >= before.z && r.w >= before.w);
            }
            before = r;
            drawn += !emptyRectangle(r);
            for (const Point& p : points) {
                const bool crossed = stack == 0 ? p.z <= z : p.z >= z;
                if (!crossed) continue;
                // The pixel the point falls in, where it is on screen.
                const vec2 pixel = glm::floor(p.pixel);
                if (pixel.x < 0.0f || pixel.y < 0.0f || pixel.x >= targetSize.x || pixel.y >= targetSize.y) continue;
                ASSERT_TRUE(pixel.x >= r.x && pixel.y >= r.y && pixel.x + 1.0f <= r.z && pixel.y + 1.0f <= r.w)
                    << "point at " << p.pixel.x << ", " << p.pixel.y << " outside " << r.x << ", " << r.y << " to "
                    << r.z << ", " << r.w;
            }
        }
    }
    EXPECT_GT(drawn, 0);
}

INSTANTIATE_TEST_SUITE_P(Views, VolumeSliceBoundsTest, testing::ValuesIn(viewCases),
                         [](const testing::TestParamInfo<ViewCase>& info) { return info.param.name; });

// Without blur the rectangle is the crossed content's outline on screen plus a pixel of slack: a
// slice that draws over the whole box, or the whole crossed slab instead of its content, shades
// pixels that cannot show anything.
TEST(VolumeSliceBoundsTightness, WithoutBlurTheRectangleHugsTheCrossedContent) {
    const SliceSetup s = setUp(viewCases[5]);
    const VolumeSliceBounds bounds(s.frame, s.view, contentBoxes);
    const std::vector<Point> points = contentPoints(s);
    // Neighbouring grid points lie at most this many pixels apart here, and the crossing of a
    // box's edge with the slice plane at most one grid step from a grid point.
    constexpr float gridPixels = 2.0f;
    int checked = 0;
    for (int stack = 0; stack < 2; ++stack)
        for (const float z : s.slices[stack]) {
            vec2 low(1e30f), high(-1e30f);
            for (const Point& p : points)
                if (stack == 0 ? p.z <= z : p.z >= z) {
                    low = glm::min(low, p.pixel);
                    high = glm::max(high, p.pixel);
                }
            const vec4 r = bounds.rectangle(stack, z);
            if (low.x > high.x) continue;  // nothing crossed yet at this grid's spacing
            SCOPED_TRACE("stack " + std::to_string(stack) + " z " + std::to_string(z));
            const vec2 lowest = glm::max(glm::floor(low) - 1.0f - gridPixels, vec2(0.0f));
            const vec2 highest = glm::min(glm::ceil(high) + 1.0f + gridPixels, targetSize);
            EXPECT_GE(r.x, lowest.x);
            EXPECT_GE(r.y, lowest.y);
            EXPECT_LE(r.z, highest.x);
            EXPECT_LE(r.w, highest.y);
            ++checked;
        }
    EXPECT_GT(checked, 20);
}

TEST(VolumeSliceBoundsEmpty, NothingIsDrawnWithoutContentOrBeforeTheStackMeetsIt) {
    const SliceSetup s = setUp(viewCases[0]);
    const VolumeSliceBounds none(s.frame, s.view, {});
    for (int stack = 0; stack < 2; ++stack)
        for (const float z : s.slices[stack]) EXPECT_TRUE(emptyRectangle(none.rectangle(stack, z)));
    // The back stack's first slice lies at the far side of the slice frame's sphere, behind every box.
    const VolumeSliceBounds bounds(s.frame, s.view, contentBoxes);
    ASSERT_FALSE(s.slices[0].empty());
    EXPECT_TRUE(emptyRectangle(bounds.rectangle(0, s.slices[0].front())));
    EXPECT_TRUE(emptyRectangle(VolumeSliceBounds().rectangle(0, 0.0f)));
}
