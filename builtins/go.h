// go and the window-mode commands (toplevel, modeless, palette, modal,
// sheet, drawer, pulldown, popup, option): moving between cards and stacks
// and opening stack windows in a chosen mode.
//
// Rules kept here:
// - a go lifts the card-search restrictions it takes (marked cards, a
//   background) and the screen locks it takes on every way out, errors
//   included, and gives back the tracing flag it clears;
// - text names a stack to build from its bytes only when it begins with a
//   stack-file header ("KALO" and a version, or the legacy shell header),
//   never because such a header appears somewhere inside it;
// - a mode command leaves the default stack as it found it, except
//   toplevel, which makes the stack opened the default one.
//
// Menus opened from buttons come with the button class; until then a go
// or a mode command that needs a button's menu fails with its error.
//
// Main thread, script fiber only.
#ifndef KY_BUILTINS_GO_H
#define KY_BUILTINS_GO_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/statement.h"

class KyStack;
class KyObject;

enum : uint16_t {
  kKyParseErrorGoBadObject = 150,
  kKyParseErrorGoBadExpression = 151,
  kKyParseErrorGoLevelOrder = 152,
  kKyParseErrorGoBadWord = 153,
  kKyParseErrorGoBadForm = 155,
  kKyParseErrorGoPreposition = 156,
  kKyParseErrorGoBadWindow = 157,
  kKyParseErrorGoExtraReference = 159,
  kKyParseErrorGoNothing = 160,
  kKyParseErrorGoBadMode = 161,
  kKyParseErrorSubwindowBad = 407,
  kKyErrorGoBadSubstack = 72,
  kKyErrorGoBackground = 226,
  kKyErrorGoStack = 228,
  kKyErrorGoWindow = 229,
  kKyErrorGoMenu = 230,
  kKyErrorGoNoLevel = 231,
  kKyErrorSubwindowBad = 582,
  kKyErrorSubwindowButton = 583,
};

// The forms of a go level beyond the chunk forms: the words of the go
// table.
enum : uint16_t {
  kKyGoFormStart = 1,
  kKyGoFormBack = 2,
  kKyGoFormForth = 3,
  kKyGoFormFinish = 4,
  kKyGoFormHome = 5,
  kKyGoFormHelp = 7,
};

// The window mode a mode keyword's statement code stands for; 0 for any
// other code.
uint32_t KyGoModeOfStatement(uint32_t p_code);

// Whether the text begins with a stack-file header.
bool KyGoIsStackData(const KyStringSlice &p_text);

// go ["invisible"] [reference] ["marked"] ["as" mode] ["in" window clause]
// ["without" "dialog"].
class KyGo : public KyStatement {
 public:
  KyGo() = default;
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  struct ParseState;
  KyParseStatus parsetoken(KyScriptCursor &p_cursor, ParseState &x_state, bool &r_stop);
  KyParseStatus parsevalue(KyScriptCursor &p_cursor, ParseState &x_state, KyChunkType p_type);
  KyParseStatus parseobject(KyScriptCursor &p_cursor, ParseState &x_state, uint32_t p_type);
  KyParseStatus parsemode(KyScriptCursor &p_cursor);
  KyParseStatus parsein(KyScriptCursor &p_cursor);
  bool haslevel() const { return m_stacks != nullptr || m_background != nullptr || m_card != nullptr; }

  struct Exec;

  // The stack (or the card, in r_card) a value names; null when none.
  static KyStack *findstack(KyEvalContext &x_context, const KyStringSlice &p_text, uint32_t p_form,
                            KyObject *&r_card, bool &r_built);

  std::unique_ptr<KyChunkLevel> m_stacks;
  std::unique_ptr<KyChunkLevel> m_background;
  std::unique_ptr<KyChunkLevel> m_card;
  std::unique_ptr<KyExpression> m_window;
  uint32_t m_mode = 16;
  bool m_marked = false;
  bool m_visible = true;
  bool m_this_window = false;
};

// The nine mode commands: keyword object ["at" point] ["in" window]
// ["aligned" ["to"] alignment].
class KySubwindow : public KyStatement {
 public:
  explicit KySubwindow(uint32_t p_mode) : m_mode(p_mode) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyExecStatus openbutton(KyEvalContext &x_context, KyObject *p_button);
  KyExecStatus openstack(KyEvalContext &x_context, KyStack *p_stack);
  bool findparent(KyEvalContext &x_context, KyStack *p_stack, KyStack *&r_parent);
  bool drawerplace(KyEvalContext &x_context, int32_t &r_edge, int32_t &r_alignment);

  std::unique_ptr<KyChunk> m_target;
  std::unique_ptr<KyExpression> m_at;
  std::unique_ptr<KyExpression> m_window;
  std::unique_ptr<KyExpression> m_aligned;
  uint32_t m_mode;
  bool m_this_stack = false;
};

void KyGoRegisterStatements();

#endif
