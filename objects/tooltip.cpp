/*
 * Shows a control's tip text in a small stack of its own. The control's calls set the target and
 * then the text, which starts a delay timer; when it fires, the lines are measured and the stack
 * is opened near the pointer, and a second timer message closes it. Without a native user
 * interface a listener is told the text and position as well, and nothing is measured. The text is
 * held as a pointer, so it must outlive its use here.
 */
#include "objects/tooltip.h"

#include "core/engine_start.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/seam.h"
#include "graphics/draw_context.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/templates.h"
#include "objects/text_styles.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "services/system.h"

KyTooltip *Kytooltip = nullptr;

namespace {

// Room around the text: 4 pixels each side of the widest line, 3 between
// lines.
constexpr int32_t kTextInset = 4;
constexpr int32_t kLineGap = 3;

bool HasNativeUI() { return !Kynoui; }

// One line of the tip: where it starts in the text and how long it is.
// The text ends at a final line feed.
bool NextLine(const char *p_text, uint32_t &x_offset, uint32_t &r_start, uint32_t &r_length) {
  // Steps past the line feed, so the next call starts on the next line. "a\n\nb" gives lengths 1,
  // 0 and 1, while "a\n" gives one line.
  if (p_text[x_offset] == '\0') return false;
  r_start = x_offset;
  while (p_text[x_offset] != '\0' && p_text[x_offset] != '\n') x_offset++;
  r_length = x_offset - r_start;
  if (p_text[x_offset] == '\n') x_offset++;
  return true;
}

// UTF-8 to UTF-16; a byte that starts no character stands for U+FFFD.
// Answers the units written (at most p_room; the text is cut there).
uint32_t ToUtf16(const char *p_text, uint32_t p_length, uint16_t *r_units, uint32_t p_room) {
  uint32_t t_used = 0;
  uint32_t i = 0;
  while (i < p_length && t_used < p_room) {
    const uint8_t t_lead = static_cast<uint8_t>(p_text[i]);
    // Counts the bytes that follow the lead byte; 4 marks a byte that cannot start a character.
    uint32_t t_extra = t_lead < 0x80 ? 0 : (t_lead & 0xE0) == 0xC0 ? 1 : (t_lead & 0xF0) == 0xE0 ? 2 : (t_lead & 0xF8) == 0xF0 ? 3 : 4;
    uint32_t t_code = t_extra == 0 ? t_lead : t_extra == 1 ? t_lead & 0x1F : t_extra == 2 ? t_lead & 0x0F : t_lead & 0x07;
    // The last following byte must lie within the line, or the loop below would read past it.
    bool t_good = t_extra < 4 && i + t_extra < p_length;
    // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    for (uint32_t k = 1; t_good && k <= t_extra; k++) {
      const uint8_t t_next = static_cast<uint8_t>(p_text[i + k]);
      t_good = (t_next & 0xC0) == 0x80;
      t_code = (t_code << 6) | (t_next & 0x3F);
    }
    if (!t_good || t_code > 0x10FFFF) {
      t_code = 0xFFFD;
      // Only the bad lead byte is consumed, so decoding picks up again at the very next byte.
      t_extra = 0;
    }
    i += t_extra + 1;
    if (t_code >= 0x10000) {
      // A surrogate pair is written whole or not at all. U+1F600 leaves 0xF600, which splits into
      // D83D and DE00.
      if (t_used + 2 > p_room) break;
      t_code -= 0x10000;
      r_units[t_used++] = static_cast<uint16_t>(0xD800 + (t_code >> 10));
      r_units[t_used++] = static_cast<uint16_t>(0xDC00 + (t_code & 0x3FF));
    } else {
      r_units[t_used++] = static_cast<uint16_t>(t_code);
    }
  }
  return t_used;
}

// The width of one line in the font; 0 without fonts or memory.
int32_t LineWidth(KyFont *p_font, const char *p_text, uint32_t p_length) {
  if (p_length == 0) return 0;
  // One unit for each byte is enough room: even a four-byte character needs only two units.
  std::unique_ptr<uint16_t[]> t_units(KyNewArray<uint16_t>(p_length));
  if (t_units == nullptr) return 0;
  uint32_t t_count = ToUtf16(p_text, p_length, t_units.get(), p_length);
  return KySeam<KyTooltipFonts>().measure(p_font, t_units.get(), t_count);
}

uint16_t FontHeight(KyFont *p_font) {
  if (p_font == nullptr) return 0;
  KyTooltipFonts &t_fonts = KySeam<KyTooltipFonts>();
  return static_cast<uint16_t>(t_fonts.ascent(p_font) + t_fonts.descent(p_font));
}

}  // namespace

// The tip gets its own copy of the template card. Without a template or memory it has no card,
// which layout() allows for.
KyTooltip::KyTooltip() {
  setname("Tool Tip");
  allowmessages(false);
  if (Kytemplatecard != nullptr) {
    KyCard *t_card = KyNew<KyCard>(*Kytemplatecard);
    if (t_card != nullptr) {
      t_card->setidfield(newid());
      t_card->setparent(this);
      appendcard(t_card);
    }
  }
}

// Timers go first, so that no message is left pending for a deleted object.
KyTooltip::~KyTooltip() {
  cancel();
  releasetipfont();
}

void KyTooltip::cancel() {
  if (Kyscreen != nullptr) Kyscreen->cancelmessages(this, nullptr);
}

// Clearing the pointer makes a repeated call harmless; layout(), clear() and the destructor all
// come through here.
void KyTooltip::releasetipfont() {
  if (m_tip_font != nullptr) KySeam<KyTooltipFonts>().release(m_tip_font);
  m_tip_font = nullptr;
}

void KyTooltip::settip(const char *p_text) {
  // Compares addresses, not characters.
  if (p_text == m_tip) return;
  m_showing = false;
  m_tip = p_text;
  // An open tip changes at once, without the delay: it is closed and laid out again for the new
  // text, or stays closed for null.
  if (isopen() && !getstate(kKyStackStateClosing)) {
    close();
    if (m_tip != nullptr) layout();
    return;
  }
  // A delay of 0 starts no timer, so a closed tip then stays closed.
  if (m_tip != nullptr && Kytooltipdelay != 0) {
    if (Kyscreen != nullptr && Kyname_internal != nullptr) Kyscreen->addtimer(this, Kyname_internal, Kytooltipdelay);
    return;
  }
  cancel();
}

// Each call restarts the clock: an open tip gets its full display time again, a waiting one its
// full delay.
void KyTooltip::settarget(int16_t p_x, int16_t p_y, KyObject *p_object) {
  cancel();
  m_x = p_x;
  m_y = p_y;
  m_target = p_object;
  if (m_tip == nullptr || Kyscreen == nullptr) return;
  if (isopen()) {
    if (Kyname_internal2 != nullptr) Kyscreen->addtimer(this, Kyname_internal2, kKyTooltipDisplayTime);
  } else if (!m_showing && Kytooltipdelay != 0 && Kyname_internal != nullptr) {
    Kyscreen->addtimer(this, Kyname_internal, Kytooltipdelay);
  }
}

// layout() follows the target pointer, so an object must be forgotten before it goes away.
void KyTooltip::forgettarget(KyObject *p_object) {
  if (m_target == p_object) m_target = nullptr;
}

void KyTooltip::clear() {
  releasetipfont();
  cancel();
  if (isopen()) close();
}

void KyTooltip::layout() {
  if (m_tip == nullptr || m_target == nullptr) return;
  KyStack *t_stack = m_target->getstack();
  if (t_stack == nullptr) return;
  const bool t_focused = t_stack->getstate(kKyObjectStateFocused) || Kyfocusedstack == t_stack;
  // Palettes show tips without the focus; any other stack must be the focused one.
  if (t_stack->getmode() != kKyStackModePalette && !t_focused) return;

  KyRectangle t_anchor = t_stack->stacktorootrect(KyRectangle{m_x, m_y, 16, 16});
  if (Kydispatcher != nullptr) {
    setparent(Kydispatcher);
    if (!Kydispatcher->isenginestack(this)) Kydispatcher->appendenginestack(this);
  }

  if (!HasNativeUI()) {
    KyColor t_color{};
    KyScreen::parsecolor(KyStringSliceFromCString(kKyTooltipColor), t_color, nullptr);
    KySeam<KyTooltipModeListener>().shown(
        m_x, static_cast<int16_t>(m_y + 16), Kytooltipfontsize, static_cast<uint8_t>(t_color.red >> 8),
        static_cast<uint8_t>(t_color.green >> 8), static_cast<uint8_t>(t_color.blue >> 8), Kytooltipfontname, m_tip);
    if (Kyscreen != nullptr && Kyname_internal2 != nullptr)
      Kyscreen->addtimer(this, Kyname_internal2, kKyTooltipDisplayTime);
    // The stack is opened here too, so that isopen() holds and close() later tells the listener.
    openrect(t_anchor, kKyStackModeTooltip, nullptr, 0, 0);
    m_showing = true;
    return;
  }

  // The limits are opened up so that they cannot stretch or cut the measured size.
  setsizelimits(1, 1, kKyStackNoSizeLimit, kKyStackNoSizeLimit);
  setstringprop(kKyPropertyBackColor, KyStringSliceFromCString(kKyTooltipColor));
  releasetipfont();
  KyName *t_face = nullptr;
  if (KyNameCreateWithCString(Kytooltipfontname, t_face)) {
    KySeam<KyTooltipFonts>().create(t_face, Kytooltipfontsize, KyTextStyleToFontFlags(kKyTextStylePlain), m_tip_font);
    KyNameRelease(t_face);
  }
  // A tip nobody can measure has no size to open at.
  if (m_tip_font == nullptr) return;

  int32_t t_width = 0;
  int32_t t_height = 0;
  uint32_t t_offset = 0, t_start = 0, t_length = 0;
  // With a font height of 14, two lines make 2 * (14 + 3) = 34 pixels; the width is the widest
  // line plus 8.
  while (NextLine(m_tip, t_offset, t_start, t_length)) {
    t_height += FontHeight(m_tip_font) + kLineGap;
    t_width = KyMaxInt(t_width, LineWidth(m_tip_font, m_tip + t_start, t_length) + 2 * kTextInset);
  }
  // An empty text has no lines, so nothing opens.
  if (t_height == 0) return;
  KyRectangle t_rect = getrect();
  // The rectangle's sides are 16 bits wide; larger sums are capped, not wrapped.
  t_rect.width = static_cast<uint16_t>(KyMinInt(t_width, UINT16_MAX));
  t_rect.height = static_cast<uint16_t>(KyMinInt(t_height, UINT16_MAX));
  KyObject::setrect(t_rect);
  KyObject *t_card = getcurrentcard();
  if (t_card != nullptr) t_card->setrect(KyRectangle{0, 0, t_rect.width, t_rect.height});
  openrect(t_anchor, kKyStackModeTooltip, nullptr, 0, 0);
  m_showing = true;
}

uint32_t KyTooltip::close() {
  // The listener is told before the base class closes the stack, while isopen() still answers
  // true.
  if (!HasNativeUI() && isopen()) KySeam<KyTooltipModeListener>().closed();
  m_showing = false;
  return KyStack::close();
}

// The delay message opens the tip; any other message closes it.
void KyTooltip::timer(KyName *p_message, KyParameter *) {
  if (p_message == Kyname_internal)
    layout();
  else if (isopen())
    close();
}

// Paints the whole tip whatever area is asked for.
bool KyTooltip::draw(KyDrawContext *p_context, const KyRectangle &) {
  if (p_context == nullptr || !isopen()) return false;
  const KyRectangle t_area{0, 0, m_rect.width, m_rect.height};
  p_context->setink(kKyObjectDefaultInk);
  p_context->setopacity(255);
  setforeground(p_context, kKyColorSlotBack, false, false);
  p_context->fillrect(t_area);
  p_context->setforecolor(p_context->getblackcolor());
  if (m_tip != nullptr && m_tip_font != nullptr) {
    const int32_t t_line_height = FontHeight(m_tip_font);
    // Baselines step as layout() measured: for a height of 14 they fall at 14 and 31, within the
    // 34 pixels.
    int32_t t_baseline = t_line_height;
    uint32_t t_offset = 0, t_start = 0, t_length = 0;
    while (NextLine(m_tip, t_offset, t_start, t_length)) {
      p_context->drawtext(static_cast<int16_t>(kTextInset), static_cast<int16_t>(t_baseline), m_tip + t_start, t_length,
                          m_tip_font, false, false);
      t_baseline += t_line_height + kLineGap;
    }
  }
  // Drawn last, so the border lies over the background and the text.
  p_context->drawrect(t_area, true);
  return true;
}

// ---------------------------------------------------------------------------
// Start-up, shutdown and what the control base asks of the tip

void KyTooltipCreate() {
  if (Kytooltip == nullptr) Kytooltip = KyNew<KyTooltip>();
}

void KyTooltipDestroy() {
  if (Kytooltip == nullptr) return;
  Kytooltip->clear();
  // The dispatcher must drop its entry before the delete, or it would keep a dangling pointer.
  if (Kydispatcher != nullptr) Kydispatcher->removeenginestack(Kytooltip);
  delete Kytooltip;
  Kytooltip = nullptr;
}

void KyTooltipShow(KyControl *p_control) {
  if (Kytooltip == nullptr) return;
  // The target goes first, because settip() may lay out an open tip at once from the target and
  // position.
  Kytooltip->settarget(p_control->getmousex(), p_control->getmousey(), p_control);
  Kytooltip->settip(p_control->gettooltip());
}

void KyTooltipChanged(KyControl *p_control) {
  if (Kytooltip != nullptr && Kytooltip->gettarget() == p_control) Kytooltip->settip(p_control->gettooltip());
}

void KyTooltipLeave(KyControl *p_control) {
  // A null control dismisses the tip whoever owns it; otherwise only the current target can.
  if (Kytooltip == nullptr || (p_control != nullptr && Kytooltip->gettarget() != p_control)) return;
  Kytooltip->settip(nullptr);
  Kytooltip->forgettarget(Kytooltip->gettarget());
}
