#include "scene/VolumetricObject.h"

#include "Engine.h"

namespace VantorEngine {

VolumetricObject::VolumetricObject() { _isVolume = true; }

VolumetricObject::~VolumetricObject() { _volumeTexture.reset(); }

void VolumetricObject::update(double dt) {
    GameObject::update(dt);
    const float seconds = static_cast<float>(dt);
    _noisePosOffset.x += _noiseSpeed.x * seconds;
    _noisePosOffset.y += _noiseSpeed.y * seconds;
    // One step back into range per update is enough for the speeds the noise is animated with.
    if (_noisePosOffset.x > 1.0f) _noisePosOffset.x -= 1.0f;
    if (_noisePosOffset.y > 1.0f) _noisePosOffset.y -= 1.0f;
}

void VolumetricObject::scale(float x, float y, float z) {
    _halfExtents = vec3(_halfExtents.x * x, _halfExtents.y * y, _halfExtents.z * z);
    GameObject::scale(x, y, z);
}

void VolumetricObject::setVolumeTexture(std::shared_ptr<VolumeTexture> volumeTexture) {
    _volumeTexture = std::move(volumeTexture);
}

VolumetricObject* VolumetricObject::drawnNow(GameObject* object) {
    if (!object || !object->_active) return nullptr;
    if ((object->_layers & (renderLayerMask & 0xFF)) == 0) return nullptr;
    if (!object->_isVolume) return nullptr;
    // A node flagged by hand without being a VolumetricObject has no volume to draw.
    VolumetricObject* node = dynamic_cast<VolumetricObject*>(object);
    if (!node || !node->_volumeTexture) return nullptr;
    return node;
}

std::vector<VolumetricObject*> VolumetricObject::volumesUnder(GameObject* root, bool drawnOnly) {
    std::vector<VolumetricObject*> volumes;
    std::vector<GameObject*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        GameObject* object = pending.back();
        pending.pop_back();
        // An inactive node hides its subtree from drawing.
        if (drawnOnly && !object->_active) continue;
        pending.insert(pending.end(), object->_children.begin(), object->_children.end());
        VolumetricObject* node = object->_isVolume ? dynamic_cast<VolumetricObject*>(object) : nullptr;
        if (drawnOnly ? drawnNow(object) != nullptr : node && node->_volumeTexture) volumes.push_back(node);
    }
    return volumes;
}

}  // namespace VantorEngine
