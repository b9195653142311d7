#pragma once
// Graphic representations that viewers draw. A representation is not reference counted: its
// owner ends it with Destroy(). Representations are allocated with their own allocation
// operators; a failed allocation gives a null pointer instead of an exception, so
//   KelRep* rep = new (nullptr, nullptr, 0) Kel2DImagePixelRep(...);
// and the ordinary `new Kel2DImagePixelRep(...)` both leave rep null when memory runs out.
#include <cstddef>

class KelPixelImage;

class KelRep {
 public:
  static void* operator new(std::size_t size, void* reserved1, void* reserved2, int reserved3) noexcept;
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;
  // Matches the placement form, for a constructor that would throw.
  static void operator delete(void* memory, void* reserved1, void* reserved2, int reserved3) noexcept;

  KelRep(const KelRep&) = delete;
  KelRep& operator=(const KelRep&) = delete;

  // Ends the representation.
  virtual void Destroy();

 protected:
  KelRep() = default;
  virtual ~KelRep() = default;
};

// A representation in a 2D viewer's world, whose units are picture pixels.
class Kel2DRep : public KelRep {
 public:
  // The axis-aligned box the representation covers, in world units: min = (x, y), max = (x, y).
  virtual void GetBoundingBox(float min[2], float max[2]) const;

 protected:
  Kel2DRep() = default;
  ~Kel2DRep() override = default;
};

// A pixel image drawn with its bottom-left corner at an origin, one world unit per pixel, the
// image's row 0 at the bottom. The representation holds one reference on the image for as
// long as it lives.
class Kel2DImagePixelRep : public Kel2DRep {
 public:
  // `origin` is a pair of floats (null means (0, 0)). `drawFormat` is the pixel format the
  // image is drawn in (2: its three colour bytes as they stand); a viewer converts other
  // formats before drawing. The three remaining arguments are reserved and must be 0.
  Kel2DImagePixelRep(const float* origin, const KelPixelImage* image, int drawFormat, int reserved1, int reserved2,
                     int reserved3);

  // Borrowed: no reference is added.
  const KelPixelImage* GetImage() const { return image_; }
  const float* GetOrigin() const { return origin_; }
  int GetDrawFormat() const { return drawFormat_; }
  // Width and height in world units (the image's pixels; 0 without an image).
  float GetWidth() const;
  float GetHeight() const;
  void GetBoundingBox(float min[2], float max[2]) const override;

 protected:
  ~Kel2DImagePixelRep() override;

 private:
  float origin_[2];
  KelPixelImage* image_;
  int drawFormat_;
};
