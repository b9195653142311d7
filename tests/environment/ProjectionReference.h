#pragma once
// Plain, pixel-by-pixel sphere-map projection: the oracle that the fast projection is checked
// against, bit for bit. Slow on purpose; every step is written out in the order it is defined.
#include "environment/KelSphereMapProjection.h"

// Where the reflected ray of one map pixel lands.
struct KelReferenceHit {
  bool insideDisc = false;  // false: the pixel is outside the ball's disc (black)
  int wall = 0;             // wall index 1..6, 0 when no face is hit
  long long column = 0;     // picture column and row sampled on that wall (when wall != 0)
  long long row = 0;
};

// Traces map pixel (row, column) of a size x size map through the room box given by the walls'
// dimensions. Returns false when the projection stops there (a zero box dimension reached by a
// pixel inside the disc).
bool KelReferenceTracePixel(int size, const KelWallPicture walls[KelSphereMapWallCount], int row,
                            int column, KelReferenceHit& hit);

// The whole map, allocated with new (std::nothrow) unsigned char[]; null in the same cases as
// KelProjectSphereMap.
unsigned char* KelReferenceProjectSphereMap(int size,
                                            const KelWallPicture walls[KelSphereMapWallCount]);
