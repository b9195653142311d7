#pragma once
// The scene the viewers show when no document is open: a sphere, a standing torus and a
// rounded box on a ground plane, each with its own colour, so that every shading value has
// curved, flat and creased surfaces to act on.
#include "KelModel.h"

void KelMakeSampleScene(KelModel& model);
