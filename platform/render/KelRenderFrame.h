#pragma once
// A frame: the picture cut into tiles that worker threads take one after another. A tile is cast
// in packets of neighbouring rays of the same shape whatever the thread count, so every pixel
// comes out the same bytes for any number of threads.
#include "KelRenderApi.h"
#include "KelRenderScene.h"

// A null scene gives the background alone.
void KelRenderFrame(const KelRenderScene* scene, const KelRenderRequest& request, unsigned char* rgb);
