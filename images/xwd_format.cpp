// X window dumps (version 7), also the loader tried for data of no known
// format, so its header check must turn nearly everything else away.
//
// The pixel data is read whole once its size, computed in 64 bits, passes
// the decode bound; a row must hold its pixels and every index must lie in
// the colour table, else the file is refused. Pixels of 16 bits and more
// are read in the byte order the header gives (dumps of big-endian servers
// and netpbm's are MSB first) and taken apart by the header's masks.
#include <cstring>

#include "core/geometry.h"
#include "core/memory.h"
#include "images/image_codec_support.h"
#include "images/image_formats.h"

namespace {

enum XwdField : uint32_t {
  kXwdHeaderSize,
  kXwdFileVersion,
  kXwdPixmapFormat,
  kXwdPixmapDepth,
  kXwdPixmapWidth,
  kXwdPixmapHeight,
  kXwdXOffset,
  kXwdByteOrder,
  kXwdBitmapUnit,
  kXwdBitmapBitOrder,
  kXwdBitmapPad,
  kXwdBitsPerPixel,
  kXwdBytesPerLine,
  kXwdVisualClass,
  kXwdRedMask,
  kXwdGreenMask,
  kXwdBlueMask,
  kXwdBitsPerRgb,
  kXwdColorMapEntries,
  kXwdColorCount,
  kXwdWindowWidth,
  kXwdWindowHeight,
  kXwdWindowX,
  kXwdWindowY,
  kXwdWindowBorderWidth,
  kXwdFieldCount,
};

constexpr uint32_t kXwdColorEntrySize = 12;

uint32_t ReadBig32(const uint8_t *p_bytes) {
  return uint32_t(p_bytes[0]) << 24 | uint32_t(p_bytes[1]) << 16 | uint32_t(p_bytes[2]) << 8 | p_bytes[3];
}

// One channel of a masked pixel value as 8 bits.
struct XwdChannel {
  uint32_t mask = 0, shift = 0, width = 0;
  void set(uint32_t p_mask) {
    mask = p_mask;
    if (p_mask != 0) KyMaskShift(p_mask, shift, width);
  }
  uint32_t get(uint32_t p_value) const {
    if (mask == 0) return 0;
    uint32_t t_value = (p_value & mask) >> shift;
    return (width <= 8 ? t_value << (8 - width) : t_value >> (width - 8)) & 0xFF;
  }
};

class KyXwdImageLoader : public KyImageLoader {
 public:
  explicit KyXwdImageLoader(KyStream *p_stream) : KyImageLoader(p_stream) {}
  KyImageFormat getformat() const override { return kKyImageFormatXwd; }

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, char *&r_name,
                  uint32_t &r_frame_count) override;
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) override;

 private:
  bool decode(const uint8_t *p_data, const uint32_t *p_table, KyBitmap *x_bitmap) const;

  uint32_t m_fields[kXwdFieldCount] = {};
};

bool KyXwdImageLoader::loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                                  char *&r_name, uint32_t &r_frame_count) {
  uint8_t t_bytes[kXwdFieldCount * 4];
  if (KyStreamReadExactly(t_bytes, sizeof t_bytes, getstream()) != kKyStreamDone) return false;
  for (uint32_t k = 0; k < kXwdFieldCount; k++) m_fields[k] = ReadBig32(t_bytes + 4 * k);
  uint32_t t_name_length = m_fields[kXwdHeaderSize] - kXwdFieldCount * 4;  // wraps for short headers
  uint32_t t_width = m_fields[kXwdPixmapWidth], t_height = m_fields[kXwdPixmapHeight];
  if (m_fields[kXwdFileVersion] != 7 || m_fields[kXwdColorCount] > 256 || t_name_length > 256 || t_width == 0 ||
      t_height == 0 || !KyImageDecodeSizeFits(t_width, t_height))
    return false;
  char t_name[257];
  if (KyStreamReadExactly(t_name, t_name_length, getstream()) != kKyStreamDone) return false;
  t_name[t_name_length] = '\0';
  char *t_copy = nullptr;
  size_t t_length = strlen(t_name);
  if (t_length > 0 && !KyMemoryAllocateCopy(t_name, t_length + 1, reinterpret_cast<void *&>(t_copy))) return false;
  r_width = t_width;
  r_height = t_height;
  r_hot_x = 0;
  r_hot_y = 0;
  r_name = t_copy;
  r_frame_count = 1;
  return true;
}

bool KyXwdImageLoader::decode(const uint8_t *p_data, const uint32_t *p_table, KyBitmap *x_bitmap) const {
  uint32_t t_bits = m_fields[kXwdBitsPerPixel], t_stride = m_fields[kXwdBytesPerLine];
  uint32_t t_count = m_fields[kXwdColorCount];
  XwdChannel t_red, t_green, t_blue;
  // Without masks, 0x00RRGGBB.
  bool t_masked = (m_fields[kXwdRedMask] | m_fields[kXwdGreenMask] | m_fields[kXwdBlueMask]) != 0;
  t_red.set(t_masked ? m_fields[kXwdRedMask] : 0xFF0000u);
  t_green.set(t_masked ? m_fields[kXwdGreenMask] : 0xFF00u);
  t_blue.set(t_masked ? m_fields[kXwdBlueMask] : 0xFFu);
  uint32_t t_pixel_bytes = t_bits / 8;
  bool t_most_first = m_fields[kXwdByteOrder] != 0;
  for (uint32_t y = 0; y < x_bitmap->height; y++) {
    const uint8_t *t_in = p_data + size_t(y) * t_stride;
    uint32_t *t_out = KyBitmapRow(x_bitmap, y);
    for (uint32_t x = 0; x < x_bitmap->width; x++) {
      uint32_t t_index;
      switch (t_bits) {
        case 1:
          t_out[x] = t_in[x / 8] & (0x80u >> (x % 8)) ? 0xFFFFFFFFu : 0xFF000000u;
          continue;
        case 4:
        case 8:
          t_index = t_bits == 8 ? t_in[x] : (x % 2 == 0 ? t_in[x / 2] & 15 : t_in[x / 2] >> 4);
          if (t_index >= t_count) return false;
          t_out[x] = p_table[t_index];
          continue;
        default: {
          // 16, 24 or 32 bits in the byte order the header gives, through
          // the masks.
          const uint8_t *p = t_in + size_t(x) * t_pixel_bytes;
          uint32_t v = 0;
          for (uint32_t b = 0; b < t_pixel_bytes; b++)
            v |= uint32_t(p[b]) << (8 * (t_most_first ? t_pixel_bytes - 1 - b : b));
          t_out[x] = 0xFF000000u | t_red.get(v) << 16 | t_green.get(v) << 8 | t_blue.get(v);
          continue;
        }
      }
    }
  }
  return true;
}

bool KyXwdImageLoader::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) {
  uint32_t t_width, t_height;
  if (!getgeometry(t_width, t_height)) return false;
  uint32_t t_bits = m_fields[kXwdBitsPerPixel];
  // Rows must hold their pixels: sizes whose pixels would lie past the data
  // are refused.
  if (t_bits != 1 && t_bits != 4 && t_bits != 8 && t_bits != 16 && t_bits != 24 && t_bits != 32) return false;
  if ((uint64_t(t_width) * t_bits + 7) / 8 > m_fields[kXwdBytesPerLine]) return false;
  uint8_t t_entries[256 * kXwdColorEntrySize];
  uint32_t t_table[256];
  uint32_t t_count = m_fields[kXwdColorCount];
  if (KyStreamReadExactly(t_entries, t_count * kXwdColorEntrySize, getstream()) != kKyStreamDone) return false;
  for (uint32_t i = 0; i < t_count; i++) {
    const uint8_t *t_entry = t_entries + i * kXwdColorEntrySize;
    t_table[i] = 0xFF000000u | uint32_t(t_entry[4]) << 16 | uint32_t(t_entry[6]) << 8 | t_entry[8];
  }
  uint64_t t_planes = 1;
  if (t_bits == 1) t_planes = m_fields[kXwdPixmapDepth] == 24 ? 32 : m_fields[kXwdPixmapDepth];
  // One plane first, so that the product cannot wrap.
  uint64_t t_size = uint64_t(m_fields[kXwdBytesPerLine]) * t_height;
  if (t_size > kKyImageDecodeByteLimit) return false;
  t_size *= t_planes == 0 ? 1 : t_planes;
  uint64_t t_remaining;
  if (t_size > kKyImageDecodeByteLimit || (KyStreamGetRemaining(getstream(), t_remaining) && t_remaining < t_size))
    return false;
  uint8_t *t_data = nullptr;
  if (!KyMemoryAllocate(size_t(t_size), t_data)) return false;
  KyOwnedBlock<uint8_t> t_data_block(t_data);
  KyImageByteReader t_reader(getstream());
  if (!t_reader.read(t_data, size_t(t_size))) return false;
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(t_width, t_height, t_bitmap)) return false;
  return KyImageSingleFrame(decode(t_data, t_table, t_bitmap), t_bitmap, r_frames, r_count);
}

}  // namespace

bool KyXwdImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader) {
  return KyImageLoaderMake<KyXwdImageLoader>(p_stream, r_loader);
}
