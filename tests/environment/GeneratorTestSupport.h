#pragma once
// Shared pieces of the generator dialog tests: a settings directory and a scripted user agent
// of the test's own, the dialog built under a parent window as the Material frame builds it,
// pictures written to a temporary folder, and the dialog's trace lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Kel2DViewer.h"
#include "KelApplicationFrame.h"
#include "KelDialog.h"
#include "KelFrmEditor.h"
#include "KelPixelImage.h"
#include "KelSettingRepository.h"
#include "KelTrace.h"
#include "KelUserAgent.h"
#include "KelUserInput.h"
#include "TempDirTestSupport.h"
#include "environment/KelEnvironmentGeneratorDlg.h"
#include "platform/settings/KelSettingsTestHooks.h"

namespace kel_generator_test {

namespace fs = std::filesystem;

struct Rgb {
  unsigned char r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Writes a w x h picture in a format ("JPEG_HIGH", "BMP", "TIFF", ...) whose pixel (c, r), row 0
// at the bottom, has the colour colour(c, r). True when written.
template <class Colour>
bool WritePicture(const fs::path& file, int w, int h, Colour colour, const char* format) {
  auto* pixels = new unsigned char[static_cast<size_t>(w) * h * 3];
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const Rgb rgb = colour(c, r);
      unsigned char* p = pixels + (static_cast<size_t>(r) * w + c) * 3;
      p[0] = rgb.r;
      p[1] = rgb.g;
      p[2] = rgb.b;
    }
  KelPixelImage* image = new KelPixelImage(w, h, KelPixelFormatRGB8, pixels, KelDeallocateWithDelete);
  const int status = image->WriteToFile(format, file.string().c_str());
  image->Release();
  return status == 0;
}

inline bool WriteSolidPicture(const fs::path& file, int w, int h, Rgb colour, const char* format) {
  return WritePicture(file, w, h, [colour](int, int) { return colour; }, format);
}

// A picture file read as the walls read it: three bytes per pixel, row 0 at the bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bytes;
  std::string format;
  Rgb At(int c, int r) const {
    const unsigned char* p = bytes.data() + (static_cast<size_t>(r) * width + c) * 3;
    return {p[0], p[1], p[2]};
  }
};
inline Picture ReadPicture(const fs::path& file) {
  Picture picture;
  KelPixelImage* image = KelPixelImage::CreateFromFile(file.string().c_str(), KelReadOnly, 0);
  if (!image) return picture;
  image->ChangeFormat(KelPixelFormatRGB8);
  image->GetSize(picture.width, picture.height);
  picture.bytes.assign(image->GetPixelsToRead(),
                       image->GetPixelsToRead() + static_cast<size_t>(picture.width) * picture.height * 3);
  picture.format = KelPixelImage::GetFileFormatName(file.string().c_str()).str();
  image->Release();
  return picture;
}

inline Rgb ViewerPixel(const Kel2DViewer* viewer, int c, int r) {
  const unsigned char* p = viewer->GetFramebuffer() + (static_cast<size_t>(r) * viewer->GetWidth() + c) * 3;
  return {p[0], p[1], p[2]};
}
inline std::vector<unsigned char> Framebuffer(const Kel2DViewer* viewer) {
  const unsigned char* p = viewer->GetFramebuffer();
  return std::vector<unsigned char>(p, p + static_cast<size_t>(viewer->GetWidth()) * viewer->GetHeight() * 3);
}

// The bytes of a 200-pixel map of a room (the preview), for comparison with the map viewer.
inline std::vector<unsigned char> MapOf(KelEnvironmentRoom& room, int size) {
  KelPixelImage* map = room.ComputeEnvironmentSphereMap(size);
  if (!map) return {};
  std::vector<unsigned char> bytes(map->GetPixelsToRead(), map->GetPixelsToRead() + static_cast<size_t>(size) * size * 3);
  map->Release();
  return bytes;
}

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "settings");
    setenv("KEL_SETTINGS_DIR", (dir_ / "settings").c_str(), 1);
    setenv("KEL_DEVELOPMENT_STAGE", "1", 1);  // the trace channel is made at the first dialog
    KelSettingsStoreTestHooks::DropAllRepositories();
    previousAgent_ = KelUserAgent::Set(&agent_);
    KelTrace::SetSink([this](int level, const char* line) {
      const std::string text(line);
      if (text.find("KelEnvironmentGeneratorDlg::") == 0 || text.find(" -> ") == 0)
        trace_.push_back(std::to_string(level) + " " + text);
    });
  }

  void TearDown() override {
    delete parent_;
    parent_ = nullptr;
    dialog_ = nullptr;
    KelFlushDelayedDestruction();
    KelApplicationFrame::ResetFrame();
    KelFrmEditor::CloseDocument();
    KelTrace::SetSink(nullptr);
    KelUserAgent::Set(previousAgent_);
    KelSettingsStoreTestHooks::DropAllRepositories();
    unsetenv("KEL_SETTINGS_DIR");
  }

  static KelSettingRepository* Settings() {
    return KelSettingRepository::GetRepository("RenderingOptionsSettings", 0, KelSettingRepository::ReadWrite, nullptr);
  }
  // Stores values as an earlier session would have, before the dialog is built.
  static void StoreSize(int size) {
    Settings()->WriteSetting("EnvironmentMapSize", &size, 1, 0);
    Settings()->SaveRepository(nullptr);
  }
  static void StoreFileName(const std::string& name) {
    KelUnicodeString value(name);
    Settings()->WriteSetting("EnvironmentMapFilename", &value, 0);
    Settings()->SaveRepository(nullptr);
  }
  // What a new process would read back from the settings store.
  static int SavedSize() {
    KelSettingsStoreTestHooks::DropAllRepositories();
    int size = -1;
    Settings()->ReadSetting("EnvironmentMapSize", &size, 1);
    return size;
  }
  static std::string SavedFileName() {
    KelSettingsStoreTestHooks::DropAllRepositories();
    KelUnicodeString name("(none)");
    Settings()->ReadSetting("EnvironmentMapFilename", &name);
    return name.str();
  }

  // The dialog as the Material frame makes it, shown as its generator button shows it.
  void Build() {
    parent_ = new KelDlgWindow(nullptr, "settingsDialog");
    dialog_ = new KelEnvironmentGeneratorDlg(parent_);
    dialog_->SetVisibility(KelDlgShow);
  }

  template <class T = KelDialog>
  T* Find(const std::string& name) const {
    return KelFindWidget<T>(dialog_, name);
  }
  Kel2DViewer* Viewer(const std::string& name) const { return Find<Kel2DViewer>(name); }
  KelDlgDialog* Chooser() const { return Find<KelDlgDialog>("fileSelector"); }
  int CountChoosers() const {
    int count = 0;
    CountNamed(dialog_, "fileSelector", count);
    return count;
  }

  KelInputResult Press(const std::string& viewer) { return KelUserInput::Press(Viewer(viewer)); }
  // Answers the open chooser with these documents and presses its OK.
  KelInputResult Choose(std::vector<KelUnicodeString> documents) {
    agent_.QueueDocuments(std::move(documents));
    return KelUserInput::Ok(Chooser());
  }
  // Presses a wall viewer and chooses one document for it.
  void ChooseForWall(const std::string& viewer, const std::string& document) {
    ASSERT_TRUE(Press(viewer));
    ASSERT_NE(Chooser(), nullptr);
    ASSERT_TRUE(Choose({KelUnicodeString(document)}));
  }

  // The boxes the agent answered, one line each.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const auto& entry : agent_.GetLog())
      if (entry.kind == KelScriptedUserAgent::LogEntry::MessageBox)
        boxes.push_back(entry.name.str() + " \"" + entry.title.str() + "\" \"" + entry.message.str() + "\"");
    return boxes;
  }
  std::string EditorText() const { return Find<KelDlgEditor>("fileEditor")->GetText().str(); }

  // The map output as the Material frame asks for it; `written` keeps its value unless the
  // dialog sets it.
  KelStatus Compute(std::string& written) {
    KelUnicodeString path(written);
    const KelStatus status = dialog_->ComputeEnvironmentImage(path);
    written = path.str();
    return status;
  }

  KelTestTempDir temp_{"kel-generator"};
  const fs::path dir_ = temp_.path();
  KelScriptedUserAgent agent_;
  std::vector<std::string> trace_;
  KelDlgWindow* parent_ = nullptr;
  KelEnvironmentGeneratorDlg* dialog_ = nullptr;

 private:
  static void CountNamed(const KelDialog* widget, const std::string& name, int& count) {
    if (widget->GetName() == name.c_str()) ++count;
    for (const KelDialog* child : widget->GetChildren()) CountNamed(child, name, count);
  }
  KelUserAgent* previousAgent_ = nullptr;
};

}  // namespace kel_generator_test
