// The status icon's menu text parser on arbitrary bytes: every text parses
// into items whose tree is sound (a parent comes before its child, one
// level shallower), labels within their limit, and pick paths that can be
// made for every item.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows/status_menu_text.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size > 1 << 16) return 0;
  // The parser takes a C string: the input up to its first NUL.
  std::string t_text(reinterpret_cast<const char *>(p_data), p_size);
  KyStatusMenu t_menu;
  if (!t_menu.parse(t_text.c_str())) return 0;
  for (uint32_t i = 0; i < t_menu.count(); i++) {
    const KyStatusMenuItem &t_item = t_menu.item(i);
    Check(t_item.number == i + 1);
    Check(strlen(t_item.label.get()) <= kKyStatusMenuLabelLimit);
    if (t_item.parent < 0) {
      Check(t_item.depth == 0);
    } else {
      Check(static_cast<uint32_t>(t_item.parent) < i);
      const KyStatusMenuItem &t_parent = t_menu.item(static_cast<uint32_t>(t_item.parent));
      Check(t_parent.has_submenu && t_parent.depth < t_item.depth);
    }
    KyOwnedBlock<char> t_path = t_menu.pickpath(i);
    Check(t_path != nullptr);
  }
  return 0;
}
