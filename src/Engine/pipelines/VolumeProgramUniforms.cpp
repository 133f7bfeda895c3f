/*
 * Looks up a volume program's uniform locations once and sets a frame's values into them. For
 * features the program variant lacks (opacity correction, cropping, blur), fetch skips the lookup
 * and stores -1. set passes every value from VolumeFrameValues and leaves those -1 cases to
 * setUniform.
 */
#include "pipelines/VolumeProgramUniforms.h"

#include "gl/GLSLProgram.h"
#include "gl/UniformSetters.h"

namespace VantorEngine {

// The locations hold only for the program passed here; another program, or this one relinked,
// needs a fresh fetch.
VolumeProgramUniforms VolumeProgramUniforms::fetch(GLSLProgram& volume, bool correctsOpacity, bool crops, bool blurs) {
    VolumeProgramUniforms u;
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
    u.circleOfConfusionRadius = blurs ? volume.getUniformLocation("circleOfConfusionRadius") : -1;
    u.lightPos = volume.getUniformLocation("lightPos");
    u.eyePos = volume.getUniformLocation("eyePos");
    u.lightColor = volume.getUniformLocation("lightColor");
    u.trfuncDelta = volume.getUniformLocation("trfunc_delta");
    u.trfuncTexture2d = volume.getUniformLocation("trfunc_texture2d");
    u.focalShift = blurs ? volume.getUniformLocation("focalShift") : -1;
    u.sliceRectangle = volume.getUniformLocation("sliceRectangle");
    u.cropMin = crops ? volume.getUniformLocation("cropMin") : -1;
    u.cropMax = crops ? volume.getUniformLocation("cropMax") : -1;
    return u;
}

// Sets only what VolumeFrameValues carries: sliceModel, eyeSampleTexture, sliceStack and
// sliceRectangle are looked up by fetch but are left for the caller to set.
void VolumeProgramUniforms::set(const VolumeFrameValues& v) const {
    // The sampler uniforms take unit numbers, not textures, so the textures must be bound to those
    // same units for the samplers to read them.
    setUniform(volumeTexture, v.volumeUnit);
    setUniform(noiseTexture, v.noiseUnit);
    setUniform(trfuncTexture2d, v.transferUnit);
    setUniform(trfuncDelta, v.trfuncDelta);
    setUniform(noisePosOffset, v.noisePosOffset);
    setUniform(noiseOffsetFactor, v.noiseOffsetFactor);
    setUniform(modelMatrix, v.model);
    setUniform(invM, v.invM);
    setUniform(divRefByCurSamplingRate, v.divRefByCurSamplingRate);
    setUniform(pv, v.pv);
    setUniform(texSize, v.texSize);
    setUniform(focalShift, v.focalShift);
    setUniform(nearFar, v.nearFar);
    setUniform(lightPos, v.lightPos);
    setUniform(lightColor, v.lightColor);
    setUniform(eyePos, v.eyePos);
    setUniform(cropMin, v.cropMin);
    setUniform(cropMax, v.cropMax);
    // Like focalShift, this value has a location only in a blurring variant.
    setUniform(circleOfConfusionRadius, v.circleOfConfusionRadius);
    setUniform(sliceDistScreenSpace, v.sliceDistScreenSpace);
}

}  // namespace VantorEngine
