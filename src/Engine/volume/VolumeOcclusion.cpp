#include "volume/VolumeOcclusion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "volume/TransferTableOpacity.h"
#include "volume/VolumeBrickGrid.h"
#include "volume/VolumeSlabExtent.h"

namespace VantorEngine {

namespace {
constexpr float densityScale = 1.0f / 127.0f;  // a density byte of 127 reads as 1.0
// Optical depth of a slab the table makes fully opaque: any finite depth past the hiding one.
constexpr float opaqueSlab = 1e4f;
// Rays closer to the slices' plane than this cosine are not followed (nothing is left out).
constexpr float smallestCosine = 1e-3f;
// The blur's growth per slice from the focal plane, in pixels of a 768-row target for a circle
// of confusion of 1, as the volume vertex shader has it.
constexpr float blurPixelsPerSlice = 0.006f;
constexpr float referenceRows = 768.0f;
// Standard deviations of the blur past which its weights no longer reach an 8-bit step, and
// pixels of slack for the bilinear taps' own reach.
constexpr float blurDeviations = 4.0f;
constexpr float blurSlackPixels = 2.0f;
// What gets through the material in front, as a fraction, below which a difference is under half
// an 8-bit step whatever it was: e^-6.24.
constexpr float fadedDepth = 6.24f;
// Reaches, in bricks, up to which the bricks themselves are read rather than coarser cells.
constexpr float maximumBrickReach = 2.0f;

// Every pixel (row by row from the bottom) takes `convert` of its block's value.
template <typename Block, typename Pixel, typename Convert>
void blocksToPixels(const std::vector<Block>& blocks, int across, int blockSize, int width, int height,
                    std::vector<Pixel>& pixels, Convert convert) {
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = convert(blocks[size_t(y / blockSize) * across + x / blockSize]);
}

// The lowest and highest slice-frame z of the drawn box's (or crop's) corners.
vec2 cornerZRange(const VolumeOcclusion::View& view) {
    const mat4 localToWorld = glm::inverse(view.worldToLocal);
    vec2 range(1e30f, -1e30f);
    for (int corner = 0; corner < 8; ++corner) {
        const vec3 c((corner & 1) ? view.boxHigh.x : view.boxLow.x, (corner & 2) ? view.boxHigh.y : view.boxLow.y,
                     (corner & 4) ? view.boxHigh.z : view.boxLow.z);
        const float z = glm::dot(vec3(localToWorld * vec4(c, 1.0f)) - view.centre, view.towardEye) / view.radius;
        range = vec2(std::min(range.x, z), std::max(range.y, z));
    }
    return range;
}

// Pairs neighbouring slices of a stack (in drawing order, frame spacing `step`) that surely do not
// blur; with `afterBlurUnpaired`, the slice right after one that may blur starts no pair. Each pair
// takes levelOf(index of its first slice); -1 for every slice left unpaired.
template <typename LevelOf>
std::vector<int> pairSteadySlices(const std::vector<float>& slices, float step, int blurInterval,
                                  bool afterBlurUnpaired, LevelOf levelOf) {
    std::vector<int> levels(slices.size(), -1);
    const auto mayBlur = [&](size_t k) { return VolumeSlabExtent::sliceMayBlur(slices[k], step, blurInterval); };
    for (size_t k = 0; k + 1 < slices.size(); ++k) {
        if (mayBlur(k) || mayBlur(k + 1) || (afterBlurUnpaired && k > 0 && mayBlur(k - 1))) continue;
        levels[k] = levels[k + 1] = levelOf(k);
        ++k;
    }
    return levels;
}

// Narrows [from, to] along the ray origin + t direction to the part inside the box [low, high];
// afterwards from >= to where the ray misses it.
void clipToBox(const vec3& origin, const vec3& direction, const vec3& low, const vec3& high, float& from,
               float& to) {
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(direction[a]) < 1e-12f) {
            if (origin[a] < low[a] || origin[a] > high[a]) from = to;
            continue;
        }
        const float t0 = (low[a] - origin[a]) / direction[a], t1 = (high[a] - origin[a]) / direction[a];
        from = std::max(from, std::min(t0, t1));
        to = std::min(to, std::max(t0, t1));
    }
}

vec3 rayThrough(const mat4& inversePV, const vec3& eye, float x, float y, int width, int height) {
    const vec4 far = inversePV * vec4(2.0f * x / width - 1.0f, 2.0f * y / height - 1.0f, 1.0f, 1.0f);
    return glm::normalize(vec3(far) / far.w - eye);
}
}  // namespace

VolumeOcclusion VolumeOcclusion::build(const VolumeBrickGrid& grid, const TransferTableOpacity& table,
                                       const VolumeSlabExtent& extent) {
    VolumeOcclusion result;
    if (grid.empty() || table.empty()) return result;
    const VolumeBrickGrid reached = grid.widened(extent.reachBricks(VolumeBrickGrid::brickVoxels));
    // An extrapolated back density moves from the front one by at most half the gradient times
    // the voxels the slab spans.
    const float spread = 0.5f * densityScale * extent.voxels;

    int counts[3];
    for (int a = 0; a < 3; ++a) {
        counts[a] = grid.count(a);
        result._voxels[a] = grid.voxels(a);
    }
    std::vector<float> bricks(static_cast<size_t>(counts[0]) * counts[1] * counts[2]);
    // Few distinct ranges among millions of bricks: answers kept in a small hashed table.
    constexpr int answerBits = 14;
    std::vector<uint64_t> answerKey(size_t(1) << answerBits, ~uint64_t(0));
    std::vector<float> answer(size_t(1) << answerBits, 0.0f);
    std::vector<uint8_t> answerVisible(size_t(1) << answerBits, 0);
    std::vector<uint8_t> visible(bricks.size());
    size_t at = 0;
    for (int k = 0; k < counts[2]; ++k)
        for (int j = 0; j < counts[1]; ++j)
            for (int i = 0; i < counts[0]; ++i, ++at) {
                const VolumeBrickGrid::Brick& own = grid.brick(i, j, k);
                const VolumeBrickGrid::Brick& far = reached.brick(i, j, k);
                const uint64_t key = uint64_t(uint8_t(own.lowest)) | uint64_t(uint8_t(own.highest)) << 8 |
                                     uint64_t(uint8_t(far.lowest)) << 16 | uint64_t(uint8_t(far.highest)) << 24 |
                                     uint64_t(own.steepest) << 32 | uint64_t(far.steepest) << 48;
                const size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - answerBits));
                if (answerKey[slot] != key) {
                    // The front density is read in this brick; the back one further along the
                    // ray or extrapolated from this brick's gradient.
                    const float low = own.lowest * densityScale, high = own.highest * densityScale;
                    const float e = own.steepest > 0 ? spread * own.steepest : 0.0f;
                    const float backLow = std::min(far.lowest * densityScale, low - e);
                    const float backHigh = std::max(far.highest * densityScale, high + e);
                    const float alpha = table.lowestOpacity(low, high, backLow, backHigh);
                    answer[slot] = alpha >= 1.0f ? opaqueSlab : std::min(-std::log1p(-alpha), opaqueSlab);
                    // Whether any slab here can show anything, asked as the content boxes ask it.
                    const float farSpread = far.steepest > 0 ? spread * far.steepest : 0.0f;
                    const float reachLow = far.lowest * densityScale - farSpread;
                    const float reachHigh = far.highest * densityScale + farSpread;
                    answerVisible[slot] = table.anyOpacity(reachLow, reachHigh, reachLow, reachHigh) ? 1 : 0;
                    answerKey[slot] = key;
                }
                bricks[at] = answer[slot];
                visible[at] = answerVisible[slot];
            }

    result._densest = bricks.empty() ? 0.0f : *std::max_element(bricks.begin(), bricks.end());
    // Each level takes the least of 2 x 2 x 2 cells of the one below, and whether any of them
    // shows anything.
    result._levels.push_back(std::move(bricks));
    result._visible.push_back(std::move(visible));
    result._counts.assign(counts, counts + 3);
    while (counts[0] > 1 || counts[1] > 1 || counts[2] > 1) {
        int next[3];
        for (int a = 0; a < 3; ++a) next[a] = (counts[a] + 1) / 2;
        const std::vector<float>& below = result._levels.back();
        const std::vector<uint8_t>& belowVisible = result._visible.back();
        std::vector<float> level(static_cast<size_t>(next[0]) * next[1] * next[2], opaqueSlab);
        std::vector<uint8_t> levelVisible(level.size(), 0);
        for (int k = 0; k < counts[2]; ++k)
            for (int j = 0; j < counts[1]; ++j)
                for (int i = 0; i < counts[0]; ++i) {
                    const size_t up = size_t(i / 2) + size_t(next[0]) * (size_t(j / 2) + size_t(next[1]) * (k / 2));
                    const size_t own = size_t(i) + size_t(counts[0]) * (size_t(j) + size_t(counts[1]) * k);
                    level[up] = std::min(level[up], below[own]);
                    levelVisible[up] |= belowVisible[own];
                }
        result._levels.push_back(std::move(level));
        result._visible.push_back(std::move(levelVisible));
        for (int a = 0; a < 3; ++a) {
            counts[a] = next[a];
            result._counts.push_back(next[a]);
        }
    }
    return result;
}

// A short reach reads the bricks themselves (at most five on each axis); a longer one the smallest
// level whose cells are at least as wide as the reach, at most three on each axis.
size_t VolumeOcclusion::levelFor(float reach) const {
    size_t level = 0;
    if (reach > maximumBrickReach) {
        while (level + 1 < _levels.size() && static_cast<float>(1 << level) < reach) ++level;
    }
    return level;
}

float VolumeOcclusion::lowestNear(const vec3& q, float reach) const {
    // A neighbourhood without bound reaches air.
    if (!std::isfinite(reach) || !std::isfinite(q.x + q.y + q.z)) return 0.0f;
    const size_t level = levelFor(reach);
    const float cell = static_cast<float>(1 << level);
    const int* counts = &_counts[level * 3];
    int low[3], high[3];
    for (int a = 0; a < 3; ++a) {
        low[a] = static_cast<int>(std::floor((q[a] - reach) / cell));
        high[a] = static_cast<int>(std::floor((q[a] + reach) / cell));
        // Outside the box lies air.
        if (low[a] < 0 || high[a] >= counts[a]) return 0.0f;
    }
    const std::vector<float>& cells = _levels[level];
    float lowest = opaqueSlab;
    for (int k = low[2]; k <= high[2]; ++k)
        for (int j = low[1]; j <= high[1]; ++j) {
            const float* row = &cells[size_t(counts[0]) * (size_t(j) + size_t(counts[1]) * k)];
            for (int i = low[0]; i <= high[0]; ++i) lowest = std::min(lowest, row[i]);
            // Nothing is below clear material.
            if (lowest <= 0.0f) return 0.0f;
        }
    return lowest;
}

bool VolumeOcclusion::showsNear(const vec3& q, float reach) const {
    // A neighbourhood without bound may hold anything.
    if (!std::isfinite(reach) || !std::isfinite(q.x + q.y + q.z)) return true;
    // Most of a volume's air is far from anything that shows: a level four times coarser says so
    // from a few cells.
    const size_t fine = levelFor(reach);
    for (size_t level = std::min(fine + 2, _visible.size() - 1);; level = fine) {
        const float cell = static_cast<float>(1 << level);
        const int* counts = &_counts[level * 3];
        int low[3], high[3];
        for (int a = 0; a < 3; ++a) {
            // Outside the box lies air, which shows nothing.
            low[a] = std::max(static_cast<int>(std::floor((q[a] - reach) / cell)), 0);
            high[a] = std::min(static_cast<int>(std::floor((q[a] + reach) / cell)), counts[a] - 1);
        }
        const std::vector<uint8_t>& cells = _visible[level];
        bool any = false;
        for (int k = low[2]; k <= high[2] && !any; ++k)
            for (int j = low[1]; j <= high[1] && !any; ++j) {
                const uint8_t* row = &cells[size_t(counts[0]) * (size_t(j) + size_t(counts[1]) * k)];
                for (int i = low[0]; i <= high[0]; ++i) any = any || row[i] != 0;
            }
        if (!any || level == fine) return any;
    }
}

int VolumeOcclusion::hiddenDepths(const View& view, std::vector<float>& blocks, std::vector<float>& reaches,
                                  std::vector<float>& contentEnds, std::vector<uint8_t>& clearLevels,
                                  std::vector<uint8_t>* frontLevels) const {
    const int across = blocksAcross(view), down = blocksDown(view);
    blocks.assign(static_cast<size_t>(across) * down, nothingHidden);
    reaches.assign(blocks.size(), 0.0f);
    // Until a block's rays are followed, what it shows may reach anywhere.
    contentEnds.assign(blocks.size(), nothingHidden);
    clearLevels.assign(blocks.size(), 0);
    if (frontLevels) frontLevels->assign(blocks.size(), 0);
    if (empty() || !(view.spacing > 0.0f) || !(view.radius > 0.0f)) return 0;

    const glm::mat3 toLocal(view.worldToLocal);
    const vec3 eyeLocal = vec3(view.worldToLocal * vec4(view.eye, 1.0f));
    const float zEye = glm::dot(view.eye - view.centre, view.towardEye) / view.radius;
    // Brick coordinates of a local point: (local / 2 + 1 / 2) voxels / brick size.
    vec3 bricksPerLocal;
    float bricksPerWorld = 0.0f;
    for (int a = 0; a < 3; ++a) {
        bricksPerLocal[a] = 0.5f * _voxels[a] / VolumeBrickGrid::brickVoxels;
        const vec3 row(toLocal[0][a], toLocal[1][a], toLocal[2][a]);
        bricksPerWorld = std::max(bricksPerWorld, glm::length(row) * bricksPerLocal[a]);
    }
    if (!(bricksPerWorld > 0.0f)) return 0;
    // The most box units one world unit spans.
    float localPerWorld = 0.0f;
    for (int a = 0; a < 3; ++a)
        localPerWorld = std::max(localPerWorld, glm::length(vec3(toLocal[0][a], toLocal[1][a], toLocal[2][a])));
    // Half the diagonal of a block, as an angle: the widest spread of a block's rays around its
    // centre ray, largest at the middle of the window.
    const float cx = 0.5f * view.width, cy = 0.5f * view.height;
    const vec3 middle = rayThrough(view.inverseProjectionView, view.eye, cx, cy, view.width, view.height);
    const float blockAngle =
        std::max(glm::length(rayThrough(view.inverseProjectionView, view.eye, cx + view.blockSize, cy, view.width,
                                        view.height) - middle),
                 glm::length(rayThrough(view.inverseProjectionView, view.eye, cx, cy + view.blockSize, view.width,
                                        view.height) - middle));
    const float halfDiagonal = 0.7072f * blockAngle;
    // Half a brick: each step widens the neighbourhood read by half its length.
    const float step = std::max(view.spacing, 0.5f / bricksPerWorld);

    // The farthest the back stack reaches behind the focal plane, in slices: a difference left at
    // a pixel may come from what the blur carried there from anywhere up to it.
    const float farthestSlices = backStackSlices(view);
    const float backStackFarZ = cornerZRange(view).x;
    const float levelSlices = slicesPerLevel(farthestSlices);
    // The front stack's levels count slices from its start, nearest the eye.
    const float frontLevelSlices = slicesPerLevel(frontStackSlices(view));
    const float frontTopAhead = (zEye - frontStackTop(view)) * view.radius;
    int leftOut = 0;
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            const float x = std::min((bx + 0.5f) * view.blockSize, static_cast<float>(view.width));
            const float y = std::min((by + 0.5f) * view.blockSize, static_cast<float>(view.height));
            const vec3 ray = rayThrough(view.inverseProjectionView, view.eye, x, y, view.width, view.height);
            const float cosine = -glm::dot(ray, view.towardEye);
            if (!(cosine > smallestCosine)) continue;
            // One slab along this ray; the material counted starts a slab behind the focal
            // plane, where the back stack's first slab does, and not nearer than drawn points.
            const float slab = view.spacing / cosine;
            // A slab without bound (a rate of 0) leaves nothing to follow: the block is drawn whole.
            if (!std::isfinite(slab)) continue;
            const float focusAlong = (zEye - view.zFocus) * view.radius / cosine;
            const float firstSlab = std::max(focusAlong, view.nearDistance) + slab;
            float entry = view.nearDistance;
            float to = 1e30f;
            const vec3 local = toLocal * ray;
            clipToBox(eyeLocal, local, view.boxLow, view.boxHigh, entry, to);
            const float from = std::max(firstSlab, entry);
            // Slices per world length along the ray, and the optical depth they give.
            const float perSlice = cosine / view.spacing;
            const float perLength = view.opacityPower * cosine / view.spacing;
            float& block = blocks[size_t(by) * across + bx];
            // A slab's samples lie up to one slab on from its slice, and the block's other rays up
            // to half its diagonal to the side.
            const auto bricksAround = [&](float mid, float length) {
                return (slab + 0.5f * length + mid * halfDiagonal) * bricksPerWorld;
            };
            const auto bricksAt = [&](float mid) { return (eyeLocal + mid * local) * bricksPerLocal + bricksPerLocal; };
            if (frontLevels) {
                // The front stack's slices read up to two slabs past the focal plane. Up to a first
                // step that shows (less two slabs for the jitter and the back sample), they add
                // nothing; where none shows, none of them does.
                const float end = std::min(to, focusAlong + 2.0f * slab);
                float clearTo = end;
                for (float t = entry; t < end; t += step) {
                    const float length = std::min(step, end - t), mid = t + 0.5f * length;
                    if (showsNear(bricksAt(mid), bricksAround(mid, length))) {
                        clearTo = t - 2.0f * slab;
                        break;
                    }
                }
                uint8_t& level = (*frontLevels)[size_t(by) * across + bx];
                if (clearTo >= end) {
                    level = 255;
                } else if (clearTo > entry) {
                    const float clearSlices = (clearTo * cosine - frontTopAhead) / view.spacing;
                    if (clearSlices > 0.0f)
                        level = static_cast<uint8_t>(std::min(std::floor(clearSlices / frontLevelSlices), 255.0f));
                }
            }
            // The block's other rays lie within `spread` of the middle one (in the box's units) and
            // may cross the box where it does not: the searches for what shows follow the middle
            // ray through the box grown by that much (outside the box lies air), from the focal
            // plane, where the back stack's nearest slabs start, to the back stack's far end.
            const float backEnd = (zEye - backStackFarZ) * view.radius / cosine;
            const float spread = (backEnd * halfDiagonal + slab + step) * localPerWorld;
            float lookFrom = std::max(focusAlong, view.nearDistance), lookTo = backEnd;
            clipToBox(eyeLocal, local, view.boxLow - vec3(spread), view.boxHigh + vec3(spread), lookFrom, lookTo);
            // Up to where a slab can show anything, found from the far end: nothing past it shows,
            // unless the blur carries it in.
            float shows = firstSlab;
            bool showsAny = false;
            for (float end = lookTo; end > lookFrom;) {
                const float start = std::max(end - step, lookFrom), mid = 0.5f * (start + end);
                if (showsNear(bricksAt(mid), bricksAround(mid, end - start))) {
                    shows = end;
                    showsAny = true;
                    break;
                }
                end = start;
            }
            // The farthest a slab of this block can show (one more for the jitter), for the blocks
            // around it that the blur carries it to.
            contentEnds[size_t(by) * across + bx] = showsAny ? zEye - (shows + slab) * cosine / view.radius : nothingShows;
            // Up to where nothing shows from the near side: the pairs of slices that do not blur
            // leave such a pixel as it is, so they may skip it (two slabs' slack for the jitter
            // and the back sample). Where nothing shows at all, none of its pairs adds anything:
            // the blur brings in all the pixel gets.
            float firstShows = shows;
            if (!showsAny) clearLevels[size_t(by) * across + bx] = static_cast<uint8_t>(clearLevelCount - 1);
            for (float t = lookFrom; t < shows; t += step) {
                const float length = std::min(step, shows - t), mid = t + 0.5f * length;
                if (showsNear(bricksAt(mid), bricksAround(mid, length))) {
                    firstShows = t;
                    const float clearSlices = (t - 2.0f * slab - focusAlong) * perSlice;
                    if (clearSlices > 0.0f)
                        clearLevels[size_t(by) * across + bx] =
                            static_cast<uint8_t>(std::min(std::floor(clearSlices / levelSlices), 255.0f));
                    break;
                }
            }
            // Only material that shows dims anything: the march for hidden material runs from the
            // first step that shows (on the same steps) to the last, within the middle ray's own
            // crossing of the box (a crop leaves nothing outside it to dim).
            const float marchFrom = std::max(firstShows, from), marchTo = std::min(to, shows);
            float depth = 0.0f;
            // Where the material from here on can no longer dim a difference below half a step.
            float stillShows = marchFrom;
            bool hidden = false;
            if (_densest * perLength * (marchTo - from) >= view.hidingDepth) {
                for (float t = marchFrom; t < marchTo; t += step) {
                    const float length = std::min(step, marchTo - t);
                    const float mid = t + 0.5f * length;
                    depth += lowestNear(bricksAt(mid), bricksAround(mid, length)) * perLength * length;
                    if (depth < view.hidingDepth - fadedDepth) stillShows = t + length;
                    if (depth >= view.hidingDepth) {
                        const float hiddenAlong = t + length;
                        block = zEye - hiddenAlong * cosine / view.radius;
                        // What the slices left out would have added differs from the farthest of
                        // them on, and the blur passes spread that difference until the material
                        // in front has dimmed it below half a step.
                        const float nearer = (stillShows - focusAlong) * perSlice, far = (to - focusAlong) * perSlice;
                        reaches[size_t(by) * across + bx] =
                            blurReach(view.blurGrowth, std::sqrt(std::max(far * far - nearer * nearer, 0.0f)));
                        hidden = true;
                        break;
                    }
                }
            }
            if (!hidden) {
                // Past the last slab that can show anything (one more for the jitter), the slices
                // add nothing to a pixel the blur has carried nothing into; what it carries in from
                // the blocks around is spreadContent's.
                const float cutAlong = shows + slab;
                if (!(from < to) || cutAlong < to) block = zEye - cutAlong * cosine / view.radius;
            }
            if (block != nothingHidden || clearLevels[size_t(by) * across + bx] > 0 ||
                (frontLevels && (*frontLevels)[size_t(by) * across + bx] > 0))
                ++leftOut;
        }
    return leftOut;
}

float VolumeOcclusion::backStackSlices(const View& view) {
    if (!(view.spacing > 0.0f)) return 0.0f;
    return std::max((view.zFocus - cornerZRange(view).x) * view.radius / view.spacing, 0.0f);
}

float VolumeOcclusion::slicesPerLevel(float backSlices) {
    return std::max(backSlices / static_cast<float>(clearLevelCount - 1), 1e-3f);
}

std::vector<int> VolumeOcclusion::pairedSkipLevels(const View& view, const std::vector<float>& backSlices,
                                                   int blurInterval) {
    if (!(view.spacing > 0.0f) || !(view.radius > 0.0f)) return std::vector<int>(backSlices.size(), -1);
    const float perLevel = slicesPerLevel(backStackSlices(view));
    return pairSteadySlices(backSlices, view.spacing / view.radius, blurInterval, false, [&](size_t k) {
        // The farther slice of the pair, drawn first, says where the pair lies: it is skipped
        // only where it too lies in front of everything that shows.
        const float behind = std::max((view.zFocus - backSlices[k]) * view.radius / view.spacing, 0.0f);
        return static_cast<int>(std::min(std::floor(behind / perLevel), float(clearLevelCount - 1)));
    });
}

float VolumeOcclusion::frontStackTop(const View& view) { return std::min(cornerZRange(view).y, 1.0f); }

float VolumeOcclusion::frontStackSlices(const View& view) {
    if (!(view.spacing > 0.0f)) return 0.0f;
    return std::max((frontStackTop(view) - view.zFocus) * view.radius / view.spacing, 0.0f);
}

std::vector<int> VolumeOcclusion::pairedFrontSkipLevels(const View& view, const std::vector<float>& frontSlices,
                                                        int blurInterval) {
    if (!(view.spacing > 0.0f) || !(view.radius > 0.0f)) return std::vector<int>(frontSlices.size(), -1);
    const float perLevel = slicesPerLevel(frontStackSlices(view));
    const float top = frontStackTop(view);
    return pairSteadySlices(frontSlices, view.spacing / view.radius, blurInterval, true, [&](size_t k) {
        // The farther slice of the pair, drawn second, says where the pair lies: it is skipped
        // only where it too lies nearer than everything that shows. Rounded up, so a pair never
        // counts as nearer than it is.
        const float fromTop = std::max((top - frontSlices[k + 1]) * view.radius / view.spacing, 0.0f);
        return static_cast<int>(std::min(std::ceil(fromTop / perLevel), float(clearLevelCount - 1)));
    });
}

void VolumeOcclusion::widen(std::vector<float>& blocks, const std::vector<float>& reaches, int across, int down,
                            int blockSize) {
    const std::vector<float> own = blocks;
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            const size_t at = size_t(y) * across + x;
            if (own[at] == nothingHidden) continue;
            // A block's pixels lie up to a block from its neighbours' edges.
            const float blocksOut = std::ceil(reaches[at] / blockSize);
            const int radius = blocksOut < float(across + down) ? static_cast<int>(blocksOut) + 1 : across + down;
            float lowest = own[at];
            for (int j = std::max(y - radius, 0); j <= std::min(y + radius, down - 1) && lowest != nothingHidden; ++j)
                for (int i = std::max(x - radius, 0); i <= std::min(x + radius, across - 1); ++i)
                    lowest = std::min(lowest, own[size_t(j) * across + i]);
            blocks[at] = lowest;
        }
}

void VolumeOcclusion::spreadContent(const View& view, const std::vector<float>& contentEnds,
                                    const std::vector<float>& reaches, std::vector<float>& blocks) {
    const int across = blocksAcross(view), down = blocksDown(view);
    const size_t count = static_cast<size_t>(across) * down;
    if (contentEnds.size() != count || reaches.size() != count || blocks.size() != count ||
        !(view.spacing > 0.0f) || !(view.radius > 0.0f))
        return;
    const float slicesPerZ = view.radius / view.spacing;
    const float backSlices = backStackSlices(view);
    // Each block's content end in slices behind the focal plane; -1: it shows nothing.
    std::vector<float> ends(count);
    float longest = 0.0f;
    for (size_t b = 0; b < count; ++b) {
        const float z = contentEnds[b];
        ends[b] = z == nothingShows      ? -1.0f
                  : z == nothingHidden ? backSlices
                                       : std::max((view.zFocus - z) * slicesPerZ, 0.0f);
        longest = std::max(longest, ends[b]);
    }
    const float widest = blurReach(view.blurGrowth, longest);
    const int radius = widest < float(across + down) * view.blockSize
                           ? static_cast<int>(std::ceil(widest / view.blockSize)) + 1
                           : across + down;
    const std::vector<float> own = blocks;
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            const size_t at = size_t(y) * across + x;
            // A hidden block (one with a reach of its own) keeps its cut: what the blur brings it
            // from further back is hidden by the same material.
            if (own[at] == nothingHidden || reaches[at] > 0.0f) continue;
            float lowest = own[at];
            for (int j = std::max(y - radius, 0); j <= std::min(y + radius, down - 1); ++j)
                for (int i = std::max(x - radius, 0); i <= std::min(x + radius, across - 1); ++i) {
                    const float end = ends[size_t(j) * across + i];
                    if (end < 0.0f) continue;
                    // The nearest pixels of two blocks k blocks apart lie k - 1 blocks apart.
                    const int k = std::max(std::abs(i - x), std::abs(j - y));
                    const float apart = static_cast<float>(std::max(k - 1, 0) * view.blockSize);
                    // The blur carries content `end` slices behind the focal plane `apart` pixels
                    // once the stack is s slices behind it, where blurReach(sqrt(end^2 - s^2)) = apart.
                    float arrives = end;
                    const float spread = blurSlicesReaching(view.blurGrowth, apart);
                    if (spread > 0.0f) {
                        if (spread >= end) continue;
                        arrives = std::sqrt(end * end - spread * spread);
                    }
                    lowest = std::min(lowest, view.zFocus - arrives / slicesPerZ);
                }
            blocks[at] = lowest;
        }
}

void VolumeOcclusion::pixelLevels(const std::vector<uint8_t>& blocks, int across, int blockSize, int width,
                                  int height, std::vector<uint8_t>& levels) {
    blocksToPixels(blocks, across, blockSize, width, height, levels, [](uint8_t level) { return level; });
}

void VolumeOcclusion::pixelDepths(const std::vector<float>& blocks, int across, int blockSize, int width,
                                  int height, std::vector<float>& depths) {
    blocksToPixels(blocks, across, blockSize, width, height, depths, [](float z) {
        return z == nothingHidden ? 1.0f : std::min(std::max(0.5f - 0.25f * z, 0.0f), 1.0f);
    });
}

int VolumeOcclusion::hideBehindOpaqueFront(const std::vector<uint8_t>& frontRgba, int width, int height,
                                           float reach, std::vector<float>& depths) {
    const size_t pixels = static_cast<size_t>(width) * height;
    if (width <= 0 || height <= 0 || frontRgba.size() < 4 * pixels || depths.size() < pixels) return 0;
    // Only a wholly opaque front hides exactly: 255 leaves the back nothing of the final image.
    // Out of the window counts as opaque: no pixel there shows.
    const float widest = static_cast<float>(std::max(width, height));
    const int r = static_cast<int>(std::ceil(std::min(std::max(reach, 0.0f), widest)));
    // Per row, whether every pixel within r along it is opaque (from counts of clear pixels).
    std::vector<int> clear(static_cast<size_t>(width) + 1);
    std::vector<uint8_t> rowOpaque(pixels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            clear[size_t(x) + 1] = clear[size_t(x)] + (frontRgba[4 * (size_t(y) * width + x) + 3] != 255);
        for (int x = 0; x < width; ++x) {
            const int low = std::max(x - r, 0), high = std::min(x + r, width - 1);
            rowOpaque[size_t(y) * width + x] = clear[size_t(high) + 1] == clear[size_t(low)];
        }
    }
    // Then along each column the same over the rows' results.
    std::vector<int> open(static_cast<size_t>(height) + 1);
    int hidden = 0;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) open[size_t(y) + 1] = open[size_t(y)] + !rowOpaque[size_t(y) * width + x];
        for (int y = 0; y < height; ++y) {
            const int low = std::max(y - r, 0), high = std::min(y + r, height - 1);
            if (open[size_t(high) + 1] != open[size_t(low)]) continue;
            depths[size_t(y) * width + x] = 0.0f;
            ++hidden;
        }
    }
    return hidden;
}

float VolumeOcclusion::blurReach(float blurGrowth, float slices) {
    const float reach = blurDeviations * blurGrowth * std::max(slices, 0.0f) + blurSlackPixels;
    // A blur without bound (a rate of 0 gives an infinite circle of confusion) reaches everywhere.
    return reach < std::numeric_limits<float>::max() ? reach : std::numeric_limits<float>::max();
}

float VolumeOcclusion::blurSlicesReaching(float blurGrowth, float pixels) {
    if (pixels <= blurSlackPixels) return 0.0f;
    const float pixelsPerSlice = blurDeviations * blurGrowth;
    return pixelsPerSlice > 0.0f ? (pixels - blurSlackPixels) / pixelsPerSlice : std::numeric_limits<float>::infinity();
}

float VolumeOcclusion::blurGrowth(float circleOfConfusionRadius, float targetRows) {
    return std::fabs(circleOfConfusionRadius) * blurPixelsPerSlice * targetRows / referenceRows;
}

}  // namespace VantorEngine
