// The commands that move a value into a place: put (a container or the
// message box), get (the variable "it") and set (a property).
//
// The places belong to the script language: a chunk expression (read as a
// destination) resolves put's container: a variable, a chunk of one, an
// object's text or a chunk of it, a URL. Set hands the value to a property
// expression (script/property.h): a handler-local setting, a global
// setting, or a property of an object or of its text.
//
// Main thread only.
#ifndef KY_BUILTINS_PUT_H
#define KY_BUILTINS_PUT_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/keyword_codes.h"
#include "script/property.h"
#include "script/statement.h"
#include "script/variable_expression.h"

// Parse errors (the destination's own are the chunk's, script/chunk.h).
enum : uint16_t {
  kKyParseErrorGetBadValue = 147,
  kKyParseErrorPutBadDestination = 300,
  kKyParseErrorPutBadSource = 301,
  kKyParseErrorPutBadForm = 302,          // a preposition or modifier put cannot take
  kKyParseErrorSetBadValue = 372,
  kKyParseErrorSetBadProperty = 373,
  kKyParseErrorSetBadThe = 374,
  kKyParseErrorSetNoTo = 375,
};

// Execution errors.
enum : uint16_t {
  kKyErrorGetBadValue = 223,
  kKyErrorGetStore = 224,          // the value's first line as token
  kKyErrorPutBadSource = 465,
  kKyErrorPutStore = 466,
  kKyErrorPutNoOutput = 467,       // an output form with no channel here
  kKyErrorSetBadValue = 534,
  kKyErrorSetFailed = 535,         // the value's first line as token
};

// The flags of KyPut.
enum : uint8_t {
  kKyPutFlagUnicode = 1,
  kKyPutFlagSameVariable = 2,  // the source names the destination's variable
  // "put V & E into V" with V a plain variable and E running no script: E
  // is appended to V in place.
  kKyPutFlagAppendSelf = 4,
  // "put A into V" with A arithmetic and V a plain variable: a number A
  // worked out without a context goes straight into V.
  kKyPutFlagNumberInto = 8,
};

class KyPut : public KyStatement {
 public:
  // Every field zero.
  KyPut();

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  // A KyPreposition: 0 plain, 1 after, 4 before, 7 into, 15-20 the output
  // kinds.
  uint8_t getkind() const { return m_kind; }
  uint8_t getflags() const { return m_flags; }
  // Whether the put goes to the message box (no destination).
  bool tomessagebox() const { return m_destination == nullptr; }
  KyChunk *getdestination() const { return m_destination.get(); }

 private:
  // The forms, in the order parse tries them. r_done: the form was found
  // and read (or failed).
  KyParseStatus parsecookieform(KyScriptCursor &p_cursor, bool &r_done);
  KyParseStatus parsenewheaderform(KyScriptCursor &p_cursor, bool &r_done);
  // "unicode" and an output word before the value.
  KyParseStatus parseoutputword(KyScriptCursor &p_cursor);
  // "into", "after" or "before" and the message box or a destination.
  KyParseStatus parseplace(KyScriptCursor &p_cursor);
  KyParseStatus parsesource(KyScriptCursor &p_cursor);
  KyParseStatus parsecookie(KyScriptCursor &p_cursor);
  KyParseStatus parsedestination(KyScriptCursor &p_cursor);
  KyExecStatus store(KyEvalContext &x_context);
  // The kKyPutFlagAppendSelf form; r_done false when V's value is one that
  // concatenation would convert (a number or an array), left to the plain
  // path.
  KyExecStatus appendself(KyEvalContext &x_context, bool &r_done);
  // The kKyPutFlagNumberInto form; r_done false when the number cannot be
  // had so or the variable mirrors or is watched, left to the plain path.
  KyExecStatus putnumber(KyEvalContext &x_context, bool &r_done);
  KyExecStatus putmessagebox(KyEvalContext &x_context);
  uint32_t messageboxmode() const;

  std::unique_ptr<KyExpression> m_source;
  // The container, read as a destination chunk; null for the message box.
  std::unique_ptr<KyChunk> m_destination;
  uint8_t m_kind;
  uint8_t m_flags;
  std::unique_ptr<KyExpression> m_cookie_name;
  std::unique_ptr<KyExpression> m_cookie_path;
  std::unique_ptr<KyExpression> m_cookie_domain;
  std::unique_ptr<KyExpression> m_cookie_expiry;
  uint8_t m_secure;
  uint8_t m_httponly;
};

class KyGet : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_value;
  std::unique_ptr<KyVariableExpression> m_it;
};

class KySet : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  // The property's code (357 for a custom property, 358 for one named by a
  // variable); none before the parse.
  KyPropertyCode getproperty() const;
  KyProperty *getpropertyexpression() const { return m_property.get(); }

 private:
  std::unique_ptr<KyProperty> m_property;
  std::unique_ptr<KyExpression> m_value;
};

// Registers the put, get and set classes with the statement factory, and
// shows the message box on standard output without a user interface where
// no message box has been installed. Idempotent.
void KyPutRegisterStatements();

#endif
