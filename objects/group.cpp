// KyGroup: children, geometry, scrolling, radio behaviour, the record,
// properties, focus, mouse input and drawing. The rules are in group.h; the
// ones easy to get wrong are written where they are enforced.
#include "objects/group.h"

#include <cstdio>
#include <cstring>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/numeric.h"
#include "core/object_stream.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/unicode.h"
#include "graphics/draw_context.h"
#include "objects/card.h"
#include "objects/card_data.h"
#include "objects/custom_properties.h"
#include "objects/message_path.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "core/seam.h"
#include "objects/control_classes.h"


namespace {

#define KY_GROUP_TRY(p_expression)                          \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (0)

// Object-level chunk forms getchild understands.
enum : uint32_t {
  kFormFirst = 11,
  kFormTenth = 20,
  kFormLast = 21,
  kFormMiddle = 24,
  kFormAny = 25,
  kFormId = 27,
  kFormNameOrNumber = 28,
};

enum : uint32_t {
  kKeyTab = 65289,
  kKeyLeft = 65361,
  kKeyUp = 65362,
  kKeyRight = 65363,
  kKeyDown = 65364,
};

enum : uint8_t { kInkSrcCopy = 3 };

KyControl *NextChild(KyControl *p_control) { return static_cast<KyControl *>(p_control->next()); }
KyControl *PreviousChild(KyControl *p_control) { return static_cast<KyControl *>(p_control->previous()); }

// Calls p_do on each child in order; the ring may be empty.
template <typename Do>
void ForEachChild(KyControl *p_children, Do p_do) {
  if (p_children == nullptr) return;
  KyControl *t_child = p_children;
  do {
    p_do(t_child);
    t_child = NextChild(t_child);
  } while (t_child != p_children);
}

// The first child p_find answers for, in layer order; null when none.
template <typename Find>
KyControl *FindInChildren(KyControl *p_children, Find p_find) {
  if (p_children == nullptr) return nullptr;
  KyControl *t_child = p_children;
  do {
    KyControl *t_found = p_find(t_child);
    if (t_found != nullptr) return t_found;
    t_child = NextChild(t_child);
  } while (t_child != p_children);
  return nullptr;
}

bool IsGroup(KyObject *p_object) { return p_object != nullptr && p_object->gettype() == kKyObjectTypeGroup; }
KyGroup *AsGroup(KyObject *p_object) { return IsGroup(p_object) ? static_cast<KyGroup *>(p_object) : nullptr; }

bool IsRadioButton(KyControl *p_control) {
  return p_control->gettype() == kKyObjectTypeButton &&
         KySeam<KyButtonHilites>().getstyle(p_control) == kKyButtonStyleRadio;
}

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

bool RectsEqual(const KyRectangle &p_a, const KyRectangle &p_b) {
  return p_a.x == p_b.x && p_a.y == p_b.y && p_a.width == p_b.width && p_a.height == p_b.height;
}

bool RectsMeet(const KyRectangle &p_a, const KyRectangle &p_b) {
  return !KyRectangleIsEmpty(KyRectangleIntersect(p_a, p_b));
}

uint16_t ClampSize(int32_t p_size) {
  if (p_size < 0) return 0;
  if (p_size > 65535) return 65535;
  return static_cast<uint16_t>(p_size);
}

int16_t ClampCoordinate(int32_t p_value) {
  if (p_value < -32768) return -32768;
  if (p_value > 32767) return 32767;
  return static_cast<int16_t>(p_value);
}

KyRectangle MakeRect(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  KyRectangle t_rect;
  t_rect.x = ClampCoordinate(p_x);
  t_rect.y = ClampCoordinate(p_y);
  t_rect.width = ClampSize(p_width);
  t_rect.height = ClampSize(p_height);
  return t_rect;
}

// The save offset moved by a group's scroll, so its children write their
// rectangles unscrolled.
KyPoint OffsetBy(KyPoint p_point, int32_t p_dx, int32_t p_dy) {
  p_point.x = ClampCoordinate(p_point.x + p_dx);
  p_point.y = ClampCoordinate(p_point.y + p_dy);
  return p_point;
}

// Text of the group's label or name for drawing.
struct LabelText {
  const char *chars;
  uint32_t length;
  bool unicode;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

KyGroup::KyGroup()
    : m_children(nullptr),
      m_focused_child(nullptr),
      m_old_focused_child(nullptr),
      m_pending_focus_child(nullptr),
      m_mouse_child(nullptr),
      m_vertical_scrollbar(nullptr),
      m_horizontal_scrollbar(nullptr),
      m_hscroll(0),
      m_vscroll(0),
      m_scrollbar_width(Kyscrollbarwidthdefault),
      m_label_length(0),
      m_label(nullptr),
      m_content_rect{0, 0, 0, 0},
      m_layer(-1),
      m_mouse_pressed(0),
      m_group_bits(0) {
  m_flags &= ~(kKyObjectFlagShowBorder | kKyObjectFlagOpaque);
  m_flags |= kKyGroupFlagTraversalOn | kKyGroupFlagRadioBehavior | kKyGroupFlagNotBackground;
  m_left_margin = m_right_margin = m_top_margin = m_bottom_margin = Kydefaultgroupmargin;
}

KyGroup::KyGroup(const KyGroup &p_source, bool p_keep_ids)
    : KyControl(p_source),
      m_children(nullptr),
      m_focused_child(nullptr),
      m_old_focused_child(nullptr),
      m_pending_focus_child(nullptr),
      m_mouse_child(nullptr),
      m_vertical_scrollbar(nullptr),
      m_horizontal_scrollbar(nullptr),
      m_hscroll(p_source.m_hscroll),
      m_vscroll(p_source.m_vscroll),
      m_scrollbar_width(p_source.m_scrollbar_width),
      m_label_length(0),
      m_label(nullptr),
      m_content_rect(p_source.m_content_rect),
      m_layer(-1),
      m_mouse_pressed(0),
      m_group_bits(p_source.m_group_bits & kKyGroupBitClipsToRect) {
  if (p_source.m_label != nullptr) {
    m_label = static_cast<char *>(KyMemoryClone(p_source.m_label, p_source.m_label_length));
    if (m_label != nullptr) m_label_length = p_source.m_label_length;
  }
  // A label that could not be copied is not promised by the flags.
  if (m_label == nullptr) m_flags &= ~kKyGroupFlagLabel;
  m_left_margin = p_source.m_left_margin;
  m_right_margin = p_source.m_right_margin;
  m_top_margin = p_source.m_top_margin;
  m_bottom_margin = p_source.m_bottom_margin;
  if (p_keep_ids) m_id = p_source.m_id;

  if (p_source.m_children != nullptr) {
    KyControl *t_child = p_source.m_children;
    do {
      KyControl *t_copy;
      if (IsGroup(t_child))
        t_copy = KyNew<KyGroup>(*static_cast<KyGroup *>(t_child), p_keep_ids);
      else
        t_copy = t_child->clone(false, kKyPlacementAsIs, false);
      if (t_copy != nullptr) {
        if (p_keep_ids) t_copy->setidfield(t_child->getid());
        t_copy->setparent(this);
        t_copy->appendto(m_children);
      }
      t_child = NextChild(t_child);
    } while (t_child != p_source.m_children);
  }

  KyControl *t_sources[2] = {p_source.m_vertical_scrollbar, p_source.m_horizontal_scrollbar};
  KyControl **t_targets[2] = {&m_vertical_scrollbar, &m_horizontal_scrollbar};
  for (int i = 0; i < 2; i++) {
    if (t_sources[i] == nullptr) continue;
    KyControl *t_copy = t_sources[i]->clone(false, kKyPlacementAsIs, false);
    if (t_copy == nullptr) continue;
    t_copy->setparent(this);
    *t_targets[i] = t_copy;
    KySeam<KyScrollbarServices>().setembedded(t_copy);
  }
}

KyGroup::~KyGroup() {
  clearlabel();
  deletechildren();
  delete m_vertical_scrollbar;
  delete m_horizontal_scrollbar;
  m_vertical_scrollbar = m_horizontal_scrollbar = nullptr;
}

void KyGroup::deletechildren() {
  clearfocusreferences();
  while (m_children != nullptr) {
    KyControl *t_child = m_children;
    t_child->remove(m_children);
    delete t_child;
  }
}

void KyGroup::clearfocusreferences() {
  m_focused_child = m_old_focused_child = m_pending_focus_child = m_mouse_child = nullptr;
}

void KyGroup::clearlabel() {
  KyMemoryFree(m_label);
  m_label = nullptr;
  m_label_length = 0;
}

uint32_t KyGroup::gettype() { return kKyObjectTypeGroup; }

const char *KyGroup::gettypename() { return "group"; }

bool KyGroup::visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) {
  if (p_style == kKyVisitStyleObjectFirst && !p_visitor->ongroup(this)) return false;
  bool t_go_on = true;
  if (m_children != nullptr) {
    KyControl *t_child = m_children;
    do {
      t_go_on = t_child->visit(p_style, p_part, p_visitor);
      t_child = NextChild(t_child);
    } while (t_go_on && t_child != m_children);
  }
  if (p_style == kKyVisitStyleChildrenFirst) return t_go_on && p_visitor->ongroup(this);
  return t_go_on;
}

// ---------------------------------------------------------------------------
// Children

KyControl *KyGroup::getchildren() {
  m_layer = static_cast<int16_t>(getlayer());
  return m_children;
}

void KyGroup::setchildren(KyControl *p_ring) {
  m_children = p_ring;
  if (m_children == nullptr) return;
  KyControl *t_child = m_children;
  do {
    t_child->setparent(this);
    t_child->resetlayerattrs();
    t_child = NextChild(t_child);
  } while (t_child != m_children);
}

void KyGroup::appendcontrol(KyControl *p_control) {
  p_control->setparent(this);
  p_control->appendto(m_children);
  computeminrect(false);
  for (uint32_t i = 0; i < getopencount(); i++) p_control->open();
  if (isopen()) p_control->invalidateall();
}

void KyGroup::removecontrol(KyControl *p_control, bool p_forget_references) {
  const KyRectangle t_area = p_control->getrect();
  if (isopen()) {
    while (p_control->isopen()) p_control->close();
    if (p_forget_references) forgetchild(p_control);
  } else if (p_forget_references) {
    forgetchild(p_control);
  }
  // Even unasked, no reference may outlive the child's membership.
  if (m_focused_child == p_control) m_focused_child = nullptr;
  if (m_old_focused_child == p_control) m_old_focused_child = nullptr;
  if (m_pending_focus_child == p_control) m_pending_focus_child = nullptr;
  if (m_mouse_child == p_control) m_mouse_child = nullptr;
  p_control->remove(m_children);
  p_control->setparent(getstack());
  if (!computeminrect(false) && isopen()) invalidaterect(t_area);
}

void KyGroup::forgetchild(KyControl *p_control) {
  for (KyObject *t_object = this; IsGroup(t_object); t_object = t_object->getparent()) {
    KyGroup *t_group = static_cast<KyGroup *>(t_object);
    if (t_group->m_focused_child == p_control) t_group->m_focused_child = nullptr;
    if (t_group->m_old_focused_child == p_control) t_group->m_old_focused_child = nullptr;
    if (t_group->m_pending_focus_child == p_control) t_group->m_pending_focus_child = nullptr;
    if (t_group->m_mouse_child == p_control) {
      t_group->m_mouse_child = nullptr;
      t_group->m_mouse_pressed = 0;
    }
  }
  KyObject *t_card = getowningcard();
  if (t_card != nullptr && t_card->gettype() == kKyObjectTypeCard)
    static_cast<KyCard *>(t_card)->forgetcontrolref(p_control);
}

void KyGroup::makegroup(KyControl *p_children, KyCard *p_card) {
  KyStack *t_stack = getstack();
  if (p_card == nullptr && t_stack != nullptr) p_card = static_cast<KyCard *>(t_stack->getcurrentcard());
  // Ids are per stack: one from elsewhere is given up for a new one.
  if (p_card != nullptr && p_card->getstack() != t_stack) m_id = 0;
  m_parent = p_card != nullptr ? static_cast<KyObject *>(p_card) : t_stack;
  setchildren(p_children);
  computeminrect(false);
  const int16_t t_layer = m_layer;
  attach(kKyPlacementAsIs, false);
  if (p_card != nullptr && t_layer > 0) p_card->relayer(this, static_cast<uint32_t>(t_layer));
}

void KyGroup::assignids() {
  if (m_children == nullptr) return;
  KyStack *t_stack = getstack();
  KyControl *t_child = m_children;
  do {
    if (t_child->getid() == 0 && t_stack != nullptr) t_child->setidfield(t_stack->newid());
    KyGroup *t_group = AsGroup(t_child);
    if (t_group != nullptr) t_group->assignids();
    t_child = NextChild(t_child);
  } while (t_child != m_children);
}

void KyGroup::relayercontrol(KyControl *p_control, KyControl *p_before) {
  if (p_control == p_before || p_control->getparent() != this) return;
  // Already in place: directly below p_before, or on top when asked.
  if (p_before == nullptr ? NextChild(p_control) == m_children
                          : NextChild(p_control) == p_before && p_before != m_children)
    return;
  if (isopen()) p_control->invalidateall();
  p_control->remove(m_children);
  if (p_before == nullptr || m_children == nullptr) {
    p_control->appendto(m_children);
  } else if (p_before == m_children) {
    p_control->insertto(m_children);
  } else {
    p_before->previous()->splitat(p_control);
  }
  if (isopen()) p_control->invalidateall();
}

void KyGroup::relayercontrolremove(KyControl *p_control) {
  if (p_control->getparent() != this) return;
  if (isopen()) p_control->invalidateall();
  if (m_focused_child == p_control) m_focused_child = nullptr;
  if (m_old_focused_child == p_control) m_old_focused_child = nullptr;
  if (m_pending_focus_child == p_control) m_pending_focus_child = nullptr;
  if (m_mouse_child == p_control) m_mouse_child = nullptr;
  p_control->remove(m_children);
}

void KyGroup::relayercontrolinsert(KyControl *p_control, KyControl *p_before) {
  p_control->setparent(this);
  p_control->resetlayerattrs();
  if (p_before == nullptr || p_before->getparent() != this || m_children == nullptr) {
    p_control->appendto(m_children);
  } else if (p_before == m_children) {
    p_control->insertto(m_children);
  } else {
    p_before->previous()->splitat(p_control);
  }
  if (!computeminrect(false) && isopen()) p_control->invalidateall();
}

// ---------------------------------------------------------------------------
// Geometry

// The label font's ascent and height, and the width of the text: measured
// when a font record exists, else taken from the effective text height.
static void LabelMetrics(KyGroup *p_group, const LabelText &p_text, int16_t &r_ascent, int16_t &r_height,
                         int16_t &r_width) {
  KyRectangle t_bounds;
  if (p_group->measuretext(KyStringSliceMake(p_text.chars, p_text.length), p_text.unicode, t_bounds)) {
    r_ascent = static_cast<int16_t>(-t_bounds.y);
    r_height = static_cast<int16_t>(t_bounds.height);
    r_width = static_cast<int16_t>(t_bounds.width);
    return;
  }
  const int16_t t_height = static_cast<int16_t>(p_group->geteffectivetextheight());
  r_height = t_height;
  r_ascent = static_cast<int16_t>(t_height * 3 / 4);
  r_width = 0;
}

static LabelText ShownLabel(KyGroup *p_group) {
  LabelText t_text = {nullptr, 0, false};
  if (p_group->getlabel() != nullptr && p_group->getlabellength() != 0) {
    t_text.chars = p_group->getlabel();
    t_text.length = p_group->getlabellength();
    t_text.unicode = p_group->islabelunicode();
  } else if (p_group->getname() != nullptr && !KyNameIsEmpty(p_group->getname())) {
    t_text.chars = KyNameGetCString(p_group->getname());
    t_text.length = KyNameGetLength(p_group->getname());
  }
  return t_text;
}

int16_t KyGroup::labelfontheight() {
  int16_t t_ascent = 0;
  int16_t t_height = 0;
  int16_t t_width = 0;
  LabelMetrics(this, ShownLabel(this), t_ascent, t_height, t_width);
  return t_height;
}

void KyGroup::computecontentrect() {
  bool t_any = false;
  KyRectangle t_union = KyRectangleSet(ClampCoordinate(m_rect.x + m_left_margin),
                                       ClampCoordinate(m_rect.y + m_top_margin), 0, 0);
  if (m_children != nullptr) {
    KyControl *t_child = m_children;
    do {
      if (t_child->getflag(kKyObjectFlagVisible)) {
        t_union = t_any ? KyRectangleUnion(t_union, t_child->getrect()) : t_child->getrect();
        t_any = true;
      }
      t_child = NextChild(t_child);
    } while (t_child != m_children);
  }
  int32_t t_x = int32_t{t_union.x} - m_left_margin;
  int32_t t_y = int32_t{t_union.y} - m_top_margin;
  int32_t t_width = int32_t{t_union.width} + m_left_margin + m_right_margin;
  int32_t t_height = int32_t{t_union.height} + m_top_margin + m_bottom_margin;
  if (getflag(kKyObjectFlagShowBorder)) {
    t_x -= m_border_width;
    t_y -= m_border_width;
    t_width += 2 * m_border_width;
    t_height += 2 * m_border_width;
  }
  m_content_rect = MakeRect(t_x, t_y, t_width, t_height);
}

KyRectangle KyGroup::getvisiblerect() {
  int32_t t_x = m_rect.x;
  int32_t t_y = m_rect.y;
  int32_t t_width = m_rect.width;
  int32_t t_height = m_rect.height;
  if (getflag(kKyGroupFlagShowName)) {
    const int32_t t_half = labelfontheight() / 2;
    t_y += t_half;
    t_height -= 2 * t_half;
  }
  if (getflag(kKyGroupFlagVScrollbar)) t_width -= m_scrollbar_width;
  if (getflag(kKyGroupFlagHScrollbar)) t_height -= m_scrollbar_width;
  if (getflag(kKyObjectFlagShowBorder)) {
    t_x += m_border_width;
    t_y += m_border_width;
    t_width -= 2 * m_border_width;
    t_height -= 2 * m_border_width;
  }
  return MakeRect(t_x, t_y, t_width, t_height);
}

void KyGroup::movechildren(int16_t p_dx, int16_t p_dy) {
  if ((p_dx == 0 && p_dy == 0) || m_children == nullptr) return;
  KyControl *t_child = m_children;
  do {
    KyRectangle t_rect = t_child->getrect();
    t_child->setrect(MakeRect(int32_t{t_rect.x} + p_dx, int32_t{t_rect.y} + p_dy, t_rect.width, t_rect.height));
    t_child = NextChild(t_child);
  } while (t_child != m_children);
}

void KyGroup::alignchildren() {
  if (!getflag(kKyGroupFlagHScrollbar | kKyGroupFlagVScrollbar) || getflag(kKyGroupFlagBoundingRectLocked)) return;
  const int32_t t_dx = m_content_rect.x > m_rect.x ? int32_t{m_content_rect.x} - m_rect.x : 0;
  const int32_t t_dy = m_content_rect.y > m_rect.y ? int32_t{m_content_rect.y} - m_rect.y : 0;
  if (t_dx == 0 && t_dy == 0) return;
  movechildren(ClampCoordinate(-t_dx), ClampCoordinate(-t_dy));
  m_content_rect = KyRectangleOffset(m_content_rect, -t_dx, -t_dy);
}

// The part of the rectangle computation that places the group.
void KyGroup::fitrectangle(bool p_scrolling) {
  if (getflag(kKyGroupFlagLockLocation) || (m_group_bits & kKyGroupBitClipsToRect) != 0) {
    alignchildren();
    if (p_scrolling && getflag(kKyGroupFlagBoundingRectLocked)) {
      const KyRectangle t_visible = getvisiblerect();
      int32_t t_dx = 0;
      int32_t t_dy = 0;
      if (m_mouse_x < t_visible.x) t_dx = (int32_t{m_mouse_x} - t_visible.x) / 2;
      else if (m_mouse_x > KyRectangleRight(t_visible)) t_dx = (int32_t{m_mouse_x} - KyRectangleRight(t_visible)) / 2;
      if (m_mouse_y < t_visible.y) t_dy = (int32_t{m_mouse_y} - t_visible.y) / 2;
      else if (m_mouse_y > KyRectangleBottom(t_visible)) t_dy = (int32_t{m_mouse_y} - KyRectangleBottom(t_visible)) / 2;
      if (t_dx != 0) hscroll(t_dx, true);
      if (t_dy != 0) vscroll(t_dy, true);
    }
    resetscrollbars(false);
    return;
  }

  int32_t t_x = m_content_rect.x;
  int32_t t_y = m_content_rect.y;
  int32_t t_width = m_content_rect.width;
  int32_t t_height = m_content_rect.height;
  if (getflag(kKyGroupFlagShowName)) {
    // The label must fit in the top border; the border already grew the
    // content by its width.
    int32_t t_extra = labelfontheight();
    if (getflag(kKyObjectFlagShowBorder)) t_extra -= m_border_width;
    if (t_extra > 0) {
      t_y -= t_extra;
      t_height += t_extra;
    }
  }
  if (getflag(kKyGroupFlagHScrollbar)) t_height += m_scrollbar_width;
  if (getflag(kKyGroupFlagVScrollbar)) t_width += m_scrollbar_width;
  m_hscroll = 0;
  m_vscroll = 0;
  m_rect = MakeRect(t_x, t_y, t_width, t_height);
  setscrollbarrects();
}

bool KyGroup::computeminrect(bool p_scrolling) {
  if ((m_group_bits & kKyGroupBitLockUpdates) != 0) return false;
  const KyRectangle t_old_rect = m_rect;
  const KyRectangle t_old_content = m_content_rect;
  if (!getflag(kKyGroupFlagBoundingRectLocked)) computecontentrect();
  fitrectangle(p_scrolling);

  const bool t_content_moved = t_old_content.x != m_content_rect.x || t_old_content.y != m_content_rect.y;
  if (t_content_moved && geteffectivelayerkind() == kKyLayerModeScrolling && isopen())
    scrolllayercontent(int32_t{m_content_rect.x} - t_old_content.x, int32_t{m_content_rect.y} - t_old_content.y);

  if (RectsEqual(t_old_rect, m_rect)) {
    if (!RectsEqual(t_old_content, m_content_rect) && getflag(kKyGroupFlagHScrollbar | kKyGroupFlagVScrollbar) &&
        isopen())
      invalidateall();
    return false;
  }
  if (!resizeparent() && isopen()) {
    invalidaterect(t_old_rect);
    invalidateall();
  }
  return true;
}

void KyGroup::setrect(const KyRectangle &p_rect) {
  const KyRectangle t_old = m_rect;
  const bool t_resized = p_rect.width != t_old.width || p_rect.height != t_old.height;
  const int32_t t_dx = int32_t{p_rect.x} - t_old.x;
  const int32_t t_dy = int32_t{p_rect.y} - t_old.y;
  bool t_rubber_band = false;
  KyObject *t_card = getowningcard();
  if (t_card != nullptr && t_card->gettype() == kKyObjectTypeCard)
    t_rubber_band = t_card->getstate(kKyCardStateRubberBand);

  if (m_children != nullptr && (t_resized || t_rubber_band || getstate(kKyControlStateSizing))) {
    // The children stay; the visible area moves over them.
    m_hscroll += t_dx;
    m_vscroll += t_dy;
    m_rect = p_rect;
    setscrollbarrects();
    resetscrollbars(false);
  } else {
    // A move takes the children along, scrolled or not.
    movechildren(ClampCoordinate(t_dx), ClampCoordinate(t_dy));
    m_content_rect = KyRectangleOffset(m_content_rect, t_dx, t_dy);
    m_rect = p_rect;
    setscrollbarrects();
  }
  if (t_resized && (m_group_bits & kKyGroupBitLockUpdates) == 0 && Kyname_resizeControl != nullptr)
    conditionalmessage(kKyScriptBitResizeControl, Kyname_resizeControl);
}

void KyGroup::setmarginsflag() {
  const bool t_default = m_left_margin == Kydefaultgroupmargin && m_right_margin == Kydefaultgroupmargin &&
                         m_top_margin == Kydefaultgroupmargin && m_bottom_margin == Kydefaultgroupmargin;
  setflag(!t_default, kKyGroupFlagMargins);
}

// ---------------------------------------------------------------------------
// Scrolling

int32_t KyGroup::clampscroll(int32_t p_position, bool p_vertical) {
  const KyRectangle t_visible = getvisiblerect();
  const int32_t t_content = p_vertical ? m_content_rect.height : m_content_rect.width;
  const int32_t t_shown = p_vertical ? t_visible.height : t_visible.width;
  const int32_t t_limit = t_content > t_shown ? t_content - t_shown : 0;
  if (p_position < 0) return 0;
  return p_position > t_limit ? t_limit : p_position;
}

KyExecStatus KyGroup::scrollby(int32_t p_delta, bool p_redraw, bool p_vertical) {
  int32_t &x_position = p_vertical ? m_vscroll : m_hscroll;
  const uint32_t t_bar = p_vertical ? kKyGroupFlagVScrollbar : kKyGroupFlagHScrollbar;
  const uint32_t t_unbounded = p_vertical ? kKyGroupFlagUnboundedVScroll : kKyGroupFlagUnboundedHScroll;
  int64_t t_wanted = int64_t{x_position} + p_delta;
  if (t_wanted > INT32_MAX) t_wanted = INT32_MAX;
  if (t_wanted < INT32_MIN) t_wanted = INT32_MIN;
  int32_t t_new = static_cast<int32_t>(t_wanted);
  if (getflag(t_bar) || !getflag(t_unbounded)) t_new = clampscroll(t_new, p_vertical);
  if (t_new == x_position) return kKyExecStatusNormal;

  // Children move by whole coordinates; a jump wider than the coordinate
  // range cannot be shown, so the position keeps what the children did.
  int32_t t_step = t_new - x_position;
  if (t_step > 32767) t_step = 32767;
  if (t_step < -32767) t_step = -32767;
  x_position += t_step;
  if (p_vertical) {
    movechildren(0, static_cast<int16_t>(-t_step));
    m_content_rect = KyRectangleOffset(m_content_rect, 0, -t_step);
  } else {
    movechildren(static_cast<int16_t>(-t_step), 0);
    m_content_rect = KyRectangleOffset(m_content_rect, -t_step, 0);
  }
  if (!isopen()) return kKyExecStatusNormal;
  if (p_redraw) invalidateall();
  if (Kyname_scrollbarDrag != nullptr &&
      messagewithnumber(Kyname_scrollbarDrag, x_position) == kKyExecStatusError)
    return kKyExecStatusError;
  return kKyExecStatusNormal;
}

KyExecStatus KyGroup::hscroll(int32_t p_delta, bool p_redraw) { return scrollby(p_delta, p_redraw, false); }

KyExecStatus KyGroup::vscroll(int32_t p_delta, bool p_redraw) { return scrollby(p_delta, p_redraw, true); }

void KyGroup::readscrollbars() {
  KyScrollbarServices &t_bars = KySeam<KyScrollbarServices>();
  if (m_horizontal_scrollbar != nullptr) hscroll(t_bars.getposition(m_horizontal_scrollbar) - m_hscroll, true);
  if (m_vertical_scrollbar != nullptr) vscroll(t_bars.getposition(m_vertical_scrollbar) - m_vscroll, true);
}

void KyGroup::setscrollbarrects() {
  KyControl *t_h = m_horizontal_scrollbar;
  KyControl *t_v = m_vertical_scrollbar;
  if (t_h == nullptr && t_v == nullptr) return;
  int32_t t_x = m_rect.x;
  int32_t t_y = m_rect.y;
  int32_t t_width = m_rect.width;
  int32_t t_height = m_rect.height;
  if (getflag(kKyObjectFlagShowBorder)) {
    t_x += m_border_width;
    t_y += m_border_width;
    t_width -= 2 * m_border_width;
    t_height -= 2 * m_border_width;
  }
  if (getflag(kKyGroupFlagShowName)) {
    const int32_t t_band = labelfontheight() / 2;
    t_y += t_band;
    t_height -= t_band;
  }
  const int32_t t_thick = m_scrollbar_width;
  // Both shown: they overlap by one pixel in the corner.
  const int32_t t_corner = t_h != nullptr && t_v != nullptr ? t_thick - 1 : 0;
  if (t_h != nullptr) t_h->setrect(MakeRect(t_x, t_y + t_height - t_thick, t_width - t_corner, t_thick));
  if (t_v != nullptr) t_v->setrect(MakeRect(t_x + t_width - t_thick, t_y, t_thick, t_height - t_corner));
}

void KyGroup::resetscrollbars(bool p_redraw) {
  KyScrollbarServices &t_bars = KySeam<KyScrollbarServices>();
  const KyRectangle t_visible = getvisiblerect();
  const int32_t t_line = gettextheight() != 0 ? gettextheight() : 8;
  if (m_horizontal_scrollbar != nullptr) {
    const int32_t t_position = int32_t{t_visible.x} - m_content_rect.x;
    const int32_t t_rest = KyRectangleRight(m_content_rect) - t_visible.x;
    const int32_t t_extent = t_visible.width > t_rest ? t_visible.width : t_rest;
    t_bars.setvalues(m_horizontal_scrollbar, t_position, t_visible.width, t_line, t_position + t_extent, p_redraw);
  }
  if (m_vertical_scrollbar != nullptr) {
    const int32_t t_position = int32_t{t_visible.y} - m_content_rect.y;
    const int32_t t_rest = KyRectangleBottom(m_content_rect) - t_visible.y;
    const int32_t t_extent = t_visible.height > t_rest ? t_visible.height : t_rest;
    t_bars.setvalues(m_vertical_scrollbar, t_position, t_visible.height, t_line, t_position + t_extent, p_redraw);
  }
}

// ---------------------------------------------------------------------------
// Radio behaviour and hilited buttons

void KyGroup::updateradio(KyCard *p_card, KyControl *p_button) {
  if (p_button == nullptr || !getflag(kKyGroupFlagRadioBehavior) || p_button->getparent() != this ||
      !IsRadioButton(p_button))
    return;
  KyButtonHilites &t_hilites = KySeam<KyButtonHilites>();
  if (!t_hilites.gethilite(p_button, p_card)) {
    // Not hilited yet: only a press released over it counts.
    if (!p_button->getstate(kKyControlStatePressed) ||
        !KyRectangleContainsPoint(p_button->getrect(), m_mouse_x, m_mouse_y))
      return;
  }
  KyControl *t_child = m_children;
  do {
    if (t_child != p_button && IsRadioButton(t_child) && t_hilites.gethilite(t_child, p_card))
      t_hilites.sethilite(t_child, p_card, false);
    t_child = NextChild(t_child);
  } while (t_child != m_children);
}

KyControl *KyGroup::gethilitedbutton(KyCard *p_card) {
  if (m_children == nullptr) return nullptr;
  KyControl *t_child = m_children;
  do {
    if (t_child->gettype() == kKyObjectTypeButton) {
      const bool t_pressed_under_mouse =
          t_child->getstate(kKyControlStatePressed) &&
          KyRectangleContainsPoint(t_child->getrect(), t_child->getmousex(), t_child->getmousey());
      if (!t_pressed_under_mouse && KySeam<KyButtonHilites>().gethilite(t_child, p_card)) return t_child;
    }
    t_child = NextChild(t_child);
  } while (t_child != m_children);
  return nullptr;
}

uint32_t KyGroup::gethilitednumber(KyCard *p_card) {
  KyControl *t_hilited = gethilitedbutton(p_card);
  if (t_hilited == nullptr) return 0;
  uint32_t t_number = 0;
  KyControl *t_child = m_children;
  do {
    if (t_child->gettype() == kKyObjectTypeButton) t_number++;
    if (t_child == t_hilited) return t_number;
    t_child = NextChild(t_child);
  } while (t_child != m_children);
  return 0;
}

// Hilites the button children for which p_matches answers true and
// unhilites the others. Answers true: every build has buttons.
template <typename Matches>
static bool HiliteExactly(KyGroup *p_group, KyCard *p_card, Matches p_matches) {
  KyControl *t_first = p_group->peekchildren();
  if (t_first == nullptr) return true;
  uint32_t t_number = 0;
  KyControl *t_child = t_first;
  do {
    if (t_child->gettype() == kKyObjectTypeButton) {
      t_number++;
      KySeam<KyButtonHilites>().sethilite(t_child, p_card, p_matches(t_child, t_number));
    }
    t_child = static_cast<KyControl *>(t_child->next());
  } while (t_child != t_first);
  return true;
}

bool KyGroup::sethilitedbynumber(KyCard *p_card, uint32_t p_number) {
  return HiliteExactly(this, p_card, [p_number](KyControl *, uint32_t p_index) { return p_index == p_number; });
}

bool KyGroup::sethilitedbyid(KyCard *p_card, uint32_t p_id) {
  return HiliteExactly(this, p_card, [p_id](KyControl *p_button, uint32_t) { return p_button->getid() == p_id; });
}

bool KyGroup::sethilitedbyname(KyCard *p_card, KyName *p_name) {
  return HiliteExactly(this, p_card,
                       [p_name](KyControl *p_button, uint32_t) { return p_name != nullptr && p_button->hasname(p_name); });
}

// ---------------------------------------------------------------------------
// Setting a property on every child

void KyGroup::setchildprop(KyCard *, KyPropertyCode p_which, KyEvalContext &p_value) {
  KyRedrawLockScreen();
  if (m_children != nullptr) {
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    KyStack *t_stack = getstack();
    KyControl *t_child = m_children;
    do {
      t_child->setprop(0, p_which, p_value, false);
      // A property can change what a cached lookup answers: cache again.
      if (p_which != kKyPropertyCustomPropertySet && t_stack != nullptr && t_child->isinidcache()) {
        t_stack->getidcache().uncacheobject(t_child);
        t_stack->getidcache().cacheobject(t_child);
      }
      t_child = NextChild(t_child);
    } while (t_child != m_children);
  }
  if (p_which == kKyPropertyDisabled || p_which == kKyPropertyEnabled || p_which == kKyPropertyOpaque ||
      p_which == kKyPropertyThreeD) {
    const uint32_t t_mask = kKyObjectFlagThreeD | kKyObjectFlagOpaque | kKyObjectFlagDisabled;
    KyControl *t_bars[2] = {m_horizontal_scrollbar, m_vertical_scrollbar};
    for (KyControl *t_bar : t_bars) {
      if (t_bar == nullptr) continue;
      t_bar->setflag(false, t_mask);
      t_bar->setflag(true, m_flags & t_mask);
    }
  }
  KyRedrawUnlockScreen();
}

// ---------------------------------------------------------------------------
// Finding and counting children

KyControl *KyGroup::findbynumber(uint32_t p_type, uint16_t &x_counter) {
  if (p_type == kKyObjectTypeGroup || p_type == kKyObjectTypeControl) {
    if (x_counter == 0) return this;
    x_counter--;
  }
  return FindInChildren(m_children, [&](KyControl *p_child) { return p_child->findbynumber(p_type, x_counter); });
}

KyControl *KyGroup::findbyname(uint32_t p_type, KyName *p_name) {
  KyControl *t_self = KyControl::findbyname(p_type, p_name);
  if (t_self != nullptr) return t_self;
  return FindInChildren(m_children, [&](KyControl *p_child) { return p_child->findbyname(p_type, p_name); });
}

KyControl *KyGroup::findbyid(uint32_t p_type, uint32_t p_id, bool p_alt_id) {
  KyControl *t_self = KyControl::findbyid(p_type, p_id, p_alt_id);
  if (t_self != nullptr) return t_self;
  // Ids are found through the stack's id cache; only alt ids and fields
  // (found by id in background searches) are looked for here.
  if (!p_alt_id && p_type != kKyObjectTypeField) return nullptr;
  return FindInChildren(m_children,
                        [&](KyControl *p_child) { return p_child->findbyid(p_type, p_id, p_alt_id); });
}

bool KyGroup::countobjects(uint32_t p_type, KyControl *p_stop, uint16_t &x_count) {
  if (p_type == kKyObjectTypeCard) {
    KyStack *t_stack = getstack();
    if (t_stack != nullptr && t_stack->getcards() != nullptr) {
      KyObject *t_card = t_stack->getcards();
      do {
        if (static_cast<KyCard *>(t_card)->matches(m_id, false) && x_count < UINT16_MAX) x_count++;
        t_card = static_cast<KyObject *>(t_card->next());
      } while (t_card != t_stack->getcards());
    }
    return false;
  }
  if (KyControl::countobjects(p_type, p_stop, x_count)) return true;
  if (m_children == nullptr) return false;
  KyControl *t_child = m_children;
  do {
    if (t_child->countobjects(p_type, p_stop, x_count)) return true;
    t_child = NextChild(t_child);
  } while (t_child != m_children);
  return false;
}

KyControl *KyGroup::getchild(uint32_t p_kind, const KyStringSlice &p_text, uint32_t p_type) {
  if (p_type <= kKyObjectTypeBackground + 2 || m_children == nullptr) return nullptr;
  uint16_t t_counter = 0;
  if (p_kind >= kFormFirst && p_kind <= kFormTenth) {
    t_counter = static_cast<uint16_t>(p_kind - kFormFirst);
  } else if (p_kind == kFormLast || p_kind == kFormMiddle || p_kind == kFormAny) {
    uint16_t t_count = 0;
    KyControl *t_child = m_children;
    do {
      t_child->countobjects(p_type, nullptr, t_count);
      t_child = NextChild(t_child);
    } while (t_child != m_children);
    if (t_count == 0) return nullptr;
    if (p_kind == kFormLast) t_counter = static_cast<uint16_t>(t_count - 1);
    else if (p_kind == kFormMiddle) t_counter = static_cast<uint16_t>(t_count / 2);
    else t_counter = static_cast<uint16_t>(KyRandomInteger(t_count));
  } else if (p_kind == kFormId || p_kind == kFormNameOrNumber) {
    KyEvalContext t_number;
    t_number.setstaticslice(p_text);
    const bool t_is_number = t_number.ensurenumber();
    if (p_kind == kFormId) {
      if (!t_is_number || t_number.getnumber() < 0 || t_number.getnumber() > UINT32_MAX) return nullptr;
      const uint32_t t_id = t_number.roundtouint();
      KyControl *t_child = m_children;
      do {
        KyControl *t_found = t_child->findbyid(p_type, t_id, false);
        if (t_found == nullptr) {
          KyGroup *t_group = AsGroup(t_child);
          if (t_group != nullptr) t_found = t_group->getchild(kFormId, p_text, p_type);
        }
        if (t_found != nullptr) return t_found;
        t_child = NextChild(t_child);
      } while (t_child != m_children);
      return nullptr;
    }
    if (t_is_number) {
      if (t_number.getnumber() < 1 || t_number.getnumber() > 65535) return nullptr;
      t_counter = static_cast<uint16_t>(t_number.roundtouint() - 1);
    } else {
      KyName *t_name = KyNameLookupWithSlice(p_text, true);
      if (t_name == nullptr) return nullptr;
      KyControl *t_child = m_children;
      do {
        KyControl *t_found = t_child->findbyname(p_type, t_name);
        if (t_found != nullptr) return t_found;
        t_child = NextChild(t_child);
      } while (t_child != m_children);
      return nullptr;
    }
  } else {
    return nullptr;
  }
  KyControl *t_child = m_children;
  do {
    KyControl *t_found = t_child->findbynumber(p_type, t_counter);
    if (t_found != nullptr) return t_found;
    t_child = NextChild(t_child);
  } while (t_child != m_children);
  return nullptr;
}

bool KyGroup::hitrect(const KyRectangle &p_rect) {
  if (!KyControl::hitrect(p_rect)) return false;
  if (m_children == nullptr) return gettool() != kKyToolBrowse;
  KyControl *t_bars[2] = {m_horizontal_scrollbar, m_vertical_scrollbar};
  for (KyControl *t_bar : t_bars)
    if (t_bar != nullptr && RectsMeet(t_bar->getrect(), p_rect)) return true;
  KyControl *t_child = m_children;
  do {
    if (t_child->hitrect(p_rect)) return true;
    t_child = NextChild(t_child);
  } while (t_child != m_children);
  return false;
}

KyObject *KyGroup::hittest(int16_t p_x, int16_t p_y) {
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return nullptr;
  if (getflag(kKyObjectFlagDisabled) && gettool() == kKyToolBrowse) return nullptr;
  if (!KyControl::hitrect(KyRectangleSet(p_x, p_y, 1, 1))) return nullptr;
  if (m_children != nullptr) {
    KyControl *t_child = PreviousChild(m_children);
    for (;;) {
      KyObject *t_hit = t_child->hittest(p_x, p_y);
      if (t_hit != nullptr) return t_hit;
      if (t_child == m_children) break;
      t_child = PreviousChild(t_child);
    }
  }
  return getflag(kKyObjectFlagOpaque) ? this : nullptr;
}

// ---------------------------------------------------------------------------
// Passed to every child

void KyGroup::installaccelerators(KyStack *p_stack) {
  ForEachChild(m_children, [&](KyControl *p_child) { p_child->installaccelerators(p_stack); });
}

void KyGroup::removeaccelerators(KyStack *p_stack) {
  ForEachChild(m_children, [&](KyControl *p_child) { p_child->removeaccelerators(p_stack); });
}

KyCardData *KyGroup::getcarddata(uint32_t p_card_id, bool p_create) {
  KyCardData *t_list = nullptr;
  ForEachChild(m_children, [&](KyControl *p_child) {
    KyCardData *t_data = p_child->getcarddata(p_card_id, p_create);
    if (t_data != nullptr) t_data->appendto(t_list);
  });
  return t_list;
}

void KyGroup::replacecarddata(uint32_t p_card_id, KyCardData *p_data) {
  ForEachChild(m_children, [&](KyControl *p_child) { p_child->replacecarddata(p_card_id, p_data); });
}

void KyGroup::compactcarddata() {
  ForEachChild(m_children, [&](KyControl *p_child) { p_child->compactcarddata(); });
}

void KyGroup::resetcarddata(KyCard *p_card) {
  ForEachChild(m_children, [&](KyControl *p_child) { p_child->resetcarddata(p_card); });
}

void KyGroup::recompute() {
  ForEachChild(m_children, [&](KyControl *p_child) { p_child->recompute(); });
}

bool KyGroup::setparentfont(KyFont *p_font) {
  bool t_changed = KyControl::setparentfont(p_font);
  if (m_children != nullptr) {
    KyControl *t_child = m_children;
    do {
      if (t_child->setparentfont(m_font)) t_changed = true;
      t_child = NextChild(t_child);
    } while (t_child != m_children);
  }
  return t_changed;
}

bool KyGroup::resolveparentscript() {
  if (!KyControl::resolveparentscript()) return false;
  if (m_children == nullptr) return true;
  KyControl *t_child = m_children;
  do {
    if (!t_child->resolveparentscript()) return false;
    t_child = NextChild(t_child);
  } while (t_child != m_children);
  return true;
}

// ---------------------------------------------------------------------------
// Opening, closing, control messages

uint32_t KyGroup::open() {
  const uint32_t t_before = KyControl::open();
  if (m_children != nullptr) {
    KyControl *t_child = m_children;
    do {
      t_child->setparent(this);
      t_child->open();
      t_child = NextChild(t_child);
    } while (t_child != m_children);
  }
  if (KyControl *t_h = m_horizontal_scrollbar) {
    t_h->open();
    m_scrollbar_width = t_h->getrect().height;
  }
  if (KyControl *t_v = m_vertical_scrollbar) {
    t_v->open();
    m_scrollbar_width = t_v->getrect().width;
  }
  if (t_before == 0) {
    m_mouse_pressed = 0;
    clearfocusreferences();
    computeminrect(false);
    setscrollbarrects();
  }
  return t_before;
}

uint32_t KyGroup::close() {
  if (!isopen()) return 0;
  ForEachChild(m_children, [](KyControl *p_child) { p_child->close(); });
  if (KyControl *t_h = m_horizontal_scrollbar) t_h->close();
  if (KyControl *t_v = m_vertical_scrollbar) t_v->close();
  return KyControl::close();
}

bool KyGroup::openchildren(bool p_preopen) {
  if (m_children == nullptr) return true;
  KyControl *t_child = m_children;
  do {
    KyGroup *t_group = AsGroup(t_child);
    if (t_group != nullptr) {
      KyName *t_message = p_preopen ? Kyname_preOpenControl : Kyname_openControl;
      const uint8_t t_bit = p_preopen ? kKyScriptBitPreOpenControl : kKyScriptBitOpenControl;
      if (t_message != nullptr && t_group->conditionalmessage(t_bit, t_message) == kKyExecStatusError) return false;
      if (!t_group->openchildren(p_preopen)) return false;
    }
    t_child = NextChild(t_child);
  } while (t_child != m_children);
  return true;
}

void KyGroup::closechildren() {
  if (m_children == nullptr) return;
  KyControl *t_child = m_children;
  do {
    KyGroup *t_group = AsGroup(t_child);
    if (t_group != nullptr) {
      t_group->closechildren();
      if (Kyname_closeControl != nullptr) t_group->conditionalmessage(kKyScriptBitCloseControl, Kyname_closeControl);
    }
    t_child = NextChild(t_child);
  } while (t_child != m_children);
}

// ---------------------------------------------------------------------------
// Deleting and cloning

static bool ChildHandlerRunning(KyControl *p_first) {
  if (p_first == nullptr) return false;
  KyControl *t_child = p_first;
  do {
    if (t_child->gethandlerdepth() != 0) return true;
    KyGroup *t_group = AsGroup(t_child);
    if (t_group != nullptr && ChildHandlerRunning(t_group->peekchildren())) return true;
    t_child = static_cast<KyControl *>(t_child->next());
  } while (t_child != p_first);
  return false;
}

bool KyGroup::deleteobject() {
  if (getflag(kKyGroupFlagCantDelete) || ChildHandlerRunning(m_children)) {
    KyExecErrorAdd(kKyErrorGroupCantDelete, 0, 0);
    return false;
  }
  return KyControl::deleteobject();
}

KyControl *KyGroup::clone(bool p_attach, uint32_t p_placement, bool p_invisible) {
  return clonegroup(p_attach, p_placement, p_invisible, false);
}

KyGroup *KyGroup::clonegroup(bool p_attach, uint32_t p_placement, bool p_invisible, bool p_keep_ids) {
  KyGroup *t_copy = KyNew<KyGroup>(*this, p_keep_ids);
  if (t_copy == nullptr || !p_attach) return t_copy;
  KyStack *t_stack = Kydefaultstack != nullptr ? Kydefaultstack : getstack();
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  t_copy->setparent(t_card != nullptr ? t_card : static_cast<KyObject *>(t_stack));
  // attach sends "newGroup" and "newBackground" (the control base's new
  // message for groups).
  t_copy->attach(p_placement, p_invisible);
  return t_copy;
}

// ---------------------------------------------------------------------------
// The label

bool KyGroup::islabelunicode() const { return (m_text_attribute_bits & kKyTextAttributeUnicodeFont) != 0; }

bool KyGroup::setlabel(const char *p_bytes, uint16_t p_length, bool p_unicode) {
  if (p_length == 0 || p_bytes == nullptr) {
    clearlabel();
    m_flags &= ~kKyGroupFlagLabel;
  } else {
    char *t_copy = static_cast<char *>(KyMemoryClone(p_bytes, p_length));
    if (t_copy == nullptr) return false;
    clearlabel();
    m_label = t_copy;
    m_label_length = p_length;
    m_flags |= kKyGroupFlagLabel;
  }
  if (p_unicode)
    m_text_attribute_bits |= kKyTextAttributeUnicodeFont;
  else
    m_text_attribute_bits &= static_cast<uint8_t>(~kKyTextAttributeUnicodeFont);
  return true;
}

// ---------------------------------------------------------------------------
// The record

int KyGroup::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // The flags must not promise blocks that are not there.
  if (m_label == nullptr || m_label_length == 0) m_flags &= ~kKyGroupFlagLabel;
  setmarginsflag();

  KY_GROUP_TRY(KyStreamWriteUInt8(kKyGroupRecordTag, p_stream));
  KY_GROUP_TRY(KyControl::save(p_stream, p_no_id, p_want_extended || (m_group_bits & kKyGroupBitClipsToRect) != 0));
  if (getflag(kKyGroupFlagLabel))
    KY_GROUP_TRY(KyStreamWriteChars(m_label, m_label_length, islabelunicode(), 2, p_stream));
  if (getflag(kKyGroupFlagMargins)) {
    KY_GROUP_TRY(KyStreamWriteInt16(m_left_margin, p_stream));
    KY_GROUP_TRY(KyStreamWriteInt16(m_right_margin, p_stream));
    KY_GROUP_TRY(KyStreamWriteInt16(m_top_margin, p_stream));
    KY_GROUP_TRY(KyStreamWriteInt16(m_bottom_margin, p_stream));
  }

  // Until the record ends, whatever way it ends.
  KyScopedRestore<KyPoint> t_offset(Kysaveoffset, OffsetBy(Kysaveoffset, m_hscroll, m_vscroll));
  if (getflag(kKyGroupFlagBoundingRectLocked)) {
    KY_GROUP_TRY(KyStreamWriteInt16(ClampCoordinate(int32_t{m_content_rect.x} + Kysaveoffset.x), p_stream));
    KY_GROUP_TRY(KyStreamWriteInt16(ClampCoordinate(int32_t{m_content_rect.y} + Kysaveoffset.y), p_stream));
    KY_GROUP_TRY(KyStreamWriteUInt16(m_content_rect.width, p_stream));
    KY_GROUP_TRY(KyStreamWriteUInt16(m_content_rect.height, p_stream));
  }
  KY_GROUP_TRY(KyObjectSaveCustomPropSets(this, p_stream));
  if (KyControl *t_v = m_vertical_scrollbar) KY_GROUP_TRY(t_v->save(p_stream, p_no_id, p_want_extended));
  if (KyControl *t_h = m_horizontal_scrollbar)
    KY_GROUP_TRY(t_h->save(p_stream, p_no_id, p_want_extended));
  if (m_children != nullptr) {
    KyControl *t_child = m_children;
    do {
      KY_GROUP_TRY(t_child->save(p_stream, p_no_id, p_want_extended));
      t_child = NextChild(t_child);
    } while (t_child != m_children);
  }
  return KyStreamWriteUInt8(kKyGroupEndRecordTag, p_stream);
}

int KyGroup::saveextended(KyObjectOutputStream &p_stream, bool p_no_id) {
  const uint32_t t_flags = (m_group_bits & kKyGroupBitClipsToRect) != 0 ? 1 : 0;
  KY_GROUP_TRY(p_stream.writetag(t_flags, 0));
  return KyControl::saveextended(p_stream, p_no_id);
}

int KyGroup::loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) {
  if (p_length != 0) {
    uint32_t t_flags = 0;
    uint32_t t_length = 0;
    uint32_t t_header_size = 0;
    KY_GROUP_TRY(p_stream.readtagwithin(p_length, t_flags, t_length, t_header_size));
    if ((t_flags & 1) != 0)
      m_group_bits |= kKyGroupBitClipsToRect;
    else
      m_group_bits &= static_cast<uint8_t>(~kKyGroupBitClipsToRect);
    KY_GROUP_TRY(p_stream.skip(t_header_size + t_length));
    p_length -= t_header_size + t_length;
  }
  return KyControl::loadextended(p_stream, p_version, p_length);
}

bool KyIsControlRecordTag(uint8_t p_tag) {
  switch (p_tag) {
    case kKyGroupRecordTag:
    case kKyButtonRecordTag:
    case kKyFieldRecordTag:
    case kKyImageRecordTag:
    case kKyScrollbarRecordTag:
    case kKyMagnifierRecordTag:
    case kKyColorPaletteRecordTag:
    case kKyGraphicRecordTag:
    case kKyEPSRecordTag:
    case kKyPlayerRecordTag: return true;
    default: return false;
  }
}

KyControl *KyNewControlForRecordTag(uint8_t p_tag, KyObject *p_parent) {
  if (p_tag == kKyGroupRecordTag) return KyNew<KyGroup>();
  return KySeam<KyControlMaker>().newcontrolfortag(p_tag, p_parent);
}

// Reads one child record whose tag has been read; the child is appended
// on success and deleted on failure.
int KyGroup::loadchild(KyStream *p_stream, const char *p_version, uint8_t p_tag) {
  KyControl *t_child = KyNewControlForRecordTag(p_tag, this);
  if (t_child == nullptr) {
    fprintf(stderr, "Group: records with tag %u cannot be read in this build\n", p_tag);
    return kKyStreamError;
  }
  t_child->setparent(this);
  int t_status = t_child->load(p_stream, p_version);
  if (t_status != kKyStreamDone) {
    delete t_child;
    return t_status;
  }
  if (p_tag == kKyGroupRecordTag) {
    // Only a group on a card can be shared or a background.
    t_child->setflag(false, kKyGroupFlagShared);
    t_child->setflag(true, kKyGroupFlagNotBackground);
  }
  if (p_tag == kKyScrollbarRecordTag) {
    KyControl **t_slot = nullptr;
    if (getflag(kKyGroupFlagVScrollbar) && m_vertical_scrollbar == nullptr)
      t_slot = &m_vertical_scrollbar;
    else if (getflag(kKyGroupFlagHScrollbar) && m_horizontal_scrollbar == nullptr)
      t_slot = &m_horizontal_scrollbar;
    KyControl *t_bar = t_slot != nullptr ? t_child : nullptr;
    if (t_bar != nullptr) {
      *t_slot = t_bar;
      KySeam<KyScrollbarServices>().setembedded(t_bar);
      m_scrollbar_width = t_slot == &m_vertical_scrollbar ? t_child->getrect().width : t_child->getrect().height;
      t_child->setflag(getflag(kKyObjectFlagDisabled), kKyObjectFlagDisabled);
      return kKyStreamDone;
    }
  }
  t_child->appendto(m_children);
  return kKyStreamDone;
}

int KyGroup::load(KyStream *p_stream, const char *p_version) {
  KY_GROUP_TRY(KyControl::load(p_stream, p_version));
  if (isbackground()) m_flags |= kKyGroupFlagShared;
  if ((m_text_attribute_bits & kKyTextAttributeUnicodeRecorded) != 0)
    m_text_attribute_bits |= kKyTextAttributeUnicodeFont;

  if (getflag(kKyGroupFlagLabel)) {
    char *t_label = nullptr;
    uint32_t t_length = 0;
    KY_GROUP_TRY(KyStreamReadUnicodeString(t_label, t_length, islabelunicode(), 2, p_stream));
    clearlabel();
    if (t_label == nullptr || t_length == 0 || t_length > 0xFFFF) {
      KyMemoryFree(t_label);
      m_flags &= ~kKyGroupFlagLabel;
    } else {
      m_label = t_label;
      m_label_length = static_cast<uint16_t>(t_length);
    }
  }
  if (getflag(kKyGroupFlagMargins)) {
    KY_GROUP_TRY(KyStreamReadInt16(m_left_margin, p_stream));
    KY_GROUP_TRY(KyStreamReadInt16(m_right_margin, p_stream));
    KY_GROUP_TRY(KyStreamReadInt16(m_top_margin, p_stream));
    KY_GROUP_TRY(KyStreamReadInt16(m_bottom_margin, p_stream));
    setmarginsflag();
  }
  if (getflag(kKyGroupFlagBoundingRectLocked)) {
    KY_GROUP_TRY(KyStreamReadInt16(m_content_rect.x, p_stream));
    KY_GROUP_TRY(KyStreamReadInt16(m_content_rect.y, p_stream));
    KY_GROUP_TRY(KyStreamReadUInt16(m_content_rect.width, p_stream));
    KY_GROUP_TRY(KyStreamReadUInt16(m_content_rect.height, p_stream));
  }
  KY_GROUP_TRY(KyObjectLoadCustomPropSets(this, p_stream));

  for (;;) {
    uint8_t t_tag = 0;
    KY_GROUP_TRY(KyStreamReadUInt8(t_tag, p_stream));
    if (t_tag == kKyGroupEndRecordTag) break;
    // Not ours: the next reader takes it.
    if (!KyIsControlRecordTag(t_tag)) return KyStreamSeekRelative(p_stream, -1);
    KY_GROUP_TRY(loadchild(p_stream, p_version, t_tag));
  }

  if (p_version != nullptr && strncmp(p_version, "1.0", 3) == 0) {
    computecontentrect();
    if (RectsEqual(m_content_rect, m_rect)) m_flags &= ~(kKyObjectFlagShowBorder | kKyObjectFlagOpaque);
  }
  return kKyStreamDone;
}

// ---------------------------------------------------------------------------
// Properties

// The cards of the group's stack that hold it, as short ids or names.
static bool ListCards(KyGroup *p_group, bool p_names, KyEvalContext &r_value) {
  r_value.setempty();
  KyStack *t_stack = p_group->getstack();
  if (t_stack == nullptr || t_stack->getcards() == nullptr) return true;
  bool t_first = true;
  KyObject *t_card = t_stack->getcards();
  do {
    if (static_cast<KyCard *>(t_card)->matches(p_group->getid(), false)) {
      KyEvalContext t_item;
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
  KyControl *t_first_child = p_group->peekchildren();
  if (t_first_child == nullptr) return true;
  KyControl *t_child = t_first_child;
  do {
    KyEvalContext t_item;
    if (!KyObjectGetNameProp(t_child, p_names ? kKyPropertyShortName : kKyPropertyShortId, t_item) ||
        !t_item.ensurestring() || !r_value.concat(t_item.getstring(), kKyConcatDelimiterLineFeed, x_first))
      return false;
    x_first = false;
    KyGroup *t_group = AsGroup(t_child);
    if (p_expand && t_group != nullptr && !ListChildren(t_group, p_names, true, r_value, x_first)) return false;
    t_child = static_cast<KyControl *>(t_child->next());
  } while (t_child != t_first_child);
  return true;
}

static KyExecStatus Answer(bool p_ok) { return p_ok ? kKyExecStatusNormal : kKyExecStatusError; }

namespace {

// The group's on/off properties, from its object flags or its own bits.
// The plain ones only set their flag; the others have setters of their own.
struct GroupFlagProperty {
  KyPropertyCode code;
  uint32_t mask;
  bool group_bits;
  bool inverted;
  bool plain;
};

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
  return nullptr;
}

bool IsOn(const KyGroup *p_group, const GroupFlagProperty &p_property) {
  bool t_set = p_property.group_bits ? (p_group->getgroupbits() & p_property.mask) != 0 : p_group->getflag(p_property.mask);
  return t_set != p_property.inverted;
}

// A group inside a group, or in a stack that is editing a group, can be
// neither a background nor shared.
bool CanBeBackground(KyGroup *p_group) {
  if (IsGroup(p_group->getparent())) return false;
  KyStack *t_stack = p_group->getstack();
  return t_stack == nullptr || !t_stack->iseditingbackground();
}

uint32_t CountHoldingCards(KyGroup *p_group) {
  uint16_t t_count = 0;
  p_group->countobjects(kKyObjectTypeCard, nullptr, t_count);
  return t_count;
}

}  // namespace

// The card whose buttons the hilite and child properties address: the
// owning card, else the stack's current card.
KyCard *KyGroup::getbuttoncard() {
  KyObject *t_owner = getowningcard();
  KyCard *t_card = t_owner != nullptr && t_owner->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(t_owner)
                                                                                 : nullptr;
  if (t_card == nullptr && getstack() != nullptr) t_card = static_cast<KyCard *>(getstack()->getcurrentcard());
  return t_card;
}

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
      r_value.setuintnumber(gethilitednumber(getbuttoncard()));
      return kKyExecStatusNormal;
    case kKyPropertyHilitedButtonId: {
      KyControl *t_button = gethilitedbutton(getbuttoncard());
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
      r_value.setboolean(true);
      return kKyExecStatusNormal;
    case kKyPropertyBackSize:
      return Answer(r_value.setpoint(static_cast<int16_t>(m_rect.width), static_cast<int16_t>(m_rect.height)));
    case kKyPropertyBackgroundBehavior:
      r_value.setboolean(isbackground());
      return kKyExecStatusNormal;
    case kKyPropertyBoundingRect:
      if (!getflag(kKyGroupFlagBoundingRectLocked)) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return Answer(r_value.setrectangle(m_content_rect));
    case kKyPropertyLabel:
    case kKyPropertyUnicodeLabel: return getlabelprop(p_which == kKyPropertyUnicodeLabel, r_value);
    case kKyPropertySharedBehavior:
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
      r_value.setempty();
      bool t_first = true;
      const bool t_names = p_which == kKyPropertyControlNames || p_which == kKyPropertyChildControlNames;
      const bool t_expand = p_which == kKyPropertyControlIds || p_which == kKyPropertyControlNames;
      return Answer(ListChildren(this, t_names, t_expand, r_value, t_first));
    }
    default:
      return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

// The label as it is stored, or turned to the other form when asked.
KyExecStatus KyGroup::getlabelprop(bool p_unicode, KyEvalContext &r_value) {
  if (m_label == nullptr) {
    r_value.setempty();
    return kKyExecStatusNormal;
  }
  if (p_unicode == islabelunicode()) return Answer(r_value.copychars(m_label, m_label_length));
  if (p_unicode) {
    // Native bytes to UTF-16 units.
    uint16_t *t_units = nullptr;
    if (!KyMemoryNewArray(m_label_length, t_units)) return kKyExecStatusError;
    for (uint16_t i = 0; i < m_label_length; i++)
      t_units[i] = static_cast<uint16_t>(KyWindows1252ToUnicode(static_cast<uint8_t>(m_label[i])));
    bool t_ok = r_value.copybytes(t_units, m_label_length * 2u);
    KyMemoryFree(t_units);
    return Answer(t_ok);
  }
  // UTF-16 units to native bytes; what has no byte becomes "?".
  const uint16_t t_count = m_label_length / 2;
  char *t_bytes = nullptr;
  if (!KyMemoryAllocate(t_count + 1u, t_bytes)) return kKyExecStatusError;
  for (uint16_t i = 0; i < t_count; i++) {
    uint16_t t_unit;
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

KyExecStatus KyGroup::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  const GroupFlagProperty *t_flag = FindGroupFlag(p_which);
  if (t_flag != nullptr && t_flag->plain) {
    bool t_bool = false;
    if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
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
      const bool t_was = (m_group_bits & kKyGroupBitLockUpdates) != 0;
      m_group_bits = static_cast<uint8_t>(t_bool ? m_group_bits | kKyGroupBitLockUpdates
                                                 : m_group_bits & ~kKyGroupBitLockUpdates);
      if (t_was && !t_bool) computeminrect(false);
      return kKyExecStatusNormal;
    }
    case kKyPropertyShowBorder:
    case kKyPropertyBorderWidth:
    case kKyPropertyTextSize: {
      KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
      if (t_status == kKyExecStatusNormal) computeminrect(false);
      return t_status;
    }
    case kKyPropertyTextHeight: {
      KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
      if (t_status == kKyExecStatusNormal) resetscrollbars(false);
      return t_status;
    }
    case kKyPropertyShowName: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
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
      setmarginsflag();
      computeminrect(false);
      resetscrollbars(false);
      return kKyExecStatusNormal;
    }
    case kKyPropertyClipsToRect: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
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
      if (!p_value.ensurestring() || !KyPointParse(p_value.getstring(), t_width, t_height) || t_width < 0 ||
          t_height < 0) {
        AddErrorWithValue(kKyErrorGroupBadRect, p_value);
        return kKyExecStatusError;
      }
      const KyRectangle t_old = m_rect;
      setrect(KyRectangleSet(m_rect.x, m_rect.y, static_cast<uint16_t>(t_width), static_cast<uint16_t>(t_height)));
      if (isopen()) {
        invalidaterect(t_old);
        invalidateall();
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyBoundingRect: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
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
      const int32_t t_width = int32_t{t_right} - t_left;
      const int32_t t_height = int32_t{t_bottom} - t_top;
      m_content_rect = MakeRect(t_left, t_top, t_width < 1 ? 1 : t_width, t_height < 1 ? 1 : t_height);
      setflag(true, kKyGroupFlagBoundingRectLocked);
      resetscrollbars(false);
      return kKyExecStatusNormal;
    }
    case kKyPropertyUnboundedVScroll:
    case kKyPropertyUnboundedHScroll: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      const bool t_vertical = p_which == kKyPropertyUnboundedVScroll;
      setflag(t_bool, t_vertical ? kKyGroupFlagUnboundedVScroll : kKyGroupFlagUnboundedHScroll);
      if (!t_bool && isopen()) {
        KyExecStatus t_status = t_vertical ? vscroll(0, true) : hscroll(0, true);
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
      const bool t_disabled = p_which == kKyPropertyDisabled ? t_bool : !t_bool;
      if (t_disabled != getflag(kKyObjectFlagDisabled)) {
        setflag(t_disabled, kKyObjectFlagDisabled);
        setchildprop(getbuttoncard(), p_which, p_value);
        if (isopen()) invalidateall();
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyRadioBehavior:
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      setflag(t_bool, kKyGroupFlagRadioBehavior);
      if (t_bool) {
        setflag(true, kKyGroupFlagTabGroupBehavior);
        KyCard *t_card = getbuttoncard();
        updateradio(t_card, m_focused_child);
        updateradio(t_card, m_mouse_child);
      }
      return kKyExecStatusNormal;
    case kKyPropertyHilitedButton:
    case kKyPropertyHilitedButtonId: {
      uint32_t t_number = 0;
      if (!p_value.getuint32(t_number, 0, 0, kKyErrorGroupBadButton)) return kKyExecStatusError;
      bool t_ok = p_which == kKyPropertyHilitedButton ? sethilitedbynumber(getbuttoncard(), t_number)
                                                      : sethilitedbyid(getbuttoncard(), t_number);
      return Answer(t_ok);
    }
    case kKyPropertyHilitedButtonName: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      KyName *t_name = KyNameLookupWithSlice(p_value.getstring(), true);
      return Answer(sethilitedbyname(getbuttoncard(), t_name));
    }
    case kKyPropertyShowPict:
      return kKyExecStatusNormal;
    case kKyPropertyBackgroundBehavior: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      if (t_bool && !CanBeBackground(this)) {
        setflag(true, kKyGroupFlagNotBackground);
        KyExecErrorAdd(kKyErrorGroupCantBeBackground, 0, 0);
        return kKyExecStatusError;
      }
      setflag(!t_bool, kKyGroupFlagNotBackground);
      if (t_bool) setflag(true, kKyGroupFlagShared);
      return kKyExecStatusNormal;
    }
    case kKyPropertyLabel:
    case kKyPropertyUnicodeLabel: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const bool t_unicode = p_which == kKyPropertyUnicodeLabel;
      KyStringSlice t_text = p_value.getstring();
      uint32_t t_length = t_text.length;
      if (t_unicode) t_length &= ~1u;
      if (t_length > 0xFFFF) t_length = t_unicode ? 0xFFFE : 0xFFFF;
      if (t_unicode == islabelunicode() && t_length == m_label_length &&
          (t_length == 0 || memcmp(t_text.chars, m_label, t_length) == 0))
        return kKyExecStatusNormal;
      if (!setlabel(t_text.chars, static_cast<uint16_t>(t_length), t_unicode)) return kKyExecStatusError;
      if (isopen()) invalidateall();
      return kKyExecStatusNormal;
    }
    case kKyPropertySharedBehavior: {
      if (!GetBoolean(p_value, t_bool)) return kKyExecStatusError;
      if (!CanBeBackground(this)) {
        KyExecErrorAdd(kKyErrorGroupCantBeBackground, 0, 0);
        return kKyExecStatusError;
      }
      if (isshared() == t_bool) return kKyExecStatusNormal;
      if (!t_bool) {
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

// ---------------------------------------------------------------------------
// Focus

bool KyGroup::focusstep(bool p_forward, bool p_from_top) {
  if (m_children == nullptr) return false;
  KyControl *const t_end = p_forward ? PreviousChild(m_children) : m_children;
  KyControl *t_child = p_forward ? m_children : PreviousChild(m_children);
  if (!p_from_top && m_focused_child != nullptr) t_child = m_focused_child;
  for (;;) {
    if (p_forward ? t_child->focusnext() : t_child->focusprev()) {
      if (m_focused_child == nullptr) {
        // The card gives the group the focus; focusin takes it from here.
        m_old_focused_child = t_child;
        return true;
      }
      if (t_child != m_focused_child) {
        KyControl *t_old = m_focused_child;
        m_focused_child = t_child;
        t_old->focusout();
        t_child->focusin();
      }
      m_state |= kKyGroupStateFocused;
      return true;
    }
    if (t_child == t_end) break;
    t_child = p_forward ? NextChild(t_child) : PreviousChild(t_child);
  }
  if (getstate(kKyGroupStateFocused) && m_focused_child != nullptr) {
    m_focused_child->focusout();
    m_state &= ~kKyGroupStateFocused;
  }
  return false;
}

static bool MayTakeFocus(KyGroup *p_group) {
  if (p_group->getstate(kKyGroupStateFocused) && p_group->getflag(kKyGroupFlagTabGroupBehavior)) return false;
  if (!p_group->getflag(kKyGroupFlagTraversalOn)) return false;
  return p_group->getflag(kKyObjectFlagVisible) || Kyshowinvisibles;
}

bool KyGroup::focusmove(bool p_forward) {
  if (!MayTakeFocus(this)) return false;
  if (m_pending_focus_child != nullptr) {
    KyControl *t_pending = m_pending_focus_child;
    m_pending_focus_child = nullptr;
    m_focused_child = t_pending;
    m_state |= kKyGroupStateFocused;
    return true;
  }
  return focusstep(p_forward, false);
}

bool KyGroup::focusnext() { return focusmove(true); }

bool KyGroup::focusprev() { return focusmove(false); }

void KyGroup::focusin() {
  if (getstate(kKyGroupStateFocused)) return;
  if (m_old_focused_child == nullptr && !focusstep(true, true)) {
    KyObject *t_card = getowningcard();
    if (t_card != nullptr) t_card->focusnext();
    return;
  }
  if (m_focused_child == nullptr && m_old_focused_child != nullptr) {
    m_focused_child = m_old_focused_child;
    m_state |= kKyGroupStateFocused;
    m_focused_child->focusin();
  }
}

void KyGroup::focusout() {
  KyControl *t_child = m_focused_child;
  if (t_child != nullptr) {
    t_child->focusout();
    // The child's focusOut handler may have moved the focus to another
    // child; then the group keeps it.
    if (m_focused_child != t_child) return;
  }
  m_state &= ~kKyGroupStateFocused;
  if (t_child != nullptr) m_old_focused_child = t_child;
  m_focused_child = nullptr;
}

bool KyGroup::containsfocus(KyObject *p_object) {
  if (p_object == this) return true;
  if (m_children != nullptr) {
    KyControl *t_child = m_children;
    do {
      if (t_child->containsfocus(p_object)) {
        m_old_focused_child = t_child;
        return true;
      }
      t_child = NextChild(t_child);
    } while (t_child != m_children);
  }
  m_state &= ~kKyGroupStateFocused;
  return false;
}

bool KyGroup::keydown(const char *p_text, uint32_t p_keysym) {
  if (getstate(kKyGroupStateMenuOpen)) return KyObject::keydown(p_text, p_keysym);
  KyControl *t_child = m_focused_child != nullptr ? m_focused_child : m_old_focused_child;
  if (t_child == nullptr) return false;
  if (!getflag(kKyGroupFlagTabGroupBehavior)) return t_child->keydown(p_text, p_keysym);

  KyObject *t_card = getowningcard();
  switch (p_keysym) {
    case kKeyTab:
      if (t_card != nullptr) {
        if ((Kymodifierstate & kKyModifierStateShift) != 0)
          t_card->focusprev();
        else
          t_card->focusnext();
      }
      return true;
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown: {
      const bool t_forward = p_keysym == kKeyRight || p_keysym == kKeyDown;
      // Round the ring from the focused child until another takes it.
      for (KyControl *t_next = t_forward ? NextChild(t_child) : PreviousChild(t_child); t_next != t_child;
           t_next = t_forward ? NextChild(t_next) : PreviousChild(t_next)) {
        if (!(t_forward ? t_next->focusnext() : t_next->focusprev())) continue;
        t_child->focusout();
        m_focused_child = t_next;
        m_state |= kKyGroupStateFocused;
        t_next->focusin();
        break;
      }
      return true;
    }
    default: {
      m_pending_focus_child = t_child;
      const bool t_used = t_child->keydown(p_text, p_keysym);
      if (m_pending_focus_child == t_child) m_pending_focus_child = nullptr;
      if (t_used) updateradio(t_card != nullptr && t_card->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(t_card)
                                                                                      : nullptr,
                              t_child);
      return t_used;
    }
  }
}

bool KyGroup::keyup(const char *p_text, uint32_t p_keysym) {
  KyControl *t_child = m_focused_child != nullptr ? m_focused_child : m_old_focused_child;
  return t_child != nullptr && t_child->keyup(p_text, p_keysym);
}

// ---------------------------------------------------------------------------
// Mouse

// Under the pointer tool a click goes to the group itself when its children
// cannot be selected one by one.
static bool TakesClicksItself(KyGroup *p_group, uint32_t p_tool) {
  return p_tool == kKyToolPointer && (p_group->getmousechild() == nullptr || !Kyselectgroupedcontrols ||
                                      p_group->getflag(kKyGroupFlagNoSelectGrouped));
}

static KyCard *CardOf(KyObject *p_object) {
  return p_object != nullptr && p_object->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(p_object) : nullptr;
}

bool KyGroup::mousemove(int16_t p_x, int16_t p_y) {
  const uint32_t t_tool = gettool();
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return false;
  if (getflag(kKyObjectFlagDisabled) && t_tool == kKyToolBrowse) return false;
  if (getstate(kKyGroupStateMenuOpen)) return KyObject::mousemove(p_x, p_y);
  if (t_tool != kKyToolBrowse && t_tool != kKyToolHelp && t_tool != kKyToolPointer)
    return KyControl::mousemove(p_x, p_y);
  if (getstate(kKyGroupStateGrab) || getstate(kKyGroupStateScrollDrag) ||
      (t_tool == kKyToolPointer && m_mouse_child == nullptr && getstate(kKyControlStatePressed)))
    return KyControl::mousemove(p_x, p_y);
  setmouseposition(p_x, p_y);

  if (m_mouse_pressed != 0 && m_mouse_child != nullptr && m_mouse_child->mousemove(p_x, p_y)) return true;
  if (scrollbarmousemove(p_x, p_y, m_horizontal_scrollbar, m_vertical_scrollbar)) {
    if (m_mouse_child != nullptr) {
      KyControl *t_old = m_mouse_child;
      m_mouse_child = nullptr;
      t_old->mouseleave();
    }
    return true;
  }
  if (!KyRectangleContainsPoint(m_rect, p_x, p_y)) {
    if (m_mouse_child != nullptr) {
      KyControl *t_old = m_mouse_child;
      m_mouse_child = nullptr;
      t_old->mouseleave();
    }
    return false;
  }
  if (m_children != nullptr) {
    KyControl *t_child = PreviousChild(m_children);
    for (;;) {
      if (t_child->mousemove(p_x, p_y)) {
        if (t_child != m_mouse_child) {
          KyControl *t_old = m_mouse_child;
          m_mouse_child = t_child;
          if (t_old != nullptr) t_old->mouseleave();
          if (!IsGroup(t_child)) {
            t_child->enter();
            t_child->mousemove(p_x, p_y);
          }
        }
        return true;
      }
      if (t_child == m_children) break;
      t_child = PreviousChild(t_child);
    }
  }
  if (m_mouse_child != nullptr) {
    KyControl *t_old = m_mouse_child;
    m_mouse_child = nullptr;
    t_old->mouseleave();
  }
  return getflag(kKyObjectFlagOpaque);
}

void KyGroup::mouseleave() {
  m_mouse_pressed = 0;
  KyControl *t_child = m_mouse_child;
  m_mouse_child = nullptr;
  if (t_child != nullptr)
    t_child->mouseleave();
  else if (Kyname_mouseLeave != nullptr)
    message(Kyname_mouseLeave, nullptr, true, false, false);
  m_state &= ~kKyGroupStateChildPressed;
}

void KyGroup::dragstart() {
  if (m_mouse_pressed == 0 ||
      getstate(kKyControlStateHScrollbarPressed | kKyControlStateVScrollbarPressed) ||
      gettool() != kKyToolBrowse)
    return;
  if (m_mouse_child != nullptr)
    m_mouse_child->dragstart();
  else
    KyObject::dragstart();
}

bool KyGroup::mousedown(uint16_t p_button) {
  if (getstate(kKyGroupStateMenuOpen)) return KyObject::mousedown(p_button);
  const uint32_t t_tool = gettool();
  if (t_tool == kKyToolBrowse && scrollbarmousedown(p_button, m_horizontal_scrollbar, m_vertical_scrollbar))
    return true;
  if (TakesClicksItself(this, t_tool)) {
    if (p_button == 1) {
      if (getstate(kKyControlStatePressed)) return false;
      m_state |= kKyControlStatePressed;
      mousedownselect(true);
    } else if (Kyname_mouseDown != nullptr) {
      messagewithnumber(Kyname_mouseDown, p_button);
    }
    return true;
  }
  return pressmousechild(&KyControl::mousedown, p_button);
}

bool KyGroup::pressmousechild(bool (KyControl::*p_press)(uint16_t), uint16_t p_button) {
  if (m_mouse_child == nullptr) return false;
  m_mouse_pressed = 1;
  m_state |= kKyGroupStateChildPressed;
  if (!(m_mouse_child->*p_press)(p_button)) {
    m_mouse_pressed = 0;
    m_state &= ~kKyGroupStateChildPressed;
    return false;
  }
  return true;
}

bool KyGroup::mouseup(uint16_t p_button, bool p_released) {
  if (getstate(kKyGroupStateMenuOpen)) return KyObject::mouseup(p_button, p_released);
  if (getstate(kKyGroupStateGrab)) {
    m_state &= ~kKyGroupStateGrab;
    if (m_mouse_child == nullptr) return false;
    m_mouse_child->mousemove(m_mouse_x, m_mouse_y);
    return m_mouse_child->mouseup(p_button, p_released);
  }
  if (scrollbarmouseup(p_button, m_horizontal_scrollbar, m_vertical_scrollbar)) return true;
  const uint32_t t_tool = gettool();
  if (TakesClicksItself(this, t_tool) && m_mouse_pressed == 0) {
    if (p_button == 1) {
      if (getstate(kKyControlStatePressed)) {
        m_state &= ~kKyControlStatePressed;
        endmoveresize(true, p_released);
      }
    } else {
      KyName *t_message = p_released ? Kyname_mouseRelease : Kyname_mouseUp;
      if (t_message != nullptr) messagewithnumber(t_message, p_button);
    }
    return true;
  }
  m_mouse_pressed = 0;
  m_state &= ~kKyGroupStateChildPressed;
  KyControl *t_child = m_mouse_child;
  if (t_child == nullptr) return false;
  m_pending_focus_child = t_child;
  KyCard *t_card = CardOf(getowningcard());
  if (t_tool != kKyToolPointer) updateradio(t_card, t_child);
  const bool t_used = t_child->mouseup(p_button, p_released);
  // The child's handler may have deleted other children or moved the mouse.
  if (t_tool != kKyToolPointer && m_mouse_child == t_child) updateradio(t_card, t_child);
  return t_used;
}

bool KyGroup::mousedoubledown(uint16_t p_button) {
  if (scrollbarmousedoubledown(p_button, m_horizontal_scrollbar, m_vertical_scrollbar)) return true;
  if (TakesClicksItself(this, gettool())) {
    if (Kyname_mouseDoubleDown != nullptr) messagewithnumber(Kyname_mouseDoubleDown, p_button);
    return true;
  }
  return pressmousechild(&KyControl::mousedoubledown, p_button);
}

bool KyGroup::mousedoubleup(uint16_t p_button) {
  if (scrollbarmousedoubleup(p_button, m_horizontal_scrollbar, m_vertical_scrollbar)) return true;
  if (TakesClicksItself(this, gettool())) {
    if (Kyname_mouseDoubleUp != nullptr) messagewithnumber(Kyname_mouseDoubleUp, p_button);
    return true;
  }
  m_mouse_pressed = 0;
  m_state &= ~kKyGroupStateChildPressed;
  return m_mouse_child != nullptr && m_mouse_child->mousedoubleup(p_button);
}

// ---------------------------------------------------------------------------
// Drawing

void KyGroup::drawborderandlabel(KyDrawContext *p_context) {
  const bool t_border = getflag(kKyObjectFlagShowBorder);
  const bool t_three_d = getflag(kKyObjectFlagThreeD);
  const LabelText t_text = getflag(kKyGroupFlagShowName) ? ShownLabel(this) : LabelText{nullptr, 0, false};
  if (t_text.length == 0) {
    if (!t_border) return;
    if (t_three_d)
      draw3d(p_context, m_rect, kKyBevelSunken, m_border_width);
    else
      drawborder(p_context, m_rect, m_border_width);
    return;
  }

  int16_t t_ascent = 0;
  int16_t t_height = 0;
  int16_t t_text_width = 0;
  LabelMetrics(this, t_text, t_ascent, t_height, t_text_width);
  if (t_border) {
    const int32_t t_depth = m_border_width < 2 ? 1 : m_border_width / 2;
    const int32_t t_left = m_rect.x;
    const int32_t t_top = int32_t{m_rect.y} + t_ascent / 2;
    const int32_t t_right = KyRectangleRight(m_rect);
    const int32_t t_bottom = KyRectangleBottom(m_rect);
    const int32_t t_gap_start = t_left + Kygrouplabeloffset + m_border_width;
    const int32_t t_gap_end = t_gap_start + t_text_width + 4;
    // Top edge on both sides of the label's gap, then left, right, bottom.
    const KyRectangle t_top_left = MakeRect(t_left, t_top, t_gap_start - t_left, t_depth);
    const KyRectangle t_top_right = MakeRect(t_gap_end, t_top, t_right - t_gap_end, t_depth);
    const KyRectangle t_left_edge = MakeRect(t_left, t_top, t_depth, t_bottom - t_top);
    const KyRectangle t_right_edge = MakeRect(t_right - t_depth, t_top, t_depth, t_bottom - t_top);
    const KyRectangle t_bottom_edge = MakeRect(t_left, t_bottom - t_depth, t_right - t_left, t_depth);
    setforeground(p_context, t_three_d ? kKyColorSlotTop : kKyColorSlotBorder, false, false);
    p_context->fillrect(t_top_left);
    if (!KyRectangleIsEmpty(t_top_right)) p_context->fillrect(t_top_right);
    p_context->fillrect(t_left_edge);
    if (t_three_d) setforeground(p_context, kKyColorSlotBottom, false, false);
    p_context->fillrect(t_right_edge);
    p_context->fillrect(t_bottom_edge);
  }
  setforeground(p_context, kKyColorSlotFore, false, false);
  const int32_t t_x = int32_t{m_rect.x} + Kygrouplabeloffset + m_border_width + 2;
  const int32_t t_y = int32_t{m_rect.y} + m_border_width / 2 - 2 + t_ascent;
  p_context->drawtext(ClampCoordinate(t_x), ClampCoordinate(t_y), t_text.chars, t_text.length, m_font, false,
                      t_text.unicode);
}

void KyGroup::draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool) {
  bool t_began = false;
  if (!p_isolated) {
    p_context->setopacity(static_cast<uint8_t>(m_opacity * 255u / 100u));
    p_context->setink(m_ink);
    if (m_bitmap_effects != nullptr)
      t_began = p_context->beginwitheffects(m_bitmap_effects, m_rect);
    else
      t_began = p_context->begin(m_ink != kInkSrcCopy);
    // Nothing shows through effects or a group that cannot be opened.
    if (!t_began) return;
  }

  bool t_was_opaque = false;
  const bool t_filled = getflag(kKyObjectFlagOpaque);
  if (t_filled) {
    setforeground(p_context, kKyColorSlotBack, false, false);
    p_context->fillrect(p_isolated ? p_dirty : m_rect);
    t_was_opaque = p_context->exchangeopaque(true);
  }

  const KyRectangle t_children_dirty = KyRectangleIntersect(p_dirty, getvisiblerect());
  if (m_children != nullptr && !KyRectangleIsEmpty(t_children_dirty)) {
    KyControl *t_child = m_children;
    do {
      t_child->redraw(p_context, t_children_dirty);
      t_child = NextChild(t_child);
    } while (t_child != m_children);
  }
  if (t_filled) p_context->exchangeopaque(t_was_opaque);

  const KyRectangle t_inside = KyRectangleIntersect(p_dirty, m_rect);
  if (KyControl *t_h = m_horizontal_scrollbar) t_h->redraw(p_context, t_inside);
  if (KyControl *t_v = m_vertical_scrollbar) t_v->redraw(p_context, t_inside);

  p_context->setopacity(255);
  p_context->setink(kInkSrcCopy);
  drawborderandlabel(p_context);
  if (t_began) p_context->end();
  if (getstate(kKyControlStateSelected)) drawselection(p_context);
}
