#include "pipelines/VolumeRenderingPipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <limits>
#include <string>

#include "Engine.h"
#include "ResourceCache.h"
#include "gl/FrameBuffer.h"
#include "gl/GLSLProgram.h"
#include "gl/RenderTexture.h"
#include "gl/Texture.h"
#include "gl/UniformSetters.h"
#include "gl/TimerQuery.h"
#include "gl/VertexBuffer.h"
#include "gl/VolumeTexture.h"
#include "scene/Camera.h"
#include "scene/GameObject.h"
#include "scene/Light.h"
#include "scene/VolumetricObject.h"
#include "pipelines/VolumeOcclusionCulling.h"
#include "pipelines/VolumePassTargets.h"
#include "pipelines/VolumePicker.h"
#include "volume/TransferTable.h"
#include "volume/TransferTableOpacity.h"
#include "volume/VolumeContentBoxes.h"
#include "volume/VolumeSlabExtent.h"
#include "volume/VolumeSliceFrame.h"

namespace VantorEngine {

namespace {

// Texture units of the pipeline.
constexpr int volumeUnit = 0;     // the node's volume, and the texture compositeTexture draws
constexpr int sliceUnit = 1;      // the slice texture being read
constexpr int noiseUnit = 2;
constexpr int transferUnit = 3;

constexpr float transferFunctionDelta = 0.0019607844f;  // half a texel of the 255-wide table
constexpr float circleOfConfusionScale = 500.0f;
constexpr float sliceDistanceScale = 0.5f;
// The volume shader blurs the accumulation on every eighth slice only.
constexpr int blurInterval = VolumeSliceBounds::blurInterval;

// Where the plain program's slices can show anything.
const std::vector<VolumeContentBoxes::Box> wholeBox{{vec3(-1.0f), vec3(1.0f)}};

const char* const volumeVertexShader = "resources\\shaders\\VolumeRendering.vs";
const char* const volumeFragmentShader = "resources\\shaders\\VolumeRendering.fs";
const char* const passthroughVertexShader = "resources\\shaders\\PassthroughUV.vs";
const char* const passthroughFragmentShader = "resources\\shaders\\PassthroughUV.fs";
const char* const noiseTexturePath = "resources\\textures\\noise4.jpg";
const char* const transferFunctionPath = "resources\\textures\\transfer_function.png";

}  // namespace

VolumeRenderingPipeline::VolumeRenderingPipeline() {
    _camera = nullptr;
    _sceneCamera = camera;
    _pingPong = 0;

    _volumeProgram = getOrCreateProgram(volumeVertexShader, volumeFragmentShader, "");
    _passthroughProgram = getOrCreateProgram(passthroughVertexShader, passthroughFragmentShader, "");

    _width = windowSettings.width;
    _height = windowSettings.height;

    _fullTargets = std::make_unique<VolumePassTargets>(_width, _height);
    for (int i = 0; i < 2; ++i) {
        _sliceTextures[i] = _fullTargets->_sliceTextures[i];
        _sliceFrameBuffers[i] = _fullTargets->_sliceFrameBuffers[i];
        _stackTextures[i] = _fullTargets->_stackTextures[i];
        _stackFrameBuffers[i] = _fullTargets->_stackFrameBuffers[i];
    }
    _occlusionCulling = occlusionCullingSetting;
    _culling = std::make_unique<VolumeOcclusionCulling>();

    _noiseTexture = getOrCreateTexture(noiseTexturePath);
    _transferFunction = getOrCreateTexture(transferFunctionPath);
    // The shader reads the table's first level only (explicit level 0), where minification
    // and magnification filter alike; a plain linear filter spares the sampler its level choice.
    _transferFunction->bind(transferUnit);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    _transferFunction->unbind(transferUnit);

    _uniforms = fetchUniforms(*_volumeProgram);
    _eyeTextureLocation = _passthroughProgram->getUniformLocation("eyeTexture");
    _passthroughProgram->unbind();
    _timer = std::make_unique<TimerQuery>();
    selectTargets(1);
    prepareVariants();
}

VolumeRenderingPipeline::VolumeUniforms VolumeRenderingPipeline::fetchUniforms(GLSLProgram& volume,
                                                                             bool correctsOpacity) {
    return VolumeProgramUniforms::fetch(volume, correctsOpacity);
}

VolumeSlabExtent VolumeRenderingPipeline::slabExtent(VolumetricObject& node, const VolumeTexture& volume) const {
    return slabExtent(node, volume, node._samplingRate);
}

VolumeSlabExtent VolumeRenderingPipeline::slabExtent(VolumetricObject& node, const VolumeTexture& volume,
                                                     float rate) const {
    const VolumeDescription& d = volume._volDescription;
    const int voxels[3] = {d._width, d._height, d._depth};
    VolumeSlabExtent extent = VolumeSlabExtent::compute(_sceneCamera->_projectionMatrix, node.getWorldMatrix(),
                                                        node._halfExtents, rate, voxels);
    // The same quotient as the shader's "divRefByCurSamplingRate".
    extent.correctsOpacity = VolumeSlabExtent::opacityCorrected(node._referenceSamplingRate / rate);
    return extent;
}

void VolumeRenderingPipeline::prepareVariants() {
    if (!_sceneCamera || !rootObject) return;
    // Which (front, back) density pairs the transfer function makes visible at all.
    std::vector<uint8_t> rgba;
    GLint width = 0, height = 0;
    _transferFunction->bind(transferUnit);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if (width > 0 && height > 0) {
        rgba.resize(static_cast<size_t>(width) * height * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    _transferFunction->unbind(transferUnit);
    _table = std::make_unique<TransferTableOpacity>(width, height, rgba, transferFunctionDelta);
    ++_tableGeneration;
    if (width == transferTableSize && height == transferTableSize) _shippedTable = rgba;
    // A volume that comes with its own table is classified against that one.
    for (VolumetricObject* node : VolumetricObject::volumesUnder(rootObject, false)) {
        if (node->_transferTableVersion == 0) continue;
        syncTransferTable(*node);
        break;
    }
    _variantsStale = false;
    if (!_table->empty()) buildSceneVariants();
}

void VolumeRenderingPipeline::buildSceneVariants() {
    for (VolumetricObject* node : VolumetricObject::volumesUnder(rootObject, false)) {
        const VolumeTexture* volume = node->_volumeTexture.get();
        if (!variantsSought(volume)) _variantVolumes.emplace_back(node->_volumeTexture, volume);
        bool known = false;
        for (const ProgramVariants& v : _variants) known = known || v.volume == volume;
        if (!known) buildVariants(volume, slabExtent(*node, *volume));
    }
}

void VolumeRenderingPipeline::forgetGoneVolumes() {
    for (auto seen = _variantVolumes.begin(); seen != _variantVolumes.end();) {
        if (!seen->first.expired()) {
            ++seen;
            continue;
        }
        const VolumeTexture* gone = seen->second;
        _variants.erase(std::remove_if(_variants.begin(), _variants.end(),
                                       [gone](const ProgramVariants& v) { return v.volume == gone; }),
                        _variants.end());
        _unbuiltPreviews.erase(std::remove_if(_unbuiltPreviews.begin(), _unbuiltPreviews.end(),
                                              [gone](const auto& unbuilt) { return unbuilt.first == gone; }),
                               _unbuiltPreviews.end());
        seen = _variantVolumes.erase(seen);
    }
}

bool VolumeRenderingPipeline::variantsSought(const VolumeTexture* volume) const {
    return std::any_of(_variantVolumes.begin(), _variantVolumes.end(),
                       [volume](const auto& seen) { return seen.second == volume && !seen.first.expired(); });
}

const VolumeRenderingPipeline::ProgramVariants* VolumeRenderingPipeline::buildVariants(
    const VolumeTexture* volume, const VolumeSlabExtent& extent) {
    if (!_table || _table->empty() || volume->_brickGrid.empty()) return nullptr;
    ProgramVariants v;
    if (!v.build(volume, extent, extent.variantDefines())) return nullptr;
    v.contentBoxes = VolumeContentBoxes::find(volume->_brickGrid, *_table, extent).boxes;
    _variants.push_back(std::move(v));
    return &_variants.back();
}

const VolumeRenderingPipeline::ProgramVariants* VolumeRenderingPipeline::previewVariants(
    const VolumeTexture* volume, const VolumeSlabExtent& extent) {
    for (const ProgramVariants& v : _variants)
        if (v.volume == volume && v.serves(extent)) return &v;
    const std::pair<const VolumeTexture*, float> key(volume, extent.voxels);
    for (const auto& unbuilt : _unbuiltPreviews)
        if (unbuilt.first == volume && extent.voxels <= unbuilt.second) return nullptr;
    const ProgramVariants* built = buildVariants(volume, extent);
    if (!built) _unbuiltPreviews.push_back(key);
    return built;
}

void VolumeRenderingPipeline::selectTargets(int sizeDivisor) {
    std::unique_ptr<VolumePassTargets>& targets = sizeDivisor <= 1 ? _fullTargets : _previewTargets[sizeDivisor];
    if (!targets) {
        // Rounded up, so that the scaled-up image covers the whole window.
        const int width = std::max((_width + sizeDivisor - 1) / sizeDivisor, 1);
        const int height = std::max((_height + sizeDivisor - 1) / sizeDivisor, 1);
        targets = std::make_unique<VolumePassTargets>(width, height);
    }
    _pass = targets.get();
}

const VolumeRenderingPipeline::ProgramVariants* VolumeRenderingPipeline::variantsFor(
    const VolumeTexture* volume, const VolumeSlabExtent& extent) const {
    // The first variants built for a volume serve its full frames.
    for (const ProgramVariants& v : _variants)
        if (v.volume == volume) return v.serves(extent) ? &v : nullptr;
    return nullptr;
}

VolumeRenderingPipeline::~VolumeRenderingPipeline() {
    // The caches keep their own references to the shared resources.
    _volumeProgram.reset();
    _passthroughProgram.reset();
    _noiseTexture.reset();
    _transferFunction.reset();
    _fullTargets.reset();
    _previewTargets.clear();
    _culling.reset();
    _timer.reset();
    _picker.reset();
}

void VolumeRenderingPipeline::render() {
    if (!_sceneCamera || !rootObject) return;
    if (_timer) _timer->begin();
    rootObject->traverse(this);
    if (_timer) _timer->end();
}

double VolumeRenderingPipeline::measuredSeconds() { return _timer ? _timer->takeSeconds() : -1.0; }

void VolumeRenderingPipeline::compositeTexture(ITexture* texture, FrameBuffer* target, GLenum srcRGB,
                                               GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
    target->bind();
    _passthroughProgram->bind();
    texture->bind(volumeUnit);
    setUniform(_eyeTextureLocation, volumeUnit);
    screenQuad->bind();
    screenQuad->draw();
    screenQuad->unbind();
    _passthroughProgram->unbind();
    texture->unbind(volumeUnit);
    target->unbind();
    glDisable(GL_BLEND);
}

void VolumeRenderingPipeline::drawSlice(const VolumeSliceFrame& frame, float z, const ProgramVariants* variants) {
    const VolumeUniforms* uniforms = _runUniforms;
    if (variants) {
        const bool blurs = VolumeSlabExtent::sliceMayBlur(z, frame.step, blurInterval);
        const bool marks = blurs && _run.marks && _run.stage == SliceRun::frontStack;
        GLSLProgram* program = variants->program(blurs, marks);
        uniforms = &variants->uniforms(blurs, marks);
        // The slice after a marking one reads all of it, so both targets hold the opaque pixels.
        VolumeOcclusionCulling::frontSliceDepthTest(marks, _run.afterMark);
        _run.afterMark = marks;
        if (program != _sliceProgram) {
            program->bind();
            _sliceProgram = program;
        }
    }
    _culling->sliceTest(_run.stage, _run.drawn);
    const int next = _pingPong ^ 1;
    setUniform(uniforms->sliceModel, frame.sliceModel(z));
    setUniform(uniforms->sliceRectangle, _run.bounds.rectangle(_run.stage, z));
    _pass->_sliceTextures[next]->bind(sliceUnit);
    setUniform(uniforms->eyeSampleTexture, sliceUnit);
    FrameBuffer* target = _pass->_sliceFrameBuffers[_pingPong];
    target->bind();
    // No clear: the target was cleared when the stack began, and the quad of every slice covers
    // that of the slices before it (the part of the box a stack has crossed and the blur's spread
    // only grow), so every pixel the quad leaves out is still zero. A clear per slice would make a
    // software renderer touch the whole window twice per slice.
    screenQuad->bind();
    screenQuad->draw();
    screenQuad->unbind();
    target->unbind();
    _pass->_sliceTextures[next]->unbind(sliceUnit);
    _pingPong = next;
}

void VolumeRenderingPipeline::setStack(int stack, const ProgramVariants* variants) {
    if (variants) {
        variants->blurring->bind();
        setUniform(variants->blurringUniforms.sliceStack, stack);
        variants->steady->bind();
        setUniform(variants->steadyUniforms.sliceStack, stack);
        if (variants->marking) {
            variants->marking->bind();
            setUniform(variants->markingUniforms.sliceStack, stack);
        }
    }
    _runProgram->bind();
    setUniform(_runUniforms->sliceStack, stack);
    _sliceProgram = _runProgram;
}

bool VolumeRenderingPipeline::croppedProgram() {
    if (!_croppedProgram) {
        _croppedProgram = getOrCreateProgram(volumeVertexShader, volumeFragmentShader, "", "#define CROP_BOX");
        _croppedUniforms = VolumeProgramUniforms::fetch(*_croppedProgram, true, true);
        _croppedProgram->unbind();
    }
    return _croppedProgram->_id != 0;
}

void VolumeRenderingPipeline::syncTransferTable(VolumetricObject& node) {
    if (node._transferTableVersion == _tableVersion) return;
    _tableVersion = node._transferTableVersion;
    setTransferTable(node._transferTable.empty() ? _shippedTable : node._transferTable);
}

void VolumeRenderingPipeline::setTransferTable(const std::vector<uint8_t>& rgba) {
    if (rgba.size() != static_cast<size_t>(transferTableSize) * transferTableSize * 4) return;
    _transferFunction->bind(transferUnit);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, transferTableSize, transferTableSize, GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba.data());
    _transferFunction->unbind(transferUnit);
    _table = std::make_unique<TransferTableOpacity>(transferTableSize, transferTableSize, rgba, transferFunctionDelta);
    ++_tableGeneration;
    // The bounds follow the table: the variants are built anew before the next full frame
    // (previews draw with the plain program meanwhile, so a drag compiles nothing).
    _variantsStale = true;
}

void VolumeRenderingPipeline::rebuildVariants() {
    const auto start = std::chrono::steady_clock::now();
    _variants.clear();
    _unbuiltPreviews.clear();
    _variantsStale = false;
    if (_sceneCamera && rootObject && _table && !_table->empty()) buildSceneVariants();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("Content bounds for the new transfer function: classified and built in %.0f ms\n", ms);
    std::fflush(stdout);
}

void VolumeRenderingPipeline::draw(GameObject* object) {
    VolumetricObject* node = VolumetricObject::drawnNow(object);
    if (!node) return;
    // A frame built over earlier passes is finished here, after the scene behind it was drawn.
    if (_run.active && _run.stage == SliceRun::complete && _run.node == node) {
        finishRun();
        return;
    }
    abandonFrame();
    beginRun(*node);
    continueRun(std::numeric_limits<size_t>::max(), false);
    finishRun();
}

void VolumeRenderingPipeline::beginRun(VolumetricObject& node) {
    syncTransferTable(node);
    SliceRun& run = _run;
    run.node = &node;
    // Held until the frame is composited, whatever happens to the node meanwhile.
    run.volume = node._volumeTexture;
    run.active = true;
    run.stage = SliceRun::frontStack;
    run.drawn = 0;
    run.afterMark = false;

    // A preview draws fewer slices into smaller targets; the full frame is drawn as always.
    const PreviewLevel level = frameLevel;
    selectTargets(level.sizeDivisor);
    _pass->clearStacks();

    const Camera& cam = *_sceneCamera;
    const float rate = level.rate(node._samplingRate);
    const mat4 world = node.getWorldMatrix();
    // A focus point chosen by the user stays on the same spot of the volume as the camera moves.
    float focalDistance = 1.0f;
    if (node._hasFocusPoint) {
        const vec3 w = glm::normalize(vec3(cam._viewMatrix[0][2], cam._viewMatrix[1][2], cam._viewMatrix[2][2]));
        const vec3 focus = vec3(world * vec4(node._focusPoint, 1.0f));
        focalDistance = VolumeSliceFrame::focalDistanceTo(cam._position, w, focus, cam._near);
    }
    run.frame = VolumeSliceFrame::compute(cam._position, cam._viewMatrix, cam._near, world, node._halfExtents, rate,
                                          focalDistance);
    const VolumeSliceFrame& frame = run.frame;
    run.slices[0].clear();
    run.slices[1].clear();
    frame.forEachBackSlice([&](float z) { run.slices[0].push_back(z); });
    frame.forEachFrontSlice([&](float z) { run.slices[1].push_back(z); });

    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);

    const VolumeTexture* volume = run.volume.get();
    const VolumeSlabExtent extent = slabExtent(node, *volume, rate);
    // A cropped volume is drawn with the plain program that knows the crop box: the variants'
    // bounds do not know it.
    _runProgram = _volumeProgram.get();
    _runUniforms = &_uniforms;
    const ProgramVariants* variants = nullptr;
    if (node._cropping && croppedProgram()) {
        _runProgram = _croppedProgram.get();
        _runUniforms = &_croppedUniforms;
    } else if (!_variantsStale || level.full()) {
        forgetGoneVolumes();
        if (_variantsStale) {
            rebuildVariants();
        } else if (!variantsSought(volume)) {
            buildSceneVariants();
        }
        variants = level.full() ? variantsFor(volume, extent) : previewVariants(volume, extent);
    }
    run.variants = variants ? static_cast<int>(variants - _variants.data()) : -1;
    prepareOcclusion(node, extent, rate);
    run.marks = run.culls && variants && !run.slices[1].empty() && _variants[size_t(run.variants)].buildMarking();
    if (run.marks) _culling->frontStackMarks(*_pass->_sliceDepth);
    bindRunTextures();
    // The same values go to every program that may draw a slice of this frame.
    VolumeFrameValues values;
    values.volumeUnit = volumeUnit;
    values.noiseUnit = noiseUnit;
    values.transferUnit = transferUnit;
    values.trfuncDelta = transferFunctionDelta;
    values.noisePosOffset = node._noisePosOffset;
    values.noiseOffsetFactor = node._noiseOffsetFactor;
    values.model = world;
    values.invM = glm::inverse(world);
    values.divRefByCurSamplingRate = node._referenceSamplingRate / rate;
    values.pv = cam._projectionMatrix * cam._viewMatrix;
    values.texSize = vec2(static_cast<float>(_pass->_width), static_cast<float>(_pass->_height));
    values.focalShift = focalDistance - 1.0f;
    values.nearFar = vec2(cam._near, cam._far);
    const bool lit = node._light && node._light->_isLight;
    values.lightPos = lit ? node._light->getWorldPosition() : glm::normalize(node._lightDirection);
    values.lightColor = lit ? node._light->_diffuseColor : node._lightColor;
    values.eyePos = frame.w;
    values.cropMin = node._cropMin;
    values.cropMax = node._cropMax;
    values.circleOfConfusionRadius = circleOfConfusionScale / std::fabs(rate);
    values.sliceDistScreenSpace = sliceDistanceScale * frame.step;
    run.bounds = VolumeSliceBounds(frame, {values.pv, world, cam._position, cam._near, values.texSize,
                                           values.circleOfConfusionRadius, focalDistance},
                                   variants ? variants->contentBoxes : wholeBox);
    const auto setObjectUniforms = [&values](GLSLProgram& program, const VolumeUniforms& u) {
        program.bind();
        u.set(values);
    };
    setObjectUniforms(*_runProgram, *_runUniforms);
    if (variants) {
        setObjectUniforms(*variants->blurring, variants->blurringUniforms);
        setObjectUniforms(*variants->steady, variants->steadyUniforms);
        if (variants->marking) setObjectUniforms(*variants->marking, variants->markingUniforms);
    }
    _runProgram->unbind();

    if (gameManager) gameManager->setTitleInfo(frame.focusText());

    glDisable(GL_BLEND);

    // Front stack first: near side down to the focal plane, each slice behind what is accumulated.
    // Where it ends opaque, nothing of the back stack can show.
    _pass->clearSlices();
    setStack(1, variants);
}

void VolumeRenderingPipeline::prepareOcclusion(VolumetricObject& node, const VolumeSlabExtent& extent, float rate) {
    RenderTexture& depth = *_pass->_sliceDepth;
    FrameBuffer& target = *_pass->_sliceFrameBuffers[0];
    const VolumeTexture& volume = *_run.volume;
    // Previews are left whole: following the rays costs processor time the frame's budget does
    // not see, and every moving frame would pay it anew.
    _run.culls = _occlusionCulling && frameLevel.full() && _table && !_table->empty() && !volume._brickGrid.empty();
    if (!_run.culls) {
        _culling->drawEverything(depth, target);
        return;
    }
    const VolumeOcclusion::View view = VolumeOcclusionCulling::viewOf(
        *_sceneCamera, node, _run.frame, extent, rate, circleOfConfusionScale / std::fabs(rate), _pass->_height);
    _run.blurGrowth = view.blurGrowth;
    _culling->pairSlices(view, _run.slices[SliceRun::backStack], _run.slices[SliceRun::frontStack], blurInterval);
    _culling->prepare(volume, *_table, _tableGeneration, extent, view, depth, target);
}

void VolumeRenderingPipeline::bindRunTextures() {
    _run.volume->bind(volumeUnit);
    _noiseTexture->bind(noiseUnit);
    _transferFunction->bind(transferUnit);
}

void VolumeRenderingPipeline::unbindRunTextures() {
    _run.volume->unbind(volumeUnit);
    _noiseTexture->unbind(noiseUnit);
    _transferFunction->unbind(transferUnit);
}

bool VolumeRenderingPipeline::continueRun(size_t maxSlices, bool progressive, double maxSeconds) {
    SliceRun& run = _run;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    _passDrawn = 0;
    const ProgramVariants* variants = run.variants >= 0 ? &_variants[static_cast<size_t>(run.variants)] : nullptr;
    if (progressive && run.stage != SliceRun::complete) {
        // What the slices need, as beginRun left it: other drawing may have run in between.
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        bindRunTextures();
        setStack(run.stage, variants);
    }
    size_t budget = maxSlices;
    while (run.stage != SliceRun::complete) {
        const std::vector<float>& slices = run.slices[run.stage];
        while (run.drawn < slices.size() && budget > 0) {
            drawSlice(run.frame, slices[run.drawn], variants);
            ++run.drawn;
            ++_passDrawn;
            --budget;
            if (elapsed() >= maxSeconds) budget = 0;
        }
        if (run.drawn < slices.size()) break;
        _runProgram->unbind();
        compositeTexture(_pass->_sliceTextures[_pingPong ^ 1], _pass->_stackFrameBuffers[run.stage], GL_ONE, GL_ZERO,
                         GL_ONE, GL_ZERO);
        run.drawn = 0;
        if (run.stage == SliceRun::frontStack) {
            // Back stack: far side up to the focal plane, each slice in front of what is accumulated.
            VolumeOcclusionCulling::frontSliceDepthTest(false, false);
            run.afterMark = false;
            if (run.culls && !slices.empty())
                _culling->hideBehindFront(*_pass->_stackFrameBuffers[1], run.blurGrowth, run.slices[0].size(),
                                          *_pass->_sliceDepth);
            run.stage = SliceRun::backStack;
            _pass->clearSlices();
            setStack(0, variants);
        } else {
            run.stage = SliceRun::complete;
        }
    }
    if (progressive) {
        // Between passes the state is what every other pipeline expects.
        VolumeOcclusionCulling::sliceTestsOff();
        _runProgram->unbind();
        unbindRunTextures();
        glEnable(GL_CULL_FACE);
        glDepthMask(GL_TRUE);
    }
    return run.stage == SliceRun::complete;
}

void VolumeRenderingPipeline::finishRun() {
    // The slices' state, which a run finished in an earlier pass gave up in between.
    VolumeOcclusionCulling::sliceTestsOff();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    unbindRunTextures();

    glDisable(GL_BLEND);

    // Front over back, premultiplied.
    compositeTexture(_pass->_stackTextures[1], _pass->_stackFrameBuffers[0], GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                     GL_ONE_MINUS_SRC_ALPHA);
    // The volume over what the earlier pipelines drew (premultiplied "over", so the sky and the
    // scene stay visible around and through the volume). A preview's smaller image is scaled up
    // here by the linear filter.
    compositeTexture(_pass->_stackTextures[0], _sceneCamera->_frameBuffer, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                     GL_ONE_MINUS_SRC_ALPHA);

    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    abandonFrame();
}

bool VolumeRenderingPipeline::advanceFrame(size_t maxSlices, double maxSeconds) {
    _passDrawn = 0;
    if (_run.active) {
        if (_run.stage == SliceRun::complete) return true;
        if (gameManager) gameManager->setTitleInfo(_run.frame.focusText() + progressText());
        return continueRun(maxSlices, true, maxSeconds);
    }
    if (!_sceneCamera || !rootObject || !frameLevel.full()) return true;
    // Only a scene with exactly one volume is built over several passes.
    const std::vector<VolumetricObject*> volumes = VolumetricObject::volumesUnder(rootObject, true);
    if (volumes.size() != 1) return true;
    VolumetricObject* only = volumes.front();
    beginRun(*only);
    const bool complete = continueRun(maxSlices, false, maxSeconds);
    if (!complete && gameManager) gameManager->setTitleInfo(_run.frame.focusText() + progressText());
    return complete;
}

void VolumeRenderingPipeline::abandonFrame() {
    _run.active = false;
    _run.node = nullptr;
    _run.volume.reset();
}

std::string VolumeRenderingPipeline::progressText() const {
    const size_t total = _run.slices[0].size() + _run.slices[1].size();
    const size_t front = _run.stage == SliceRun::frontStack ? _run.drawn : _run.slices[1].size();
    const size_t back = _run.stage == SliceRun::backStack ? _run.drawn
                        : _run.stage == SliceRun::complete ? _run.slices[0].size()
                                                           : 0;
    const size_t done = back + front;
    const int percent = total ? static_cast<int>(100 * done / total) : 100;
    return " | full frame " + std::to_string(percent) + " %";
}

bool VolumeRenderingPipeline::pickFirstOpaque(VolumetricObject& node, double x, double y, vec3& local) {
    if (!_sceneCamera || !node._volumeTexture) return false;
    if (!_picker) _picker = std::make_unique<VolumePicker>();
    return _picker->pick(*_sceneCamera, node, *_transferFunction, _width, _height, x, y, local);
}

}  // namespace VantorEngine
