// Representations: their allocation operators, which answer null instead of throwing, and
// the image representation.
#include "Kel2DRep.h"

#include <new>

#include "KelPixelImage.h"

// Allocates representations without throwing and gives the image representation its extent.
// Because these operators are noexcept, a new expression that gets null skips the constructor and
// yields null, which callers must test. The four-argument delete matches the placement form and
// runs if a constructor throws.
void* KelRep::operator new(std::size_t size, void*, void*, int) noexcept { return ::operator new(size, std::nothrow); }
void* KelRep::operator new(std::size_t size) noexcept { return ::operator new(size, std::nothrow); }
void KelRep::operator delete(void* memory) noexcept { ::operator delete(memory); }
void KelRep::operator delete(void* memory, void*, void*, int) noexcept { ::operator delete(memory); }

// The object must come from operator new and must not be used after this call.
void KelRep::Destroy() { delete this; }

void Kel2DRep::GetBoundingBox(float min[2], float max[2]) const {
  // The default box has no area, so Reframe passes over a representation that does not override
  // this.
  min[0] = min[1] = 0.0f;
  max[0] = max[1] = 0.0f;
}

Kel2DImagePixelRep::Kel2DImagePixelRep(const float* origin, const KelPixelImage* image, int drawFormat, int, int,
                                       int)
    : origin_{origin ? origin[0] : 0.0f, origin ? origin[1] : 0.0f},
      // Reference counting does not change the picture: the rep keeps the image alive.
      image_(const_cast<KelPixelImage*>(image)),
      drawFormat_(drawFormat) {
  if (image_) image_->AddRef();
}

Kel2DImagePixelRep::~Kel2DImagePixelRep() {
  if (image_) image_->Release();
}

float Kel2DImagePixelRep::GetWidth() const {
  int width = 0, height = 0;
  if (image_) image_->GetSize(width, height);
  return static_cast<float>(width);
}

float Kel2DImagePixelRep::GetHeight() const {
  int width = 0, height = 0;
  if (image_) image_->GetSize(width, height);
  return static_cast<float>(height);
}

void Kel2DImagePixelRep::GetBoundingBox(float min[2], float max[2]) const {
  min[0] = origin_[0];
  min[1] = origin_[1];
  // One image pixel is one world unit: a 64 x 32 image at (10, 20) ends at (74, 52). Without an
  // image the box has no area.
  max[0] = origin_[0] + GetWidth();
  max[1] = origin_[1] + GetHeight();
}
