/*
 * Keeps the engine's background-music record in a global: a static object opens it before main by
 * creating a SoundSystem, setting its output, initialising it and loading the music file. Later
 * calls only forward an update to the system or release what was created. Release must come last,
 * since it deletes the record and clears the global.
 */
#include "audio/BackgroundMusic.h"

#include <iostream>

#include "Engine.h"
#include "audio/Sound.h"
#include "audio/SoundSystem.h"

namespace VantorEngine {

// Both globals are constant-initialised, so they hold their values before the opener below runs
// during dynamic initialisation.
BackgroundMusic* backgroundMusic = nullptr;
const char* const backgroundMusicPath = "resources\\sounds\\Fallow Tide final.wav";

namespace {

constexpr int kOutputType = 6;
constexpr int kChannels = 32;

// Opens the music during static initialisation, before main.
struct BackgroundMusicOpener {
    BackgroundMusicOpener() { openBackgroundMusic(); }
};
const BackgroundMusicOpener opener;

}  // namespace

void openBackgroundMusic() {
    auto* music = new BackgroundMusic();
    SoundSystem::create(&music->_system);
    // Without a system, the record is still published, with both pointers null.
    if (music->_system) {
        music->_system->setOutput(kOutputType);
        music->_system->init(kChannels, 0, nullptr);
        music->_system->createSound(backgroundMusicPath, 0, nullptr, &music->_sound);
        // createSound leaves _sound null on any failure and keeps the reason in lastError, which
        // is printed here.
        if (!music->_sound) {
            std::cerr << "Could not load music file " << backgroundMusicPath << ": "
                      << music->_system->lastError() << "; running without music" << std::endl;
        }
    }
    // Published even when loading failed, so that the update and release calls can still reach the
    // system.
    backgroundMusic = music;
}

void updateBackgroundMusic() {
    if (backgroundMusic && backgroundMusic->_system) backgroundMusic->_system->update();
}

void releaseBackgroundMusic() {
    if (!backgroundMusic) return;
    // Only what was created is released.
    if (backgroundMusic->_sound) backgroundMusic->_sound->release();
    // The system is closed before release, because release deletes the object.
    if (backgroundMusic->_system) {
        backgroundMusic->_system->close();
        backgroundMusic->_system->release();
    }
    delete backgroundMusic;
    // The record is gone; later calls find nothing to release.
    backgroundMusic = nullptr;
}

}  // namespace VantorEngine
