// BMP files and bare device-independent bitmaps (the clipboard's, without
// the file header): one loader family that differs only in that header, and
// the writer of an uncompressed file.
//
// Every size a header gives is checked in 64 bits against the decode bound
// before anything is allocated; the bitmap starts cleared, so pixels that
// run-length data skips stay transparent.
#include "core/geometry.h"
#include "core/memory.h"
#include "images/image_codec_support.h"
#include "images/image_formats.h"
#include "images/image_writers.h"

namespace {

// Compression values as the info header stores them. BmpReadInfo refuses anything above
// kBmpBitFields, and turns plain 16-bit data into kBmpBitFields so one path decodes both.
enum : uint32_t {
  kBmpNone = 0,
  kBmpRle8 = 1,
  kBmpRle4 = 2,
  kBmpBitFields = 3,
};

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpInfoHeaderSize = 40;

// The info header as read, and what the frame step makes of it.
struct BmpInfo {
  uint32_t header_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t planes = 0;
  uint32_t bit_count = 0;
  uint32_t compression = 0;
  uint32_t image_size = 0;
  uint32_t colors_used = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  // Set when the stored height is negative; height itself is then kept positive.
  bool top_down = false;
  // The 12-byte header: 16-bit sizes, no compression field, and palette entries of 3 bytes instead
  // of 4.
  bool core_header = false;
};

// Bytes of one stored row, in 64 bits.
uint64_t BmpRowBytes(uint64_t p_width, uint32_t p_bits) { return (p_bits * p_width + 31) / 32 * 4; }

// Reads the header's length first, then the rest of that length, and any masks that follow it. On
// success the stream stands at the palette, or at the pixels when there is none, which is where
// loadframes goes on.
bool BmpReadInfo(KyStream *p_stream, BmpInfo &r_info) {
  uint8_t t_bytes[124];
  if (KyStreamReadExactly(t_bytes, 4, p_stream) != kKyStreamDone) return false;
  r_info.header_size = KyReadLittle32(t_bytes);
  uint32_t t_size = r_info.header_size;
  // The accepted lengths also bound the next read: the longest exactly fills t_bytes.
  if (t_size != 12 && t_size != 40 && t_size != 52 && t_size != 56 && t_size != 108 && t_size != 124) return false;
  if (KyStreamReadExactly(t_bytes + 4, t_size - 4, p_stream) != kKyStreamDone) return false;
  if (t_size == 12) {
    r_info.core_header = true;
    // Widened from unsigned 16 bits, so a height in this header cannot be negative and such rows
    // are bottom-up.
    r_info.width = int32_t(KyReadLittle16(t_bytes + 4));
    r_info.height = int32_t(KyReadLittle16(t_bytes + 6));
    r_info.planes = KyReadLittle16(t_bytes + 8);
    r_info.bit_count = KyReadLittle16(t_bytes + 10);
  } else {
    r_info.width = int32_t(KyReadLittle32(t_bytes + 4));
    r_info.height = int32_t(KyReadLittle32(t_bytes + 8));
    r_info.planes = KyReadLittle16(t_bytes + 12);
    r_info.bit_count = KyReadLittle16(t_bytes + 14);
    r_info.compression = KyReadLittle32(t_bytes + 16);
    r_info.image_size = KyReadLittle32(t_bytes + 20);
    r_info.colors_used = KyReadLittle32(t_bytes + 32);
    // The condition picks the masks the header is long enough to hold: none at 40 bytes, three at
    // 52 (40 + 8 + 4), four from 56 on.
    for (uint32_t k = 0; k < 4 && 40 + 4 * k + 4 <= t_size; k++) r_info.masks[k] = KyReadLittle32(t_bytes + 40 + 4 * k);
  }
  if (r_info.planes != 1 || r_info.compression > kBmpBitFields) return false;
  // Plain 16-bit pixels are five bits per channel, so they get fixed masks and go through the
  // bit-field path. The alpha mask stays as the header gave it, 0 for the short headers.
  if (r_info.compression == kBmpNone && r_info.bit_count == 16) {
    r_info.compression = kBmpBitFields;
    r_info.masks[0] = 0x7C00;
    r_info.masks[1] = 0x03E0;
    r_info.masks[2] = 0x001F;
  } else if (r_info.compression == kBmpBitFields && t_size == 40) {
    if (KyStreamReadExactly(t_bytes, 12, p_stream) != kKyStreamDone) return false;
    for (uint32_t k = 0; k < 3; k++) r_info.masks[k] = KyReadLittle32(t_bytes + 4 * k);
  }
  if (!r_info.core_header && r_info.height < 0) {
    r_info.top_down = true;
    // The most negative height is far past the bound: keep it negative.
    if (r_info.height != INT32_MIN) r_info.height = -r_info.height;
  }
  // Only the packings the frame step can walk without leaving its row.
  uint32_t t_bits = r_info.bit_count;
  bool t_known;
  switch (r_info.compression) {
    case kBmpNone:
      t_known = t_bits == 1 || t_bits == 2 || t_bits == 4 || t_bits == 8 || t_bits == 24 || t_bits == 32;
      break;
    case kBmpBitFields:
      t_known = t_bits == 8 || t_bits == 16 || t_bits == 24 || t_bits == 32;
      break;
    default:
      // The run-length decoder steps by its own codes, not by the bit count. Zero is refused here
      // as everywhere.
      t_known = t_bits >= 1 && t_bits <= 32;
      break;
  }
  if (!t_known || r_info.width <= 0 || r_info.height <= 0) return false;
  return KyImageDecodeSizeFits(uint32_t(r_info.width), uint32_t(r_info.height)) &&
         BmpRowBytes(uint32_t(r_info.width), t_bits) <= kKyImageDecodeByteLimit;
}

// The row of the bitmap that the file's p_row-th stored row fills.
inline uint32_t BmpTargetRow(const BmpInfo &p_info, uint32_t p_height, uint64_t p_row) {
  // With a height of 10, stored row 0 fills row 9 of a bottom-up bitmap. p_row must be below
  // p_height, or the subtraction wraps.
  return p_info.top_down ? uint32_t(p_row) : p_height - 1 - uint32_t(p_row);
}

// Reads one padded row at a time and converts it to alpha, red, green, blue words. Returns false
// as soon as a row is short; rows already converted stay in the bitmap, which the caller still
// owns.
bool BmpDecodeRows(KyStream *p_stream, const BmpInfo &p_info, const uint32_t *p_table, uint32_t p_table_count,
                   KyBitmap *x_bitmap) {
  uint32_t t_width = x_bitmap->width, t_height = x_bitmap->height;
  uint32_t t_bits = p_info.bit_count;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
  // 32 bytes.
  size_t t_row_bytes = size_t(BmpRowBytes(t_width, t_bits));
  KyOwnedBlock<uint8_t> t_row;
  uint8_t *t_bytes = nullptr;
  // Room for the indices of a row unpacked to bytes, too.
  size_t t_room = t_row_bytes + (t_bits < 8 ? t_width : 0) + 4;
  if (!KyMemoryAllocate(t_room, t_bytes)) return false;
  t_row.reset(t_bytes);
  // A channel without a mask keeps shift 0 and maximum 1, so it comes out as 0 and the division
  // below never divides by zero.
  uint32_t t_shifts[4] = {0, 0, 0, 0}, t_maxima[4] = {1, 1, 1, 1};
  if (p_info.compression == kBmpBitFields)
    for (int k = 0; k < 4; k++) {
      uint32_t t_width_bits;
      if (p_info.masks[k] == 0) continue;
      KyMaskShift(p_info.masks[k], t_shifts[k], t_width_bits);
      // The largest value the channel can hold, for example 0x7C00 >> 10 = 31.
      t_maxima[k] = p_info.masks[k] >> t_shifts[k];
    }
  uint32_t t_pixel_bytes = (t_bits - 1) / 8 + 1;
  for (uint32_t t_stored = 0; t_stored < t_height; t_stored++) {
    if (KyStreamReadExactly(t_bytes, uint32_t(t_row_bytes), p_stream) != kKyStreamDone) return false;
    uint32_t *t_out = KyBitmapRow(x_bitmap, BmpTargetRow(p_info, t_height, t_stored));
    if (p_info.compression == kBmpBitFields) {
      const uint8_t *t_in = t_bytes;
      for (uint32_t x = 0; x < t_width; x++, t_in += t_pixel_bytes) {
        uint32_t v = 0;
        // Little-endian, built byte by byte, so pixels of 1 to 4 bytes need no alignment.
        for (uint32_t b = 0; b < t_pixel_bytes; b++) v |= uint32_t(t_in[b]) << (8 * b);
        uint32_t t_channels[4];
        // Scales each channel to 0..255: 16 of 31 gives 16 * 255 / 31 = 131. The masked value
        // cannot exceed the maximum, so the result fits a byte; the product is taken in 64 bits
        // because a wide mask times 255 overflows 32.
        for (int k = 0; k < 4; k++)
          t_channels[k] = uint32_t(uint64_t((v & p_info.masks[k]) >> t_shifts[k]) * 255 / t_maxima[k]);
        // Without an alpha mask the channel was computed as 0, which would make the whole image
        // transparent.
        if (p_info.masks[3] == 0) t_channels[3] = 255;
        t_out[x] = t_channels[3] << 24 | t_channels[0] << 16 | t_channels[1] << 8 | t_channels[2];
      }
    } else if (t_bits == 24) {
      const uint8_t *t_in = t_bytes;
      for (uint32_t x = 0; x < t_width; x++, t_in += 3)
        t_out[x] = 0xFF000000u | uint32_t(t_in[2]) << 16 | uint32_t(t_in[1]) << 8 | t_in[0];
    } else if (t_bits == 32) {
      // The fourth byte is ignored and the pixel made opaque; alpha counts only when a mask names
      // it.
      const uint8_t *t_in = t_bytes;
      for (uint32_t x = 0; x < t_width; x++, t_in += 4)
        t_out[x] = 0xFF000000u | uint32_t(t_in[2]) << 16 | uint32_t(t_in[1]) << 8 | t_in[0];
    } else {
      uint8_t *t_indices = t_bytes;
      if (t_bits < 8) {
        // The unpacked indices go behind the packed row, so unpacking does not overwrite input it
        // has yet to read.
        t_indices = t_bytes + t_row_bytes + 4;
        KyUnpackSamples(t_indices, t_bytes, t_width, t_bits, true);
      }
      // An index past the palette gives a transparent pixel; t_table is not filled beyond
      // p_table_count.
      for (uint32_t x = 0; x < t_width; x++) t_out[x] = t_indices[x] < p_table_count ? p_table[t_indices[x]] : 0;
    }
  }
  return true;
}

// Run-length data up to its end-of-bitmap code; false when the data ends
// first. Pixels stay as they are unless a code sets them.
bool BmpDecodeRunLength(KyStream *p_stream, const BmpInfo &p_info, const uint32_t *p_table, uint32_t p_table_count,
                        KyBitmap *x_bitmap) {
  bool t_nibbles = p_info.compression == kBmpRle4;
  uint32_t t_width = x_bitmap->width, t_height = x_bitmap->height;
  // 64-bit positions, so codes that run past the edges keep counting without wrapping back into
  // the bitmap.
  uint64_t t_column = 0, t_row = 0;
  // Sets one pixel if index and position are valid, and moves on either way, so a bad index leaves
  // a gap instead of shifting the rest of the row. The row test must come before BmpTargetRow,
  // whose subtraction would wrap.
  auto t_put = [&](uint32_t p_index) {
    if (p_index < p_table_count && t_column < t_width && t_row < t_height)
      KyBitmapSetPixel(x_bitmap, uint32_t(t_column), BmpTargetRow(p_info, t_height, t_row), p_table[p_index]);
    t_column++;
  };
  KyImageByteReader t_reader(p_stream);
  for (;;) {
    uint8_t t_count, t_value;
    // Codes come in byte pairs: a count above 0 repeats the value, while a count of 0 makes the
    // value an escape.
    if (!t_reader.next(t_count) || !t_reader.next(t_value)) return false;
    if (t_count > 0) {
      // With nibbles the two halves alternate, high first: count 5 and value 0x12 give 1, 2, 1, 2,
      // 1.
      for (uint32_t i = 0; i < t_count; i++)
        t_put(t_nibbles ? ((i & 1) == 0 ? t_value >> 4 : t_value & 15) : t_value);
      continue;
    }
    if (t_value == 0) {
      t_row++;
      t_column = 0;
    } else if (t_value == 1) {
      return true;
    } else if (t_value == 2) {
      uint8_t t_dx, t_dy;
      if (!t_reader.next(t_dx) || !t_reader.next(t_dy)) return false;
      // A jump only moves the position; the pixels passed over keep the cleared value.
      t_column += t_dx;
      t_row += t_dy;
    } else {
      // Literal data is padded to an even length: 5 nibbles take 3 bytes and are read as 4, 5
      // bytes are read as 6. The largest case, 255 bytes, becomes 256 and just fits t_literal.
      uint32_t t_bytes = t_nibbles ? ((t_value + 1u) / 2 + 1) & ~1u : (t_value + 1u) & ~1u;
      uint8_t t_literal[256];
      if (!t_reader.read(t_literal, t_bytes)) return false;
      for (uint32_t i = 0; i < t_value; i++)
        t_put(t_nibbles ? ((i & 1) == 0 ? t_literal[i / 2] >> 4 : t_literal[i / 2] & 15) : t_literal[i]);
    }
  }
}

// The loader of bare DIB data; the BMP loader reads the file header first.
class KyDibImageLoader : public KyImageLoader {
 public:
  explicit KyDibImageLoader(KyStream *p_stream) : KyImageLoader(p_stream) {}
  KyImageFormat getformat() const override { return kKyImageFormatBmp; }

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, char *&r_name,
                  uint32_t &r_frame_count) override {
    if (!BmpReadInfo(getstream(), m_info)) return false;
    r_width = uint32_t(m_info.width);
    r_height = uint32_t(m_info.height);
    r_hot_x = 0;
    r_hot_y = 0;
    r_name = nullptr;
    r_frame_count = 1;
    return true;
  }
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) override;

 private:
  // Filled by loadheader and used by loadframes, which therefore must run second.
  BmpInfo m_info;
};

// Takes the stream on from the header: palette, then pixels, by the decoder the compression asks
// for.
bool KyDibImageLoader::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) {
  KyStream *t_stream = getstream();
  uint32_t t_table[256];
  uint32_t t_table_count = 0;
  if (m_info.bit_count <= 8) {
    // Entries past what the indices can reach are passed over.
    uint64_t t_max = uint64_t(1) << m_info.bit_count;
    // A count of 0 means the full palette. With 4 bits and 20 colours stored, 16 entries are read
    // and the other 4 skipped below, so the stream reaches the pixels.
    uint64_t t_stored = m_info.colors_used != 0 ? m_info.colors_used : t_max;
    t_table_count = uint32_t(t_stored < t_max ? t_stored : t_max);
    uint32_t t_entry = m_info.core_header ? 3 : 4;
    uint8_t t_bytes[256 * 4];
    if (KyStreamReadExactly(t_bytes, t_table_count * t_entry, t_stream) != kKyStreamDone) return false;
    for (uint32_t i = 0; i < t_table_count; i++) {
      const uint8_t *t_in = t_bytes + i * t_entry;
      t_table[i] = 0xFF000000u | uint32_t(t_in[2]) << 16 | uint32_t(t_in[1]) << 8 | t_in[0];
    }
    if (!KyImageSkipBytes(t_stream, (t_stored - t_table_count) * t_entry)) return false;
  }
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(uint32_t(m_info.width), uint32_t(m_info.height), t_bitmap)) return false;
  bool t_done = m_info.compression == kBmpRle8 || m_info.compression == kBmpRle4
                    ? BmpDecodeRunLength(t_stream, m_info, t_table, t_table_count, t_bitmap)
                    : BmpDecodeRows(t_stream, m_info, t_table, t_table_count, t_bitmap);
  // Only these kinds can leave pixels that are not opaque: indices past the palette, an alpha
  // mask, or run-length gaps. The others write full alpha throughout, so the scan is spared.
  if (t_done && (m_info.bit_count <= 8 || m_info.masks[3] != 0 || m_info.compression == kBmpRle8 ||
                 m_info.compression == kBmpRle4))
    KyBitmapCheckTransparency(t_bitmap);
  return KyImageSingleFrame(t_done, t_bitmap, r_frames, r_count);
}

class KyBmpImageLoader : public KyDibImageLoader {
 public:
  explicit KyBmpImageLoader(KyStream *p_stream) : KyDibImageLoader(p_stream) {}

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, char *&r_name,
                  uint32_t &r_frame_count) override {
    uint8_t t_header[kBmpFileHeaderSize];
    if (KyStreamReadExactly(t_header, kBmpFileHeaderSize, getstream()) != kKyStreamDone) return false;
    // The base sets the hot spot to 0, 0, so the file header's values are stored after this call.
    if (!KyDibImageLoader::loadheader(r_width, r_height, r_hot_x, r_hot_y, r_name, r_frame_count)) return false;
    // The reserved fields carry a cursor's hot spot.
    r_hot_x = int32_t(KyReadLittle16(t_header + 6));
    r_hot_y = int32_t(KyReadLittle16(t_header + 8));
    return true;
  }
};

}  // namespace

bool KyBmpImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader) {
  return KyImageLoaderMake<KyBmpImageLoader>(p_stream, r_loader);
}

bool KyDibImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader) {
  return KyImageLoaderMake<KyDibImageLoader>(p_stream, r_loader);
}

// The loader lives only for this call and is deleted whether or not a bitmap came out.
bool KyDibLoadBitmap(KyStream *p_stream, KyBitmap *&r_bitmap) {
  KyImageLoader *t_loader = nullptr;
  if (!KyDibImageLoaderCreate(p_stream, t_loader)) return false;
  bool t_done = KyImageLoaderTakeFirstBitmap(t_loader, r_bitmap);
  delete t_loader;
  return t_done;
}

// Writes a palette file when the bitmap converts to indexed form, otherwise 24 bits per pixel
// without alpha. r_byte_count is set only on success.
bool KyImageExportBmp(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count) {
  if (p_bitmap == nullptr) return false;
  KyIndexedBitmap *t_indexed = nullptr;
  bool t_palette = KyBitmapToIndexed(p_bitmap, t_indexed);
  uint32_t t_colors = t_palette ? t_indexed->color_count : 0;
  // The narrowest depth that holds the colours: 2 need 1 bit, 5 need 4, 17 need 8.
  uint32_t t_bits = !t_palette ? 24 : t_colors <= 2 ? 1 : t_colors <= 16 ? 4 : 8;
  uint32_t t_width = p_bitmap->width, t_height = p_bitmap->height;
  uint64_t t_row_bytes = BmpRowBytes(t_width, t_bits);
  // Where the pixels start: 16 colours give 64 + 14 + 40 = 118.
  uint64_t t_offset = uint64_t(t_colors) * 4 + kBmpFileHeaderSize + kBmpInfoHeaderSize;
  uint64_t t_file_size = t_offset + t_row_bytes * t_height;
  uint8_t *t_row = nullptr;
  // The file stores its size in 32 bits, so a larger one fails before anything is written.
  if (t_file_size > UINT32_MAX || !KyMemoryNew(size_t(t_row_bytes) + t_width, t_row)) {
    KyIndexedBitmapDestroy(t_indexed);
    return false;
  }
  KyOwnedBlock<uint8_t> t_row_block(t_row);
  // Zeroed beyond the signature, so fields not set below, compression among them, read as 0.
  uint8_t t_header[kBmpFileHeaderSize + kBmpInfoHeaderSize + 256 * 4] = {'B', 'M'};
  KyWriteLittle32(t_header + 2, uint32_t(t_file_size));
  KyWriteLittle32(t_header + 10, uint32_t(t_offset));
  uint8_t *t_info = t_header + kBmpFileHeaderSize;
  KyWriteLittle32(t_info, kBmpInfoHeaderSize);
  KyWriteLittle32(t_info + 4, t_width);
  // A positive height declares bottom-up rows, which the write loop must match.
  KyWriteLittle32(t_info + 8, t_height);
  KyWriteLittle16(t_info + 12, 1);
  KyWriteLittle16(t_info + 14, t_bits);
  KyWriteLittle32(t_info + 20, uint32_t(t_row_bytes * t_height));
  KyWriteLittle32(t_info + 32, t_colors);
  for (uint32_t i = 0; i < t_colors; i++) {
    uint8_t *t_entry = t_info + kBmpInfoHeaderSize + 4 * i;
    // Palette entries are blue, green, red and a byte left 0; the high byte of each colour
    // component is kept.
    t_entry[0] = uint8_t(t_indexed->colors[i].blue >> 8);
    t_entry[1] = uint8_t(t_indexed->colors[i].green >> 8);
    t_entry[2] = uint8_t(t_indexed->colors[i].red >> 8);
  }
  uint64_t t_count = 0;
  bool t_done = KyImageWriteCounted(p_stream, t_header, size_t(t_offset), t_count);
  // Runs from the last row to row 0; testing before the decrement keeps the unsigned y from
  // wrapping into the body. A failed write ends it.
  for (uint32_t y = t_height; t_done && y-- > 0;) {
    if (t_bits == 8) {
      KyMemoryCopy(t_row, t_indexed->data + size_t(y) * t_indexed->stride, t_width);
    } else if (t_palette) {
      KyPackSamples(t_bits, t_indexed->data + size_t(y) * t_indexed->stride, t_row, t_width, true);
    } else {
      const uint32_t *t_in = KyBitmapRow(p_bitmap, y);
      uint8_t *t_out = t_row;
      for (uint32_t x = 0; x < t_width; x++, t_out += 3) {
        t_out[0] = uint8_t(t_in[x]);
        t_out[1] = uint8_t(t_in[x] >> 8);
        t_out[2] = uint8_t(t_in[x] >> 16);
      }
    }
    t_done = KyImageWriteCounted(p_stream, t_row, size_t(t_row_bytes), t_count);
  }
  KyIndexedBitmapDestroy(t_indexed);
  if (t_done) r_byte_count = uint32_t(t_count);
  return t_done;
}
