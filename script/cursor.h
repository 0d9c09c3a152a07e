// KyScriptCursor: the tokenizer and the parse state that every parse
// operation of the script language receives.
//
// A cursor walks one script text byte by byte, using the byte classes of
// script/keywords.h, and yields one token at a time; a parser may give the
// token back (backup), find it in a keyword table (lookup, skiptoken), and
// resolve names to constants and variables of the handler being parsed.
// Parsers that try one reading and fall back to another copy the cursor and
// restore its position (copyposition); nothing is ever re-read from the start.
//
// Invariants:
// - the text ends at its first NUL byte; no operation reads past it, whatever
//   bytes come before it;
// - line is the line of the position; column is 1 plus the bytes between the
//   last line break and the position (a cursor made from a value or a slice
//   counts its first line from 0);
// - the token buffer holds the current identifier, operator or punctuation
//   token lowered with KyCharLower and NUL-terminated; for a number or a
//   quoted string it is empty, so such a token never matches a keyword;
// - the token name is made on request and released by every move.
//
// Main thread only.
#ifndef KY_SCRIPT_CURSOR_H
#define KY_SCRIPT_CURSOR_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "core/string_slice.h"
#include "script/keywords.h"
#include "script/parse_status.h"

struct KyName;
class KyObject;
class KyHandlerList;
class KyHandler;
class KyEvalContext;
class KyExpression;
class KyVariableExpression;

// Parse errors of the tokenizer.
enum : uint16_t {
  kKyParseErrorUnclosedComment = 267,
  kKyParseErrorUnclosedString = 268,
};

class KyScriptCursor {
 public:
  // Reads the text in place; the caller keeps it alive. Line 1, column 1.
  KyScriptCursor(KyObject *p_object, KyHandlerList *p_handler_list, const char *p_text);
  // Over a copy of the context's value (a number gets its text first); the
  // object, handler list and handler are the context's. Line 0, column 0.
  explicit KyScriptCursor(KyEvalContext &p_context);
  // Over a copy of the slice, with no object, list or handler. Line 0, column 0.
  explicit KyScriptCursor(const KyStringSlice &p_text);
  // Shares the other cursor's text and position; no buffer, no token name.
  KyScriptCursor(const KyScriptCursor &p_other);
  KyScriptCursor &operator=(const KyScriptCursor &) = delete;
  ~KyScriptCursor();

  // Moves over blanks, comments and line continuations. Normal when a token
  // starts at the position, end of line at a line end or ";" (not passed),
  // end of script at the end of the text, error for an unclosed block
  // comment (the position is then back at its "/").
  KyParseStatus skipspace();
  // The next token of the current line and its kind (the class of its first
  // byte; "?" counts as an identifier). End of line leaves the position on
  // the line end. Error after adding 267 or 268.
  KyParseStatus nexttoken(KyCharClass &r_kind);
  // nexttoken, passing over line ends.
  KyParseStatus nexttokenanyline(KyCharClass &r_kind);
  // To the start of the next statement: past the next line end, or past the
  // next ";" outside quotes. End of script at the end of the text.
  KyParseStatus skipline();
  // Gives the current token back; a second backup in a row gives back the
  // token before it too, never more.
  KyParseStatus backup();
  // Takes the other cursor's position and scope (not its buffer or name).
  void copyposition(const KyScriptCursor &p_other);

  // The token as written as an interned name, kept until the next move; null
  // only when memory runs out.
  KyName *gettokenname();
  // Finds the lowered token in a keyword table: normal with the row, or no
  // match.
  KyParseStatus lookup(KyKeywordClass p_class, const KyKeywordEntry *&r_entry);
  // Reads the next token and accepts it when it is a keyword of that table
  // with that type and, unless p_which is 0, that code. Otherwise gives it
  // back and answers no match; error, end of line and end of script pass
  // through with nothing given back.
  KyParseStatus skiptoken(KyKeywordClass p_class, KyTokenType p_type, uint16_t p_which);

  // The current identifier as a constant expression (the handler's and the
  // script's constants first, then the built-in ones): normal (the caller
  // takes the new expression over), no match, or error when out of memory.
  // Defined with the literal expressions it makes.
  KyParseStatus lookupconstant(std::unique_ptr<KyExpression> &r_expression);
  // Whether lookupconstant would find one.
  bool namesconstant();
  // A new variable reference for a name in the scope being parsed: normal
  // when found, else no match.
  KyParseStatus findvariable(KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference);
  // As findvariable, else a new local (a script local outside a handler)
  // holding the initial value's text: normal, or error when none was made.
  KyParseStatus findorcreatevariable(KyName *p_name, KyName *p_initial,
                                     std::unique_ptr<KyVariableExpression> &r_reference);
  // As findvariable, else a new implicit local holding its own name.
  KyParseStatus findorcreateimplicitvariable(KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference);

  // The expression parser and its two tree operations; defined with it.
  // The tree goes to r_root, which owns it (also the partial tree of a
  // failure); x_current borrows a node of it.
  KyParseStatus parseexpression(bool p_single_operand, bool p_comma_allowed, std::unique_ptr<KyExpression> &r_root);
  void insertfactor(std::unique_ptr<KyExpression> p_node, KyExpression *&x_current,
                    std::unique_ptr<KyExpression> &x_root);
  // The node as placed, or null (the node deleted) when there is no left
  // operand.
  KyExpression *insertoperator(std::unique_ptr<KyExpression> p_node, KyExpression *&x_current,
                               std::unique_ptr<KyExpression> &x_root);

  // Where a parse operation records itself: the line, and the column less the
  // bytes from the previous token's start to the position, at least 1.
  void getparseposition(uint16_t &r_line, uint16_t &r_column) const;

  KyObject *getobject() const { return m_object; }
  KyHandlerList *gethandlerlist() const { return m_handler_list; }
  KyHandler *gethandler() const { return m_handler; }
  void sethandler(KyHandler *p_handler) { m_handler = p_handler; }
  uint16_t getline() const { return m_line; }
  uint16_t getcolumn() const { return m_column; }
  // The token as written; for a quoted string the text between the quotes.
  const KyStringSlice &gettoken() const { return m_token; }
  // The lowered token, NUL-terminated (empty for numbers and strings).
  KyStringSlice gettokenbuffer();
  // While set, a backslash inside a quoted string escapes the byte after it
  // (the parameters of format, matchText and matchChunk).
  void setescapes(bool p_escapes) { m_escapes = p_escapes; }
  bool getescapes() const { return m_escapes; }
  // Whether an allocation of this thread failed since the cursor (or the
  // one it was copied from) was made. A lookup or a trial reading that ran
  // out of memory answers no match, which may still parse as something
  // else, so whoever started the parse fails it then, whatever it found.
  bool isoutofmemory() const;

 private:
  void releasetokenname();
  void settokenstart(const char *p_start);
  bool copylowered(const char *p_start, uint32_t p_length);
  void clearbuffer();
  bool ensurebuffer();

  KyOwnedBlock<char[]> m_owned_text;  // null when the text belongs to someone else
  KyObject *m_object;
  KyHandlerList *m_handler_list;
  KyHandler *m_handler;
  const char *m_position;
  const char *m_token_start;
  const char *m_previous_token_start;
  KyOwnedBlock<char[]> m_buffer;
  KyStringSlice m_token;
  KyName *m_token_name;
  uint32_t m_buffer_capacity;
  uint32_t m_buffer_length;
  uint16_t m_line;
  uint16_t m_column;
  // Where the current and the previous token began, so that a backup across
  // a line continuation or a block comment restores the line exactly.
  uint16_t m_token_line;
  uint16_t m_token_column;
  uint16_t m_previous_token_line;
  uint16_t m_previous_token_column;
  // The kind of the current token, so that a copied or restored cursor can
  // lower its token again when it is looked up.
  KyCharClass m_token_kind;
  bool m_buffer_valid;
  bool m_escapes;
  // The thread's allocation failure count when the first cursor was made.
  unsigned long m_failures;
};

#endif
