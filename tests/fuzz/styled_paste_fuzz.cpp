// Arbitrary bytes as the styles of a clipboard or a drop (they come from
// other programs) pasted over the selection of an open field. Whatever
// reads as a styled-text holder must splice in, leave the caret inside the
// text and undo back to the text that was there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "objects/undo_list.h"
#include "program/wiring.h"
#include "script/shared_data.h"
#include "text/field.h"
#include "text/paragraph_ring.h"
#include "text/styled_text.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

std::string Text(KyField &p_field) {
  KyEvalContext t_text;
  Check(p_field.exporttext(0, true, t_text));
  return std::string(t_text.gettextorempty().chars, t_text.gettextorempty().length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_ready = KyNameTableInitialize() && KyNamesInitialize() && KyErrorListsCreate();
  if (!s_ready || p_size > 1 << 16) return 0;
  // The seeds are pickles as the test programs write them.
  Kyswapbytes = false;
  KyProgramWire();
  Kydispatcher = new KyDispatcher();
  KyStack *t_stack = new KyStack();
  t_stack->setname("Target");
  t_stack->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_stack);
  KyCard *t_card = new KyCard();
  t_card->setidfield(t_stack->newid());
  t_stack->appendcard(t_card);
  t_stack->setcurrentcardonly(t_card);
  KyField *t_field = new KyField();
  t_field->setidfield(t_stack->newid());
  t_field->setrect(KyRectangleSet(10, 10, 200, 100));
  t_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain);
  t_field->setflag(true, kKyObjectFlagTraversalOn);
  t_stack->appendcontrol(t_field);
  t_field->setparent(t_stack);
  t_card->newcontrol(t_field);
  Check(t_field->settext(0, KyStringSliceFromCString("alpha beta\ngamma"), false));
  t_field->open();
  t_field->seltext(3, 13, false, false);
  const std::string t_before = Text(*t_field);

  KySharedData *t_styles = KySharedDataCreate(
      KyStringSliceMake(reinterpret_cast<const char *>(p_data), static_cast<uint32_t>(p_size)));
  KyParagraphRing t_ring;
  if (t_styles != nullptr && KyStyledTextUnpickle(t_styles, t_field, t_field, t_ring) && !t_ring.empty()) {
    Kyundos->clear();
    if (t_field->insertparagraphs(std::move(t_ring))) {
      const uint32_t t_caret = t_field->getcaretindex();
      Check(t_caret <= t_field->gettextlength(0));
      Check(Kyundos->undo());
      Check(Text(*t_field) == t_before);
    }
  } else {
    t_ring.clear();
  }
  KySharedDataRelease(t_styles);
  Kyundos->clear();
  Check(!Kyconvertcharset);
  while (t_field->isopen()) t_field->close();
  delete Kydispatcher;
  Kydispatcher = nullptr;
  Kydefaultstack = Kyhomestack = nullptr;
  return 0;
}
