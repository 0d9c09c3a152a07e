// The compressed-image record and the legacy form inside it.
//
// Run-length code: packets of one control byte and data. Bit 7 set: a run,
// the one item after it repeated (control & 0x7F) times; clear: a literal of
// (control) items. An item is a byte, or a pixel written A R G B. The
// encoders never write a count of 0 and the decoders accept it (a run of 0
// still has its item).
//
// Shapes, by the number n of opaque colours: 0 (32-bit pixels, colour count
// 0), 1 to 8 (one 1-bit plane per colour), 9 to 16 (4-bit indices, the
// first pixel of a pair in the low nibble), 17 to 256 (8-bit indices); each
// with a 1-bit mask when some pixel is transparent. 1-bit rows are padded to
// 4 bytes (KyMaskRowBytes). With a transparent entry the colour table keeps
// it (white) as its last entry, one past the colour count.
//
// Decoding fills a cleared bitmap, so pixels that no code reaches stay
// transparent black, and it never writes past the bitmap: a packet that
// would overrun, or one cut short, fails the whole decode.
#include "images/compressed_image.h"

#include <cstring>

#include "core/assert.h"
#include "core/memory.h"

namespace {

// The low seven bits of a control byte hold the count, so a longer stretch is split. A run of 129
// equal bytes becomes 0xFF and the byte, then 0x82 and the byte again.
constexpr uint32_t kMaximumCount = 127;

// Code bytes for n items of the given size at worst: runs never grow, and a
// control byte of a literal comes at most once for every two items (a
// literal that does not end the input is followed by a run, or by the last
// item alone), plus the last one and one more.
uint64_t WorstCodeSize(uint64_t p_items, uint32_t p_item_bytes) { return p_items * p_item_bytes + p_items / 2 + 2; }

// Both overloads advance the caller's pointer, so EncodeRuns can write either item type with the
// same code and measure the result by pointer difference.
void PutItem(uint8_t *&x_out, uint8_t p_item) { *x_out++ = p_item; }
// The shifts fix the byte order of the code as A R G B on any machine; StoreItem is the inverse.
void PutItem(uint8_t *&x_out, uint32_t p_item) {
  x_out[0] = static_cast<uint8_t>(p_item >> 24);
  x_out[1] = static_cast<uint8_t>(p_item >> 16);
  x_out[2] = static_cast<uint8_t>(p_item >> 8);
  x_out[3] = static_cast<uint8_t>(p_item);
  x_out += 4;
}

// The two flavours differ in one rule: a byte literal takes the last byte
// in, a pixel literal leaves the last pixel to a literal of its own.
template <typename T>
bool EncodeRuns(const T *p_items, uint32_t p_count, bool p_join_last, uint8_t *&r_code, uint32_t &r_size) {
  // The block is sized for the worst case up front because the loop below writes without checking
  // for room. A worst case beyond 32 bits is refused, since r_size could not express it.
  uint64_t t_capacity = WorstCodeSize(p_count, sizeof(T));
  if (t_capacity > 0xFFFFFFFFu) return false;
  uint8_t *t_code = nullptr;
  if (!KyMemoryAllocate(static_cast<size_t>(t_capacity), t_code)) return false;
  uint8_t *t_out = t_code;
  uint32_t p = 0;
  while (p < p_count) {
    uint32_t t_length = 1;
    // Two equal items are enough to start a run. A single item left at the end goes to the literal
    // branch and becomes a literal of 1.
    if (p + 1 < p_count && p_items[p + 1] == p_items[p]) {
      while (t_length < kMaximumCount && p + t_length < p_count && p_items[p + t_length] == p_items[p]) t_length++;
      *t_out++ = static_cast<uint8_t>(0x80u | t_length);
      PutItem(t_out, p_items[p]);
    } else {
      // The literal stops before an item that equals its successor, so that pair can start a run:
      // A B C C gives a literal of A B, then a run of 2. For the last item p_join_last decides: A
      // B C is one literal of 3 as bytes, but a literal of 2 and a literal of 1 as pixels.
      for (uint32_t q = p + 1; q < p_count && t_length < kMaximumCount; q++, t_length++) {
        bool t_last = q + 1 == p_count;
        if (t_last ? !p_join_last : p_items[q + 1] == p_items[q]) break;
      }
      *t_out++ = static_cast<uint8_t>(t_length);
      for (uint32_t i = 0; i < t_length; i++) PutItem(t_out, p_items[p + i]);
    }
    p += t_length;
  }
  r_size = static_cast<uint32_t>(t_out - t_code);
  KY_ASSERT(r_size <= t_capacity);
  uint8_t *t_shrunk = t_code;
  // Empty input gives a size of 0 and keeps the small block unshrunk, so success still hands out a
  // block to free. If the shrink fails, the original block is still owned here and is freed.
  if (r_size != 0 && !KyMemoryReallocate(t_code, r_size, t_shrunk)) {
    KyMemoryFree(t_code);
    return false;
  }
  r_code = t_shrunk;
  return true;
}

// p_at counts items, not bytes. A pixel is assembled from its A R G B code bytes into a native
// 32-bit value, and memcpy stores it because the output is addressed as bytes.
void StoreItem(uint8_t *x_out, uint32_t p_at, const uint8_t *p_item, uint32_t p_item_bytes) {
  if (p_item_bytes == 1) {
    x_out[p_at] = *p_item;
    return;
  }
  uint32_t t_pixel = uint32_t{p_item[0]} << 24 | uint32_t{p_item[1]} << 16 | uint32_t{p_item[2]} << 8 | p_item[3];
  memcpy(x_out + size_t{p_at} * 4, &t_pixel, 4);
}

// Decodes items of 1 or 4 code bytes into room for p_capacity items;
// r_written says how many the code gave.
bool DecodeRuns(const uint8_t *p_code, uint32_t p_size, uint32_t p_item_bytes, uint8_t *r_out, uint32_t p_capacity,
                uint32_t &r_written) {
  uint32_t t_at = 0, t_written = 0;
  while (t_at < p_size) {
    // A run carries one item whatever its count, while a literal carries count items: 0x83 is
    // followed by one item and written three times, 0x03 is followed by three.
    uint32_t t_control = p_code[t_at++], t_count = t_control & 0x7Fu;
    bool t_run = (t_control & 0x80u) != 0;
    uint32_t t_data = t_run ? p_item_bytes : t_count * p_item_bytes;
    // Both checks come before anything is read or written. They compare against what remains, and
    // since t_written never passes p_capacity and t_at never passes p_size, the subtractions
    // cannot wrap.
    if (t_count > p_capacity - t_written || t_data > p_size - t_at) return false;
    for (uint32_t i = 0; i < t_count; i++)
      StoreItem(r_out, t_written + i, p_code + t_at + (t_run ? 0 : i * p_item_bytes), p_item_bytes);
    t_at += t_data;
    t_written += t_count;
  }
  // r_written is set only on success; it may be less than the capacity, and callers use it to tell
  // decoded items from untouched ones.
  r_written = t_written;
  return true;
}

// Rounds up to a multiple of 4: 5 becomes 8, while 8 and 0 stay as they are.
uint32_t PaddedRowBytes(uint32_t p_row_bytes) { return (p_row_bytes + 3) & ~3u; }

// Nothing to copy counts as success with a null copy, so optional pieces such as the mask need no
// test at the call. False means only that the allocation failed.
bool AllocateCopy(const void *p_bytes, size_t p_size, uint8_t *&r_copy) {
  r_copy = nullptr;
  if (p_bytes == nullptr || p_size == 0) return true;
  void *t_copy = nullptr;
  if (!KyMemoryAllocateCopy(p_bytes, p_size, t_copy)) return false;
  r_copy = static_cast<uint8_t *>(t_copy);
  return true;
}

// Owns a record while it is built; a record not taken is destroyed.
struct RecordUnderway {
  KyCompressedImage *record = nullptr;
  ~RecordUnderway() { KyCompressedImageDestroy(record); }
  // Hands ownership to the caller. Clearing the field leaves the destructor with null, which
  // KyCompressedImageDestroy accepts.
  KyCompressedImage *take() {
    KyCompressedImage *t_record = record;
    record = nullptr;
    return t_record;
  }
};

// Frees a temporary block when it goes.
struct Block {
  // A function that wants to keep the block must copy this pointer out and set it to null, as
  // KyIndexedBitmapToPlanes does, or the destructor frees it.
  uint8_t *bytes = nullptr;
  ~Block() { KyMemoryFree(bytes); }
  // Sizes above 32 bits are refused, so callers may narrow the same size to uint32_t afterwards.
  // Users rely on the block starting as zeros: EncodeIndices ORs nibbles into it and
  // EncodeAllTransparent encodes it unchanged. An empty image still asks for one element.
  bool allocate(uint64_t p_size) {
    return p_size <= 0xFFFFFFFFu && KyMemoryNewArray(p_size == 0 ? 1 : static_cast<size_t>(p_size), bytes);
  }
};

// KyCompressedImageDestroy frees color_count entries of planes, so entries not yet encoded must be
// null for a half-built record to be destroyed after a failure.
bool AllocatePlanes(KyCompressedImage *x_record, uint32_t p_count) {
  if (!KyMemoryNewArray(p_count, x_record->planes) || !KyMemoryNewArray(p_count, x_record->plane_sizes)) return false;
  x_record->color_count = p_count;
  return true;
}

// Works on whole bytes, so the padding bits at the end of each row are flipped along with the
// pixels.
void Invert(uint8_t *x_bytes, size_t p_length) {
  for (size_t i = 0; i < p_length; i++) x_bytes[i] = static_cast<uint8_t>(~x_bytes[i]);
}

// The colour table in the stored order: the transparent entry moved last.
bool CopyColorTable(const KyIndexedBitmap *p_indexed, bool p_transparent, KyCompressedImage *x_record) {
  // All entries are copied, including the transparent one that the record's color_count leaves
  // out. There must be at least one entry, or t_last would wrap; KyIndexedBitmapCompressLegacy
  // skips this call for an empty table.
  uint32_t t_entries = p_indexed->color_count;
  if (!KyMemoryNewArray(t_entries, x_record->colors)) return false;
  memcpy(x_record->colors, p_indexed->colors, sizeof(KyColor) * t_entries);
  uint32_t t_last = t_entries - 1;
  // The transparent entry and the last one trade places. With four entries and entry 1 transparent
  // the stored order is 0, 3, 2, 1, and EncodePlanes and EncodeIndices must renumber the pixels in
  // the same way.
  if (p_transparent && p_indexed->transparent_index != t_last) {
    KyColor t_moved = x_record->colors[p_indexed->transparent_index];
    x_record->colors[p_indexed->transparent_index] = x_record->colors[t_last];
    x_record->colors[t_last] = t_moved;
  }
  return true;
}

// Every pixel of the transparent entry clear, every other set.
bool EncodeMaskOfIndex(const KyIndexedBitmap *p_indexed, KyCompressedImage *x_record) {
  // One plane marks the pixels of the transparent entry with set bits; inverting it gives the
  // mask, in which a set bit means opaque.
  Block t_plane;
  uint32_t t_row_bytes = 0;
  if (!KyIndexedBitmapToPlanes(p_indexed, p_indexed->transparent_index, 1, t_plane.bytes, t_row_bytes)) return false;
  Invert(t_plane.bytes, size_t{t_row_bytes} * p_indexed->height);
  return KyRunLengthEncodeRows(t_plane.bytes, t_row_bytes, p_indexed->height, x_record->mask, x_record->mask_size);
}

// A colour count of 0 would be read back as 32-bit pixels, so an image with only a transparent
// entry is stored as one plane of clear bits under a mask of clear bits.
bool EncodeAllTransparent(const KyIndexedBitmap *p_indexed, KyCompressedImage *x_record) {
  Block t_rows;
  uint32_t t_row_bytes = KyMaskRowBytes(p_indexed->width);
  if (!t_rows.allocate(uint64_t{t_row_bytes} * p_indexed->height) ||
      !KyRunLengthEncodeRows(t_rows.bytes, t_row_bytes, p_indexed->height, x_record->mask, x_record->mask_size) ||
      !AllocatePlanes(x_record, 1))
    return false;
  // The plane and the mask have identical code but need separate blocks, because
  // KyCompressedImageDestroy frees each of them.
  x_record->plane_sizes[0] = x_record->mask_size;
  return AllocateCopy(x_record->mask, x_record->mask_size, x_record->planes[0]);
}

bool EncodePlanes(const KyIndexedBitmap *p_indexed, bool p_transparent, uint32_t p_opaque,
                  KyCompressedImage *x_record) {
  Block t_planes;
  uint32_t t_row_bytes = 0;
  // Planes are made for every entry, the transparent one included, since its plane becomes the
  // mask. Only p_opaque planes are stored in the record.
  if (!KyIndexedBitmapToPlanes(p_indexed, 0, p_indexed->color_count, t_planes.bytes, t_row_bytes) ||
      !AllocatePlanes(x_record, p_opaque))
    return false;
  size_t t_plane_bytes = size_t{t_row_bytes} * p_indexed->height;
  auto t_plane = [&](uint32_t p_entry) { return t_planes.bytes + p_entry * t_plane_bytes; };
  uint32_t t_last = p_indexed->color_count - 1;
  if (p_transparent) {
    // Inverting in place is harmless to the colours: the loop below never encodes this plane, as
    // it either puts the last entry in its slot or, when the transparent entry is the last, stops
    // before it.
    Invert(t_plane(p_indexed->transparent_index), t_plane_bytes);
    if (!KyRunLengthEncodeRows(t_plane(p_indexed->transparent_index), t_row_bytes, p_indexed->height,
                               x_record->mask, x_record->mask_size))
      return false;
  }
  for (uint32_t i = 0; i < p_opaque; i++) {
    // The last entry's plane takes the transparent entry's slot.
    uint32_t t_entry = p_transparent && i == p_indexed->transparent_index ? t_last : i;
    // With four entries and entry 1 transparent, the planes encoded are 0, 3 and 2, matching the
    // first three colours left by CopyColorTable.
    if (!KyRunLengthEncodeRows(t_plane(t_entry), t_row_bytes, p_indexed->height, x_record->planes[i],
                               x_record->plane_sizes[i]))
      return false;
  }
  return true;
}

bool EncodeIndices(const KyIndexedBitmap *p_indexed, bool p_transparent, uint32_t p_opaque,
                   KyCompressedImage *x_record) {
  // The choice goes by opaque colours, so 17 entries with one transparent still fit in nibbles.
  // DecodeIndices makes the same test on color_count, and the two must agree.
  bool t_nibbles = p_opaque <= 16;
  // An odd width rounds up, so each row starts on a fresh byte: 5 pixels take 3 bytes.
  uint32_t t_width = p_indexed->width, t_row_bytes = t_nibbles ? (t_width + 1) / 2 : t_width;
  Block t_rows;
  if (!t_rows.allocate(uint64_t{t_row_bytes} * p_indexed->height)) return false;
  // The last entry moves into the transparent entry's slot (index n itself
  // becomes 0 when it is the transparent one, its pixels being masked).
  uint32_t t_moved = p_indexed->transparent_index == p_opaque ? 0 : p_indexed->transparent_index;
  for (uint32_t y = 0; y < p_indexed->height; y++) {
    const uint8_t *t_in = p_indexed->data + size_t{y} * p_indexed->stride;
    uint8_t *t_out = t_rows.bytes + size_t{y} * t_row_bytes;
    for (uint32_t x = 0; x < t_width; x++) {
      // With 12 entries and entry 4 transparent, p_opaque is 11: pixels of index 11 become 4,
      // while the pixels that already had 4 are hidden by the mask. If entry 16 of 17 is the
      // transparent one, its pixels become 0, because 16 would not fit in a nibble.
      uint32_t t_index = p_transparent && t_in[x] == p_opaque ? t_moved : t_in[x];
      if (!t_nibbles)
        t_out[x] = static_cast<uint8_t>(t_index);
      else
        t_out[x / 2] |= static_cast<uint8_t>(t_index << ((x & 1) * 4));
    }
  }
  // The 32-bit product cannot overflow here, because the allocation above has already refused a
  // larger size.
  if (!KyRunLengthEncodeBytes(t_rows.bytes, static_cast<uint32_t>(t_row_bytes * p_indexed->height), x_record->data,
                              x_record->size))
    return false;
  // planes stays null in this form, so color_count serves only the colour table and
  // KyCompressedImageDestroy does not walk any planes.
  x_record->color_count = p_opaque;
  return !p_transparent || EncodeMaskOfIndex(p_indexed, x_record);
}

bool EncodePixels(const KyBitmap *p_bitmap, KyCompressedImage *x_record) {
  x_record->depth = 32;
  // The length passed is in bytes and covers the whole stride, so rows with padding would put
  // extra pixels into the code. KyCompressedImageCompressLegacy passes a copy when the stride
  // differs from the width.
  if (!KyRunLengthEncodePixels(p_bitmap->pixels, p_bitmap->stride * p_bitmap->height, x_record->data,
                               x_record->size))
    return false;
  if (!p_bitmap->has_transparency) return true;
  Block t_rows;
  uint32_t t_row_bytes = KyMaskRowBytes(p_bitmap->width);
  if (!t_rows.allocate(uint64_t{t_row_bytes} * p_bitmap->height)) return false;
  KyBitmapGetMaskRows(p_bitmap, t_rows.bytes, t_row_bytes, 0);
  return KyRunLengthEncodeRows(t_rows.bytes, t_row_bytes, p_bitmap->height, x_record->mask, x_record->mask_size);
}

// Takes the high byte of each 16-bit channel: red 0xFFFF, green 0x8000 and blue 0 give 0xFFFF8000.
uint32_t OpaqueColor(const KyColor &p_color) {
  return 0xFF000000u | uint32_t(p_color.red >> 8) << 16 | uint32_t(p_color.green >> 8) << 8 |
         uint32_t(p_color.blue >> 8);
}

// 32-bit pixels: those the code reaches are opaque unless a mask says
// otherwise.
bool DecodePixels(const KyCompressedImage *p_record, KyBitmap *x_bitmap) {
  uint32_t t_written = 0;
  if (!DecodeRuns(p_record->data, p_record->size, 4, reinterpret_cast<uint8_t *>(x_bitmap->pixels),
                  x_bitmap->width * x_bitmap->height, t_written))
    return false;
  // Only the t_written pixels that the code gave are made opaque, which leaves the rest
  // transparent. With a mask, DecodeInto sets the alpha afterwards.
  if (p_record->mask == nullptr)
    for (uint32_t i = 0; i < t_written; i++) x_bitmap->pixels[i] |= 0xFF000000u;
  return true;
}

bool DecodeIndices(const KyCompressedImage *p_record, KyBitmap *x_bitmap) {
  uint32_t t_width = x_bitmap->width, t_height = x_bitmap->height;
  bool t_nibbles = p_record->color_count <= 16;
  uint32_t t_row_bytes = t_nibbles ? (t_width + 1) / 2 : t_width;
  Block t_indices;
  uint32_t t_written = 0;
  // The block has room for one byte a pixel even when the code holds nibbles, because the
  // unpacking below expands in place.
  if (!t_indices.allocate(uint64_t{t_width} * t_height) ||
      !DecodeRuns(p_record->data, p_record->size, 1, t_indices.bytes, t_row_bytes * t_height, t_written))
    return false;
  // Pixels up to t_reached have their index; the rest stay clear.
  uint32_t t_reached = t_written;
  // The test for an empty row also keeps the two divisions by t_row_bytes below from dividing by
  // zero.
  if (t_nibbles && t_row_bytes != 0) {
    uint32_t t_rest = 2 * (t_written % t_row_bytes);
    // Turns packed bytes into pixels. At width 5 a row is 3 bytes, so 4 bytes written are one full
    // row and one byte more: 5 + 2 = 7 pixels.
    t_reached = t_written / t_row_bytes * t_width + (t_rest < t_width ? t_rest : t_width);
    // Rows go from the bottom up because each one expands to a place at or after its packed one.
    // At width 5, row 0 expands over bytes 0 to 4, and row 1 is still packed in bytes 3 to 5.
    for (uint32_t y = t_height; y-- > 0;)
      KyUnpackSamples(t_indices.bytes + size_t{y} * t_width, t_indices.bytes + size_t{y} * t_row_bytes, t_width, 4,
                      false);
  }
  // The table covers every value a byte can hold, so an index past the colour count reads 0,
  // transparent black, and not memory past the table.
  uint32_t t_table[256] = {};
  for (uint32_t i = 0; i < p_record->color_count; i++) t_table[i] = OpaqueColor(p_record->colors[i]);
  for (uint32_t i = 0; i < t_reached; i++) x_bitmap->pixels[i] = t_table[t_indices.bytes[i]];
  return true;
}

bool DecodeRowsInto(const uint8_t *p_code, uint32_t p_size, uint32_t p_row_bytes, uint32_t p_height, Block &x_rows) {
  // The same block serves each plane and then the mask, and decoding leaves bytes past the last
  // packet untouched. Without the clearing, a short code would show bits of the piece before it.
  memset(x_rows.bytes, 0, size_t{p_row_bytes} * p_height);
  return KyRunLengthDecodeRows(p_code, p_size, p_row_bytes, p_height, x_rows.bytes, p_row_bytes * p_height);
}

// Planes are decoded one at a time into the shared rows and applied before the next one overwrites
// them. A failure can leave x_bitmap partly painted; KyCompressedImageDecompress then destroys it.
bool DecodePlanes(const KyCompressedImage *p_record, KyBitmap *x_bitmap, Block &x_rows, uint32_t p_row_bytes) {
  for (uint32_t i = 0; i < p_record->color_count; i++) {
    if (!DecodeRowsInto(p_record->planes[i], p_record->plane_sizes[i], p_row_bytes, x_bitmap->height, x_rows))
      return false;
    KyBitmapSetFromMonochromeRows(x_bitmap, x_rows.bytes, p_row_bytes, OpaqueColor(p_record->colors[i]));
  }
  return true;
}

// A code of some bytes must have them.
bool Present(const uint8_t *p_code, uint32_t p_size) { return p_code != nullptr || p_size == 0; }

bool Consistent(const KyCompressedImage *p_record) {
  uint32_t t_count = p_record->color_count;
  // The limit of 256 protects the fixed table in DecodeIndices. Records in a file format such as
  // GIF or PNG are turned away, as their data is not this code.
  if (p_record->compression != kKyImageCompressionNone || t_count > 256 || (t_count != 0 && p_record->colors == nullptr))
    return false;
  if (!Present(p_record->mask, p_record->mask_size) || !Present(p_record->data, p_record->size)) return false;
  // Only 1 to 8 colours use planes; the other shapes may leave both arrays null.
  if (t_count == 0 || t_count > 8) return true;
  if (p_record->planes == nullptr || p_record->plane_sizes == nullptr) return false;
  for (uint32_t i = 0; i < t_count; i++)
    if (!Present(p_record->planes[i], p_record->plane_sizes[i])) return false;
  return true;
}

bool DecodeInto(const KyCompressedImage *p_record, KyBitmap *x_bitmap) {
  if (!Consistent(p_record)) return false;
  Block t_rows;
  uint32_t t_row_bytes = KyMaskRowBytes(x_bitmap->width);
  // DecodePlanes and the mask step both expect x_rows to be allocated already. The other shapes
  // without a mask do not need it.
  if ((p_record->mask != nullptr || (p_record->color_count != 0 && p_record->color_count <= 8)) &&
      !t_rows.allocate(uint64_t{t_row_bytes} * x_bitmap->height))
    return false;
  bool t_decoded = p_record->color_count == 0  ? DecodePixels(p_record, x_bitmap)
                   : p_record->color_count > 8 ? DecodeIndices(p_record, x_bitmap)
                                               : DecodePlanes(p_record, x_bitmap, t_rows, t_row_bytes);
  if (!t_decoded) return false;
  // The mask comes last because the colour decoders write opaque pixels, which would undo any
  // alpha set earlier.
  if (p_record->mask != nullptr) {
    if (!DecodeRowsInto(p_record->mask, p_record->mask_size, t_row_bytes, x_bitmap->height, t_rows)) return false;
    KyMaskRowsToAlpha(x_bitmap->pixels, x_bitmap->stride, t_rows.bytes, t_row_bytes, 0, x_bitmap->width,
                      x_bitmap->height);
  }
  // The transparency flags describe the pixels, so they are worked out only after the mask has had
  // its effect.
  KyBitmapCheckTransparency(x_bitmap);
  return true;
}

}  // namespace

bool KyCompressedImageCreate(KyImageCompression p_compression, KyCompressedImage *&r_record) {
  KyCompressedImage *t_record = KyNew<KyCompressedImage>();
  if (t_record == nullptr) return false;
  *t_record = KyCompressedImage{};
  t_record->compression = p_compression;
  // r_record is written only on success, so a caller's null pointer stays null after a failure.
  r_record = t_record;
  return true;
}

void KyCompressedImageDestroy(KyCompressedImage *p_record) {
  if (p_record == nullptr) return;
  KyMemoryFree(p_record->data);
  // The plane codes must go before the array that holds their pointers. Records of the other
  // shapes have a colour count but no planes, hence the test.
  if (p_record->planes != nullptr)
    for (uint32_t i = 0; i < p_record->color_count; i++) KyMemoryFree(p_record->planes[i]);
  KyMemoryFree(p_record->planes);
  KyMemoryFree(p_record->plane_sizes);
  KyMemoryFree(p_record->colors);
  KyMemoryFree(p_record->mask);
  delete p_record;
}

bool KyCompressedImageCopy(const KyCompressedImage *p_record, KyCompressedImage *&r_copy) {
  // Every early return below drops the partial copy through this holder, so the pieces already
  // copied are freed with it.
  RecordUnderway t_copy;
  if (p_record == nullptr || !KyCompressedImageCreate(p_record->compression, t_copy.record)) return false;
  KyCompressedImage *t_record = t_copy.record;
  t_record->width = p_record->width;
  t_record->height = p_record->height;
  t_record->depth = p_record->depth;
  t_record->size = p_record->size;
  t_record->mask_size = p_record->mask_size;
  if (!AllocateCopy(p_record->data, p_record->size, t_record->data) ||
      !AllocateCopy(p_record->mask, p_record->mask_size, t_record->mask))
    return false;
  uint32_t t_count = p_record->color_count;
  uint8_t *t_colors = nullptr;
  if (!AllocateCopy(p_record->colors, sizeof(KyColor) * t_count, t_colors)) return false;
  t_record->colors = reinterpret_cast<KyColor *>(t_colors);
  t_record->color_count = t_count;
  // Plane codes are copied one by one, each into a block of its own, so the copy shares no memory
  // with the source.
  if (p_record->planes != nullptr && p_record->plane_sizes != nullptr && t_count != 0) {
    if (!AllocatePlanes(t_record, t_count)) return false;
    for (uint32_t i = 0; i < t_count; i++) {
      t_record->plane_sizes[i] = p_record->plane_sizes[i];
      if (!AllocateCopy(p_record->planes[i], p_record->plane_sizes[i], t_record->planes[i])) return false;
    }
  }
  r_copy = t_copy.take();
  return true;
}

bool KyCompressedImageCompressLegacy(const KyBitmap *p_bitmap, KyCompressedImage *&r_record) {
  KyIndexedBitmap *t_indexed = nullptr;
  // The indexed shapes are tried first. A bitmap that cannot be turned into an indexed one falls
  // through to 32-bit pixels.
  if (KyBitmapToIndexed(p_bitmap, t_indexed)) {
    bool t_done = KyIndexedBitmapCompressLegacy(t_indexed, r_record);
    KyIndexedBitmapDestroy(t_indexed);
    return t_done;
  }
  // The pixel code reads whole rows without padding.
  KyBitmap *t_packed = nullptr;
  if (p_bitmap->stride != p_bitmap->width * 4u && !KyBitmapCopy(p_bitmap, t_packed)) return false;
  RecordUnderway t_record;
  bool t_done = KyCompressedImageCreate(kKyImageCompressionNone, t_record.record) &&
                EncodePixels(t_packed != nullptr ? t_packed : p_bitmap, t_record.record);
  KyBitmapDestroy(t_packed);
  if (!t_done) return false;
  t_record.record->width = p_bitmap->width;
  t_record.record->height = p_bitmap->height;
  r_record = t_record.take();
  return true;
}

bool KyIndexedBitmapCompressLegacy(const KyIndexedBitmap *p_indexed, KyCompressedImage *&r_record) {
  RecordUnderway t_record;
  if (!KyCompressedImageCreate(kKyImageCompressionNone, t_record.record)) return false;
  KyCompressedImage *t_out = t_record.record;
  t_out->width = p_indexed->width;
  t_out->height = p_indexed->height;
  t_out->depth = 8;
  bool t_transparent = KyIndexedBitmapHasTransparency(p_indexed);
  // The shape depends on this count: 9 entries with one transparent leave 8 and use planes, while
  // 9 opaque entries use 4-bit indices.
  uint32_t t_opaque = p_indexed->color_count - (t_transparent ? 1 : 0);
  bool t_done = true;
  // With no entries at all the record keeps only its size and depth. It decodes as 32-bit pixels
  // with no code, which gives a fully transparent bitmap.
  if (p_indexed->color_count != 0) {
    t_done = (t_opaque == 0   ? EncodeAllTransparent(p_indexed, t_out)
              : t_opaque <= 8 ? EncodePlanes(p_indexed, t_transparent, t_opaque, t_out)
                              : EncodeIndices(p_indexed, t_transparent, t_opaque, t_out)) &&
             CopyColorTable(p_indexed, t_transparent, t_out);
  }
  if (!t_done) return false;
  r_record = t_record.take();
  return true;
}

bool KyCompressedImageDecompress(const KyCompressedImage *p_record, KyBitmap *&r_bitmap) {
  KyBitmap *t_bitmap = nullptr;
  if (p_record == nullptr || !KyBitmapCreate(p_record->width, p_record->height, t_bitmap)) return false;
  // The new bitmap is handed out only after a complete decode; r_bitmap is not touched on failure.
  if (!DecodeInto(p_record, t_bitmap)) {
    KyBitmapDestroy(t_bitmap);
    return false;
  }
  r_bitmap = t_bitmap;
  return true;
}

bool KyRunLengthEncodeBytes(const uint8_t *p_bytes, uint32_t p_length, uint8_t *&r_code, uint32_t &r_size) {
  return EncodeRuns(p_bytes, p_length, true, r_code, r_size);
}

bool KyRunLengthDecodeBytes(const uint8_t *p_code, uint32_t p_size, uint8_t *r_buffer, uint32_t p_capacity) {
  uint32_t t_written;
  return DecodeRuns(p_code, p_size, 1, r_buffer, p_capacity, t_written);
}

bool KyRunLengthEncodePixels(const uint32_t *p_pixels, uint32_t p_byte_length, uint8_t *&r_code, uint32_t &r_size) {
  // The length is in bytes, and a remainder of less than one pixel is dropped by the division.
  return EncodeRuns(p_pixels, p_byte_length / 4, false, r_code, r_size);
}

bool KyRunLengthDecodePixels(const uint8_t *p_code, uint32_t p_size, uint32_t *r_pixels, uint32_t p_capacity) {
  uint32_t t_written;
  // p_capacity is in bytes here as well, while DecodeRuns counts items.
  return DecodeRuns(p_code, p_size, 4, reinterpret_cast<uint8_t *>(r_pixels), p_capacity / 4, t_written);
}

bool KyRunLengthEncodeRows(const uint8_t *p_rows, uint32_t p_row_bytes, uint32_t p_row_count, uint8_t *&r_code,
                           uint32_t &r_size) {
  uint32_t t_padded = PaddedRowBytes(p_row_bytes);
  uint64_t t_length = uint64_t{t_padded} * p_row_count;
  if (t_length > 0xFFFFFFFFu) return false;
  // Rows that already have the stored length are encoded directly, without a copy. In both cases
  // all rows form one stream, so a run may continue from one row into the next.
  if (t_padded == p_row_bytes) return KyRunLengthEncodeBytes(p_rows, static_cast<uint32_t>(t_length), r_code, r_size);
  Block t_rows;
  if (!t_rows.allocate(t_length)) return false;
  for (uint32_t y = 0; y < p_row_count; y++)
    memcpy(t_rows.bytes + size_t{y} * t_padded, p_rows + size_t{y} * p_row_bytes, p_row_bytes);
  return KyRunLengthEncodeBytes(t_rows.bytes, static_cast<uint32_t>(t_length), r_code, r_size);
}

bool KyRunLengthDecodeRows(const uint8_t *p_code, uint32_t p_size, uint32_t p_row_bytes, uint32_t p_row_count,
                           uint8_t *r_rows, uint32_t p_capacity) {
  uint32_t t_padded = PaddedRowBytes(p_row_bytes);
  uint64_t t_length = uint64_t{t_padded} * p_row_count;
  // The caller's buffer needs room only for the unpadded rows; the padded length is what the code
  // may fill.
  if (uint64_t{p_row_bytes} * p_row_count > p_capacity || t_length > 0xFFFFFFFFu) return false;
  if (t_padded == p_row_bytes) return KyRunLengthDecodeBytes(p_code, p_size, r_rows, static_cast<uint32_t>(t_length));
  Block t_rows;
  uint32_t t_written = 0;
  if (!t_rows.allocate(t_length) ||
      !DecodeRuns(p_code, p_size, 1, t_rows.bytes, static_cast<uint32_t>(t_length), t_written))
    return false;
  // Only what the code reached is delivered.
  for (uint32_t y = 0; y < p_row_count && uint64_t{y} * t_padded < t_written; y++) {
    // With rows of 5 bytes padded to 8 and 11 bytes written, row 0 is copied whole and row 1 has 3
    // bytes reached, so only those 3 are copied.
    uint32_t t_reached = t_written - y * t_padded;
    memcpy(r_rows + size_t{y} * p_row_bytes, t_rows.bytes + size_t{y} * t_padded,
           t_reached < p_row_bytes ? t_reached : p_row_bytes);
  }
  return true;
}

bool KyIndexedBitmapToPlanes(const KyIndexedBitmap *p_indexed, uint32_t p_first, uint32_t p_count,
                             uint8_t *&r_planes, uint32_t &r_row_bytes) {
  uint32_t t_row_bytes = KyMaskRowBytes(p_indexed->width);
  size_t t_plane_bytes = size_t{t_row_bytes} * p_indexed->height;
  Block t_planes;
  if (!t_planes.allocate(uint64_t{t_plane_bytes} * p_count)) return false;
  for (uint32_t y = 0; y < p_indexed->height; y++) {
    const uint8_t *t_in = p_indexed->data + size_t{y} * p_indexed->stride;
    uint8_t *t_row = t_planes.bytes + size_t{y} * t_row_bytes;
    for (uint32_t x = 0; x < p_indexed->width; x++) {
      // An index below p_first wraps to a huge number, so one comparison rejects indices on both
      // sides of the range. The leftmost pixel is the high bit: x = 9 sets 0x40 in the row's
      // second byte.
      uint32_t t_plane = t_in[x] - p_first;  // wraps below p_first
      if (t_plane < p_count) t_row[t_plane * t_plane_bytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
  r_planes = t_planes.bytes;
  t_planes.bytes = nullptr;
  r_row_bytes = t_row_bytes;
  return true;
}

void KyPackSamples(uint32_t p_bits, const uint8_t *p_samples, uint8_t *r_bytes, uint32_t p_count,
                   bool p_most_significant_first) {
  // p_bits must be 1, 2, 4 or 8, so that samples fill a byte exactly. Bits of a sample above that
  // width are cut off by the mask.
  uint32_t t_per_byte = 8 / p_bits, t_mask = (1u << p_bits) - 1;
  uint32_t t_byte = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    uint32_t t_slot = i % t_per_byte;
    // Two-bit samples 1, 2, 3, 0 pack to 0x6C from the high end and to 0x39 from the low end.
    uint32_t t_shift = p_most_significant_first ? 8 - p_bits * (t_slot + 1) : p_bits * t_slot;
    t_byte |= (p_samples[i] & t_mask) << t_shift;
    // The last byte is written even when it is only partly filled, with its unused bits zero.
    if (t_slot + 1 == t_per_byte || i + 1 == p_count) {
      r_bytes[i / t_per_byte] = static_cast<uint8_t>(t_byte);
      t_byte = 0;
    }
  }
}

void KyUnpackSamples(uint8_t *r_samples, const uint8_t *p_bytes, uint32_t p_count, uint32_t p_bits,
                     bool p_most_significant_first) {
  uint32_t t_per_byte = 8 / p_bits, t_mask = (1u << p_bits) - 1;
  // Going backwards, sample i is written at or after the byte it came from, so packed bytes still
  // to be read are not overwritten when both pointers are the same.
  for (uint32_t i = p_count; i-- > 0;) {
    uint32_t t_slot = i % t_per_byte;
    uint32_t t_shift = p_most_significant_first ? 8 - p_bits * (t_slot + 1) : p_bits * t_slot;
    r_samples[i] = static_cast<uint8_t>((p_bytes[i / t_per_byte] >> t_shift) & t_mask);
  }
}
