/*
 * Builds and looks up the shader programs for one volume's slab reach. build records the volume,
 * reach, back path and opacity correction from the extent, then compiles the blurring and NO_BLUR
 * programs from the same shader files and fetches their uniforms. serves checks a later extent
 * against those recorded values, and buildMarking adds the MARKS_OPAQUE program once.
 */
#include "pipelines/VolumeProgramVariants.h"

#include "ResourceCache.h"
#include "gl/GLSLProgram.h"
#include "volume/VolumeSlabExtent.h"

namespace VantorEngine {

namespace {
const char* const vertexShader = "resources\\shaders\\VolumeRendering.vs";
const char* const fragmentShader = "resources\\shaders\\VolumeRendering.fs";
}  // namespace

bool VolumeProgramVariants::build(const VolumeTexture* forVolume, const VolumeSlabExtent& extent,
                                  const std::string& switches) {
    volume = forVolume;
    slabVoxels = extent.voxels;
    backPath = extent.backPath;
    correctsOpacity = extent.correctsOpacity;
    defines = switches;
    blurring = getOrCreateProgram(vertexShader, fragmentShader, "", defines);
    steady = getOrCreateProgram(vertexShader, fragmentShader, "", defines + "\n#define NO_BLUR");
    if (blurring->_id == 0 || steady->_id == 0) return false;
    blurringUniforms = VolumeProgramUniforms::fetch(*blurring, correctsOpacity);
    // NO_BLUR leaves the steady program without the blur-sizing uniforms, so blurs=false keeps
    // those locations at -1.
    steadyUniforms = VolumeProgramUniforms::fetch(*steady, correctsOpacity, false, false);
    steady->unbind();
    return true;
}

bool VolumeProgramVariants::serves(const VolumeSlabExtent& extent) const {
    // A shorter slab is served: built for 12 voxels, an extent of 8 passes and 16 does not.
    return extent.voxels <= slabVoxels &&
           (backPath == VolumeSlabExtent::EitherPath || backPath == extent.backPath) &&
           correctsOpacity == extent.correctsOpacity;
}

bool VolumeProgramVariants::buildMarking() {
    if (!marking) {
        marking = getOrCreateProgram(vertexShader, fragmentShader, "", defines + "\n#define MARKS_OPAQUE");
        markingUniforms = VolumeProgramUniforms::fetch(*marking, correctsOpacity);
        marking->unbind();
    }
    // A failed compile still leaves marking set, so later calls return false without compiling
    // again.
    return marking->_id != 0;
}

}  // namespace VantorEngine
