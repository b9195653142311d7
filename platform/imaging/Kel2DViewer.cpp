// 2D viewers and their viewpoint: the framebuffer, the background, the nearest-neighbour drawing
// of image representations, reframing, snapshots, and presses handed to the foreground
// indicator.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "Kel2DViewer.h"
#include "KelDlgViewObserver.h"
#include "KelPixelImage.h"

// Renders image representations into a three-byte RGB framebuffer whose row 0 is the bottom,
// through a viewpoint that maps framebuffer positions to world positions. Each drawing pass paints
// the background, then the images in the order they were added, then tells the observing views. An
// owner may postpone its update with DeferUpdate; methods that depend on its outcome call Settle
// first, which runs it once. Presses go the other way, from window position to world position to
// the foreground indicator.
KEL_IMPLEMENT_CLASS(Kel2DViewpoint, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(Kel2DViewer, KelClassKindImplementation, KelDialog, "KelNull", "Kel", nullptr)

// ---------------------------------------------------------------- viewpoint
Kel2DViewpoint::Kel2DViewpoint(int width, int height) : width_(width), height_(height) { Home(); }
Kel2DViewpoint::~Kel2DViewpoint() = default;

void Kel2DViewpoint::GetCenter(double center[2]) const {
  center[0] = center_[0];
  center[1] = center_[1];
}

KelStatus Kel2DViewpoint::SetView(double centerX, double centerY, double scale) {
  // A zero or non-finite scale would spoil the division in FramebufferToWorld; a refused call
  // leaves the old view unchanged.
  if (!std::isfinite(centerX) || !std::isfinite(centerY) || !std::isfinite(scale) || scale <= 0.0)
    return KEL_E_INVALIDARG;
  center_[0] = centerX;
  center_[1] = centerY;
  scale_ = scale;
  return KEL_S_OK;
}

void Kel2DViewpoint::Home() {
  // At this view world and framebuffer coordinates coincide, one world unit per pixel.
  center_[0] = width_ / 2.0;
  center_[1] = height_ / 2.0;
  scale_ = 1.0;
}

void Kel2DViewpoint::FramebufferToWorld(double x, double y, double world[2]) const {
  // scale_ is framebuffer pixels per world unit. With width 200, centre 100 and scale 2, x = 150
  // gives 100 + 50 / 2 = 125.
  world[0] = center_[0] + (x - width_ / 2.0) / scale_;
  world[1] = center_[1] + (y - height_ / 2.0) / scale_;
}

void Kel2DViewpoint::PressToWorld(const KelUserPress& press, double world[2]) const {
  // Presses count y from the top and the framebuffer from the bottom: in a height of 100, a press
  // at y = 30 lies at 70.
  FramebufferToWorld(press.x, height_ - press.y, world);
}

// ---------------------------------------------------------------- pixels
namespace {

inline unsigned char Sample16(const unsigned char* p) {
  uint16_t v;
  // Copied bytewise because p need not be aligned for a 16-bit read.
  std::memcpy(&v, p, 2);
  // Rounds to the nearest of 256 levels: 65535 gives 255 and 32768 gives 128. The largest sum,
  // 16744192, fits in 32 bits.
  return static_cast<unsigned char>((static_cast<uint32_t>(v) * 255u + 32767u) / 65535u);
}

// One pixel of an image in any layout as red, green, blue, alpha.
void PixelRgba(const KelPixelImage& image, const unsigned char* p, unsigned char out[4]) {
  switch (image.GetFormat()) {
    case KelPixelFormatGrey8: out[0] = out[1] = out[2] = p[0]; out[3] = 255; break;
    case KelPixelFormatGreyAlpha8: out[0] = out[1] = out[2] = p[0]; out[3] = p[1]; break;
    case KelPixelFormatRGB8: out[0] = p[0]; out[1] = p[1]; out[2] = p[2]; out[3] = 255; break;
    case KelPixelFormatRGBA8: std::memcpy(out, p, 4); break;
    // The pixel byte is an index into a palette of four-byte entries, so entry 3 starts at byte
    // 12.
    case KelPixelFormatPalette8: std::memcpy(out, image.GetPalette() + 4 * p[0], 4); break;
    case KelPixelFormatGrey16: out[0] = out[1] = out[2] = Sample16(p); out[3] = 255; break;
    case KelPixelFormatGreyAlpha16: out[0] = out[1] = out[2] = Sample16(p); out[3] = Sample16(p + 2); break;
    case KelPixelFormatRGB16:
      for (int c = 0; c < 3; ++c) out[c] = Sample16(p + 2 * c);
      out[3] = 255;
      break;
    case KelPixelFormatRGBA16:
      for (int c = 0; c < 4; ++c) out[c] = Sample16(p + 2 * c);
      break;
    default: std::memset(out, 0, 4); break;
  }
}

// Expects a value from 0 to 1; SetBackgroundColor clamps its channels to keep it so.
unsigned char ChannelByte(float value) { return static_cast<unsigned char>(std::lround(value * 255.0f)); }

// The graduated background: dark blue-grey at the bottom row, light at the top.
constexpr float kGradientBottom[3] = {0.10f, 0.11f, 0.20f};
constexpr float kGradientTop[3] = {0.62f, 0.66f, 0.80f};

}  // namespace

// ---------------------------------------------------------------- viewer
Kel2DViewer::Kel2DViewer(KelDialog* parent, const KelString& name, unsigned long style, int width, int height, int)
    : KelDialog(parent, name, style) {
  if (width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide) {
    // At most 8192 x 8192 x 3 bytes: the product fits easily in size_t.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    try {
      // The size is recorded only once the memory is there, so width_ and height_ never promise
      // pixels that framebuffer_ lacks. A refused size or a failed allocation still leaves a
      // usable viewer without a picture.
      framebuffer_.assign(bytes, 0);
      width_ = width;
      height_ = height;
    } catch (const std::bad_alloc&) {
      framebuffer_.clear();
    }
  }
  viewpoint_ = new Kel2DViewpoint(width_, height_);
}

Kel2DViewer::~Kel2DViewer() {
  // The representations are borrowed and may already be gone: they are not touched here.
  reps_.clear();
  if (foreground_) foreground_->Release();
  // Drops only the viewer's own reference; an indicator that holds the viewpoint keeps it alive
  // beyond the viewer.
  viewpoint_->Release();
}

void Kel2DViewer::DeferUpdate(std::function<void()> update, int draws) {
  // Only the latest update is kept: a second call before settling replaces the first, while draws_
  // adds up the counts of both.
  deferred_ = std::move(update);
  if (!deferred_ || draws <= 0) return;
  draws_ += draws;
  // Views on screen hear of the draw at once; reading the framebuffer then settles it.
  KelTellDlgViews(this, KelDlgChange::Drawn);
}

void Kel2DViewer::Settle() const {
  if (!deferred_ || settling_) return;
  // Settling changes what the viewer shows, never what it is: the update is the owner's, run
  // as it would have run when it was deferred.
  auto* self = const_cast<Kel2DViewer*>(this);
  // The update is taken out before it runs, because it may call AddRep or Draw, which settle
  // again; settling_ makes those inner calls return at once. deferred_ is then cleared explicitly,
  // since a moved-from std::function has no specified content.
  std::function<void()> update = std::move(self->deferred_);
  self->deferred_ = nullptr;
  self->settling_ = true;
  update();
  self->settling_ = false;
}

const std::vector<Kel2DRep*>& Kel2DViewer::GetReps() const {
  Settle();
  return reps_;
}

Kel2DViewpoint* Kel2DViewer::GetMain2DViewpoint() const {
  Settle();
  return viewpoint_;
}

void Kel2DViewer::AddRep(Kel2DRep* rep) {
  Settle();
  // A null or already listed representation is ignored. List order is drawing order, so later
  // images cover earlier ones. The pointer is borrowed and must be removed before its object is
  // destroyed, as Reframe and Render call through it.
  if (!rep || std::find(reps_.begin(), reps_.end(), rep) != reps_.end()) return;
  reps_.push_back(rep);
}

void Kel2DViewer::RemoveRep(Kel2DRep* rep) {
  Settle();
  reps_.erase(std::remove(reps_.begin(), reps_.end(), rep), reps_.end());
}

void Kel2DViewer::Draw() {
  Settle();
  Render();
}

void Kel2DViewer::Reframe() {
  Settle();
  double low[2] = {0.0, 0.0}, high[2] = {0.0, 0.0};
  bool any = false;
  for (const Kel2DRep* rep : reps_) {
    float repLow[2], repHigh[2];
    rep->GetBoundingBox(repLow, repHigh);
    // Written as negated comparisons so that a NaN bound is skipped too.
    if (!(repHigh[0] > repLow[0]) || !(repHigh[1] > repLow[1])) continue;  // empty, or not a number
    for (int axis = 0; axis < 2; ++axis) {
      // The first usable box replaces the zero starting values; otherwise the origin would be
      // pulled into every frame.
      low[axis] = any ? std::min(low[axis], static_cast<double>(repLow[axis])) : repLow[axis];
      high[axis] = any ? std::max(high[axis], static_cast<double>(repHigh[axis])) : repHigh[axis];
    }
    any = true;
  }
  const double boxWidth = high[0] - low[0], boxHeight = high[1] - low[1];
  // The smaller ratio makes the whole box fit: a 200 x 100 box in a 400 x 300 viewer gives min(2,
  // 3) = 2, centred on (100, 50). With no usable box the test stops before SetView, and a view
  // that SetView refuses also falls back to Home.
  if (!any || width_ == 0 || viewpoint_->SetView((low[0] + high[0]) / 2.0, (low[1] + high[1]) / 2.0,
                                                 std::min(width_ / boxWidth, height_ / boxHeight)) < 0)
    viewpoint_->Home();
  Render();
}

KelIndicator* Kel2DViewer::SetForegroundIndicator(KelIndicator* indicator) {
  KelIndicator* previous = foreground_;
  if (indicator == previous) return previous;
  // The new indicator is retained and stored before the old one is released, so whatever that
  // release sets off already finds the new one in place. Null leaves the viewer without a
  // foreground indicator.
  if (indicator) indicator->AddRef();
  foreground_ = indicator;
  if (previous) previous->Release();
  return previous;
}

void Kel2DViewer::SetBackgroundColor(float red, float green, float blue, int) {
  Settle();
  const float rgb[3] = {red, green, blue};
  // NaN needs its own case because clamp would let it through to lround, which has no defined
  // result for it. The new colour shows at the next drawing.
  for (int c = 0; c < 3; ++c) background_[c] = std::isnan(rgb[c]) ? 0.0f : std::clamp(rgb[c], 0.0f, 1.0f);
}

void Kel2DViewer::GetBackgroundColor(float rgb[3]) const {
  for (int c = 0; c < 3; ++c) rgb[c] = background_[c];
}

void Kel2DViewer::Render() {
  // Draws made while settling were already counted by DeferUpdate: an update deferred with 2
  // raises draws_ by 2, however often it renders. A viewer without a framebuffer still counts its
  // draws.
  if (!settling_) ++draws_;
  if (framebuffer_.empty()) return;
  PaintBackground();
  // Representations of other kinds are not painted, though their boxes do count in Reframe.
  for (const Kel2DRep* rep : reps_)
    if (const auto* image = dynamic_cast<const Kel2DImagePixelRep*>(rep)) PaintImage(*image);
  KelTellDlgViews(this, KelDlgChange::Drawn);
}

void Kel2DViewer::PaintBackground() {
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  for (int row = 0; row < height_; ++row) {
    unsigned char colour[3];
    for (int c = 0; c < 3; ++c) {
      if (!graduated_) {
        colour[c] = ChannelByte(background_[c]);
      } else {
        // Runs from 0 at the bottom row to 1 at the top; a single row takes 0, which avoids
        // dividing by zero. In the middle, red is 0.10 + 0.52 * 0.5 = 0.36, byte 92.
        const float t = height_ > 1 ? static_cast<float>(row) / static_cast<float>(height_ - 1) : 0.0f;
        colour[c] = ChannelByte(kGradientBottom[c] + (kGradientTop[c] - kGradientBottom[c]) * t);
      }
    }
    unsigned char* out = framebuffer_.data() + static_cast<size_t>(row) * rowBytes;
    for (int column = 0; column < width_; ++column) std::memcpy(out + 3 * column, colour, 3);
  }
}

void Kel2DViewer::PaintImage(const Kel2DImagePixelRep& rep) {
  const KelPixelImage* image = rep.GetImage();
  if (!image || !image->GetPixelsToRead()) return;
  int imageWidth = 0, imageHeight = 0;
  image->GetSize(imageWidth, imageHeight);
  const int bpp = image->GetbytesPerPixel();
  if (imageWidth <= 0 || imageHeight <= 0 || bpp == 0) return;
  // Blending follows the draw format of the representation, not the pixel layout of the image;
  // otherwise alpha is ignored and the colour overwrites.
  const bool blend = rep.GetDrawFormat() == KelPixelFormatRGBA8;
  const double originX = rep.GetOrigin()[0], originY = rep.GetOrigin()[1];

  // The image column under each framebuffer column, −1 where the image is not.
  std::vector<int> columns(static_cast<size_t>(width_), -1);
  for (int x = 0; x < width_; ++x) {
    double world[2];
    // Sampling at pixel centres: with width 4, centre 1, scale 2 and origin 0, columns 0 to 3 fall
    // at 0.25, 0.75, 1.25 and 1.75, hence image columns 0, 0, 1, 1. World x does not depend on y,
    // so one table serves all rows.
    viewpoint_->FramebufferToWorld(x + 0.5, 0.5, world);
    const double column = std::floor(world[0] - originX);
    // The range is tested while the value is still a double, because converting an out-of-range
    // double to int is undefined.
    if (column >= 0.0 && column < imageWidth) columns[static_cast<size_t>(x)] = static_cast<int>(column);
  }
  const unsigned char* pixels = image->GetPixelsToRead();
  const size_t imageRowBytes = static_cast<size_t>(imageWidth) * static_cast<size_t>(bpp);
  for (int y = 0; y < height_; ++y) {
    double world[2];
    viewpoint_->FramebufferToWorld(0.5, y + 0.5, world);
    const double row = std::floor(world[1] - originY);
    if (!(row >= 0.0 && row < imageHeight)) continue;
    // Image row 0 lies at the origin and rows go upward from there, matching the framebuffer, so
    // no flip is needed.
    const unsigned char* source = pixels + static_cast<size_t>(row) * imageRowBytes;
    unsigned char* out = framebuffer_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) * 3;
    if (image->GetFormat() == KelPixelFormatRGB8) {
      // Opaque three-byte pixels: blended or not, they are copied as they are.
      for (int x = 0; x < width_; ++x) {
        const int column = columns[static_cast<size_t>(x)];
        if (column >= 0) std::memcpy(out + 3 * static_cast<size_t>(x), source + 3 * static_cast<size_t>(column), 3);
      }
      continue;
    }
    for (int x = 0; x < width_; ++x) {
      const int column = columns[static_cast<size_t>(x)];
      if (column < 0) continue;
      unsigned char rgba[4];
      PixelRgba(*image, source + static_cast<size_t>(column) * static_cast<size_t>(bpp), rgba);
      unsigned char* dst = out + 3 * static_cast<size_t>(x);
      // Adding 127 rounds to nearest: 200 at alpha 128 over 100 gives (25600 + 12700 + 127) / 255
      // = 150. The framebuffer has no alpha of its own.
      for (int c = 0; c < 3; ++c)
        dst[c] = blend ? static_cast<unsigned char>((rgba[c] * rgba[3] + dst[c] * (255 - rgba[3]) + 127) / 255)
                       : rgba[c];
    }
  }
}

KelPixelImage* Kel2DViewer::CaptureFramebuffer() const {
  Settle();
  if (framebuffer_.empty()) return nullptr;
  auto* copy = new (std::nothrow) unsigned char[framebuffer_.size()];
  if (!copy) return nullptr;
  std::memcpy(copy, framebuffer_.data(), framebuffer_.size());
  // The image takes over the copied pixels and frees them with delete[]; only when no image could
  // be made are they freed here. The caller owns the result and must release it, as
  // SaveFramebuffer does.
  auto* image = new (std::nothrow) KelPixelImage(width_, height_, KelPixelFormatRGB8, copy, KelDeallocateWithDelete);
  if (!image) delete[] copy;
  return image;
}

int Kel2DViewer::SaveFramebuffer(const KelString& format, const KelString& path, std::string* error) const {
  KelPixelImage* image = CaptureFramebuffer();
  if (!image) {
    if (error) *error = path.str() + ": the viewer '" + GetName().str() + "' has no framebuffer";
    return KEL_E_FAIL;
  }
  const int status = image->WriteToFile(format, path, error);
  image->Release();
  return status;
}

KelStatus Kel2DViewer::HandleUserPress(const KelUserPress& press) {
  // Settling comes first, since the update may change the indicator or the view that the press is
  // measured against.
  Settle();
  if (!foreground_ || foreground_->IsEnded()) return KEL_E_FAIL;
  // The positive form also refuses NaN, and a viewer of size zero refuses every press.
  if (!(press.x >= 0.0 && press.x < width_ && press.y >= 0.0 && press.y < height_)) return KEL_E_FAIL;
  double world[2];
  viewpoint_->PressToWorld(press, world);
  // A callback may replace the foreground indicator: keep this one for the dispatch.
  KelIndicator* indicator = foreground_;
  indicator->AddRef();
  const KelStatus status = indicator->BeginManipulate(press, world);
  indicator->Release();
  // Failures pass through unchanged, while every non-negative answer becomes KEL_S_OK.
  return status < 0 ? status : KEL_S_OK;
}

void Kel2DViewer::DescribeState(std::string& line) const {
  // Settled first so that the representation count includes what a postponed update adds or
  // removes.
  Settle();
  KelDialog::DescribeState(line);
  line += " size=" + std::to_string(width_) + "x" + std::to_string(height_) + " reps=" + std::to_string(reps_.size()) +
          " draws=" + std::to_string(draws_);
}
