#pragma once
// The six-face sets people have, turned into the six wall pictures of the generator: a folder of
// faces under their usual names, one cross picture, or an equirectangular panorama.
//
// A face is a picture of one side of the room seen from inside, upright. For a face of the usual
// kind (right, left, up, down, front, back = posx, negx, posy, negy, posz, negz) the wall of the
// same name takes it so: right, left and front mirrored left for right; up and down turned half
// a turn; back as it is.
#include <string>

#include "EnvmapPictures.h"

// Face and wall order, as the envmap command names the walls.
enum EnvmapFace { kFaceUp = 0, kFaceDown, kFaceRight, kFaceLeft, kFaceFront, kFaceBack, kFaceCount };
extern const char* const kEnvmapFaceNames[kFaceCount];  // "up", "down", ...

// The picture the wall of that name needs for an upright face seen from inside.
EnvmapPicture FaceToWall(EnvmapFace face, const EnvmapPicture& picture);

// Skyboxes of id-Tech engines store their up face a quarter turn counter-clockwise and their
// down face a quarter turn clockwise from the usual layout; this turns both back.
void TurnQuakeFaces(EnvmapPicture faces[kFaceCount]);

// The six face files of a folder, found by their usual names (posx, px, right, rt, ... see the
// .cpp), ignoring case, as a file's whole base name or as its end after a prefix common to the
// six. The faces in `given` (given elsewhere) need no file and get none. False with the reason
// when a face is missing, doubled or the folder cannot be read.
bool FindCubemapFaces(const std::string& folder, const bool given[kFaceCount], std::string files[kFaceCount],
                      std::string& reason);

// The six faces of a cross picture, its layout known from its aspect: 4 x 3 and 3 x 4 crosses,
// 6 x 1 and 1 x 6 strips, a 3 x 2 grid. False with the accepted aspects named otherwise.
bool SplitCross(const EnvmapPicture& cross, EnvmapPicture faces[kFaceCount], std::string& reason);

// The six faces seen in a 2 : 1 equirectangular panorama (its centre column towards the front,
// the column a quarter across towards the left, its top row straight up), sampled bilinearly;
// each face is a quarter of the panorama's width, at most kLargestPanoramaFace.
constexpr int kLargestPanoramaFace = 4096;
bool ResamplePanorama(const EnvmapPicture& panorama, EnvmapPicture faces[kFaceCount], std::string& reason);
