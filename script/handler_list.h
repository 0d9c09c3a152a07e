// KyHandlerList: the parsed form of one object's script: its handlers in six
// arrays by kind, its script-local variables, its declared globals and its
// constants.
//
// Rules kept here:
// - the script parse makes handlers of handler lines, runs "constant",
//   "global" and "local" lines as script-level declarations, and skips every
//   other line unread, so text between handlers is free; only a lexical
//   error on a line's first token stops it;
// - of two handlers of one kind and name (caseless) the first wins;
// - after a successful parse each array is sorted by the caseless key of the
//   handler names, and findhandler is a binary search in that same order:
//   comparing keys, never texts;
// - a script local is implicit when it was made with no initial value (an
//   unknown word met while no handler was parsed); a handler's lookup skips
//   implicit script locals. A "local" line therefore passes an initial value
//   name, the empty name when none is written;
// - with Kypreservevariables a re-parse keeps the values of the script
//   locals declared again under the same name; in a behavior's script the
//   copies its users hold follow them, and any other parse drops those
//   copies;
// - references to script locals carry the local's index, so that a script
//   running as a behavior reaches the copies of the object it runs for.
//
// Main thread only.
#ifndef KY_SCRIPT_HANDLER_LIST_H
#define KY_SCRIPT_HANDLER_LIST_H

#include <cstdint>
#include <memory>

#include "script/declarations.h"
#include "script/exec_status.h"
#include "script/handler.h"
#include "script/owned_array.h"
#include "script/parse_status.h"

struct KyName;
class KyObject;
class KyEvalContext;
class KyExpression;
class KyVariable;
class KyVariableExpression;
class KyScriptCursor;
struct KyKeywordEntry;

// Parse errors of the script level.
enum : uint16_t {
  kKyParseErrorLineStart = 163,      // a lexical error on a line's first token
  kKyParseErrorBadHandler = 165,     // a handler failed, or "private" misused
  kKyParseErrorBadDeclaration = 172,
};

enum : uint32_t { kKyHandlerKindCount = 6 };

// The global property preserveVariables.
extern bool Kypreservevariables;

class KyHandlerList {
 public:
  KyHandlerList();
  ~KyHandlerList();
  KyHandlerList(const KyHandlerList &) = delete;
  KyHandlerList &operator=(const KyHandlerList &) = delete;

  // Deletes the handlers, destroys the script locals, forgets the declared
  // globals (they stay as globals) and releases the constants.
  void reset();
  // The whole script into handlers; true when every line parsed. After a
  // failure the handlers parsed so far stay, unsorted, and the caller
  // discards the list. The text ends at its first NUL.
  bool parse(KyObject *p_object, const char *p_text);
  // As above for a text that may hold NUL bytes (NUL-terminated at its
  // length): a NUL before the end would end the script silently, losing
  // the handlers after it, so it is a lexical error at its place instead.
  bool parse(KyObject *p_object, const KyStringSlice &p_text);

  // Normal with the handler, or handler not found. Private handlers are
  // found too; the message path skips them itself.
  KyExecStatus findhandler(KyHandlerKind p_kind, KyName *p_name, KyHandler *&r_handler) const;

  // Normal with a new reference the caller owns, or no match.
  KyParseStatus findvariable(KyName *p_name, bool p_skip_implicit, std::unique_ptr<KyVariableExpression> &r_reference);
  // Appends a script local (see the file comment) and references it; error
  // only when memory runs out. p_in_handler: made while a handler was being
  // parsed or run (not by a script-level "local" line).
  KyParseStatus newvariable(KyName *p_name, KyName *p_initial, std::unique_ptr<KyVariableExpression> &r_reference,
                            bool p_in_handler);
  // A literal of a script constant's value, or no match.
  KyParseStatus findconstant(KyName *p_name, std::unique_ptr<KyExpression> &r_expression);
  KyName *findconstantvalue(KyName *p_name) const;
  bool addconstant(KyName *p_name, KyName *p_value);
  // Unless declared already: finds or makes the global and appends it.
  bool addglobal(KyName *p_name);
  // The script locals' names, comma-separated, appended to the context.
  bool listlocals(KyEvalContext &x_context);

  uint16_t getglobalcount() const { return m_declarations.getglobalcount(); }
  KyName *getglobalname(uint16_t p_index) const;
  KyVariable *getglobal(uint16_t p_index) const { return m_declarations.getglobal(p_index); }
  bool hasglobal(KyVariable *p_variable) const { return m_declarations.hasglobal(p_variable); }

  uint16_t gethandlercount(KyHandlerKind p_kind) const;
  KyHandler *gethandler(KyHandlerKind p_kind, uint16_t p_index) const;
  uint16_t getlocalcount() const { return m_nlocals; }
  // The script local at an index, or null.
  KyVariable *getlocal(uint16_t p_index) const;
  // The initial value a script local was declared with; null for an
  // implicit one (and out of range).
  KyName *getlocalinitial(uint16_t p_index) const {
    return p_index < m_nlocals && m_local_initials != nullptr ? m_local_initials[p_index] : nullptr;
  }
  KyObject *getobject() const { return m_object; }

 private:
  KyParseStatus parsehandler(KyScriptCursor &x_cursor, const KyKeywordEntry *p_entry);
  // False (the handler deleted) for a second handler of a kind and name, or
  // when out of memory.
  bool appendhandler(std::unique_ptr<KyHandler> p_handler);
  void sorthandlers();
  void destroylocals(KyVariable *p_first);
  KyVariable *takesetaside(KyName *p_name);
  bool preparebehaviormap();
  void notebehaviormap(KyVariable *p_variable, uint16_t p_index);
  void freebehaviormap();

  KyOwnedArray<KyHandler> m_handlers[kKyHandlerKindCount];
  KyObject *m_object;
  // Script locals in declaration order, and an index over them.
  KyVariable *m_first_local;
  KyOwnedBlock<KyVariable *[]> m_local_index;
  KyOwnedBlock<KyName *[]> m_local_initials;  // null entries: implicit
  KyDeclarations m_declarations;
  // Script locals set aside by a re-parse under preserveVariables.
  KyVariable *m_set_aside;
  // While such a parse of a behavior's script runs: the old script locals
  // by index and the new index of each (-1 until declared again), so that
  // the copies the behavior's users hold can follow them.
  KyOwnedBlock<KyVariable *[]> m_old_locals;
  KyOwnedBlock<int32_t[]> m_old_map;
  uint16_t m_old_count;
  uint16_t m_nlocals;
};

// KyBehaviorLocals: what a parse tells the behavior table (the object
// model's) when the script is a behavior's. Main thread only.
// - isbehavior: whether other objects use the object as their behavior.
// - droplocals: the script locals were made anew; the users' copies are
//   dropped.
// - remaplocals: the script locals were kept (preserveVariables); the
//   users' copies follow p_map (old index to new, -1 gone), and p_initials
//   are the new ones' initial values.
class KyBehaviorLocals {
 public:
  virtual ~KyBehaviorLocals() = default;
  virtual bool isbehavior(KyObject *p_object) = 0;
  virtual void droplocals(KyObject *p_object) = 0;
  virtual void remaplocals(KyObject *p_object, const int32_t *p_map, uint32_t p_old_count, KyName *const *p_initials,
                           uint32_t p_new_count) = 0;
};

#endif
