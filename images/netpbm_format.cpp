// Netpbm (PBM, PGM and PPM, plain and raw): the loader, the mask reader of
// the import, and the simple writers of the export: binary PPM, the PBM
// mask, raw 32-bit pixels and packed palette indices.
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "images/image_codec_support.h"
#include "images/image_formats.h"
#include "images/image_writers.h"

namespace {

inline bool NetpbmIsSpace(uint8_t p_char) { return p_char == ' ' || p_char == '\t' || p_char == '\n' || p_char == '\r'; }

// Tokens of the header and of the plain forms. A '#' at or inside a token
// starts a comment that runs through the end of its line; the token goes on
// after it.
class NetpbmReader {
 public:
  explicit NetpbmReader(KyStream *p_stream) : m_bytes(p_stream) {}

  // A token of at most 31 characters; false when none comes.
  bool token(char (&r_token)[32], uint32_t &r_length) {
    uint8_t t_char;
    r_length = 0;
    for (;;) {
      // Peeking leaves the token's first character in place for the loop below.
      if (!m_bytes.peek(t_char)) return false;
      if (t_char == '#') {
        if (!skipcomment()) return false;
      } else if (NetpbmIsSpace(t_char)) {
        m_bytes.next(t_char);
      } else {
        break;
      }
    }
    // The white space that ends a token stays unread, and decode relies on this to find the single
    // separator before raw data. A comment inside a token joins its two halves: "12#x", a line
    // feed and "34" read as 1234.
    while (m_bytes.peek(t_char) && !NetpbmIsSpace(t_char)) {
      if (t_char == '#') {
        // When the data ends inside the comment, the characters gathered so far still make a
        // token.
        if (!skipcomment()) break;
        continue;
      }
      // Keeps the last byte of the buffer for the terminator; a longer token fails instead of
      // being cut.
      if (r_length == sizeof r_token - 1) return false;
      r_token[r_length++] = char(t_char);
      m_bytes.next(t_char);
    }
    r_token[r_length] = '\0';
    return r_length > 0;
  }
  // An unsigned 32-bit decimal token.
  bool number(uint32_t &r_value) {
    char t_token[32];
    uint32_t t_length;
    if (!token(t_token, t_length)) return false;
    uint64_t t_value = 0;
    for (uint32_t i = 0; i < t_length; i++) {
      if (t_token[i] < '0' || t_token[i] > '9') return false;
      t_value = t_value * 10 + uint32_t(t_token[i] - '0');
      // Checked after each digit, so the 64-bit value never grows far enough to wrap. 4294967295
      // passes, while 4294967296 fails at its last digit. r_value is left alone on failure.
      if (t_value > UINT32_MAX) return false;
    }
    r_value = uint32_t(t_value);
    return true;
  }
  // The next character that is neither white space nor in a comment.
  bool character(uint8_t &r_char) {
    // Unlike token, this consumes the character it returns. A comment cut off by the end of the
    // data makes the next read fail, which ends the loop.
    for (;;) {
      if (!m_bytes.next(r_char)) return false;
      if (r_char == '#') {
        uint8_t t_char;
        while (m_bytes.next(t_char) && t_char != '\n' && t_char != '\r') {
        }
      } else if (!NetpbmIsSpace(r_char)) {
        return true;
      }
    }
  }
  KyImageByteReader &bytes() { return m_bytes; }

 private:
  // Through the next line feed or carriage return (or the end of the data).
  bool skipcomment() {
    uint8_t t_char;
    // The first byte read is the '#' itself, which the callers have only peeked at.
    while (m_bytes.next(t_char))
      if (t_char == '\n' || t_char == '\r') return true;
    return false;
  }

  KyImageByteReader m_bytes;
};

class KyNetpbmImageLoader : public KyImageLoader {
 public:
  explicit KyNetpbmImageLoader(KyStream *p_stream) : KyImageLoader(p_stream), m_reader(p_stream) {}
  KyImageFormat getformat() const override { return kKyImageFormatNetpbm; }

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, char *&r_name,
                  uint32_t &r_frame_count) override;
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) override;

 private:
  bool decode(KyBitmap *x_bitmap);

  // Header and pixels must go through this one reader, because a byte peeked at the end of the
  // header is still waiting in it when decode starts.
  NetpbmReader m_reader;
  uint32_t m_type = 0;
  // Stays 1 for types 1 and 4, whose headers carry no maximum; decode then builds a two-entry
  // table for them.
  uint32_t m_maximum = 1;
};

bool KyNetpbmImageLoader::loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                                     char *&r_name, uint32_t &r_frame_count) {
  char t_magic[32];
  uint32_t t_length;
  if (!m_reader.token(t_magic, t_length) || t_length != 2 || t_magic[0] != 'P' || t_magic[1] < '1' ||
      t_magic[1] > '6')
    return false;
  // Types 1 to 3 are plain text and 4 to 6 raw; within each group the order is bits, grey, colour.
  m_type = uint32_t(t_magic[1] - '0');
  uint32_t t_width, t_height;
  if (!m_reader.number(t_width) || !m_reader.number(t_height)) return false;
  if (m_type != 1 && m_type != 4 && !m_reader.number(m_maximum)) return false;
  // A maximum of 0 could not scale a sample.
  if (t_width == 0 || t_height == 0 || m_maximum == 0 || m_maximum >= 65536 ||
      !KyImageDecodeSizeFits(t_width, t_height))
    return false;
  r_width = t_width;
  r_height = t_height;
  r_hot_x = 0;
  r_hot_y = 0;
  r_name = nullptr;
  r_frame_count = 1;
  return true;
}

bool KyNetpbmImageLoader::decode(KyBitmap *x_bitmap) {
  uint32_t t_width = x_bitmap->width, t_height = x_bitmap->height;
  uint32_t t_samples = m_type == 3 || m_type == 6 ? 3 : 1;
  // Every sample value's 8-bit form; 1 is black where the maximum is 1.
  uint8_t *t_scale = nullptr;
  // loadheader keeps the maximum between 1 and 65535, so the table takes at most 65536 bytes.
  // Samples are checked against the maximum before they index it.
  if (!KyMemoryAllocate(size_t(m_maximum) + 1, t_scale)) return false;
  KyOwnedBlock<uint8_t> t_scale_block(t_scale);
  // The division rounds down: with a maximum of 15, sample 7 becomes 7 * 255 / 15 = 119, and 15
  // becomes 255.
  for (uint32_t s = 0; s <= m_maximum; s++)
    t_scale[s] = uint8_t(m_maximum == 1 ? (1 - s) * 255 : uint64_t(s) * 255 / m_maximum);
  auto t_pixel = [&](const uint8_t *p_values) {
    // The multiplication copies the grey level into red, green and blue: 0x80 gives 0xFF808080.
    // Each pixel is opaque.
    if (t_samples == 1) return 0xFF000000u | uint32_t(p_values[0]) * 0x010101u;
    return 0xFF000000u | uint32_t(p_values[0]) << 16 | uint32_t(p_values[1]) << 8 | p_values[2];
  };
  if (m_type <= 3) {
    for (uint32_t y = 0; y < t_height; y++) {
      uint32_t *t_out = KyBitmapRow(x_bitmap, y);
      for (uint32_t x = 0; x < t_width; x++) {
        uint8_t t_values[3];
        for (uint32_t c = 0; c < t_samples; c++) {
          uint32_t t_sample;
          // number would take a run such as 0110 for the single value 110, so bits are fetched one
          // character at a time.
          if (m_type == 1) {
            // Bits need no white space between them.
            uint8_t t_char;
            if (!m_reader.character(t_char) || (t_char != '0' && t_char != '1')) return false;
            t_sample = uint32_t(t_char - '0');
          } else if (!m_reader.number(t_sample) || t_sample > m_maximum) {
            return false;
          }
          t_values[c] = t_scale[t_sample];
        }
        t_out[x] = t_pixel(t_values);
      }
    }
    return true;
  }
  uint8_t t_separator;
  // Exactly one byte is skipped. Skipping all white space or comments here would eat pixel data,
  // since a raw sample may have the value of a space or a '#'.
  if (!m_reader.bytes().next(t_separator)) return false;
  // A maximum of 256 or more needs two bytes for each sample.
  uint32_t t_bits = m_type == 4 ? 1 : m_maximum >= 256 ? 16 : 8;
  // Bit rows are padded to a whole byte: 10 pixels take (10 + 7) / 8 = 2 bytes. The product is
  // formed in 64 bits so that it cannot wrap at 32.
  size_t t_row_bytes = size_t((uint64_t(t_bits) * t_width * t_samples + 7) / 8);
  uint8_t *t_row = nullptr;
  if (!KyMemoryAllocate(t_row_bytes, t_row)) return false;
  KyOwnedBlock<uint8_t> t_row_block(t_row);
  for (uint32_t y = 0; y < t_height; y++) {
    if (!m_reader.bytes().read(t_row, t_row_bytes)) return false;
    uint32_t *t_out = KyBitmapRow(x_bitmap, y);
    if (t_bits == 1) {
      // The leftmost pixel is the highest bit. Pixel 10 is in byte 1 at shift 7 - 2 = 5; a set bit
      // is black.
      for (uint32_t x = 0; x < t_width; x++) t_out[x] = (t_row[x / 8] >> (7 - x % 8)) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
      continue;
    }
    // With a maximum of 255 each byte is in range and scales to itself, so both the check and the
    // table can be skipped.
    if (t_bits == 8 && t_samples == 3 && m_maximum == 255) {
      const uint8_t *t_in = t_row;
      for (uint32_t x = 0; x < t_width; x++, t_in += 3) t_out[x] = t_pixel(t_in);
      continue;
    }
    const uint8_t *t_in = t_row;
    for (uint32_t x = 0; x < t_width; x++) {
      uint8_t t_values[3];
      for (uint32_t c = 0; c < t_samples; c++) {
        // Two-byte samples have the high byte first: 0x01 0x2C is 300.
        uint32_t t_sample = t_bits == 16 ? uint32_t(t_in[0]) << 8 | t_in[1] : t_in[0];
        t_in += t_bits / 8;
        // A larger sample would index past the end of t_scale.
        if (t_sample > m_maximum) return false;
        t_values[c] = t_scale[t_sample];
      }
      t_out[x] = t_pixel(t_values);
    }
  }
  return true;
}

bool KyNetpbmImageLoader::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) {
  uint32_t t_width, t_height;
  if (!getgeometry(t_width, t_height)) return false;
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(t_width, t_height, t_bitmap)) return false;
  // decode has finished by the time KyImageSingleFrame is entered, so the call receives its result
  // together with the bitmap, which is only partly filled when decoding failed.
  return KyImageSingleFrame(decode(t_bitmap), t_bitmap, r_frames, r_count);
}

// The header, then p_height rows that p_row fills; the count is the header
// and the rows.
template <typename RowWriter>
bool NetpbmWrite(KyStream *p_stream, const char *p_header, size_t p_row_bytes, uint32_t p_height,
                 RowWriter p_row, uint32_t &r_byte_count) {
  uint8_t *t_row = nullptr;
  // The extra byte keeps the request above zero when a row is empty.
  if (!KyMemoryNew(p_row_bytes + 1, t_row)) return false;
  KyOwnedBlock<uint8_t> t_row_block(t_row);
  uint64_t t_count = 0;
  bool t_done = KyImageWriteCounted(p_stream, p_header, strlen(p_header), t_count);
  for (uint32_t y = 0; t_done && y < p_height; y++) {
    // One buffer serves all rows, so p_row has to set all p_row_bytes; a byte it left alone would
    // be written again from the row above.
    p_row(y, t_row);
    t_done = KyImageWriteCounted(p_stream, t_row, p_row_bytes, t_count);
  }
  // The total is kept in 64 bits and tested only after writing, so an output too long for
  // r_byte_count fails with its bytes already in the stream. r_byte_count is set on success only.
  if (!t_done || t_count > UINT32_MAX) return false;
  r_byte_count = uint32_t(t_count);
  return true;
}

// The fewest bits of 1, 2, 4 and 8 that hold p_colors indices.
uint32_t PackedIndexBits(uint32_t p_colors) { return p_colors <= 2 ? 1 : p_colors <= 4 ? 2 : p_colors <= 16 ? 4 : 8; }

}  // namespace

bool KyNetpbmImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader) {
  return KyImageLoaderMake<KyNetpbmImageLoader>(p_stream, r_loader);
}

bool KyNetpbmReadImage(KyStream *p_stream, KyBitmap *&r_bitmap) {
  KyImageLoader *t_loader = nullptr;
  if (!KyNetpbmImageLoaderCreate(p_stream, t_loader)) return false;
  // The bitmap is taken before the loader is deleted, and the deletion happens on failure too.
  bool t_done = KyImageLoaderTakeFirstBitmap(t_loader, r_bitmap);
  delete t_loader;
  return t_done;
}

bool KyImageExportPpm(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count) {
  if (p_bitmap == nullptr) return false;
  // Two ten-digit numbers with the fixed text come to 29 characters and the terminator, so the
  // header is not cut short.
  char t_header[48];
  snprintf(t_header, sizeof t_header, "P6\n%u %u\n255\n", p_bitmap->width, p_bitmap->height);
  return NetpbmWrite(
      p_stream, t_header, size_t(p_bitmap->width) * 3, p_bitmap->height,
      [&](uint32_t y, uint8_t *r_row) {
        const uint32_t *t_in = KyBitmapRow(p_bitmap, y);
        // Alpha is dropped: a pixel 0x80112233 is written as 11 22 33, whatever its transparency.
        for (uint32_t x = 0; x < p_bitmap->width; x++, r_row += 3) {
          r_row[0] = uint8_t(t_in[x] >> 16);
          r_row[1] = uint8_t(t_in[x] >> 8);
          r_row[2] = uint8_t(t_in[x]);
        }
      },
      r_byte_count);
}

bool KyImageExportPbmMask(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count) {
  if (p_bitmap == nullptr) return false;
  char t_header[40];
  snprintf(t_header, sizeof t_header, "P4\n%u %u\n", p_bitmap->width, p_bitmap->height);
  // The mask comes from the bitmap's alpha. Its row size is rounded up to whole bytes, the same
  // layout decode reads for type 4.
  return NetpbmWrite(
      p_stream, t_header, (size_t(p_bitmap->width) + 7) / 8, p_bitmap->height,
      [&](uint32_t y, uint8_t *r_row) {
        KyAlphaToMaskRows(KyBitmapRow(p_bitmap, y), p_bitmap->stride, r_row, 0, p_bitmap->width, 1, 0);
      },
      r_byte_count);
}

bool KyImageExportRaw(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t p_code, uint32_t &r_byte_count) {
  // The range test also guards the index into kPlaces below.
  if (p_bitmap == nullptr || p_code < kKyImageRawArgb || p_code > kKyImageRawBgra) return false;
  // Where each channel (alpha, red, green, blue: shifts 24, 16, 8, 0) goes.
  static const uint8_t kPlaces[4][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}, {3, 0, 1, 2}, {3, 2, 1, 0}};
  // Each entry is a byte offset within the output pixel. For 0x11223344 the row {0, 3, 2, 1}
  // writes 11 44 33 22, and {3, 2, 1, 0} writes 44 33 22 11.
  const uint8_t *t_place = kPlaces[p_code - kKyImageRawArgb];
  return NetpbmWrite(
      p_stream, "", size_t(p_bitmap->width) * 4, p_bitmap->height,
      [&](uint32_t y, uint8_t *r_row) {
        const uint32_t *t_in = KyBitmapRow(p_bitmap, y);
        for (uint32_t x = 0; x < p_bitmap->width; x++, r_row += 4) {
          r_row[t_place[0]] = uint8_t(t_in[x] >> 24);
          r_row[t_place[1]] = uint8_t(t_in[x] >> 16);
          r_row[t_place[2]] = uint8_t(t_in[x] >> 8);
          r_row[t_place[3]] = uint8_t(t_in[x]);
        }
      },
      r_byte_count);
}

bool KyImageExportIndexedPackedIndices(const KyIndexedBitmap *p_indexed, KyStream *p_stream,
                                       uint32_t &r_byte_count) {
  // More than 256 colors would need indices wider than the 8 bits PackedIndexBits can give.
  if (p_indexed == nullptr || p_indexed->color_count > 256) return false;
  uint32_t t_bits = PackedIndexBits(p_indexed->color_count);
  // The output has no header, so whoever reads it must know the size and index width already. Each
  // row starts on a fresh byte: 5 colors take 4 bits each, and a width of 5 gives (20 + 7) / 8 = 3
  // bytes.
  return NetpbmWrite(
      p_stream, "", (size_t(t_bits) * p_indexed->width + 7) / 8, p_indexed->height,
      [&](uint32_t y, uint8_t *r_row) {
        KyPackSamples(t_bits, p_indexed->data + size_t(y) * p_indexed->stride, r_row, p_indexed->width, true);
      },
      r_byte_count);
}

bool KyImageExportPackedIndices(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count) {
  KyIndexedBitmap *t_indexed = nullptr;
  // A failed conversion returns before anything is written. After a successful one, the temporary
  // indexed bitmap is destroyed whether or not the writing worked.
  if (p_bitmap == nullptr || !KyBitmapToIndexed(p_bitmap, t_indexed)) return false;
  bool t_done = KyImageExportIndexedPackedIndices(t_indexed, p_stream, r_byte_count);
  KyIndexedBitmapDestroy(t_indexed);
  return t_done;
}
