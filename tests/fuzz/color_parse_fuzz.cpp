// The colour parsers on arbitrary bytes: every text parses or is refused,
// never reading past its length; a refused text leaves the colour as it was,
// and a list either gives every name back or none.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/color_names.h"
#include "core/memory.h"
#include "core/screen.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size > 1 << 16) return 0;
  // A copy of exactly the input's size, so reading past it is caught.
  std::vector<char> t_text(p_data, p_data + p_size);
  KyStringSlice t_slice = KyStringSliceMake(t_text.data(), static_cast<uint32_t>(p_size));

  KyColor t_color = {0x123456, 1, 2, 3, 0};
  char *t_name = nullptr;
  if (!KyScreen::parsecolor(t_slice, t_color, &t_name)) {
    Check(t_name == nullptr && t_color.red == 1 && t_color.green == 2 && t_color.blue == 3);
  } else {
    Check(t_color.flags == kKyColorFlagsAll);
    if (t_name != nullptr) Check(strlen(t_name) == p_size && memcmp(t_name, t_text.data(), p_size) == 0);
  }
  KyMemoryFree(t_name);

  KyColor t_colors[8];
  char *t_names[8];
  bool t_listed = KyScreen::parsecolors(t_slice, t_colors, t_names, 8);
  for (int i = 0; i < 8; i++) {
    if (!t_listed) Check(t_names[i] == nullptr);
    KyMemoryFree(t_names[i]);
  }
  return 0;
}
