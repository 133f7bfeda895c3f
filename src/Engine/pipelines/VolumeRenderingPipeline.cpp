#include "pipelines/VolumeRenderingPipeline.h"

#include <cmath>
#include <string>

#include "Engine.h"
#include "ResourceCache.h"
#include "gl/FrameBuffer.h"
#include "gl/GLSLProgram.h"
#include "gl/RenderTexture.h"
#include "gl/Texture.h"
#include "gl/VertexBuffer.h"
#include "gl/VolumeTexture.h"
#include "scene/Camera.h"
#include "scene/GameObject.h"
#include "scene/Light.h"
#include "scene/VolumetricObject.h"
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
constexpr int blurInterval = 8;

const vec4 stackClearColor(0.0f, 0.0f, 0.0f, 1.0f);
const vec4 sliceClearColor(0.0f, 0.0f, 0.0f, 0.0f);

const char* const volumeVertexShader = "resources\\shaders\\VolumeRendering.vs";
const char* const volumeFragmentShader = "resources\\shaders\\VolumeRendering.fs";
const char* const passthroughVertexShader = "resources\\shaders\\PassthroughUV.vs";
const char* const passthroughFragmentShader = "resources\\shaders\\PassthroughUV.fs";
const char* const noiseTexturePath = "resources\\textures\\noise4.jpg";
const char* const transferFunctionPath = "resources\\textures\\transfer_function.png";

void setInt(GLint location, int value) {
    if (location != -1) glUniform1i(location, value);
}
void setFloat(GLint location, float value) {
    if (location != -1) glUniform1f(location, value);
}
void setVec2(GLint location, const vec2& value) {
    if (location != -1) glUniform2f(location, value.x, value.y);
}
void setVec3(GLint location, const vec3& value) {
    if (location != -1) glUniform3f(location, value.x, value.y, value.z);
}
void setMat4(GLint location, const mat4& value) {
    if (location != -1) glUniformMatrix4fv(location, 1, GL_FALSE, &value[0][0]);
}

}  // namespace

VolumeRenderingPipeline::VolumeRenderingPipeline() {
    _camera = nullptr;
    _sceneCamera = camera;
    _pingPong = 0;

    _volumeProgram = getOrCreateProgram(volumeVertexShader, volumeFragmentShader, "");
    _passthroughProgram = getOrCreateProgram(passthroughVertexShader, passthroughFragmentShader, "");

    _width = windowSettings.width;
    _height = windowSettings.height;

    const std::vector<GLenum> drawBuffers = {GL_COLOR_ATTACHMENT0};
    for (int i = 0; i < 2; ++i) {
        _sliceTextures[i] = new RenderTexture(_width, _height, RGBA8);
        const std::vector<RenderTexture*> colour = {_sliceTextures[i]};
        _sliceFrameBuffers[i] = new FrameBuffer(&colour, &drawBuffers, nullptr, false);
    }
    for (int i = 0; i < 2; ++i) {
        _stackTextures[i] = new RenderTexture(_width, _height, RGBA8);
        const std::vector<RenderTexture*> colour = {_stackTextures[i]};
        _stackFrameBuffers[i] = new FrameBuffer(&colour, &drawBuffers, nullptr, false);
    }
    // Constructing the framebuffers leaves the last one bound for drawing and reading.
    _stackFrameBuffers[1]->unbind();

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
    prepareVariants();
}

VolumeRenderingPipeline::VolumeUniforms VolumeRenderingPipeline::fetchUniforms(GLSLProgram& volume,
                                                                             bool correctsOpacity) {
    VolumeUniforms u;
    u.volumeTexture = volume.getUniformLocation("VolumeTexture");
    u.pv = volume.getUniformLocation("PV");
    u.modelMatrix = volume.getUniformLocation("modelMatrix");
    u.invM = volume.getUniformLocation("invM");
    u.divRefByCurSamplingRate = correctsOpacity ? volume.getUniformLocation("divRefByCurSamplingRate") : -1;
    u.sliceModel = volume.getUniformLocation("sliceModel");
    u.noiseTexture = volume.getUniformLocation("noiseTexture");
    u.noisePosOffset = volume.getUniformLocation("noisePosOffset");
    u.noiseOffsetFactor = volume.getUniformLocation("noiseOffsetFactor");
    u.eyeSampleTexture = volume.getUniformLocation("eyeSampleTexture");
    u.texSize = volume.getUniformLocation("texSize");
    u.sliceDistScreenSpace = volume.getUniformLocation("sliceDistScreenSpace");
    u.sliceStack = volume.getUniformLocation("sliceStack");
    u.nearFar = volume.getUniformLocation("nearFar");
    u.circleOfConfusionRadius = volume.getUniformLocation("circleOfConfusionRadius");
    u.lightPos = volume.getUniformLocation("lightPos");
    u.eyePos = volume.getUniformLocation("eyePos");
    u.lightColor = volume.getUniformLocation("lightColor");
    u.trfuncDelta = volume.getUniformLocation("trfunc_delta");
    u.trfuncTexture2d = volume.getUniformLocation("trfunc_texture2d");
    return u;
}

VolumeSlabExtent VolumeRenderingPipeline::slabExtent(VolumetricObject& node, const VolumeTexture& volume) const {
    const VolumeDescription& d = volume._volDescription;
    const int voxels[3] = {d._width, d._height, d._depth};
    VolumeSlabExtent extent = VolumeSlabExtent::compute(_sceneCamera->_projectionMatrix, node.getWorldMatrix(),
                                                        node._halfExtents, node._samplingRate, voxels);
    // The same quotient as the shader's "divRefByCurSamplingRate".
    extent.correctsOpacity = VolumeSlabExtent::opacityCorrected(node._referenceSamplingRate / node._samplingRate);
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
    const TransferTableOpacity table(width, height, rgba, transferFunctionDelta);
    if (table.empty()) return;

    std::vector<GameObject*> pending = {rootObject};
    while (!pending.empty()) {
        GameObject* object = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), object->_children.begin(), object->_children.end());
        VolumetricObject* node = object->_isVolume ? dynamic_cast<VolumetricObject*>(object) : nullptr;
        if (!node || !node->_volumeTexture) continue;
        const VolumeTexture* volume = node->_volumeTexture.get();
        bool known = false;
        for (const ProgramVariants& v : _variants) known = known || v.volume == volume;
        if (known || volume->_brickGrid.empty()) continue;

        const VolumeSlabExtent extent = slabExtent(*node, *volume);
        const VolumeContentBoxes box = VolumeContentBoxes::find(volume->_brickGrid, table, extent);
        std::string defines = box.defines();
        if (extent.backPath == VolumeSlabExtent::ReadPath) defines += "\n#define BACK_READ";
        if (extent.backPath == VolumeSlabExtent::ExtrapolatePath) defines += "\n#define BACK_EXTRAPOLATE";
        if (!extent.correctsOpacity) defines += "\n#define OPACITY_AS_TABLE";
        ProgramVariants v;
        v.volume = volume;
        v.slabVoxels = extent.voxels;
        v.backPath = extent.backPath;
        v.correctsOpacity = extent.correctsOpacity;
        v.blurring = getOrCreateProgram(volumeVertexShader, volumeFragmentShader, "", defines);
        v.steady = getOrCreateProgram(volumeVertexShader, volumeFragmentShader, "", defines + "\n#define NO_BLUR");
        if (v.blurring->_id == 0 || v.steady->_id == 0) continue;
        v.blurringUniforms = fetchUniforms(*v.blurring, v.correctsOpacity);
        v.steadyUniforms = fetchUniforms(*v.steady, v.correctsOpacity);
        v.steady->unbind();
        _variants.push_back(std::move(v));
    }
}

const VolumeRenderingPipeline::ProgramVariants* VolumeRenderingPipeline::variantsFor(
    const VolumeTexture* volume, const VolumeSlabExtent& extent) const {
    for (const ProgramVariants& v : _variants) {
        if (v.volume != volume) continue;
        if (!(extent.voxels <= v.slabVoxels)) return nullptr;
        if (v.backPath != VolumeSlabExtent::EitherPath && v.backPath != extent.backPath) return nullptr;
        if (v.correctsOpacity != extent.correctsOpacity) return nullptr;
        return &v;
    }
    return nullptr;
}

VolumeRenderingPipeline::~VolumeRenderingPipeline() {
    // The caches keep their own references to the shared resources.
    _volumeProgram.reset();
    _passthroughProgram.reset();
    _noiseTexture.reset();
    _transferFunction.reset();
    for (int i = 0; i < 2; ++i) {
        delete _sliceTextures[i];
        _sliceTextures[i] = nullptr;
        delete _sliceFrameBuffers[i];
        _sliceFrameBuffers[i] = nullptr;
        delete _stackTextures[i];
        _stackTextures[i] = nullptr;
        delete _stackFrameBuffers[i];
        _stackFrameBuffers[i] = nullptr;
    }
}

void VolumeRenderingPipeline::render() {
    if (_sceneCamera && rootObject) rootObject->traverse(this);
}

void VolumeRenderingPipeline::compositeTexture(ITexture* texture, FrameBuffer* target, GLenum srcRGB,
                                               GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
    target->bind();
    _passthroughProgram->bind();
    texture->bind(volumeUnit);
    setInt(_eyeTextureLocation, volumeUnit);
    screenQuad->bind();
    screenQuad->draw();
    screenQuad->unbind();
    _passthroughProgram->unbind();
    texture->unbind(volumeUnit);
    target->unbind();
    glDisable(GL_BLEND);
}

void VolumeRenderingPipeline::clearSliceTargets() {
    for (int i = 0; i < 2; ++i) {
        _sliceFrameBuffers[i]->bind();
        _sliceFrameBuffers[i]->clear(true, false, false, sliceClearColor, 1.0f, 0);
        _sliceFrameBuffers[i]->unbind();
    }
}

void VolumeRenderingPipeline::drawSlice(const VolumeSliceFrame& frame, float z, const ProgramVariants* variants) {
    const VolumeUniforms* uniforms = &_uniforms;
    if (variants) {
        const bool blurs = VolumeSlabExtent::sliceMayBlur(z, frame.step, blurInterval);
        GLSLProgram* program = blurs ? variants->blurring.get() : variants->steady.get();
        uniforms = blurs ? &variants->blurringUniforms : &variants->steadyUniforms;
        if (program != _sliceProgram) {
            program->bind();
            _sliceProgram = program;
        }
    }
    const int next = _pingPong ^ 1;
    setMat4(uniforms->sliceModel, frame.sliceModel(z));
    _sliceTextures[next]->bind(sliceUnit);
    setInt(uniforms->eyeSampleTexture, sliceUnit);
    FrameBuffer* target = _sliceFrameBuffers[_pingPong];
    target->bind();
    // No clear: the target was cleared when the stack began, and the quad of every slice covers
    // that of the slices before it (the part of the box a stack has crossed and the blur's spread
    // only grow), so every pixel the quad leaves out is still zero. A clear per slice would make a
    // software renderer touch the whole window twice per slice.
    screenQuad->bind();
    screenQuad->draw();
    screenQuad->unbind();
    target->unbind();
    _sliceTextures[next]->unbind(sliceUnit);
    _pingPong = next;
}

void VolumeRenderingPipeline::setStack(int stack, const ProgramVariants* variants) {
    if (variants) {
        variants->blurring->bind();
        setInt(variants->blurringUniforms.sliceStack, stack);
        variants->steady->bind();
        setInt(variants->steadyUniforms.sliceStack, stack);
    }
    _volumeProgram->bind();
    setInt(_uniforms.sliceStack, stack);
    _sliceProgram = _volumeProgram.get();
}

void VolumeRenderingPipeline::draw(GameObject* object) {
    if (!object || !object->_active) return;
    if ((object->_layers & (renderLayerMask & 0xFF)) == 0) return;
    if (!object->_isVolume) return;
    // A node flagged by hand without being a VolumetricObject has no volume to draw.
    VolumetricObject* node = dynamic_cast<VolumetricObject*>(object);
    if (!node) return;
    // Held until the frame is composited, whatever happens to the node meanwhile.
    const std::shared_ptr<VolumeTexture> volume = node->_volumeTexture;
    if (!volume) return;

    for (int i = 0; i < 2; ++i) {
        _stackFrameBuffers[i]->bind();
        _stackFrameBuffers[i]->clear(true, false, false, stackClearColor, 1.0f, 0);
        _stackFrameBuffers[i]->unbind();
    }

    const Camera& cam = *_sceneCamera;
    const float rate = node->_samplingRate;
    const mat4 world = node->getWorldMatrix();
    const VolumeSliceFrame frame = VolumeSliceFrame::compute(cam._position, cam._viewMatrix, cam._near,
                                                             world, node->_halfExtents, rate);

    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);

    const ProgramVariants* variants = variantsFor(volume.get(), slabExtent(*node, *volume));
    volume->bind(volumeUnit);
    _noiseTexture->bind(noiseUnit);
    _transferFunction->bind(transferUnit);
    // The same values go to every program that may draw a slice of this frame.
    auto setObjectUniforms = [&](GLSLProgram& program, const VolumeUniforms& u) {
        program.bind();
        setInt(u.volumeTexture, volumeUnit);
        setInt(u.noiseTexture, noiseUnit);
        setInt(u.trfuncTexture2d, transferUnit);
        setFloat(u.trfuncDelta, transferFunctionDelta);
        setVec2(u.noisePosOffset, node->_noisePosOffset);
        setFloat(u.noiseOffsetFactor, node->_noiseOffsetFactor);
        setMat4(u.modelMatrix, world);
        setMat4(u.invM, glm::inverse(world));
        setFloat(u.divRefByCurSamplingRate, node->_referenceSamplingRate / rate);
        setMat4(u.pv, cam._projectionMatrix * cam._viewMatrix);
        setVec2(u.texSize, vec2(static_cast<float>(_width), static_cast<float>(_height)));
        setVec2(u.nearFar, vec2(cam._near, cam._far));
        Light* light = node->_light;
        if (light && light->_isLight) {
            setVec3(u.lightPos, light->getWorldPosition());
            setVec3(u.lightColor, light->_diffuseColor);
        } else {
            setVec3(u.lightPos, glm::normalize(node->_lightDirection));
            setVec3(u.lightColor, node->_lightColor);
        }
        setVec3(u.eyePos, frame.w);
        setFloat(u.circleOfConfusionRadius, circleOfConfusionScale / std::fabs(rate));
        setFloat(u.sliceDistScreenSpace, sliceDistanceScale * frame.step);
    };
    setObjectUniforms(*_volumeProgram, _uniforms);
    if (variants) {
        setObjectUniforms(*variants->blurring, variants->blurringUniforms);
        setObjectUniforms(*variants->steady, variants->steadyUniforms);
    }
    _volumeProgram->unbind();

    if (gameManager) gameManager->setTitleInfo(frame.focusText());

    glDisable(GL_BLEND);

    // Back stack: far side up to the focal plane, each slice in front of what is accumulated.
    clearSliceTargets();
    setStack(0, variants);
    frame.forEachBackSlice([&](float z) { drawSlice(frame, z, variants); });
    _volumeProgram->unbind();
    compositeTexture(_sliceTextures[_pingPong ^ 1], _stackFrameBuffers[0], GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);

    // Front stack: near side down to the focal plane, each slice behind what is accumulated.
    clearSliceTargets();
    setStack(1, variants);
    frame.forEachFrontSlice([&](float z) { drawSlice(frame, z, variants); });
    _volumeProgram->unbind();
    compositeTexture(_sliceTextures[_pingPong ^ 1], _stackFrameBuffers[1], GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);

    volume->unbind(volumeUnit);
    _noiseTexture->unbind(noiseUnit);
    _transferFunction->unbind(transferUnit);

    glDisable(GL_BLEND);

    // Front over back, premultiplied.
    compositeTexture(_stackTextures[1], _stackFrameBuffers[0], GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                     GL_ONE_MINUS_SRC_ALPHA);
    // The volume over what the earlier pipelines drew (premultiplied "over", so the sky and the
    // scene stay visible around and through the volume).
    compositeTexture(_stackTextures[0], cam._frameBuffer, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                     GL_ONE_MINUS_SRC_ALPHA);

    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
}

}  // namespace VantorEngine
