// What the format loaders share: the bound every decoder checks a header
// against before it allocates (so a few bytes of a damaged or hostile file
// cannot ask for gigabytes), the making of a loader, and the one-frame list
// of the single-image formats; the buffered reader and the little-endian
// byte access of the formats read byte by byte.
#ifndef KY_IMAGES_IMAGE_CODEC_SUPPORT_H
#define KY_IMAGES_IMAGE_CODEC_SUPPORT_H

#include <cstdint>

#include <cstring>

#include "core/memory.h"
#include "core/typed_io.h"
#include "images/image_loader.h"

// Bytes all the decoded bitmaps of one image may take together.
constexpr uint64_t kKyImageDecodeByteLimit = uint64_t(1) << 31;

// Whether p_frames bitmaps of p_width x p_height 32-bit pixels fit the bound
// (computed in 64 bits: none of the factors can wrap).
inline bool KyImageDecodeSizeFits(uint64_t p_width, uint64_t p_height, uint64_t p_frames = 1) {
  if (p_width == 0 || p_height == 0) return true;
  uint64_t t_frame = p_width * p_height * 4;  // both below 2^32: no wrap
  return t_frame <= kKyImageDecodeByteLimit && p_frames <= kKyImageDecodeByteLimit / t_frame;
}

// A loader of type T over the borrowed stream.
template <typename T>
bool KyImageLoaderMake(KyStream *p_stream, KyImageLoader *&r_loader) {
  T *t_loader = KyNew<T>(p_stream);
  if (t_loader == nullptr) return false;
  r_loader = t_loader;
  return true;
}

// Hands out x_bitmap as a list of one frame without timing, or, when
// p_decoded is false or the list cannot be had, frees it; x_bitmap is null
// afterwards either way.
inline bool KyImageSingleFrame(bool p_decoded, KyBitmap *&x_bitmap, KyBitmapFrame *&r_frames, uint32_t &r_count) {
  KyBitmapFrame *t_frames = nullptr;
  if (!p_decoded || !KyMemoryNewArray(1, t_frames)) {
    KyBitmapDestroy(x_bitmap);
    x_bitmap = nullptr;
    return false;
  }
  t_frames[0] = KyBitmapFrame{x_bitmap, 0, 1.0f, 1.0f};
  x_bitmap = nullptr;
  r_frames = t_frames;
  r_count = 1;
  return true;
}

// Reads and drops p_count bytes; false when the data ends first.
inline bool KyImageSkipBytes(KyStream *p_stream, uint64_t p_count) {
  uint8_t t_scratch[4096];
  while (p_count > 0) {
    uint32_t t_chunk = p_count < sizeof t_scratch ? uint32_t(p_count) : uint32_t(sizeof t_scratch);
    if (KyStreamReadExactly(t_scratch, t_chunk, p_stream) != kKyStreamDone) return false;
    p_count -= t_chunk;
  }
  return true;
}

// Takes the loader's frames and hands out the first bitmap (the caller's
// from then on), freeing the rest.
inline bool KyImageLoaderTakeFirstBitmap(KyImageLoader *p_loader, KyBitmap *&r_bitmap) {
  KyBitmapFrame *t_frames = nullptr;
  uint32_t t_count = 0;
  if (!p_loader->takeframes(t_frames, t_count)) return false;
  if (t_count == 0 || t_frames[0].bitmap == nullptr) {
    KyBitmapFrameListDestroy(t_frames, t_count);
    return false;
  }
  r_bitmap = t_frames[0].bitmap;
  t_frames[0].bitmap = nullptr;
  KyBitmapFrameListDestroy(t_frames, t_count);
  return true;
}

// Reads a borrowed stream through a buffer of its own, so formats read a
// byte at a time make one stream call a few thousand bytes. It reads ahead:
// the stream's position afterwards is past what was used.
class KyImageByteReader {
 public:
  explicit KyImageByteReader(KyStream *p_stream) : m_stream(p_stream) {}
  // False at the end of the data or on a read error.
  bool next(uint8_t &r_byte) {
    if (m_at == m_fill && !refill()) return false;
    r_byte = m_buffer[m_at++];
    return true;
  }
  // The next byte without taking it.
  bool peek(uint8_t &r_byte) {
    if (m_at == m_fill && !refill()) return false;
    r_byte = m_buffer[m_at];
    return true;
  }
  // Exactly p_count bytes, else false.
  bool read(void *r_bytes, size_t p_count) {
    uint8_t *t_out = static_cast<uint8_t *>(r_bytes);
    size_t t_buffered = m_fill - m_at < p_count ? m_fill - m_at : p_count;
    memcpy(t_out, m_buffer + m_at, t_buffered);
    m_at += static_cast<uint32_t>(t_buffered);
    t_out += t_buffered;
    p_count -= t_buffered;
    // Large reads go straight to the stream.
    while (p_count >= sizeof m_buffer) {
      uint32_t t_chunk = p_count > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(p_count);
      if (KyStreamReadExactly(t_out, t_chunk, m_stream) != kKyStreamDone) return false;
      t_out += t_chunk;
      p_count -= t_chunk;
    }
    if (p_count == 0) return true;
    if (!refill() || m_fill < p_count) return false;
    memcpy(t_out, m_buffer, p_count);
    m_at = static_cast<uint32_t>(p_count);
    return true;
  }
 private:
  bool refill() {
    uint32_t t_count = sizeof m_buffer;
    if (KyStreamRead(m_buffer, 1, t_count, m_stream) == kKyStreamError || t_count == 0) return false;
    m_at = 0;
    m_fill = t_count;
    return true;
  }

  KyStream *m_stream;
  uint32_t m_at = 0;
  uint32_t m_fill = 0;
  uint8_t m_buffer[8192];
};

inline uint32_t KyReadLittle16(const uint8_t *p_bytes) { return uint32_t(p_bytes[0]) | uint32_t(p_bytes[1]) << 8; }
inline uint32_t KyReadLittle32(const uint8_t *p_bytes) {
  return uint32_t(p_bytes[0]) | uint32_t(p_bytes[1]) << 8 | uint32_t(p_bytes[2]) << 16 | uint32_t(p_bytes[3]) << 24;
}
inline void KyWriteLittle16(uint8_t *r_bytes, uint32_t p_value) {
  r_bytes[0] = uint8_t(p_value);
  r_bytes[1] = uint8_t(p_value >> 8);
}
inline void KyWriteLittle32(uint8_t *r_bytes, uint32_t p_value) {
  KyWriteLittle16(r_bytes, p_value);
  KyWriteLittle16(r_bytes + 2, p_value >> 16);
}

// Writes the bytes and adds them to the count; false when the stream fails.
inline bool KyImageWriteCounted(KyStream *p_stream, const void *p_bytes, size_t p_length, uint64_t &x_count) {
  for (const uint8_t *t_at = static_cast<const uint8_t *>(p_bytes); p_length > 0;) {
    uint32_t t_chunk = p_length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(p_length);
    if (KyStreamWriteBytes(t_at, 1, t_chunk, p_stream) != kKyStreamDone) return false;
    t_at += t_chunk;
    p_length -= t_chunk;
    x_count += t_chunk;
  }
  return true;
}

#endif
