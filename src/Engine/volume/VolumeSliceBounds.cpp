#include "volume/VolumeSliceBounds.h"

#include <algorithm>
#include <cmath>

#include "volume/VolumeOcclusion.h"

namespace VantorEngine {

namespace {
// Beyond this offset the shader's four taps would show copies instead of blur.
constexpr float maximumBlurOffset = 2.0f;
// Below this per-axis variance (pixels squared) a pass changes no 8-bit value.
constexpr float minimumBlurVariance = 0.01f;
// Blur passes added up one by one before the rest are counted at their widest.
constexpr int maximumCountedPasses = 256;
// Slack, in slice units and pixels, for rounding between these bounds and what the shader
// computes for each pixel.
constexpr float sliceSlack = 1e-4f;
constexpr float pixelSlack = 1.0f;
// The shader's smallest cosine between a drawn ray and the view axis.
constexpr float minimumRayCosine = 1e-4f;
constexpr float far = 1e30f;

void includePoint(const vec4& clip, vec2& low, vec2& high, bool& behindEye) {
    behindEye = behindEye || clip.w <= 0.0f;
    const vec2 ndc = vec2(clip) / clip.w;
    low = glm::min(low, ndc);
    high = glm::max(high, ndc);
}
}  // namespace

VolumeSliceBounds::VolumeSliceBounds(const VolumeSliceFrame& frame, const View& view,
                                     const std::vector<VolumeContentBoxes::Box>& boxes) {
    _drawsNothing = boxes.empty();
    _step = std::clamp(frame.step, 1e-6f, 2.0f);
    _radius = frame.r;
    _size = view.targetSize;
    _focalDistance = view.focalDistance;
    _growth = VolumeOcclusion::blurGrowth(view.circleOfConfusionRadius, view.targetSize.y);
    const vec3 centre = vec3(view.world[3]);
    const vec3 towardEye = glm::normalize(frame.w);
    _zEye = glm::dot(view.eye - centre, towardEye) / _radius;
    _zAhead = _zEye - minimumRayCosine * view.nearDistance / _radius;
    _boxLow = far;
    _boxHigh = -far;
    for (const VolumeContentBoxes::Box& content : boxes) {
        Box box;
        box.zLow = far;
        box.zHigh = -far;
        box.low = vec2(far);
        box.high = vec2(-far);
        box.behindEye = false;
        for (int i = 0; i < 8; ++i) {
            const vec3 local((i & 1) ? content.high.x : content.low.x, (i & 2) ? content.high.y : content.low.y,
                             (i & 4) ? content.high.z : content.low.z);
            const vec4 world = view.world * vec4(local, 1.0f);
            Corner& corner = box.corners[i];
            corner.clip = view.projectionView * world;
            corner.z = glm::dot(vec3(world) - centre, towardEye) / _radius;
            box.zLow = std::min(box.zLow, corner.z);
            box.zHigh = std::max(box.zHigh, corner.z);
            includePoint(corner.clip, box.low, box.high, box.behindEye);
        }
        _boxLow = std::min(_boxLow, box.zLow);
        _boxHigh = std::max(_boxHigh, box.zHigh);
        _boxes.push_back(box);
    }
}

float VolumeSliceBounds::blurPassOffset(float growth, float slicesFromFocus) {
    // Content n slices from focus reaches the focal plane with a circle of confusion growth * n:
    // a slice adds the variance of one more slice, and every blurInterval-th slice applies that
    // of blurInterval slices at once.
    const float sigma = growth * std::sqrt(float(blurInterval) * (2.0f * slicesFromFocus + 1.0f));
    const float variance = sigma * sigma;
    // Four bilinear taps at (+-o, +-o): per-axis variance o^2 + f(1 - f), f = fract(o).
    if (variance < minimumBlurVariance) return 0.0f;
    const float k = std::floor(std::sqrt(variance));
    return std::min(k + (variance - k * k) / (2.0f * k + 1.0f), maximumBlurOffset);
}

float VolumeSliceBounds::blurPassSpread(float offset) {
    // The taps reach floor(offset) texels out, and bilinear filtering one more.
    return offset > 0.0f ? std::floor(offset + 1e-3f) + 1.0f : 0.0f;
}

void VolumeSliceBounds::includeCrossed(float zLow, float zHigh, vec2& low, vec2& high, bool& behindEye) const {
    for (const Box& box : _boxes) {
        if (box.zHigh < zLow || box.zLow > zHigh) continue;
        if (box.zLow >= zLow && box.zHigh <= zHigh) {
            // Wholly crossed: every corner counts and no edge crosses a plane.
            behindEye = behindEye || box.behindEye;
            low = glm::min(low, box.low);
            high = glm::max(high, box.high);
            continue;
        }
        const std::array<Corner, 8>& corner = box.corners;
        for (int i = 0; i < 8; ++i) {
            if (corner[i].z >= zLow && corner[i].z <= zHigh) includePoint(corner[i].clip, low, high, behindEye);
            for (int axis = 1; axis <= 4; axis *= 2) {
                if (i & axis) continue;
                const Corner& a = corner[i];
                const Corner& b = corner[i | axis];
                for (const float plane : {zLow, zHigh}) {
                    const float da = a.z - plane, db = b.z - plane;
                    // The edge crosses the plane: the crossing, interpolated in clip space (the
                    // projection is linear before the divide).
                    if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f))
                        includePoint(a.clip + (b.clip - a.clip) * (da / (da - db)), low, high, behindEye);
                }
            }
        }
    }
}

float VolumeSliceBounds::blurSpread(int first, int last, int index, float beyondFocus) const {
    first = (first + blurInterval - 1) / blurInterval * blurInterval;
    float spread = 0.0f;
    int counted = 0;
    for (int j = first; j <= last; j += blurInterval) {
        if (counted == maximumCountedPasses) {
            spread += float((last - j) / blurInterval + 1) * blurPassSpread(maximumBlurOffset);
            break;
        }
        spread += blurPassSpread(blurPassOffset(_growth, std::fabs(beyondFocus + float(index - j))));
        ++counted;
    }
    return spread;
}

vec4 VolumeSliceBounds::rectangle(int stack, float z) const {
    const vec4 empty(0.0f);
    if (_drawsNothing) return empty;
    const int index = static_cast<int>(std::floor((z + 1.0f) / _step + 0.5f));
    const float beyondFocus = ((_zEye - z) * _radius - _focalDistance) / (_step * _radius);

    // The crossed part: behind the slice for the back stack, in front of it for the front stack,
    // and never nearer the eye plane than a drawn point can be.
    const bool back = stack == 0;
    const float zLow = back ? -far : z - sliceSlack;
    const float zHigh = std::min(back ? z + sliceSlack : far, _zAhead);
    vec2 low(far), high(-far);
    bool behindEye = false;
    includeCrossed(zLow, zHigh, low, high, behindEye);
    if (behindEye) return vec4(0.0f, 0.0f, _size.x, _size.y);

    // The blur passes so far: from the first slice that can meet the boxes up to this one (back
    // stack), or from this one up to the last one that can (front).
    int first, last;
    if (back) {
        first = std::max(static_cast<int>(std::floor((_boxLow + 1.0f) / _step)) - 1, 0);
        last = index;
    } else {
        first = index;
        last = static_cast<int>(std::min(std::ceil((_boxHigh + 1.0f) / _step) + 1.0f, 2.0f / _step + 1.0f));
    }
    const float spread = blurSpread(first, last, index, beyondFocus);

    vec2 lowPixel = glm::floor((low * 0.5f + 0.5f) * _size) - (spread + pixelSlack);
    vec2 highPixel = glm::ceil((high * 0.5f + 0.5f) * _size) + (spread + pixelSlack);
    lowPixel = glm::clamp(lowPixel, vec2(0.0f), _size);
    highPixel = glm::clamp(highPixel, vec2(0.0f), _size);
    return vec4(lowPixel, highPixel);
}

}  // namespace VantorEngine
