/*
 * Turns the bytes of a HyperCard stack into the records of a KyHyperCardFile. KyHyperCardReadFile
 * gathers a stream and hands it to KyHyperCardReadBytes, which tells a bare data fork from
 * MacBinary and BinHex, then walks the data fork's blocks and after them the resource fork. The
 * STAK block sets the layout, 1 or 2, by which later blocks choose their field offsets, so it has
 * to be read before them. Strings pass through KyHyperCardConvertText, and bounds are checked by
 * KyHcView reads that report failure. KyHyperCardFindFont and KyHyperCardFindStyle search the
 * finished tables.
 */
#include "import/hypercard/hc_reader.h"

#include <cmath>
#include <cstring>

#include "core/cstring.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "import/hypercard/hc_binhex.h"
#include "import/hypercard/hc_status.h"

namespace {

// Packs four characters with the first in the highest byte, so "STAK" gives 0x5354414B and can
// stand as a case label against a block's type word. The casts through uint8_t keep a character
// above 0x7F from spreading its sign into the higher bytes.
constexpr uint32_t FourCC(const char (&p_code)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(p_code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p_code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p_code[2])) << 8) | static_cast<uint8_t>(p_code[3]);
}

// Converts the zero-terminated text at p_offset and sets r_next to the byte after its terminator:
// a four-letter name at 30 gives 35. When no text can be found there it fails and leaves r_next
// alone.
bool Text(const KyHcView &p_view, size_t p_offset, bool p_script, KyOwnedBlock<char> &r_text, size_t &r_next) {
  size_t t_length = 0;
  if (!p_view.text(p_offset, t_length)) return false;
  r_next = p_offset + t_length + 1;
  return KyHyperCardConvertText(p_view.data + p_offset, t_length, p_script, r_text, nullptr);
}

// Fills the fields buttons and fields have in common from one part record, whose offsets are the
// same in both layouts. The numbers go through locals where the record's type differs from the
// stored one.
bool ReadPart(KyHyperCardPart &x_part, const KyHcView &p_part) {
  uint8_t t_high = 0, t_low = 0;
  int16_t t_top = 0, t_left = 0, t_bottom = 0, t_right = 0, t_font = 0;
  uint8_t t_style = 0, t_align = 0;
  if (!p_part.i16(2, x_part.part_id) || !p_part.u8(5, t_high) || !p_part.i16(6, t_top) || !p_part.i16(8, t_left) ||
      !p_part.i16(10, t_bottom) || !p_part.i16(12, t_right) || !p_part.u8(14, t_low) || !p_part.u8(15, t_style) ||
      !p_part.u16(16, x_part.label_width) || !p_part.u16(18, x_part.icon_id) || !p_part.u8(20, t_align) ||
      !p_part.i16(22, t_font) || !p_part.u16(24, x_part.text_size) || !p_part.u16(26, x_part.mac_text_style) ||
      !p_part.u16(28, x_part.text_height))
    return false;
  // The flag bytes are not neighbours in the record: the one at 5 becomes the high half and the
  // one at 14 the low half, so 0x80 and 0x05 give 0x8005.
  x_part.flags = static_cast<uint16_t>((t_high << 8) | t_low);
  x_part.style = static_cast<int8_t>(t_style);
  x_part.text_align = static_cast<int8_t>(t_align);
  x_part.text_font = t_font;
  x_part.text_style = KyHyperCardConvertStyle(x_part.mac_text_style);
  x_part.rect.x = t_left;
  x_part.rect.y = t_top;
  // Right and bottom count as inside the part here, hence the added one: left 10 and right 109
  // make a width of 100.
  x_part.rect.width = t_right - t_left + 1;
  x_part.rect.height = t_bottom - t_top + 1;
  size_t t_next = 0;
  if (!Text(p_part, 30, false, x_part.name, t_next)) return false;
  size_t t_after = 0;
  // The script follows the name directly. A record that ends with the name has no script, which is
  // not an error.
  if (t_next < p_part.size && !Text(p_part, t_next, true, x_part.script, t_after)) return false;
  return true;
}

// One part content at p_offset; r_next is where the next one starts.
bool KyHyperCardReadContent(KyHyperCardContent &x_content, const KyHcView &p_layer, size_t p_offset, int p_layout,
                            size_t &r_next) {
  int16_t t_id = 0;
  if (!p_layer.i16(p_offset, t_id)) return false;
  x_content.background = t_id < 0;
  x_content.part_id = static_cast<int16_t>(t_id < 0 ? -t_id : t_id);
  // Layout 1 stores just the id and a zero-terminated text, with no length and no style runs, so
  // the next content starts right after the terminator.
  if (p_layout == 1) {
    size_t t_length = 0;
    if (!p_layer.text(p_offset + 2, t_length)) return false;
    r_next = p_offset + 2 + t_length + 1;
    return KyHyperCardConvertText(p_layer.data + p_offset + 2, t_length, false, x_content.text, &x_content.text_length);
  }
  uint16_t t_length = 0;
  KyHcView t_data;
  if (!p_layer.u16(p_offset + 2, t_length) || !p_layer.sub(p_offset + 4, t_length, t_data)) return false;
  // The stored length leaves out the padding byte that keeps contents on even offsets: a length of
  // 5 takes up 6 bytes, so the next content starts at p_offset + 10.
  r_next = p_offset + 4 + ((t_length + 1u) & ~1u);
  // Without style runs a single marker byte precedes the text, so the text starts at 1.
  size_t t_text_start = 1;
  // A set top bit in the first byte means the data opens with a style table. The low 15 bits of
  // its first word are the table's size, counting that word itself.
  if (t_length != 0 && (t_data.data[0] & 0x80) != 0) {
    uint16_t t_style_size = 0;
    if (!t_data.u16(0, t_style_size)) return false;
    t_style_size = static_cast<uint16_t>(t_style_size & 0x7FFF);
    if (t_style_size < 2 || t_style_size > t_length) return false;
    // Each run is two 16-bit numbers, kept side by side in runs. A table size of 10 gives (10 - 2)
    // / 4 = 2 runs, read as four numbers at offsets 2, 4, 6 and 8, and the text then starts at 10.
    x_content.run_count = (t_style_size - 2u) / 4u;
    if (x_content.run_count != 0) {
      x_content.runs.reset(KyNewArray<uint16_t>(x_content.run_count * 2u));
      if (x_content.runs == nullptr) return false;
      for (uint32_t i = 0; i < x_content.run_count * 2u; i++) x_content.runs[i] = t_data.u16or0(2 + 2 * i);
    }
    t_text_start = t_style_size;
  }
  size_t t_text_length = 0;
  if (t_length == 0) {
    t_text_start = 0;  // no bytes: empty text
  } else {
    t_data.text(t_text_start, t_text_length);
  }
  return KyHyperCardConvertText(t_data.data + t_text_start, t_text_length, false, x_content.text,
                                &x_content.text_length);
}

// Cards and backgrounds: the offsets of the layout, then parts, contents,
// name and script.
struct LayerOffsets {
  // Byte offsets within a CARD or BKGD block. They differ by block type and layout, so ReadLayer
  // takes them as data; the tables in ReadBlocks hold one row for each layout.
  size_t bitmap, flags, background, part_count, content_count, parts;
};

// Reads a card or background in stored order. Parts, contents, name and script have no directory,
// so each starts where the one before ended, and t_at has to be right after every step. p_card_id
// is stamped on the contents; backgrounds pass 0. False makes ReadBlocks give up the whole file.
bool ReadLayer(KyHyperCardFile &x_file, KyHyperCardLayer &x_layer, const KyHcView &p_block, const LayerOffsets &p_at,
               bool p_card, uint32_t p_card_id) {
  uint16_t t_parts = 0, t_contents = 0;
  if (!p_block.u32(8, x_layer.id) || !p_block.u32(p_at.bitmap, x_layer.bitmap_id) ||
      !p_block.u8(p_at.flags, x_layer.flags) || !p_block.u16(p_at.part_count, t_parts) ||
      !p_block.u16(p_at.content_count, t_contents))
    return false;
  x_file.noteid(x_layer.id);
  x_layer.part_count = t_parts;
  if (t_parts != 0) {
    // part_types keeps the stored order of the parts, which is lost once buttons and fields go
    // into separate lists.
    x_layer.part_types.reset(KyNewArray<uint16_t>(t_parts));
    if (x_layer.part_types == nullptr) return false;
  }
  size_t t_at = p_at.parts;
  for (uint16_t i = 0; i < t_parts; i++) {
    uint16_t t_size = 0;
    uint8_t t_type = 0;
    KyHcView t_part;
    // A part shorter than its fixed fields would never move the position on.
    if (!p_block.u16(t_at, t_size) || t_size < 30 || !p_block.sub(t_at, t_size & ~1u, t_part) || !t_part.u8(4, t_type))
      return false;
    x_layer.part_types[i] = t_type;
    if (t_type == 1) {
      std::unique_ptr<KyHyperCardButtonPart> t_button = KyMakeOwned<KyHyperCardButtonPart>();
      if (t_button == nullptr || !ReadPart(*t_button, t_part)) return false;
      x_layer.buttons.append(std::move(t_button));
    } else if (t_type == 2) {
      std::unique_ptr<KyHyperCardFieldPart> t_field = KyMakeOwned<KyHyperCardFieldPart>();
      if (t_field == nullptr || !ReadPart(*t_field, t_part)) return false;
      x_layer.fields.append(std::move(t_field));
    } else {
      // An unknown part type is reported but not fatal, because its size is known and the loop can
      // step over it. Its type still stands in part_types, so readers of that array may meet
      // values other than 1 and 2.
      KyHyperCardStatusAdd(p_card ? "Error: Unknown object type %x" : "Error: bad object type %x", t_type);
    }
    // Has to match the size given to sub above: an odd size is rounded down, so 45 moves on by 44.
    t_at += t_size & ~1u;
  }
  for (uint16_t i = 0; i < t_contents; i++) {
    std::unique_ptr<KyHyperCardContent> t_content = KyMakeOwned<KyHyperCardContent>();
    size_t t_next = 0;
    if (t_content == nullptr || !KyHyperCardReadContent(*t_content, p_block, t_at, x_file.layout, t_next)) return false;
    t_content->card_id = p_card_id;
    x_layer.contents.append(std::move(t_content));
    t_at = t_next;
  }
  size_t t_next = t_at;
  // The name and script may be absent when the block ends after the contents. t_next starts equal
  // to t_at, so a missing name leaves the script test failing as well.
  if (t_at < p_block.size && !Text(p_block, t_at, false, x_layer.name, t_next)) return false;
  size_t t_after = 0;
  if (t_next < p_block.size && !Text(p_block, t_next, true, x_layer.script, t_after)) return false;
  return true;
}

// Reads top, left, bottom and right and widens the rectangle to 32-pixel columns. Left 40 and
// right 70 give x = 32 and width (70 - 32 + 31) & ~31 = 64, covering 32 to 95. The mask rounds
// downwards for negative edges too, so -5 becomes -32. Reversed edges yield a size of zero, not a
// negative one.
KyHyperCardRect PictureRect(const KyHcView &p_block, size_t p_at) {
  int16_t t_top = p_block.u16or0(p_at), t_left = p_block.u16or0(p_at + 2);
  int16_t t_bottom = p_block.u16or0(p_at + 4), t_right = p_block.u16or0(p_at + 6);
  KyHyperCardRect t_rect;
  t_rect.x = t_left & ~31;
  int32_t t_width = (t_right - t_rect.x + 31) & ~31;
  t_rect.y = t_top;
  t_rect.width = t_width > 0 ? t_width : 0;
  t_rect.height = t_bottom > t_top ? t_bottom - t_top : 0;
  return t_rect;
}

// Mask rows set from the stored left edge to the right edge (exclusive) of
// the mask rectangle, which is widened to 32-pixel columns.
bool FillMask(KyHyperCardBitmap &x_bitmap, uint16_t p_left, uint16_t p_right) {
  const KyHyperCardRect &t_rect = x_bitmap.mask_rect;
  const uint32_t t_row_bytes = KyHyperCardRowBytes(t_rect.width);
  const size_t t_size = static_cast<size_t>(t_row_bytes) * t_rect.height;
  uint8_t *t_rows = nullptr;
  if (!KyMemoryAllocate(t_size, t_rows)) return false;
  memset(t_rows, 0, t_size);
  // The edges are turned into columns of the widened rectangle. With x = 32, stored edges 40 and
  // 70 give 8 and 38, so bits 8 to 37 of each row are set, the leftmost pixel being a byte's
  // highest bit. The loop clips both ends to the row, which keeps writes inside the block.
  const int32_t t_from = static_cast<int16_t>(p_left) - t_rect.x;
  const int32_t t_to = static_cast<int16_t>(p_right) - t_rect.x;
  for (int32_t y = 0; y < t_rect.height; y++)
    for (int32_t x = t_from < 0 ? 0 : t_from; x < t_to && x < t_rect.width; x++)
      t_rows[static_cast<size_t>(y) * t_row_bytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  x_bitmap.mask.reset(t_rows);
  x_bitmap.mask_row_bytes = t_row_bytes;
  return true;
}

// Reads the two rectangles, then the mask data and the image data, which lie one after the other.
// Layout 2 has these fields four bytes further on than layout 1. Decoding uses x_file.patterns as
// work space or input shared between calls, so it takes the whole file record.
bool KyHyperCardReadBitmap(KyHyperCardFile &x_file, KyHyperCardBitmap &x_bitmap, const KyHcView &p_block) {
  const bool t_one = x_file.layout == 1;
  if (!p_block.u32(8, x_bitmap.id)) return false;
  x_file.noteid(x_bitmap.id);
  x_bitmap.mask_rect = PictureRect(p_block, t_one ? 28 : 32);
  x_bitmap.image_rect = PictureRect(p_block, t_one ? 36 : 40);
  // Cards are far smaller; a damaged rectangle would ask for gigabytes.
  for (KyHyperCardRect *t_rect : {&x_bitmap.mask_rect, &x_bitmap.image_rect})
    if (t_rect->width > kKyHyperCardLargestPicture || t_rect->height > kKyHyperCardLargestPicture) {
      // An oversized rectangle is reported and reset without failing the read, so one damaged
      // picture need not cost the rest of the stack.
      KyHyperCardStatusAdd("Error: picture %u is %d by %d", x_bitmap.id, t_rect->width, t_rect->height);
      *t_rect = KyHyperCardRect();
    }
  uint32_t t_mask_size = 0;
  if (!p_block.u32(t_one ? 52 : 56, t_mask_size)) return false;
  KyHcView t_data = p_block.from(t_one ? 60 : 64);
  // Limits the mask size to the bytes present, which keeps the decoder inside the block and makes
  // the image's start, t_mask_size bytes in, a valid position.
  if (t_mask_size > t_data.size) t_mask_size = static_cast<uint32_t>(t_data.size);
  if (t_mask_size != 0 && x_bitmap.mask_rect.width != 0 && x_bitmap.mask_rect.height != 0) {
    if (!KyHyperCardDecodeBitmap(t_data.data, t_mask_size, x_bitmap.mask_rect.width, x_bitmap.mask_rect.height,
                                 x_file.patterns, x_bitmap.mask))
      return false;
    x_bitmap.mask_row_bytes = KyHyperCardRowBytes(x_bitmap.mask_rect.width);
  } else if (x_bitmap.mask_rect.width != 0 && x_bitmap.mask_rect.height != 0) {
    // A mask rectangle without mask data masks the whole rectangle.
    if (!FillMask(x_bitmap, p_block.u16or0(t_one ? 30 : 34), p_block.u16or0(t_one ? 34 : 38))) return false;
  }
  if (x_bitmap.image_rect.width != 0 && x_bitmap.image_rect.height != 0) {
    // The image data starts after the mask bytes even when the mask itself was not decoded.
    KyHcView t_image = t_data.from(t_mask_size);
    if (!KyHyperCardDecodeBitmap(t_image.data, static_cast<uint32_t>(t_image.size), x_bitmap.image_rect.width,
                                 x_bitmap.image_rect.height, x_file.patterns, x_bitmap.image))
      return false;
    x_bitmap.image_row_bytes = KyHyperCardRowBytes(x_bitmap.image_rect.width);
  }
  return true;
}

// Reads the font numbers and names to which parts and styles refer. An entry that cannot be read
// ends the table without an error, and the fonts before it are kept.
bool ReadFontTable(KyHyperCardFile &x_file, const KyHcView &p_block) {
  uint16_t t_count = p_block.u16or0(18);
  if (t_count == 0) return true;
  // Bounds the allocation by the block's size, since a damaged count could ask for far more
  // entries than the block can hold.
  if (t_count > p_block.size / 2) t_count = static_cast<uint16_t>(p_block.size / 2);
  x_file.fonts.reset(KyNewArray<KyHyperCardFont>(t_count));
  if (x_file.fonts == nullptr) return false;
  size_t t_at = 24;
  x_file.font_count = 0;
  for (uint16_t i = 0; i < t_count; i++) {
    // Entries are read straight into the next free slot and counted after both fields succeed, so
    // a half-read one stays outside font_count.
    KyHyperCardFont &t_font = x_file.fonts[x_file.font_count];
    size_t t_next = 0;
    if (!p_block.u16(t_at, t_font.number) || !Text(p_block, t_at + 2, false, t_font.name, t_next)) break;
    x_file.font_count++;
    // Entries start on even offsets. With number at 24 and "Geneva" at 26, the terminator is at
    // 32, t_next is 33 and the next entry starts at 34.
    t_at = (t_next + 1u) & ~static_cast<size_t>(1);
  }
  return true;
}

// Reads fixed records of 24 bytes, the first at offset 26. As in the font table, a truncated
// record ends the loop and the complete ones before it remain.
bool ReadStyleTable(KyHyperCardFile &x_file, const KyHcView &p_block) {
  uint16_t t_count = p_block.u16or0(18);
  if (t_count == 0) return true;
  if (t_count > p_block.size / 24) t_count = static_cast<uint16_t>(p_block.size / 24);
  // The limit above can bring the count down to 0 for a block under 24 bytes, so at least one slot
  // is allocated.
  x_file.styles.reset(KyNewArray<KyHyperCardStyle>(t_count == 0 ? 1 : t_count));
  if (x_file.styles == nullptr) return false;
  x_file.style_count = 0;
  for (uint16_t i = 0; i < t_count; i++) {
    size_t t_at = 26 + 24u * i;
    KyHyperCardStyle &t_style = x_file.styles[x_file.style_count];
    uint16_t t_mac = 0;
    if (!p_block.u16(t_at, t_style.number) || !p_block.i16(t_at + 10, t_style.font) || !p_block.u16(t_at + 12, t_mac) ||
        !p_block.i16(t_at + 14, t_style.size))
      break;
    t_style.style = KyHyperCardConvertStyle(t_mac);
    x_file.style_count++;
  }
  return true;
}

// Sets the layout that the other block readers depend on, along with the card size and stack
// script. Layout bytes 0 and 1 both count as layout 1, and anything above 2 is refused.
bool ReadStackBlock(KyHyperCardFile &x_file, const KyHcView &p_block) {
  uint8_t t_layout = 0;
  if (!p_block.u8(108, t_layout) || t_layout > 2) return false;
  x_file.layout = t_layout == 2 ? 2 : 1;
  uint16_t t_width = p_block.u16or0(442), t_height = p_block.u16or0(440);
  // Layout 1 does not take its size from the block, and a zero in either dimension discards both,
  // so the card falls back to 512 by 342.
  if (x_file.layout == 1 || t_width == 0 || t_height == 0) {
    t_width = 512;
    t_height = 342;
  }
  x_file.card_width = t_width;
  x_file.card_height = t_height;
  size_t t_next = 0;
  if (p_block.size > 1536 && !Text(p_block, 1536, true, x_file.script, t_next)) return false;
  return true;
}

// Keeps a whole block, header included, because pages are not interpreted while the blocks are
// being read.
bool CopyBlock(const KyHcView &p_block, KyHyperCardPage &r_page) {
  uint8_t *t_bytes = nullptr;
  if (!KyMemoryAllocate(p_block.size == 0 ? 1 : p_block.size, t_bytes)) return false;
  memcpy(t_bytes, p_block.data, p_block.size);
  r_page.bytes.reset(t_bytes);
  r_page.length = static_cast<uint32_t>(p_block.size);
  return true;
}

// The data fork's blocks up to TAIL.
bool ReadBlocks(KyHyperCardFile &x_file, const KyHcView &p_fork, bool p_binhex) {
  static const LayerOffsets kCard[2] = {{12, 18, 32, 36, 44, 50}, {16, 20, 36, 40, 48, 54}};
  static const LayerOffsets kBackground[2] = {{12, 18, 0, 32, 40, 46}, {16, 20, 0, 36, 44, 50}};
  size_t t_at = 0;
  for (;;) {
    uint32_t t_size = 0, t_type = 0;
    if (!p_fork.u32(t_at, t_size) || !p_fork.u32(t_at + 4, t_type)) return false;
    // The stored size of a block with this type is not used; it is stepped over as 512 bytes.
    if (t_type == 0xFFFF5354) t_size = 512;
    KyHcView t_block;
    // A size has to cover at least the size and type words. Without this test a size of 0 would
    // leave t_at in place and the loop would never end.
    if (t_size < 8 || !p_fork.sub(t_at, t_size, t_block)) return false;
    // Worked out again for each block, since STAK changes the layout during the walk.
    const int t_index = x_file.layout == 1 ? 0 : 1;
    switch (t_type) {
      case FourCC("STAK"):
        if (!ReadStackBlock(x_file, t_block)) return false;
        break;
      case FourCC("LIST"): x_file.page_entry_size = t_block.u16or0(x_file.layout == 1 ? 24 : 28); break;
      case FourCC("PAGE"): {
        std::unique_ptr<KyHyperCardPage> t_page = KyMakeOwned<KyHyperCardPage>();
        if (t_page == nullptr || !CopyBlock(t_block, *t_page)) return false;
        x_file.pages.append(std::move(t_page));
        break;
      }
      case FourCC("FTBL"):
        if (!ReadFontTable(x_file, t_block)) return false;
        break;
      case FourCC("STBL"):
        if (!ReadStyleTable(x_file, t_block)) return false;
        break;
      case FourCC("CARD"): {
        std::unique_ptr<KyHyperCardCard> t_card = KyMakeOwned<KyHyperCardCard>();
        // The block's own id, the same field ReadLayer stores as the layer's id, is passed along
        // so that each content names its card.
        uint32_t t_id = t_block.u32or0(8);
        if (t_card == nullptr || !ReadLayer(x_file, *t_card, t_block, kCard[t_index], true, t_id) ||
            !t_block.u32(kCard[t_index].background, t_card->background_id))
          return false;
        x_file.cards.append(std::move(t_card));
        break;
      }
      case FourCC("BKGD"): {
        std::unique_ptr<KyHyperCardBackground> t_background = KyMakeOwned<KyHyperCardBackground>();
        if (t_background == nullptr || !ReadLayer(x_file, *t_background, t_block, kBackground[t_index], false, 0))
          return false;
        x_file.backgrounds.append(std::move(t_background));
        break;
      }
      case FourCC("BMAP"): {
        std::unique_ptr<KyHyperCardBitmap> t_bitmap = KyMakeOwned<KyHyperCardBitmap>();
        if (t_bitmap == nullptr || !KyHyperCardReadBitmap(x_file, *t_bitmap, t_block)) return false;
        x_file.bitmaps.append(std::move(t_bitmap));
        break;
      }
      case FourCC("FREE"):
      case FourCC("MAST"):
      case FourCC("PRNT"):
      case FourCC("PRST"):
      case FourCC("PRFT"): break;
      case FourCC("TAIL"):
        // Page entries shorter than a card id and its flags byte cannot be walked.
        if (!x_file.pages.empty() && x_file.page_entry_size < 5) {
          KyHyperCardStatusAdd("Error: page entry size %u is too small", x_file.page_entry_size);
          return false;
        }
        return true;
      default:
        KyHyperCardStatusAdd("Error: unknown section type -> %x", t_type);
        if (p_binhex) return false;
        break;
    }
    t_at += t_size;
  }
}

// Names are stored as a length byte followed by the characters. An offset of 0xFFFF means no name,
// and a name outside the list is treated alike: both give an empty string, not null, so callers
// can print it.
bool ResourceName(const KyHcView &p_names, uint16_t p_offset, KyOwnedBlock<char> &r_name) {
  uint8_t t_length = 0;
  KyHcView t_name;
  if (p_offset == 0xFFFF || !p_names.u8(p_offset, t_length) || !p_names.sub(p_offset + 1u, t_length, t_name))
    return KyHyperCardConvertText(nullptr, 0, false, r_name, nullptr);
  return KyHyperCardConvertText(t_name.data, t_name.size, false, r_name, nullptr);
}

// Places an icon or cursor image left to right, wrapping at 512.
void Place(int32_t &x_x, int32_t &x_y, int32_t p_step, KyHyperCardRect &r_rect) {
  r_rect.x = x_x;
  r_rect.y = x_y;
  r_rect.width = p_step;
  r_rect.height = p_step;
  // The position carries over between calls. Starting from x = 0, icons of 32 pixels stand at 0,
  // 32 and so on to 480, sixteen to a row, and the next one opens a new row.
  x_x += p_step;
  if (x_x >= 512) {
    x_x = 0;
    x_y += p_step;
  }
}

// Takes a private copy of p_length bytes. r_rows is set after the bounds check and the allocation
// succeed, so a failure leaves it untouched.
bool CopyRows(const KyHcView &p_data, size_t p_offset, size_t p_length, KyOwnedBlock<uint8_t> &r_rows) {
  KyHcView t_rows;
  if (!p_data.sub(p_offset, p_length, t_rows)) return false;
  uint8_t *t_copy = nullptr;
  if (!KyMemoryAllocate(p_length, t_copy)) return false;
  memcpy(t_copy, t_rows.data, p_length);
  r_rows.reset(t_copy);
  return true;
}

bool KyHyperCardReadIcon(KyHyperCardFile &x_file, uint16_t p_id, KyOwnedBlock<char> p_name, const KyHcView &p_data) {
  std::unique_ptr<KyHyperCardBitmap> t_icon = KyMakeOwned<KyHyperCardBitmap>();
  // An icon is 32 rows of 4 bytes, 128 in all. If they cannot be copied the icon is dropped, but
  // the result is still true so that ReadResources carries on; false means the record itself could
  // not be allocated.
  if (t_icon == nullptr || !CopyRows(p_data, 0, 128, t_icon->image)) return t_icon != nullptr;
  t_icon->id = p_id;
  t_icon->name = std::move(p_name);
  t_icon->image_row_bytes = 4;
  Place(x_file.icon_x, x_file.icon_y, 32, t_icon->image_rect);
  x_file.noteid(p_id);
  x_file.icons.append(std::move(t_icon));
  return true;
}

bool KyHyperCardReadCursor(KyHyperCardFile &x_file, uint16_t p_id, KyOwnedBlock<char> p_name, const KyHcView &p_data) {
  std::unique_ptr<KyHyperCardBitmap> t_cursor = KyMakeOwned<KyHyperCardBitmap>();
  int16_t t_v = 0, t_h = 0;
  // 16 rows of 2 bytes for the image, as many for the mask, then the hot spot with its vertical
  // coordinate first. A cursor lacking one of these is dropped as icons are, with a true result.
  if (t_cursor == nullptr || !CopyRows(p_data, 0, 32, t_cursor->image) || !CopyRows(p_data, 32, 32, t_cursor->mask) ||
      !p_data.i16(64, t_v) || !p_data.i16(66, t_h))
    return t_cursor != nullptr;
  t_cursor->id = p_id;
  t_cursor->name = std::move(p_name);
  t_cursor->image_row_bytes = t_cursor->mask_row_bytes = 2;
  t_cursor->x_hot = t_h;
  t_cursor->y_hot = t_v;
  Place(x_file.cursor_x, x_file.cursor_y, 16, t_cursor->image_rect);
  // Image and mask have the same size and position, so one placement serves both.
  t_cursor->mask_rect = t_cursor->image_rect;
  x_file.noteid(p_id);
  x_file.cursors.append(std::move(t_cursor));
  return true;
}

}  // namespace

// False: the sound is dropped without a message.
bool KyHyperCardReadSound(KyHyperCardSound &x_sound, const KyHcView &p_data) {
  uint16_t t_format = 0;
  if (!p_data.u16(0, t_format)) return false;
  size_t t_header = 0, t_samples = 0;
  // Format 1 has its sound header at a fixed 20 and finds the samples through the offset stored at
  // 16; other formats store the header's offset at 10. The samples follow the 22-byte header, so
  // with a stored offset of 20 they start at 42.
  if (t_format == 1) {
    t_header = 20;
    t_samples = static_cast<size_t>(p_data.u32or0(16)) + 22u;
  } else {
    t_header = p_data.u32or0(10);
    t_samples = t_header + 22u;
  }
  // The encoding starts as 1, which the test below refuses; just encoding 0, plain 8-bit samples,
  // is accepted.
  uint8_t t_encoding = 1, t_base = 60;
  uint16_t t_rate = 0;
  uint32_t t_count = 0;
  if (!p_data.u8(t_header + 20, t_encoding) || t_encoding != 0 || !p_data.u16(t_header + 8, t_rate) ||
      !p_data.u8(t_header + 21, t_base) || !p_data.u32(t_header + 4, t_count))
    return false;
  KyHcView t_bytes;
  if (!p_data.sub(t_samples, t_count, t_bytes)) return false;
  int8_t *t_copy = nullptr;
  if (!KyMemoryAllocate(t_count == 0 ? 1 : t_count, t_copy)) return false;
  // Stored samples are unsigned around 0x80 and the result is signed around 0. Adding 0x80 and
  // keeping the low byte turns 0x80 into 0, 0xFF into 127 and 0x00 into -128.
  for (uint32_t i = 0; i < t_count; i++) t_copy[i] = static_cast<int8_t>(static_cast<uint8_t>(t_bytes.data[i] + 0x80));
  x_sound.samples.reset(t_copy);
  x_sound.sample_count = t_count;
  // The divisor is the ratio of one semitone, raised to the distance of the base note from 60.
  // Base 60 keeps the stored rate; base 72, an octave higher, halves it, so 22254 becomes 11127.
  double t_rate_scaled = t_rate / pow(1.05946309434, static_cast<double>(t_base) - 60.0);
  x_sound.rate = static_cast<uint16_t>(static_cast<uint32_t>(t_rate_scaled));
  return true;
}

namespace {

// Walks the resource map type by type, and each type's references in turn. A reference or data
// range outside the fork fails the whole read, while an icon, cursor or sound with unusable
// contents is merely left out.
bool ReadResources(KyHyperCardFile &x_file, const KyHcView &p_fork) {
  // The fork's header: data offset, map offset, data length, map length.
  uint32_t t_data = 0, t_map_at = 0;
  if (!p_fork.u32(0, t_data) || !p_fork.u32(4, t_map_at)) return false;
  KyHcView t_map = p_fork.from(t_map_at);
  uint16_t t_names_at = 0, t_types = 0;
  if (t_map_at >= p_fork.size || !t_map.u16(26, t_names_at) || !t_map.u16(28, t_types)) return false;
  // The map stores counts less one, so 0xFFFF stands for no types at all. The same holds for each
  // type's resource count, which is why the inner loop runs while i <= t_count.
  uint32_t t_type_count = t_types == 0xFFFF ? 0 : t_types + 1u;
  KyHcView t_names = t_map.from(t_names_at);
  // The 12-byte references are taken to follow the 8-byte type entries in the same order, so
  // t_reference runs on across types. With two types they start at 30 + 16 = 46; if the first type
  // has two resources, the second type's references start at 70.
  size_t t_reference = 30 + 8u * t_type_count;
  for (uint32_t t = 0; t < t_type_count; t++) {
    size_t t_entry = 30 + 8u * t;
    uint16_t t_count = 0;
    if (!t_map.has(t_entry, 8) || !t_map.u16(t_entry + 4, t_count)) return false;
    char t_type[5];
    memcpy(t_type, t_map.data + t_entry, 4);
    t_type[4] = '\0';
    for (uint32_t i = 0; i <= t_count; i++, t_reference += 12) {
      uint16_t t_id = 0, t_name_at = 0;
      uint32_t t_offset = 0;
      if (!t_map.u16(t_reference, t_id) || !t_map.u16(t_reference + 2, t_name_at) ||
          !t_map.u32(t_reference + 4, t_offset))
        return false;
      // The top byte of this word holds the resource's attributes; the low 24 bits are the offset
      // from the start of the data area.
      t_offset &= 0xFFFFFF;
      KyOwnedBlock<char> t_name;
      if (!ResourceName(t_names, t_name_at, t_name)) return false;
      size_t t_at = static_cast<size_t>(t_data) + t_offset;
      uint32_t t_length = 0;
      KyHcView t_bytes;
      // Each resource's data is preceded by its own 32-bit length.
      if (!p_fork.u32(t_at, t_length) || !p_fork.sub(t_at + 4, t_length, t_bytes)) return false;
      if (memcmp(t_type, "ICON", 4) == 0) {
        if (!KyHyperCardReadIcon(x_file, t_id, std::move(t_name), t_bytes)) return false;
      } else if (memcmp(t_type, "CURS", 4) == 0) {
        if (!KyHyperCardReadCursor(x_file, t_id, std::move(t_name), t_bytes)) return false;
      } else if (memcmp(t_type, "snd ", 4) == 0) {
        // Noted before the sound is decoded, so the id counts even when the sound is then dropped.
        x_file.noteid(t_id);
        std::unique_ptr<KyHyperCardSound> t_sound = KyMakeOwned<KyHyperCardSound>();
        if (t_sound == nullptr) return false;
        t_sound->id = t_id;
        t_sound->name = std::move(t_name);
        if (KyHyperCardReadSound(*t_sound, t_bytes)) x_file.sounds.append(std::move(t_sound));
      } else {
        KyHyperCardStatusAdd("Not converting %4.4s id %5d \"%s\"", t_type, t_id, t_name.get());
      }
    }
  }
  return true;
}

// An empty name leaves file_name as it was and counts as success; false means the name could not
// be copied.
bool SetName(KyHyperCardFile &x_file, const char *p_name) {
  return p_name[0] == '\0' || KyCStringClone(p_name, x_file.file_name);
}

}  // namespace

// Works on its own copy of the input, held by x_file.bytes, so the caller may free p_bytes after
// the call. The bare data fork is tested first, by the STAK type at offset 4, then MacBinary, and
// BinHex is tried for whatever is left. The two wrapped forms must also carry the file type STAK.
int KyHyperCardReadBytes(KyHyperCardFile &x_file, const uint8_t *p_bytes, size_t p_length) {
  uint8_t *t_copy = nullptr;
  if (!KyMemoryAllocate(p_length == 0 ? 1 : p_length, t_copy)) return kKyHyperCardReadFailed;
  if (p_length != 0) memcpy(t_copy, p_bytes, p_length);
  x_file.bytes.reset(t_copy);
  KyHcView t_input(t_copy, p_length);
  KyHyperCardForks t_forks;
  bool t_binhex = false;
  if (t_input.has(4, 4) && memcmp(t_input.data + 4, "STAK", 4) == 0) {
    t_forks.data = t_input;
  } else if (KyHyperCardIsMacBinary(t_input)) {
    if (!KyHyperCardMacBinaryForks(t_input, t_forks) || memcmp(t_forks.type, "STAK", 4) != 0 ||
        !SetName(x_file, t_forks.name))
      return kKyHyperCardReadFailed;
  } else {
    // Decoding produces new bytes, so the forks refer to this block and no longer to t_input. It
    // has to be handed to x_file before it goes out of scope.
    KyOwnedBlock<uint8_t> t_decoded;
    if (!KyHyperCardBinHexForks(t_input, t_decoded, t_forks) || memcmp(t_forks.type, "STAK", 4) != 0 ||
        !SetName(x_file, t_forks.name))
      return kKyHyperCardReadFailed;
    // The decoded file replaces the input; the forks point into it.
    x_file.bytes = std::move(t_decoded);
    t_binhex = true;
  }
  // Set before the blocks are read, so after a failure the caller can tell a damaged stack from a
  // file that is no stack.
  x_file.recognised = true;
  if (!ReadBlocks(x_file, t_forks.data, t_binhex)) return kKyHyperCardReadFailed;
  if (t_forks.resources.size != 0 && !ReadResources(x_file, t_forks.resources)) return kKyHyperCardReadFailed;
  return kKyHyperCardReadDone;
}

int KyHyperCardReadFile(KyHyperCardFile &x_file, KyStream *p_stream) {
  KyGrowableBytes t_input;
  uint8_t t_chunk[65536];
  // The form shows in the first 2048 bytes; other files are not read on.
  uint32_t t_limit = 2048;
  for (;;) {
    // Goes in as the number of bytes wanted and comes back as the number read. Bytes are appended
    // before the status is looked at, so the last, short read is not lost.
    uint32_t t_count = t_limit;
    int t_status = KyStreamRead(t_chunk, 1, t_count, p_stream);
    if (t_count != 0 && !t_input.append(t_chunk, t_count)) return kKyHyperCardReadFailed;
    // A limit of 2048 marks the first pass; later passes use the full chunk size, so the form is
    // tested once.
    if (t_limit == 2048 && !KyHyperCardHasStackForm(KyHcView(t_input.data(), t_input.length())))
      return kKyHyperCardReadFailed;
    if (t_status != kKyStreamDone || t_count < t_limit) break;
    t_limit = sizeof(t_chunk);
  }
  if (t_input.length() == 0) return kKyHyperCardReadFailed;
  return KyHyperCardReadBytes(x_file, t_input.data(), t_input.length());
}

// Turns Mac text into a zero-terminated string in the native character set with '\n' line ends. An
// empty script gives null, whereas other empty text gives an allocated "", and p_bytes may then be
// null. r_length leaves out the terminator and is reset to 0 at the start, so it is also valid
// after a failure.
bool KyHyperCardConvertText(const uint8_t *p_bytes, size_t p_length, bool p_script, KyOwnedBlock<char> &r_text,
                            uint32_t *r_length) {
  r_text.reset();
  if (r_length != nullptr) *r_length = 0;
  if (p_script && p_length == 0) return true;
  // A script byte can grow to two characters, hence twice the length plus the terminator. This
  // limit keeps that sum, and so r_length, within 32 bits.
  if (p_length > UINT32_MAX / 2 - 1) return false;
  char *t_text = nullptr;
  if (!KyMemoryAllocate(p_length * 2 + 1, t_text)) return false;
  size_t t_out = 0;
  for (size_t i = 0; i < p_length; i++) {
    uint8_t t_byte = p_bytes[i];
    const char *t_spelt = nullptr;
    // In scripts these Mac characters are operators or the line continuation sign and get their
    // ASCII spelling: the three bytes a, 0xAD, b become the four characters a<>b. In names and
    // contents they stay ordinary characters and go through the charset conversion.
    if (p_script) {
      switch (t_byte) {
        case 0xAD: t_spelt = "<>"; break;
        case 0xB2: t_spelt = "<="; break;
        case 0xB3: t_spelt = ">="; break;
        case 0xC2: t_spelt = "\\"; break;
        default: break;
      }
    }
    if (t_spelt != nullptr) {
      for (; *t_spelt != '\0'; t_spelt++) t_text[t_out++] = *t_spelt;
    } else if (t_byte == '\r') {
      t_text[t_out++] = '\n';
    } else {
      char t_char = static_cast<char>(t_byte);
      if (t_byte >= 0x80) KyCharsetFromMac(&t_char, 1);
      t_text[t_out++] = t_char;
    }
  }
  t_text[t_out] = '\0';
  r_text.reset(t_text);
  if (r_length != nullptr) *r_length = static_cast<uint32_t>(t_out);
  return true;
}

// Maps each known Mac style bit to its own bit on top of the plain value 0x55. The 0x100 test has
// to come first because it assigns, while the others add: 0x0300 gives 0x57 and then 0x157. 0xFFFF
// is handled beforehand, as it would otherwise pass each bit test; it yields the plain value.
uint16_t KyHyperCardConvertStyle(uint16_t p_mac_style) {
  if (p_mac_style == 0xFFFF) return 0x55;
  uint16_t t_style = 0x55;
  if ((p_mac_style & 0x100) != 0) t_style = 0x57;
  if ((p_mac_style & 0x200) != 0) t_style |= 0x100;
  if ((p_mac_style & 0x400) != 0) t_style |= 0x1000;
  if ((p_mac_style & 0x8000) != 0) t_style |= 0x4000;
  return t_style;
}

// Returns the name of the first entry with this number, or null when there is none. The string
// still belongs to p_file and must not outlive its font table.
const char *KyHyperCardFindFont(const KyHyperCardFile &p_file, int32_t p_font) {
  for (uint16_t i = 0; i < p_file.font_count; i++)
    if (p_file.fonts[i].number == p_font) return p_file.fonts[i].name.get();
  return nullptr;
}

void KyHyperCardFindStyle(const KyHyperCardFile &p_file, uint16_t p_number, const char *&r_font, int32_t &r_size,
                          uint16_t &r_style) {
  // These defaults remain when the number is not in the table. A style whose font is -1 also
  // leaves r_font null while still setting size and style, so callers need to handle a null font
  // on its own.
  r_font = nullptr;
  r_size = -1;
  r_style = 0x55;
  for (uint16_t i = 0; i < p_file.style_count; i++) {
    const KyHyperCardStyle &t_style = p_file.styles[i];
    if (t_style.number != p_number) continue;
    if (t_style.font != -1) r_font = KyHyperCardFindFont(p_file, t_style.font);
    r_size = t_style.size;
    r_style = t_style.style;
    return;
  }
}
