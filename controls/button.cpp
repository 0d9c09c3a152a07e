// The button's data, record (tag 8 with its tag-9 hilites and its part of
// the extended block), per-card hilites and radio families.
//
// Record after the common object record: the five icon ids (older files:
// icon and hilite icon), the label, the label width, the margins unless
// they are all the default, the menu name, the menu text, family and menu
// mouse button in one byte, the menu mode (codes above 5 stored one lower),
// the menu history of option and tabbed menus, the menu lines, the
// accelerator text, key, modifiers and mnemonic, the custom property sets,
// then one tag-9 record per card hilite.
#include "controls/button.h"

#include <cstring>

#include "core/geometry.h"
#include "core/memory.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/card_data.h"
#include "objects/custom_properties.h"
#include "objects/group.h"
#include "objects/object_pickle.h"
#include "objects/object_pointer.h"
#include "objects/stack.h"

namespace {

// Each field is found only by reading the ones before it, so the first status other than
// kKyStreamDone is returned at once. Fields that load has stored by then stay changed.
#define KY_BUTTON_TRY(p_expression)                         \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (false)

enum : uint32_t {
  // Slot 0 is set apart and icon i lives in slot 1 + i, so the block is one word longer than the
  // icon count.
  kIconRecordWords = 1 + kKyButtonIconCount,
  // Object defaults plus centred text, traversalOn, autoHilite,
  // sharedHilite, showName, armBorder, hiliteFill and hiliteBorder.
  kDefaultFlags = kKyObjectFlagsDefault | kKyButtonFlagTextAlignCentre | kKyObjectFlagTraversalOn |
                  kKyButtonFlagAutoHilite | kKyButtonFlagSharedHilite | kKyButtonFlagShowName |
                  kKyButtonFlagArmBorder | kKyButtonFlagHiliteFill | kKyButtonFlagHiliteBorder,
};

// Looks at the first three characters only, and an equal version counts as old: against "2.3",
// both "2.2" and "2.3" are old and "2.4" is not. The order is that of characters, not of numbers.
// A null version counts as current.
bool IsOldVersion(const char *p_version, const char *p_against) {
  return p_version != nullptr && strncmp(p_version, p_against, 3) <= 0;
}

// Adds a terminating null beyond p_length, so the copy also serves as a C string. A null source
// and a failed allocation both give null, which the copy constructor takes as no text.
char *CopyChars(const char *p_chars, uint32_t p_length) {
  char *t_copy = nullptr;
  if (p_chars == nullptr || !KyMemoryAllocate(p_length + 1, t_copy)) return nullptr;
  memcpy(t_copy, p_chars, p_length);
  t_copy[p_length] = '\0';
  return t_copy;
}

// The stored menu mode code for the one in memory, and back.
uint8_t StoredMenuMode(uint8_t p_mode) { return p_mode > 5 ? static_cast<uint8_t>(p_mode - 1) : p_mode; }
// Must undo StoredMenuMode: a mode of 7 is stored as 6 and read back here as 7.
uint8_t LoadedMenuMode(uint8_t p_mode) { return p_mode > 5 ? static_cast<uint8_t>(p_mode + 1) : p_mode; }

bool MarginsAreDefault(int16_t l, int16_t r, int16_t t, int16_t b) {
  return l == Kydefaultmargin && r == Kydefaultmargin && t == Kydefaultmargin && b == Kydefaultmargin;
}

// A text with a 16-bit length in place of the stored one; an empty or
// over-long text leaves none. Answers whether one is stored.
int ReadText(KyStream *p_stream, bool p_unicode, KyOwnedBlock<char> &x_chars, uint16_t &x_length, bool &r_present) {
  // Read into a block of its own first, so a failed read leaves the old text and length alone.
  // After a good read the old text goes, even if the new one is empty.
  char *t_chars = nullptr;
  uint32_t t_length = 0;
  KY_BUTTON_TRY(KyStreamReadUnicodeString(t_chars, t_length, p_unicode, 2, p_stream));
  KyOwnedBlock<char> t_read(t_chars);
  x_chars.reset();
  x_length = 0;
  // The length has to fit 16 bits: 65535 characters are kept, while a text of 65536 is dropped as
  // a whole rather than cut, and t_read frees it.
  r_present = t_chars != nullptr && t_length != 0 && t_length <= 0xFFFF;
  if (!r_present) return kKyStreamDone;
  x_chars = std::move(t_read);
  x_length = static_cast<uint16_t>(t_length);
  return kKyStreamDone;
}

}  // namespace

KyButton::KyButton()
    : m_hilites(nullptr),
      m_icons(nullptr),
      m_label(nullptr),
      m_label_length(0),
      m_text(nullptr),
      m_text_length(0),
      m_menu_name(nullptr),
      m_accelerator_text(nullptr),
      m_accelerator_text_length(0),
      m_menu_history(1),
      m_menu_lines(5),
      m_accelerator_key(0),
      m_label_width(0),
      m_family(0),
      m_menu_depth(0),
      m_menu_button(1),
      m_menu_mode(0),
      m_accelerator_modifiers(0),
      m_mnemonic(0),
      m_menu_item_kind(0),
      m_icon_gravity(0),
      m_pick_by_name(0),
      m_hover(0) {
  // Replaces the flags that the base class has set, so kDefaultFlags has to include the object
  // defaults itself.
  m_flags = kDefaultFlags;
  m_left_margin = m_right_margin = m_top_margin = m_bottom_margin = Kydefaultmargin;
}

// Each length is taken only if its text was copied, so a null text goes with length 0. Members are
// initialised in the order the class declares them, whatever the order here, so each text must be
// declared before its length.
KyButton::KyButton(const KyButton &p_source)
    : KyControl(p_source),
      m_hilites(nullptr),
      m_icons(nullptr),
      m_label(CopyChars(p_source.m_label.get(), p_source.m_label_length)),
      m_label_length(m_label != nullptr ? p_source.m_label_length : 0),
      m_text(CopyChars(p_source.m_text.get(), p_source.m_text_length)),
      m_text_length(m_text != nullptr ? p_source.m_text_length : 0),
      m_menu_name(p_source.m_menu_name != nullptr ? KyCStringDuplicate(p_source.m_menu_name.get()) : nullptr),
      m_accelerator_text(CopyChars(p_source.m_accelerator_text.get(), p_source.m_accelerator_text_length)),
      m_accelerator_text_length(m_accelerator_text != nullptr ? p_source.m_accelerator_text_length : 0),
      m_menu_history(p_source.m_menu_history),
      m_menu_lines(p_source.m_menu_lines),
      m_accelerator_key(p_source.m_accelerator_key),
      m_label_width(p_source.m_label_width),
      m_family(p_source.m_family),
      m_menu_depth(0),
      m_menu_button(p_source.m_menu_button),
      m_menu_mode(p_source.m_menu_mode),
      m_accelerator_modifiers(p_source.m_accelerator_modifiers),
      m_mnemonic(p_source.m_mnemonic),
      m_menu_item_kind(p_source.m_menu_item_kind),
      m_icon_gravity(0),
      m_pick_by_name(p_source.m_pick_by_name),
      m_hover(0) {
  // What could not be copied is left out, with its bit.
  if (m_label == nullptr) m_flags &= ~kKyButtonFlagLabel;
  // A set bit makes save write the text and load expect one, so the bit has to go when the text
  // does.
  if (m_text == nullptr) m_flags &= ~kKyButtonFlagText;
  if (p_source.m_icons != nullptr && newicons()) {
    memcpy(m_icons.get(), p_source.m_icons.get(), kIconRecordWords * sizeof(uint32_t));
    // Slot 0 is no icon id, and a copy starts with it cleared.
    m_icons.get()[0] = 0;
  } else if (p_source.m_icons != nullptr) {
    // With no memory for the ids the copy has no icons, so it must not claim to show one either.
    m_flags &= ~(kKyButtonFlagIconIds | kKyButtonFlagShowIcon);
  }
  if (p_source.m_hilites != nullptr) {
    // The ring has no end mark: the walk is over when it meets its first record again. If memory
    // runs out, the copy keeps the hilites made so far.
    KyCardData *t_record = p_source.m_hilites;
    do {
      KyCardData *t_copy = KyNew<KyCardData>(*t_record);
      if (t_copy == nullptr) break;
      t_copy->appendto(m_hilites);
      t_record = static_cast<KyCardData *>(t_record->next());
    } while (t_record != p_source.m_hilites);
  }
}

// The button may be open more than once, so close repeats until the count is used up. The last
// close shuts input and menus, which must happen before the menu, tabs and icons below are freed.
KyButton::~KyButton() {
  while (isopen()) close();
  releasemenu(true);
  // releasemenu keeps a menu that is still showing: its window holds it.
  KY_ASSERT(m_built_menu == nullptr || getstate(kKyButtonStateMenuShowing));
  // Let go rather than reset, since the owning member would otherwise delete the menu under its
  // window.
  if (m_built_menu != nullptr) (void)m_built_menu.release();
  freetabs();
  freeicons();
  // m_hilites is a plain pointer to records the button owns, so they have to be freed by hand.
  KyCardDataFreeRing(m_hilites);
}

KyControl *KyButtonNew(KyObject *p_parent) {
  KyButton *t_button = KyNew<KyButton>();
  if (t_button != nullptr) t_button->setparent(p_parent);
  return t_button;
}

uint32_t KyButton::gettype() { return kKyObjectTypeButton; }

const char *KyButton::gettypename() { return "button"; }

bool KyButton::visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) {
  (void)p_style;
  (void)p_part;
  return p_visitor->onbutton(this);
}

// The copy constructor does the copying. Without p_attach the copy is returned unplaced, and
// placing it is up to the caller; null means there was no memory.
KyControl *KyButton::clone(bool p_attach, uint32_t p_placement, bool p_invisible) {
  KyButton *t_copy = KyNew<KyButton>(*this);
  if (t_copy == nullptr) return nullptr;
  if (p_attach) t_copy->attach(p_placement, p_invisible);
  return t_copy;
}

void KyButton::freeicons() { m_icons.reset(); }

// Replaces a block that is already there, ids included, so callers that want to keep ids test
// m_icons first. If memory runs out the old block stays.
bool KyButton::newicons() {
  uint32_t *t_icons = nullptr;
  if (!KyMemoryNewArray(kIconRecordWords, t_icons)) return false;
  memset(t_icons, 0, kIconRecordWords * sizeof(uint32_t));
  m_icons.reset(t_icons);
  return true;
}

// ---------------------------------------------------------------------------
// Record

int KyButton::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  syncentrylabel();
  // load gets the flags from the control's part of the record, before the button's own fields. The
  // bits that tell which fields follow must therefore be settled before KyControl::save.
  if (!MarginsAreDefault(m_left_margin, m_right_margin, m_top_margin, m_bottom_margin))
    m_flags &= ~kKyButtonFlagMarginsDefault;
  // The bit is derived from the block at each save, so that load expects ids exactly when they are
  // written.
  if (m_icons != nullptr)
    m_flags |= kKyButtonFlagIconIds;
  else
    m_flags &= ~kKyButtonFlagIconIds;
  const bool t_unicode = isunicode();

  KY_BUTTON_TRY(KyStreamWriteUInt8(kKyButtonRecordTag, p_stream));
  // The hover icon and the icon gravity have no place among the plain fields below, so either of
  // them asks for the extended block even if the caller did not.
  const bool t_extended = p_want_extended || m_icon_gravity != 0 || geticonid(kKyButtonIconHover) != 0;
  KY_BUTTON_TRY(KyControl::save(p_stream, p_no_id, t_extended));
  if (getflag(kKyButtonFlagIconIds))
    for (uint32_t i = kKyButtonIconArmed; i <= kKyButtonIconVisited; i++)
      KY_BUTTON_TRY(KyStreamWriteUInt32(geticonid(i), p_stream));
  if (getflag(kKyButtonFlagLabel)) KY_BUTTON_TRY(KyStreamWriteChars(m_label.get(), m_label_length, t_unicode, 2, p_stream));
  if (getflag(kKyButtonFlagLabelWidth)) KY_BUTTON_TRY(KyStreamWriteUInt16(m_label_width, p_stream));
  // Goes by the bit, not the values: margins set back to the default while the bit is clear are
  // still written, and load then raises the bit.
  if (!getflag(kKyButtonFlagMarginsDefault)) {
    KY_BUTTON_TRY(KyStreamWriteInt16(m_left_margin, p_stream));
    KY_BUTTON_TRY(KyStreamWriteInt16(m_right_margin, p_stream));
    KY_BUTTON_TRY(KyStreamWriteInt16(m_top_margin, p_stream));
    KY_BUTTON_TRY(KyStreamWriteInt16(m_bottom_margin, p_stream));
  }
  KY_BUTTON_TRY(KyStreamWriteCString(m_menu_name.get(), 2, p_stream));
  if (getflag(kKyButtonFlagText)) KY_BUTTON_TRY(KyStreamWriteChars(m_text.get(), m_text_length, t_unicode, 2, p_stream));
  // Family in the high four bits and mouse button in the low: family 3 with button 1 makes 0x31.
  // Both have room for 0 to 15 only.
  KY_BUTTON_TRY(KyStreamWriteUInt8(static_cast<uint8_t>((m_family & 0xF) << 4 | (m_menu_button & 0xF)), p_stream));
  KY_BUTTON_TRY(KyStreamWriteUInt8(StoredMenuMode(m_menu_mode), p_stream));
  // load makes the same test on the values it has just read, so mode, menu name and text must come
  // before the history. A change to the condition on one side alone would shift every field after
  // it.
  if ((m_menu_mode == kKyMenuModeOption || m_menu_mode == kKyMenuModeTabbed) &&
      (m_menu_name != nullptr || m_text != nullptr))
    KY_BUTTON_TRY(KyStreamWriteUInt16(m_menu_history, p_stream));
  if (getflag(kKyButtonFlagMenuLines)) KY_BUTTON_TRY(KyStreamWriteUInt16(m_menu_lines, p_stream));
  KY_BUTTON_TRY(KyStreamWriteChars(m_accelerator_text.get(), m_accelerator_text_length, t_unicode, 2, p_stream));
  KY_BUTTON_TRY(KyStreamWriteUInt16(m_accelerator_key, p_stream));
  KY_BUTTON_TRY(KyStreamWriteUInt8(m_accelerator_modifiers, p_stream));
  KY_BUTTON_TRY(KyStreamWriteUInt8(m_mnemonic, p_stream));
  KY_BUTTON_TRY(KyObjectSaveCustomPropSets(this, p_stream));
  if (Kypicklecardfilter == 0) return KyCardDataSaveRing(m_hilites, p_stream, kKyCardDataTagButton, 0);
  // A card copy: that card's hilite alone, under card 0 (its new card).
  if (getflag(kKyButtonFlagSharedHilite)) return kKyStreamDone;
  // A card without a record adds none to the copy, where it reads as unhilited just the same.
  KyCardData *t_record = KyCardDataFind(m_hilites, Kypicklecardfilter);
  if (t_record == nullptr) return kKyStreamDone;
  // load takes the tag and leaves the rest to KyCardData::load, so the id and the hilite byte have
  // to match what that reads.
  KY_BUTTON_TRY(KyStreamWriteUInt8(kKyCardDataTagButton, p_stream));
  KY_BUTTON_TRY(KyStreamWriteUInt32(0, p_stream));
  return KyStreamWriteUInt8(t_record->gethilite() ? 1 : 0, p_stream);
}

int KyButton::saveextended(KyObjectOutputStream &p_stream, bool p_no_id) {
  // Written even when it is 0, because loadextended reads these four bytes before it looks for a
  // tag.
  KY_BUTTON_TRY(p_stream.writeu32(geticonid(kKyButtonIconHover)));
  if (m_icon_gravity != 0) {
    // Flag 1 announces a gravity and 4 is its size in bytes; loadextended checks both before
    // reading it.
    KY_BUTTON_TRY(p_stream.writetag(1, 4));
    KY_BUTTON_TRY(p_stream.writeu32(m_icon_gravity));
  } else {
    // An empty tag stands for a gravity of 0, so the reader still finds a tag ahead of the
    // control's part.
    KY_BUTTON_TRY(p_stream.writetag(0, 0));
  }
  return KyControl::saveextended(p_stream, p_no_id);
}

int KyButton::loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) {
  // p_length is what remains of the block. It shrinks by what the button takes, and the rest goes
  // to KyControl; a block of under four bytes is passed on whole.
  if (p_length >= 4) {
    uint32_t t_hover = 0;
    KY_BUTTON_TRY(p_stream.readu32(t_hover));
    p_length -= 4;
    if (t_hover != 0) {
      // newicons would zero the ids in an existing block, so it runs only when there is none.
      if (m_icons == nullptr) {
        if (!newicons()) return kKyStreamError;
      }
      m_icons.get()[1 + kKyButtonIconHover] = t_hover;
    }
    if (p_length != 0) {
      uint32_t t_flags = 0;
      uint32_t t_length = 0;
      uint32_t t_header_size = 0;
      KY_BUTTON_TRY(p_stream.readtagwithin(p_length, t_flags, t_length, t_header_size));
      if ((t_flags & 1) != 0 && t_length >= 4) {
        uint32_t t_gravity = 0;
        KY_BUTTON_TRY(p_stream.readu32(t_gravity));
        // Values up to 12 are kept; 13 and above become 0 instead of failing the load.
        m_icon_gravity = t_gravity <= 12 ? static_cast<uint8_t>(t_gravity) : 0;
      }
      KY_BUTTON_TRY(p_stream.skip(t_header_size + t_length));
      p_length -= t_header_size + t_length;
    }
  }
  return KyControl::loadextended(p_stream, p_version, p_length);
}

int KyButton::load(KyStream *p_stream, const char *p_version) {
  KY_BUTTON_TRY(KyControl::load(p_stream, p_version));
  if ((m_text_attribute_bits & kKyTextAttributeUnicodeRecorded) != 0)
    m_text_attribute_bits |= kKyTextAttributeUnicodeFont;
  // Asked once, after the attribute bits are complete, and used for label, menu text and
  // accelerator text alike, as in save.
  const bool t_unicode = isunicode();

  // Files up to 2.3 hold one icon in any case and a hilite icon only under the bit. The bit is
  // then set afresh by what was found: icon 12 with no hilite icon raises it, two zeros clear it.
  if (IsOldVersion(p_version, "2.3")) {
    uint32_t t_icon = 0;
    uint32_t t_hilite_icon = 0;
    KY_BUTTON_TRY(KyStreamReadUInt32(t_icon, p_stream));
    if (getflag(kKyButtonFlagIconIds)) KY_BUTTON_TRY(KyStreamReadUInt32(t_hilite_icon, p_stream));
    if (t_icon == 0 && t_hilite_icon == 0) {
      m_flags &= ~kKyButtonFlagIconIds;
    } else {
      m_flags |= kKyButtonFlagIconIds;
      if (m_icons == nullptr && !newicons()) return kKyStreamError;
      memset(m_icons.get(), 0, kIconRecordWords * sizeof(uint32_t));
      m_icons.get()[1 + kKyButtonIconNormal] = t_icon;
      m_icons.get()[1 + kKyButtonIconHilite] = t_hilite_icon;
    }
  } else if (getflag(kKyButtonFlagIconIds)) {
    // A block that is already there may hold the hover icon, which these fields do not include, so
    // it is kept and only the recorded slots are filled.
    if (m_icons == nullptr && !newicons()) return kKyStreamError;
    for (uint32_t i = kKyButtonIconArmed; i <= kKyButtonIconVisited; i++)
      KY_BUTTON_TRY(KyStreamReadUInt32(m_icons.get()[1 + i], p_stream));
  }

  bool t_present = false;
  if (getflag(kKyButtonFlagLabel)) {
    KY_BUTTON_TRY(ReadText(p_stream, t_unicode, m_label, m_label_length, t_present));
    // An empty or over-long label is not kept, and the bit follows, so the next save leaves the
    // field out.
    setflag(t_present, kKyButtonFlagLabel);
  }
  if (getflag(kKyButtonFlagLabelWidth)) KY_BUTTON_TRY(KyStreamReadUInt16(m_label_width, p_stream));
  if (!getflag(kKyButtonFlagMarginsDefault)) {
    KY_BUTTON_TRY(KyStreamReadInt16(m_left_margin, p_stream));
    KY_BUTTON_TRY(KyStreamReadInt16(m_right_margin, p_stream));
    KY_BUTTON_TRY(KyStreamReadInt16(m_top_margin, p_stream));
    KY_BUTTON_TRY(KyStreamReadInt16(m_bottom_margin, p_stream));
    // Margins written out in full may still equal the default; raising the bit lets the next save
    // leave them out.
    if (MarginsAreDefault(m_left_margin, m_right_margin, m_top_margin, m_bottom_margin))
      m_flags |= kKyButtonFlagMarginsDefault;
  }
  {
    char *t_name = nullptr;
    KY_BUTTON_TRY(KyStreamReadCString(t_name, 2, p_stream));
    KyOwnedBlock<char> t_owned(t_name);
    // An empty name is none: it saves as none, and the menu history that
    // a name brings must read back as it was written.
    if (t_name != nullptr && t_name[0] == '\0') t_owned.reset();
    m_menu_name = std::move(t_owned);
  }
  if (getflag(kKyButtonFlagText)) {
    KY_BUTTON_TRY(ReadText(p_stream, t_unicode, m_text, m_text_length, t_present));
    setflag(t_present, kKyButtonFlagText);
  }
  uint8_t t_byte = 0;
  KY_BUTTON_TRY(KyStreamReadUInt8(t_byte, p_stream));
  // Undoes the packing in save: 0x31 gives family 3 and menu button 1.
  m_family = t_byte >> 4;
  m_menu_button = t_byte & 0xF;
  KY_BUTTON_TRY(KyStreamReadUInt8(t_byte, p_stream));
  m_menu_mode = LoadedMenuMode(t_byte);
  if ((m_menu_mode == kKyMenuModeOption || m_menu_mode == kKyMenuModeTabbed) &&
      (m_menu_name != nullptr || m_text != nullptr))
    KY_BUTTON_TRY(KyStreamReadUInt16(m_menu_history, p_stream));
  if (getflag(kKyButtonFlagMenuLines)) KY_BUTTON_TRY(KyStreamReadUInt16(m_menu_lines, p_stream));
  KY_BUTTON_TRY(ReadText(p_stream, t_unicode, m_accelerator_text, m_accelerator_text_length, t_present));
  KY_BUTTON_TRY(KyStreamReadUInt16(m_accelerator_key, p_stream));
  // Only a file written in the other character set holds its key in it.
  if (m_accelerator_key != 0 && m_accelerator_key < 256 && Kyconvertcharset) {
    char t_key = static_cast<char>(m_accelerator_key);
    KyCharsetFromMac(&t_key, 1);
    // The cast to unsigned keeps characters from 128 up from widening with their sign: where char
    // is signed, 0xE9 would otherwise become 0xFFE9 in the 16-bit key.
    m_accelerator_key = static_cast<uint8_t>(t_key);
  }
  KY_BUTTON_TRY(KyStreamReadUInt8(m_accelerator_modifiers, p_stream));
  KY_BUTTON_TRY(KyStreamReadUInt8(m_mnemonic, p_stream));

  // Files up to 2.0 have their rectangle and flags adjusted here. The rectangle must come first:
  // its test reads traversalOn, which the last step may raise. A default button is inset by 4 and
  // does not get the focus border inset as well.
  if (IsOldVersion(p_version, "2.0")) {
    if (getflag(kKyButtonFlagDefault))
      m_rect = KyRectangleInset(m_rect, 4);
    else if (getflag(kKyObjectFlagTraversalOn) && !getflag(kKyButtonFlagAutoArm))
      m_rect = KyRectangleInset(m_rect, Kyfocusborderwidth);
    if (m_menu_name != nullptr) {
      // A button with a menu name takes the menu style, whatever style it had. Only a cascade
      // keeps autoArm, so this has to come before the autoArm test below.
      m_flags = (m_flags & ~kKyButtonFlagStyleMask) | kKyButtonStyleMenu | kKyObjectFlagOpaque;
      if (m_menu_mode != kKyMenuModeCascade) m_flags &= ~kKyButtonFlagAutoArm;
    }
    if (getflag(kKyButtonFlagAutoArm)) m_flags |= kKyObjectFlagTraversalOn | kKyObjectFlagOpaque;
  }
  KY_BUTTON_TRY(KyObjectLoadCustomPropSets(this, p_stream));

  for (;;) {
    uint8_t t_tag = 0;
    int t_status = KyStreamReadUInt8(t_tag, p_stream);
    // A record may end the data (an object copy).
    if (t_status == kKyStreamEnd) return kKyStreamDone;
    if (t_status != kKyStreamDone) return t_status;
    // The byte belongs to whatever follows the button, so the stream steps back for the next
    // reader to find it.
    if (t_tag != kKyCardDataTagButton) return KyStreamSeekRelative(p_stream, -1);
    std::unique_ptr<KyCardData> t_record = KyMakeOwned<KyCardData>();
    if (t_record == nullptr) return kKyStreamError;
    t_status = t_record->load(p_stream, this, true);
    // A record that fails to load is still held by t_record and freed on return; only complete
    // ones enter the ring.
    if (t_status != kKyStreamDone) return t_status;
    // The hilites' ring owns its records (KyCardDataFreeRing).
    t_record.release()->appendto(m_hilites);
  }
}

// ---------------------------------------------------------------------------
// Per-card hilites

uint32_t KyButton::cardkey(uint32_t p_card_id) {
  // The shared bit wins over the id: cards 1005 and 1006 both give key 0 and so use one record.
  // Without it, id 0 means the current card, and the key is 0 only if there is none.
  if (getflag(kKyButtonFlagSharedHilite)) return 0;
  if (p_card_id != 0) return p_card_id;
  KyStack *t_stack = getstack();
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  return t_card != nullptr ? t_card->getid() : 0;
}

// Reading changes nothing: a card with no record is unhilited, and the ring
// keeps its order, so an unchanged stack saves the same bytes every time.
uint8_t KyButton::gethilite(uint32_t p_card_id) {
  const uint32_t t_key = cardkey(p_card_id);
  // Mixed is held in the state of the open button and not in a record, so 2 is answered only for
  // the key that the open button is showing.
  if (isopen() && t_key == cardkey(0) && getstate(kKyButtonStateMixed)) return 2;
  KyCardData *t_record = KyCardDataFind(m_hilites, t_key);
  return t_record != nullptr && t_record->gethilite() ? 1 : 0;
}

// Makes the card's record if it is absent. The answer tells whether the open button looks
// different and needs redrawing, not whether the value was stored: a closed button, another card
// or a lack of memory all give false.
bool KyButton::sethilite(uint32_t p_card_id, uint8_t p_value) {
  const uint32_t t_key = cardkey(p_card_id);
  KyCardData *t_record = KyCardDataGet(m_hilites, t_key, true);
  if (t_record == nullptr) return false;
  // A record knows only hilited or not, so mixed (2) is stored as unhilited.
  t_record->sethilite(p_value == 1);
  if (!isopen() || t_key != cardkey(0)) return false;
  const uint32_t t_old = m_state;
  // Both bits are cleared first, so hilited and mixed are not set together. Value 0 leaves both
  // clear.
  m_state &= ~(kKyButtonStateHilited | kKyButtonStateMixed);
  if (p_value == 1) m_state |= kKyButtonStateHilited;
  if (p_value == 2) m_state |= kKyButtonStateMixed;
  return t_old != m_state;
}

namespace {

void ClearInFamily(KyButton *p_self, KyControl *p_control) {
  if (p_control == p_self || p_control->gettype() != kKyObjectTypeButton) return;
  KyButton *t_other = static_cast<KyButton *>(p_control);
  // A family number counts only among buttons of the same parent: family 1 in two groups makes two
  // families.
  if (t_other->getparent() != p_self->getparent() || t_other->getfamily() != p_self->getfamily()) return;
  // gethilite comes first because sethilite would make a record for a button that has none, and so
  // change what is saved. Redrawn only when the visible state changed.
  if (t_other->gethilite(0) != 0 && t_other->sethilite(0, 0)) t_other->invalidateall();
}

}  // namespace

// Clears the other buttons of the family and leaves this one's hilite to the caller. Family 0
// means that the button belongs to none.
void KyButton::updatefamily() {
  if (m_family == 0) return;
  KyObject *t_parent = getparent();
  if (t_parent == nullptr) return;
  // A group has its children in a ring of controls, which is walked once round. Outside a group
  // the current card is walked instead, and it holds pointers to its objects, not the objects
  // themselves.
  if (t_parent->gettype() == kKyObjectTypeGroup) {
    KyControl *t_first = static_cast<KyGroup *>(t_parent)->getchildren();
    KyControl *t_child = t_first;
    if (t_child == nullptr) return;
    do {
      ClearInFamily(this, t_child);
      t_child = static_cast<KyControl *>(t_child->next());
    } while (t_child != t_first);
    return;
  }
  KyStack *t_stack = getstack();
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  if (t_card == nullptr || t_card->gettype() != kKyObjectTypeCard) return;
  KyObjectPointer *t_first = static_cast<KyCard *>(t_card)->getobjects();
  KyObjectPointer *t_ref = t_first;
  if (t_ref == nullptr) return;
  do {
    KyObject *t_object = t_ref->getobjectref();
    // Pointers without an object and objects that are no buttons are passed over before the cast.
    if (t_object != nullptr && t_object->gettype() == kKyObjectTypeButton)
      ClearInFamily(this, static_cast<KyControl *>(t_object));
    t_ref = static_cast<KyObjectPointer *>(t_ref->next());
  } while (t_ref != t_first);
}

uint32_t KyButton::open() {
  const uint32_t t_count = KyControl::open();
  // An answer of 0 marks the first opening, the counterpart of the test for 1 in close. Later
  // openings leave state, input and menus as they are.
  if (t_count == 0) {
    const uint8_t t_hilite = gethilite(0);
    // A mixed state left from an earlier opening is dropped here: gethilite then answers 2, and
    // only 1 sets a bit again.
    m_state &= ~(kKyButtonStateHilited | kKyButtonStateMixed);
    if (t_hilite == 1) m_state |= kKyButtonStateHilited;
    openinput();
    openmenus();
  }
  return t_count;
}

uint32_t KyButton::close() {
  // Tested before KyControl::close lowers the count, so input and menus go with the last close and
  // while the button is still open.
  if (getopencount() == 1) {
    closeinput();
    closemenus();
  }
  return KyControl::close();
}

KyCardData *KyButton::getcarddata(uint32_t p_card_id, bool p_create) {
  return KyCardDataGet(m_hilites, cardkey(p_card_id), p_create);
}

void KyButton::replacecarddata(uint32_t p_card_id, KyCardData *p_record) {
  const uint32_t t_key = cardkey(p_card_id);
  // The record may carry another card's id, so it is given this button's key before it enters the
  // ring.
  if (p_record != nullptr) p_record->setid(t_key);
  KyCardDataReplace(m_hilites, t_key, p_record);
  if (isopen() && p_record != nullptr && t_key == cardkey(0)) {
    // Sets the value the new record already has. The point is to bring the state of the open
    // button into line and to learn whether it must be redrawn.
    if (sethilite(t_key, p_record->gethilite() ? 1 : 0)) invalidateall();
  }
}

void KyButton::compactcarddata() {
  // Cards are asked about the outermost group, not about a button inside it, so the climb goes
  // through nested groups. For a button in no group the outer object is the button itself.
  KyObject *t_outer = this;
  while (t_outer->getparent() != nullptr && t_outer->getparent()->gettype() == kKyObjectTypeGroup)
    t_outer = t_outer->getparent();
  // The callbacks below capture nothing, so the stack and the outer id reach them through this
  // struct. It lives on the stack frame and is good for the one call.
  struct Context {
    KyStack *stack;
    uint32_t outer;
  } t_context{getstack(), t_outer->getid()};
  // The callback tells whether a card still has a use for its own record: not when the hilite is
  // shared, nor when there is no stack, otherwise when the card holds the outer object.
  KyCardDataCompact(m_hilites,
                    getflag(kKyButtonFlagSharedHilite)
                        ? [](void *, uint32_t) { return false; }
                        : [](void *p_context, uint32_t p_card_id) {
                            Context *c = static_cast<Context *>(p_context);
                            return c->stack != nullptr && c->stack->cardhasobject(p_card_id, c->outer);
                          },
                    &t_context);
}

void KyButton::resetcarddata(KyCard *p_card) {
  // The key is 0 for a shared hilite, else the given card's id; a null card means the current one.
  // The base class is called even when there are no hilites.
  if (m_hilites != nullptr)
    KyCardDataReset(m_hilites, getflag(kKyButtonFlagSharedHilite)
                                   ? 0
                                   : (p_card != nullptr ? p_card->getid() : cardkey(0)));
  KyControl::resetcarddata(p_card);
}
