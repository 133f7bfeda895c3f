#include "volume/VolumeSlabExtent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace VantorEngine {

namespace {
// The shader's own limits on the slice step and the ray cosine it still draws.
constexpr float minimumSliceStep = 1e-6f;
constexpr float maximumSliceStep = 2.0f;
constexpr float minimumRayCosine = 1e-4f;
// The shader reads the back sample when a slab spans more voxels than this.
constexpr float extrapolationLimit = 1.0f;
// Relative slack for rounding between this arithmetic and the shader's.
constexpr float relativeSlack = 1e-2f;
constexpr int unboundedReach = 1 << 20;

float sliceStepOf(float step) {
    // A rate of 0 gives an infinite step, which the shader clamps like any other.
    if (std::isnan(step)) return maximumSliceStep;
    return std::min(std::max(step, minimumSliceStep), maximumSliceStep);
}
}  // namespace

VolumeSlabExtent VolumeSlabExtent::compute(const mat4& projection, const mat4& world, const vec3& halfExtents,
                                           float samplingRate, const int voxelCounts[3]) {
    VolumeSlabExtent extent;
    const float spacing = sliceStepOf(1.0f / std::fabs(samplingRate)) * glm::length(halfExtents);

    // A drawn ray meets the slice normal (the view axis) at least at the cosine of the window's
    // corner rays: the far plane is perpendicular to the axis, so the corners lie furthest
    // from it. In view space the eye is at the origin and looks along -z.
    const mat4 inverse = glm::inverse(projection);
    float cosine = 1.0f;
    for (int corner = 0; corner < 4; ++corner) {
        const vec4 far = inverse * vec4((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, 1.0f, 1.0f);
        const vec3 ray = vec3(far) / far.w;
        cosine = std::min(cosine, -ray.z / glm::length(ray));
    }
    if (!(cosine > minimumRayCosine)) cosine = minimumRayCosine;
    const float alongRay = spacing / (cosine * (1.0f - relativeSlack));

    // Voxels per world unit along each texture axis: the rows of the world-to-box matrix give the
    // stretch, and the box spans two units across the texture.
    const glm::mat3 toBox = glm::mat3(glm::inverse(world));
    vec3 voxelsPerUnit;
    for (int axis = 0; axis < 3; ++axis) {
        const vec3 row(toBox[0][axis], toBox[1][axis], toBox[2][axis]);
        voxelsPerUnit[axis] = glm::length(row) * 0.5f * static_cast<float>(voxelCounts[axis]);
    }
    const float widest = std::max(voxelsPerUnit.x, std::max(voxelsPerUnit.y, voxelsPerUnit.z));
    extent.voxels = alongRay * widest;
    if (std::isnan(extent.voxels)) extent.voxels = std::numeric_limits<float>::infinity();

    const float spanned = spacing * glm::length(voxelsPerUnit);
    if (spanned > extrapolationLimit * (1.0f + relativeSlack)) extent.backPath = ReadPath;
    else if (spanned < extrapolationLimit * (1.0f - relativeSlack)) extent.backPath = ExtrapolatePath;
    return extent;
}

int VolumeSlabExtent::reachBricks(int brickVoxels) const {
    const float bricks = std::ceil(2.0f * voxels / static_cast<float>(brickVoxels) + relativeSlack);
    if (!(bricks < static_cast<float>(unboundedReach))) return unboundedReach;
    return std::max(static_cast<int>(bricks), 1);
}

bool VolumeSlabExtent::sliceMayBlur(float z, float step, int interval) {
    const float index = (z + 1.0f) / sliceStepOf(step);
    if (!std::isfinite(index)) return true;
    const float nearest = std::floor(index + 0.5f);
    // Near a half, the shader's rounding could land on either side.
    if (std::fabs(index - nearest) > 0.25f || nearest < 0.0f || nearest > 1e7f) return true;
    return static_cast<long>(nearest) % interval == 0;
}

bool VolumeSlabExtent::opacityCorrected(float ratio) {
    return ratio != 1.0f && ratio > 0.0f && ratio < 1e30f;
}

std::string VolumeSlabExtent::variantDefines() const {
    std::string defines;
    if (backPath == ReadPath) defines += "\n#define BACK_READ";
    if (backPath == ExtrapolatePath) defines += "\n#define BACK_EXTRAPOLATE";
    if (!correctsOpacity) defines += "\n#define OPACITY_AS_TABLE";
    return defines;
}

}  // namespace VantorEngine
