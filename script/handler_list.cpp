// Handler lists: the script parse, the handler arrays and their search, the
// script-level variables and the variable lookup that falls back from a
// handler to its script and to the globals.
#include "script/handler_list.h"

#include <cstring>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/seam.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "script/statement.h"
#include "script/variable_expression.h"

// Turns a script's text into handlers, script locals, globals and constants, then answers lookups
// on them by kind, name or index. A parse sets aside or destroys what the previous one left, then
// goes line by line, passing handler lines to parsehandler and declaration lines to a statement,
// and sorts the handler arrays only if it succeeded. findhandler depends on that sort. The linked
// chain of script locals owns them, while m_local_index and m_local_initials run parallel to it by
// declaration index.
bool Kypreservevariables = false;

namespace {

// The order of handlers within a kind: the identity of the caseless key of
// their names. Sorting and searching use this one order, so no text is
// compared.
uintptr_t KeyOf(KyName *p_name) { return reinterpret_cast<uintptr_t>(KyNameGetKey(p_name)); }

// Strict order with no tie-break: appendhandler has refused equal names, so two handlers in one
// array do not share a key. The order follows the keys' addresses, so it is not alphabetical and
// can differ from run to run.
bool HandlerBefore(const KyHandler &p_left, const KyHandler &p_right) {
  return KeyOf(p_left.getname()) < KeyOf(p_right.getname());
}

// A set-aside variable outlives the names its value may borrow from (the
// initial values, released by reset), so it takes its text over first.
void OwnValueText(KyVariable *p_variable) {
  KyVariableValue &t_value = p_variable->getvalue();
  if (!t_value.hasstring() || p_variable->hasflag(kKyVariableFlagNameValue)) return;
  KyStringSlice t_text = t_value.getstring();
  const char *t_buffer = t_value.getbufferpointer();
  // Text lying wholly inside the value's own buffer is owned already. With a 16-byte buffer at
  // 1000, text at 1004 of length 5 ends at 1009, within 1016, and is left as it is.
  if (t_text.length == 0 || (t_buffer != nullptr && t_text.chars >= t_buffer &&
                             t_text.chars + t_text.length <= t_buffer + t_value.getcapacity()))
    return;
  if (t_value.getformat() == kKyValueFormatBoth)
    t_value.setstringandnumber(t_text, t_value.getrawnumber());
  else
    t_value.setstring(t_text);
}

// The list's own variable serves the object itself; run as a behavior, the
// index picks the running use's copy.
std::unique_ptr<KyVariableExpression> ScriptLocalReference(KyVariable *p_variable, uint16_t p_index) {
  std::unique_ptr<KyVariableExpression> t_reference = KyVariableCopyAsExpression(p_variable);
  if (t_reference != nullptr) t_reference->setbehaviorslot(p_index);
  return t_reference;
}

}  // namespace

KyHandlerList::KyHandlerList()
    : m_object(nullptr),
      m_first_local(nullptr),
      m_set_aside(nullptr),
      m_old_count(0),
      m_nlocals(0) {}

KyHandlerList::~KyHandlerList() {
  reset();
  destroylocals(m_set_aside);
  m_set_aside = nullptr;
  freebehaviormap();
}

// Empties the list but keeps m_object, m_set_aside and the old-to-new map, because parse calls it
// while the last two are in use. The destructor therefore has to free those itself.
void KyHandlerList::reset() {
  for (uint32_t i = 0; i < kKyHandlerKindCount; i++) {
    m_handlers[i].clear();
  }
  // The variables first: their values may borrow the initial values' text.
  destroylocals(m_first_local);
  m_first_local = nullptr;
  for (uint16_t i = 0; i < m_nlocals; i++)
    if (m_local_initials[i] != nullptr) KyNameRelease(m_local_initials[i]);
  m_local_initials.reset();
  m_local_index.reset();
  m_nlocals = 0;
  m_declarations.clear();
}

void KyHandlerList::destroylocals(KyVariable *p_first) {
  while (p_first != nullptr) {
    KyVariable *t_next = p_first->getnext();
    KyVariableFree(p_first);
    p_first = t_next;
  }
}

// ---------------------------------------------------------------------------
// The script parse

bool KyHandlerList::parse(KyObject *p_object, const KyStringSlice &p_text) {
  const char *t_chars = p_text.chars != nullptr ? p_text.chars : "";
  const void *t_nul = p_text.length > 0 ? memchr(t_chars, '\0', p_text.length) : nullptr;
  if (t_nul == nullptr) return parse(p_object, t_chars);
  reset();
  m_object = p_object;
  uint32_t t_offset = static_cast<uint32_t>(static_cast<const char *>(t_nul) - t_chars);
  // Lines as the cursor counts them: LF, CR, and CR LF as one.
  uint32_t t_line = 1, t_line_start = 0;
  for (uint32_t i = 0; i < t_offset; i++) {
    if (t_chars[i] != '\n' && t_chars[i] != '\r') continue;
    if (t_chars[i] == '\r' && i + 1 < t_offset && t_chars[i + 1] == '\n') i++;
    t_line++;
    t_line_start = i + 1;
  }
  if (Kyparseerrors != nullptr) {
    Kyparseerrors->clear();
    Kyparseerrors->addsimple(kKyParseErrorLineStart, static_cast<uint16_t>(t_line < UINT16_MAX ? t_line : UINT16_MAX),
                             static_cast<uint16_t>(t_offset - t_line_start + 1 < UINT16_MAX ? t_offset - t_line_start + 1
                                                                                           : UINT16_MAX));
  }
  return false;
}

bool KyHandlerList::parse(KyObject *p_object, const char *p_text) {
  if (Kyparseerrors != nullptr && !Kyparseerrors->isempty()) Kyparseerrors->clear();
  KyScriptCursor t_cursor(p_object, this, p_text != nullptr ? p_text : "");

  // Under preserveVariables the script locals wait to be declared again.
  destroylocals(m_set_aside);
  m_set_aside = nullptr;
  freebehaviormap();
  KyBehaviorLocals &t_behaviors = KySeam<KyBehaviorLocals>();
  bool t_behavior = p_object != nullptr && t_behaviors.isbehavior(p_object);
  bool t_mapped = false;
  // Order matters here: the values take over their text while the initial values are still held,
  // and the map copies m_local_index before reset frees it. Moving the chain to m_set_aside then
  // keeps reset from destroying the variables.
  if (Kypreservevariables && m_first_local != nullptr) {
    for (KyVariable *t_local = m_first_local; t_local != nullptr; t_local = t_local->getnext())
      OwnValueText(t_local);
    // Without room for the map the users' copies start again.
    t_mapped = t_behavior && preparebehaviormap();
    m_set_aside = m_first_local;
    m_first_local = nullptr;
  }

  reset();
  m_object = p_object;

  bool t_ok = true;
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = t_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusEndOfScript) break;
    if (t_status == kKyParseStatusEndOfLine) {
      if (t_cursor.skipline() == kKyParseStatusEndOfScript) break;
      continue;
    }
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorLineStart, t_cursor);
      t_ok = false;
      break;
    }
    const KyKeywordEntry *t_entry = nullptr;
    if (t_kind == kKyCharClassIdentifier && t_cursor.lookup(kKyKeywordClassHandler, t_entry) == kKyParseStatusNormal &&
        t_entry->type == kKyTokenTypeHandlerStart) {
      // The handler's parse ends at the start of the line after its "end".
      if (parsehandler(t_cursor, t_entry) != kKyParseStatusNormal) {
        t_ok = false;
        break;
      }
      continue;
    }
    if (t_entry != nullptr && t_entry->type == kKyTokenTypeDeclaration) {
      // The statement is parsed but not executed, and it is deleted with this block, so a
      // declaration takes effect through its parse alone.
      std::unique_ptr<KyStatement> t_declaration = KyNewStatement(static_cast<KyStatementCode>(t_entry->which));
      bool t_declared = t_declaration != nullptr && t_declaration->parse(t_cursor) == kKyParseStatusNormal;
      // A declaration ends at its line end; what a failed one left of its
      // line is skipped.
      if (t_declared) continue;
      // Unlike a bad handler or a lexical error, a bad declaration does not stop the parse: its
      // line is skipped and later lines are still read, but the result stays false.
      KyParseErrorAdd(kKyParseErrorBadDeclaration, t_cursor);
      t_ok = false;
    }
    // Anything else between handlers is free text.
    if (t_cursor.skipline() == kKyParseStatusEndOfScript) break;
  }

  // A handler dropped or a word misread for want of memory leaves no error.
  if (t_cursor.isoutofmemory()) t_ok = false;
  // What is still in the chain was not declared again, so its value ends here. m_old_locals may
  // still point at these variables, but only the index map is used after this.
  destroylocals(m_set_aside);
  m_set_aside = nullptr;
  if (t_ok) sorthandlers();
  if (t_behavior) {
    // Copies are remapped only after a successful parse with a map. Old locals a, b, c against a
    // new script declaring c, then a, give the map 1, -1, 0 for two new locals. Otherwise no old
    // index can be matched to a new one, and the users' copies are dropped.
    if (t_ok && t_mapped)
      t_behaviors.remaplocals(p_object, m_old_map.get(), m_old_count, m_local_initials.get(), m_nlocals);
    else
      t_behaviors.droplocals(p_object);
  }
  freebehaviormap();
  return t_ok;
}

// Records the old locals by index before reset discards that index. m_old_count is set last, so it
// stays 0 until both arrays are filled. With no locals or no memory it returns false, and parse
// falls back to dropping the users' copies.
bool KyHandlerList::preparebehaviormap() {
  KyVariable **t_old_locals;
  int32_t *t_old_map;
  if (m_nlocals == 0 || !KyMemoryNewArray(m_nlocals, t_old_locals)) return false;
  m_old_locals.reset(t_old_locals);
  if (!KyMemoryNewArray(m_nlocals, t_old_map)) {
    freebehaviormap();
    return false;
  }
  m_old_map.reset(t_old_map);
  for (uint16_t i = 0; i < m_nlocals; i++) {
    m_old_locals[i] = m_local_index[i];
    m_old_map[i] = -1;
  }
  m_old_count = m_nlocals;
  return true;
}

// Finds the old index by pointer, not by name, which works because a kept variable is the same
// object that was set aside. Without a map, as in a script that is not a behavior's, it does
// nothing.
void KyHandlerList::notebehaviormap(KyVariable *p_variable, uint16_t p_index) {
  if (m_old_map == nullptr) return;
  for (uint16_t i = 0; i < m_old_count; i++)
    if (m_old_locals[i] == p_variable) {
      m_old_map[i] = p_index;
      return;
    }
}

void KyHandlerList::freebehaviormap() {
  m_old_locals.reset();
  m_old_map.reset();
  m_old_count = 0;
}

KyParseStatus KyHandlerList::parsehandler(KyScriptCursor &x_cursor, const KyKeywordEntry *p_entry) {
  uint16_t t_kind = p_entry->which;
  bool t_private = t_kind == kKyHandlerKindPrivate;
  if (t_private) {
    // Only message and function handlers can be private.
    KyCharClass t_next;
    const KyKeywordEntry *t_word = nullptr;
    if (x_cursor.nexttoken(t_next) != kKyParseStatusNormal ||
        x_cursor.lookup(kKyKeywordClassHandler, t_word) != kKyParseStatusNormal ||
        t_word->type != kKyTokenTypeHandlerStart ||
        (t_word->which != kKyHandlerKindMessage && t_word->which != kKyHandlerKindFunction)) {
      KyParseErrorAdd(kKyParseErrorBadHandler, x_cursor);
      return kKyParseStatusError;
    }
    t_kind = t_word->which;
  }
  // appendhandler uses the kind minus 1 as an array index without checking it, so the range is
  // settled here.
  if (t_kind < kKyHandlerKindMessage || t_kind > kKyHandlerKindAfter) {
    KyParseErrorAdd(kKyParseErrorBadHandler, x_cursor);
    return kKyParseStatusError;
  }
  std::unique_ptr<KyHandler> t_handler = KyMakeOwned<KyHandler>(static_cast<KyHandlerKind>(t_kind), t_private);
  if (t_handler == nullptr) {
    KyParseErrorAdd(kKyParseErrorBadHandler, x_cursor);
    return kKyParseStatusError;
  }
  t_handler->sethandlerlist(this);
  bool t_property = t_kind == kKyHandlerKindGetProp || t_kind == kKyHandlerKindSetProp;
  if (t_handler->parse(x_cursor, t_property) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorBadHandler, x_cursor);
    return kKyParseStatusError;
  }
  appendhandler(std::move(t_handler));
  return kKyParseStatusNormal;
}

// The first handler of a kind and name wins; the arrays are not sorted yet,
// so the test is a walk.
bool KyHandlerList::appendhandler(std::unique_ptr<KyHandler> p_handler) {
  KyOwnedArray<KyHandler> &t_array = m_handlers[p_handler->getkind() - 1];
  for (uint32_t i = 0; i < t_array.count(); i++)
    if (KyNameIsEqualTo(t_array.get(i)->getname(), p_handler->getname(), true)) return false;
  // The counts and indexes of handlers are 16 bits.
  return t_array.count() < UINT16_MAX && t_array.append(std::move(p_handler));
}

void KyHandlerList::sorthandlers() {
  for (uint32_t i = 0; i < kKyHandlerKindCount; i++) m_handlers[i].sort(HandlerBefore);
}

// Searches the half-open range from t_low up to t_high, which shrinks on each pass until a key
// matches or nothing is left. r_handler is written only on a match, so a caller has to go by the
// status.
KyExecStatus KyHandlerList::findhandler(KyHandlerKind p_kind, KyName *p_name, KyHandler *&r_handler) const {
  if (p_name == nullptr || p_kind < kKyHandlerKindMessage || p_kind > kKyHandlerKindAfter)
    return kKyExecStatusHandlerNotFound;
  const KyOwnedArray<KyHandler> &t_array = m_handlers[p_kind - 1];
  uintptr_t t_key = KeyOf(p_name);
  uint32_t t_low = 0;
  uint32_t t_high = t_array.count();
  while (t_low < t_high) {
    uint32_t t_middle = t_low + (t_high - t_low) / 2;
    uintptr_t t_middle_key = KeyOf(t_array.get(t_middle)->getname());
    if (t_key < t_middle_key) {
      t_high = t_middle;
    } else if (t_key > t_middle_key) {
      t_low = t_middle + 1;
    } else {
      r_handler = t_array.get(t_middle);
      return kKyExecStatusNormal;
    }
  }
  return kKyExecStatusHandlerNotFound;
}

uint16_t KyHandlerList::gethandlercount(KyHandlerKind p_kind) const {
  if (p_kind < kKyHandlerKindMessage || p_kind > kKyHandlerKindAfter) return 0;
  return static_cast<uint16_t>(m_handlers[p_kind - 1].count());
}

KyHandler *KyHandlerList::gethandler(KyHandlerKind p_kind, uint16_t p_index) const {
  // A kind out of range has a count of 0, so this one test also guards the array index.
  if (p_index >= gethandlercount(p_kind)) return nullptr;
  return m_handlers[p_kind - 1].get(p_index);
}

// ---------------------------------------------------------------------------
// Script-level variables and constants

KyVariable *KyHandlerList::takesetaside(KyName *p_name) {
  KyVariable *t_previous = nullptr;
  for (KyVariable *t_variable = m_set_aside; t_variable != nullptr; t_variable = t_variable->getnext()) {
    if (KyNameIsEqualTo(t_variable->getname(), p_name, true)) {
      if (t_previous == nullptr)
        m_set_aside = t_variable->getnext();
      else
        t_previous->setnext(t_variable->getnext());
      t_variable->setnext(nullptr);
      return t_variable;
    }
    t_previous = t_variable;
  }
  return nullptr;
}

KyParseStatus KyHandlerList::newvariable(KyName *p_name, KyName *p_initial, std::unique_ptr<KyVariableExpression> &r_reference,
                                         bool p_in_handler) {
  // The count is 16-bit: refusing the call at 65535 keeps the increment below from wrapping to 0.
  if (p_name == nullptr || m_nlocals == UINT16_MAX) return kKyParseStatusError;
  // Only a script-level declaration takes back a kept variable; a local made for a handler starts
  // anew even if an old one has the same name.
  KyVariable *t_variable = p_in_handler ? nullptr : takesetaside(p_name);
  bool t_kept = t_variable != nullptr;
  // A kept variable skips this block, so it retains its old value even when the new line gives a
  // different initial value; p_initial is still recorded below.
  if (t_variable == nullptr) {
    if (!KyVariableCreateWithName(p_name, t_variable)) return kKyParseStatusError;
    if (p_initial == nullptr) {
      t_variable->setstring(KyNameGetSlice(p_name));
      t_variable->setflag(kKyVariableFlagNameValue);
    } else {
      t_variable->setstring(KyNameGetSlice(p_initial));
    }
  }

  // If only the first array grows, the count is still the old one, so the extra slot is not read.
  // t_variable is not in the chain yet and has to be freed here.
  if (!KyMemoryReallocate(m_local_index, sizeof(KyVariable *) * (m_nlocals + 1u)) ||
      !KyMemoryReallocate(m_local_initials, sizeof(KyName *) * (m_nlocals + 1u))) {
    KyVariableFree(t_variable);
    return kKyParseStatusError;
  }
  KyName *t_initial = nullptr;
  if (p_initial != nullptr) KyNameRetain(p_initial, t_initial);

  // Appended in declaration order.
  if (m_nlocals == 0)
    m_first_local = t_variable;
  else
    m_local_index[m_nlocals - 1]->setnext(t_variable);
  t_variable->setnext(nullptr);
  m_local_index[m_nlocals] = t_variable;
  m_local_initials[m_nlocals] = t_initial;
  if (t_kept) notebehaviormap(t_variable, m_nlocals);
  m_nlocals++;

  // The local is in the list by now, so a reference that cannot be made leaves it there, to be
  // destroyed by a later reset.
  r_reference = ScriptLocalReference(t_variable, static_cast<uint16_t>(m_nlocals - 1));
  return KyReferenceMade(r_reference.get());
}

// The order decides which name hides another: script locals, declared globals, the msg and each
// variables, names starting with '$', and last the debugger's context. A script local called msg
// therefore hides the built-in one.
KyParseStatus KyHandlerList::findvariable(KyName *p_name, bool p_skip_implicit,
                                          std::unique_ptr<KyVariableExpression> &r_reference) {
  if (p_name == nullptr) return kKyParseStatusNoMatch;
  for (uint16_t i = 0; i < m_nlocals; i++) {
    // A skipped implicit local does not end the search: a declared global of the same name can
    // still match.
    if (p_skip_implicit && m_local_initials[i] == nullptr) continue;
    if (KyNameIsEqualTo(m_local_index[i]->getname(), p_name, true)) {
      r_reference = ScriptLocalReference(m_local_index[i], i);
      return KyReferenceMade(r_reference.get());
    }
  }
  KyVariable *t_declared = m_declarations.findglobal(p_name);
  if (t_declared != nullptr) return KyReferenceToVariable(t_declared, r_reference);
  if (Kymsgvariable != nullptr && KyNameIsEqualTo(p_name, Kyname_msg, true))
    return KyReferenceToVariable(Kymsgvariable, r_reference);
  if (Kyeachvariable != nullptr && KyNameIsEqualTo(p_name, Kyname_each, true))
    return KyReferenceToVariable(Kyeachvariable, r_reference);
  if (KyNameGetCharAtIndex(p_name, 0) == '$') return KyReferenceToEnvironmentGlobal(p_name, r_reference);
  if (Kydebugcontext != kKyDebugContextNone && KyDebugFindInContext(this, p_name, r_reference))
    return kKyParseStatusNormal;
  return kKyParseStatusNoMatch;
}

KyVariable *KyHandlerList::getlocal(uint16_t p_index) const {
  return p_index < m_nlocals ? m_local_index[p_index] : nullptr;
}

bool KyHandlerList::listlocals(KyEvalContext &x_context) {
  // Implicit locals are listed too. A failed append ends the loop, and the names after it are not
  // tried.
  for (uint16_t i = 0; i < m_nlocals; i++)
    if (!x_context.concatname(m_local_index[i]->getname(), kKyConcatDelimiterComma, i == 0)) return false;
  return true;
}

KyName *KyHandlerList::findconstantvalue(KyName *p_name) const { return m_declarations.findconstantvalue(p_name); }

KyParseStatus KyHandlerList::findconstant(KyName *p_name, std::unique_ptr<KyExpression> &r_expression) {
  return KyDeclarations::newliteral(findconstantvalue(p_name), r_expression);
}

bool KyHandlerList::addconstant(KyName *p_name, KyName *p_value) { return m_declarations.addconstant(p_name, p_value); }

bool KyHandlerList::addglobal(KyName *p_name) { return m_declarations.addglobal(p_name); }

KyName *KyHandlerList::getglobalname(uint16_t p_index) const {
  KyVariable *t_global = m_declarations.getglobal(p_index);
  return t_global != nullptr ? t_global->getname() : nullptr;
}
