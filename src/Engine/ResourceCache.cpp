/*
 * Hands out shared GL resources keyed by their source: shader programs, textures, volume textures
 * and one skybox model. Each getter looks its key up, and on a miss constructs the object, stores
 * it and returns it, so every later call with that key gets the same shared_ptr. Entries are never
 * replaced or removed one at a time; clearResourceCaches drops them all, after which the next
 * request builds a new object.
 */
#include "ResourceCache.h"

#include <utility>

#include "gl/GLSLProgram.h"
#include "gl/Texture.h"
#include "gl/VolumeTexture.h"
#include "scene/ModelData.h"
#include "scene/ProceduralMeshes.h"
#include "volume/VolumeDescription.h"

namespace VantorEngine {

std::map<std::string, std::shared_ptr<GLSLProgram>> programCache;
std::map<std::string, std::shared_ptr<Texture>> textureCache;
std::map<std::string, std::shared_ptr<VolumeTexture>> volumeTextureCache;
std::shared_ptr<ModelData> skyboxModel;

std::shared_ptr<GLSLProgram> getOrCreateProgram(std::string vertexShaderPath, std::string fragmentShaderPath,
                                                std::string geometryShaderPath) {
    // Passes an empty defines string, which adds nothing to the key, so this form shares its entry
    // with the plain program of the four-argument form.
    return getOrCreateProgram(std::move(vertexShaderPath), std::move(fragmentShaderPath),
                              std::move(geometryShaderPath), std::string());
}

std::shared_ptr<GLSLProgram> getOrCreateProgram(std::string vertexShaderPath, std::string fragmentShaderPath,
                                                std::string geometryShaderPath, std::string defines) {
    // No separator between the paths: triples with equal concatenations share one entry. A
    // path holds no newline, so a variant's key never meets a plain one.
    std::string key = vertexShaderPath + fragmentShaderPath + geometryShaderPath;
    // Example: paths "a.vs", "a.fs" and "" with defines "#define X" give the key
    // "a.vsa.fs\n#define X"; with empty defines the key is "a.vsa.fs".
    if (!defines.empty()) key += "\n" + defines;
    const auto found = programCache.find(key);
    if (found != programCache.end()) return found->second;
    // Built from the separate paths and defines, not from the key; it is stored only after
    // construction returns.
    auto program = std::make_shared<GLSLProgram>(vertexShaderPath, fragmentShaderPath, geometryShaderPath, defines);
    programCache.emplace(key, program);
    return program;
}

std::shared_ptr<Texture> getOrCreateTexture(std::string path) {
    const auto found = textureCache.find(path);
    if (found != textureCache.end()) return found->second;
    auto texture = std::make_shared<Texture>(path);
    textureCache.emplace(path, texture);
    return texture;
}

std::shared_ptr<VolumeTexture> getOrCreateVolumeTexture(VolumeDescription description) {
    // Copied before `description` is moved into the constructor below; descriptions with the same
    // _path but other fields get the texture built from the first of them.
    const std::string key = description._path;
    const auto found = volumeTextureCache.find(key);
    if (found != volumeTextureCache.end()) return found->second;
    auto texture = std::make_shared<VolumeTexture>(std::move(description));
    volumeTextureCache.emplace(key, texture);
    return texture;
}

std::shared_ptr<ModelData> getOrCreateSkyboxModel() {
    // Built on the first call and reused after that; after clearResourceCaches has reset it, the
    // next call builds a new one.
    if (!skyboxModel) skyboxModel = createSkyboxModel();
    return skyboxModel;
}

void clearResourceCaches() {
    // Reverse order of construction.
    skyboxModel.reset();
    volumeTextureCache.clear();
    textureCache.clear();
    programCache.clear();
}

}  // namespace VantorEngine
