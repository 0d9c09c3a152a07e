// The commands that move a value into a place: put (a container or the
// message box), get (the variable "it") and set (a property).
//
// The places belong to the script language: chunk expressions resolve
// containers, property expressions set properties. Until those exist, put
// resolves a bare variable (with subscripts) as its destination and set the
// handler-local settings of the evaluation context; any other destination or
// property still parses, and fails when run with kKyErrorNotAvailable
// followed by the command's own error, never a silent success.
//
// Main thread only.
#ifndef KY_BUILTINS_PUT_H
#define KY_BUILTINS_PUT_H

#include <cstdint>

#include "script/keyword_codes.h"
#include "script/statement.h"

class KyExpression;
class KyVariableExpression;
struct KyName;

// Parse errors.
enum : uint16_t {
  kKyParseErrorChunkBadSource = 35,       // an operand where a destination belongs
  kKyParseErrorChunkNoTarget = 41,        // nothing after the preposition
  kKyParseErrorChunkBadDestination = 44,  // neither an object nor a variable
  kKyParseErrorGetBadValue = 147,
  kKyParseErrorPropertyNoWord = 295,      // nothing after "the"
  kKyParseErrorPropertyNotAProperty = 296,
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
  kKyErrorChunkStore = 85,         // the destination did not take the value
  kKyErrorChunkReadDestination = 96,
  kKyErrorGetBadValue = 223,
  kKyErrorGetStore = 224,          // the value's first line as token
  kKyErrorPropertyNotABoolean = 452,
  kKyErrorPropertyNotANumber = 457,
  kKyErrorPutBadSource = 465,
  kKyErrorPutStore = 466,
  kKyErrorPutNoOutput = 467,       // an output form with no channel here
  kKyErrorSetBadValue = 534,
  kKyErrorSetFailed = 535,         // the value's first line as token
  kKyErrorChunkUnicodeIntoVariable = 766,
};

// The flags of KyPut.
enum : uint8_t {
  kKyPutFlagUnicode = 1,
  kKyPutFlagSameVariable = 2,  // the source names the destination's variable
};

class KyPut : public KyStatement {
 public:
  // Every field zero.
  KyPut();
  ~KyPut() override;

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  // A KyPreposition: 0 plain, 1 after, 4 before, 7 into, 15-20 the output
  // kinds.
  uint8_t getkind() const { return m_kind; }
  uint8_t getflags() const { return m_flags; }
  // Whether the put goes to the message box (no destination).
  bool tomessagebox() const { return m_destination == nullptr && m_pending_word == nullptr; }

 private:
  KyParseStatus parsesource(KyScriptCursor &p_cursor);
  KyParseStatus parsecookie(KyScriptCursor &p_cursor);
  KyParseStatus parsedestination(KyScriptCursor &p_cursor);
  KyExecStatus storeintovariable(KyEvalContext &x_context);
  KyExecStatus putmessagebox(KyEvalContext &x_context);
  uint32_t messageboxmode() const;

  KyExpression *m_source;
  // The destination variable (with subscripts), else null.
  KyVariableExpression *m_destination;
  // A destination that only chunk expressions can resolve: its first word,
  // kept for the error report; null otherwise.
  KyName *m_pending_word;
  uint8_t m_kind;
  uint8_t m_flags;
  KyExpression *m_cookie_name;
  KyExpression *m_cookie_path;
  KyExpression *m_cookie_domain;
  KyExpression *m_cookie_expiry;
  uint8_t m_secure;
  uint8_t m_httponly;
  uint16_t m_destination_line;
  uint16_t m_destination_column;
};

class KyGet : public KyStatement {
 public:
  KyGet();
  ~KyGet() override;

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyExpression *m_value;
  KyVariableExpression *m_it;
};

class KySet : public KyStatement {
 public:
  KySet();
  ~KySet() override;

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  // The property's code (kKyPropertyNone for a custom property).
  KyPropertyCode getproperty() const { return m_property; }

 private:
  KyParseStatus parseproperty(KyScriptCursor &p_cursor, bool p_the);
  bool sethandlersetting(KyEvalContext &x_context);

  KyPropertyCode m_property;
  // The property's word, kept for the error report when no setter exists
  // yet (object and custom properties, global settings).
  KyName *m_word;
  KyExpression *m_value;
  uint16_t m_property_line;
  uint16_t m_property_column;
  // An object named after "of": its words are skipped until object
  // properties can be set.
  bool m_has_target;
};

// Registers the put, get and set classes with the statement factory, and
// shows the message box on standard output without a user interface where
// no message box has been installed. Idempotent.
void KyPutRegisterStatements();

#endif
