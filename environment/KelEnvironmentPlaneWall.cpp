#include "environment/KelEnvironmentPlaneWall.h"

#include <string>

#include "Kel2DRep.h"
#include "KelApplicationFrame.h"
#include "KelCatalog.h"
#include "KelFrmNotify.h"
#include "KelPixelImage.h"

namespace {

// The error box: an error sign, modal.
constexpr unsigned long kErrorBoxStyle = 0x10000200;

}  // namespace

KelWallPictureLoader KelChooseWallPictureLoader(const KelUnicodeString& path) {
  const std::string& name = path.str();
  const std::string::size_type dot = name.rfind('.');
  const bool bmpExtension = dot != std::string::npos && name.compare(dot + 1, std::string::npos, "bmp") == 0;
  const bool backslash = name.find('\\') != std::string::npos;
  return bmpExtension && !backslash ? KelWallLoaderBitmap : KelWallLoaderFile;
}

KelEnvironmentPlaneWall::KelEnvironmentPlaneWall() = default;

KelEnvironmentPlaneWall::KelEnvironmentPlaneWall(const KelUnicodeString& path) { FixPicture(path); }

KelEnvironmentPlaneWall::~KelEnvironmentPlaneWall() { CleanUp(); }

void KelEnvironmentPlaneWall::UpdateWall(const KelUnicodeString& path) { FixPicture(path); }

void KelEnvironmentPlaneWall::SetDefaultPicture(const KelUnicodeString& path) { defaultPicturePath_ = path; }

void KelEnvironmentPlaneWall::GetDimension(int& width, int& height) const {
  width = width_;
  height = height_;
}

void KelEnvironmentPlaneWall::CleanUp() {
  if (image_) {
    image_->Release();
    image_ = nullptr;
  }
  if (rep_) {
    rep_->Destroy();
    rep_ = nullptr;
  }
}

void KelEnvironmentPlaneWall::FixPicture(const KelUnicodeString& path) {
  if (LoadPicture(path)) return;
  ShowLoadError(path);
  // The default picture gets one try. Should it fail as well, the wall stays without a picture
  // rather than going round again; with no default set there is nothing to try.
  const KelUnicodeString fallback = defaultPicturePath_;
  if (fallback.IsEmpty()) {
    picturePath_ = fallback;
    return;
  }
  if (!LoadPicture(fallback)) ShowLoadError(fallback);
}

bool KelEnvironmentPlaneWall::LoadPicture(const KelUnicodeString& path) {
  CleanUp();  // a failed load never leaves the previous picture in place
  picturePath_ = path;
  const char* name = picturePath_.ConvertToChar();
  if (KelChooseWallPictureLoader(picturePath_) == KelWallLoaderBitmap) {
    image_ = ReadBMPPixelImage(name, KelReadWrite);
  } else {
    image_ = KelPixelImage::CreateFromFile(KelString(name), KelReadOnly, 0);
  }
  if (!image_) return false;

  // Pictures keep their own size; only their pixel format is made the projection's.
  if (image_->GetFormat() != KelPixelFormatRGB8) image_->ChangeFormat(KelPixelFormatRGB8);
  image_->GetSize(width_, height_);
  const float origin[2] = {0.0f, 0.0f};
  rep_ = new (nullptr, nullptr, 0) Kel2DImagePixelRep(origin, image_, 2, 0, 0, 0);  // null when out of memory
  return true;
}

void KelEnvironmentPlaneWall::ShowLoadError(const KelUnicodeString& path) {
  KelUnicodeString message = KelMsgCatalog::BuildMessage("KelFMSaveLoadError", "ERR_1156", &path, 1, KelUnicodeString());
  KelUnicodeString title = KelMsgCatalog::BuildMessage("KelMatMaterial", "ErrorStr", nullptr, 0, KelUnicodeString());
  if (message.GetLengthInChar() == 0) message = "File cannot be loaded, default image is set";
  if (title.GetLengthInChar() == 0) title = "Error";

  KelFrmNotify* box = new KelFrmNotify(KelApplicationFrame::GetFrame()->GetMainWindow(), "errNotify", kErrorBoxStyle);
  box->DisplayBlocked(message, title);
  box->RequestDelayedDestruction();
}
