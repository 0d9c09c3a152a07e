// KyGroup: making, copying and deleting a group, its label, and the calls it
// passes on to every child (accelerators, card data, fonts, parent scripts).
// The rules are in group.h; the group's other concerns live in the
// group_*.cpp files beside this one.
//
// Kept here: a copy owns copies of the children (ids kept only when asked)
// and of its scrollbars, each with the copy as parent; a label that could
// not be copied is not promised by the flags; a group is not deleted while
// a handler of any of its children, however deep, is running.
#include "objects/group.h"

#include "core/assert.h"
#include "core/error_add.h"
#include "core/memory.h"
#include "core/seam.h"
#include "objects/card_data.h"
#include "objects/control_classes.h"
#include "objects/group_internal.h"
#include "objects/stack.h"

using ky_group::AsGroup;
using ky_group::ChildRingHolds;
using ky_group::ForEachChild;
using ky_group::IsGroup;
using ky_group::NextChild;

KyGroup::KyGroup()
    : m_focused_child(nullptr),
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

  if (!p_source.m_children.empty()) {
    KyControl *t_child = p_source.m_children.head();
    do {
      std::unique_ptr<KyControl> t_copy(IsGroup(t_child)
                                            ? KyNew<KyGroup>(*static_cast<KyGroup *>(t_child), p_keep_ids)
                                            : t_child->clone(false, kKyPlacementAsIs, false));
      if (t_copy != nullptr) {
        if (p_keep_ids) t_copy->setidfield(t_child->getid());
        t_copy->setparent(this);
        m_children.append(std::move(t_copy));
      }
      t_child = NextChild(t_child);
    } while (t_child != p_source.m_children.head());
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
  KY_ASSERT(ChildRingHolds(this));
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
  m_children.clear();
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
  if (!m_children.empty()) {
    KyControl *t_child = m_children.head();
    do {
      t_go_on = t_child->visit(p_style, p_part, p_visitor);
      t_child = NextChild(t_child);
    } while (t_go_on && t_child != m_children.head());
  }
  if (p_style == kKyVisitStyleChildrenFirst) return t_go_on && p_visitor->ongroup(this);
  return t_go_on;
}

// ---------------------------------------------------------------------------
// Passed to every child

void KyGroup::installaccelerators(KyStack *p_stack) {
  ForEachChild(m_children.head(), [&](KyControl *p_child) { p_child->installaccelerators(p_stack); });
}

void KyGroup::removeaccelerators(KyStack *p_stack) {
  ForEachChild(m_children.head(), [&](KyControl *p_child) { p_child->removeaccelerators(p_stack); });
}

// A group keeps no per-card data of its own: its children do, each in its
// own ring, which must never be linked to another's.
KyCardData *KyGroup::getcarddata(uint32_t, bool) { return nullptr; }

// Removing the card's records reaches every child; a record handed to the
// group has no owner among them and goes.
void KyGroup::replacecarddata(uint32_t p_card_id, KyCardData *p_data) {
  std::unique_ptr<KyCardData> t_unowned(p_data);
  if (t_unowned == nullptr)
    ForEachChild(m_children.head(), [&](KyControl *p_child) { p_child->replacecarddata(p_card_id, nullptr); });
}

void KyGroup::compactcarddata() {
  ForEachChild(m_children.head(), [&](KyControl *p_child) { p_child->compactcarddata(); });
}

void KyGroup::resetcarddata(KyCard *p_card) {
  ForEachChild(m_children.head(), [&](KyControl *p_child) { p_child->resetcarddata(p_card); });
}

void KyGroup::recompute() {
  ForEachChild(m_children.head(), [&](KyControl *p_child) { p_child->recompute(); });
}

bool KyGroup::setparentfont(KyFont *p_font) {
  bool t_changed = KyControl::setparentfont(p_font);
  if (!m_children.empty()) {
    KyControl *t_child = m_children.head();
    do {
      if (t_child->setparentfont(m_font)) t_changed = true;
      t_child = NextChild(t_child);
    } while (t_child != m_children.head());
  }
  return t_changed;
}

bool KyGroup::resolveparentscript() {
  if (!KyControl::resolveparentscript()) return false;
  if (m_children.empty()) return true;
  KyControl *t_child = m_children.head();
  do {
    if (!t_child->resolveparentscript()) return false;
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
  return true;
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
  if (getflag(kKyGroupFlagCantDelete) || ChildHandlerRunning(m_children.head())) {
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
