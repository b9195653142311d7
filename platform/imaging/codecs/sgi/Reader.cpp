// SGI image reader: verbatim and RLE storage, 1 to 4 channels, 8 and 16 bits per channel.
// Channels map to grey, grey + alpha, RGB and RGBA; rows are stored bottom first like ours.
#include <cstring>
#include <string>
#include <vector>

#include "../KelCodec.h"
#include "SgiFormat.h"

namespace kelcodec {
namespace {
using namespace sgi;

std::string Num(uint64_t v) { return std::to_string(v); }

// Unpacks the fields without judging them, apart from the magic; Validate must run before the
// sizes or channel count are used.
Status ReadHeader(const ByteSpan& in, const std::string& file, Header& h) {
  if (in.size() < kHeaderSize) return Fail(Error::kTruncated, file, "header of " + Num(in.size()) + " bytes, 512 expected");
  uint32_t magic;
  // The size check above covers every field read here, the last being the colour-map kind in bytes
  // 104 to 107, so the results of the reads are not tested.
  in.U16BE(kOffMagic, magic);
  if (magic != kMagic) return Fail(Error::kNotRecognised, file, "magic " + Num(magic));
  in.U8(kOffStorage, h.storage);
  in.U8(kOffBpc, h.bytesPerChannel);
  in.U16BE(kOffDimension, h.dimension);
  in.U16BE(kOffXsize, h.xsize);
  in.U16BE(kOffYsize, h.ysize);
  in.U16BE(kOffZsize, h.zsize);
  in.U32BE(kOffPixmin, h.pixmin);
  in.U32BE(kOffPixmax, h.pixmax);
  in.U32BE(kOffColormap, h.colormap);
  return Ok();
}

// Also normalises the header, which is why it takes a mutable reference: later code uses ysize and
// zsize without looking at dimension again. On success zsize is 1 to 4 and bytesPerChannel 1 or 2,
// which FormatOf and Interleave rely on.
Status Validate(Header& h, const std::string& file) {
  if (h.storage != kStorageVerbatim && h.storage != kStorageRle)
    return Fail(Error::kBadHeader, file, "storage " + Num(h.storage));
  if (h.bytesPerChannel != 1 && h.bytesPerChannel != 2)
    return Fail(Error::kBadHeader, file, "bytes per channel " + Num(h.bytesPerChannel));
  switch (h.dimension) {
    // The stored ysize and zsize are ignored here: a file with dimension 1 and ysize 7 is read as
    // one row.
    case 1: h.ysize = 1; h.zsize = 1; break;  // a single row
    case 2: h.zsize = 1; break;
    case 3: break;
    default: return Fail(Error::kBadHeader, file, "dimension " + Num(h.dimension));
  }
  if (h.zsize == 0) return Fail(Error::kBadHeader, file, "0 channels");
  if (h.zsize > kMaxChannels) return Fail(Error::kUnsupported, file, Num(h.zsize) + " channels");
  if (h.colormap != kColormapNormal) return Fail(Error::kUnsupported, file, "colour-map kind " + Num(h.colormap));
  return Ok();
}

// Needs a header that passed Validate, since zsize - 1 indexes a table of four. With zsize 3 and 2
// bytes per channel it picks sixteen[2], KelPixelFormatRGB16.
KelPixelImageFormat FormatOf(const Header& h) {
  static const KelPixelImageFormat eight[] = {KelPixelFormatGrey8, KelPixelFormatGreyAlpha8, KelPixelFormatRGB8,
                                              KelPixelFormatRGBA8};
  static const KelPixelImageFormat sixteen[] = {KelPixelFormatGrey16, KelPixelFormatGreyAlpha16, KelPixelFormatRGB16,
                                                KelPixelFormatRGBA16};
  return (h.bytesPerChannel == 1 ? eight : sixteen)[h.zsize - 1];
}

// Puts one channel's row of samples (big-endian in `row` for 16 bits) into the raster.
void Interleave(const Header& h, const unsigned char* row, uint32_t y, uint32_t z, Raster& raster) {
  unsigned char* dst = raster.Row(static_cast<int>(y));
  const size_t stride = static_cast<size_t>(h.zsize) * h.bytesPerChannel;
  for (uint32_t x = 0; x < h.xsize; ++x) {
    // Only channel z of each pixel is written, so a raster row is complete after zsize calls. For
    // 16-bit RGB the stride is 6, and channel 1 of pixel 2 lands at byte 2 * 6 + 1 * 2 = 14.
    unsigned char* sample = dst + x * stride + static_cast<size_t>(z) * h.bytesPerChannel;
    if (h.bytesPerChannel == 1) {
      *sample = row[x];
    } else {
      // Builds the value from its big-endian bytes, 0x12 0x34 giving 0x1234, and memcpy then
      // stores it in the machine's byte order without needing an aligned destination.
      const uint16_t v = static_cast<uint16_t>(row[2 * x] << 8 | row[2 * x + 1]);
      std::memcpy(sample, &v, 2);
    }
  }
}

// Does no bounds checks of its own: ReadSgi must first have found all the samples in the file.
// With xsize 10, ysize 4 and 1 byte per channel, row 2 of channel 1 is row 6 overall and starts at
// 512 + 6 * 10 = 572.
void ReadVerbatim(const ByteSpan& in, const Header& h, Raster& raster) {
  const uint64_t rowBytes = static_cast<uint64_t>(h.xsize) * h.bytesPerChannel;
  for (uint32_t z = 0; z < h.zsize; ++z)
    for (uint32_t y = 0; y < h.ysize; ++y)
      Interleave(h, in.data() + kHeaderSize + (static_cast<uint64_t>(z) * h.ysize + y) * rowBytes, y, z, raster);
}

// Decodes one row of RLE data into `row` (xsize samples, big-endian for 16 bits). The row must
// come out exactly xsize samples long.
Status DecodeRleRow(const ByteSpan& in, const std::string& file, const Header& h, uint64_t start, uint64_t length,
                    uint32_t y, uint32_t z, unsigned char* row) {
  const uint32_t bpc = h.bytesPerChannel;
  const unsigned char* d = in.data();
  // The caller has checked that start and length lie inside the file. Both began as 32-bit values,
  // so their 64-bit sum cannot wrap.
  uint64_t pos = start;
  const uint64_t end = start + length;
  uint64_t filled = 0;
  const std::string where = "row " + Num(y) + " of channel " + Num(z);
  // A control unit is as wide as a sample. In 16-bit files it takes two bytes with the flag and
  // count in the low one, so 0x00 0x83 announces 3 literal samples.
  auto unit = [&](uint64_t at) { return bpc == 1 ? d[at] : static_cast<uint32_t>(d[at] << 8 | d[at + 1]); };
  // pos never passes end, so the unsigned difference cannot wrap. Running out of data ends the
  // loop just as a zero count does; the sample total after the loop decides whether the row is
  // good.
  while (end - pos >= bpc) {
    const uint32_t control = unit(pos);
    pos += bpc;
    const uint64_t count = control & kRleCountMask;
    if (count == 0) break;
    // Checked before either kind of copy, because row holds exactly xsize samples: with xsize 100
    // and 90 filled, a run of 20 is refused.
    if (filled + count > h.xsize) return Fail(Error::kCorruptData, file, where + ": run past the row's end");
    // For 8-bit data, 83 0A 0B 0C 02 FF 00 (hex) copies three samples, repeats FF twice and stops,
    // giving 5 samples.
    if (control & kRleLiteral) {
      if (end - pos < count * bpc) return Fail(Error::kCorruptData, file, where + ": literal run past the row's data");
      std::memcpy(row + filled * bpc, d + pos, count * bpc);
      pos += count * bpc;
    } else {
      if (end - pos < bpc) return Fail(Error::kCorruptData, file, where + ": repeat run past the row's data");
      for (uint64_t i = 0; i < count; ++i) std::memcpy(row + (filled + i) * bpc, d + pos, bpc);
      pos += bpc;
    }
    filled += count;
  }
  // A short row must fail: the buffer is reused, so its tail would still hold samples of the
  // previous row.
  if (filled != h.xsize)
    return Fail(Error::kCorruptData, file, where + ": " + Num(filled) + " of " + Num(h.xsize) + " samples");
  return Ok();
}

Status ReadRle(const ByteSpan& in, const std::string& file, const Header& h, Raster& raster) {
  const uint64_t rows = static_cast<uint64_t>(h.ysize) * h.zsize;
  const uint64_t starts = kHeaderSize;
  // The tables lie back to back. With 4 rows and 3 channels there are 12 entries each, the starts
  // at 512 and the lengths at 512 + 48 = 560.
  const uint64_t lengths = kHeaderSize + rows * 4;
  std::vector<unsigned char> row(static_cast<size_t>(h.xsize) * h.bytesPerChannel);
  for (uint32_t z = 0; z < h.zsize; ++z) {
    for (uint32_t y = 0; y < h.ysize; ++y) {
      const uint64_t index = static_cast<uint64_t>(z) * h.ysize + y;
      uint32_t start = 0, length = 0;
      // ReadSgi has checked that both tables are present, so these reads are not tested.
      in.U32BE(starts + 4 * index, start);
      in.U32BE(lengths + 4 * index, length);
      // Only the range is checked, so rows may be stored in any order or share the same run data.
      if (!in.Has(start, length) || start < kHeaderSize)
        return Fail(Error::kCorruptData, file,
                    "row " + Num(y) + " of channel " + Num(z) + " at offset " + Num(start) + ", length " + Num(length) +
                        " lies outside bytes " + Num(kHeaderSize) + " to " + Num(in.size()) + " of the file");
      Status status = DecodeRleRow(in, file, h, start, length, y, z, row.data());
      if (!status.ok()) return status;
      Interleave(h, row.data(), y, z, raster);
    }
  }
  return Ok();
}

}  // namespace

bool SniffSgi(const unsigned char* head, size_t size) {
  // The size test comes first so that head[1] is not read from a shorter buffer. 474 is 0x01DA, so
  // the file starts with bytes 01 DA.
  return size >= 2 && (static_cast<uint32_t>(head[0]) << 8 | head[1]) == sgi::kMagic;
}

Status ReadSgi(const InputFile& file, Raster& raster) {
  const std::string& path = file.path;
  FileBytes bytes;
  Status status = ReadWholeFile(file, bytes, kMaxBytes + (uint64_t{1} << 20));
  if (!status.ok()) return status;
  const ByteSpan in(bytes.data.get(), bytes.size);
  Header h;
  status = ReadHeader(in, path, h);
  if (!status.ok()) return status;
  status = Validate(h, path);
  if (!status.ok()) return status;
  // Must follow Validate, because FormatOf indexes its tables with zsize.
  status = CheckPictureSize(path, h.xsize, h.ysize, KelPixelFormatBytesPerPixel(FormatOf(h)), bytes.size,
                            h.storage == kStorageRle);
  if (!status.ok()) return status;

  // The data the header promises must be in the file before anything is allocated: all the
  // samples for verbatim storage, both offset tables for RLE.
  const uint64_t samples = static_cast<uint64_t>(h.xsize) * h.ysize * h.zsize * h.bytesPerChannel;
  // One start and one length of 4 bytes for each row of each channel: 4 rows of 3 channels need 96
  // bytes.
  const uint64_t tables = static_cast<uint64_t>(h.ysize) * h.zsize * 4 * 2;
  const uint64_t need = h.storage == kStorageVerbatim ? samples : tables;
  if (!in.Has(kHeaderSize, need))
    return Fail(Error::kTruncated, path,
                Num(need) + (h.storage == kStorageVerbatim ? " bytes of samples" : " bytes of RLE offset tables") +
                    " declared, " + Num(in.size() - kHeaderSize) + " present after the header");

  status = AllocateRaster(raster, path, h.xsize, h.ysize, FormatOf(h), bytes.size, h.storage == kStorageRle);
  if (!status.ok()) return status;
  // A corrupt row stops the read with an error, and the raster then keeps the rows decoded before
  // it.
  if (h.storage == kStorageRle) return ReadRle(in, path, h, raster);
  ReadVerbatim(in, h, raster);
  return Ok();
}

}  // namespace kelcodec
