/*
 * Holds one decoded WAVE sound; the destructor is private, so owners free it only through release.
 */
#include "audio/Sound.h"

#include <utility>

namespace VantorEngine {

Sound::Sound(std::string path, const WavInfo& info, std::vector<uint8_t> samples)
    : _path(std::move(path)), _info(info), _samples(std::move(samples)) {}

void Sound::release() { delete this; }

double Sound::lengthSeconds() const {
    // A stereo 16-bit sound gives 4-byte frames; 176400 bytes at 44100 Hz make 1 second.
    const double frameBytes = static_cast<double>(_info.channels) * (_info.bitsPerSample / 8);
    if (frameBytes <= 0.0 || _info.sampleRate == 0) return 0.0;
    return static_cast<double>(_samples.size()) / frameBytes / _info.sampleRate;
}

}  // namespace VantorEngine
