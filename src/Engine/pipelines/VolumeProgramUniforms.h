#pragma once
// The uniform locations of a volume program (the plain one or a variant), fetched once when the
// program is built; -1 where the program has no such uniform, which is then never set.
#include <GL/glew.h>

#include "core/MathUtils.h"

namespace VantorEngine {

class GLSLProgram;

// What every program drawing a slice of one frame is given.
struct VolumeFrameValues {
    int volumeUnit = 0, noiseUnit = 0, transferUnit = 0;
    float trfuncDelta = 0.0f;
    vec2 noisePosOffset{0.0f};
    float noiseOffsetFactor = 0.0f;
    mat4 model{1.0f}, invM{1.0f}, pv{1.0f};
    float divRefByCurSamplingRate = 1.0f;
    vec2 texSize{0.0f};
    float focalShift = 0.0f;
    vec2 nearFar{0.0f};
    vec3 lightPos{0.0f}, lightColor{0.0f}, eyePos{0.0f};
    vec3 cropMin{-1.0f}, cropMax{1.0f};
    float circleOfConfusionRadius = 0.0f, sliceDistScreenSpace = 0.0f;
};

struct VolumeProgramUniforms {
    GLint volumeTexture = -1;
    GLint pv = -1;
    GLint modelMatrix = -1;
    GLint invM = -1;
    GLint divRefByCurSamplingRate = -1;
    GLint sliceModel = -1;
    GLint noiseTexture = -1;
    GLint noisePosOffset = -1;
    GLint noiseOffsetFactor = -1;
    GLint eyeSampleTexture = -1;
    GLint texSize = -1;
    GLint sliceDistScreenSpace = -1;
    GLint sliceStack = -1;
    GLint nearFar = -1;
    GLint circleOfConfusionRadius = -1;
    GLint lightPos = -1;
    GLint eyePos = -1;
    GLint lightColor = -1;
    GLint trfuncDelta = -1;
    GLint trfuncTexture2d = -1;
    GLint focalShift = -1;  // focal distance minus one unit
    GLint cropMin = -1;
    GLint cropMax = -1;
    GLint sliceRectangle = -1;  // set per slice; a program that covers the whole window has none

    // The locations in `program`. A variant built without the opacity correction has no
    // "divRefByCurSamplingRate" to find, only the cropping program has the crop box, and a
    // variant that never blurs has nothing that sizes the blur ("circleOfConfusionRadius",
    // "focalShift").
    static VolumeProgramUniforms fetch(GLSLProgram& program, bool correctsOpacity = true, bool crops = false,
                                       bool blurs = true);
    // Sets the frame's values on the bound program (the sampler uniforms to their units).
    void set(const VolumeFrameValues& v) const;
};

}  // namespace VantorEngine
