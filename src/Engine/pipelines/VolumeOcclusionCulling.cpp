#include "pipelines/VolumeOcclusionCulling.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/FrameBuffer.h"
#include "gl/RenderTexture.h"
#include "gl/VolumeTexture.h"
#include "scene/Camera.h"
#include "scene/VolumetricObject.h"
#include "volume/VolumeSliceFrame.h"
#include "volume/VolumeSlabExtent.h"

namespace VantorEngine {

namespace {
constexpr size_t cachedOcclusions = 4;
// Blocks in a window, about: few enough that following each block's ray costs a few
// milliseconds, many enough that a block is a few pixels.
constexpr float blocksPerWindow = 16384.0f;
constexpr int smallestBlock = 2;
}  // namespace

VolumeOcclusion::View VolumeOcclusionCulling::viewOf(const Camera& camera, VolumetricObject& node,
                                                     const VolumeSliceFrame& frame, const VolumeSlabExtent& extent,
                                                     float rate, float circleOfConfusionRadius,
                                                     int targetHeight) {
    VolumeOcclusion::View view;
    view.inverseProjectionView = glm::inverse(camera._projectionMatrix * camera._viewMatrix);
    view.worldToLocal = glm::inverse(node.getWorldMatrix());
    view.eye = camera._position;
    view.towardEye = frame.w;
    view.centre = frame.p;
    view.radius = frame.r;
    view.zFocus = frame.zFocus;
    view.nearDistance = camera._near;
    view.spacing = frame.step * frame.r;
    // The shader's opacity correction, where it corrects at all.
    view.opacityPower = extent.correctsOpacity ? node._referenceSamplingRate / rate : 1.0f;
    if (node._cropping) {
        view.boxLow = node._cropMin;
        view.boxHigh = node._cropMax;
    }
    view.blurGrowth = VolumeOcclusion::blurGrowth(circleOfConfusionRadius, static_cast<float>(targetHeight));
    return view;
}

const VolumeOcclusion& VolumeOcclusionCulling::occlusionFor(const VolumeTexture& volume,
                                                             const TransferTableOpacity& table,
                                                             unsigned tableGeneration,
                                                             const VolumeSlabExtent& extent) {
    for (const Cached& c : _cache) {
        if (c.volume == &volume && c.tableGeneration == tableGeneration && c.slabVoxels == extent.voxels) {
            return c.occlusion;
        }
    }
    // Entries of another table or volume are of no more use.
    _cache.erase(std::remove_if(_cache.begin(), _cache.end(),
                                [&](const Cached& c) { return c.volume != &volume || c.tableGeneration != tableGeneration; }),
                 _cache.end());
    if (_cache.size() >= cachedOcclusions) _cache.erase(_cache.begin());
    Cached entry;
    entry.volume = &volume;
    entry.tableGeneration = tableGeneration;
    entry.slabVoxels = extent.voxels;
    entry.occlusion = VolumeOcclusion::build(volume._brickGrid, table, extent);
    _cache.push_back(std::move(entry));
    return _cache.back().occlusion;
}

void VolumeOcclusionCulling::prepare(const VolumeTexture& volume, const TransferTableOpacity& table,
                                     unsigned tableGeneration, const VolumeSlabExtent& extent,
                                     VolumeOcclusion::View view, RenderTexture& depth, FrameBuffer& target) {
    view.width = depth._width;
    view.height = depth._height;
    view.blockSize = std::max(
        smallestBlock, static_cast<int>(std::ceil(std::sqrt(float(view.width) * view.height / blocksPerWindow))));
    // A camera at rest sees the same depths frame after frame (the light and the jitter do not
    // move them): the texture still holds them.
    const Prepared key{&volume, tableGeneration, extent.voxels, view};
    Contents& contents = _contents[&depth];
    if (contents.prepared && contents.key == key) {
        if (contents.masked) {
            if (contents.everything) {
                clearToFarthest(target);
            } else {
                upload(depth, contents.depths, startLevels(contents));
            }
            contents.masked = false;
        }
        return;
    }

    const VolumeOcclusion& occlusion = occlusionFor(volume, table, tableGeneration, extent);
    // The front stack's clear space is only looked for where some of its slices are paired.
    const bool frontPairs =
        std::any_of(_frontSkipLevels.begin(), _frontSkipLevels.end(), [](int level) { return level >= 0; });
    std::vector<uint8_t>* frontLevels = frontPairs ? &_frontClearLevels : nullptr;
    if (occlusion.hiddenDepths(view, _blocks, _reaches, _contentEnds, _clearLevels, frontLevels) == 0) {
        drawEverything(depth, target);
    } else {
        const int across = VolumeOcclusion::blocksAcross(view);
        VolumeOcclusion::spreadContent(view, _contentEnds, _reaches, _blocks);
        VolumeOcclusion::widen(_blocks, _reaches, across, VolumeOcclusion::blocksDown(view), view.blockSize);
        VolumeOcclusion::pixelDepths(_blocks, across, view.blockSize, view.width, view.height, contents.depths);
        VolumeOcclusion::pixelLevels(_clearLevels, across, view.blockSize, view.width, view.height,
                                     contents.levels);
        // With pairs in the front stack its levels go up even where all are 0: the back stack's
        // would let its pairs skip material.
        contents.frontLevels.clear();
        if (frontPairs)
            VolumeOcclusion::pixelLevels(_frontClearLevels, across, view.blockSize, view.width, view.height,
                                         contents.frontLevels);
        upload(depth, contents.depths, startLevels(contents));
        contents.everything = false;
        contents.masked = false;
    }
    contents.prepared = true;
    contents.key = key;
}

void VolumeOcclusionCulling::upload(RenderTexture& depth, const std::vector<float>& depths,
                                    const std::vector<uint8_t>& levels) {
    // Depth and stencil go up together: a float, then a word whose low byte is the stencil.
    const size_t pixels = depths.size();
    std::vector<uint32_t>& packed = _packed;
    packed.resize(2 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(&packed[2 * i], &depths[i], sizeof(float));
        packed[2 * i + 1] = i < levels.size() ? levels[i] : 0u;
    }
    depth.bind(0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, depth._width, depth._height, GL_DEPTH_STENCIL,
                    GL_FLOAT_32_UNSIGNED_INT_24_8_REV, packed.data());
    depth.unbind(0);
}

int VolumeOcclusionCulling::hideBehindFront(FrameBuffer& front, float blurGrowth, size_t backSlices,
                                            RenderTexture& depth) {
    Contents& contents = _contents[&depth];
    const int width = depth._width, height = depth._height;
    const size_t pixels = static_cast<size_t>(width) * height;
    _front.resize(4 * pixels);
    front.bindForReading(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, _front.data());
    front.unbind();
    // What the texture holds now: the farthest depth, or the prepared depths.
    const bool prepared = contents.prepared && !contents.everything && contents.depths.size() == pixels;
    if (prepared) {
        _masked = contents.depths;
    } else {
        _masked.assign(pixels, 1.0f);
    }
    const std::vector<uint8_t>& levels = prepared ? contents.levels : _noLevels;
    // The farthest slice's difference spreads the most; one slice more for the jitter.
    const float reach = VolumeOcclusion::blurReach(blurGrowth, static_cast<float>(backSlices + 1));
    const int hidden = VolumeOcclusion::hideBehindOpaqueFront(_front, width, height, reach, _masked);
    // Always: the front stack's marks are in the texture too.
    upload(depth, _masked, levels);
    contents.masked = true;
    return hidden;
}

void VolumeOcclusionCulling::frontSliceDepthTest(bool marks, bool afterMark) {
    glDepthFunc(marks || afterMark ? GL_ALWAYS : GL_LESS);
    glDepthMask(marks ? GL_TRUE : GL_FALSE);
}

void VolumeOcclusionCulling::sliceStencilTest(int level) {
    if (level < 0) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    // Drawn where the pair lies at or beyond the pixel's clear level.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_GEQUAL, level, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void VolumeOcclusionCulling::drawEverything(RenderTexture& depth, FrameBuffer& target) {
    _skipLevels.clear();
    _frontSkipLevels.clear();
    Contents& contents = _contents[&depth];
    contents.prepared = false;
    if (contents.everything && !contents.masked) return;
    contents.masked = false;
    clearToFarthest(target);
    contents.everything = true;
}

void VolumeOcclusionCulling::clearToFarthest(FrameBuffer& target) {
    // Depth writes are off while slices are drawn; a clear needs them on. Stencil 0: no pair of
    // slices is skipped.
    target.bind();
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    target.clear(false, true, true, vec4(0.0f), 1.0f, 0);
    glDepthMask(GL_FALSE);
    target.unbind();
}

bool VolumeOcclusionCulling::Prepared::operator==(const Prepared& o) const {
    return volume == o.volume && tableGeneration == o.tableGeneration && slabVoxels == o.slabVoxels &&
           view == o.view;
}

}  // namespace VantorEngine
