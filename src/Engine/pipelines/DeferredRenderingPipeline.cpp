/*
 * Renders one deferred frame through a fixed sequence of passes, steered by _state. render clears
 * _finalTexture and traverses the scene with _state 0, so draw sends each ordinary mesh to
 * drawGeometry and fills the three geometry-buffer textures. For each active point light in an
 * enabled layer, it runs three passes in order: a stencil pass over the light's volume, a cube
 * shadow pass (a second traversal in which draw routes meshes to drawShadowCaster), and an
 * additive lighting pass into _finalTexture. A full-screen directional pass adds on top.
 * renderFinalPass then blits the lit image, or a geometry buffer chosen by deferredDebugView, into
 * the camera's framebuffer.
 */
#include "pipelines/DeferredRenderingPipeline.h"

#include <cmath>

#include "Engine.h"
#include "ResourceCache.h"
#include "gl/FrameBuffer.h"
#include "gl/GLSLProgram.h"
#include "gl/RenderTexture.h"
#include "gl/Texture.h"
#include "gl/VertexBuffer.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/GameObject.h"
#include "scene/Light.h"
#include "scene/ModelData.h"
#include "scene/ProceduralMeshes.h"

#include <glm/gtc/type_ptr.hpp>

namespace VantorEngine {

// The up vectors follow GL's cube-map face layout: -Y for the four side faces, +Z for the +Y face
// and -Z for the -Y face. Each matrix has a zero translation column, which cubeFaceMatrices relies
// on.
const std::array<mat4, 6> cubeFaceViews = {
    lookAt(vec3(0.0f), vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, -1.0f, 0.0f)),
    lookAt(vec3(0.0f), vec3(-1.0f, 0.0f, 0.0f), vec3(0.0f, -1.0f, 0.0f)),
    lookAt(vec3(0.0f), vec3(0.0f, 1.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f)),
    lookAt(vec3(0.0f), vec3(0.0f, -1.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f)),
    lookAt(vec3(0.0f), vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, -1.0f, 0.0f)),
    lookAt(vec3(0.0f), vec3(0.0f, 0.0f, -1.0f), vec3(0.0f, -1.0f, 0.0f)),
};

namespace {

// shaderPath joins by plain concatenation, e.g. shaderPath("DeferredGeometry.vs") gives
// resources\shaders\DeferredGeometry.vs, so a file name must not start with a separator.
constexpr const char* kShaderFolder = "resources\\shaders\\";
constexpr float kQuarterTurn = 0.7853982f;  // half of the 90° field of view of a cube face

std::string shaderPath(const char* file) { return std::string(kShaderFolder) + file; }

// Each setter writes to whichever program is currently bound, so it must follow that program's
// bind(). A negative location, which GL gives for a uniform the program lacks, is skipped.
void setMatrix(GLint location, const mat4& matrix) {
    if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(matrix));
}
void setVector(GLint location, const vec3& value) {
    if (location >= 0) glUniform3f(location, value.x, value.y, value.z);
}
void setVector(GLint location, const vec2& value) {
    if (location >= 0) glUniform2f(location, value.x, value.y);
}
void setFloat(GLint location, float value) {
    if (location >= 0) glUniform1f(location, value);
}
void setInt(GLint location, int value) {
    if (location >= 0) glUniform1i(location, value);
}

// Only the low 8 bits of renderLayerMask count. For example, _layers 0x104 with mask 0x1ff gives
// 0x104 & 0xff = 0x04, so the object is enabled; _layers 0x100 gives 0 and is skipped, whatever
// the mask.
bool inEnabledLayer(const GameObject* object) { return (object->_layers & (renderLayerMask & 0xff)) != 0; }

// Converts through unsigned as the constructor does for the target sizes, so the lighting shaders
// get the same width and height the buffers were made with, unless windowSettings has changed
// since.
vec2 windowSize() {
    return vec2(static_cast<float>(static_cast<unsigned>(windowSettings.width)),
                static_cast<float>(static_cast<unsigned>(windowSettings.height)));
}

}  // namespace

mat4 cubeFaceProjection(float near, float far) {
    // tan(π/4) is 1, so t equals near and both scale terms below come out as exactly 1: a 90°
    // field of view with aspect 1, as a square cube face needs.
    const float t = near * std::tan(kQuarterTurn);
    mat4 p(0.0f);
    p[0][0] = 2.0f * near / (2.0f * t);
    p[1][1] = 2.0f * near / (2.0f * t);
    // These are the usual GL perspective depth terms, mapping eye z = -near to NDC -1 and z = -far
    // to +1. For near 0.1 and far 100: p[2][2] ≈ -1.002 and p[3][2] ≈ -0.2002, so z = -0.1 gives
    // clip z -0.1 over w 0.1, i.e. -1. near equal to far divides by zero.
    p[2][2] = -(far + near) / (far - near);
    p[2][3] = -1.0f;
    p[3][2] = -2.0f * far * near / (far - near);
    return p;
}

std::array<mat4, 6> cubeFaceMatrices(const vec3& lightPosition, float near, float far) {
    const mat4 projection = cubeFaceProjection(near, far);
    std::array<mat4, 6> matrices;
    for (int face = 0; face < 6; ++face) {
        mat4 view = cubeFaceViews[face];
        // Overwriting the translation column turns the pure rotation into rotation ×
        // translate(-lightPosition). For a light at (2,0,0) on the +X face this gives (0,0,2). A
        // world point (5,0,0) then maps to eye (0,0,-3), three units in front of the light.
        view[3] = cubeFaceViews[face] * vec4(-lightPosition, 1.0f);
        matrices[face] = projection * view;
    }
    return matrices;
}

DeferredRenderingPipeline::DeferredRenderingPipeline() {
    // Builds the geometry buffer, the lit-image and cube-shadow targets, the programs and uniforms.
    _camera = camera;
    _state = 0;
    // The targets are sized once here, while renderFinalPass blits with the windowSettings size
    // current at that time.
    const int width = static_cast<int>(static_cast<unsigned>(windowSettings.width));
    const int height = static_cast<int>(static_cast<unsigned>(windowSettings.height));

    // The order must match attachments 0..2, the units and samplers in bindGeometryTextures, and
    // debug views 1..3. Positions and normals use 32-bit float because they leave 0..1 and can be
    // negative; colours fit in 8 bits.
    _gBufferTextures.push_back(std::make_unique<RenderTexture>(width, height, RGB32F));
    _gBufferTextures.push_back(std::make_unique<RenderTexture>(width, height, RGB8));
    _gBufferTextures.push_back(std::make_unique<RenderTexture>(width, height, RGB32F));
    // The lighting passes add into this 8-bit target with GL_ONE, GL_ONE, so each channel's sum
    // saturates at 1.
    _finalTexture = std::make_unique<RenderTexture>(width, height, RGBA8);

    std::vector<RenderTexture*> gBufferColors;
    for (auto& texture : _gBufferTextures) gBufferColors.push_back(texture.get());
    const std::vector<GLenum> gBufferDrawBuffers = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1,
                                                    GL_COLOR_ATTACHMENT2};
    // Without a camera there is no depth-stencil target to share; render then does nothing anyway.
    RenderTexture* depthStencil = _camera ? _camera->_depthTexture : nullptr;
    // The geometry buffer shares the camera's depth-stencil texture. The geometry pass therefore
    // writes the depth that renderDepthView later shows, and the stencil pass marks that same
    // texture.
    _gBuffer = std::make_unique<FrameBuffer>(&gBufferColors, &gBufferDrawBuffers, depthStencil,
                                             depthStencil != nullptr);

    const std::vector<RenderTexture*> finalColors = {_finalTexture.get()};
    const std::vector<GLenum> finalDrawBuffers = {GL_COLOR_ATTACHMENT0};
    _finalFrameBuffer = std::make_unique<FrameBuffer>(&finalColors, &finalDrawBuffers, nullptr, false);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // One depth-only cube of 1024×1024 faces, reused and cleared for every point light in turn.
    _cubeShadowMap = std::make_unique<RenderTexture>(kCubeShadowMapSize, kCubeShadowMapSize, DEPTH_CUBE);
    const std::vector<GLenum> noDrawBuffers;
    _cubeShadowFrameBuffer = std::make_unique<FrameBuffer>(nullptr, &noDrawBuffers, _cubeShadowMap.get(), false);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);

    // The omni-shadow program is the only one built with a third, geometry-stage file. The two
    // lighting programs and the depth view share DeferredLight.vs.
    _geometryProgram = getOrCreateProgram(shaderPath("DeferredGeometry.vs"), shaderPath("DeferredGeometry.fs"), "");
    _stencilProgram = getOrCreateProgram(shaderPath("DeferedStencil.vs"), shaderPath("DeferedStencil.fs"), "");
    _omniShadowProgram =
        getOrCreateProgram(shaderPath("OmniDirShadowMappingZBuffer.vs"), shaderPath("OmniDirShadowMappingZBuffer.fs"),
                           shaderPath("OmniDirShadowMappingZBuffer.gs"));
    _pointLightProgram = getOrCreateProgram(shaderPath("DeferredLight.vs"), shaderPath("DeferredPointLight.fs"), "");
    _directionalLightProgram =
        getOrCreateProgram(shaderPath("DeferredLight.vs"), shaderPath("DeferredDirLight.fs"), "");

    // Every location is looked up once here. A uniform a program lacks yields a negative value,
    // which the set helpers then skip.
    _geometryUniforms.wvp = _geometryProgram->getUniformLocation("gWVP");
    _geometryUniforms.world = _geometryProgram->getUniformLocation("gWorld");
    _geometryUniforms.colorMap = _geometryProgram->getUniformLocation("gColorMap");
    _stencilWVPLocation = _stencilProgram->getUniformLocation("gWVP");
    _omniShadowUniforms.modelMatrix = _omniShadowProgram->getUniformLocation("modelMatrix");
    _omniShadowUniforms.cubemapMatrix = _omniShadowProgram->getUniformLocation("cubemapMatrix");
    _omniShadowUniforms.nearFar = _omniShadowProgram->getUniformLocation("nearFar");
    _omniShadowUniforms.lightPos = _omniShadowProgram->getUniformLocation("lightPos");

    GLSLProgram& point = *_pointLightProgram;
    _pointLightUniforms.wvp = point.getUniformLocation("uWVP");
    _pointLightUniforms.positionMap = point.getUniformLocation("uPositionMap");
    _pointLightUniforms.colorMap = point.getUniformLocation("uColorMap");
    _pointLightUniforms.normalMap = point.getUniformLocation("uNormalMap");
    _pointLightUniforms.eyeWorldPos = point.getUniformLocation("uEyeWorldPos");
    _pointLightUniforms.specularExponent = point.getUniformLocation("uSpecularExponent");
    _pointLightUniforms.screenSize = point.getUniformLocation("uScreenSize");
    _pointLightValues.diffuseColor = point.getUniformLocation("uPointLight.Base.DiffuseColor");
    _pointLightValues.ambientColor = point.getUniformLocation("uPointLight.Base.AmbientColor");
    _pointLightValues.position = point.getUniformLocation("uPointLight.Position");
    _pointLightValues.nearFar = point.getUniformLocation("uNearFar");
    _pointLightValues.cubeShadowMap = point.getUniformLocation("uCubeShadowMap");
    _pointLightValues.specularColor = point.getUniformLocation("uPointLight.Base.SpecularColor");
    _pointLightValues.attenuationConstant = point.getUniformLocation("uPointLight.Atten.Constant");
    _pointLightValues.attenuationLinear = point.getUniformLocation("uPointLight.Atten.Linear");
    _pointLightValues.attenuationExp = point.getUniformLocation("uPointLight.Atten.Exp");

    GLSLProgram& directional = *_directionalLightProgram;
    _directionalLightUniforms.wvp = directional.getUniformLocation("uWVP");
    _directionalLightUniforms.positionMap = directional.getUniformLocation("uPositionMap");
    _directionalLightUniforms.colorMap = directional.getUniformLocation("uColorMap");
    _directionalLightUniforms.normalMap = directional.getUniformLocation("uNormalMap");
    _directionalLightUniforms.eyeWorldPos = directional.getUniformLocation("uEyeWorldPos");
    _directionalLightUniforms.specularExponent = directional.getUniformLocation("uSpecularExponent");
    _directionalLightUniforms.screenSize = directional.getUniformLocation("uScreenSize");
    _directionalLightValues.diffuseColor = directional.getUniformLocation("uDirectionalLight.Base.DiffuseColor");
    _directionalLightValues.ambientColor = directional.getUniformLocation("uDirectionalLight.Base.AmbientColor");
    _directionalLightValues.direction = directional.getUniformLocation("uDirectionalLight.Direction");
    _directionalLightValues.specularColor = directional.getUniformLocation("uDirectionalLight.Base.SpecularColor");

    _depthViewProgram = getOrCreateProgram(shaderPath("DeferredLight.vs"), shaderPath("DeferredDepthView.fs"), "");
    _depthViewUniforms.wvp = _depthViewProgram->getUniformLocation("uWVP");
    _depthViewUniforms.depthMap = _depthViewProgram->getUniformLocation("uDepthMap");
    _depthViewUniforms.nearFar = _depthViewProgram->getUniformLocation("uNearFar");
    _depthViewUniforms.screenSize = _depthViewProgram->getUniformLocation("uScreenSize");
    _depthViewProgram->unbind();

    // The shared cube is only ever drawn as a light volume, scaled and mirrored in
    // drawLightVolume.
    _unitLightVolume = getOrCreateSkyboxModel();
}

// Framebuffers go before the textures attached to them. Programs and the model are shared
// pointers, so resetting them only drops this pipeline's reference.
DeferredRenderingPipeline::~DeferredRenderingPipeline() {
    _gBuffer.reset();
    _finalFrameBuffer.reset();
    _cubeShadowFrameBuffer.reset();
    _gBufferTextures.clear();
    _cubeShadowMap.reset();
    _finalTexture.reset();
    _directionalLightProgram.reset();
    _pointLightProgram.reset();
    _omniShadowProgram.reset();
    _stencilProgram.reset();
    _geometryProgram.reset();
    _depthViewProgram.reset();
    _unitLightVolume.reset();
}

void DeferredRenderingPipeline::render() {
    // Geometry buffer, every enabled point light, the directional light, then the final copy.
    if (!_camera) return;
    // Every later pass adds with GL_ONE, GL_ONE; without this clear the previous frame's light
    // would keep accumulating.
    _finalFrameBuffer->bind();
    _finalFrameBuffer->clear(true, false, false, vec4(0.0f), 1.0f, 0);
    _finalFrameBuffer->unbind();

    // draw tests only for _state == 0; any other value sends meshes to drawShadowCaster. States 1,
    // 3, 4 and 5 only record progress.
    _state = 0;
    renderGeometryPass();

    // The stencil marks and the cube shadow map are rewritten for each light, so the three passes
    // must run together and in this order per light.
    for (Light* light : getLights()) {
        if (!light->_active || !inEnabledLayer(light)) continue;
        _state = 1;
        renderStencilPass(light);
        _state = 2;
        renderPointShadowPass(light);
        _state = 3;
        renderPointLightPass(light);
    }

    _state = 4;
    renderDirectionalLightPass();
    _state = 5;
    renderFinalPass();
}

void DeferredRenderingPipeline::draw(GameObject* object) {
    // Ordinary meshes only: shadow-mapped objects, lights and model-less nodes stay out.
    if (!object->_active || !inEnabledLayer(object) || object->_shadowMapped) return;
    std::shared_ptr<ModelData> model = object->getModel();
    if (!model || object->_isLight) return;
    if (_state == 0)
        drawGeometry(object);
    else
        drawShadowCaster(object);
}

void DeferredRenderingPipeline::renderGeometryPass() {
    // Positions, colours and normals of every visible ordinary mesh into the geometry buffer.
    _geometryProgram->bind();
    _gBuffer->bind();
    // Clears colour and depth but not stencil; the stencil pass clears that for each light.
    _gBuffer->clear(true, true, false, vec4(0.0f), 1.0f, 0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Whatever ran before may have left blending or stencil testing on; either would corrupt
    // the geometry buffer (there is no alpha to blend by, and the stencil holds the last light).
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    // traverse calls draw on each node; with _state 0 every qualifying mesh lands in drawGeometry.
    rootObject->traverse(this);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    _gBuffer->unbind();
}

void DeferredRenderingPipeline::drawGeometry(GameObject* object) {
    // One textured mesh into the three geometry buffers, skipped when out of view.
    const mat4 world = object->getWorldMatrix();
    const mat4 mvp = _camera->_projectionMatrix * _camera->_viewMatrix * world;
    // The combined matrix is built first because the visibility test needs it as well as the
    // shader.
    if (!object->isVisibleIn(mvp)) return;
    std::shared_ptr<ModelData> model = object->getModel();
    std::shared_ptr<Texture> texture = object->getTexture();
    setMatrix(_geometryUniforms.wvp, mvp);
    setMatrix(_geometryUniforms.world, world);
    if (texture) texture->bind(kColorMapUnit);
    setInt(_geometryUniforms.colorMap, kColorMapUnit);
    // Positions, UVs and normals feed the shader's inputs; only the vertex buffer issues the draw.
    model->_vertexBuffer.bind();
    model->_uvBuffer.bind();
    model->_normalBuffer.bind();
    model->_vertexBuffer.draw();
    model->_vertexBuffer.unbind();
    model->_uvBuffer.unbind();
    model->_normalBuffer.unbind();
    if (texture) texture->unbind(kColorMapUnit);
    // Normal maps are not sampled; with the flag on, only unit 1 is released after the draw.
    std::shared_ptr<Texture> normalTexture = object->getNormalTexture();
    if (normalTexture && normalMapping) normalTexture->unbind(1);
}

void DeferredRenderingPipeline::renderStencilPass(Light* light) {
    // Marks the light volume in the stencil buffer against the geometry buffer's depth.
    _gBuffer->bind();
    _stencilProgram->bind();
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    // The count needs both faces of the volume; the previous light's lighting pass leaves face
    // culling on, which would drop the back faces of every later light's volume.
    glDisable(GL_CULL_FACE);
    // Stencil starts at 0 for each light. GL_ALWAYS means the stencil test never rejects, so only
    // the depth-fail operations change the counts.
    _gBuffer->clear(false, false, true, vec4(0.0f), 1.0f, 0);
    glStencilFunc(GL_ALWAYS, 0, 0);
    // Depth-fail counting. Geometry inside the volume: the back face fails depth (+1) and the
    // front face passes, leaving 1. Geometry in front of the volume: both faces fail, +1 and -1
    // give 0. Geometry behind the volume: both pass, leaving 0.
    glStencilOpSeparate(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
    // The stencil program declares no colour output, whose values GL leaves undefined; masking
    // colour keeps the three geometry buffers intact while their draw buffers stay enabled.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    drawLightVolume(light, _stencilWVPLocation);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    _stencilProgram->unbind();
    _gBuffer->unbind();
}

void DeferredRenderingPipeline::drawLightVolume(Light* light, GLint wvpLocation) {
    // The light's own model under its range-scaled world matrix, or the stand-in cube.
    std::shared_ptr<ModelData> model = light->getModel();
    mat4 world = light->getWorldMatrix();
    const bool standIn = !model;
    if (standIn) {
        // The shared cube (half edge 150) shrunk to a half edge of one range: it encloses the
        // sphere the light reaches. The mirror on x turns its inward-wound faces outward, so the
        // front-face culling of the lighting pass keeps the far side, also from inside.
        model = _unitLightVolume;
        // With kSkyboxHalfEdge 150, a cube vertex at x = 150 lands at x = -1 in the light's space,
        // and y = 150 at y = 1; the light's world matrix then scales by its range.
        world = world * scaleMatrix(-1.0f / kSkyboxHalfEdge, 1.0f / kSkyboxHalfEdge, 1.0f / kSkyboxHalfEdge);
        // The cube reaches past the camera's far plane for wide lights; clamping depth keeps
        // the far side from being clipped away.
        glEnable(GL_DEPTH_CLAMP);
    }
    // The volume is placed with the engine camera's matrices, so it lines up with the depth the
    // geometry pass wrote.
    setMatrix(wvpLocation, _camera->_projectionMatrix * _camera->_viewMatrix * world);
    model->_vertexBuffer.bind();
    model->_vertexBuffer.draw();
    model->_vertexBuffer.unbind();
    if (standIn) glDisable(GL_DEPTH_CLAMP);
}

void DeferredRenderingPipeline::renderPointShadowPass(Light* light) {
    // Distances from the light to every ordinary mesh, into all six faces in one traversal.
    glDepthMask(GL_TRUE);
    _cubeShadowFrameBuffer->bind();
    // Clears all six faces of the cube to 1.0, the far plane.
    _cubeShadowFrameBuffer->clear(false, true, false, vec4(0.0f), 1.0f, 0);
    _omniShadowProgram->bind();

    const vec3 position = light->getWorldPosition();
    const float near = light->_shadowNear;
    const float far = light->_shadowFar;
    const std::array<mat4, 6> matrices = cubeFaceMatrices(position, near, far);
    if (_omniShadowUniforms.cubemapMatrix >= 0)
        glUniformMatrix4fv(_omniShadowUniforms.cubemapMatrix, 6, GL_FALSE, glm::value_ptr(matrices[0]));
    setVector(_omniShadowUniforms.nearFar, vec2(near, far));
    if (_omniShadowUniforms.lightPos >= 0)
        glUniform4f(_omniShadowUniforms.lightPos, position.x, position.y, position.z, 1.0f);

    glEnable(GL_DEPTH_TEST);
    // With _state 2, draw routes each ordinary mesh here; lights and _shadowMapped objects never
    // cast into this map.
    rootObject->traverse(this);
    glDisable(GL_DEPTH_TEST);
    _omniShadowProgram->unbind();
    _cubeShadowFrameBuffer->unbind();
}

void DeferredRenderingPipeline::drawShadowCaster(GameObject* object) {
    // Positions only; the geometry shader fans the triangles out to the six faces. It takes
    // triangles alone, so wireframe mode must not turn this draw into lines.
    std::shared_ptr<ModelData> model = object->getModel();
    setMatrix(_omniShadowUniforms.modelMatrix, object->getWorldMatrix());
    model->_vertexBuffer.bind();
    model->_vertexBuffer.drawTriangles();
    model->_vertexBuffer.unbind();
}

void DeferredRenderingPipeline::bindGeometryTextures(const LightingUniforms& uniforms) {
    const GLint samplers[3] = {uniforms.positionMap, uniforms.colorMap, uniforms.normalMap};
    // Unit i receives geometry texture i, and sampler i is pointed at it: positions on 0, colours
    // on 1, normals on 2.
    for (int unit = 0; unit < 3; ++unit) {
        _gBufferTextures[unit]->bind(unit);
        setInt(samplers[unit], unit);
    }
}

void DeferredRenderingPipeline::unbindGeometryTextures() {
    for (int unit = 0; unit < 3; ++unit) _gBufferTextures[unit]->unbind(unit);
}

void DeferredRenderingPipeline::renderPointLightPass(Light* light) {
    // Adds one point light's contribution over the far side of its volume.
    _finalFrameBuffer->bind();
    _pointLightProgram->bind();
    bindGeometryTextures(_pointLightUniforms);
    // Unit 4 stays clear of the geometry textures on units 0 to 2.
    _cubeShadowMap->bind(kCubeShadowMapUnit);
    setInt(_pointLightValues.cubeShadowMap, kCubeShadowMapUnit);
    setVector(_pointLightValues.nearFar, vec2(light->_shadowNear, light->_shadowFar));
    setVector(_pointLightUniforms.eyeWorldPos, camera->_position);
    setFloat(_pointLightUniforms.specularExponent, kSpecularExponent);
    setVector(_pointLightUniforms.screenSize, windowSize());
    // The point light's colours are scaled before upload. For example, diffuse 0.5 becomes 1.0 and
    // ambient 0.1 becomes 0.3.
    setVector(_pointLightValues.diffuseColor, kPointDiffuseScale * light->_diffuseColor);
    setVector(_pointLightValues.ambientColor, kPointAmbientScale * light->_ambientColor);
    setVector(_pointLightValues.position, light->getWorldPosition());
    setVector(_pointLightValues.specularColor, kPointSpecularScale * light->_specularColor);
    setFloat(_pointLightValues.attenuationConstant, light->_attenuationConstant);
    setFloat(_pointLightValues.attenuationLinear, light->_attenuationLinear);
    setFloat(_pointLightValues.attenuationExp, light->_attenuationExp);

    glEnable(GL_STENCIL_TEST);
    // Additive blending sums this light onto the earlier lights already in _finalTexture.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_CULL_FACE);
    // Culling front faces leaves only the far side of the volume. Each covered pixel is therefore
    // shaded once, including when the camera sits inside the volume.
    glCullFace(GL_FRONT);
    drawLightVolume(light, _pointLightUniforms.wvp);
    // Culling stays enabled after this; the next stencil pass disables it, and the geometry pass
    // sets it again.
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);

    unbindGeometryTextures();
    _cubeShadowMap->unbind(kCubeShadowMapUnit);
    _pointLightProgram->unbind();
    _finalFrameBuffer->unbind();
}

void DeferredRenderingPipeline::renderDirectionalLightPass() {
    // Adds the directional light over the whole screen.
    _finalFrameBuffer->bind();
    _directionalLightProgram->bind();
    bindGeometryTextures(_directionalLightUniforms);
    // An identity transform draws the screen quad as given, so every pixel receives the
    // directional light once.
    setMatrix(_directionalLightUniforms.wvp, mat4(1.0f));
    setVector(_directionalLightUniforms.eyeWorldPos, camera->_position);
    setFloat(_directionalLightUniforms.specularExponent, kSpecularExponent);
    setVector(_directionalLightUniforms.screenSize, windowSize());
    setVector(_directionalLightValues.diffuseColor, directionalLight._diffuseColor);
    setVector(_directionalLightValues.ambientColor, directionalLight._ambientColor);
    setVector(_directionalLightValues.direction, -directionalLight._direction);
    setVector(_directionalLightValues.specularColor, directionalLight._specularColor);

    // Added on top of all point lights in a single draw, with no stencil or volume.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    screenQuad->bind();
    screenQuad->draw();
    screenQuad->unbind();
    glDisable(GL_BLEND);

    unbindGeometryTextures();
    _directionalLightProgram->unbind();
    _finalFrameBuffer->unbind();
}

void DeferredRenderingPipeline::renderDepthView() {
    // Debug view 4: eye distance from the camera's depth buffer as grey levels in _finalTexture.
    _finalFrameBuffer->bind();
    _depthViewProgram->bind();
    // Reads the camera's depth texture, which the geometry pass wrote through the shared
    // attachment.
    camera->_depthTexture->bind(kDepthViewUnit);
    setInt(_depthViewUniforms.depthMap, kDepthViewUnit);
    setMatrix(_depthViewUniforms.wvp, mat4(1.0f));
    // The camera's near and far planes let the shader turn stored depth back into eye distance.
    setVector(_depthViewUniforms.nearFar, vec2(camera->_near, camera->_far));
    setVector(_depthViewUniforms.screenSize, windowSize());
    screenQuad->bind();
    screenQuad->draw();
    screenQuad->unbind();
    camera->_depthTexture->unbind(kDepthViewUnit);
    _depthViewProgram->unbind();
    _finalFrameBuffer->unbind();
}

void DeferredRenderingPipeline::renderFinalPass() {
    // Copies the lit image, or the buffer deferredDebugView names, into the camera's framebuffer.
    if (!camera) return;
    const int view = deferredDebugView;
    // View 4 first overwrites _finalTexture with grey levels, then falls to the default case
    // below, which blits _finalFrameBuffer.
    if (view == kDepthDebugView) renderDepthView();
    camera->_frameBuffer->setDrawBuffers({GL_COLOR_ATTACHMENT0});
    switch (view) {
        // Views 1 to 3 copy the raw position, colour or normal texture; any other value shows the
        // lit image.
        case 1: _gBuffer->bindForReading(GL_COLOR_ATTACHMENT0); break;
        case 2: _gBuffer->bindForReading(GL_COLOR_ATTACHMENT1); break;
        case 3: _gBuffer->bindForReading(GL_COLOR_ATTACHMENT2); break;
        default: _finalFrameBuffer->bindForReading(GL_COLOR_ATTACHMENT0); break;
    }
    const GLint width = windowSettings.width;
    const GLint height = windowSettings.height;
    // Source and destination rectangles are the same size, so this is a one-to-one copy and
    // GL_LINEAR never actually filters.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    _finalFrameBuffer->unbind();
    camera->_frameBuffer->unbind();
}

}  // namespace VantorEngine
