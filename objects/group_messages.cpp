// KyGroup opening and closing: its children and scrollbars with it, and the
// preOpenControl, openControl and closeControl messages nested groups get.
//
// Kept here: children open after the group and close before it; the first
// open clears every focus and mouse reference and refits the rectangle.
#include "objects/group.h"

#include "core/names.h"
#include "objects/group_internal.h"

using ky_group::AsGroup;
using ky_group::ForEachChild;
using ky_group::NextChild;

// Opens and closes a group together with its children and scrollbars. open starts with the base
// control and uses the count it returns to recognise the first open, when references are cleared
// and the rectangle is fitted. openchildren and closechildren are a separate pass that opens
// nothing: they walk down through nested groups and send them the open and close messages.
uint32_t KyGroup::open() {
  const uint32_t t_before = KyControl::open();
  if (!m_children.empty()) {
    KyControl *t_child = m_children.head();
    do {
      // The parent is set before the child opens, so a child that looks upwards while opening
      // finds this group.
      t_child->setparent(this);
      t_child->open();
      t_child = NextChild(t_child);
    } while (t_child != m_children.head());
  }
  if (KyControl *t_h = m_horizontal_scrollbar) {
    t_h->open();
    // A horizontal bar's thickness is its height, a vertical one's its width. With both present,
    // the vertical bar's value is the one kept.
    m_scrollbar_width = t_h->getrect().height;
  }
  if (KyControl *t_v = m_vertical_scrollbar) {
    t_v->open();
    m_scrollbar_width = t_v->getrect().width;
  }
  if (t_before == 0) {
    m_mouse_pressed = 0;
    clearfocusreferences();
    // Runs after the children and scrollbars have opened, because the fit uses the scrollbar width
    // read above.
    computeminrect(false);
    setscrollbarrects();
  }
  return t_before;
}

uint32_t KyGroup::close() {
  if (!isopen()) return 0;
  ForEachChild(m_children.head(), [](KyControl *p_child) { p_child->close(); });
  if (KyControl *t_h = m_horizontal_scrollbar) t_h->close();
  if (KyControl *t_v = m_vertical_scrollbar) t_v->close();
  return KyControl::close();
}

// An outer group gets its message before the groups inside it. A script error stops the walk at
// once and returns false through each level. Controls that are not groups are passed over.
bool KyGroup::openchildren(bool p_preopen) {
  if (m_children.empty()) return true;
  KyControl *t_child = m_children.head();
  do {
    KyGroup *t_group = AsGroup(t_child);
    if (t_group != nullptr) {
      KyName *t_message = p_preopen ? Kyname_preOpenControl : Kyname_openControl;
      const uint8_t t_bit = p_preopen ? kKyScriptBitPreOpenControl : kKyScriptBitOpenControl;
      if (t_message != nullptr && t_group->conditionalmessage(t_bit, t_message) == kKyExecStatusError) return false;
      if (!t_group->openchildren(p_preopen)) return false;
    }
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
  return true;
}

void KyGroup::closechildren() {
  if (m_children.empty()) return;
  KyControl *t_child = m_children.head();
  do {
    KyGroup *t_group = AsGroup(t_child);
    if (t_group != nullptr) {
      // Inner groups are told before the group that holds them, the reverse of openchildren, and
      // the results of the messages are not checked.
      t_group->closechildren();
      if (Kyname_closeControl != nullptr) t_group->conditionalmessage(kKyScriptBitCloseControl, Kyname_closeControl);
    }
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
}
