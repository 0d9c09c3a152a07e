// The properties a field answers itself; the rest go to the control base.
//
// Rules kept here:
// - a setter notes whether the change shows and whether the text must be
//   laid out again; only then, and only for an open field, the common
//   steps run: relayout, (forced) a fresh selection, the old offsets
//   scrolled back as far as the new text allows, thumbs and a redraw;
// - a refused value adds its numbered error and changes nothing;
// - text forms whose readers and writers are not in this build (setting
//   formatted text, pages) fail with
//   kKyErrorNotAvailable, never with an empty success.
#include <cstdio>
#include <cstring>

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/text_utils.h"
#include "objects/card.h"
#include "objects/card_data.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "script/statement.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

// Flags that are set and read as they are. p_visible: a change shows;
// p_force: the text is laid out again.
struct FieldFlagProperty {
  KyPropertyCode which;
  uint32_t mask;
  // The property reads as the opposite of its bit: autoHilite is true while
  // kKyFieldFlagNoAutoHilite is clear.
  bool inverted;
  bool visible;
  // Counts only together with a visible change: setprop returns before afterchange when nothing is
  // dirty, whatever this says.
  bool force;
};

// Reading and setting both look here before their switches, so a row added here takes precedence
// over a case for the same code. Two codes may share a bit: multipleLines and multipleHilites are
// one setting under two names.
const FieldFlagProperty kFlagProperties[] = {
    {kKyPropertyAutoArm, kKyFieldFlagAutoArm, false, false, false},
    {kKyPropertyAutoHilite, kKyFieldFlagNoAutoHilite, true, false, false},
    {kKyPropertyAutoTab, kKyFieldFlagAutoTab, false, false, false},
    {kKyPropertyDontSearch, kKyFieldFlagDontSearch, false, false, false},
    {kKyPropertyDontWrap, kKyFieldFlagDontWrap, false, true, true},
    {kKyPropertyFixedLineHeight, kKyFieldFlagFixedLineHeight, false, true, true},
    {kKyPropertyShowLines, kKyFieldFlagShowLines, false, true, false},
    {kKyPropertyMultipleHilites, kKyFieldFlagMultipleHilites, false, false, false},
    {kKyPropertyMultipleLines, kKyFieldFlagMultipleHilites, false, false, false},
    {kKyPropertyNoncontiguousHilites, kKyFieldFlagNoncontiguousHilites, false, false, false},
    {kKyPropertyToggleHilites, kKyFieldFlagToggleHilites, false, false, false},
    {kKyPropertyThreeDHilite, kKyFieldFlagThreeDHilite, false, true, false},
    {kKyPropertyHGrid, kKyFieldFlagHGrid, false, true, true},
    {kKyPropertyVGrid, kKyFieldFlagVGrid, false, true, true},
};

const FieldFlagProperty *FindFlag(KyPropertyCode p_which) {
  for (const FieldFlagProperty &t_row : kFlagProperties)
    if (t_row.which == p_which) return &t_row;
  return nullptr;
}

// Reports the property by name and answers the error status, so a caller can return the result
// directly. The status is an error even when there is no error list to add to.
KyExecStatus NotAvailable(const char *p_property) {
  if (Kyexecerrors != nullptr)
    Kyexecerrors->add(kKyErrorNotAvailable, 0, 0, KyStringSliceFromCString(p_property));
  return kKyExecStatusError;
}

// A null answer means the code is not one of these forms, so the lookup doubles as the test for
// them.
const char *NotAvailableName(KyPropertyCode p_which) {
  switch (p_which) {
    case kKyPropertyHtmlText: return "htmlText";
    case kKyPropertyRtfText: return "rtfText";
    case kKyPropertyStyledText: return "styledText";
    case kKyPropertyFormattedStyledText: return "formattedStyledText";
    case kKyPropertyFormattedText: return "formattedText";
    case kKyPropertyUnicodeFormattedText: return "unicodeFormattedText";
    case kKyPropertyPageHeights: return "pageHeights";
    case kKyPropertyPageRanges: return "pageRanges";
    default: return nullptr;
  }
}

// On failure the error is already added and r_on may be unset. The callers pass an uninitialised
// bool, so they must return at once on false.
bool ReadBoolean(KyEvalContext &p_value, bool &r_on) {
  if (p_value.ensurestring() && KyStringToBoolean(p_value.getstring(), r_on)) return true;
  KyExecErrorAdd(kKyErrorFieldNotBoolean, 0, 0);
  return false;
}

// Properties the control base sets first and the field follows up.
bool IsAppearanceAfterBase(KyPropertyCode p_which) {
  // After one of these the scrollbars take over the field's flags, their rectangles are set again
  // and an open field refreshes its font, before the forced layout that the geometry properties
  // get as well.
  switch (p_which) {
    case kKyPropertyShowBorder:
    case kKyPropertyDisabled:
    case kKyPropertyEnabled:
    case kKyPropertyOpaque:
    case kKyPropertyShadow:
    case kKyPropertyThreeD:
    case kKyPropertyBorderWidth:
    case kKyPropertyTextFont:
    case kKyPropertyTextHeight:
    case kKyPropertyTextSize:
    case kKyPropertyTextStyle: return true;
    default: return false;
  }
}

bool IsGeometryAfterBase(KyPropertyCode p_which) {
  switch (p_which) {
    case kKyPropertyHeight:
    case kKyPropertyRectangle:
    case kKyPropertyWidth:
    case kKyPropertyMargins:
    case kKyPropertyLeftMargin:
    case kKyPropertyRightMargin:
    case kKyPropertyTopMargin:
    case kKyPropertyBottomMargin: return true;
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

KyExecStatus KyField::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) {
  const FieldFlagProperty *t_flag = FindFlag(p_which);
  if (t_flag != nullptr) {
    // With the inverted row for autoHilite, a set bit gives true != true, which is false. A plain
    // row compares with false and so gives the bit itself. The card asked for plays no part, as
    // these flags belong to the field.
    r_value.setboolean(getflag(t_flag->mask) != t_flag->inverted);
    return kKyExecStatusNormal;
  }
  return getfieldprop(p_part_id, p_which, r_value, p_effective);
}

// Answers everything outside the flag table. The card id matters only for what belongs to a card's
// text; the flags, margins, scroll offsets and tabs are read from the field whatever id is passed.
KyExecStatus KyField::getfieldprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                   bool p_effective) {
  switch (p_which) {
    case kKyPropertyStyle:
      // The style is not stored but worked out from the flags, and the order of the tests matters.
      // The scrolling style also sets opaque and border, and shadow sets opaque, border and
      // shadow, so testing the border first would report both as "rectangle".
      if (getflag(kKyFieldFlagVScrollbar))
        r_value.setstaticcstring("scrolling");
      else if (!getflag(kKyObjectFlagOpaque))
        r_value.setstaticcstring("transparent");
      else if (getflag(kKyObjectFlagShadow))
        r_value.setstaticcstring("shadow");
      else if (getflag(kKyObjectFlagShowBorder))
        r_value.setstaticcstring("rectangle");
      else
        r_value.setstaticcstring("opaque");
      return kKyExecStatusNormal;
    case kKyPropertyLabel:
      // Without a label: the selected text.
      if (m_label != nullptr)
        return r_value.copycstring(m_label.get()) ? kKyExecStatusNormal : kKyExecStatusError;
      return selectedvalue(kDescribeText, r_value, true) ? kKyExecStatusNormal : kKyExecStatusError;
    // The left margin alone decides, though the setter writes all four; a field whose left margin
    // was widened by itself also answers true.
    case kKyPropertyWideMargins: r_value.setboolean(m_left_margin >= kKyFieldWideMargin); return kKyExecStatusNormal;
    case kKyPropertyFirstIndent: return r_value.setint(m_first_indent) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyLockText: r_value.setboolean(getflag(kKyFieldFlagLockText)); return kKyExecStatusNormal;
    case kKyPropertySharedText: r_value.setboolean(getflag(kKyFieldFlagSharedText)); return kKyExecStatusNormal;
    case kKyPropertyListBehavior:
    case kKyPropertyAutoSelect: r_value.setboolean(getflag(kKyFieldFlagListBehavior)); return kKyExecStatusNormal;
    case kKyPropertyHScrollbar: r_value.setboolean(getflag(kKyFieldFlagHScrollbar)); return kKyExecStatusNormal;
    case kKyPropertyVScrollbar: r_value.setboolean(getflag(kKyFieldFlagVScrollbar)); return kKyExecStatusNormal;
    case kKyPropertyHScroll: return r_value.setint(m_hscroll) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyVScroll:
    case kKyPropertyScroll: return r_value.setint(m_vscroll) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyScrollbarWidth: r_value.setuintnumber(m_scrollbar_width); return kKyExecStatusNormal;
    case kKyPropertyFormattedWidth: {
      if (!isopen()) return r_value.setint(0) ? kKyExecStatusNormal : kKyExecStatusError;
      // The rectangle's width less the content width is what lies around the content area. With
      // margins of 8 and 8, text 200 wide, a rectangle of 120 and content of 100, the sum is 16 +
      // 200 + 20 = 236.
      int32_t t_width = m_left_margin + m_right_margin + m_text_width + m_rect.width - getcontentrect().width;
      // For wrapping text the vertical scrollbar's width comes off again: a bar 16 wide turns 236
      // into 220. With dontWrap on it stays in.
      if (getflag(kKyFieldFlagVScrollbar) && !getflag(kKyFieldFlagDontWrap) && hasscrollbar(false))
        t_width -= getscrollbarrect(false).width;
      return r_value.setint(t_width) ? kKyExecStatusNormal : kKyExecStatusError;
    }
    case kKyPropertyFormattedHeight: {
      if (!isopen()) return r_value.setint(0) ? kKyExecStatusNormal : kKyExecStatusError;
      // Built like the width, from the summed text height, with a fixed 6 taken off. Margins of 4
      // and 4, a rectangle of 100, text of 300 and content of 90 give 8 + 100 + 300 - 90 - 6 =
      // 312.
      const int32_t t_height =
          m_top_margin + m_bottom_margin + m_rect.height + m_text_height_sum - getcontentrect().height - 6;
      return r_value.setint(t_height) ? kKyExecStatusNormal : kKyExecStatusError;
    }
    case kKyPropertyText:
    case kKyPropertyUnicodeText:
      return exportrange(p_part_id, r_value, 0, kKyExportWholeEnd, p_which == kKyPropertyUnicodeText)
                 ? kKyExecStatusNormal
                 : kKyExecStatusError;
    case kKyPropertyPlainText:
    case kKyPropertyUnicodePlainText:
    case kKyPropertyFormattedText:
    case kKyPropertyUnicodeFormattedText:
      // Four properties share one exporter through its last two arguments: the first asks for
      // unicode, the second for the formatted form. plainText passes false and false,
      // unicodeFormattedText true and true.
      return exportplaintext(p_part_id, r_value, 0, kKyExportWholeEnd,
                             p_which == kKyPropertyUnicodePlainText || p_which == kKyPropertyUnicodeFormattedText,
                             p_which == kKyPropertyFormattedText || p_which == kKyPropertyUnicodeFormattedText)
                 ? kKyExecStatusNormal
                 : kKyExecStatusError;
    case kKyPropertyHtmlText:
      return exportcardhtml(p_part_id, r_value, 0, kKyExportWholeEnd, p_effective) ? kKyExecStatusNormal
                                                                                     : kKyExecStatusError;
    case kKyPropertyRtfText:
      return exportcardrtf(p_part_id, r_value, 0, kKyExportWholeEnd) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyStyledText:
    case kKyPropertyFormattedStyledText:
      return exportcardstyledtext(p_part_id, r_value, 0, kKyExportWholeEnd,
                                  p_which == kKyPropertyFormattedStyledText, p_effective)
                 ? kKyExecStatusNormal
                 : kKyExecStatusError;
    case kKyPropertyHilitedLines:
      // Only the shown card's lines carry hilites.
      if (!showscard(p_part_id)) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return gethilitedlines(r_value) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyTabStops:
    case kKyPropertyTabWidths: {
      KyGrowableBytes t_buffer;
      for (uint16_t i = 0; i < m_tab_count; i++) {
        // m_tabs holds positions from the left, so the widths are the differences between
        // neighbours, and the first width is the first position itself. Stops of 50, 120 and 200
        // read as "50,120,200" for tabStops and "50,70,80" for tabWidths.
        const uint32_t t_value =
            p_which == kKyPropertyTabWidths && i != 0 ? uint32_t(m_tabs.get()[i] - m_tabs.get()[i - 1]) : m_tabs.get()[i];
        // Room for the longest case: a comma, ten digits of a 32-bit number and the closing null
        // make 12 characters.
        char t_number[16];
        const int t_count = snprintf(t_number, sizeof t_number, i == 0 ? "%u" : ",%u", t_value);
        if (!t_buffer.append(t_number, size_t(t_count))) return kKyExecStatusError;
      }
      KyFieldGrabBytes(r_value, t_buffer);
      return kKyExecStatusNormal;
    }
    case kKyPropertyFlaggedRanges:
    case kKyPropertyEncoding:
      return gettextatts(p_part_id, p_which, r_value, nullptr, false, 0, gettextlength(p_part_id), false)
                 ? kKyExecStatusNormal
                 : kKyExecStatusError;
    case kKyPropertyPageHeights:
    case kKyPropertyPageRanges:
      // A closed field answers empty with success; only an open one reports the property as not
      // available.
      if (!isopen()) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return NotAvailable(NotAvailableName(p_which));
    default: break;
  }
  if (const char *t_name = NotAvailableName(p_which)) return NotAvailable(t_name);
  return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
}

// ---------------------------------------------------------------------------
// Setting

KyExecStatus KyField::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  // The offsets are noted before any setter runs, since the setters and the new layout may move
  // them and afterchange needs the old ones to scroll back to.
  const int32_t t_old_h = m_hscroll, t_old_v = m_vscroll;
  if (IsAppearanceAfterBase(p_which) || IsGeometryAfterBase(p_which)) {
    // The base stores the value first because the steps below read the flags and measures it sets.
    // If it refuses, none of the follow-up runs.
    KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
    if (t_status != kKyExecStatusNormal) return t_status;
    if (IsAppearanceAfterBase(p_which)) {
      syncscrollbarflags();
      setscrollbarrects();
      if (isopen()) refreshfont();
    }
    // Forced on this path whether or not the value differs from the old one, as the base does not
    // tell the field what changed.
    afterchange(t_old_h, t_old_v, true);
    return kKyExecStatusNormal;
  }
  // A number becomes text before any setter runs, so a failed conversion leaves the field as it
  // was.
  if (p_value.getformat() == kKyValueFormatNumber && !p_value.ensurestring()) return kKyExecStatusError;
  bool t_dirty = false, t_force = false;
  KyExecStatus t_status = setfieldprop(p_part_id, p_which, p_value, t_dirty, t_force);
  // r_force without r_dirty does nothing: setting firstIndent to the value it already has raises
  // only the force flag and ends here.
  if (t_status != kKyExecStatusNormal || !t_dirty) return t_status;
  afterchange(t_old_h, t_old_v, t_force);
  return kKyExecStatusNormal;
}

// Brings an open field's display in line with a changed property. It scrolls back to the offsets
// passed in, so a setter whose purpose is to move the scroll must not lead here.
void KyField::afterchange(int32_t p_old_h, int32_t p_old_v, bool p_force) {
  if (!isopen()) return;
  // The layout comes first, since how far the field can scroll depends on the size of the new
  // text.
  relayout(p_force);
  if (p_force) resetselection();
  // hscroll and vscroll take a distance, not a position. If the layout left the offset at 0 and it
  // was 40 before, 40 is passed; if it did not move, 0 is.
  hscroll(p_old_h - m_hscroll, false);
  vscroll(p_old_v - m_vscroll, false);
  // The thumbs follow the scrolling so that they show the final offsets.
  resetscrollbars(true);
  invalidateall();
}

// The scrollbars are controls with flags of their own, so the field's look has to be copied to
// them. Either bar may be absent. All three flags are copied each time, whichever property was
// set.
void KyField::syncscrollbarflags() {
  for (KyControl *t_bar : {m_hscrollbar, m_vscrollbar}) {
    if (t_bar == nullptr) continue;
    t_bar->setflag(getflag(kKyObjectFlagThreeD), kKyObjectFlagThreeD);
    t_bar->setflag(getflag(kKyObjectFlagOpaque), kKyObjectFlagOpaque);
    t_bar->setflag(getflag(kKyObjectFlagDisabled), kKyObjectFlagDisabled);
  }
}

// Stores the value and reports through r_dirty and r_force what setprop must do afterwards. Both
// must come in false, because many cases leave them untouched to mean that no further layout or
// redraw is wanted.
KyExecStatus KyField::setfieldprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                   bool &r_dirty, bool &r_force) {
  if (const FieldFlagProperty *t_flag = FindFlag(p_which)) {
    bool t_on;
    if (!ReadBoolean(p_value, t_on)) return kKyExecStatusError;
    if (t_flag->inverted) t_on = !t_on;
    // Compared before the flag is written; afterwards the difference could no longer be seen.
    const bool t_changed = getflag(t_flag->mask) != t_on;
    setflag(t_on, t_flag->mask);
    // A vertical grid needs unwrapped lines, so turning it on turns dontWrap on too. Turning the
    // grid off leaves dontWrap as it is.
    if (p_which == kKyPropertyVGrid && t_on) setflag(true, kKyFieldFlagDontWrap);
    // While the field has a vertical grid or is a list, dontWrap cannot be cleared: the bit just
    // written is set again.
    if (p_which == kKyPropertyDontWrap && (getflag(kKyFieldFlagVGrid) || getflag(kKyFieldFlagListBehavior)))
      setflag(true, kKyFieldFlagDontWrap);
    r_dirty = t_changed && t_flag->visible;
    r_force = t_flag->force;
    return kKyExecStatusNormal;
  }
  const KyStringSlice t_text = p_value.ensurestring() ? p_value.getstring() : KyStringSliceMake("", 0);
  switch (p_which) {
    case kKyPropertyStyle: return setstyleprop(p_value, r_dirty);
    case kKyPropertyLabel: {
      char *t_label = nullptr;
      if (t_text.length != 0) {
        // The new label is built in full before the old one is replaced, so a failed allocation
        // keeps the old one. Empty text skips this and stores null, which makes the label read as
        // the selected text again.
        if (!KyMemoryAllocate(t_text.length + 1, t_label)) return kKyExecStatusError;
        memcpy(t_label, t_text.chars, t_text.length);
        t_label[t_text.length] = '\0';
      }
      m_label.reset(t_label);
      r_dirty = true;
      return kKyExecStatusNormal;
    }
    case kKyPropertyWideMargins: {
      bool t_on;
      if (!KyStringToBoolean(t_text, t_on)) return kKyExecStatusError;
      const int16_t t_margin = t_on ? kKyFieldWideMargin : kKyFieldDefaultMargin;
      // The left margin stands for all four here, as it does in reading; when it already has the
      // wanted value, the other three are not touched.
      if (m_left_margin == t_margin) return kKyExecStatusNormal;
      m_left_margin = m_right_margin = m_top_margin = m_bottom_margin = t_margin;
      r_dirty = r_force = true;
      return kKyExecStatusNormal;
    }
    case kKyPropertyFirstIndent: {
      int16_t t_indent;
      if (!KyNumberParseInt16(t_text, t_indent)) {
        KyExecErrorAdd(kKyErrorFieldBadFirstIndent, 0, 0);
        return kKyExecStatusError;
      }
      // The comparison must come before the new indent is stored, or the change would never show
      // as dirty.
      r_dirty = t_indent != m_first_indent;
      m_first_indent = t_indent;
      r_force = true;
      return kKyExecStatusNormal;
    }
    case kKyPropertyLockText:
    case kKyPropertyTraversalOn: return settraversal(p_which, p_value, r_dirty);
    case kKyPropertySharedText: {
      r_force = true;
      return setsharedtext(p_value, r_dirty);
    }
    case kKyPropertyListBehavior:
    case kKyPropertyAutoSelect: {
      bool t_on;
      if (!ReadBoolean(p_value, t_on)) return kKyExecStatusError;
      // Line states of the old mode are cleared in both directions, so none carry over when the
      // field becomes a list or stops being one.
      if (isopen())
        KyParagraphRingForEach(m_paragraphs, [](KyParagraph *p) { p->setstate(3, false); });
      setflag(t_on, kKyFieldFlagListBehavior);
      // A list is always unwrapped and locked. Turning the list off does not undo this: both flags
      // stay set until they are cleared by their own properties.
      if (t_on) setflag(true, kKyFieldFlagDontWrap | kKyFieldFlagLockText);
      r_dirty = r_force = true;
      return kKyExecStatusNormal;
    }
    case kKyPropertyHScroll:
    case kKyPropertyVScroll:
    case kKyPropertyScroll:
    case kKyPropertyHScrollbar:
    case kKyPropertyVScrollbar:
    case kKyPropertyScrollbarWidth: {
      // scroll is another name for vScroll, so it is folded into one code before the scrollbar
      // setter sees it.
      const KyPropertyCode t_which = p_which == kKyPropertyScroll ? kKyPropertyVScroll : p_which;
      bool t_changed = false;
      KyExecStatus t_status = setscrollbarprop(t_which, p_value, t_changed);
      // Only the vertical bar and the bar width ask for a new layout. The scroll offsets must not:
      // after vScroll went from 0 to 120, afterchange would scroll by 0 - 120 and undo the set.
      if (t_status == kKyExecStatusNormal && (t_which == kKyPropertyVScrollbar || t_which == kKyPropertyScrollbarWidth))
        r_dirty = r_force = t_changed;
      return t_status;
    }
    case kKyPropertyText:
    case kKyPropertyUnicodeText:
      // r_dirty stays false, so afterchange does not run and the old scroll offsets are not put
      // back over the new text.
      if (!settext(p_part_id, t_text, p_which == kKyPropertyUnicodeText)) return kKyExecStatusError;
      return kKyExecStatusNormal;
    case kKyPropertyHtmlText:
      // A refusal while an earlier set runs is told in the result.
      if (getstate(kKyFieldStateSettingText)) {
        sethtmltext(p_part_id, t_text);
        return kKyExecStatusNormal;
      }
      return sethtmltext(p_part_id, t_text) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyRtfText: return setrtftext(p_part_id, t_text) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyStyledText: return setstyledtext(p_part_id, p_value) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyFormattedText:
      if (!settextformatted(p_part_id, t_text)) return kKyExecStatusError;
      r_dirty = r_force = true;
      return kKyExecStatusNormal;
    case kKyPropertyHilitedLines:
      // Another card's text is not shown: as for a closed field, nothing changes.
      if (!showscard(p_part_id)) return kKyExecStatusNormal;
      // On a field that is not a list the value is ignored and the set still succeeds.
      if (getflag(kKyFieldFlagListBehavior) && !sethilitedlines(t_text)) return kKyExecStatusError;
      invalidateall();
      return kKyExecStatusNormal;
    case kKyPropertyFlaggedRanges:
      return settextatts(p_part_id, p_which, p_value, nullptr, 0, gettextlength(p_part_id), false, false)
                 ? kKyExecStatusNormal
                 : kKyExecStatusError;
    case kKyPropertyTabStops:
    case kKyPropertyTabWidths: {
      KyExecStatus t_status = settabsprop(p_which, p_value);
      // A successful set counts as a change even when the stops come out the same, so the text is
      // laid out again each time.
      r_dirty = r_force = t_status == kKyExecStatusNormal;
      return t_status;
    }
    // The field has no setter of its own for these, so the base decides what the caller gets.
    case kKyPropertyFormattedWidth:
    case kKyPropertyFormattedHeight:
    case kKyPropertyPageHeights:
    case kKyPropertyPageRanges:
    case kKyPropertyPlainText:
    case kKyPropertyUnicodePlainText:
    case kKyPropertyUnicodeFormattedText:
    case kKyPropertyFormattedStyledText:
    case kKyPropertyEncoding: return KyControl::setprop(p_part_id, p_which, p_value, false);
    default: break;
  }
  if (const char *t_name = NotAvailableName(p_which)) return NotAvailable(t_name);
  return KyControl::setprop(p_part_id, p_which, p_value, false);
}

KyExecStatus KyField::setstyleprop(KyEvalContext &p_value, bool &r_dirty) {
  const KyStringSlice t_style = p_value.getstring();
  // Kept for two uses: to put the flags back if the scrollbar cannot be made, and to tell at the
  // end whether anything changed.
  const uint32_t t_before = m_flags;
  m_flags &= ~(kKyObjectFlagOpaque | kKyObjectFlagShowBorder | kKyObjectFlagShadow);
  if (t_style.isequalto(KyStringSliceFromCString("scrolling"))) {
    // An existing vertical bar is kept. A missing one is made by the same setter the vScrollbar
    // property uses, which is why a "true" value is built for it.
    if (m_vscrollbar == nullptr) {
      KyEvalContext t_on;
      t_on.setstaticcstring("true");
      bool t_changed = false;
      if (setscrollbarprop(kKyPropertyVScrollbar, t_on, t_changed) != kKyExecStatusNormal) {
        m_flags = t_before;
        return kKyExecStatusError;
      }
    }
    m_flags |= kKyObjectFlagOpaque | kKyObjectFlagShowBorder;
  } else {
    // The other styles have no scrollbars, so both bars go, the horizontal one included, and their
    // flags are cleared with them.
    destroyscrollbar(m_hscrollbar, kKyFieldStateLinkedHScrollbar);
    destroyscrollbar(m_vscrollbar, kKyFieldStateLinkedVScrollbar);
    m_flags &= ~(kKyFieldFlagHScrollbar | kKyFieldFlagVScrollbar);
    // A word not tested for here, "rectangle" included, falls to the last branch and gives an
    // opaque field with a border; no style word is refused.
    if (t_style.isequalto(KyStringSliceFromCString("transparent")))
      m_flags |= kKyObjectFlagThreeD;
    else if (t_style.isequalto(KyStringSliceFromCString("shadow")))
      m_flags |= kKyObjectFlagOpaque | kKyObjectFlagShowBorder | kKyObjectFlagShadow;
    else if (t_style.isequalto(KyStringSliceFromCString("opaque")))
      m_flags |= kKyObjectFlagOpaque;
    else
      m_flags |= kKyObjectFlagOpaque | kKyObjectFlagShowBorder;
  }
  // Compared over the whole flag word, so setting "shadow" on a field that already has that style
  // clears and sets the same bits and causes no redraw.
  r_dirty = m_flags != t_before;
  return kKyExecStatusNormal;
}

// Shared by lockText and traversalOn, which differ only in the bit they write; the cursor, focus
// and scrollbar steps after it are the same for both.
KyExecStatus KyField::settraversal(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_dirty) {
  bool t_on;
  if (!ReadBoolean(p_value, t_on)) return kKyExecStatusError;
  const uint32_t t_mask = p_which == kKyPropertyLockText ? uint32_t{kKyFieldFlagLockText} : uint32_t{kKyObjectFlagTraversalOn};
  const bool t_changed = getflag(t_mask) != t_on;
  setflag(t_on, t_mask);
  // A list field goes through the rest even when the value is unchanged; other fields stop here.
  if (!t_changed && !getflag(kKyFieldFlagListBehavior)) return kKyExecStatusNormal;
  endtextcursor();
  // Reached when traversal is off after the set. Locking the text of a field that keeps
  // traversalOn leaves its focus alone.
  if ((m_state & kKyControlStateFocused) != 0 && !getflag(kKyObjectFlagTraversalOn)) {
    // Dropping the selection belongs to selection handling; the field
    // stops being the active one and the card's focus goes.
    if (Kyactivefield == this) Kyactivefield = nullptr;
    KyCard *t_card = static_cast<KyCard *>(getcard(0));
    if (t_card != nullptr) t_card->setfocused(nullptr);
    m_state &= ~kKyControlStateFocused;
  }
  // The bars belong to the field and must not take the focus themselves, so their traversal flag
  // is cleared whichever way the field's went.
  for (KyControl *t_bar : {m_hscrollbar, m_vscrollbar})
    if (t_bar != nullptr) t_bar->setflag(false, kKyObjectFlagTraversalOn);
  r_dirty = true;
  return kKyExecStatusNormal;
}

KyExecStatus KyField::setsharedtext(KyEvalContext &p_value, bool &r_dirty) {
  bool t_on;
  if (!ReadBoolean(p_value, t_on)) return kKyExecStatusError;
  if (getflag(kKyFieldFlagSharedText) == t_on) return kKyExecStatusNormal;
  // A closed field, or one without text records, only has its flag changed below.
  if (isopen() && m_card_texts != nullptr) {
    // The text shown stays: it becomes the new id's, and what the new id
    // had goes to the old id's record.
    KyCardData *t_shown = m_card_texts;
    const uint32_t t_old_id = t_shown->getid();
    // Id 0 marks the shared record. On card 1005, turning sharing on gives the shown record id 0
    // and any earlier shared record id 1005; turning it off swaps them the other way. Records of
    // other cards keep their ids.
    const uint32_t t_new_id = t_on ? 0 : currentcardid();
    // The lookup must come before either id is changed: once the shown record had the new id, a
    // search could find that one instead.
    KyCardData *t_other = KyCardDataFind(m_card_texts, t_new_id);
    if (t_other != nullptr && t_other != t_shown) t_other->setid(t_old_id);
    t_shown->setid(t_new_id);
  }
  setflag(t_on, kKyFieldFlagSharedText);
  r_dirty = true;
  return kKyExecStatusNormal;
}

// Parses the list into a new array and replaces the field's tabs only at the end, so a bad entry
// or a failed allocation leaves the old stops in force.
KyExecStatus KyField::settabsprop(KyPropertyCode p_which, KyEvalContext &p_value) {
  const KyStringSlice t_list = p_value.getstring();
  // At most one stop per two characters of the list.
  uint32_t t_room = t_list.length / 2 + 1;
  // m_tab_count is 16 bits wide, so the array never holds more than it can count; entries past the
  // room are not read.
  if (t_room > 0xFFFF) t_room = 0xFFFF;
  uint16_t *t_tabs = nullptr;
  if (!KyMemoryNewUInt16Array(t_room, t_tabs)) return kKyExecStatusError;
  // The owner frees the array on the early return for a bad entry.
  KyOwnedBlock<uint16_t> t_owned(t_tabs);
  uint16_t t_count = 0;
  const char *t_cursor = t_list.chars;
  uint32_t t_left = t_list.length;
  KyStringSkipSpaces(t_cursor, t_left);
  int32_t t_previous = 0;
  while (t_left != 0 && t_count < t_room) {
    bool t_done = false;
    int32_t t_value = KyNumberParseInteger(t_cursor, t_left, ',', t_done, true, false);
    if (!t_done) {
      KyExecErrorAdd(kKyErrorFieldBadTabs, 0, 0);
      return kKyExecStatusError;
    }
    // Widths add up: "50,70,80" becomes 50, 120, 200. In a tabStops list an entry smaller than the
    // one before is taken as a distance from it: "50,120,30" becomes 50, 120, 150. An equal entry
    // is not, so "50,50" stays as written.
    if (p_which == kKyPropertyTabWidths || t_value < t_previous) t_value += t_previous;
    // Held to what a 16-bit stop can store. The next entry builds on the limited value, not on the
    // one written in the list.
    if (t_value < 0) t_value = 0;
    if (t_value > 0xFFFF) t_value = 0xFFFF;
    t_tabs[t_count++] = static_cast<uint16_t>(t_value);
    t_previous = t_value;
  }
  // An empty or blank list removes the tabs altogether: no array, a count of 0 and, below, a
  // cleared kKyFieldFlagTabStops. The three must stay in step, since the getter indexes m_tabs by
  // the count.
  if (t_count == 0) t_owned.reset();
  m_tabs = std::move(t_owned);
  m_tab_count = t_count;
  setflag(t_count != 0, kKyFieldFlagTabStops);
  return kKyExecStatusNormal;
}
