/*
 * Runs a menu item by name, by turning the name into a short script. Parsing keeps the item as an
 * expression, so the name is settled only when the statement runs. Execution then looks the text
 * up in a fixed table and hands the matching script to the current object. Registration ties the
 * statement code to the class, and has to happen before a script can use the statement.
 */
#include "builtins/menu_commands.h"

#include <string>

#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/variable.h"
#include "objects/object.h"
#include "script/cursor.h"

// Names are matched whole, dots included: "find..." is in the table, "find" is not. The number of
// rows has to stay equal to kKyDoMenuItemCount, since the search indexes every slot.
const KyDoMenuItem Kydomenuitems[kKyDoMenuItemCount] = {
    {"new stack...",
     "create stack\nset the mainStack of the topStack to \"Home\"\nmodal \"Stack Properties\""},
    {"open stack...",
     "answer file \"Choose a stack to open...\"\nif it is not empty then\nset the cursor to watch\n"
     "topLevel it\nend if"},
    {"close stack", "close this stack"},
    {"compact stack", "compact stack"},
    {"print card", "print this card"},
    {"print stack...", "print this stack"},
    {"quit hypercard", "quit"},
    {"quit", "quit"},
    {"undo", "undo"},
    {"cut", "cut"},
    {"copy", "copy"},
    {"paste", "paste"},
    {"new card", "create card"},
    {"delete card", "delete this card"},
    {"cut card", "cut this card"},
    {"copy card", "copy this card"},
    {"background", "edit background"},
    {"back", "go back"},
    {"home", "go home"},
    {"help", "help"},
    {"recent", "go recent"},
    {"first", "go to first card"},
    {"prev", "go to prev card"},
    {"next", "go to next card"},
    {"last", "go to last card"},
    {"find...", "modeless \"Find\""},
    {"message", "modeless \"Message Box\""},
    {"bring closer", "set the layer of the selobj to the layer of the selobj+1"},
    {"send farther", "set the layer of the selobj to the layer of the selobj-1"},
    {"new button", "create button"},
    {"new field", "create field"},
    {"new background", "create background"},
};

KyParseStatus KyDoMenu::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return KyStatementParseExpression(p_cursor, m_item, kKyParseErrorDoMenuBadItem) ? kKyParseStatusNormal
                                                                                   : kKyParseStatusError;
}

KyExecStatus KyDoMenu::exec(KyEvalContext &x_context) {
  // A value that can't become a string is reported like a failed evaluation, at the statement's
  // own position.
  if (!m_item->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorDoMenuBadItem, m_line, m_column);
    return kKyExecStatusError;
  }
  const KyStringSlice t_text = x_context.gettextorempty();
  // Counts from 31 down to 0; testing before the decrement keeps the unsigned index from wrapping.
  // If a name stood in two rows, the later one would win.
  for (uint32_t i = kKyDoMenuItemCount; i-- > 0;) {
    if (!t_text.isequalto(KyStringSliceFromCString(Kydomenuitems[i].name))) continue;
    // The item's script runs on its own: its failure is not the handler's.
    if (x_context.getobject() != nullptr)
      x_context.getobject()->doscript(KyStringSliceFromCString(Kydomenuitems[i].script));
    return kKyExecStatusNormal;
  }
  std::string t_message = "doMenu \"" + std::string(t_text.chars, t_text.length) + "\" not implemented";
  // A copy: the message outlives this statement's text.
  if (Kyresult != nullptr) Kyresult->getvalue().setstring(KyStringSliceFromCString(t_message.c_str()));
  return kKyExecStatusNormal;
}

void KyMenuCommandsRegisterStatements() { KyRegisterStatement(kKyStatementDoMenu, KyStatementMake<KyDoMenu>); }
