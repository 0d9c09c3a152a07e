// Stack windows and modes: opening a stack in a window mode, placing its
// window, fitting menus to the display, the messages of opening and
// closing, the nested loop of modal stacks, making the window again,
// iconifying, the title, the owner, taking over another stack's window,
// cursors and the menu bar.
//
// Rules kept here:
// - opening and closing lock the screen and give back exactly the locks
//   they took, also when a handler fails or closes the stack again;
// - a modal or sheet stack keeps its opener inside openrect until it is
//   closed (or the program quits); its mode then reads 0;
// - without a platform for windows (no user interface) the stack opens
//   without one (objects/stack_open.h), for the installer's project stack.
//
// Main thread, script fiber only.
#include <cstdio>
#include <cstring>

#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/cstring.h"
#include "core/cursors.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/interface_state.h"
#include "objects/object_pointer.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/stack_open.h"
#include "objects/stack_cursor.h"
#include "script/global_properties.h"
#include "script/global_settings.h"

namespace {

// What this build's mode answers where modes differ: windows are native
// unless the program runs without a user interface, and modal stacks run a
// loop.
bool HasNativeUI() { return !Kynoui; }
bool RunsModalLoop() { return true; }

// Space kept between a menu and the edges of the work area.
constexpr int32_t kMenuMargin = 8;

// Answers null both for no current card and for a current object of another type, so callers need
// a single test before using card methods.
KyCard *CurrentCard(KyStack *p_stack) {
  KyObject *t_card = p_stack->getcurrentcard();
  return t_card != nullptr && t_card->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(t_card) : nullptr;
}

bool IsModalMode(uint32_t p_mode) { return p_mode == kKyStackModeModal || p_mode == kKyStackModeSheet; }

// Menus that FitMenu moves and clips into the work area. Under the Windows 95 look an option menu
// is left out; PlaceWindow treats it like a pulldown, below or above its anchor.
bool IsFittedMenu(uint32_t p_mode) {
  return p_mode == kKyStackModePulldown || p_mode == kKyStackModePopup || p_mode == kKyStackModeCascade ||
         (p_mode == kKyStackModeOption && Kylookandfeel != kKyLookWindows95);
}

// Placement sums are done in 32 bits and limited here, so a position near the edge of the 16-bit
// range stops there and does not wrap round: 40000 becomes 32767.
int16_t Clamp16(int32_t p_value) {
  return static_cast<int16_t>(p_value < INT16_MIN ? INT16_MIN : p_value > INT16_MAX ? INT16_MAX : p_value);
}

// A clipped menu's height can come out negative; it then becomes 0 instead of a huge unsigned
// size.
uint16_t ClampSize(int32_t p_value) {
  return static_cast<uint16_t>(p_value < 0 ? 0 : p_value > UINT16_MAX ? UINT16_MAX : p_value);
}

// Falls back to the whole screen when no display is found, and to an empty rectangle when there is
// no screen at all.
KyRectangle WorkAreaFor(const KyRectangle &p_rect) {
  const KyDisplayInfo *t_display = Kyscreen != nullptr ? Kyscreen->getnearestdisplay(p_rect) : nullptr;
  if (t_display != nullptr) return t_display->workarea;
  uint16_t t_width = Kyscreen != nullptr ? Kyscreen->getwidth() : 0;
  uint16_t t_height = Kyscreen != nullptr ? Kyscreen->getheight() : 0;
  return KyRectangle{0, 0, t_width, t_height};
}

// Locks the screen for the life of the record and gives back that one lock.
class ScreenLock {
 public:
  ScreenLock() { KyRedrawLockScreen(); }
  ~ScreenLock() { KyRedrawUnlockScreen(); }
  ScreenLock(const ScreenLock &) = delete;
  ScreenLock &operator=(const ScreenLock &) = delete;
};

// The mouse position in screen coordinates, for a popup menu.
KyPoint MouseOnScreen() {
  KyPoint t_point{0, 0};
  if (Kyscreen == nullptr) return t_point;
  // Kymouseloc is relative to the window of the stack under the mouse, so that window's origin is
  // added. A window at 300, 200 with the mouse at 40, 10 in it gives 340, 210. With no such window
  // the platform is asked.
  if (Kymousestack != nullptr && Kymousestack->haswindow()) {
    KyRectangle t_window = Kymousestack->viewgetwindowrect();
    t_point.x = Clamp16(int32_t{t_window.x} + Kymouseloc.x);
    t_point.y = Clamp16(int32_t{t_window.y} + Kymouseloc.y);
    return t_point;
  }
  Kyscreen->querymouse(t_point.x, t_point.y);
  return t_point;
}

// The current card's number among the cards that pass the filters.
uint32_t CardNumber(KyStack *p_stack) {
  KyObject *t_cards = p_stack->getcards();
  KyObject *t_current = p_stack->getcurrentcard();
  // The cards form a ring, so the walk ends at the current card or on coming back to the first.
  // Cards that the filters reject are passed over: if the second of three is rejected and the
  // third is current, the number is 2. The answer is at least 1.
  if (t_cards == nullptr || t_current == nullptr) return 1;
  uint32_t t_number = 0;
  KyObject *t_card = t_cards;
  do {
    if (t_card->gettype() == kKyObjectTypeCard && p_stack->cardpassesfilters(static_cast<KyCard *>(t_card)))
      t_number++;
    if (t_card == t_current) break;
    t_card = static_cast<KyObject *>(t_card->next());
  } while (t_card != t_cards);
  return t_number == 0 ? 1 : t_number;
}

}  // namespace

// ---------------------------------------------------------------------------
// Placement

namespace {

// Below the rectangle, or above it when it does not fit below and does
// above.
void PlaceBelowOrAbove(KyStack *p_stack, const KyRectangle &p_anchor) {
  KyRectangle t_work = WorkAreaFor(p_anchor);
  int32_t t_height = p_stack->getrect().height;
  int32_t t_work_bottom = int32_t{t_work.y} + t_work.height - kMenuMargin;
  // With a work area from 0 to 1040 the lower limit is 1032. A menu 200 high under an anchor at y
  // 900 and 20 high would end at 1120, and 700 is clear of the top margin, so it goes above. When
  // neither side has room it stays below, and FitMenu may then clip it.
  bool t_above = int32_t{p_anchor.y} + p_anchor.height + t_height > t_work_bottom &&
                 int32_t{p_anchor.y} - t_height > int32_t{t_work.y} + kMenuMargin;
  p_stack->alignrect(p_anchor, kKyAlignLeftEdges, t_above ? kKyAlignAbove : kKyAlignBelow);
}

// Shrinks the drawer so that it is no longer than the owner's side, then aligns it to that side.
// Edge 5 is the right, 7 the top and 8 the bottom; other values give the left.
void PlaceDrawer(KyStack *p_stack, KyStack *p_owner, int32_t p_edge) {
  if (p_owner == nullptr) return;
  // A copy: the changes to it below only shift the alignment, and the owner itself stays where it
  // is.
  KyRectangle t_owner = p_owner->getrect();
  KyRectangle t_rect = p_stack->getrect();
  switch (p_edge) {
    case 5:
      if (t_rect.height > t_owner.height) t_rect.height = t_owner.height;
      p_stack->KyObject::setrect(t_rect);
      // Widening the copied owner rectangle by 18 leaves a gap of that size between the owner and
      // the drawer. The other edges do the same with 18 sideways and 25 up or down.
      t_owner.width = ClampSize(int32_t{t_owner.width} + 18);
      p_stack->alignrect(t_owner, kKyAlignRightOf, kKyAlignCentreVertically);
      break;
    case 7:
      if (t_rect.width > t_owner.width) t_rect.width = t_owner.width;
      p_stack->KyObject::setrect(t_rect);
      t_owner.y = Clamp16(int32_t{t_owner.y} - 25);
      p_stack->alignrect(t_owner, kKyAlignCentreHorizontally, kKyAlignAbove);
      break;
    case 8:
      if (t_rect.width > t_owner.width) t_rect.width = t_owner.width;
      p_stack->KyObject::setrect(t_rect);
      t_owner.height = ClampSize(int32_t{t_owner.height} + 25);
      p_stack->alignrect(t_owner, kKyAlignCentreHorizontally, kKyAlignBelow);
      break;
    default:
      if (t_rect.height > t_owner.height) t_rect.height = t_owner.height;
      p_stack->KyObject::setrect(t_rect);
      t_owner.x = Clamp16(int32_t{t_owner.x} - 18);
      p_stack->alignrect(t_owner, kKyAlignLeftOf, kKyAlignCentreVertically);
      break;
  }
}

}  // namespace

// Where each mode puts the window relative to the rectangle it opens at.
static void PlaceWindow(KyStack *p_stack, const KyRectangle &p_rect, uint32_t p_mode, KyStack *p_owner,
                        int32_t p_edge, int16_t p_option_offset) {
  // Modes without a case of their own, such as toplevel, keep the rectangle the stack already has.
  switch (p_mode) {
    case kKyStackModeModal:
    case kKyStackModeSheet:
    case kKyStackModeModalPlaced:
      p_stack->alignrect(p_rect, kKyAlignCentreHorizontally, kKyAlignCentreVertically);
      break;
    case kKyStackModePulldown:
    case kKyStackModeComboBox:
    case kKyStackModeTooltip:
      PlaceBelowOrAbove(p_stack, p_rect);
      break;
    case kKyStackModePopup: {
      // An anchor of no size puts the menu's top left corner exactly at the mouse. The rectangle
      // the caller gave is not used.
      KyPoint t_mouse = MouseOnScreen();
      p_stack->alignrect(KyRectangle{t_mouse.x, t_mouse.y, 0, 0}, kKyAlignLeftEdges, kKyAlignTopEdges);
      break;
    }
    case kKyStackModeOption:
      if (Kylookandfeel == kKyLookWindows95) {
        PlaceBelowOrAbove(p_stack, p_rect);
      } else {
        KyRectangle t_anchor = p_rect;
        // Moves the menu so that the point p_option_offset below its top meets the middle of the
        // control. For a control at y 100 and 20 high with offset 30, the menu's top goes to 80.
        t_anchor.y = Clamp16(int32_t{p_rect.y} + p_rect.height / 2 - p_option_offset);
        p_stack->alignrect(t_anchor, kKyAlignCentreHorizontally, kKyAlignTopEdges);
      }
      break;
    case kKyStackModeCascade: {
      KyRectangle t_anchor = p_rect;
      // The anchor is moved 4 left and 4 up, so the submenu overlaps the item it comes from by 4
      // pixels.
      t_anchor.x = Clamp16(int32_t{p_rect.x} - 4);
      t_anchor.y = Clamp16(int32_t{p_rect.y} - 4);
      p_stack->alignrect(t_anchor, kKyAlignRightOf, kKyAlignTopEdges);
      break;
    }
    case kKyStackModeDrawer:
      PlaceDrawer(p_stack, p_owner, p_edge);
      break;
    default:
      break;
  }
}

// Moves and clips a menu into the work area of its display.
static void FitMenu(KyStack *p_stack, const KyRectangle &p_anchor, uint32_t p_mode) {
  // Limits the rectangle to the work area less its margin, then corrects the result by mode so
  // that the menu does not cover its anchor. Positions stay in 32 bits until the end.
  KyRectangle t_rect = p_stack->getrect();
  KyRectangle t_work = WorkAreaFor(t_rect);
  const int32_t t_top_limit = int32_t{t_work.y} + kMenuMargin;
  const int32_t t_bottom_limit = int32_t{t_work.y} + t_work.height - kMenuMargin;
  const int32_t t_left_limit = int32_t{t_work.x} + kMenuMargin;
  const int32_t t_right_limit = int32_t{t_work.x} + t_work.width - kMenuMargin;

  int32_t t_y = t_rect.y;
  int32_t t_height = t_rect.height;
  bool t_clipped = false;
  if (t_y < t_top_limit) t_y = t_top_limit;
  if (t_y + t_height > t_bottom_limit) {
    t_clipped = true;
    // A menu taller than the area takes its full height; a shorter one is only moved up. In an
    // area 1000 high starting at 0, a menu of 1200 becomes 984 high at y 8, and one of 200 at y
    // 900 moves to 792.
    if (t_height > int32_t{t_work.height} - 2 * kMenuMargin) {
      t_y = t_top_limit;
      t_height = int32_t{t_work.height} - 2 * kMenuMargin;
    } else {
      t_y = t_bottom_limit - t_height;
    }
  }
  int32_t t_x = t_rect.x;
  // The right limit is applied before the left one, so a menu wider than the area keeps its left
  // edge visible.
  if (t_x + t_rect.width > t_right_limit) t_x = t_right_limit - t_rect.width;
  if (t_x < t_left_limit) t_x = t_left_limit;
  const bool t_moved_horizontally = t_x != t_rect.x;

  // Moving the menu up may have put it over its anchor. Popups have no anchor to keep clear of,
  // and cascades are handled separately further down.
  if (t_clipped && p_mode != kKyStackModePopup && p_mode != kKyStackModeCascade) {
    const int32_t t_anchor_top = p_anchor.y;
    const int32_t t_anchor_bottom = int32_t{p_anchor.y} + p_anchor.height;
    // The anchor's half of the work area decides which side the menu takes. For an anchor from 100
    // to 120 in an area 1000 high, a menu of 950 was moved to y 42; it now starts at 120 and is
    // 872 high, which still ends at the limit of 992.
    if (t_anchor_top < int32_t{t_work.y} + t_work.height / 2) {
      // Starts at the anchor's bottom and loses the height above it.
      t_height -= t_anchor_bottom - t_y;
      t_y = t_anchor_bottom;
    } else {
      // In the lower half the menu ends at the anchor's top. With the anchor at 880 and the menu
      // moved to 792, 88 pixels of height are left.
      t_height = t_anchor_top - t_y;
      if (t_y < t_top_limit) {
        t_y = t_top_limit;
        t_height = t_anchor_top;
      }
    }
  }

  KyRectangle t_fitted{Clamp16(t_x), Clamp16(t_y), t_rect.width, ClampSize(t_height)};
  // The base class's setrect is used so that only the rectangle changes. The stack's own setrect
  // would also mark it as positioned and act on the window.
  p_stack->KyObject::setrect(t_fitted);
  if (p_mode == kKyStackModeCascade) {
    // A cascade that does not fit on the right goes to the left of its parent item instead of
    // sliding back over it. The anchor shift of 4 is mirrored to keep the same overlap.
    if (t_moved_horizontally) {
      KyRectangle t_anchor = p_anchor;
      t_anchor.x = Clamp16(int32_t{p_anchor.x} + 4);
      t_anchor.y = Clamp16(int32_t{p_anchor.y} - 4);
      // alignrect also sets the vertical position, so the fitted y is kept here and put back
      // afterwards.
      int16_t t_keep_y = t_fitted.y;
      p_stack->alignrect(t_anchor, kKyAlignLeftOf, kKyAlignTopEdges);
      KyRectangle t_left = p_stack->getrect();
      t_left.y = t_keep_y;
      p_stack->KyObject::setrect(t_left);
    }
    if (t_clipped) {
      KyRectangle t_moved = p_stack->getrect();
      if (int32_t{p_anchor.y} < int32_t{t_work.y} + t_work.height / 2)
        t_moved.y = Clamp16(int32_t{p_anchor.y} - 2);
      else
        t_moved.y = Clamp16(int32_t{t_moved.y} + p_anchor.height + 2);
      p_stack->KyObject::setrect(t_moved);
    }
  }
  if ((p_stack->getkindbits() & kKyStackKindMenu) != 0 && t_clipped) {
    // The height limits are both set to the clipped height, so the window cannot be given the
    // menu's full height again.
    uint16_t t_new_height = p_stack->getrect().height;
    p_stack->setsizelimits(p_stack->getminwidth(), t_new_height, p_stack->getmaxwidth(), t_new_height);
  }
}

// ---------------------------------------------------------------------------
// Opening

namespace {

// The preOpen or the open messages to the card being opened; false when a
// step failed on it.
bool SendOpenMessages(KyStack *p_stack, KyCard *p_card, bool p_preopen) {
  return KyStackSendOpenMessages(p_stack, p_card, p_preopen);
}

// Gives the window the input focus, as the build mode does it.
void FocusWindow(KyStack *p_stack) {
  if (Kyscreen == nullptr) return;
  // The focus change is reported even when the stack has no window to focus.
  KyWindow t_window = p_stack->getwindow();
  if (t_window != nullptr) Kyscreen->setinputfocus(t_window);
  Kyscreen->notifyfocuschanged();
}

// Only stacks open as toplevel or locked toplevel are recorded. openrect calls this after m_mode
// is set, which the mode test needs.
void AddToRecentCards(KyStack *p_stack) {
  if ((p_stack->getflags2() & kKyStackFlag2NoRecentCards) != 0 || Kyrecentcards == nullptr) return;
  uint32_t t_mode = p_stack->getmode();
  if (t_mode != kKyStackModeToplevel && t_mode != kKyStackModeToplevelLocked) return;
  if (p_stack->getcurrentcard() != nullptr) Kyrecentcards->addcard(p_stack->getcurrentcard());
}

}  // namespace

uint32_t KyStack::open() {
  // The count is read first because openrect changes it: the answer tells whether the stack was
  // open before, with 0 for a stack that was closed.
  uint32_t t_before = m_open_count;
  openrect(m_rect, kKyStackModeCurrent, nullptr, 0, 0);
  return t_before;
}

bool KyStack::openrect(const KyRectangle &p_rect, uint32_t p_mode, KyStack *p_owner, int32_t p_drawer_edge,
                       int32_t p_drawer_alignment) {
  // A handler may ask to open the stack while it is being opened, closed or destroyed. That
  // request counts as answered, so the sequence under way is not entered a second time.
  if (getstate(kKyStackStateOpening | kKyStackStateClosing | kKyStackStateBeingDestroyed)) return true;
  if (!HasNativeUI()) return KyStackOpenWithoutWindow(this, p_mode);

  // A stack that closed earlier may be waiting for deletion; opening it again takes it off that
  // list.
  if (Kystackstodelete != nullptr) Kystackstodelete->remove(this);

  uint32_t t_mode = p_mode;
  // Resolves the current mode to a real one. An iconic stack goes back to the mode it was open in,
  // and a closed one takes the mode of its style.
  if (t_mode == kKyStackModeCurrent) {
    t_mode = getmode();
    if (t_mode == kKyStackModeClosed || t_mode == kKyStackModeIconic) t_mode = isopen() ? m_mode : getstylemode();
  }
  // An editable toplevel becomes a locked one when the stack cannot be modified, has the
  // no-recent-cards flag, or the dispatcher does not allow editing. The title and the tool cursors
  // follow from this.
  if (t_mode == kKyStackModeToplevel &&
      (cantmodify() || (m_flags2 & kKyStackFlag2NoRecentCards) != 0 ||
       (Kydispatcher != nullptr && !Kydispatcher->allowsediting(true))))
    t_mode = kKyStackModeToplevelLocked;

  const bool t_messages_were_locked = Kylockmessages;
  bool t_locked_messages = false;

  if (isopen() && m_mode != kKyStackModeClosed) {
    if (m_window == nullptr && t_mode == m_mode) {
      // Open in its mode but windowless: reported, then shown again.
      fprintf(stderr, "*** ASSERTION FAILURE: KyStack::openrect() - window == NULL\n");
      if (createwindow()) {
        setwindowowner();
        applyandshowwindow(t_mode >= kKyStackModePulldown);
      }
      if (Kystacks != nullptr) Kystacks->restack(this);
      return true;
    }
    // A new owner counts as a change even in the same mode, because the window has to be made
    // again for it.
    const bool t_reshow = m_window != nullptr && t_mode == m_mode && p_owner == nullptr;
    if (t_reshow) {
      // Only brought forward.
      if (isiconic()) {
        if (Kyscreen != nullptr) Kyscreen->uniconifywindow(m_window);
        setstate(false, kKyStackStateIconic);
      } else if (KyRedrawIsScreenLocked()) {
        // Raising the window waits for the update pass while the screen is locked.
        setstate(true, kKyStackStateRedrawDeferred);
        KyRedrawScheduleUpdate();
      } else {
        if (Kyscreen != nullptr) Kyscreen->raisewindow(m_window);
        // Menus and palettes come forward without taking the focus, as does a stack that is
        // invisible or already focused.
        if (t_mode < kKyStackModePulldown && t_mode != kKyStackModePalette && getflag(kKyObjectFlagVisible) &&
            !getstate(kKyObjectStateFocused | kKyStackStateOpening | kKyStackStateIconic | kKyStackStateClosing))
          FocusWindow(this);
      }
      if (Kystacks != nullptr) Kystacks->restack(this);
      if (getflag(kKyStackFlagDynamicPaths)) Kydynamicpathcard = m_current_card;
      return true;
    }
    // Closing here is a step in changing mode, not the user's close, so no handlers should hear of
    // it. The earlier setting comes back in t_finish, or on the failure path below.
    Kylockmessages = true;
    t_locked_messages = true;
    close();
  }

  // A window is made for one mode and one owner. The remembered title goes with it, or updatetitle
  // would take the new window's title as already set.
  if ((t_mode != m_mode || p_owner != nullptr) && m_window != nullptr) {
    destroywindowparts();
    if (Kyscreen != nullptr) Kyscreen->destroywindow(m_window);
    m_window = nullptr;
    m_shown_title.reset();
  }

  // Set before createwindow, which makes the window for the stack's current mode.
  m_mode = t_mode;
  m_drawer_edge = p_drawer_edge;
  m_drawer_alignment = p_drawer_alignment;
  if (p_owner != nullptr) setowner(p_owner);

  setrequestedrect(m_rect);
  if (m_window == nullptr && !createwindow()) {
    fprintf(stderr, "KyStack::openrect: ERROR the window of stack \"%s\" could not be made\n",
            KyNameGetCString(getname()));
    // Nothing has been counted, listed or locked yet, so undoing the mode and the message lock is
    // enough.
    m_mode = kKyStackModeClosed;
    if (t_locked_messages) Kylockmessages = t_messages_were_locked;
    return false;
  }

  // A main stack with substacks only counts the opening, without going through the base class.
  // close makes the same distinction, and the two must stay matched or the count drifts. The count
  // stops at its maximum instead of wrapping to 0.
  if (!m_substacks.empty()) {
    if (m_open_count != UINT32_MAX) m_open_count++;
  } else {
    KyObject::open();
  }
  if (m_link_colors != nullptr && Kyscreen != nullptr) {
    Kyscreen->alloccolor(m_link_colors->link.color);
    Kyscreen->alloccolor(m_link_colors->hilite.color);
    Kyscreen->alloccolor(m_link_colors->visited.color);
  }

  // Comes after the stack's size is known, since alignment depends on its width and height. The
  // window is not shown yet.
  PlaceWindow(this, p_rect, t_mode, getowner(), p_drawer_edge, m_option_menu_offset);

  // A stack needs a current card before any message can be sent or size taken. If ensurecard sets
  // none, the head of the card list is used.
  ensurecard();
  if (m_current_card == nullptr) m_current_card = m_cards.head();
  KyCard *t_card = CurrentCard(this);

  // This lock covers everything up to the first unlock below, so the user does not see the stack
  // half built. Each way out either holds it or takes it again before t_finish gives it back.
  KyRedrawLockScreen();
  setwindowowner();
  if (Kystacks != nullptr) Kystacks->add(this);
  if (t_card != nullptr) t_card->open();
  sizecardtocontent();
  dirtyall();

  KyLockState t_locks;
  KySaveLocks(t_locks);
  // The screen lock count is kept apart from the other locks: resetting those for modeless and
  // later modes must not unlock the screen, so the count is put straight back.
  const uint16_t t_lock_count = KyRedrawGetLockCount();
  const bool t_reset_locks = t_mode >= kKyStackModeModeless;
  if (t_reset_locks) {
    KyResetLocks(false);
    KyRedrawRestoreLockScreen(t_lock_count);
  }

  // A stack that was placed deliberately, or is laid out for printing, keeps its rectangle even if
  // part of it lies off the display.
  if (!getflag(kKyStackFlagFormatForPrinting) && !getstate(kKyStackStatePositioned) && Kyscreen != nullptr) {
    bool t_title_margin =
        !(getflag(kKyStackFlagDecorations) && (m_decorations & kKyStackDecorationTitle) == 0);
    // Works on a copy, then stores it through the base class so that the stack does not become
    // marked as positioned.
    KyRectangle t_rect = m_rect;
    Kyscreen->fitrecttodisplay(t_rect, t_title_margin, t_mode);
    KyObject::setrect(t_rect);
  }

  // Set before the first message so that an openrect from a handler returns at once instead of
  // starting over.
  setstate(true, kKyStackStateOpening);
  if (getflag(kKyStackFlagDynamicPaths)) Kydynamicpathcard = m_current_card;

  // The common way out. It expects the screen to be locked exactly once by this call, because it
  // gives that lock back; the paths that have already unlocked lock again before calling it.
  auto t_finish = [&](bool p_answer) {
    if (t_reset_locks) {
      KyRestoreLocks(t_locks);
      KyRedrawRestoreLockScreen(t_lock_count);
    }
    KyRedrawUnlockScreen();
    if (t_locked_messages) Kylockmessages = t_messages_were_locked;
    return p_answer;
  };

  // Failure counts only if the same card is still current, since a handler that went to another
  // card has replaced the opening. The stack is then shown as it stands, so the user can see it,
  // and the answer is false.
  if (t_card != nullptr && !SendOpenMessages(this, t_card, true) && CurrentCard(this) == t_card) {
    setrequestedrect(m_rect);
    setstate(false, kKyObjectStateFocused | kKyStackStateOpening);
    dirtyall();
    KyRedrawUnlockScreen();
    showwindow(false);
    // The unlock just above let the window appear; this lock is the one t_finish will release.
    KyRedrawLockScreen();
    return t_finish(false);
  }

  // Fitted after the preopen messages because their handlers may change the menu's content and
  // size.
  if (IsFittedMenu(t_mode)) FitMenu(this, p_rect, t_mode);

  setstate(true, kKyStackStateSyncing);
  // Asked for again because the fitting, the display limits and the handlers may each have changed
  // m_rect since the window was made.
  setrequestedrect(m_rect);
  setstate(false, kKyStackStateSyncing);
  KyRedrawUnlockScreen();

  // If a handler moved to another card, the recording and the title are left to that change.
  if (CurrentCard(this) == t_card && t_card != nullptr) {
    AddToRecentCards(this);
    dirtyall();
    updatetitle();
  }

  bool t_opened = true;
  // A modal stack waits for its user, so it is shown even when it was made
  // invisible: hidden, nothing could end the wait.
  if (IsModalMode(t_mode) && RunsModalLoop() && Kyscreen != nullptr) setflag(true, kKyObjectFlagVisible);
  if (isopen() && getflag(kKyObjectFlagVisible)) {
    dirtyall();
    applyandshowwindow(t_mode >= kKyStackModePulldown);
    if (getstate(kKyStackStatePositioned)) setrequestedrect(m_rect);
    // Menus and the like are left out: raising and opening are reported for modes up to sheet.
    // viewsync then picks up any change the platform made to the window's placement.
    if (t_mode <= kKyStackModeSheet && Kyscreen != nullptr && m_window != nullptr) {
      Kyscreen->notifywindowraised(m_window);
      Kyscreen->notifywindowopened(m_window);
      viewsync(false);
    }
  }
  // Read again, because the preopen handlers or the showing of the window may have changed the
  // current card. The open messages go to the card that is current now.
  KyCard *t_opened_card = CurrentCard(this);
  if (isopen() && t_opened_card != nullptr && !SendOpenMessages(this, t_opened_card, false) &&
      CurrentCard(this) == t_opened_card)
    t_opened = false;
  setstate(false, kKyStackStateOpening);
  if (!t_opened) {
    // The screen was unlocked before the window was shown, so a lock is taken for t_finish to
    // release.
    KyRedrawLockScreen();
    return t_finish(false);
  }
  if (Kymousestack == this) resetcursor(true);

  // The opener stays inside this loop while events are handled. It ends when the stack is closed,
  // gets a mode that is not modal, or the program quits.
  if (IsModalMode(t_mode) && RunsModalLoop() && Kyscreen != nullptr) {
    while (isopen() && IsModalMode(m_mode) && Kyquit == 0) {
      // Handlers run from the loop could have left locks behind, which would keep the screen from
      // updating while the dialog waits. They are cleared on each turn, and the opener's locks
      // return in t_finish for modes that saved them.
      KyResetLocks(false);
      KyRedrawUpdateScreen();
      Kyscreen->handlesignals();
      Kyscreen->wait(10.0, true, true);
    }
    if (Kyquit != 0) Kyabortrequested = false;
    m_mode = kKyStackModeClosed;
  }

  // Balances the unlock made before the window was shown.
  KyRedrawLockScreen();
  return t_finish(true);
}

// ---------------------------------------------------------------------------
// Closing

uint32_t KyStack::close() {
  if (!isopen()) return 0;
  // Opened only for its substacks: no window, no messages.
  if (m_mode == kKyStackModeClosed && getstate(kKyStackStateBeingDestroyed) == false &&
      (m_flags2 & kKyStackFlag2OpenedForSubstacks) != 0)
    return KyObject::close();
  if (m_mode == kKyStackModeClosed) {
    // A stack whose window another took: no window, but maybe still listed.
    if (Kystacks != nullptr) Kystacks->remove(this);
    return KyObject::close();
  }

  // Held until the method returns, on each of the paths below, so the card's closing and the
  // window's removal appear as one change.
  ScreenLock t_lock;
  // A close from one of this close's own handlers ends here with the present count; the outer call
  // does the taking down.
  if (getstate(kKyStackStateClosing)) {
    setstate(false, kKyStackStateClosing);
    return m_open_count;
  }

  m_edited_background = nullptr;
  setstate(true, kKyStackStateClosing);
  // The card is remembered because handlers can change the current one.
  KyCard *t_card = CurrentCard(this);
  if (t_card != nullptr) {
    // The order is groups, closeCard, backgrounds, closeStack, and a failure stops the messages
    // that follow. It does not stop the closing, which goes on below in either case.
    if (t_card->closegroups() && t_card->message(Kyname_closeCard, nullptr, true, false, false) != kKyExecStatusError &&
        t_card->closebackgrounds(nullptr))
      t_card->message(Kyname_closeStack, nullptr, true, false, false);
  }
  setstate(false, kKyStackStateSuspended);
  // A closeStack handler may have closed the stack already.
  if (!isopen()) return 0;
  // Only if the card is still current: a handler that went to another card has already closed this
  // one.
  if (t_card != nullptr && CurrentCard(this) == t_card) t_card->close();

  if (isiconic()) setstate(false, kKyStackStateIconic);

  // The globals that point at this stack are cleared before the window goes, so that later events
  // are not sent to a stack that is no longer open.
  if (Kymousestack == this) {
    Kymousestack = nullptr;
    m_field_cursor_count = 0;
  }
  if (Kyclickstack == this) Kyclickstack = nullptr;
  if (Kyfocusedstack == this) Kyfocusedstack = nullptr;
  if (Kystacks != nullptr) Kystacks->remove(this);

  if (m_window != nullptr && Kyscreen != nullptr) {
    // Hiding a modal window also settles which windows it blocked.
    Kyscreen->closewindow(m_window);
    Kyscreen->preparemessagewindow(m_window);
    // Without the destroy-window flag the window is only hidden and kept for the next opening. The
    // dispatcher's first stack keeps its window in any case.
    if (getflag(kKyStackFlagDestroyWindow) && (Kydispatcher == nullptr || Kydispatcher->getstacks() != this)) {
      destroywindowparts();
      Kyscreen->destroywindow(m_window);
      m_window = nullptr;
      // The next window starts without a cursor, a title or a deliberate position, so what was
      // remembered for the old one is dropped.
      m_cursor_kind = 0;
      m_shown_title.reset();
      setstate(false, kKyStackStatePositioned);
    }
  }

  uint32_t t_left;
  // The counterpart of the counting in openrect.
  if (m_substacks.empty()) {
    t_left = KyObject::close();
  } else {
    if (m_open_count > 0) m_open_count--;
    t_left = m_open_count;
  }
  // The mode stays while the stack is still counted as open.
  if (t_left == 0) m_mode = kKyStackModeClosed;
  setstate(false, kKyObjectStateFocused | kKyStackStateClosing | kKyStackStateSyncing);
  return t_left;
}

// ---------------------------------------------------------------------------
// The window made again, iconic windows, the title

void KyStack::reopenwindow() {
  // A stack without a window has nothing to make again, so its mode stays as it is.
  if (m_window == nullptr) return;
  destroywindowparts();
  if (Kyscreen != nullptr) {
    if (getflag(kKyObjectFlagVisible)) Kyscreen->closewindow(m_window);
    Kyscreen->destroywindow(m_window);
  }
  m_window = nullptr;
  m_shown_title.reset();
  // A style's mode is its number plus 2, so style 1 gives mode 3. Style 0 stands for no style of
  // its own and leaves the mode unchanged.
  if (getstyle() != 0) m_mode = getstyle() + 2;
  recompute();
  {
    ScreenLock t_lock;
    createwindow();
    setwindowowner();
    syncfromwindow(true);
  }
  invalidatetitle();
  KyRedrawScheduleUpdate();
  if (getflag(kKyObjectFlagVisible) && isopen()) showwindow(false);
}

// The state is set before the message, so a handler sees the stack as iconic and a second iconify
// from it does nothing. uniconify keeps the same order.
void KyStack::iconify() {
  if (isiconic()) return;
  setstate(true, kKyStackStateIconic);
  if (Kystacks != nullptr) Kystacks->restack(this);
  if (m_current_card != nullptr && Kyname_iconifyStack != nullptr)
    m_current_card->message(Kyname_iconifyStack, nullptr, true, false, false);
}

void KyStack::uniconify() {
  if (!isiconic()) return;
  setstate(false, kKyStackStateIconic);
  if (Kystacks != nullptr) Kystacks->restack(this);
  if (m_current_card != nullptr && Kyname_uniconifyStack != nullptr)
    m_current_card->message(Kyname_uniconifyStack, nullptr, true, false, false);
  // While iconic, the window may have missed drawing, cursor and title changes, so all three are
  // renewed.
  dirtyall();
  resetcursor(true);
  invalidatetitle();
}

// The title comes from the first case that applies: an edited background, a title of its own, an
// editable toplevel, a locked toplevel with several cards, or the bare name.
void KyStack::updatetitle() {
  // Returning here leaves the stale mark set, so the title is tried again on a later update once
  // there is a window and a name.
  if (!isopen() || m_window == nullptr || getname() == nullptr || KyNameGetCString(getname())[0] == '\0') return;
  const char *t_base = m_title != nullptr ? m_title.get() : KyNameGetCString(getname());
  char *t_text = nullptr;
  bool t_made;
  if (m_edited_background != nullptr) {
    KyName *t_group = m_edited_background->getname();
    t_made = KyCStringFormat(t_text, "%s (%s \"%s\")", t_base, "background",
                             t_group != nullptr ? KyNameGetCString(t_group) : "");
  } else if (m_title != nullptr) {
    t_made = KyCStringClone(m_title.get(), t_text);
  } else if (m_mode == kKyStackModeToplevel && (Kydispatcher == nullptr || Kydispatcher->allowsediting(false))) {
    // The star marks an editable stack. One called Notes with three cards, at the second, shows
    // "Notes (2) *"; with a single card it shows "Notes *".
    uint32_t t_number = CardNumber(this);
    t_made = count(kKyObjectTypeCard, nullptr) <= 1 ? KyCStringFormat(t_text, "%s *", t_base)
                                                    : KyCStringFormat(t_text, "%s (%u) *", t_base, t_number);
  } else if (m_mode == kKyStackModeToplevelLocked && count(kKyObjectTypeCard, nullptr) > 1) {
    // The same stack opened locked shows "Notes (2)", and just its name when it has one card.
    uint32_t t_number = CardNumber(this);
    t_made = KyCStringFormat(t_text, "%s (%u)", t_base, t_number);
  } else {
    t_made = KyCStringClone(t_base, t_text);
  }
  // The platform is called only when the text differs from what the window already shows.
  if (t_made && (m_shown_title == nullptr || strcmp(m_shown_title.get(), t_text) != 0)) {
    m_shown_title.reset(t_text);
    // m_shown_title now owns the text, so the local pointer is cleared to keep the free below from
    // releasing it.
    t_text = nullptr;
    if (Kyscreen != nullptr) Kyscreen->setwindowtitle(m_window, m_shown_title.get());
  }
  KyMemoryFree(t_text);
  setstate(false, kKyStackStateTitleStale);
}

void KyStack::invalidatetitle() {
  setstate(true, kKyStackStateTitleStale);
  // Forgetting the shown text makes the next updatetitle set it on the window even if it has not
  // changed, which a newly made window needs.
  m_shown_title.reset();
  KyRedrawScheduleUpdate();
}

// One stack's share of the update pass. The title comes before the redraw, and redrawdirty also
// applies a held-back window change.
void KyStack::updatewindow() {
  releaseeffectsnapshot();
  if (getstate(kKyStackStateTitleStale)) updatetitle();
  redrawdirty();
  // The opacity goes from percent to a byte with the fraction dropped: 50 gives 127 and 100 gives
  // 255. The applied value is remembered, so the platform hears only of changes.
  if (m_window != nullptr && m_opacity != m_applied_opacity) {
    m_applied_opacity = m_opacity;
    setwindowopacity(static_cast<uint8_t>(uint32_t{m_opacity} * 255u / 100u));
  }
}

void KyStack::applyandshowwindow(bool p_popup) {
  if (!HasNativeUI() || m_window == nullptr) return;
  setrequestedrect(m_rect);
  // A placement the locked screen held back goes on the window before it
  // maps, or a menu would show where its window was made.
  viewapplywindowrect();
  showwindow(!p_popup);
}

// ---------------------------------------------------------------------------
// The window's rectangle

// The view took the window's rectangle (viewsync); the stack takes the
// view's rectangle for it.
void KyStack::applycomputedrect(bool p_send) { syncfromwindow(p_send); }

// The stack takes its size and position from the view, sends the messages for them, and passes the
// change on to the stacks it owns.
void KyStack::syncfromwindow(bool p_user_moved) {
  // Under a screen lock the window may still lag behind the stack, so its rectangle must not be
  // taken over the stack's.
  if (KyRedrawIsScreenLocked() || getstate(kKyStackStateSyncSuspended) || m_window == nullptr || !isopen()) return;
  KyRectangle t_window = getviewrect();
  KyRectangle t_old = m_rect;
  bool t_changed = false;
  // A window without width or height says nothing about the stack, so its size is ignored. m_rect
  // is changed first because notifyresize reads the new size from it.
  if (t_window.width != 0 && t_window.height != 0 &&
      (t_window.width != m_rect.width || t_window.height != m_rect.height)) {
    m_rect.width = t_window.width;
    m_rect.height = t_window.height;
    t_changed = true;
    notifyresize(t_old.width, t_old.height);
  }
  // A position of -1, -1 is treated as no position at all and leaves the stack where it is.
  if (!(t_window.x == -1 && t_window.y == -1) && (t_window.x != m_rect.x || t_window.y != m_rect.y)) {
    m_rect.x = t_window.x;
    m_rect.y = t_window.y;
    t_changed = true;
    // Only a move by the user marks the stack as positioned, which keeps openrect from fitting it
    // to the display again, and sends moveStack.
    if (p_user_moved) {
      setstate(true, kKyStackStatePositioned);
      if (m_current_card != nullptr && Kyname_moveStack != nullptr)
        m_current_card->messagewithtwonumbers(Kyname_moveStack, m_rect.x, m_rect.y);
    }
  }
  if (!t_changed) return;
  // Each owned stack checks its own window in the same way and goes on to its own owned stacks if
  // it changed. p_user_moved travels by address because the callback takes an untyped pointer.
  struct Sync {
    static bool Owned(KyStack *p_stack, void *p_user) {
      p_stack->syncfromwindow(*static_cast<bool *>(p_user));
      return true;
    }
  };
  foreachownedstack(Sync::Owned, &p_user_moved);
}

// A closed stack's card only takes the size: no handler hears of it.
void KyStack::notifyresize(uint16_t p_old_width, uint16_t p_old_height) {
  KyObject *t_card = m_current_card;
  if (t_card == nullptr) return;
  {
    ScreenLock t_lock;
    // The card is as tall as the stack plus the part scrolled out of view: a height of 600 with a
    // scroll of 40 gives 640.
    KyRectangle t_content{0, 0, m_rect.width, ClampSize(int32_t{m_rect.height} + m_vertical_scroll)};
    KyRectangle t_card_rect = t_card->getrect();
    // A card that already has the size gets no message, which also ends the matter when a resize
    // is reported twice.
    if (t_card_rect.width == t_content.width && t_card_rect.height == t_content.height) return;
    t_card->setrect(t_content);
    dirtyall();
    if (isopen() && Kyname_resizeStack != nullptr) {
      t_card->messagewithfournumbers(Kyname_resizeStack, m_rect.width, int32_t{m_rect.height} + m_vertical_scroll,
                                     p_old_width, p_old_height);
    }
  }
  // Outside the block, so this call's lock is released and the new layout can be drawn at once.
  KyRedrawUpdateScreen();
}

void KyStack::setrect(const KyRectangle &p_rect) {
  KyRectangle t_old = m_rect;
  // Tested before the rectangle is stored. Only a change of position counts as placing the stack;
  // a change of size alone does not.
  if (p_rect.x != m_rect.x || p_rect.y != m_rect.y) setstate(true, kKyStackStatePositioned);
  KyObject::setrect(p_rect);
  m_old_rect = p_rect;
  if (isopen() && m_window != nullptr) {
    // An open pulldown or option menu has its height fixed by equal limits, so these must follow
    // the new height or they would hold the window at the old one.
    if ((m_kind_bits & kKyStackKindMenu) != 0 && (m_mode == kKyStackModePulldown || m_mode == kKyStackModeOption))
      setsizelimits(m_min_width, p_rect.height, m_max_width, p_rect.height);
    if (KyRedrawIsScreenLocked()) {
      setstate(true, kKyStackStateRedrawDeferred);
      KyRedrawScheduleUpdate();
    } else {
      setrequestedrect(m_rect);
    }
  } else {
    setrequestedrect(m_rect);
  }
  // The old size is passed on because m_rect already holds the new one, and resizeStack reports
  // both.
  if (m_current_card != nullptr && (t_old.width != p_rect.width || t_old.height != p_rect.height))
    notifyresize(t_old.width, t_old.height);
}

// ---------------------------------------------------------------------------
// Another stack's window

bool KyStack::takeoverwindow(KyStack *p_other) {
  if (p_other == nullptr || p_other == this) return false;
  // A stack that is already showing its own window cannot take another. A closed one with a
  // leftover window can; that window is destroyed below.
  if (m_window != nullptr && isopen()) return false;
  // The other stack's card is closed first, while that stack still has its window. If a handler or
  // a step fails, nothing has been handed over and the answer is false.
  KyCard *t_card = CurrentCard(p_other);
  if (t_card != nullptr) {
    if (!t_card->closegroups() || t_card->message(Kyname_closeCard, nullptr, true, false, false) == kKyExecStatusError ||
        !t_card->closebackgrounds(nullptr) ||
        t_card->message(Kyname_closeStack, nullptr, true, false, false) == kKyExecStatusError)
      return false;
  }
  if (m_window != nullptr) {
    destroywindowparts();
    if (Kyscreen != nullptr) Kyscreen->destroywindow(m_window);
  }
  m_window = p_other->m_window;
  m_icon_id = p_other->m_icon_id;
  // The window has one owner at a time: clearing the pointer keeps the other stack from destroying
  // it later.
  p_other->m_window = nullptr;
  struct Owner {
    static bool Give(KyStack *p_stack, void *p_new) {
      p_stack->setowner(static_cast<KyStack *>(p_new));
      return true;
    }
  };
  // Stacks that belonged to the other now belong to this one, so their windows still have an open
  // owner.
  p_other->foreachownedstack(Owner::Give, this);

  const uint32_t t_mask = 0x1248807;
  // The flags in the mask come from the other stack, since they go with its window; the rest stay
  // this stack's own.
  m_flags = (m_flags & ~t_mask) | (p_other->m_flags & t_mask);
  const uint32_t t_keep = kKyStackStateOpening | kKyStackStateClosing | kKyStackStateBeingDestroyed;
  // The state goes the other way round: all of it is taken over except whether this stack is
  // opening, closing or being destroyed.
  m_state = (m_state & t_keep) | (p_other->m_state & ~t_keep);
  m_decorations = p_other->m_decorations;
  m_rect = p_other->m_rect;
  setsizelimits(p_other->m_min_width, p_other->m_min_height, p_other->m_max_width, p_other->m_max_height);
  m_mode = p_other->m_mode;
  // Closed mode with an open count is what close looks for to finish such a stack without touching
  // a window or sending messages.
  p_other->m_mode = kKyStackModeClosed;
  // The other no longer has a window to list; this stack joins the list
  // when it opens in the window.
  if (Kystacks != nullptr) Kystacks->remove(p_other);
  if (Kymousestack == p_other) Kymousestack = this;
  registerdroptarget();
  return true;
}

// ---------------------------------------------------------------------------
// Owner

KyStack *KyStack::getowner() {
  // The owner is held through a handle, not a plain pointer, so an owner deleted in the meantime
  // is noticed here. The handle is then dropped and the stack counts as unowned.
  if (m_owner == nullptr) return nullptr;
  if (!m_owner->exists()) {
    KyObjectHandleRelease(m_owner);
    m_owner = nullptr;
    return nullptr;
  }
  return static_cast<KyStack *>(m_owner->get());
}

void KyStack::setowner(KyStack *p_owner) {
  KyObjectHandleRelease(m_owner);
  m_owner = nullptr;
  // The handle comes retained for us.
  if (p_owner != nullptr) m_owner = p_owner->gethandle();
}

KyWindow KyStack::getownerwindow() {
  KyStack *t_owner = getowner();
  // A closed or iconic owner has no window on show to sit above, so the stack is treated as having
  // none.
  if (t_owner == nullptr || !t_owner->isopen() || t_owner->isiconic()) return nullptr;
  return t_owner->m_window;
}

// Ownership is not kept as a list: the substacks of this stack's main stack are searched for those
// naming this one. A main stack is never visited itself. False means that the callback stopped the
// walk.
bool KyStack::foreachownedstack(bool (*p_callback)(KyStack *, void *), void *p_data) {
  KyStack *t_main = getmainstack();
  if (t_main == nullptr || t_main->m_substacks.empty()) return true;
  KyStack *t_substack = t_main->firstsubstack();
  do {
    // Read before the callback runs, so the walk does not depend on the visited stack's links
    // afterwards.
    KyStack *t_next = static_cast<KyStack *>(t_substack->next());
    if (t_substack->getowner() == this && !p_callback(t_substack, p_data)) return false;
    t_substack = t_next;
  } while (!t_main->m_substacks.empty() && t_substack != t_main->firstsubstack());
  return true;
}

// ---------------------------------------------------------------------------
// Deletion after closing, the menu bar, focus

void KyStack::queuefordeletion() {
  // Stacks are deleted by whole families, so the climb goes to the main stack first. Finding an
  // engine stack on the way ends it.
  KyStack *t_main = this;
  while (t_main->m_parent != nullptr && t_main->m_parent->gettype() == kKyObjectTypeStack &&
         !t_main->ismainstack()) {
    if (Kydispatcher != nullptr && Kydispatcher->isenginestack(t_main)) return;
    t_main = static_cast<KyStack *>(t_main->m_parent);
  }
  if (Kydispatcher != nullptr && Kydispatcher->isenginestack(t_main)) return;
  if (t_main->isopen() || (Kydispatcher != nullptr && Kydispatcher->getstacks() == t_main) ||
      !t_main->getflag(kKyStackFlagDestroyStack))
    return;
  // One substack still open in some mode keeps the whole family alive.
  if (!t_main->m_substacks.empty()) {
    KyStack *t_substack = t_main->firstsubstack();
    do {
      if (t_substack->getmode() != kKyStackModeClosed) return;
      t_substack = static_cast<KyStack *>(t_substack->next());
    } while (t_substack != t_main->firstsubstack());
  }
  if (Kystackstodelete != nullptr) {
    // Removing before adding keeps the stack from being listed twice when several of its substacks
    // close.
    Kystackstodelete->remove(t_main);
    Kystackstodelete->add(t_main);
  }
}

// Menu bars are the stack's own group drawn at its top on this platform;
// there is no system menu bar to hand it to, so the screen is only told.
void KyStack::updatemenubar() {
  if (!isopen() || !getstate(kKyObjectStateFocused) || Kylockmenus) return;
  if (Kyscreen != nullptr) Kyscreen->updatemenubar(true);
}

void KyStack::clearfocus(KyObject *p_except) {
  if (!isopen()) return;
  if (m_current_card != nullptr) {
    KyCard *t_card = CurrentCard(this);
    // Without an object the focus is taken away; with one it moves there.
    if (t_card != nullptr && p_except == nullptr) t_card->focusout();
    if (t_card != nullptr && p_except != nullptr) t_card->setfocus(p_except);
  }
  // The window is focused only if it is visible, not focused yet, and not in the middle of opening
  // or closing, when openrect and close settle the focus themselves.
  if (getflag(kKyObjectFlagVisible) && !getstate(kKyObjectStateFocused) && !isiconic() &&
      !getstate(kKyStackStateOpening | kKyStackStateClosing))
    FocusWindow(this);
}

void KyStack::killfocus() {
  KyCard *t_card = m_current_card != nullptr ? CurrentCard(this) : nullptr;
  if (t_card != nullptr && t_card->getfocused() != nullptr) t_card->focusout();
}

void KyStack::raisewindow() {
  if (m_window == nullptr || Kyscreen == nullptr) return;
  Kyscreen->raisewindow(m_window);
  Kyscreen->notifywindowraised(m_window);
}

void KyStack::mouseenter() {
  // Forced, because the window may show another cursor although the kind remembered here has not
  // changed.
  resetcursor(true);
  if (m_current_card != nullptr && Kyname_mouseEnter != nullptr)
    m_current_card->message(Kyname_mouseEnter, nullptr, true, false, false);
}

// ---------------------------------------------------------------------------
// Cursors

uint32_t KyStack::cursorfortool() {
  uint32_t t_tool = Kytool;
  // Tools other than help work only in an editable toplevel stack; elsewhere the cursor is that of
  // the browse tool.
  if (getmode() != kKyStackModeToplevel && t_tool != kKyToolHelp) t_tool = kKyToolBrowse;
  switch (t_tool) {
    case 2: return kKyStackCursorBrush;
    case 3: return kKyStackCursorBucket;
    case 6: return kKyStackCursorDropper;
    case 7: return kKyStackCursorEraser;
    case kKyToolHelp: return kKyStackCursorHelp;
    case 15: return kKyStackCursorPencil;
    case kKyToolPointer: return kKyStackCursorArrow;
    case 25: return kKyStackCursorSpray;
    case kKyToolBrowse:
      // Over a field the text cursor wins, even when a default cursor is set.
      if (m_field_cursor_count != 0) return kKyStackCursorText;
      if (Kydefaultcursor != 0) return kKyStackCursorDefault;
      return kKyStackCursorHand;
    // Tools from 2 to 26 without a case above share the cross, and other values get the hand.
    default: return t_tool >= 2 && t_tool <= 26 ? kKyStackCursorCross : kKyStackCursorHand;
  }
}

void KyStack::setcursor(uint32_t p_cursor, bool p_force) {
  uint32_t t_cursor = Kybusycursor ? kKyStackCursorBusy : p_cursor;
  if (m_window == nullptr) return;
  // The comparison is by kind, so a change of the script's cursor alone passes unnoticed unless
  // the caller forces it.
  if (t_cursor == m_cursor_kind && !p_force) return;
  m_cursor_kind = t_cursor;
  if (Kyscreen == nullptr) return;
  // The screen shows engine cursors: the busy one, else the script's
  // cursor while one is set, else the one for the kind.
  uint32_t t_index = KyStackCursorIndex(t_cursor);
  // A script cursor outside the table is ignored, and the kind's own cursor is used.
  if (!Kybusycursor && Kyscriptcursor != 0 && Kyscriptcursor < kKyCursorCount) t_index = Kyscriptcursor;
  KyCursor t_fallback{kKyCursorKindNone, 0};
  KyCursor *t_shown = KyStackCursorRecord(t_index, t_fallback);
  // Cursors made from images stand in for the script's and the default one.
  if (!Kybusycursor && Kyscriptcursor != 0 && Kyscriptimagecursor != nullptr)
    t_shown = Kyscriptimagecursor;
  else if (t_cursor == kKyStackCursorDefault && Kydefaultimagecursor != nullptr)
    t_shown = Kydefaultimagecursor;
  Kyscreen->setcursor(m_window, t_shown);
}

void KyStack::resetcursor(bool p_force) { setcursor(cursorfortool(), p_force); }

void KyStack::beginfieldcursor() {
  if (!isopen()) return;
  // A count and not a flag, so that entering one field before leaving another keeps the text
  // cursor. updatecursor takes one off again.
  if (m_field_cursor_count != UINT16_MAX) m_field_cursor_count++;
  setcursor(cursorfortool(), false);
}

void KyStack::updatecursor() {
  if (!isopen()) return;
  // Stops at zero: close resets the count, so a field may still report leaving after that.
  if (m_field_cursor_count != 0) m_field_cursor_count--;
  setcursor(cursorfortool(), false);
}
