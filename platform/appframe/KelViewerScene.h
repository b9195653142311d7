#pragma once
// What every 3D viewer of the process draws from: the renderer (libKelRender.so, loaded beside
// KelFramework on the first draw), the scene of the current document (the sample scene when
// none is open), and the environment map named by the Material settings. Each is made once and
// kept until it changes; each problem is told once through the viewers' message sink.
#include <string>
#include <vector>

#include "KelModel.h"
#include "KelRenderApi.h"

namespace KelViewerScene {

// Null when the renderer cannot be loaded.
const KelRenderApi* Api();
// The scene of the current document; null when the document was refused or no renderer loads.
const KelRenderScene* Scene();
// Counts the scenes made so far: a viewer framed for another count fits its camera again.
unsigned long Generation();
// The box the camera fits: the scene's, or a unit box when there is no scene.
void Bounds(double lo[3], double hi[3]);

struct Environment {
  std::vector<unsigned char> rgb;
  int width = 0;
  int height = 0;
};
// The environment map of "EnvImagePath"; null when none is set or it cannot be read.
const Environment* EnvironmentMap();
// Reads the map again at the next draw (the Material page kept a new one).
void ForgetEnvironment();

// The model of `document`, read already: the next scene made for that document is made from it
// instead of reading the file again.
void HandModel(const std::string& document, KelModel model);

// One line through the viewers' message sink.
void Tell(const std::string& message);

}  // namespace KelViewerScene
