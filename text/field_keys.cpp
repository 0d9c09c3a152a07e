// The field's keys: the key-function tables (standard and emacs), the
// dispatch of a key to its messages and function, and the caret moves.
#include <cstdio>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/screen.h"
#include "objects/interface_state.h"
#include "objects/undo_list.h"
#include "script/global_properties.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

using Row = KyField::KeyRow;

// The four columns are the key alone, with control, with alt, and with both. Left arrow, 0xFF51,
// gives 22, 23, 22 and 19. A 0 means no function, and the row with keysym 0 ends the table, so it
// must stay last.
const Row kStandardKeys[] = {
    {0xFF50, {34, 37, 37, 16}}, {0xFF51, {22, 23, 22, 19}}, {0xFF52, {28, 37, 28, 19}},
    {0xFF53, {25, 26, 25, 18}}, {0xFF54, {29, 41, 29, 18}}, {0xFF55, {30, 30, 30, 30}},
    {0xFF56, {31, 31, 31, 31}}, {0xFF60, {33, 17, 33, 17}}, {0xFF57, {38, 41, 41, 17}},
    {0xFF08, {1, 2, 10, 0}},    {0xFFFF, {3, 4, 10, 0}},    {0xFF63, {0, 13, 0, 0}},
    {0xFF09, {15, 15, 15, 15}}, {0xFF0D, {20, 18, 20, 18}}, {0xFF8D, {20, 18, 20, 18}},
    {0x43, {0, 13, 0, 0}},      {0x63, {0, 13, 0, 0}},      {0x56, {0, 14, 0, 0}},
    {0x76, {0, 14, 0, 0}},      {0x58, {0, 11, 0, 0}},      {0x78, {0, 11, 0, 0}},
    {0x5A, {0, 10, 0, 0}},      {0x7A, {0, 10, 0, 0}},      {0x1004FF6A, {9, 9, 9, 9}},
    {0x1004FF03, {11, 11, 11, 11}}, {0x1004FF02, {13, 13, 13, 13}}, {0x1004FF04, {14, 14, 14, 14}},
    {0x1004FF65, {10, 10, 10, 10}}, {0xFF1D, {44, 0, 0, 0}}, {0xFF1C, {45, 0, 0, 0}},
    {0xFF1E, {46, 0, 0, 0}},    {0xFF1F, {47, 0, 0, 0}},    {0, {0, 0, 0, 0}},
};

// Letters have 0 in the first column, so pressed alone they are still typed. Both cases are listed
// because shift changes the keysym and has no column: 0x41 and 0x61 both give 34 with control, the
// start of the line.
const Row kEmacsKeys[] = {
    {0xFF50, {32, 16, 32, 16}}, {0xFF51, {22, 23, 22, 19}}, {0xFF52, {28, 19, 28, 19}},
    {0xFF53, {25, 26, 25, 18}}, {0xFF54, {29, 18, 29, 18}}, {0xFF55, {30, 30, 30, 30}},
    {0xFF56, {31, 31, 31, 31}}, {0xFF60, {33, 17, 33, 17}}, {0xFF57, {33, 17, 33, 17}},
    {0xFF08, {1, 2, 10, 0}},    {0xFFFF, {1, 2, 10, 0}},    {0xFF63, {0, 13, 0, 0}},
    {0xFF09, {15, 15, 15, 15}}, {0xFF89, {15, 15, 15, 15}}, {0xFF0D, {20, 18, 20, 18}},
    {0xFF8D, {20, 18, 20, 18}}, {0x41, {0, 34, 35, 24}},    {0x61, {0, 34, 35, 24}},
    {0x42, {0, 22, 0, 23}},     {0x62, {0, 22, 0, 23}},     {0x44, {0, 3, 4, 0}},
    {0x64, {0, 3, 4, 0}},       {0x45, {0, 38, 39, 27}},    {0x65, {0, 38, 39, 27}},
    {0x46, {0, 25, 0, 26}},     {0x66, {0, 25, 0, 26}},     {0x48, {0, 1, 0, 2}},
    {0x68, {0, 1, 0, 2}},       {0x4B, {0, 12, 0, 0}},      {0x6B, {0, 12, 0, 0}},
    {0x4C, {0, 42, 0, 0}},      {0x6C, {0, 42, 0, 0}},      {0x4E, {0, 29, 0, 29}},
    {0x6E, {0, 29, 0, 29}},     {0x50, {0, 28, 0, 28}},     {0x70, {0, 28, 0, 28}},
    {0x56, {0, 31, 30, 37}},    {0x76, {0, 31, 30, 37}},    {0x59, {0, 14, 0, 0}},
    {0x79, {0, 14, 0, 0}},      {0x5B, {0, 34, 24, 37}},    {0x5D, {0, 38, 27, 41}},
    {0x1004FF6A, {9, 9, 9, 9}}, {0x1004FF03, {11, 11, 11, 11}}, {0x1004FF02, {13, 13, 13, 13}},
    {0x1004FF04, {14, 14, 14, 14}}, {0x1004FF65, {10, 10, 10, 10}}, {0xFF1D, {44, 0, 0, 0}},
    {0xFF1C, {45, 0, 0, 0}},    {0xFF1E, {46, 0, 0, 0}},    {0xFF1F, {47, 0, 0, 0}},
    {0, {0, 0, 0, 0}},
};

// Keydown tests the arrows and the wheel keys as ranges, first to last, so these values have to
// stay contiguous.
enum : uint32_t {
  kKeyTabSym = 0xFF09,
  kKeyReturnSym = 0xFF0D,
  kKeyEnterSym = 0xFF8D,
  kKeyEscapeSym = 0xFF1B,
  kKeyInsertSym = 0xFF63,
  kKeyLeftSym = 0xFF51,
  kKeyDownSym = 0xFF54,
  kKeyWheelFirst = 0xFF1C,
  kKeyWheelLast = 0xFF1F,
};

// Functions a locked field swallows.
bool LockedFunction(uint32_t p_function) {
  // The range from 0 includes typed text, which has no function number. Keydown reports a
  // swallowed key as handled.
  return p_function <= 8 || p_function == 10 || p_function == 11 || p_function == 12 || p_function == 13 ||
         p_function == 14 || p_function == 20 || p_function == 21;
}

uint32_t Smaller16(uint32_t a, uint32_t b) { return a < b ? a : b; }

// An error does not count as taken, which is why the Return and Enter branch in keydown tests for
// it separately.
bool Took(KyExecStatus p_status) { return p_status == kKyExecStatusNormal; }

KyExecStatus SendString(KyField *p_field, KyName *p_name, const char *p_text) {
  return p_field->messagewithstring(p_name, KyStringSliceFromCString(p_text));
}

}  // namespace

// A key that is not in the table and one with no function in this column both answer 0; callers
// cannot tell them apart.
uint8_t KyField::lookupkey(const KeyRow *p_table, uint32_t p_keysym, uint32_t p_column) {
  for (const KeyRow *r = p_table; r->keysym != 0; r++)
    if (r->keysym == p_keysym) return r->functions[p_column & 3];
  return 0;
}

// True means the key was used up. Messages go out first, so a script can take the key before the
// field acts on it; then the modifiers and the table pick a function, the composition is ended,
// and the function runs.
bool KyField::keydown(const char *p_text, uint32_t p_keysym) {
  // SetWith is building paragraphs that will replace the present ones, so an edit made now would
  // be lost or collide with it.
  if ((m_state & kKyFieldStateSettingText) != 0) return false;
  const char *t_text = p_text != nullptr ? p_text : "";
  // These three do not pass through KyObject::keydown below, so their raw message is sent from
  // here, with the keysym in decimal: Tab sends "65289".
  if (p_keysym == kKeyTabSym || p_keysym == kKeyReturnSym || p_keysym == kKeyEnterSym) {
    char t_number[16];
    snprintf(t_number, sizeof t_number, "%d", static_cast<int>(p_keysym));
    if (Took(SendString(this, Kyname_rawKeyDown, t_number))) return true;
  }
  if (p_keysym == kKeyReturnSym || p_keysym == kKeyEnterSym) {
    const KyExecStatus t_status = p_keysym == kKeyReturnSym ? SendString(this, Kyname_returnInField, "")
                                                            : SendString(this, Kyname_enterInField, "");
    // An error in the handler also ends the key, so a failed script does not have a line break
    // inserted on top of it.
    if (t_status == kKyExecStatusNormal || t_status == kKyExecStatusError) return true;
  } else if (p_keysym == kKeyTabSym) {
  } else if (p_keysym >= kKeyLeftSym && p_keysym <= kKeyDownSym && !Kytextarrows) {
    // With text arrows off the object's answer is final and the caret does not move.
    return KyObject::keydown(p_text, p_keysym);
  } else if (KyObject::keydown(p_text, p_keysym)) {
    return true;
  }
  const bool t_wheel = p_keysym >= kKeyWheelFirst && p_keysym <= kKeyWheelLast;
  // Apart from the wheel, a key needs the caret in this field while it is the active one; menu
  // lists and list fields are let through without that.
  if (!t_wheel && !((m_focus_paragraph != nullptr && Kyactivefield == this) ||
                    (m_state & kKyFieldStateMenuList) != 0 || getflag(kKyFieldFlagListBehavior)))
    return false;
  const bool t_shift = (Kymodifierstate & kKyModifierStateShift) != 0;
  const bool t_control = (Kymodifierstate & kKyModifierStateControl) != 0;
  const bool t_alt = (Kymodifierstate & kKyModifierStateAlt) != 0;
  uint32_t t_function = 0;
  // The tables have no column for shift, so shift with Insert is picked out here as paste.
  if (t_shift && p_keysym == kKeyInsertSym) {
    t_function = 14;
  } else {
    // Control adds 1 and alt adds 2, so both together select column 3.
    const uint32_t t_column = (t_control ? 1u : 0u) | (t_alt ? 2u : 0u);
    t_function = lookupkey(Kyemacskeybindings ? kEmacsKeys : kStandardKeys, p_keysym, t_column);
    // Without this an unassigned control or alt combination would reach case 0 and its text would
    // be typed.
    if (t_function == 0 && (t_control || t_alt)) return false;
  }
  // A key that edits or moves ends the composition, its text kept.
  if (t_function != 0 || t_text[0] != '\0') stopcomposition(false, true);
  // Escape may carry text of its own, so it has to leave before case 0 could type it, but after
  // the composition has been ended.
  if (p_keysym == kKeyEscapeSym) return false;
  const bool t_locked = getflag(kKyFieldFlagLockText);
  if (t_locked && LockedFunction(t_function)) return true;
  switch (t_function) {
    case 0:
      // A key with neither function nor text, such as a modifier alone, is left to the caller.
      if (t_text[0] == '\0') return false;
      if (Kyscreen != nullptr) Kyscreen->notifytextinput();
      typetext(KyStringSliceFromCString(t_text), p_keysym, false);
      return true;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: deletekey(t_function); return true;
    case 9: {
      SendString(this, Kyname_help, "");
      return true;
    }
    case 10:
      if (Kyundos != nullptr) Kyundos->undo();
      return true;
    case 11: cuttext(); return true;
    case 12: return true;
    case 13: copytext(); return true;
    case 14: pastetext(); return true;
    case 15: tabkey(t_text); return true;
    case 16: case 17: case 18: case 19: focuskey(t_function); return true;
    case 20: returnkey(); return true;
    case 21: returnkey(); movekey(22); return true;
    case 42: recentrekey(); return true;
    case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51:
      scrollkey(t_function, t_shift);
      return true;
    default:
      // Whatever is left of 22 to 41 is a caret move; other numbers are reported as not handled.
      if (t_function >= 22 && t_function <= 41) {
        movekey(t_function);
        return true;
      }
      return false;
  }
}

void KyField::recentrekey() {
  if (m_focus_paragraph == nullptr) return;
  const KyRectangle32 t_caret = m_focus_paragraph->getcursorrect(-1, m_fixed_height, false);
  // Asks for a position half a content height above the caret: a caret at 500 in a content height
  // of 200 gives 400.
  vscroll(t_caret.y + m_focus_y - getcontentheight() / 2, true);
  resetscrollbars(true);
}

// Works out a target index over the card's text first and changes the selection once at the end,
// so the paragraphs' own focus is not left half moved. In a list field the same functions move the
// hilite instead.
void KyField::movekey(uint32_t p_function) {
  if (getflag(kKyFieldFlagListBehavior)) {
    movelisthilite(p_function);
    return;
  }
  if (m_focus_paragraph == nullptr) return;
  hidecaret();
  const bool t_extend = (Kymodifierstate & kKyModifierStateShift) != 0;
  uint32_t s = 0, e = 0;
  const uint32_t t_caret = getcaretindex();
  const bool t_selected = selectedrange(false, s, e, true) && e > s;
  uint32_t t_anchor = t_caret;
  // The anchor is the end of the selection away from the caret. With 5 to 9 selected and the caret
  // at 9 the anchor is 5, so extending back by one selects 5 to 8.
  if (t_selected) t_anchor = t_caret == s ? e : s;
  // A plain step left or right from a selection just collapses it: 5 to 9 goes to 5 for function
  // 22 and to 9 for function 25.
  if (!t_extend && t_selected && (p_function == 22 || p_function == 25)) {
    const uint32_t t_to = p_function == 22 ? s : e;
    selectindices(t_to, t_to);
    placecaret(true, true);
    return;
  }
  uint32_t t_target = t_caret;
  const uint32_t t_total = gettextlength(0);
  // The last caret place is one less than the total; the test keeps an empty total from wrapping
  // round to a huge index.
  const uint32_t t_last = t_total > 0 ? t_total - 1 : 0;
  KyParagraph *p = m_focus_paragraph;
  // With the caret at 27 and a focused index of 7, the paragraph starts at 20.
  const uint32_t t_start_of_p = t_caret - Smaller16(p->getfocusedindex(), p->gettextlength());
  switch (p_function) {
    case 37: t_target = 0; break;
    case 41: t_target = t_last; break;
    case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 38: {
      // By point, in the focus paragraph's coordinates.
      const KyRectangle32 t_rect = p->getcursorrect(-1, m_fixed_height, false);
      // Moves by line or page aim for the remembered x, not the caret's present one, so passing
      // through a short line does not lose the column.
      int32_t x = Kyfieldcaret.remembered_x, y = t_rect.y;
      const int32_t h = geteffectivetextheight(), c = getcontentheight();
      // Four pixels beyond the caret's top or bottom is enough to land in the neighbouring line. A
      // page is the content height less one text line: 200 and 16 give 184, so a line of context
      // remains.
      if (p_function == 28) y -= 4;
      if (p_function == 29) y += t_rect.height + 4;
      if (p_function == 30) y += h - c;
      if (p_function == 31) y += c - h;
      if (p_function == 32 || p_function == 34) x = -32767;
      if (p_function == 33 || p_function == 38) x = 32767;
      // Moves to a line's end keep to the caret's own line: x goes to an extreme and y to the
      // middle of the line.
      if (p_function >= 32) y = t_rect.y + t_rect.height / 2;
      // The paragraph the point falls in.
      uint32_t t_base = t_start_of_p;
      // Each step up adds the height of the paragraph entered, so y = -4 above one 20 high becomes
      // 16 within it. The index falls by that paragraph's length plus 1 for the break between
      // them.
      while (y < 0 && p != m_paragraphs) {
        p = p->prev();
        t_base -= p->gettextlength() + 1u;
        y += p->getheight(m_fixed_height);
      }
      // Going down, height and length are those of the paragraph being left, so both must be
      // applied before p moves on. The walk stops at the last paragraph even if the point lies
      // below it.
      while (y >= p->getheight(m_fixed_height) && p->next() != m_paragraphs) {
        y -= p->getheight(m_fixed_height);
        t_base += p->gettextlength() + 1u;
        p = p->next();
      }
      uint32_t t_index = 0, t_extent = 0;
      p->loctoindex(x, y, m_fixed_height, t_index, t_extent, false, false);
      t_target = t_base + Smaller16(static_cast<uint16_t>(t_index), p->gettextlength());
      // Left of the text a paragraph answers its own start; a wrapped
      // line starts further on.
      if ((p_function == 32 || p_function == 34) && p == m_focus_paragraph)
        t_target = t_base + p->caretlinestart(p->getfocusedindex());
      break;
    }
    default: {
      // Moves inside the paragraph; at its edge on into the neighbour.
      const uint16_t t_focused = p->getfocusedindex();
      // Movefocus really changes the paragraph's focused index, so the result is read and the old
      // index put back; selectindices below makes the actual move.
      const uint32_t t_edge = p->movefocus(p_function);
      uint32_t t_moved = t_start_of_p + p->getfocusedindex();
      p->setfocusedindex(t_focused);
      const bool t_back = p_function <= 24 || p_function == 35 || p_function == 36;
      // Functions 35 and 39 stop at the paragraph's edge; the others here carry on into the
      // neighbour if there is one.
      if (t_edge != 0 && p_function != 35 && p_function != 39) {
        if (t_back && p != m_paragraphs) {
          KyParagraph *t_prev = p->prev();
          // The place before this paragraph's start is the end of the previous one: from a start
          // of 20 that is 19.
          t_moved = t_start_of_p - 1;
          if (p_function != 22) {
            // The move is tried out from the previous paragraph's end and its focused index
            // restored. With a start of 20 and a previous length of 9, that paragraph begins at
            // 10, so a focused index of 5 gives 15.
            const uint16_t t_keep = t_prev->getfocusedindex();
            t_prev->setfocusedindex(t_prev->gettextlength());
            t_prev->movefocus(p_function);
            t_moved = t_start_of_p - 1 - t_prev->gettextlength() + t_prev->getfocusedindex();
            t_prev->setfocusedindex(t_keep);
          }
        } else if (!t_back && p->next() != m_paragraphs) {
          KyParagraph *t_next = p->next();
          // A start of 20 and a length of 9 put the next paragraph at 30, the break taking index
          // 29.
          const uint32_t t_next_start = t_start_of_p + p->gettextlength() + 1;
          t_moved = t_next_start;
          if (p_function != 25) {
            const uint16_t t_keep = t_next->getfocusedindex();
            t_next->setfocusedindex(0);
            t_next->movefocus(p_function);
            t_moved = t_next_start + t_next->getfocusedindex();
            t_next->setfocusedindex(t_keep);
          }
        }
      }
      t_target = t_moved;
      break;
    }
  }
  if (t_target > t_last) t_target = t_last;
  // Without shift both ends are the target, which leaves a bare caret there.
  selectindices(t_extend ? t_anchor : t_target, t_target);
  placecaret(true, p_function != 28 && p_function != 29);
  // The message goes out last, so its handler finds the new selection and caret in place.
  if (t_extend) {
    KyControlUndoClear();
    SendString(this, Kyname_selectionChanged, "");
  }
}
