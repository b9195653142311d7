// The renderer, the current document's scene and the environment map, shared by the viewers.
#include "KelViewerScene.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "KelFrmEditor.h"
#include "KelInstallation.h"
#include "KelModel.h"
#include "KelPixelImage.h"
#include "KelSettingRepository.h"
#include "KelViewer.h"

namespace {

KelViewerMessageSink& Sink() {
  static KelViewerMessageSink sink;
  return sink;
}

struct SceneCache {
  bool loaded = false;
  std::string document;  // the path it was built for; empty: the sample scene
  KelRenderScene* scene = nullptr;
  unsigned long generation = 0;
  // Made after the renderer is loaded, so that at exit it is destroyed before the renderer's
  // own statics are.
  ~SceneCache() {
    if (scene && KelViewerScene::Api()) KelViewerScene::Api()->destroyScene(scene);
  }
};
SceneCache& Scenes() {
  static SceneCache cache;
  return cache;
}

// A model the host has read already, for the document it is about to open.
struct HandedModel {
  std::string document;
  std::optional<KelModel> model;
};
HandedModel& Handed() {
  static HandedModel handed;
  return handed;
}

struct EnvironmentCache {
  bool valid = false;
  std::string path;
  std::filesystem::file_time_type stamp{};
  std::unique_ptr<KelViewerScene::Environment> map;
};
EnvironmentCache& Environments() {
  static EnvironmentCache cache;
  return cache;
}

// A missing file gives the default time instead of an error. Two such results compare equal, so
// EnvironmentMap() does not retry a file that is still absent, yet notices when it appears.
std::filesystem::file_time_type Stamp(const std::string& path) {
  std::error_code error;
  auto stamp = std::filesystem::last_write_time(path, error);
  return error ? std::filesystem::file_time_type{} : stamp;
}

std::string PresentImagePath() {
  KelSettingRepository* repository = KelSettingRepository::GetRepository("MaterialOptionsSettings");
  KelUnicodeString path;
  if (!repository || repository->ReadSetting("EnvImagePath", &path) < 0) return "";
  return path.str();
}

// A problem of the environment map is told once in a process, however often the viewers draw.
void TellOnce(const std::string& message) {
  static std::set<std::string> told;
  if (told.insert(message).second) KelViewerScene::Tell(message);
}

std::unique_ptr<KelViewerScene::Environment> ReadMap(const std::string& path) {
  std::string error;
  KelPixelImage* image = KelPixelImage::CreateFromFile(KelString(path.c_str()), KelReadOnly, 0, &error);
  if (!image) {
    TellOnce("the environment image " + path + " cannot be read (" +
                         (error.empty() ? std::string("unknown reason") : error) + "): the viewers show no reflection");
    return nullptr;
  }
  std::unique_ptr<KelViewerScene::Environment> map;
  if (image->ChangeFormat(KelPixelFormatRGB8) == 0) {
    map = std::make_unique<KelViewerScene::Environment>();
    image->GetSize(map->width, map->height);
    const unsigned char* pixels = image->GetPixelsToRead();
    // Three bytes a pixel: a 4 by 2 map copies 24 bytes. The factors are widened before they are
    // multiplied, so their product is not computed in int. The copy is needed because the image is
    // released below.
    map->rgb.assign(pixels, pixels + static_cast<std::size_t>(map->width) * static_cast<std::size_t>(map->height) * 3u);
  } else {
    TellOnce("the environment image " + path + " cannot be turned into colours: the viewers show no reflection");
  }
  image->Release();
  return map;
}

}  // namespace

// Installing an empty sink brings back the fallback of Tell(), which writes to the standard error
// stream.
void KelSetViewerMessageSink(KelViewerMessageSink sink) { Sink() = std::move(sink); }

namespace KelViewerScene {

void Tell(const std::string& message) {
  if (Sink())
    Sink()(message);
  else
    std::cerr << message << "\n";
}

const KelRenderApi* Api() {
  // The lambda runs once in the process and its result is kept, null included: a renderer that
  // failed to load is neither tried nor reported again.
  static const KelRenderApi* api = [] {
    const std::string path = KelGetPrivateFilePath("libKelRender.so");
    // RTLD_NOW resolves the library's functions here, so a missing one is a load failure now and
    // not a crash at a later draw.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* reason = dlerror();
      Tell("the renderer " + path + " cannot be loaded (" + (reason ? reason : "unknown reason") + "): the viewers draw nothing");
      return static_cast<const KelRenderApi*>(nullptr);
    }
    auto entry = reinterpret_cast<KelRenderGetApiFunction>(dlsym(library, KelRenderEntryName));
    const KelRenderApi* table = entry ? entry() : nullptr;
    if (!table || table->version != KelRenderApiVersion) {
      Tell("the renderer " + path + " is not the one this program was built with: the viewers draw nothing");
      return static_cast<const KelRenderApi*>(nullptr);
    }
    return table;  // the library stays loaded for the life of the process
  }();
  return api;
}

const KelRenderScene* Scene() {
  const KelRenderApi* api = Api();
  if (!api) return nullptr;
  SceneCache& cache = Scenes();
  const KelFrmEditor* editor = KelFrmEditor::GetCurrentEditor();
  const std::string document = editor ? editor->GetDocumentPath().str() : std::string();
  HandedModel& handed = Handed();
  const bool wasHanded = handed.model && handed.document == document;
  // A handed model wins over the cache even for the same path: at generation 4, handing a model
  // for the open document makes the next call build generation 5. Otherwise the cached result
  // stands until the path changes; a change of the file alone is not noticed.
  if (!wasHanded && cache.loaded && cache.document == document) return cache.scene;
  if (cache.scene) api->destroyScene(cache.scene);
  cache.scene = nullptr;
  // Set before the read, so that a refusal is remembered too: later calls give null without
  // reading the file again.
  cache.loaded = true;
  cache.document = document;
  ++cache.generation;

  KelModel model;
  std::string error;
  // Moving the model out leaves the optional engaged; without the reset below, the next call would
  // take the emptied model for a newly handed one.
  if (wasHanded) model = std::move(*handed.model);
  handed.model.reset();  // a model handed for another document is of no more use
  if (!wasHanded && document.empty()) {
    api->makeSampleScene(model);
  } else if (!wasHanded && KelReadModelFile(document, model, error) < 0) {
    Tell(error.empty() ? document + " cannot be read as a model" : error);
    return nullptr;
  }
  cache.scene = api->createScene(model, error);
  if (!cache.scene) Tell((document.empty() ? std::string("the sample scene") : document) + ": " + error);
  return cache.scene;
}

unsigned long Generation() {
  // Scene() runs first, so that a document switched since the last draw is counted before the
  // number is read.
  Scene();
  return Scenes().generation;
}

void Bounds(double lo[3], double hi[3]) {
  const KelRenderScene* scene = Scene();
  float l[3] = {-1, -1, -1}, h[3] = {1, 1, 1};
  if (scene) Api()->getBounds(*scene, l, h);
  for (int k = 0; k < 3; ++k) lo[k] = l[k], hi[k] = h[k];
}

// The map belongs to the cache and is destroyed when another replaces it, so the pointer must not
// be kept across calls.
const Environment* EnvironmentMap() {
  EnvironmentCache& cache = Environments();
  const std::string path = PresentImagePath();
  if (cache.valid && cache.path == path && (path.empty() || cache.stamp == Stamp(path))) return cache.map.get();
  cache.valid = true;
  cache.path = path;
  // The time is taken before the read: a file rewritten while ReadMap() works shows a newer time
  // at the next call and is read again.
  cache.stamp = path.empty() ? std::filesystem::file_time_type{} : Stamp(path);
  cache.map.reset();
  if (path.empty()) {
    TellOnce("no environment image is set: the viewers show no reflection");
    return nullptr;
  }
  cache.map = ReadMap(path);
  return cache.map.get();
}

// The old map stays in memory until the next EnvironmentMap(), which then reads the file even if
// its path and time are unchanged.
void ForgetEnvironment() { Environments().valid = false; }

// One model is held at a time: a second call replaces the first, used or not.
void HandModel(const std::string& document, KelModel model) {
  Handed() = HandedModel{document, std::move(model)};
}

}  // namespace KelViewerScene
