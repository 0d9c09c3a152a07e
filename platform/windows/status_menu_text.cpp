/*
 * Turns the menu text into a flat array of items linked by parent index, and answers later
 * questions from those links. A parse drops the old items, counts the lines to size the array
 * once, then splits each line into flags, label and pick text before settling its depth and
 * parent. A parent comes before its children in the array, which both the parent search and the
 * walk up for a pick path rely on.
 */
#include "platform/windows/status_menu_text.h"

#include <cstring>

namespace {

KyOwnedBlock<char> CopyText(const char *p_chars, size_t p_length) {
  char *t_copy;
  if (!KyMemoryNewArray(p_length + 1, t_copy)) return nullptr;
  if (p_length != 0) memcpy(t_copy, p_chars, p_length);
  t_copy[p_length] = '\0';
  return KyOwnedBlock<char>(t_copy);
}

// One line (without its line end) into the item; false when out of memory.
bool ParseLine(const char *p_line, size_t p_length, KyStatusMenuItem &r_item) {
  size_t t_at = 0;
  while (t_at < p_length && p_line[t_at] == '\t') t_at++;
  r_item.depth = static_cast<uint32_t>(t_at);
  r_item.enabled = true;
  if (t_at < p_length && p_line[t_at] == '(') {
    // A lone "(" gives a disabled item with empty text. The "(" is skipped before the text is
    // examined, so "(-" is still a separator.
    r_item.enabled = t_at + 1 < p_length && p_line[t_at + 1] == '(';
    t_at++;
  }
  const char *t_text = p_line + t_at;
  size_t t_text_length = p_length - t_at;
  const char *t_bar = static_cast<const char *>(memchr(t_text, '|', t_text_length));
  size_t t_label_length = t_bar != nullptr ? static_cast<size_t>(t_bar - t_text) : t_text_length;
  r_item.separator = t_label_length == 1 && t_text[0] == '-' && t_bar == nullptr;
  r_item.pick = t_bar != nullptr ? CopyText(t_bar + 1, t_text_length - t_label_length - 1)
                                 : CopyText(t_text, t_label_length);
  // Cut only after the pick text is copied: a 300-character label without a "|" shows 256
  // characters but is still picked as all 300.
  if (t_label_length > kKyStatusMenuLabelLimit) t_label_length = kKyStatusMenuLabelLimit;
  r_item.label = CopyText(t_text, t_label_length);
  return r_item.pick && r_item.label;
}

}  // namespace

KyStatusMenu::~KyStatusMenu() { clear(); }

void KyStatusMenu::clear() {
  m_items.reset();
  m_count = 0;
}

bool KyStatusMenu::parse(const char *p_text) {
  clear();
  if (p_text == nullptr || *p_text == '\0') return true;
  uint32_t t_lines = 1;
  // A line end that closes the text starts no further item: "A\nB\n" gives 2, while the blank line
  // in "A\n\nB" counts and gives 3.
  for (const char *t_char = p_text; *t_char != '\0'; t_char++)
    if (*t_char == '\n' && t_char[1] != '\0') t_lines++;
  KyStatusMenuItem *t_items = KyNewArray<KyStatusMenuItem>(t_lines);
  if (t_items == nullptr) return false;
  m_items.reset(t_items);
  const char *t_line = p_text;
  // The open menus: the item owning each depth's submenu.
  for (uint32_t i = 0; i < t_lines; i++) {
    const char *t_end = strchr(t_line, '\n');
    size_t t_length = t_end != nullptr ? static_cast<size_t>(t_end - t_line) : strlen(t_line);
    size_t t_kept = t_length > 0 && t_line[t_length - 1] == '\r' ? t_length - 1 : t_length;
    KyStatusMenuItem &t_item = t_items[i];
    t_item.number = i + 1;
    if (!ParseLine(t_line, t_kept, t_item)) {
      m_count = t_lines;
      clear();
      return false;
    }
    // The parent: the nearest earlier item shallower than this one, its
    // depth clamped to one below the previous item's.
    t_item.parent = -1;
    if (i > 0) {
      // With tab depths 0, 3, 1 the second item is clamped to 1 under item 0; the third stays at
      // 1, passes over its equal and also lands under item 0. The clamped depth is stored because
      // the next line is measured against it.
      uint32_t t_deepest = t_items[i - 1].depth + 1;
      if (t_item.depth > t_deepest) t_item.depth = t_deepest;
      for (int32_t j = static_cast<int32_t>(i) - 1; j >= 0; j--) {
        if (t_items[j].depth < t_item.depth) {
          t_item.parent = j;
          t_items[j].has_submenu = true;
          break;
        }
      }
    } else {
      t_item.depth = 0;
    }
    t_line = t_end != nullptr ? t_end + 1 : t_line + t_length;
  }
  m_count = t_lines;
  return true;
}

uint32_t KyStatusMenu::children(int32_t p_parent, uint32_t *r_indices) const {
  uint32_t t_found = 0;
  for (uint32_t i = 0; i < m_count; i++)
    if (m_items[i].parent == p_parent) r_indices[t_found++] = i;
  return t_found;
}

// The index must be below count(). For "Open" under "File" the first walk adds 5 + 5 = 10 bytes,
// each text bringing one for a bar or the final NUL; the second writes "Open" at 5, the bar at 4
// and "File" at 0.
KyOwnedBlock<char> KyStatusMenu::pickpath(uint32_t p_index) const {
  size_t t_length = 0;
  for (int32_t i = static_cast<int32_t>(p_index); i >= 0; i = m_items[i].parent)
    t_length += strlen(m_items[i].pick.get()) + 1;
  char *t_path;
  if (!KyMemoryNewArray(t_length, t_path)) return nullptr;
  // Written from the item back to the top, so from the end of the buffer.
  size_t t_at = t_length - 1;
  t_path[t_at] = '\0';
  for (int32_t i = static_cast<int32_t>(p_index); i >= 0; i = m_items[i].parent) {
    size_t t_pick = strlen(m_items[i].pick.get());
    t_at -= t_pick;
    memcpy(t_path + t_at, m_items[i].pick.get(), t_pick);
    if (t_at > 0) t_path[--t_at] = '|';
  }
  return KyOwnedBlock<char>(t_path);
}
