#pragma once
// The volume programs built for one volume's slab reach, with the volume's content bounds: the
// program for the slices that blur, the one for the slices that do not, and (built on first use)
// the one that also marks the pixels a slice of the front stack leaves wholly opaque. Compiled
// from the same shader files with preprocessor switches; the programs are shared through the
// resource cache, so a new table that keeps the slab's switches compiles nothing.
#include <memory>
#include <string>
#include <vector>

#include "pipelines/VolumeProgramUniforms.h"
#include "volume/VolumeContentBoxes.h"

namespace VantorEngine {

class GLSLProgram;
class VolumeTexture;
struct VolumeSlabExtent;

struct VolumeProgramVariants {
    const VolumeTexture* volume = nullptr;  // not owned: the key
    float slabVoxels = 0.0f;                // the furthest slab reach they allow
    int backPath = 0;                       // VolumeSlabExtent::BackPath they were built for
    bool correctsOpacity = true;            // false: built without the opacity correction
    std::string defines;                    // the slab's switches
    // Where anything can show, for the slices' rectangles; none: nothing can.
    std::vector<VolumeContentBoxes::Box> contentBoxes;
    std::shared_ptr<GLSLProgram> blurring;
    std::shared_ptr<GLSLProgram> steady;
    std::shared_ptr<GLSLProgram> marking;
    VolumeProgramUniforms blurringUniforms;
    VolumeProgramUniforms steadyUniforms;
    VolumeProgramUniforms markingUniforms;

    // Builds the blurring and steady programs of `volume` with `defines` for `extent`; false if
    // either does not compile.
    bool build(const VolumeTexture* forVolume, const VolumeSlabExtent& extent, const std::string& switches);
    // Whether these serve slabs as long as `extent`'s, on its back path and opacity correction.
    bool serves(const VolumeSlabExtent& extent) const;
    // Builds the marking program if there is none; false if it does not compile.
    bool buildMarking();
    // The program for a slice that blurs or not and marks (blurs, and marks opaque pixels) or
    // not, and its uniforms.
    GLSLProgram* program(bool blurs, bool marks) const {
        return marks ? marking.get() : blurs ? blurring.get() : steady.get();
    }
    const VolumeProgramUniforms& uniforms(bool blurs, bool marks) const {
        return marks ? markingUniforms : blurs ? blurringUniforms : steadyUniforms;
    }
};

}  // namespace VantorEngine
