// The menu item parser on arbitrary bytes, as native and as UTF-16 text, in
// every menu mode: one item per line, every slice inside the text it came
// from (or the parser's own copy), positions within the label.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "controls/menu_item.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

struct Checker : KyMenuItemCallback {
  uint32_t begins = 0;
  uint32_t items = 0;
  uint32_t ends = 0;
  void begin() override { begins++; }
  bool item(KyMenuItem &p_item) override {
    items++;
    const uint32_t t_unit = p_item.is_unicode ? 2 : 1;
    Check(p_item.label.length % t_unit == 0);
    Check(p_item.mnemonic <= p_item.label.length / t_unit);
    Check(p_item.label.length == 0 || p_item.label.chars != nullptr);
    // Touch every byte, so a slice past its buffer shows under the sanitizer.
    volatile uint32_t t_sum = 0;
    for (uint32_t i = 0; i < p_item.label.length; i++) t_sum += static_cast<uint8_t>(p_item.label.chars[i]);
    for (uint32_t i = 0; i < p_item.tag.length; i++) t_sum += static_cast<uint8_t>(p_item.tag.chars[i]);
    for (uint32_t i = 0; i < p_item.accelerator_name.length; i++)
      t_sum += static_cast<uint8_t>(p_item.accelerator_name.chars[i]);
    Check((p_item.modifiers & ~7u) == 0);
    Check(p_item.accelerator_name.length == 0 || KyMenuKeyFromName(p_item.accelerator_name) == p_item.accelerator);
    return true;
  }
  void end(bool) override { ends++; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size > 1 << 16) return 0;
  const uint8_t kModes[] = {kKyMenuModeNone,  kKyMenuModeTabbed,  kKyMenuModePulldown, kKyMenuModePopup,
                            kKyMenuModeOption, kKyMenuModeCascade, kKyMenuModeComboBox};
  const KyStringSlice t_text = KyStringSliceMake(reinterpret_cast<const char *>(p_data), static_cast<uint32_t>(p_size));
  for (uint8_t t_mode : kModes) {
    for (bool t_unicode : {false, true}) {
      Checker t_checker;
      Check(KyMenuParse(t_text, &t_checker, t_unicode, t_mode));
      Check(t_checker.begins == 1 && t_checker.ends == 1);
      uint32_t t_lines = 0;
      const uint32_t t_unit = t_unicode ? 2 : 1;
      const uint32_t t_length = static_cast<uint32_t>(p_size) - static_cast<uint32_t>(p_size) % t_unit;
      for (uint32_t i = 0; i < t_length; i += t_unit)
        if (p_data[i] == '\n' && (!t_unicode || p_data[i + 1] == 0)) t_lines++;
      // A last line without a line feed is an item too.
      const bool t_tail = t_length != 0 && !(p_data[t_length - t_unit] == '\n' && (!t_unicode || p_data[t_length - 1] == 0));
      Check(t_checker.items == t_lines + (t_tail ? 1 : 0));
    }
  }
  return 0;
}
