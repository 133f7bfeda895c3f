/*
 * Implements the in-memory sound layer. create allocates a system; setOutput is accepted only
 * before init; init marks the system ready. createSound then reads the whole file, validates its
 * WAVE header and copies the data chunk into a new Sound. update only counts calls, close clears
 * the ready flag and release deletes the object. A failing createSound leaves its reason in
 * _lastError.
 */
#include "audio/SoundSystem.h"

#include <cstdint>
#include <vector>

#include "audio/Sound.h"
#include "audio/WavHeader.h"
#include "core/FilePath.h"

namespace VantorEngine {

SoundResult SoundSystem::create(SoundSystem** system) {
    if (!system) return SoundResult::invalidState;
    *system = new SoundSystem();
    return SoundResult::ok;
}

SoundResult SoundSystem::setOutput(int outputType) {
    if (_initialised) return SoundResult::invalidState;  // output is chosen before init
    _outputType = outputType;
    return SoundResult::ok;
}

SoundResult SoundSystem::init(int maxChannels, unsigned, void*) {
    // A second init is rejected until close clears the flag, after which setOutput and init are
    // accepted again.
    if (_initialised || maxChannels <= 0) return SoundResult::invalidState;
    _maxChannels = maxChannels;
    _initialised = true;
    return SoundResult::ok;
}

SoundResult SoundSystem::createSound(const std::string& path, unsigned, void*, Sound** sound) {
    if (!sound) return SoundResult::invalidState;
    *sound = nullptr;
    if (!_initialised) {
        _lastError = "sound system not initialised";
        return SoundResult::invalidState;
    }
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        _lastError = "cannot open file";
        return SoundResult::fileNotFound;
    }
    WavInfo info;
    std::string error;
    // The parser has already checked that the data chunk lies inside the buffer, so the copy below
    // stays within bytes.
    if (!parseWavHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info, error)) {
        _lastError = error;
        return SoundResult::badFormat;
    }
    const auto* first = reinterpret_cast<const uint8_t*>(bytes.data()) + info.dataOffset;
    std::vector<uint8_t> samples(first, first + info.dataSize);
    *sound = new Sound(path, info, std::move(samples));
    return SoundResult::ok;
}

SoundResult SoundSystem::update() {
    if (!_initialised) return SoundResult::invalidState;
    ++_updateCount;
    return SoundResult::ok;
}

SoundResult SoundSystem::close() {
    _initialised = false;
    return SoundResult::ok;
}

SoundResult SoundSystem::release() {
    delete this;
    return SoundResult::ok;
}

}  // namespace VantorEngine
