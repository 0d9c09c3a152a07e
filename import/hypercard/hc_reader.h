// The HyperCard file reader: a stack file (bare data fork, MacBinary or
// BinHex 4.0) becomes a KyHyperCardFile of records, numbers converted from
// big-endian and text from the Mac character set. No engine object is made
// here; the conversion (hc_convert.cpp) builds the stack from the records.
#ifndef KY_IMPORT_HYPERCARD_HC_READER_H
#define KY_IMPORT_HYPERCARD_HC_READER_H

#include <cstdint>
#include <memory>

#include "core/list_node.h"
#include "core/memory.h"
#include "core/ring.h"
#include "import/hypercard/hc_bitmap.h"
#include "import/hypercard/hc_view.h"

struct KyStream;

struct KyHyperCardRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// One part's text on one card (card id 0: stored in the background).
struct KyHyperCardContent : KyListNode {
  int16_t part_id = 0;
  bool background = false;  // stored negative: belongs to a card part
  uint32_t card_id = 0;
  KyOwnedBlock<char> text;  // converted, NUL-terminated
  uint32_t text_length = 0;
  // {text offset, style number} pairs, run_count of them.
  std::unique_ptr<uint16_t[]> runs;
  uint32_t run_count = 0;
};

struct KyHyperCardPart : KyListNode {
  int16_t part_id = 0;
  KyHyperCardRect rect;
  uint16_t flags = 0;  // high byte, then low byte
  int8_t style = 0;
  uint16_t label_width = 0;
  uint16_t icon_id = 0;  // pop-up buttons: the selected item
  int8_t text_align = 0;
  int16_t text_font = 0;
  uint16_t text_size = 0;
  uint16_t text_style = 0x55;  // converted
  uint16_t mac_text_style = 0;
  uint16_t text_height = 0;
  KyOwnedBlock<char> name;
  KyOwnedBlock<char> script;
  KyRing<KyHyperCardContent> contents;
};
struct KyHyperCardButtonPart : KyHyperCardPart {};
struct KyHyperCardFieldPart : KyHyperCardPart {};

// What cards and backgrounds share.
struct KyHyperCardLayer : KyListNode {
  uint32_t id = 0;
  KyOwnedBlock<char> name;
  KyOwnedBlock<char> script;
  uint16_t part_count = 0;
  std::unique_ptr<uint16_t[]> part_types;  // 1 button, 2 field
  KyRing<KyHyperCardButtonPart> buttons;
  KyRing<KyHyperCardFieldPart> fields;
  KyRing<KyHyperCardContent> contents;
  uint32_t bitmap_id = 0;
  uint8_t flags = 0;
};
struct KyHyperCardCard : KyHyperCardLayer {
  uint32_t background_id = 0;
};
struct KyHyperCardBackground : KyHyperCardLayer {};

// The widest and tallest picture read; a larger one is dropped.
constexpr int32_t kKyHyperCardLargestPicture = 4096;

// A picture, icon or cursor as 1-bit rows of row_bytes each.
struct KyHyperCardBitmap : KyListNode {
  uint32_t id = 0;
  KyHyperCardRect image_rect;
  KyHyperCardRect mask_rect;
  KyOwnedBlock<uint8_t> image;
  KyOwnedBlock<uint8_t> mask;
  uint32_t image_row_bytes = 0;
  uint32_t mask_row_bytes = 0;
  bool visible = true;
  KyOwnedBlock<char> name;
  int32_t x_hot = 1, y_hot = 1;
};

struct KyHyperCardSound : KyListNode {
  uint32_t id = 0;
  KyOwnedBlock<char> name;
  KyOwnedBlock<int8_t> samples;
  uint32_t sample_count = 0;
  uint16_t rate = 0;
};

struct KyHyperCardPage : KyListNode {
  KyOwnedBlock<uint8_t> bytes;
  uint32_t length = 0;
};

struct KyHyperCardFont {
  uint16_t number = 0;
  KyOwnedBlock<char> name;
};
struct KyHyperCardStyle {
  uint16_t number = 0;
  int16_t font = -1;
  int16_t size = -1;
  uint16_t style = 0x55;
};

struct KyHyperCardFile {
  uint16_t card_width = 512, card_height = 342;
  KyOwnedBlock<char> file_name;
  KyOwnedBlock<char> script;
  KyOwnedBlock<uint8_t> bytes;  // the whole input (or the decoded BinHex)
  uint16_t font_count = 0;
  std::unique_ptr<KyHyperCardFont[]> fonts;
  uint16_t style_count = 0;
  std::unique_ptr<KyHyperCardStyle[]> styles;
  uint16_t page_entry_size = 0;
  KyRing<KyHyperCardPage> pages;
  KyRing<KyHyperCardBackground> backgrounds;
  KyRing<KyHyperCardCard> cards;
  KyRing<KyHyperCardBitmap> bitmaps;
  KyRing<KyHyperCardBitmap> icons;
  KyRing<KyHyperCardBitmap> cursors;
  KyRing<KyHyperCardSound> sounds;

  // Reader state. recognised: the input had a HyperCard stack's framing.
  bool recognised = false;
  int layout = 2;
  uint32_t highest_id = 0;
  int32_t icon_x = 0, icon_y = 0, cursor_x = 0, cursor_y = 0;
  KyHyperCardPatterns patterns;

  void noteid(uint32_t p_id) {
    if (p_id > highest_id) highest_id = p_id;
  }
};

enum : int {
  kKyHyperCardReadDone = 0,
  kKyHyperCardReadFailed = 2,
};

// Reads the file from the stream's position; x_file.file_name holds the
// import path and is replaced by a name from a MacBinary or BinHex header.
int KyHyperCardReadFile(KyHyperCardFile &x_file, KyStream *p_stream);
// The same over bytes in memory (the file takes a copy).
int KyHyperCardReadBytes(KyHyperCardFile &x_file, const uint8_t *p_bytes, size_t p_length);

// Mac text to native: CR to LF and the Mac character set; scripts also get
// the Mac-only operator characters spelt out. Null for an empty script.
bool KyHyperCardConvertText(const uint8_t *p_bytes, size_t p_length, bool p_script, KyOwnedBlock<char> &r_text,
                            uint32_t *r_length);
// A Mac style word as a text style.
uint16_t KyHyperCardConvertStyle(uint16_t p_mac_style);

// A "snd " resource's samples (format 1 or 2, uncompressed); false drops the
// sound without a message.
bool KyHyperCardReadSound(KyHyperCardSound &x_sound, const KyHcView &p_data);

const char *KyHyperCardFindFont(const KyHyperCardFile &p_file, int32_t p_font);
// The style's font name (or null), size (or -1) and style (0x55 when none).
void KyHyperCardFindStyle(const KyHyperCardFile &p_file, uint16_t p_number, const char *&r_font, int32_t &r_size,
                          uint16_t &r_style);

#endif
