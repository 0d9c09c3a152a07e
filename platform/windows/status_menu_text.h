// The status icon's menu text: one item a line, parsed into a flat list in
// line order (items are numbered 1, 2, 3 ... by line).
//
// Rules kept here:
// - Leading tabs give the depth. An item deeper than the one before starts
//   that item's submenu (a jump of several levels counts as one); a
//   shallower one closes submenus back to its depth.
// - A label starting with "(" is disabled; "((" keeps one literal "(" and
//   the item enabled. The first "(" is dropped either way.
// - A label that is exactly "-" is a separator.
// - Text after the first "|" is the pick text; without a "|" the label is.
// - Labels are cut to 256 characters (pick texts are kept whole).
#ifndef KY_PLATFORM_WINDOWS_STATUS_MENU_TEXT_H
#define KY_PLATFORM_WINDOWS_STATUS_MENU_TEXT_H

#include <cstdint>

#include "core/memory.h"

enum : uint32_t { kKyStatusMenuLabelLimit = 256 };

struct KyStatusMenuItem {
  // 1 for the first line.
  uint32_t number;
  uint32_t depth;
  // The index of the item whose submenu holds this one, -1 at the top.
  int32_t parent;
  bool enabled;
  bool separator;
  // Some later item is in this one's submenu.
  bool has_submenu;
  // NUL-terminated copies.
  KyOwnedBlock<char> label;
  KyOwnedBlock<char> pick;
};

class KyStatusMenu {
 public:
  KyStatusMenu() = default;
  ~KyStatusMenu();
  KyStatusMenu(const KyStatusMenu &) = delete;
  KyStatusMenu &operator=(const KyStatusMenu &) = delete;

  // Replaces what was parsed before; false (and empty) when out of memory.
  bool parse(const char *p_text);
  uint32_t count() const { return m_count; }
  const KyStatusMenuItem &item(uint32_t p_index) const { return m_items[p_index]; }
  // The items directly in a menu (-1 the top one), in order, into r_indices
  // (room for count()); answers how many.
  uint32_t children(int32_t p_parent, uint32_t *r_indices) const;
  // The pick texts from the top menu down to the item, joined by "|"; empty
  // when out of memory.
  KyOwnedBlock<char> pickpath(uint32_t p_index) const;

 private:
  void clear();

  std::unique_ptr<KyStatusMenuItem[]> m_items;
  uint32_t m_count = 0;
};

#endif
