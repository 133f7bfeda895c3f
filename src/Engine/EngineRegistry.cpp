/*
 * Defines the storage that Engine.h declares extern and gives each variable its start value: every
 * pointer defined here starts null, the frame counters start at zero, and the demo settings start
 * at fixed values that key presses later change.
 */
#include "Engine.h"

// The registry's storage: every current object and engine-wide setting.
namespace VantorEngine {

IGameManager* gameManager = nullptr;
GLFWwindow* window = nullptr;
Camera* camera = nullptr;
GameObject* rootObject = nullptr;
ShadowMappingPipeline* shadowMappingPipeline = nullptr;
DeferredRenderingPipeline* deferredPipeline = nullptr;
PostProcessingRenderingPipeline* postProcessingPipeline = nullptr;
VolumeRenderingPipeline* volumePipeline = nullptr;
SkyboxRenderPipeline* skyboxPipeline = nullptr;
VertexBuffer* screenQuad = nullptr;
WindowSettings windowSettings;
std::vector<std::string> arguments;
std::vector<vec3> screenQuadVertices;
int32_t engineError = 0;
bool initialized = false;
bool wireframeMode = false;
// Of the low byte the header says is used, only bit 0 starts set.
int32_t renderLayerMask = 1;
double lastFrameTime = 0.0;
double fps = 0.0;
InteractiveQuality interactiveQuality;
PreviewLevel frameLevel;

bool frameTimeDisplay = false;
int32_t deferredDebugView = 0;
int32_t postProcessingDebugView = 0;
bool normalMapping = false;
float focalDistanceSetting = 0.6f;
float focalRangeSetting = 0.1f;
bool printPostProcessingView = false;
float exposureSetting = 0.0f;
// Starts on, so volume pipelines built before any option turns it off leave out hidden slices.
bool occlusionCullingSetting = true;

}  // namespace VantorEngine
