// The expression parser on arbitrary bytes: every statement of the text must
// parse to a tree or to a parse error with a line and column, never crash,
// hang or read past the text, and the tree must come apart cleanly. The first
// byte chooses options (single operand, commas allowed, explicitVariables,
// a script scope in which unknown names become variables, escapes); the rest
// is the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error_list.h"
#include "core/names.h"
#include "core/variable.h"
#include "program/wiring.h"
#include "script/cursor.h"
#include "script/expression_parser.h"
#include "script/handler.h"
#include "script/handler_list.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_ready = KyNameTableInitialize() && KyErrorListsCreate();
  if (!s_ready || p_size == 0 || p_size > 1 << 20) return 0;
  Kyparseerrors->clear();
  Kyerrorsignored = false;

  uint8_t t_options = p_data[0];
  std::vector<char> t_text(p_data + 1, p_data + p_size);
  t_text.push_back('\0');
  size_t t_length = strlen(t_text.data());

  KyProgramWire();
  Kyexplicitvariables = (t_options & 4) != 0;
  KyHandlerList *t_list = (t_options & 8) != 0 ? new KyHandlerList : nullptr;

  KyScriptCursor t_cursor(nullptr, t_list, t_text.data());
  t_cursor.setescapes((t_options & 16) != 0);
  // Every round passes at least one byte or ends the text.
  size_t t_bound = 2 * t_length + 16;
  for (size_t t_round = 0;; t_round++) {
    Check(t_round <= t_bound);
    uint16_t t_errors_before = Kyparseerrors->getcount();
    std::unique_ptr<KyExpression> t_root;
    KyParseStatus t_status = t_cursor.parseexpression((t_options & 1) != 0, (t_options & 2) != 0, t_root);
    Check(t_status == kKyParseStatusNormal || t_status == kKyParseStatusError);
    if (t_status == kKyParseStatusNormal) Check(t_root != nullptr);
    // A failure always leaves an error behind (unless the list is full).
    if (t_status == kKyParseStatusError) Check(Kyparseerrors->getcount() > t_errors_before || t_errors_before > 1024);
    if (t_cursor.skipline() == kKyParseStatusEndOfScript) break;
  }
  Check(Kyparseerrors->getcount() <= 1025);

  Kyexplicitvariables = false;
  delete t_list;
  return 0;
}
