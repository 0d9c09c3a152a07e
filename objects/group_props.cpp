// KyGroup's properties: getting them and setting the layout, content and
// behaviour ones.
//
// Kept here: a group inside a group, or in a stack editing a group, is
// neither a background nor shared; the hilite and child properties address
// the owning card's buttons, else the current card's; a boolean property
// given something else fails with the value in the error.
#include "objects/group.h"

#include <cstring>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/unicode.h"
#include "objects/card.h"
#include "objects/group_internal.h"
#include "objects/message_path.h"
#include "objects/stack.h"

using ky_group::AsGroup;
using ky_group::IsGroup;
using ky_group::MakeRect;

namespace {

// Callers still return an error status of their own; this only records the reason. When the value
// cannot be turned into a string, the code is recorded without it.
void AddErrorWithValue(uint16_t p_code, KyEvalContext &p_value) {
  if (Kyexecerrors == nullptr) return;
  if (p_value.ensurestring())
    Kyexecerrors->add(p_code, 0, 0, p_value.getstring());
  else
    Kyexecerrors->addsimple(p_code, 0, 0);
}

// The boolean of a property value; kKyErrorGroupNotBoolean with the value when it is not
// one.
bool GetBoolean(KyEvalContext &p_value, bool &r_value) {
  return p_value.getboolean(r_value, 0, 0, kKyErrorGroupNotBoolean);
}

}  // namespace

// The cards of the group's stack that hold it, as short ids or names.
static bool ListCards(KyGroup *p_group, bool p_names, KyEvalContext &r_value) {
  // Emptied first, so a group with no stack or no cards, or one that no card holds, answers an
  // empty list and success.
  r_value.setempty();
  KyStack *t_stack = p_group->getstack();
  if (t_stack == nullptr || t_stack->getcards() == nullptr) return true;
  bool t_first = true;
  // The cards form a ring, so the walk ends on meeting the first card again. The null test above
  // is what lets the loop run its body before its check.
  KyObject *t_card = t_stack->getcards();
  do {
    if (static_cast<KyCard *>(t_card)->matches(p_group->getid(), false)) {
      KyEvalContext t_item;
      // A failure here leaves r_value with the cards listed so far; the caller turns the false
      // into an error status.
      if (!KyObjectGetNameProp(t_card, p_names ? kKyPropertyShortName : kKyPropertyShortId, t_item) ||
          !t_item.ensurestring() ||
          !r_value.concat(t_item.getstring(), kKyConcatDelimiterLineFeed, t_first))
        return false;
      t_first = false;
    }
    t_card = static_cast<KyObject *>(t_card->next());
  } while (t_card != t_stack->getcards());
  return true;
}

// controlIds and the rest: each child, and with p_expand a group's own
// list after it.
static bool ListChildren(KyGroup *p_group, bool p_names, bool p_expand, KyEvalContext &r_value, bool &x_first) {
  // Appends to r_value without clearing it, because the nested calls add to the same list; the
  // outermost caller must empty it first. With children 5, group 6 holding 7, then 8, expanding
  // gives 5, 6, 7, 8 and not expanding gives 5, 6, 8.
  KyControl *t_first_child = p_group->peekchildren();
  if (t_first_child == nullptr) return true;
  KyControl *t_child = t_first_child;
  do {
    KyEvalContext t_item;
    if (!KyObjectGetNameProp(t_child, p_names ? kKyPropertyShortName : kKyPropertyShortId, t_item) ||
        !t_item.ensurestring() || !r_value.concat(t_item.getstring(), kKyConcatDelimiterLineFeed, x_first))
      return false;
    // Shared by reference through the recursion, so a nested list knows that something already
    // stands before it and needs a line feed.
    x_first = false;
    KyGroup *t_group = AsGroup(t_child);
    // The group's own line is already written, so an empty nested group still appears once. A
    // failure at any depth stops the whole walk.
    if (p_expand && t_group != nullptr && !ListChildren(t_group, p_names, true, r_value, x_first)) return false;
    t_child = static_cast<KyControl *>(t_child->next());
  } while (t_child != t_first_child);
  return true;
}

// Lets a getter or setter that reports success as a bool be returned directly as an exec status.
static KyExecStatus Answer(bool p_ok) { return p_ok ? kKyExecStatusNormal : kKyExecStatusError; }

namespace {

// The group's on/off properties, from its object flags or its own bits.
// The plain ones only set their flag; the others have setters of their own.
struct GroupFlagProperty {
  // The key FindGroupFlag searches by; getprop and setprop look here before any switch.
  KyPropertyCode code;
  // The bit to test, in whichever set of flags group_bits selects.
  uint32_t mask;
  // True for a bit of getgroupbits, false for one read with getflag. A plain row must have false
  // here, since setprop writes plain rows with setflag.
  bool group_bits;
  // True when the bit stores the opposite of the property, so a clear bit reads as true.
  bool inverted;
  // True when setprop may store the flag and be done. A row with false needs a case in one of the
  // group's setters, or setting it falls through to KyControl.
  bool plain;
};

// getprop answers these codes from here alone, so a case for one of them in its switch would never
// be reached.
const GroupFlagProperty kGroupFlagProperties[] = {
    {kKyPropertyLockUpdates, kKyGroupBitLockUpdates, true, false, false},
    {kKyPropertySelectGroupedControls, kKyGroupFlagNoSelectGrouped, false, true, true},
    {kKyPropertyCantDelete, kKyGroupFlagCantDelete, false, false, true},
    {kKyPropertyTabGroupBehavior, kKyGroupFlagTabGroupBehavior, false, false, true},
    {kKyPropertyDontSearch, kKyGroupFlagDontSearch, false, false, true},
    {kKyPropertyRadioBehavior, kKyGroupFlagRadioBehavior, false, false, false},
    {kKyPropertyUnboundedVScroll, kKyGroupFlagUnboundedVScroll, false, false, false},
    {kKyPropertyUnboundedHScroll, kKyGroupFlagUnboundedHScroll, false, false, false},
    {kKyPropertyShowName, kKyGroupFlagShowName, false, false, false},
    {kKyPropertyHScrollbar, kKyGroupFlagHScrollbar, false, false, false},
    {kKyPropertyVScrollbar, kKyGroupFlagVScrollbar, false, false, false},
    {kKyPropertyClipsToRect, kKyGroupBitClipsToRect, true, false, false},
};

const GroupFlagProperty *FindGroupFlag(KyPropertyCode p_which) {
  for (const GroupFlagProperty &t_property : kGroupFlagProperties)
    if (t_property.code == p_which) return &t_property;
  // Null is the ordinary answer for a property that is not an on/off flag; the callers then go on
  // to their other cases.
  return nullptr;
}

bool IsOn(const KyGroup *p_group, const GroupFlagProperty &p_property) {
  bool t_set = p_property.group_bits ? (p_group->getgroupbits() & p_property.mask) != 0 : p_group->getflag(p_property.mask);
  // For selectGroupedControls the row is inverted: with its flag set, true != true gives false;
  // with the flag clear, false != true gives true.
  return t_set != p_property.inverted;
}

// A group inside a group, or in a stack that is editing a group, can be
// neither a background nor shared.
bool CanBeBackground(KyGroup *p_group) {
  if (IsGroup(p_group->getparent())) return false;
  KyStack *t_stack = p_group->getstack();
  // A group that is in no stack passes, as there is no editing to conflict with.
  return t_stack == nullptr || !t_stack->iseditingbackground();
}

uint32_t CountHoldingCards(KyGroup *p_group) {
  // The count comes back through a 16-bit out parameter, hence the local and the widening on
  // return.
  uint16_t t_count = 0;
  p_group->countobjects(kKyObjectTypeCard, nullptr, t_count);
  return t_count;
}

}  // namespace

// The card whose buttons the hilite and child properties address: the
// owning card, else the stack's current card.
KyCard *KyGroup::getbuttoncard() {
  KyObject *t_owner = getowningcard();
  // The owner's type is checked before the cast, since getowningcard answers a plain object.
  KyCard *t_card = t_owner != nullptr && t_owner->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(t_owner)
                                                                                 : nullptr;
  // With neither an owning card nor a stack the result stays null, and the callers pass that null
  // on to the hilite methods.
  if (t_card == nullptr && getstack() != nullptr) t_card = static_cast<KyCard *>(getstack()->getcurrentcard());
  return t_card;
}

// Looks in the flag table first, then the switch, and leaves the rest to KyControl. p_part_id and
// p_effective matter only to that last step.
KyExecStatus KyGroup::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) {
  const GroupFlagProperty *t_flag = FindGroupFlag(p_which);
  if (t_flag != nullptr) {
    r_value.setboolean(IsOn(this, *t_flag));
    return kKyExecStatusNormal;
  }
  switch (p_which) {
    case kKyPropertyCardIds:
    case kKyPropertyCardNames:
      return Answer(ListCards(this, p_which == kKyPropertyCardNames, r_value));
    case kKyPropertyHilitedButton:
      // Counts button children alone, from one, and gives 0 when none is hilited. With a field,
      // button A and a hilited button B, the answer is 2.
      r_value.setuintnumber(gethilitednumber(getbuttoncard()));
      return kKyExecStatusNormal;
    case kKyPropertyHilitedButtonId: {
      KyControl *t_button = gethilitedbutton(getbuttoncard());
      // An id of 0 stands for no hilited button, where the name form answers empty.
      r_value.setuintnumber(t_button != nullptr ? t_button->getid() : 0);
      return kKyExecStatusNormal;
    }
    case kKyPropertyHilitedButtonName: {
      KyControl *t_button = gethilitedbutton(getbuttoncard());
      if (t_button == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return Answer(KyObjectGetNameProp(t_button, kKyPropertyShortName, r_value));
    }
    case kKyPropertyShowPict:
      // A constant: setting this property is accepted but stores nothing.
      r_value.setboolean(true);
      return kKyExecStatusNormal;
    case kKyPropertyBackSize:
      return Answer(r_value.setpoint(static_cast<int16_t>(m_rect.width), static_cast<int16_t>(m_rect.height)));
    case kKyPropertyBackgroundBehavior:
      r_value.setboolean(isbackground());
      return kKyExecStatusNormal;
    case kKyPropertyBoundingRect:
      // Only a rectangle fixed by the user is reported here; otherwise the answer is empty. The
      // formatted properties report the same m_content_rect whether or not it is locked.
      if (!getflag(kKyGroupFlagBoundingRectLocked)) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return Answer(r_value.setrectangle(m_content_rect));
    case kKyPropertyLabel:
    case kKyPropertyUnicodeLabel: return getlabelprop(p_which == kKyPropertyUnicodeLabel, r_value);
    case kKyPropertySharedBehavior:
      // The flag alone is not enough: a group whose parent is something other than a card reads as
      // not shared even with the flag set.
      r_value.setboolean(isshared() && (m_parent == nullptr || m_parent->gettype() == kKyObjectTypeCard));
      return kKyExecStatusNormal;
    case kKyPropertyFormattedLeft:
      r_value.setnumber(m_content_rect.x);
      return kKyExecStatusNormal;
    case kKyPropertyFormattedTop:
      r_value.setnumber(m_content_rect.y);
      return kKyExecStatusNormal;
    case kKyPropertyFormattedWidth:
      r_value.setnumber(m_content_rect.width);
      return kKyExecStatusNormal;
    case kKyPropertyFormattedHeight:
      r_value.setnumber(m_content_rect.height);
      return kKyExecStatusNormal;
    case kKyPropertyFormattedRect:
      return Answer(r_value.setrectangle(m_content_rect));
    case kKyPropertyHScroll:
      r_value.setnumber(m_hscroll);
      return kKyExecStatusNormal;
    case kKyPropertyVScroll:
      r_value.setnumber(m_vscroll);
      return kKyExecStatusNormal;
    case kKyPropertyScrollbarWidth:
      r_value.setnumber(m_scrollbar_width);
      return kKyExecStatusNormal;
    case kKyPropertyControlIds:
    case kKyPropertyControlNames:
    case kKyPropertyChildControlIds:
    case kKyPropertyChildControlNames: {
      // ListChildren only appends, so the emptying happens here, along with the first-item mark
      // that its recursion shares.
      r_value.setempty();
      bool t_first = true;
      const bool t_names = p_which == kKyPropertyControlNames || p_which == kKyPropertyChildControlNames;
      // controlIds and controlNames descend into nested groups; the childControl forms stop at the
      // direct children.
      const bool t_expand = p_which == kKyPropertyControlIds || p_which == kKyPropertyControlNames;
      return Answer(ListChildren(this, t_names, t_expand, r_value, t_first));
    }
    default:
      return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

// The label as it is stored, or turned to the other form when asked.
KyExecStatus KyGroup::getlabelprop(bool p_unicode, KyEvalContext &r_value) {
  // No label reads as empty in either form, with no conversion tried.
  if (m_label == nullptr) {
    r_value.setempty();
    return kKyExecStatusNormal;
  }
  // The stored form is the one asked for, so the bytes go out as they are. m_label_length counts
  // bytes in both forms.
  if (p_unicode == islabelunicode()) return Answer(r_value.copychars(m_label, m_label_length));
  if (p_unicode) {
    // Native bytes to UTF-16 units.
    uint16_t *t_units = nullptr;
    // One 16-bit unit for each native byte, so the array needs as many units as the label has
    // bytes.
    if (!KyMemoryNewArray(m_label_length, t_units)) return kKyExecStatusError;
    for (uint16_t i = 0; i < m_label_length; i++)
      t_units[i] = static_cast<uint16_t>(KyWindows1252ToUnicode(static_cast<uint8_t>(m_label[i])));
    // The size is given in bytes, twice the number of units: a label of 3 native bytes becomes 6
    // bytes.
    bool t_ok = r_value.copybytes(t_units, m_label_length * 2u);
    KyMemoryFree(t_units);
    return Answer(t_ok);
  }
  // UTF-16 units to native bytes; what has no byte becomes "?".
  const uint16_t t_count = m_label_length / 2;
  char *t_bytes = nullptr;
  // The extra byte keeps the request above zero when the label holds no whole unit.
  if (!KyMemoryAllocate(t_count + 1u, t_bytes)) return kKyExecStatusError;
  for (uint16_t i = 0; i < t_count; i++) {
    uint16_t t_unit;
    // Copied rather than read through a cast pointer, because m_label is a char buffer and need
    // not be aligned for 16-bit reads.
    memcpy(&t_unit, m_label + 2 * i, 2);
    // The table holds only what lies outside the shared first half.
    uint8_t t_byte = static_cast<uint8_t>(t_unit);
    if (t_unit >= 0x80 && !KyUnicodeToWindows1252(t_unit, t_byte)) t_byte = '?';
    t_bytes[i] = static_cast<char>(t_byte);
  }
  const bool t_ok = r_value.copychars(t_bytes, t_count);
  KyMemoryFree(t_bytes);
  return Answer(t_ok);
}

// Tries the plain flags, then the layout, content and behaviour setters, then KyControl. The first
// one that does not answer kKyExecStatusNotHandled decides the result, so an error stops the chain
// as surely as success.
KyExecStatus KyGroup::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  const GroupFlagProperty *t_flag = FindGroupFlag(p_which);
  // Table rows that are not plain go on to the setters below, which do more than store the bit.
  if (t_flag != nullptr && t_flag->plain) {
    bool t_bool = false;
    if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
    // The reverse of IsOn: setting selectGroupedControls to true gives true != true, which clears
    // its flag.
    setflag(t_bool != t_flag->inverted, t_flag->mask);
    return kKyExecStatusNormal;
  }
  KyExecStatus t_status = setlayoutprop(p_part_id, p_which, p_value, p_effective);
  if (t_status == kKyExecStatusNotHandled) t_status = setcontentprop(p_which, p_value);
  if (t_status == kKyExecStatusNotHandled) t_status = setbehaviorprop(p_which, p_value);
  if (t_status == kKyExecStatusNotHandled) t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
  return t_status;
}

// What changes the group's layout around its children;
// kKyExecStatusNotHandled for any other code.
KyExecStatus KyGroup::setlayoutprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                    bool p_effective) {
  bool t_bool = false;
  switch (p_which) {
    case kKyPropertyLockUpdates: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      // Read before the bit changes, because only the step from locked to unlocked recomputes.
      // Setting false on a group that was not locked does nothing more.
      const bool t_was = (m_group_bits & kKyGroupBitLockUpdates) != 0;
      m_group_bits = static_cast<uint8_t>(t_bool ? m_group_bits | kKyGroupBitLockUpdates
                                                 : m_group_bits & ~kKyGroupBitLockUpdates);
      if (t_was && !t_bool) computeminrect(false);
      return kKyExecStatusNormal;
    }
    case kKyPropertyShowBorder:
    case kKyPropertyBorderWidth:
    case kKyPropertyTextSize: {
      // KyControl stores the value first, so the recomputation sees the new one; a refused value
      // leaves the layout alone.
      KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
      if (t_status == kKyExecStatusNormal) computeminrect(false);
      return t_status;
    }
    case kKyPropertyTextHeight: {
      KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
      // Unlike the border and text size, a new text height resets the scrollbars without
      // recomputing the minimum rectangle.
      if (t_status == kKyExecStatusNormal) resetscrollbars(false);
      return t_status;
    }
    case kKyPropertyShowName: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      // Setting the value it already has causes no recomputation and no redraw.
      if (t_bool != getflag(kKyGroupFlagShowName)) {
        setflag(t_bool, kKyGroupFlagShowName);
        setlayerattrsdirty();
        computeminrect(false);
        if (isopen()) invalidateall();
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyMargins:
    case kKyPropertyLeftMargin:
    case kKyPropertyRightMargin:
    case kKyPropertyTopMargin:
    case kKyPropertyBottomMargin: {
      KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
      if (t_status != kKyExecStatusNormal) return t_status;
      // Runs after the margins have changed, to bring the flag back in line with them: save writes
      // the margins only when that flag is set.
      setmarginsflag();
      computeminrect(false);
      resetscrollbars(false);
      return kKyExecStatusNormal;
    }
    case kKyPropertyClipsToRect: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      // This bit lives in m_group_bits, not the object flags, so setflag cannot change it. While
      // it is set, save asks for the extended block that carries it.
      if (t_bool != ((m_group_bits & kKyGroupBitClipsToRect) != 0)) {
        m_group_bits = static_cast<uint8_t>(t_bool ? m_group_bits | kKyGroupBitClipsToRect
                                                   : m_group_bits & ~kKyGroupBitClipsToRect);
        computeminrect(false);
      }
      return kKyExecStatusNormal;
    }
    default: return kKyExecStatusNotHandled;
  }
}

// The group's size, its content rectangle and its scrolling;
// kKyExecStatusNotHandled for any other code.
KyExecStatus KyGroup::setcontentprop(KyPropertyCode p_which, KyEvalContext &p_value) {
  bool t_bool = false;
  switch (p_which) {
    case kKyPropertyBackSize: {
      int16_t t_width = 0;
      int16_t t_height = 0;
      // Negative sizes are refused before the casts below, where -1 would become 65535. Zero is
      // accepted.
      if (!p_value.ensurestring() || !KyPointParse(p_value.getstring(), t_width, t_height) || t_width < 0 ||
          t_height < 0) {
        AddErrorWithValue(kKyErrorGroupBadRect, p_value);
        return kKyExecStatusError;
      }
      // Kept because setrect replaces m_rect. When the group shrinks, the strip it gives up lies
      // outside the new rectangle and is redrawn only through this copy.
      const KyRectangle t_old = m_rect;
      // The top left corner stays where it is; only the width and height change.
      setrect(KyRectangleSet(m_rect.x, m_rect.y, static_cast<uint16_t>(t_width), static_cast<uint16_t>(t_height)));
      if (isopen()) {
        invalidaterect(t_old);
        invalidateall();
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyBoundingRect: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      // An empty value is not an error: it removes the lock and has the layout computed again.
      if (p_value.getstring().length == 0) {
        setflag(false, kKyGroupFlagBoundingRectLocked);
        computeminrect(false);
        return kKyExecStatusNormal;
      }
      int16_t t_left, t_top, t_right, t_bottom;
      if (!KyRectangleParse(p_value.getstring(), t_left, t_top, t_right, t_bottom)) {
        AddErrorWithValue(kKyErrorGroupBadBoundingRect, p_value);
        return kKyExecStatusError;
      }
      // Widened before subtracting, since edges from -32768 to 32767 lie 65535 apart, more than 16
      // signed bits hold.
      const int32_t t_width = int32_t{t_right} - t_left;
      const int32_t t_height = int32_t{t_bottom} - t_top;
      // Empty or reversed edges still give a rectangle of at least one by one. Edges 10,10,10,5
      // give width 0 and height -5, stored as 1 by 1 at 10,10.
      m_content_rect = MakeRect(t_left, t_top, t_width < 1 ? 1 : t_width, t_height < 1 ? 1 : t_height);
      // The lock makes boundingRect readable and makes save write the rectangle into the record.
      setflag(true, kKyGroupFlagBoundingRectLocked);
      resetscrollbars(false);
      return kKyExecStatusNormal;
    }
    case kKyPropertyUnboundedVScroll:
    case kKyPropertyUnboundedHScroll: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      const bool t_vertical = p_which == kKyPropertyUnboundedVScroll;
      setflag(t_bool, t_vertical ? kKyGroupFlagUnboundedVScroll : kKyGroupFlagUnboundedHScroll);
      // Turning unbounded scrolling off in an open group calls the scroll with 0; turning it on,
      // or changing a closed group, only stores the flag.
      if (!t_bool && isopen()) {
        KyExecStatus t_status = t_vertical ? vscroll(0, true) : hscroll(0, true);
        // Done whether or not the scroll succeeded; its status is returned afterwards.
        resetscrollbars(true);
        return t_status;
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyHScroll:
    case kKyPropertyVScroll:
    case kKyPropertyHScrollbar:
    case kKyPropertyVScrollbar:
    case kKyPropertyScrollbarWidth: {
      bool t_changed = false;
      KyExecStatus t_status = setscrollprop(p_which, p_value, m_hscroll, m_vscroll, m_scrollbar_width,
                                            m_horizontal_scrollbar, m_vertical_scrollbar, t_changed);
      if (t_status == kKyExecStatusNormal) {
        // The children are realigned after any accepted value, even an unchanged one; the redraw
        // waits for a reported change and an open group.
        alignchildren();
        if (t_changed && isopen()) invalidateall();
      }
      return t_status;
    }
    default: return kKyExecStatusNotHandled;
  }
}

// The children, the hilited button, background and sharing, and the label;
// kKyExecStatusNotHandled for any other code.
KyExecStatus KyGroup::setbehaviorprop(KyPropertyCode p_which, KyEvalContext &p_value) {
  bool t_bool = false;
  switch (p_which) {
    case kKyPropertyDisabled:
    case kKyPropertyEnabled: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      // Both properties share one flag, so enabled is turned round: enabled false gives disabled
      // true.
      const bool t_disabled = p_which == kKyPropertyDisabled ? t_bool : !t_bool;
      if (t_disabled != getflag(kKyObjectFlagDisabled)) {
        setflag(t_disabled, kKyObjectFlagDisabled);
        // The children receive the property as it was given, enabled or disabled, and only when
        // the group's own flag changes.
        setchildprop(getbuttoncard(), p_which, p_value);
        if (isopen()) invalidateall();
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyRadioBehavior:
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      // Must be set before the updateradio calls below, which return at once while the flag is
      // off.
      setflag(t_bool, kKyGroupFlagRadioBehavior);
      if (t_bool) {
        // Turning radioBehavior on brings tabGroupBehavior with it; turning it off leaves that one
        // as it is.
        setflag(true, kKyGroupFlagTabGroupBehavior);
        KyCard *t_card = getbuttoncard();
        // Either child may be null, which updateradio ignores. Hilites are settled only around
        // these two, so other radio buttons that are hilited together stay so if neither applies.
        updateradio(t_card, m_focused_child);
        updateradio(t_card, m_mouse_child);
      }
      return kKyExecStatusNormal;
    case kKyPropertyHilitedButton:
    case kKyPropertyHilitedButtonId: {
      uint32_t t_number = 0;
      if (!p_value.getuint32(t_number, 0, 0, kKyErrorGroupBadButton)) return kKyExecStatusError;
      // Every button child is set, on or off, so a number or id that matches none, such as button
      // number 0, unhilites them all and still succeeds.
      bool t_ok = p_which == kKyPropertyHilitedButton ? sethilitedbynumber(getbuttoncard(), t_number)
                                                      : sethilitedbyid(getbuttoncard(), t_number);
      return Answer(t_ok);
    }
    case kKyPropertyHilitedButtonName: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      KyName *t_name = KyNameLookupWithSlice(p_value.getstring(), true);
      // A null name matches no button, so it unhilites them all rather than failing.
      return Answer(sethilitedbyname(getbuttoncard(), t_name));
    }
    case kKyPropertyShowPict:
      return kKyExecStatusNormal;
    case kKyPropertyBackgroundBehavior: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      // Only turning the property on is checked; turning it off is allowed anywhere.
      if (t_bool && !CanBeBackground(this)) {
        // The refusal also marks the group as not a background, so a failed set can still change
        // the flag.
        setflag(true, kKyGroupFlagNotBackground);
        KyExecErrorAdd(kKyErrorGroupCantBeBackground, 0, 0);
        return kKyExecStatusError;
      }
      setflag(!t_bool, kKyGroupFlagNotBackground);
      // A background is also shared, as load ensures too. Turning the background off does not end
      // the sharing.
      if (t_bool) setflag(true, kKyGroupFlagShared);
      return kKyExecStatusNormal;
    }
    case kKyPropertyLabel:
    case kKyPropertyUnicodeLabel: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const bool t_unicode = p_which == kKyPropertyUnicodeLabel;
      KyStringSlice t_text = p_value.getstring();
      uint32_t t_length = t_text.length;
      // Keeps whole UTF-16 units: 7 bytes are cut to 6.
      if (t_unicode) t_length &= ~1u;
      // m_label_length has 16 bits, so longer text is cut. The Unicode limit is the even 0xFFFE,
      // so that no unit is split.
      if (t_length > 0xFFFF) t_length = t_unicode ? 0xFFFE : 0xFFFF;
      // The same form and the same bytes need no store or redraw. The length is tested for zero
      // before memcmp, as there may be no stored label to compare.
      if (t_unicode == islabelunicode() && t_length == m_label_length &&
          (t_length == 0 || memcmp(t_text.chars, m_label, t_length) == 0))
        return kKyExecStatusNormal;
      if (!setlabel(t_text.chars, static_cast<uint16_t>(t_length), t_unicode)) return kKyExecStatusError;
      if (isopen()) invalidateall();
      return kKyExecStatusNormal;
    }
    case kKyPropertySharedBehavior: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      // Checked before the value is looked at, so even setting false fails for such a group.
      if (!CanBeBackground(this)) {
        KyExecErrorAdd(kKyErrorGroupCantBeBackground, 0, 0);
        return kKyExecStatusError;
      }
      if (isshared() == t_bool) return kKyExecStatusNormal;
      if (!t_bool) {
        // Sharing cannot end while two or more cards hold the group; with one or none the flag is
        // cleared.
        if (CountHoldingCards(this) > 1) {
          KyExecErrorAdd(kKyErrorGroupStillShared, 0, 0);
          return kKyExecStatusError;
        }
        setflag(false, kKyGroupFlagShared);
        return kKyExecStatusNormal;
      }
      if (CountHoldingCards(this) <= 1) setflag(true, kKyGroupFlagShared);
      return kKyExecStatusNormal;
    }
    default: return kKyExecStatusNotHandled;
  }
}
