// Recognising image data by its first bytes, measuring picture data, and
// making the loader for a format. The stream's position is the caller's:
// recognition puts it back where it found it, except after the preamble of
// a PICT, whose picture data starts 512 bytes in.
#include "core/memory.h"
#include "core/string_slice.h"
#include "images/image_formats.h"
#include "images/image_loader.h"

namespace {

enum : uint32_t {
  kHeaderBytes = 8,
  kPictureProbeBytes = 44,
  kEmfHeaderBytes = 80,
  kPictPreambleBytes = 512,
};

// The second byte is the high one: bytes 0x34, 0x12 give 0x1234.
uint16_t LittleUInt16(const uint8_t *p_bytes) { return static_cast<uint16_t>(p_bytes[0] | (p_bytes[1] << 8)); }
// The cast through int16_t brings the sign back: bytes 0xFF, 0xFF give -1 and not 65535, as box
// corners left of or above the origin need.
int32_t LittleInt16(const uint8_t *p_bytes) { return static_cast<int16_t>(LittleUInt16(p_bytes)); }
uint32_t LittleUInt32(const uint8_t *p_bytes) {
  // Widened to unsigned before the shift: as an int, a top byte of 0x80 or more would be shifted
  // into the sign bit.
  return static_cast<uint32_t>(p_bytes[0]) | static_cast<uint32_t>(p_bytes[1]) << 8 |
         static_cast<uint32_t>(p_bytes[2]) << 16 | static_cast<uint32_t>(p_bytes[3]) << 24;
}
uint32_t BigUInt16(const uint8_t *p_bytes) { return static_cast<uint32_t>(p_bytes[0] << 8 | p_bytes[1]); }

// No length is checked here, so the caller must have p_length bytes in the data as well as in the
// prefix.
bool StartsWith(const uint8_t *p_bytes, const char *p_prefix, uint32_t p_length) {
  return KyMemoryEqual(p_bytes, p_prefix, p_length);
}

// Reads up to p_count bytes and steps back over what was read, so the
// position is as it was. False when fewer than p_count came or the step
// back failed.
bool Peek(KyStream *p_stream, uint8_t *r_bytes, uint32_t p_count) {
  // The count goes in as the bytes wanted and comes back as the bytes read. A short read is
  // therefore undone exactly: 5 bytes of 8 are stepped back by 5, and the answer is then false.
  uint32_t t_count = p_count;
  int t_status = KyStreamRead(r_bytes, 1, t_count, p_stream);
  bool t_stepped_back = t_count == 0 || KyStreamSeekRelative(p_stream, -static_cast<int64_t>(t_count)) == kKyStreamDone;
  // Reaching the end of the stream is no failure as long as the full count came, so data that ends
  // right after the probed bytes still passes.
  return t_status != kKyStreamError && t_count == p_count && t_stepped_back;
}

// A placeable WMF measures its bounding box in points, rounded up. Without
// units per inch the box cannot be measured, so such data is no picture.
bool MeasureWmf(const uint8_t *p_header, uint32_t &r_width, uint32_t &r_height) {
  int32_t t_inch = LittleInt16(p_header + 14);
  if (t_inch <= 0) return false;
  int32_t t_left = LittleInt16(p_header + 6);
  int32_t t_top = LittleInt16(p_header + 8);
  int32_t t_right = LittleInt16(p_header + 10);
  int32_t t_bottom = LittleInt16(p_header + 12);
  // Multiplying by 72 before the division keeps the fraction, and adding t_inch - 1 rounds up.
  // With 1440 units per inch, a box 2880 wide gives 208799 / 1440 = 144 points, and one 2881 wide
  // gives 208871 / 1440 = 145.
  r_width = static_cast<uint32_t>((t_inch + (t_right - t_left) * 72 - 1) / t_inch);
  r_height = static_cast<uint32_t>((t_inch + (t_bottom - t_top) * 72 - 1) / t_inch);
  return true;
}

// The match starts at byte 10, behind two bytes that are not read and the four frame values
// MeasurePict takes. The caller must supply at least 14 bytes.
bool IsPict(const uint8_t *p_picture) {
  static const uint8_t kVersion2[4] = {0x00, 0x11, 0x02, 0xFF};
  return KyMemoryEqual(p_picture + 10, kVersion2, sizeof kVersion2);
}

void MeasurePict(const uint8_t *p_picture, uint32_t &r_width, uint32_t &r_height) {
  // The frame is stored as top, left, bottom, right, high byte first. Values 10, 20, 110, 220 give
  // a width of 220 - 20 = 200 and a height of 110 - 10 = 100.
  uint32_t t_top = BigUInt16(p_picture + 2);
  uint32_t t_left = BigUInt16(p_picture + 4);
  uint32_t t_bottom = BigUInt16(p_picture + 6);
  uint32_t t_right = BigUInt16(p_picture + 8);
  r_width = t_right - t_left;
  r_height = t_bottom - t_top;
}

bool IsAllZero(const uint8_t *p_bytes, uint32_t p_count) {
  for (uint32_t i = 0; i < p_count; i++)
    if (p_bytes[i] != 0) return false;
  return true;
}

// A PICT behind a 512-byte preamble: the stream is left at the picture data
// when it is one, else back where it was.
// A memory stream's seek stops at its end, so the step taken is measured.
bool MeasurePictAfterPreamble(KyStream *p_stream, uint32_t &r_width, uint32_t &r_height) {
  int64_t t_start = KyStreamTell(p_stream);
  int t_status = KyStreamSeekRelative(p_stream, kPictPreambleBytes);
  int64_t t_step = KyStreamTell(p_stream) - t_start;
  uint8_t t_picture[kPictureProbeBytes];
  // The full step must have been made before the probe counts; otherwise bytes from some other
  // offset would be taken for the picture's start.
  if (t_status == kKyStreamDone && t_step == kPictPreambleBytes && Peek(p_stream, t_picture, sizeof t_picture) &&
      IsPict(t_picture)) {
    MeasurePict(t_picture, r_width, r_height);
    return true;
  }
  // Goes back by the step measured, not by 512: in a memory stream with only 300 bytes left the
  // seek moved 300, and stepping back 512 would miss the starting point.
  if (t_step != 0) KyStreamSeekRelative(p_stream, -t_step);
  return false;
}

}  // namespace

// Tries placeable WMF, then EMF, then PICT with or without a preamble. The sizes are written only
// when the answer is true.
bool KyImageGetPictureSize(KyStream *p_stream, uint32_t &r_width, uint32_t &r_height) {
  uint8_t t_header[kPictureProbeBytes];
  // 44 bytes just reach the end of the EMF signature at offset 40, so shorter data is refused
  // whatever its kind.
  if (!Peek(p_stream, t_header, sizeof t_header)) return false;

  static const uint8_t kWmfKey[4] = {0xD7, 0xCD, 0xC6, 0x9A};
  // Once the key matches, the WMF answer is final: a box without units per inch is not tried as
  // another kind of picture.
  if (KyMemoryEqual(t_header, kWmfKey, sizeof kWmfKey)) return MeasureWmf(t_header, r_width, r_height);

  if (StartsWith(t_header + 40, " EMF", 4)) {
    uint8_t t_emf[kEmfHeaderBytes];
    // The size lies at offsets 72 and 76, past the first probe. Peek put the position back, so
    // this longer read starts at the same first byte, and the 80 bytes end just behind the height.
    if (!Peek(p_stream, t_emf, sizeof t_emf)) return false;
    r_width = LittleUInt32(t_emf + 72);
    r_height = LittleUInt32(t_emf + 76);
    return true;
  }

  // Eight zero bytes are taken as the sign of a preamble; the real test is made on the data behind
  // it. This has to come before the plain PICT test, which looks only at the position itself.
  if (IsAllZero(t_header, kHeaderBytes)) return MeasurePictAfterPreamble(p_stream, r_width, r_height);
  if (!IsPict(t_header)) return false;
  MeasurePict(t_header, r_width, r_height);
  return true;
}

bool KyImageLoaderIdentify(KyStream *p_stream, KyImageFormat &r_format) {
  uint8_t t_header[kHeaderBytes];
  if (!Peek(p_stream, t_header, sizeof t_header)) return false;

  static const uint8_t kPngKey[4] = {0x89, 0x50, 0x4E, 0x47};
  // The measured size is thrown away here; only whether the data can be measured matters.
  uint32_t t_width, t_height;
  // The order decides when data could pass more than one test: pictures are tried before the
  // two-byte "BM" test. The later tests use the bytes already in t_header, so they need no further
  // reads.
  if (StartsWith(t_header, "GIF87a", 6) || StartsWith(t_header, "GIF89a", 6))
    r_format = kKyImageFormatGif;
  else if (KyMemoryEqual(t_header, kPngKey, sizeof kPngKey))
    r_format = kKyImageFormatPng;
  else if (t_header[0] == 0xFF && t_header[1] == 0xD8)
    r_format = kKyImageFormatJpeg;
  else if (KyImageGetPictureSize(p_stream, t_width, t_height))
    r_format = kKyImageFormatPicture;
  else if (StartsWith(t_header, "BM", 2))
    r_format = kKyImageFormatBmp;
  else if (StartsWith(t_header, "#define", 7))
    r_format = kKyImageFormatXbm;
  else if (StartsWith(t_header, "/* XPM", 6))
    r_format = kKyImageFormatXpm;
  else if (t_header[0] == 'P' && t_header[1] >= '1' && t_header[1] <= '6')
    r_format = kKyImageFormatNetpbm;
  else
    r_format = kKyImageFormatUnknown;
  return true;
}

bool KyImageLoaderCreate(KyStream *p_stream, KyImageFormat p_format, KyImageLoader *&r_loader) {
  switch (p_format) {
    case kKyImageFormatGif:
      return KyGifImageLoaderCreate(p_stream, r_loader);
    case kKyImageFormatPng:
      return KyPngImageLoaderCreate(p_stream, r_loader);
    case kKyImageFormatJpeg:
      return KyJpegImageLoaderCreate(p_stream, r_loader);
    case kKyImageFormatBmp:
      return KyBmpImageLoaderCreate(p_stream, r_loader);
    case kKyImageFormatXbm:
      return KyXbmImageLoaderCreate(p_stream, r_loader);
    case kKyImageFormatXpm:
      return KyXpmImageLoaderCreate(p_stream, r_loader);
    case kKyImageFormatNetpbm:
      return KyNetpbmImageLoaderCreate(p_stream, r_loader);
    // Identification has no test for XWD and reports such data as unknown, so unknown data has to
    // come this way too.
    case kKyImageFormatUnknown:
    case kKyImageFormatXwd:
      return KyXwdImageLoaderCreate(p_stream, r_loader);
    case kKyImageFormatPicture:
      return false;
  }
  // Reached by values outside the enumeration, which a cast can produce.
  return false;
}

bool KyImageLoaderCreateForStream(KyStream *p_stream, KyImageLoader *&r_loader) {
  KyImageFormat t_format;
  // The format is set only when identification succeeds, so the order of the two calls keeps an
  // unset t_format from being used.
  return KyImageLoaderIdentify(p_stream, t_format) && KyImageLoaderCreate(p_stream, t_format, r_loader);
}

bool KyImageLoadFramesFromStream(KyStream *p_stream, KyBitmapFrame *&r_frames, uint32_t &r_count) {
  KyImageLoader *t_loader = nullptr;
  if (!KyImageLoaderCreateForStream(p_stream, t_loader)) return false;
  bool t_taken = t_loader->takeframes(r_frames, r_count);
  // The taken frames no longer belong to the loader, so deleting it leaves them to the caller. It
  // is deleted when the taking failed as well.
  delete t_loader;
  return t_taken;
}

bool KyImageLoadFramesFromMemory(const uint8_t *p_bytes, uint32_t p_length, KyBitmapFrame *&r_frames,
                                 uint32_t &r_count) {
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes), p_length));
  if (t_stream == nullptr) return false;
  bool t_loaded = KyImageLoadFramesFromStream(t_stream, r_frames, r_count);
  // The loader borrows the stream, so the stream is closed only after the call above has deleted
  // its loader.
  KyStreamClose(t_stream);
  return t_loaded;
}

// False leaves r_compression untouched and tells KyImageImportStream to decode the data instead of
// storing its bytes.
bool KyImageFormatToCompression(KyImageFormat p_format, KyImageCompression &r_compression) {
  switch (p_format) {
    case kKyImageFormatGif:
      r_compression = kKyImageCompressionGif;
      return true;
    case kKyImageFormatPng:
      r_compression = kKyImageCompressionPng;
      return true;
    case kKyImageFormatJpeg:
      r_compression = kKyImageCompressionJpeg;
      return true;
    case kKyImageFormatPicture:
      r_compression = kKyImageCompressionPicture;
      return true;
    default:
      return false;
  }
}
