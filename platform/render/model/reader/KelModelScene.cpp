/*
 * Turns a scene read by Assimp into a flat list of parts for drawing, after the importer has been
 * cut down to a few formats. KelCollectParts walks the nodes from the root, multiplies their
 * transforms on the way down and surveys the meshes they show; the first bad index, position or
 * transform ends the walk with a reason and no parts. The KelPart functions then write a part's
 * arrays range by range without checks of their own, relying on that survey and on the part's
 * flags. Parts point into the scene, so it must outlive them.
 */
#include "KelModelScene.h"

#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

bool IsModelExtension(const std::string& extension) {
  static const char* const kExtensions[] = {"stl", "obj", "ply", "off", "gltf", "glb"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* known) { return extension == known; });
}

// An importer is kept when every extension it claims is one of ours; of the two glTF importers
// only the one for version 2.
bool IsKeptImporter(const aiImporterDesc& desc) {
  std::istringstream extensions(desc.mFileExtensions ? desc.mFileExtensions : "");
  bool any = false;
  for (std::string extension; extensions >> extension;) {
    // One foreign extension drops the whole importer: a list such as "obj xyz" is refused although
    // "obj" is known.
    if (!IsModelExtension(extension)) return false;
    any = true;
  }
  const bool gltf = std::strstr(desc.mFileExtensions, "gltf") != nullptr;
  return any && (!gltf || std::strstr(desc.mName ? desc.mName : "", "glTF2") != nullptr);
}

bool Finite(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The finite test must come first, since std::clamp hands a NaN straight back. So 1.5 becomes 1,
// but infinity and NaN both become 0.
float Unit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

// What one pass over a mesh's faces tells: its triangles, whether their corners are all in range,
// whether they are simply 0 1 2, 3 4 5, ... (STL's unshared corners), and whether its normals are
// the same at the three corners of every triangle (facet normals).
struct FaceSurvey {
  std::uint32_t triangles = 0;
  bool inRange = true;
  std::uint32_t badIndex = 0;
  bool sequential = true;
  // Compared exactly. Stays true for a mesh without normals, so mNormals has to be tested as well.
  bool facetNormals = true;
};

FaceSurvey SurveyFaces(const aiMesh& mesh) {
  FaceSurvey survey;
  const aiVector3D* normals = mesh.mNormals;
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices != 3) {
      // Points and lines are still here after triangulation. KelPartTriangles skips faces by the
      // same test, so what it writes adds up to `triangles`; change both together.
      survey.sequential = false;
      continue;
    }
    const unsigned a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
    if (a >= mesh.mNumVertices || b >= mesh.mNumVertices || c >= mesh.mNumVertices) {
      survey.inRange = false;
      // The largest of the three is certain to be out of range. The survey stops here with its
      // other fields half done, so only badIndex may be used when inRange is false.
      survey.badIndex = std::max({a, b, c});
      return survey;
    }
    const unsigned first = 3 * survey.triangles;
    survey.sequential = survey.sequential && a == first && b == first + 1 && c == first + 2;
    if (normals && survey.facetNormals) survey.facetNormals = normals[a] == normals[b] && normals[a] == normals[c];
    ++survey.triangles;
  }
  // The corners must also use up all the vertices. Faces 0 1 2 and 3 4 5 over 6 vertices stay
  // sequential (3 * 2 = 6); with a seventh vertex they do not, and the corners are written out.
  survey.sequential = survey.sequential && 3ull * survey.triangles == mesh.mNumVertices;
  return survey;
}

// Normals the renderer can use: all finite and of some length once transformed.
bool UsableNormals(const KelScenePart& part) {
  // Tested with the same matrix KelPartNormals applies, so that its Normalize never divides by a
  // zero length. One bad normal gives up the normals of the whole part.
  const aiMesh& mesh = *part.mesh;
  for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
    const aiVector3D n = part.normalTransform * mesh.mNormals[v];
    if (!Finite(n) || n.SquareLength() <= 0.0f) return false;
  }
  return true;
}

// The colour the file gave the mesh's material. Only OBJ (through its MTL) and glTF give
// materials colours; the importer's materials for STL, PLY and OFF, and its stand-in material for
// files without any, are not the file's colour.
bool MaterialColor(const aiScene& scene, const aiMesh& mesh, bool formatHasColors, float color[3]) {
  if (!formatHasColors || mesh.mMaterialIndex >= scene.mNumMaterials || !scene.mMaterials) return false;
  const aiMaterial* material = scene.mMaterials[mesh.mMaterialIndex];
  if (!material) return false;
  aiString name;
  if (material->Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
    return false;
  aiColor4D value;
  // Base colour is asked for first and diffuse is the fallback. On a false return `color` is left
  // untouched.
  if (material->Get(AI_MATKEY_BASE_COLOR, value) != aiReturn_SUCCESS &&
      material->Get(AI_MATKEY_COLOR_DIFFUSE, value) != aiReturn_SUCCESS)
    return false;
  color[0] = Unit(value.r);
  color[1] = Unit(value.g);
  color[2] = Unit(value.b);
  return true;
}

// State shared by the whole recursion. `parts` and `reason` are the caller's own objects, and
// `depth` counts the nodes on the current path, not those visited.
struct Walk {
  const aiScene& scene;
  bool materialColors;
  std::vector<KelScenePart>& parts;
  std::string& reason;
  unsigned depth = 0;
};

bool FinitePositions(const aiMesh& mesh, std::string& reason) {
  // Exponent bits all set: infinity or not a number. One test for the whole array first.
  const float* values = &mesh.mVertices[0].x;
  // The loop only gathers a flag and never branches out; the slower search below runs just to name
  // the vertex. For 1.0 the masked bits are 0x3f800000, for infinity 0x7f800000.
  std::uint32_t special = 0;
  for (std::size_t i = 0; i < 3 * std::size_t(mesh.mNumVertices); ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    special |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
  }
  if (special == 0) return true;
  for (unsigned v = 0; v < mesh.mNumVertices; ++v)
    if (!Finite(mesh.mVertices[v])) {
      reason = "vertex " + std::to_string(v) + " of a mesh has a position that is not a finite number";
      return false;
    }
  return true;
}

bool FiniteMatrix(const aiMatrix4x4& m) {
  const float* values = &m.a1;
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

bool IsIdentity(const aiMatrix4x4& m) { return m.IsIdentity(); }

bool CollectNode(Walk& walk, const aiNode& node, const aiMatrix4x4& parent) {
  // The structure is checked by the importer; depth is bounded here against a cycle or a
  // pathological chain.
  if (++walk.depth > 1024) {
    walk.reason = "its node hierarchy is more than 1024 levels deep";
    return false;
  }
  // Parent on the left: a vertex goes through the node's own transform first, then through its
  // ancestors'.
  const aiMatrix4x4 transform = parent * node.mTransformation;
  // The product is tested, not the node's own matrix, because finite factors can overflow: scales
  // of 1e30 in a parent and its child give 1e60, beyond a float.
  if (!FiniteMatrix(transform)) {
    walk.reason = "the transform of its node \"" + std::string(node.mName.C_Str()) + "\" is not finite";
    return false;
  }
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    if (node.mMeshes[i] >= walk.scene.mNumMeshes) {
      walk.reason = "a node names mesh " + std::to_string(node.mMeshes[i]) + " of " +
                    std::to_string(walk.scene.mNumMeshes);
      return false;
    }
    const aiMesh* mesh = walk.scene.mMeshes[node.mMeshes[i]];
    if (!mesh || !mesh->mVertices || !mesh->mFaces) continue;
    KelScenePart part;
    part.mesh = mesh;
    part.transform = transform;
    part.identity = IsIdentity(transform);
    part.normalTransform = aiMatrix3x3(transform);
    // The inverse transpose keeps normals perpendicular under uneven scaling. With x doubled, the
    // normal (1, 1, 0) becomes (0.5, 1, 0) and the tangent (1, -1, 0) becomes (2, -1, 0), whose
    // dot product is still 0. A matrix that flattens an axis has no inverse; Assimp fills the
    // result with NaN and UsableNormals then drops the normals.
    part.normalTransform.Inverse().Transpose();
    const FaceSurvey survey = SurveyFaces(*mesh);
    if (!survey.inRange) {
      walk.reason = "a triangle's vertex " + std::to_string(survey.badIndex) + " is not below the mesh's " +
                    std::to_string(mesh->mNumVertices) + " vertices";
      return false;
    }
    part.triangleCount = survey.triangles;
    // A mesh of only points or lines is passed over before its positions are looked at, so a bad
    // one there does not refuse the model.
    if (part.triangleCount == 0) continue;
    if (!FinitePositions(*mesh, walk.reason)) return false;
    part.sequential = survey.sequential;
    // Facet normals (all STL has) are left out, so that the renderer makes smooth ones and keeps
    // the creases.
    part.hasNormals = mesh->mNormals && !survey.facetNormals && UsableNormals(part);
    part.hasColors = mesh->mColors[0] != nullptr;
    part.hasMaterialColor = MaterialColor(walk.scene, *mesh, walk.materialColors, part.materialColor);
    walk.parts.push_back(part);
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c)
    if (node.mChildren[c] && !CollectNode(walk, *node.mChildren[c], transform)) return false;
  // Undone only on success, so siblings do not add up; after a failure the whole walk ends and the
  // count no longer matters.
  --walk.depth;
  return true;
}

}  // namespace

void KelKeepModelImporters(Assimp::Importer& importer) {
  // Gathered first and removed afterwards, because UnregisterLoader shortens the list the index
  // runs over and the next importer would be skipped.
  std::vector<Assimp::BaseImporter*> others;
  for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
    const aiImporterDesc* desc = importer.GetImporterInfo(i);
    if (!desc || !IsKeptImporter(*desc)) others.push_back(importer.GetImporter(i));
  }
  for (Assimp::BaseImporter* other : others) importer.UnregisterLoader(other);
}

unsigned KelModelImportSteps() { return aiProcess_Triangulate | aiProcess_ValidateDataStructure; }

bool KelFormatHasMaterialColors(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  // A dot in a folder's name is no extension: "a.b/model" gives false, while "Part.OBJ" gives
  // true.
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "obj" || extension == "gltf" || extension == "glb";
}

std::vector<KelScenePart> KelCollectParts(const aiScene& scene, bool materialColors, std::string& reason) {
  std::vector<KelScenePart> parts;
  reason.clear();
  // A scene without a root gives no parts and an empty reason, which callers see as success; so
  // does one without triangles.
  if (!scene.mRootNode) return parts;
  Walk walk{scene, materialColors, parts, reason};
  // The walk starts from the identity, which is what aiMatrix4x4 is by default. Parts gathered
  // before a failure are thrown away, so a refused scene is never half delivered.
  if (!CollectNode(walk, *scene.mRootNode, aiMatrix4x4())) parts.clear();
  return parts;
}

void KelPartPositions(const KelScenePart& part, std::size_t first, std::size_t count, float* out) {
  const aiVector3D* in = part.mesh->mVertices + first;
  if (part.identity) {
    // Relies on aiVector3D being three packed floats, the layout of `out`.
    std::memcpy(out, in, count * sizeof(aiVector3D));
    return;
  }
  for (std::size_t v = 0; v < count; ++v, out += 3) {
    const aiVector3D p = part.transform * in[v];
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
  }
}

void KelPartNormals(const KelScenePart& part, std::size_t first, std::size_t count, float* out) {
  const aiVector3D* in = part.mesh->mNormals + first;
  for (std::size_t v = 0; v < count; ++v, out += 3) {
    // Call only when hasNormals is set: mNormals may be null otherwise, and the length is known to
    // be above zero only then.
    const aiVector3D n = (part.normalTransform * in[v]).Normalize();
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
  }
}

void KelPartColors(const KelScenePart& part, std::size_t first, std::size_t count, float* out) {
  // Needs hasColors. Only the first colour channel is read, and its alpha is dropped.
  const aiColor4D* in = part.mesh->mColors[0] + first;
  for (std::size_t v = 0; v < count; ++v, out += 3) {
    out[0] = Unit(in[v].r);
    out[1] = Unit(in[v].g);
    out[2] = Unit(in[v].b);
  }
}

std::size_t KelPartTriangles(const KelScenePart& part, std::size_t firstFace, std::size_t faceCount,
                             std::uint32_t* out) {
  const aiFace* faces = part.mesh->mFaces + firstFace;
  std::size_t written = 0;
  for (std::size_t f = 0; f < faceCount; ++f) {
    if (faces[f].mNumIndices != 3) continue;
    // Triangles are packed without gaps: a triangle, a line and a triangle fill 6 values and
    // return 2. `out` needs room for 3 * faceCount values, as every face may be a triangle.
    std::memcpy(out + 3 * written, faces[f].mIndices, 3 * sizeof(std::uint32_t));
    ++written;
  }
  return written;
}
