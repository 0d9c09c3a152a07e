/*
 * Builds a live stack out of a parsed HyperCard file. KyHyperCardBuildStack clones the templates
 * and fills in cards, background groups, leftover pictures, icon and cursor groups and sounds,
 * with Builder carrying the file, the stack and the id counter between the helpers. Cards have to
 * come before backgrounds and pictures: making a card hands its stored contents to the
 * background's parts and decides whether its picture is visible. Backgrounds then take their
 * pictures out of the file's list, so the later pass makes only the rest. A failed object ends the
 * build and the unfinished stack is deleted.
 */
#include "import/hypercard/hc_convert.h"

#include <cstdio>
#include <cstring>

#include "controls/audio_clip.h"
#include "controls/button.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/scoped_restore.h"
#include "core/string_slice.h"
#include "graphics/bitmap.h"
#include "images/compressed_image.h"
#include "images/image.h"
#include "images/image_export.h"
#include "import/hypercard/hc_status.h"
#include "objects/card.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/keyword_codes.h"
#include "text/field.h"

namespace {

// next_id is the last id given out, not the next free one: newid() steps it first, so a counter
// starting at 40 gives 41. Cards, backgrounds and pictures keep the ids of their records; buttons,
// fields and the icon and cursor groups draw on this counter.
struct Builder {
  KyHyperCardFile &file;
  KyStack *stack;
  uint32_t next_id;

  uint32_t newid() { return ++next_id; }
};

// Sends the value as text through the object's general property setter; SetFlag and SetNumber only
// spell out their values and call this.
void Set(KyObject *p_object, KyPropertyCode p_which, const char *p_value, uint32_t p_part = 0) {
  KyEvalContext t_value;
  t_value.setstaticslice(KyStringSliceFromCString(p_value));
  p_object->setprop(p_part, p_which, t_value, false);
}
void SetFlag(KyObject *p_object, KyPropertyCode p_which, bool p_on) { Set(p_object, p_which, p_on ? "true" : "false"); }
void SetNumber(KyObject *p_object, KyPropertyCode p_which, int32_t p_number) {
  // The longest value, -2147483648, takes 11 characters and a terminator.
  char t_text[16];
  snprintf(t_text, sizeof(t_text), "%d", p_number);
  Set(p_object, p_which, t_text);
}

KyRectangle Rect(const KyHyperCardRect &p_rect) {
  // A plain cast to 16 bits would wrap, so out-of-range values are pinned instead: an x of 40000
  // becomes 32767, and a width of -5 becomes 0.
  auto Clamp16 = [](int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  auto ClampU16 = [](int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); };
  return KyRectangleSet(Clamp16(p_rect.x), Clamp16(p_rect.y), ClampU16(p_rect.width), ClampU16(p_rect.height));
}

void Identify(KyObject *p_object, const char *p_name, const char *p_script) {
  // Null and empty strings alike leave the object with the name or script it already has.
  if (p_name != nullptr && p_name[0] != '\0') p_object->setname(p_name);
  if (p_script != nullptr && p_script[0] != '\0') p_object->setscript(p_script);
}

// The words of a text style, as the textStyle property takes them.
void StyleWords(uint16_t p_style, char (&r_words)[64]) {
  // Has to be terminated before the first Add, which reads the buffer to decide on a comma and to
  // find where to append.
  r_words[0] = '\0';
  auto Add = [&](const char *p_word) {
    if (r_words[0] != '\0') strncat(r_words, ",", sizeof(r_words) - strlen(r_words) - 1);
    strncat(r_words, p_word, sizeof(r_words) - strlen(r_words) - 1);
  };
  // Bold needs all of the low three bits set and bit 3 clear, so the usual 0x55 is plain while
  // 0x157 gives "bold,italic". All four words with their commas take 26 characters and fit the
  // buffer.
  if ((p_style & 0xF) == 7) Add("bold");
  if ((p_style & 0x100) != 0) Add("italic");
  if ((p_style & 0x1000) != 0) Add("underline");
  if ((p_style & 0x4000) != 0) Add("link");
  if (r_words[0] == '\0') Add("plain");
}

// The part's font: the font table's name, else helvetica unless the text
// is 12 point plain (which the stack gives anyway).
void SetPartFont(const Builder &p_builder, KyObject *p_object, const KyHyperCardPart &p_part) {
  const char *t_name = KyHyperCardFindFont(p_builder.file, p_part.text_font);
  if (t_name == nullptr && (p_part.text_size != 12 || p_part.text_style != 0x55)) t_name = "helvetica";
  if (t_name != nullptr) p_object->setfontattrs(t_name, p_part.text_size, p_part.text_style);
}

void SetAlign(KyObject *p_object, int8_t p_align) {
  // 1 is centred and -1 is right; whatever else the part holds falls back to left.
  Set(p_object, kKyPropertyTextAlign, p_align == 1 ? "center" : p_align == -1 ? "right" : "left");
}

// ---------------------------------------------------------------------------
// Images

// Rows of p_rect's layout re-laid into p_into's (both 1-bit, row_bytes of
// their widths); bits outside the source stay clear.
bool Relay(const uint8_t *p_rows, uint32_t p_row_bytes, const KyHyperCardRect &p_rect, const KyHyperCardRect &p_into,
           KyOwnedBlock<uint8_t> &r_rows, uint32_t &r_row_bytes) {
  r_row_bytes = KyHyperCardRowBytes(p_into.width);
  // A height of 0 still allocates one row, so the result is a real block.
  size_t t_size = static_cast<size_t>(r_row_bytes) * (p_into.height == 0 ? 1 : p_into.height);
  uint8_t *t_rows = nullptr;
  if (!KyMemoryAllocate(t_size, t_rows)) return false;
  memset(t_rows, 0, t_size);
  r_rows.reset(t_rows);
  // No source rows means an all-clear result, not a failure.
  if (p_rows == nullptr) return true;
  for (int32_t y = 0; y < p_rect.height; y++) {
    // Both rectangles share one coordinate system, so a source row is moved by the difference of
    // their origins: with the source at y 10 and the target at 4, row 0 lands on row 6. Rows that
    // fall outside the target are skipped.
    int32_t t_y = p_rect.y + y - p_into.y;
    if (t_y < 0 || t_y >= p_into.height) continue;
    for (int32_t x = 0; x < p_rect.width; x++) {
      // The leftmost pixel is the high bit of its byte: x = 10 tests 0x20 in byte 1.
      if ((p_rows[static_cast<size_t>(y) * p_row_bytes + (x >> 3)] & (0x80 >> (x & 7))) == 0) continue;
      int32_t t_x = p_rect.x + x - p_into.x;
      if (t_x >= 0 && t_x < p_into.width)
        t_rows[static_cast<size_t>(t_y) * r_row_bytes + (t_x >> 3)] |= 0x80 >> (t_x & 7);
    }
  }
  return true;
}

bool Same(const KyHyperCardRect &a, const KyHyperCardRect &b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

KyImage *KyHyperCardMakeImage(KyHyperCardBitmap &x_bitmap) {
  // Null stands for no picture as well as for a failure further down. The callers in this code
  // skip a null image and carry on, so a bad picture does not end the conversion.
  if (x_bitmap.image == nullptr || x_bitmap.image_rect.width <= 0 || x_bitmap.image_rect.height <= 0) return nullptr;
  KyHyperCardRect t_rect = x_bitmap.image_rect;
  const uint8_t *t_image = x_bitmap.image.get();
  uint32_t t_image_bytes = x_bitmap.image_row_bytes;
  const uint8_t *t_mask = x_bitmap.mask.get();
  uint32_t t_mask_bytes = x_bitmap.mask_row_bytes;
  // Declared out here because t_image and t_mask may point into these blocks until the last pixel
  // has been read.
  KyOwnedBlock<uint8_t> t_image_laid, t_mask_laid;
  const KyHyperCardRect &m = x_bitmap.mask_rect;
  // The smallest rectangle that holds both: a mask from x 0 to 20 and an image from 10 to 40 give
  // 0 to 40. It is used only when there is a mask to line up with the image.
  int32_t t_left = m.x < t_rect.x ? m.x : t_rect.x, t_top = m.y < t_rect.y ? m.y : t_rect.y;
  int32_t t_right = m.x + m.width > t_rect.x + t_rect.width ? m.x + m.width : t_rect.x + t_rect.width;
  int32_t t_bottom = m.y + m.height > t_rect.y + t_rect.height ? m.y + m.height : t_rect.y + t_rect.height;
  KyHyperCardRect t_union;
  t_union.x = t_left;
  t_union.y = t_top;
  t_union.width = t_right - t_left;
  t_union.height = t_bottom - t_top;
  // A mask far from its image is dropped rather than spanning both.
  if (t_union.width > kKyHyperCardLargestPicture || t_union.height > kKyHyperCardLargestPicture) t_mask = nullptr;
  if (t_mask != nullptr && !Same(x_bitmap.mask_rect, t_rect)) {
    // Both to their common bounding rectangle.
    if (!Relay(t_image, t_image_bytes, t_rect, t_union, t_image_laid, t_image_bytes) ||
        !Relay(t_mask, t_mask_bytes, m, t_union, t_mask_laid, t_mask_bytes))
      return nullptr;
    // Relay has already replaced the row sizes with those of the common rectangle, so pointers and
    // rectangle must change with them. Mixing old and new would read rows at the wrong offsets.
    t_image = t_image_laid.get();
    t_mask = t_mask_laid.get();
    t_rect = t_union;
  }
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(static_cast<uint32_t>(t_rect.width), static_cast<uint32_t>(t_rect.height), t_bitmap))
    return nullptr;
  for (int32_t y = 0; y < t_rect.height; y++) {
    uint32_t *t_row = KyBitmapRow(t_bitmap, static_cast<uint32_t>(y));
    const uint8_t *t_bits = t_image + static_cast<size_t>(y) * t_image_bytes;
    // With no mask the image serves as its own, so only its black pixels are shown.
    const uint8_t *t_keep = t_mask != nullptr ? t_mask + static_cast<size_t>(y) * t_mask_bytes : t_bits;
    for (int32_t x = 0; x < t_rect.width; x++) {
      const uint8_t t_bit = static_cast<uint8_t>(0x80 >> (x & 7));
      const bool t_black = (t_bits[x >> 3] & t_bit) != 0;
      // Without a mask white is transparent; with one, white inside it shows.
      const bool t_shown = t_black || (t_keep[x >> 3] & t_bit) != 0;
      // Three results are possible: fully clear, opaque black and opaque white. A black pixel is
      // drawn even where the mask is clear.
      t_row[x] = !t_shown ? 0 : t_black ? 0xFF000000u : 0xFFFFFFFFu;
    }
  }
  KyBitmapCheckTransparency(t_bitmap);
  KyImage *t_made = static_cast<KyImage *>(Kytemplateimage->clone(false, kKyPlacementAsIs, false));
  if (t_made == nullptr) {
    KyBitmapDestroy(t_bitmap);
    return nullptr;
  }
  t_made->setidfield(x_bitmap.id);
  t_made->setflag(true, kKyObjectFlagLockLocation);
  t_made->setrect(Rect(t_rect));
  // Two colours and clear: stored undithered.
  KyCompressedImage *t_stored = nullptr;
  // If encoding fails the image is still returned, with its id and rectangle but without these
  // pixels.
  if (KyCompressedImageEncode(t_bitmap, false, t_stored)) {
    t_made->setcompressed(t_stored);
    KyCompressedImageDestroy(t_stored);
  }
  KyBitmapDestroy(t_bitmap);
  if (!x_bitmap.visible) t_made->setflag(false, kKyObjectFlagVisible);
  if (x_bitmap.name != nullptr && x_bitmap.name.get()[0] != '\0') t_made->setname(x_bitmap.name.get());
  SetNumber(t_made, kKyPropertyXHot, x_bitmap.x_hot);
  SetNumber(t_made, kKyPropertyYHot, x_bitmap.y_hot);
  return t_made;
}

uint32_t KyHyperCardMapIcon(const KyHyperCardFile &p_file, uint32_t p_icon_id) {
  static const uint32_t kBuiltIn[][2] = {{24694, 330}, {2002, 361},  {1000, 344}, {1001, 344}, {1002, 379},
                                         {1003, 379},  {65535, 605}, {1, 604},    {2, 331}};
  // 0 means no icon, and the button code tests for it.
  if (p_icon_id == 0) return 0;
  // The file's own icons win over the table: 1000 gives 344 only when the file has no icon 1000.
  // Keeping the id works because KyHyperCardMakeImage gives the icon's image the same one.
  for (KyHyperCardBitmap *t_icon : p_file.icons)
    if (t_icon->id == p_icon_id) return p_icon_id;
  for (const auto &t_pair : kBuiltIn)
    if (t_pair[0] == p_icon_id) return t_pair[1];
  // An icon that is neither in the file nor in the table still shows something, the image that
  // 24694 also maps to.
  return 330;
}

namespace {

// ---------------------------------------------------------------------------
// Buttons and fields

KyControl *KyHyperCardMakeButton(Builder &x_builder, KyHyperCardButtonPart &p_part, KyObject *p_parent) {
  KyButton *t_button = static_cast<KyButton *>(Kytemplatebutton->clone(false, kKyPlacementAsIs, false));
  // A null from here passes up through MakeParts and ends the whole conversion.
  if (t_button == nullptr) return nullptr;
  t_button->setparent(p_parent);
  t_button->setidfield(x_builder.newid());
  t_button->setaltid(static_cast<uint16_t>(p_part.part_id));
  Identify(t_button, p_part.name.get(), p_part.script.get());
  t_button->setrect(Rect(p_part.rect));
  // Check boxes, radio buttons and menus clear both, so neither the part's alignment nor its icon
  // is applied to them.
  bool t_keep_align = true, t_keep_icon = true;
  const char *t_style = nullptr;
  uint32_t t_flags = 0;
  // Only collects the style name and flags. The flags must wait until the general clearing below,
  // which would wipe out those it covers.
  switch (p_part.style) {
    case 0:
      t_style = "rectangle";
      t_flags = kKyObjectFlagThreeD;
      break;
    case 1:
      t_style = "rectangle";
      t_flags = kKyObjectFlagOpaque | kKyObjectFlagThreeD | kKyButtonFlagHiliteFill;
      break;
    case 2:
      t_style = "rectangle";
      t_flags = kKyObjectFlagShowBorder | kKyObjectFlagOpaque | kKyObjectFlagThreeD | kKyButtonFlagArmBorder |
                kKyButtonFlagHiliteFill | kKyButtonFlagHiliteBorder;
      break;
    case 3:
      t_style = "roundrect";
      t_flags = kKyObjectFlagShowBorder | kKyObjectFlagOpaque | kKyButtonFlagHiliteFill;
      break;
    case 4:
      t_style = "rectangle";
      t_flags = kKyObjectFlagShowBorder | kKyObjectFlagOpaque | kKyObjectFlagShadow | kKyButtonFlagHiliteFill |
                kKyButtonFlagHiliteBorder;
      break;
    case 5:
    case 6:
      t_style = p_part.style == 5 ? "checkbox" : "radioButton";
      t_flags = kKyObjectFlagThreeD;
      t_keep_align = t_keep_icon = false;
      break;
    case 8:
    case 9:
      t_style = "standard";
      t_flags = kKyObjectFlagShowBorder | kKyObjectFlagOpaque | kKyObjectFlagThreeD | kKyButtonFlagArmBorder |
                kKyButtonFlagHiliteFill | kKyButtonFlagHiliteBorder;
      break;
    case 10:
      t_style = "oval";
      t_flags = kKyButtonFlagHiliteFill;
      break;
    case 11:
      t_style = "menu";
      t_flags = kKyObjectFlagShowBorder | kKyObjectFlagOpaque | kKyObjectFlagThreeD | kKyButtonFlagArmBorder;
      t_keep_align = t_keep_icon = false;
      break;
    // A style not listed keeps t_style null and t_flags 0, so the style bits are cleared and no
    // flags are added.
    default: break;
  }
  // The style first: setting it brings flags of its own, cleared next.
  if (t_style != nullptr)
    Set(t_button, kKyPropertyStyle, t_style);
  else
    t_button->setflag(false, kKyButtonFlagStyleMask);
  // Starts from a known state, removing what the template and the style brought along, so that the
  // flags below come only from the part and the collected t_flags.
  t_button->setflag(false, kKyObjectFlagShowBorder | kKyObjectFlagOpaque | kKyObjectFlagShadow |
                               kKyButtonFlagTextAlignMask | kKyObjectFlagTraversalOn | kKyButtonFlagAutoHilite |
                               kKyButtonFlagSharedHilite | kKyButtonFlagShowIcon | kKyButtonFlagShowName |
                               kKyButtonFlagArmFill | kKyButtonFlagArmBorder | kKyButtonFlagHiliteFill |
                               kKyButtonFlagHiliteBorder);
  // For example, 0x80A0 is a hidden button that shows its name and highlights by itself, belongs
  // to no family and shares its highlight, since the sharing bit counts when it is clear.
  const uint8_t t_low = static_cast<uint8_t>(p_part.flags & 0xFF), t_high = static_cast<uint8_t>(p_part.flags >> 8);
  const uint32_t t_family = t_low & 0x0F;
  const bool t_shared = (t_low & 0x10) == 0;
  if (t_family != 0) SetNumber(t_button, kKyPropertyFamily, static_cast<int32_t>(t_family));
  t_button->setflag(t_shared, kKyButtonFlagSharedHilite);
  t_button->setflag((t_low & 0x80) != 0, kKyButtonFlagShowName);
  // A button in a family highlights by itself whatever its own bit says.
  t_button->setflag((t_low & 0x20) != 0 || t_family != 0, kKyButtonFlagAutoHilite);
  if ((t_high & 0x80) != 0) t_button->setflag(false, kKyObjectFlagVisible);
  if ((t_high & 0x01) != 0) t_button->setflag(true, kKyObjectFlagDisabled);

  // For a button that does not share its highlight, a content with a card id holds that card's
  // highlight state, "1" for on, and not a text. In the other cases the content is the button's
  // text.
  for (KyHyperCardContent *t_content : p_part.contents) {
    const char *t_text = t_content->text != nullptr ? t_content->text.get() : "";
    if (t_shared || t_content->card_id == 0)
      Set(t_button, kKyPropertyText, t_text);
    else
      t_button->sethilite(t_content->card_id, t_text[0] == '1' ? 1 : 0);
  }

  t_button->setflag(true, t_flags);
  if (p_part.style == 9) t_button->setflag(true, kKyButtonFlagDefault);
  if (p_part.style == 11) {
    t_button->setflag(true, kKyButtonFlagTextAlignCentre);
    Set(t_button, kKyPropertyMenuMode, "option");
    // A menu button's icon field holds its chosen item. That is why t_keep_icon is off for this
    // style: the number must not be looked up as an icon.
    SetNumber(t_button, kKyPropertyMenuHistory, p_part.icon_id);
    SetNumber(t_button, kKyPropertyLabelWidth, p_part.label_width);
    t_button->updatemenulabel();
  } else if (t_keep_align) {
    // Skipped for check boxes and radio buttons, which stay with the alignment bits cleared above.
    SetAlign(t_button, p_part.text_align);
  }

  // The lookup may return an id other than the part's own, or 0 for no icon; the button is set up
  // for an icon only when the result is not 0.
  uint32_t t_icon = t_keep_icon ? KyHyperCardMapIcon(x_builder.file, p_part.icon_id) : 0;
  if (t_icon != 0) {
    SetNumber(t_button, kKyPropertyIcon, static_cast<int32_t>(t_icon));
    t_button->setflag(true, kKyButtonFlagShowIcon);
    // A button with an icon takes this small font with a line height of 12 in place of the part's
    // own font and size.
    t_button->setfontattrs("textfont", 9, 0x55);
    SetNumber(t_button, kKyPropertyTextHeight, 12);
  } else {
    // Line height is four thirds of the text size in whole numbers: 12 gives 16, 9 gives 12, 10
    // gives 13.
    SetNumber(t_button, kKyPropertyTextHeight, p_part.text_size * 4 / 3);
    SetPartFont(x_builder, t_button, p_part);
  }
  if ((p_part.mac_text_style & 0x800) != 0) Set(t_button, kKyPropertyForeColor, "255,255,255");
  // A shared highlight is stored under card 0. When it is not shared, the contents loop has
  // already stored the state for each card that had one.
  if (t_shared) t_button->sethilite(0, (t_low & 0x40) != 0 ? 1 : 0);
  return t_button;
}

// One content's text as paragraphs of the field's card data, its style runs
// over the text's byte offsets (line feeds counted).
void KyHyperCardMakeParagraphs(Builder &x_builder, KyField *p_field, const KyHyperCardContent &p_content) {
  const char *t_text = p_content.text != nullptr ? p_content.text.get() : "";
  const uint32_t t_length = p_content.text_length;
  // The text goes in before the styles, since the runs below address it by offset.
  p_field->settext(p_content.card_id, KyStringSliceMake(t_text, t_length), false);
  for (uint32_t i = 0; i < p_content.run_count; i++) {
    // Runs are pairs of a start offset and a style number, and each lasts until the next one
    // starts. With runs 0,3,5,4 and nine bytes of text, style 3 covers 0 to 5 and style 4 covers 5
    // to 9.
    uint32_t t_start = p_content.runs[2 * i];
    uint32_t t_end = i + 1 < p_content.run_count ? p_content.runs[2 * i + 2] : t_length;
    if (t_end > t_length) t_end = t_length;
    // Runs out of order or past the text are dropped.
    if (t_start >= t_end) continue;
    // These starting values mean "nothing to set". Only what the style lookup changes is applied
    // to the run, and the rest keeps the field's own font, size and style.
    const char *t_font = nullptr;
    int32_t t_size = -1;
    uint16_t t_style = 0x55;
    KyHyperCardFindStyle(x_builder.file, p_content.runs[2 * i + 1], t_font, t_size, t_style);
    KyEvalContext t_value;
    if (t_font != nullptr) {
      t_value.setstaticslice(KyStringSliceFromCString(t_font));
      p_field->settextatts(p_content.card_id, kKyPropertyTextFont, t_value, nullptr, t_start, t_end, false, true);
    }
    if (t_size != -1) {
      char t_number[16];
      snprintf(t_number, sizeof(t_number), "%d", t_size);
      t_value.setstaticslice(KyStringSliceFromCString(t_number));
      p_field->settextatts(p_content.card_id, kKyPropertyTextSize, t_value, nullptr, t_start, t_end, false, true);
    }
    if (t_style != 0x55) {
      char t_words[64];
      StyleWords(t_style, t_words);
      t_value.setstaticslice(KyStringSliceFromCString(t_words));
      p_field->settextatts(p_content.card_id, kKyPropertyTextStyle, t_value, nullptr, t_start, t_end, false, true);
    }
  }
}

KyControl *KyHyperCardMakeField(Builder &x_builder, KyHyperCardFieldPart &p_part, KyObject *p_parent) {
  KyField *t_field = static_cast<KyField *>(Kytemplatefield->clone(false, kKyPlacementAsIs, false));
  // As with buttons, a failed clone ends the conversion.
  if (t_field == nullptr) return nullptr;
  t_field->setparent(p_parent);
  t_field->setidfield(x_builder.newid());
  t_field->setaltid(static_cast<uint16_t>(p_part.part_id));
  Identify(t_field, p_part.name.get(), p_part.script.get());
  t_field->setrect(Rect(p_part.rect));
  SetNumber(t_field, kKyPropertyTextHeight, p_part.text_height);
  SetPartFont(x_builder, t_field, p_part);
  // These are switched off first whatever the template holds, because the code below mostly
  // switches on what the part asks for.
  for (KyPropertyCode t_which : {kKyPropertyVGrid, kKyPropertyHGrid, kKyPropertyShowBorder, kKyPropertyOpaque,
                                 kKyPropertyShadow, kKyPropertyAutoTab, kKyPropertyDontSearch, kKyPropertyDontWrap,
                                 kKyPropertyLockText, kKyPropertyShowLines, kKyPropertySharedText})
    SetFlag(t_field, t_which, false);
  // The two bytes are tested bit by bit below, and the order matters where two bits touch the same
  // property. The style, handled after them, may override both.
  const uint8_t t_low = static_cast<uint8_t>(p_part.flags & 0xFF), t_high = static_cast<uint8_t>(p_part.flags >> 8);
  // The wide margin bit gives 14, otherwise 8.
  SetNumber(t_field, kKyPropertyMargins, (t_low & 0x20) != 0 ? 14 : 8);
  if ((t_low & 0x10) != 0) SetFlag(t_field, kKyPropertyMultipleHilites, true);
  if ((t_low & 0x80) != 0) {
    SetFlag(t_field, kKyPropertyAutoSelect, true);
    SetFlag(t_field, kKyPropertyTraversalOn, true);
  }
  if ((t_low & 0x40) != 0) SetFlag(t_field, kKyPropertyShowLines, true);
  if ((t_high & 0x01) != 0) {
    SetFlag(t_field, kKyPropertyLockText, true);
    // A locked field drops out of tabbing unless the automatic selection bit, handled just above,
    // has asked for it.
    if ((t_low & 0x80) == 0) SetFlag(t_field, kKyPropertyTraversalOn, false);
  }
  if ((t_high & 0x02) != 0) SetFlag(t_field, kKyPropertyAutoTab, true);
  if ((t_high & 0x04) != 0) SetFlag(t_field, kKyPropertyFixedLineHeight, false);
  if ((t_high & 0x08) != 0) {
    // Shared text is locked as well, even when the lock bit itself is clear.
    SetFlag(t_field, kKyPropertyLockText, true);
    SetFlag(t_field, kKyPropertySharedText, true);
  }
  if ((t_high & 0x10) != 0) SetFlag(t_field, kKyPropertyDontSearch, true);
  if ((t_high & 0x20) != 0) SetFlag(t_field, kKyPropertyDontWrap, true);
  if ((t_high & 0x80) != 0) t_field->setflag(false, kKyObjectFlagVisible);
  SetAlign(t_field, p_part.text_align);
  // Comes after the flag bits so that a style has the last word. Styles not listed add nothing.
  switch (p_part.style) {
    case 0: SetFlag(t_field, kKyPropertyThreeD, true); break;
    case 1:
      SetFlag(t_field, kKyPropertyOpaque, true);
      SetFlag(t_field, kKyPropertyThreeD, true);
      break;
    case 2:
      SetFlag(t_field, kKyPropertyOpaque, true);
      SetFlag(t_field, kKyPropertyShowBorder, true);
      SetFlag(t_field, kKyPropertyThreeD, true);
      break;
    case 4:
      SetFlag(t_field, kKyPropertyOpaque, true);
      SetFlag(t_field, kKyPropertyShowBorder, true);
      SetFlag(t_field, kKyPropertyShadow, true);
      break;
    case 7:
      SetFlag(t_field, kKyPropertyOpaque, true);
      SetFlag(t_field, kKyPropertyShowBorder, true);
      SetFlag(t_field, kKyPropertyThreeD, true);
      // Undoes the line display that bit 0x40 may have switched on above.
      SetFlag(t_field, kKyPropertyShowLines, false);
      // The field keeps one vertical scrollbar of its own.
      SetFlag(t_field, kKyPropertyVScrollbar, true);
      break;
    default: break;
  }
  if ((p_part.mac_text_style & 0x800) != 0) Set(t_field, kKyPropertyForeColor, "255,255,255");
  // One field can hold a text for each card. The contents were attached by Distribute, so for a
  // background field the cards must have been made already, or their texts would be missing here.
  for (KyHyperCardContent *t_content : p_part.contents) KyHyperCardMakeParagraphs(x_builder, t_field, *t_content);
  return t_field;
}

// ---------------------------------------------------------------------------
// Cards and backgrounds

// Each content to the part of its id: card parts for contents stored
// negative, else the background's; fields first, then buttons. Contents
// without a part are dropped.
template <typename Layer>
KyHyperCardPart *FindPart(Layer &p_layer, int16_t p_id) {
  for (KyHyperCardFieldPart *t_field : p_layer.fields)
    if (t_field->part_id == p_id) return t_field;
  for (KyHyperCardButtonPart *t_button : p_layer.buttons)
    if (t_button->part_id == p_id) return t_button;
  return nullptr;
}

// Empties the ring it is given. Each content is taken out with its ownership, which passes to the
// matching part; one that finds no part is destroyed at the end of its turn.
void Distribute(KyRing<KyHyperCardContent> &x_contents, KyHyperCardLayer *p_own, KyHyperCardLayer *p_background) {
  while (!x_contents.empty()) {
    std::unique_ptr<KyHyperCardContent> t_content = x_contents.take(x_contents.head());
    // A set flag picks p_own and a clear one the background. A background passes itself for both,
    // so there the flag makes no difference.
    KyHyperCardLayer *t_layer = t_content->background ? p_own : p_background;
    // p_background is null when a card names a background the file does not have; contents meant
    // for it are then dropped.
    KyHyperCardPart *t_part = t_layer != nullptr ? FindPart(*t_layer, t_content->part_id) : nullptr;
    if (t_part != nullptr) t_part->contents.append(std::move(t_content));
  }
}

KyHyperCardBackground *FindBackground(KyHyperCardFile &p_file, uint32_t p_id) {
  for (KyHyperCardBackground *t_background : p_file.backgrounds)
    if (t_background->id == p_id) return t_background;
  return nullptr;
}
KyHyperCardBitmap *FindBitmap(KyHyperCardFile &p_file, uint32_t p_id) {
  for (KyHyperCardBitmap *t_bitmap : p_file.bitmaps)
    if (t_bitmap->id == p_id) return t_bitmap;
  return nullptr;
}

// Bit 0x08 keeps the layer out of searches and 0x40 guards it from deletion. Groups take them as
// object flags, cards as properties. Bit 0x20 of the same byte hides the layer's picture and is
// read by the callers.
void LayerFlags(KyObject *p_object, uint8_t p_flags, bool p_group) {
  if ((p_flags & 0x08) != 0) {
    if (p_group)
      p_object->setflag(true, kKyGroupFlagDontSearch);
    else
      SetFlag(p_object, kKyPropertyDontSearch, true);
  }
  if ((p_flags & 0x40) != 0) {
    if (p_group)
      p_object->setflag(true, kKyGroupFlagCantDelete);
    else
      SetFlag(p_object, kKyPropertyCantDelete, true);
  }
}

// The layer's parts in part order; each control is handed to p_attach.
template <typename Attach>
bool MakeParts(Builder &x_builder, KyHyperCardLayer &x_layer, KyObject *p_parent, Attach p_attach) {
  // Buttons and fields sit in two separate rings, and part_types tells which one supplies the next
  // part. Types 2, 1, 2 give the first field, the first button and then the second field, which
  // restores their common order.
  KyHyperCardButtonPart *t_button = x_layer.buttons.head();
  KyHyperCardFieldPart *t_field = x_layer.fields.head();
  // The rings are circular: stepping past the last part returns to the head. These flags record
  // that, since no null ever marks the end and the walk would otherwise make parts twice.
  bool t_buttons_left = t_button != nullptr, t_fields_left = t_field != nullptr;
  for (uint16_t i = 0; i < x_layer.part_count; i++) {
    KyControl *t_control = nullptr;
    if (x_layer.part_types[i] == 1 && t_buttons_left) {
      t_control = KyHyperCardMakeButton(x_builder, *t_button, p_parent);
      t_button = static_cast<KyHyperCardButtonPart *>(t_button->next());
      t_buttons_left = t_button != x_layer.buttons.head();
    } else if (x_layer.part_types[i] == 2 && t_fields_left) {
      t_control = KyHyperCardMakeField(x_builder, *t_field, p_parent);
      t_field = static_cast<KyHyperCardFieldPart *>(t_field->next());
      t_fields_left = t_field != x_layer.fields.head();
    } else {
      // An entry of another type, or one whose ring is used up, is passed over without failing.
      continue;
    }
    if (t_control == nullptr) return false;
    p_attach(t_control);
  }
  return true;
}

KyCard *KyHyperCardMakeCard(Builder &x_builder, KyHyperCardCard &x_record) {
  // Held by an owner until the end, so the early returns below release the card.
  std::unique_ptr<KyCard> t_card = KyMakeOwned<KyCard>(*Kytemplatecard);
  if (t_card == nullptr) return nullptr;
  t_card->setparent(x_builder.stack);
  t_card->setidfield(x_record.id);
  Identify(t_card.get(), x_record.name.get(), x_record.script.get());
  LayerFlags(t_card.get(), x_record.flags, false);
  KyHyperCardBackground *t_background = FindBackground(x_builder.file, x_record.background_id);
  // The card refers to its background by id alone. The group does not exist yet; it is made later
  // with this same id.
  if (!t_card->appendref(x_record.background_id)) return nullptr;
  if (x_record.bitmap_id != 0) {
    if (!t_card->appendref(x_record.bitmap_id)) return nullptr;
    KyHyperCardBitmap *t_bitmap = FindBitmap(x_builder.file, x_record.bitmap_id);
    // Only the record is changed here. The image is made from it after the cards, which is why
    // this has to happen first.
    if (t_bitmap != nullptr) t_bitmap->visible = (x_record.flags & 0x20) == 0;
  }
  // Splits the card's stored contents between its own parts and the background's. It must run
  // before MakeParts, which reads the contents of the card's parts.
  Distribute(x_record.contents, &x_record, t_background);
  KyStack *t_stack = x_builder.stack;
  KyCard *t_made = t_card.get();
  bool t_ok = MakeParts(x_builder, x_record, t_stack, [&](KyControl *p_control) {
    // The stack holds the control and the card only lists its id. If a later part fails, the
    // controls already made remain in the stack, which the caller then deletes.
    t_stack->appendcontrol(p_control);
    t_made->appendref(p_control->getid());
  });
  return t_ok ? t_card.release() : nullptr;
}

KyGroup *KyHyperCardMakeBackground(Builder &x_builder, KyHyperCardBackground &x_record) {
  KyGroup *t_group = static_cast<KyGroup *>(Kytemplategroup->clone(false, kKyPlacementAsIs, false));
  if (t_group == nullptr) return nullptr;
  t_group->setparent(x_builder.stack);
  t_group->setidfield(x_record.id);
  t_group->setflag(false, kKyGroupFlagNotBackground);
  SetFlag(t_group, kKyPropertySharedBehavior, true);
  SetFlag(t_group, kKyPropertyBackgroundBehavior, true);
  Identify(t_group, x_record.name.get(), x_record.script.get());
  // The background covers the card whatever its children show.
  t_group->setflag(true, kKyObjectFlagLockLocation);
  t_group->setrect(KyRectangleSet(0, 0, x_builder.file.card_width, x_builder.file.card_height));
  LayerFlags(t_group, x_record.flags, true);
  KyHyperCardBitmap *t_bitmap = x_record.bitmap_id != 0 ? FindBitmap(x_builder.file, x_record.bitmap_id) : nullptr;
  if (t_bitmap != nullptr) {
    // Taken out of the file's list so that the later pass over loose pictures does not make it a
    // second time.
    std::unique_ptr<KyHyperCardBitmap> t_owned = x_builder.file.bitmaps.take(t_bitmap);
    t_owned->visible = (x_record.flags & 0x20) == 0;
    KyImage *t_image = KyHyperCardMakeImage(*t_owned);
    // Added ahead of the parts, so the picture comes first among the group's children.
    if (t_image != nullptr) t_group->appendcontrol(t_image);
  }
  // Any content that cards stored for this background was attached earlier; this adds the
  // background's own.
  Distribute(x_record.contents, &x_record, &x_record);
  if (!MakeParts(x_builder, x_record, t_group, [&](KyControl *p_control) { t_group->appendcontrol(p_control); })) {
    // Deletes the group along with the failure, as it has not been given to the stack yet.
    delete t_group;
    return nullptr;
  }
  return t_group;
}

KyGroup *MakeResourceGroup(Builder &x_builder, const char *p_name, KyRing<KyHyperCardBitmap> &x_images) {
  KyGroup *t_group = static_cast<KyGroup *>(Kytemplategroup->clone(false, kKyPlacementAsIs, false));
  if (t_group == nullptr) return nullptr;
  t_group->setparent(x_builder.stack);
  // The group gets a new id while its images keep those of their records. A button's icon number
  // therefore still leads to the right image.
  t_group->setidfield(x_builder.newid());
  t_group->setflag(false, kKyGroupFlagNotBackground);
  SetFlag(t_group, kKyPropertySharedBehavior, true);
  SetFlag(t_group, kKyPropertyBackgroundBehavior, true);
  t_group->setname(p_name);
  for (KyHyperCardBitmap *t_record : x_images) {
    KyImage *t_image = KyHyperCardMakeImage(*t_record);
    // A record without a usable picture is left out, and the group is made all the same.
    if (t_image != nullptr) t_group->appendcontrol(t_image);
  }
  return t_group;
}

// A clip of the sound's signed 8-bit samples, named after the resource.
KyAudioClip *KyHyperCardMakeAudioClip(Builder &x_builder, const KyHyperCardSound &p_sound) {
  // Owned here until the sound is accepted, so a refused one is released. The caller treats null
  // as a failure of the whole build.
  std::unique_ptr<KyAudioClip> t_clip(KyAudioClipNew(x_builder.stack));
  if (t_clip == nullptr || !t_clip->setsound(reinterpret_cast<const uint8_t *>(p_sound.samples.get()),
                                             p_sound.sample_count, kKyAudioFormatLinear, 1, 1, p_sound.rate))
    return nullptr;
  if (p_sound.name != nullptr && p_sound.name.get()[0] != '\0') t_clip->setname(p_sound.name.get());
  return t_clip.release();
}

// Card ids in page order with their marks: entries of the page entry size
// from offset 24, ending at a card id of 0 or the block's end; the last
// entry of each page is its terminator.
template <typename Each>
void ForEachPageEntry(const KyHyperCardFile &p_file, Each p_each) {
  const uint32_t t_size = p_file.page_entry_size;
  for (KyHyperCardPage *t_page : p_file.pages) {
    KyHcView t_bytes(t_page->bytes.get(), t_page->length);
    // Each entry is held back until another has been read, so the last one never reaches p_each.
    // Ids 7, 9, 0 report 7 when 9 is read and 9 when 0 is read.
    uint32_t t_pending_id = 0;
    bool t_pending_mark = false, t_have = false;
    // Each step reads four bytes of id and one of flags. The entry size has to be above 0 or the
    // loop would not advance; the caller checks for at least 5.
    for (size_t t_at = 24; t_bytes.has(t_at, 5); t_at += t_size) {
      uint32_t t_id = t_bytes.u32or0(t_at);
      // Must come before the pending values are overwritten below.
      if (t_have) p_each(t_pending_id, t_pending_mark);
      t_pending_id = t_id;
      t_pending_mark = (t_bytes.u8or0(t_at + 4) & 0x10) != 0;
      t_have = true;
      if (t_id == 0) break;
    }
  }
}

}  // namespace

KyStack *KyHyperCardBuildStack(KyHyperCardFile &x_file) {
  // A property the conversion cannot set is left as the template has it;
  // it is no script's error.
  KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
  KyStack *t_stack = Kytemplatestack != nullptr ? Kytemplatestack->clonestack() : nullptr;
  if (t_stack == nullptr) return nullptr;
  // Counting goes on from the highest id recorded for the file, so that new parts and groups get
  // numbers above it.
  Builder t_builder{x_file, t_stack, x_file.highest_id};
  SetFlag(t_stack, kKyPropertyDynamicPaths, true);
  SetFlag(t_stack, kKyPropertyHCAddressing, true);
  // Scripts cannot set hcStack; the stack is made one here.
  t_stack->setflag(true, kKyStackFlagHcStack);
  const char *t_path = x_file.file_name != nullptr ? x_file.file_name.get() : "";
  const char *t_slash = strrchr(t_path, '/');
  // The stack is named after the last part of the path: "a/b/Home" gives "Home", and a path
  // without a slash is used whole.
  t_stack->setname(t_slash != nullptr ? t_slash + 1 : t_path);
  if (x_file.script != nullptr) t_stack->setscript(x_file.script.get());
  t_stack->setrect(KyRectangleSet(0, 0, x_file.card_width, x_file.card_height));
  // Parts in 12 point plain without a known font have none set by SetPartFont and rely on this
  // one.
  t_stack->setfontattrs("helvetica", 12, 0x55);
  SetNumber(t_stack, kKyPropertyTextHeight, 16);

  bool t_ok = true;
  // The reader refuses page entries shorter than an id and its flags byte.
  if (!x_file.pages.empty() && x_file.page_entry_size >= 5) {
    ForEachPageEntry(x_file, [&](uint32_t p_id, bool p_marked) {
      // A callback cannot break out of the page walk, so after a failure the remaining entries
      // fall through here.
      if (!t_ok) return;
      for (KyHyperCardCard *t_record : x_file.cards) {
        // A page entry whose id matches no card record is ignored, and a card that no page lists
        // is not made.
        if (t_record->id != p_id) continue;
        KyCard *t_card = KyHyperCardMakeCard(t_builder, *t_record);
        if (t_card == nullptr) {
          t_ok = false;
          return;
        }
        // The card belongs to the stack from here on, so deleting the stack after a later failure
        // takes it along.
        t_stack->appendcard(t_card);
        t_card->setmark(p_marked);
        return;
      }
    });
  } else {
    // Without usable pages the cards come in the order of the file's list and no marks are set.
    for (KyHyperCardCard *t_record : x_file.cards) {
      KyCard *t_card = t_ok ? KyHyperCardMakeCard(t_builder, *t_record) : nullptr;
      if (t_card == nullptr) {
        t_ok = false;
        break;
      }
      t_stack->appendcard(t_card);
    }
  }
  // Has to follow the cards, which have by now given the background parts their texts and
  // highlights.
  for (KyHyperCardBackground *t_record : x_file.backgrounds) {
    KyGroup *t_group = t_ok ? KyHyperCardMakeBackground(t_builder, *t_record) : nullptr;
    if (t_group == nullptr) {
      t_ok = false;
      break;
    }
    t_stack->appendcontrol(t_group);
  }
  // What is left are the pictures no background has taken, among them those of the cards, with
  // their visibility already decided.
  for (KyHyperCardBitmap *t_record : x_file.bitmaps) {
    if (!t_ok) break;
    KyImage *t_image = KyHyperCardMakeImage(*t_record);
    if (t_image != nullptr) t_stack->appendcontrol(t_image);
  }
  if (t_ok && !x_file.icons.empty()) {
    KyGroup *t_group = MakeResourceGroup(t_builder, "HC Icons", x_file.icons);
    // A missing group is a failure, unlike a missing picture inside it.
    t_ok = t_group != nullptr;
    if (t_ok) t_stack->appendcontrol(t_group);
  }
  if (t_ok && !x_file.cursors.empty()) {
    KyGroup *t_group = MakeResourceGroup(t_builder, "HC cursors", x_file.cursors);
    t_ok = t_group != nullptr;
    if (t_ok) t_stack->appendcontrol(t_group);
  }
  // The stack numbers its clips from its id counter.
  t_stack->setidfield(t_builder.next_id);
  for (KyHyperCardSound *t_sound : x_file.sounds) {
    if (!t_ok) break;
    KyAudioClip *t_clip = KyHyperCardMakeAudioClip(t_builder, *t_sound);
    t_ok = t_clip != nullptr;
    if (!t_ok) break;
    t_stack->appendaudioclip(t_clip);
    // Takes over the number the clip received, so that next_id is again the last one used when it
    // is stored in the stack below.
    t_builder.next_id = t_clip->getid();
  }
  if (!t_ok) {
    // Nothing half built is returned: the objects added so far go with the stack.
    delete t_stack;
    return nullptr;
  }
  t_stack->ensurecard();
  // Stores the final counter again, now including the clips, so that it does not fall behind the
  // ids in use.
  t_stack->setidfield(t_builder.next_id);
  return t_stack;
}
