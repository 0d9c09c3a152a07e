// A button's menu built from arbitrary menu text: the first byte picks the
// menu mode, the encoding and the menuHistory asked for; the rest is the
// text. Every stack the builder makes holds its items inside its frame,
// cascades nest through their headers only, menuHistory stays within the
// lines, and the button lets every stack go again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "controls/button.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "program/wiring.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

const char *const kModes[] = {"pulldown", "popup", "option", "cascade", "combobox", "tabbed", "", "pulldown"};

uint32_t CheckStack(KyStack *p_menu, uint32_t p_depth) {
  Check(p_depth < 40);
  KyCard *t_card = static_cast<KyCard *>(p_menu->getcurrentcard());
  Check(t_card != nullptr);
  const KyRectangle &t_frame = p_menu->getrect();
  uint32_t t_items = 0;
  for (uint32_t i = 1; t_card->getcontrolbynumber(i) != nullptr; i++) {
    KyControl *t_item = t_card->getcontrolbynumber(i);
    const KyRectangle &t_rect = t_item->getrect();
    Check(t_rect.x >= 0 && t_rect.y >= 0);
    Check(t_rect.x + t_rect.width <= t_frame.width || t_frame.width == 0xFFFF);
    Check(t_rect.y + t_rect.height <= t_frame.height || t_frame.height == 0xFFFF);
    t_items++;
    KyButton *t_button = KyButtonOf(t_item);
    if (t_button == nullptr || t_button->getmenustack() == nullptr) continue;
    Check(t_button->getmenumode() == kKyMenuModeCascade);
    Check(t_button->getmenustack()->getparent() == t_button);
    t_items += CheckStack(t_button->getmenustack(), p_depth + 1);
  }
  return t_items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Menus reach the build mode and the text layer through the program's seams.
  static bool s_ready = (KyProgramWire(), KyNameTableInitialize() && KyNamesInitialize());
  if (!s_ready || size < 1 || size > 1 << 14) return 0;
  // Menus are built over the program's own wiring.
  KyProgramWire();
  const uint8_t t_pick = data[0];
  const bool t_unicode = (t_pick & 0x80) != 0;
  const KyStringSlice t_text = KyStringSliceMake(reinterpret_cast<const char *>(data + 1), static_cast<uint32_t>(size - 1));

  KyButton t_button;
  t_button.setrect(KyRectangle{0, 0, 120, 24});
  Check(t_button.setstringprop(kKyPropertyStyle, KyStringSliceFromCString("menu")) == kKyExecStatusNormal);
  Check(t_button.setstringprop(kKyPropertyMenuMode, KyStringSliceFromCString(kModes[t_pick & 7])) ==
        kKyExecStatusNormal);
  if (t_button.setstringprop(t_unicode ? kKyPropertyUnicodeText : kKyPropertyText, t_text) != kKyExecStatusNormal)
    return 0;
  if (t_button.findmenu()) {
    Check(t_button.getmenustack()->getparent() == &t_button);
    CheckStack(t_button.getmenustack(), 0);
  }
  for (uint32_t t_history : {1u, (t_pick >> 3) & 15u, 40000u}) {
    char t_number[16];
    snprintf(t_number, sizeof t_number, "%u", t_history);
    Check(t_button.setstringprop(kKyPropertyMenuHistory, KyStringSliceFromCString(t_number)) == kKyExecStatusNormal);
    KyEvalContext t_value;
    Check(t_button.getprop(0, kKyPropertyMenuHistory, t_value, false) == kKyExecStatusNormal);
    Check(t_value.ensurenumber() && t_value.getnumber() <= 0xFFFF);
  }
  // A new size builds the menu again; destruction lets it go.
  t_button.setrect(KyRectangle{0, 0, 60, 24});
  return 0;
}
