// Import of image files into image objects: the stream read into stored
// bytes or a decoded first frame, an optional netpbm mask, and the image
// taking what came back (size, hot spot, name, animation start).
#include "images/image_import.h"

#include <cstring>

#include "core/memory.h"
#include "core/names.h"
#include "core/string_slice.h"
#include "images/image.h"
#include "images/image_formats.h"
#include "images/image_loader.h"
#include "images/image_rep.h"

namespace {

// Reading a stream whose length is not known grows the block by this much.
constexpr uint32_t kReadChunk = 64 * 1024;

// Reads chunk after chunk until the stream reports its end. For 150000 bytes in full reads that is
// 65536 + 65536 + 18928, in a block of 196608 bytes that is not trimmed. The outputs are set only
// on success.
bool ReadUnknownLength(KyStream *p_stream, uint8_t *&r_bytes, uint32_t &r_length) {
  uint8_t *t_bytes = nullptr;
  size_t t_capacity = 0;
  uint64_t t_length = 0;
  for (;;) {
    // Tested with a whole chunk added, so that the length still fits 32 bits after the next read.
    // After 65535 full chunks (4294901760 bytes) without an end, the data is refused.
    if (t_length + kReadChunk > UINT32_MAX) {
      KyMemoryFree(t_bytes);
      return false;
    }
    void *t_grown = nullptr;
    // The new address goes to a separate variable, so that on failure t_bytes still names the old
    // block and it can be freed.
    if (!KyMemoryReallocate(t_bytes, t_capacity + kReadChunk, t_grown)) {
      KyMemoryFree(t_bytes);
      return false;
    }
    t_bytes = static_cast<uint8_t *>(t_grown);
    t_capacity += kReadChunk;
    uint32_t t_count = kReadChunk;
    // t_length never exceeds the capacity before the growth, so a whole chunk fits behind it even
    // when earlier reads came short.
    const int t_status = KyStreamRead(t_bytes + t_length, 1, t_count, p_stream);
    t_length += t_count;
    // The count is added before this test because the read that meets the end may also have
    // brought bytes.
    if (t_status == kKyStreamEnd) break;
    if (t_status != kKyStreamDone) {
      KyMemoryFree(t_bytes);
      return false;
    }
  }
  r_bytes = t_bytes;
  r_length = static_cast<uint32_t>(t_length);
  return true;
}

// Measures the stored bytes through a temporary stream over them and writes the size straight into
// the record.
bool MeasurePicture(KyCompressedImage *x_record) {
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(x_record->data), x_record->size));
  if (t_stream == nullptr) return false;
  const bool t_measured = KyImageGetPictureSize(t_stream, x_record->width, x_record->height);
  KyStreamClose(t_stream);
  return t_measured;
}

// Stored formats keep the file's bytes from here to the end.
bool ImportStored(KyStream *p_stream, KyImageCompression p_compression, KyCompressedImage *&r_record) {
  KyCompressedImage *t_record = nullptr;
  if (!KyCompressedImageCreate(p_compression, t_record)) return false;
  // The position is already past a PICT's preamble after identification, so the stored bytes begin
  // with the picture data. The bytes must be read before they can be measured, and a picture that
  // cannot be measured is not kept.
  if (!KyStreamReadRemaining(p_stream, t_record->data, t_record->size) ||
      (p_compression == kKyImageCompressionPicture && !MeasurePicture(t_record))) {
    KyCompressedImageDestroy(t_record);
    return false;
  }
  r_record = t_record;
  return true;
}

// The mask is needed only while it is applied, so it is destroyed whether or not its size matched.
bool ApplyMaskStream(KyStream *p_mask_stream, KyBitmap *x_bitmap) {
  KyBitmap *t_mask = nullptr;
  if (!KyNetpbmReadImage(p_mask_stream, t_mask)) return false;
  const bool t_applied = KyBitmapApplyMaskImage(x_bitmap, t_mask);
  KyBitmapDestroy(t_mask);
  return t_applied;
}

// Decodes through a loader and keeps only the first frame's bitmap. Results are gathered in locals
// and handed out at the end, so a failure leaves the outputs untouched.
bool ImportDecoded(KyStream *p_stream, KyStream *p_mask_stream, KyImageFormat p_format, int16_t &r_hot_x,
                   int16_t &r_hot_y, char *&r_name, KyBitmap *&r_bitmap) {
  KyImageLoader *t_loader = nullptr;
  if (!KyImageLoaderCreate(p_stream, p_format, t_loader)) return false;
  int32_t t_hot_x = 0;
  int32_t t_hot_y = 0;
  char *t_name = nullptr;
  KyBitmapFrame *t_frames = nullptr;
  uint32_t t_count = 0;
  // The count and the bitmap are tested besides the result, since the code below relies on a first
  // frame being there.
  bool t_ok = t_loader->gethotspot(t_hot_x, t_hot_y) && t_loader->takename(t_name) &&
              t_loader->takeframes(t_frames, t_count) && t_count != 0 && t_frames[0].bitmap != nullptr;
  // Name and frames have been taken by now, so the loader can go before the mask is read.
  delete t_loader;
  if (t_ok && p_mask_stream != nullptr && p_format == kKyImageFormatNetpbm)
    t_ok = ApplyMaskStream(p_mask_stream, t_frames[0].bitmap);
  if (!t_ok) {
    if (t_frames != nullptr) KyBitmapFrameListDestroy(t_frames, t_count);
    KyMemoryFree(t_name);
    return false;
  }
  r_bitmap = t_frames[0].bitmap;
  // Detached before the list is destroyed, so that the bitmap handed to the caller does not go
  // with the other frames.
  t_frames[0].bitmap = nullptr;
  KyBitmapFrameListDestroy(t_frames, t_count);
  r_hot_x = static_cast<int16_t>(t_hot_x);
  r_hot_y = static_cast<int16_t>(t_hot_y);
  r_name = t_name;
  return true;
}

// The text after the last "/", or the whole path.
const char *LastComponent(const char *p_path) {
  // "a/b.pbm" gives "b.pbm"; the result points into the path and lives only as long as it does.
  const char *t_slash = strrchr(p_path, '/');
  return t_slash != nullptr ? t_slash + 1 : p_path;
}

}  // namespace

bool KyStreamReadRemaining(KyStream *p_stream, uint8_t *&r_bytes, uint32_t &r_length) {
  uint64_t t_remaining = 0;
  // A stream that cannot tell what is left is read in chunks until it ends.
  if (!KyStreamGetRemaining(p_stream, t_remaining)) return ReadUnknownLength(p_stream, r_bytes, r_length);
  if (t_remaining > UINT32_MAX) return false;
  void *t_block = nullptr;
  // One byte more than nothing, so that an empty rest still has a block.
  if (!KyMemoryAllocate(t_remaining != 0 ? static_cast<size_t>(t_remaining) : 1, t_block)) return false;
  uint32_t t_count = static_cast<uint32_t>(t_remaining);
  // The size was known beforehand, so anything but a complete read is a failure; an empty rest
  // skips the read and gives length 0.
  if (t_count != 0 && KyStreamRead(t_block, 1, t_count, p_stream) != kKyStreamDone) {
    KyMemoryFree(t_block);
    return false;
  }
  r_bytes = static_cast<uint8_t *>(t_block);
  r_length = t_count;
  return true;
}

bool KyBitmapApplyMaskImage(KyBitmap *x_bitmap, const KyBitmap *p_mask) {
  // Checked before any pixel is touched, so a mask of the wrong size leaves the bitmap as it was.
  if (x_bitmap->width != p_mask->width || x_bitmap->height != p_mask->height) return false;
  for (uint32_t y = 0; y < x_bitmap->height; y++) {
    // The stride is in bytes and the pointer counts 32-bit pixels, hence the division by 4. The
    // two bitmaps may have different strides.
    uint32_t *t_row = x_bitmap->pixels + static_cast<size_t>(y) * (x_bitmap->stride / 4);
    const uint32_t *t_mask_row = p_mask->pixels + static_cast<size_t>(y) * (p_mask->stride / 4);
    // Only the alpha byte is cleared: 0xFF336699 becomes 0x00336699. Even a mask pixel of
    // 0xFFFFFFFE, one step off white, makes its pixel transparent.
    for (uint32_t x = 0; x < x_bitmap->width; x++)
      if (t_mask_row[x] != 0xFFFFFFFFu) t_row[x] &= 0x00FFFFFFu;
  }
  // The encoder keeps a mask only for a bitmap that says it has one.
  KyBitmapCheckTransparency(x_bitmap);
  return true;
}

bool KyImageImportStream(KyStream *p_stream, KyStream *p_mask_stream, int16_t &r_hot_x, int16_t &r_hot_y,
                         char *&r_name, KyCompressedImage *&r_record, KyBitmap *&r_bitmap) {
  KyImageFormat t_format = kKyImageFormatUnknown;
  if (!KyImageLoaderIdentify(p_stream, t_format)) return false;
  KyImageCompression t_compression = kKyImageCompressionNone;
  // Formats with a compression of their own are stored; the rest, unknown data included, goes to a
  // loader.
  if (KyImageFormatToCompression(t_format, t_compression)) return ImportStored(p_stream, t_compression, r_record);
  return ImportDecoded(p_stream, p_mask_stream, t_format, r_hot_x, r_hot_y, r_name, r_bitmap);
}

// Answers 0 on success and 2 on failure. Size, hot spot and name are set only after the image has
// taken the content and can report its geometry.
int KyImage::importfromstream(const char *p_path, KyStream *p_stream, KyStream *p_mask_stream) {
  // Stored formats report no hot spot, so 1, 1 stays for them.
  int16_t t_hot_x = 1;
  int16_t t_hot_y = 1;
  char *t_name = nullptr;
  KyCompressedImage *t_record = nullptr;
  KyBitmap *t_bitmap = nullptr;
  if (!KyImageImportStream(p_stream, p_mask_stream, t_hot_x, t_hot_y, t_name, t_record, t_bitmap)) return 2;
  bool t_ok = t_record != nullptr ? setcompressed(t_record) : import(t_bitmap, 1.0f, false);
  KyCompressedImageDestroy(t_record);
  if (t_bitmap != nullptr) KyBitmapDestroy(t_bitmap);
  uint32_t t_width = 0;
  uint32_t t_height = 0;
  t_ok = t_ok && getgeometry(t_width, t_height);
  if (t_ok) {
    m_hot_x = t_hot_x;
    m_hot_y = t_hot_y;
    if (!getflag(kKyObjectFlagLockLocation)) {
      // The rectangle holds 16-bit sizes: a width of 70000 is held at 65535, where a bare cast
      // would leave 4464.
      m_rect.width = static_cast<uint16_t>(t_width > 0xFFFF ? 0xFFFF : t_width);
      m_rect.height = static_cast<uint16_t>(t_height > 0xFFFF ? 0xFFFF : t_height);
    }
    if (m_rep->getframecount() > 1) {
      // More than one frame means an animation: it repeats with a count of -1 unless the image has
      // a count of its own, and the counter starts afresh from that value.
      if (!getflag(kKyImageFlagRepeatCount)) m_repeat_count = -1;
      m_state |= kKyImageStateStartAnimation;
      m_repeat_counter = m_repeat_count;
    }
    if (m_name == nullptr || KyNameIsEmpty(m_name)) {
      // A name the image already has is kept. Otherwise the name stored in the file comes first,
      // and the last part of the path is used only if the name is still empty.
      if (t_name != nullptr && *t_name != '\0') t_ok = setname(t_name);
      if (t_ok && (m_name == nullptr || KyNameIsEmpty(m_name)) && p_path != nullptr) t_ok = setname(LastComponent(p_path));
    }
  }
  KyMemoryFree(t_name);
  return t_ok ? 0 : 2;
}

void KyImage::setgifdata(const uint8_t *p_bytes, uint32_t p_length) {
  if (p_bytes != nullptr)
    setdata(p_bytes, p_length);
  else
    setrep(nullptr);
  // The old compression bits are cleared first, or they would mix with the GIF value. This is done
  // for null data too.
  m_flags &= ~kKyImageFlagCompressionMask;
  m_flags |= kKyImageCompressionGif;
  setidfield(1);
}
