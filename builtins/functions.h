// The frame every built-in function class shares: the base KyFunction, one
// class per parse form (the parameters a form reads and how it owns them),
// the table of function keywords with their forms and parse errors, and the
// registration of every function code with the function factory.
//
// A function class of a later group derives from the frame of its form,
// passes its code to the frame's constructor and overrides eval (and destroy
// only when it owns fields of its own). The frame parses; its parse error
// comes from the table by code (KyFunctionFindDescriptor):
//
//   class KyLen : public KyFunctionParams {
//    public:
//     explicit KyLen(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
//     bool eval(KyEvalContext &x_context) override;
//   };
//   KyRegisterFunction(kKyFunctionLen, KyFunctionMake<KyLen>);
//
// Which frame a code uses: KyNewFunctionFrame. A frame's own
// eval fails with kKyErrorNotAvailable (900) at the function's line and
// column with the function's keyword as token: a function whose evaluation
// is not built yet parses fully and never answers a made-up value.
//
// Forms, after the function word (p_the: it came after "the"):
//   none            "the date", "date()"
//   one             "the length of x" (single operand), "length(x)"
//   none or one     "the x", "the x of e" (full expression), "x()", "x(e)"
//   none or one, bracketed   as none or one, but no "of" form after "the"
//   one or two      as one after "the"; else a list of one or two
//   counted         two, three, four or five, six: a list, "the" or not
//   list            KyParameter entries, kept for value, container or variable
//   object          "of" chunk, or "(" chunk ")"
//   optional object as object, or no object ("the x", "x()")
//   and the special forms of expression, target, me, keys, value,
//   intersect, within, measureText, selectedButton and uuid.
// A bracketed list holds at most six expressions; a seventh is 125 and then
// the function's own error.
//
// Failed parses leave nothing owned behind; the expression parser deletes
// the node. Main thread only.
#ifndef KY_BUILTINS_FUNCTIONS_H
#define KY_BUILTINS_FUNCTIONS_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "core/string_slice.h"
#include "script/chunk.h"
#include "script/expression.h"
#include "script/keyword_codes.h"
#include "script/parse_status.h"

class KyEvalContext;
class KyHandler;
class KyParameter;
class KyScriptCursor;

// Parse errors of the frame's forms (the function's own error follows them).
enum : uint16_t {
  kKyParseErrorFunctionNoArgs = 141,       // a form without parameters failed
  kKyParseErrorFunctionBadObject = 142,    // the object chunk of an object form
  kKyParseErrorFunctionTheMe = 242,        // "the me"
  kKyParseErrorFunctionKeys = 209,         // keys: not a board, or a bad operand
  kKyParseErrorFunctionFlushEvents = 135,  // flushEvents: the expression
  kKyParseErrorFunctionIntersect = 202,    // intersect: a chunk, a comma or the expression
  kKyParseErrorFunctionValue = 440,        // value: the expression
  kKyParseErrorFunctionValueObject = 441,  // value: the object chunk
  kKyParseErrorFunctionWithinObject = 451,
  kKyParseErrorFunctionWithinPoint = 452,
  kKyParseErrorFunctionMeasureText = 532,        // measureText: the text operand
  kKyParseErrorFunctionMeasureTextObject = 531,  // measureText: "," and the object
  kKyParseErrorFunctionMeasureTextMode = 533,    // measureText: the third operand
  kKyParseErrorFunctionFamily = 367,             // selectedButton: no "family"
  kKyParseErrorFunctionFamilyObject = 368,       // selectedButton: the object after "of"
  kKyParseErrorFunctionUuid = 524,
};

// Execution errors every function group shares.
enum : uint16_t {
  kKyErrorFunctionProcessDisallowed = 541,
  kKyErrorFunctionDiskDisallowed = 679,
  kKyErrorFunctionNetworkDisallowed = 680,
  kKyErrorFunctionRegistryDisallowed = 682,
};

// The parse forms.
enum KyFunctionForm : uint8_t {
  kKyFunctionFormNone = 0,
  kKyFunctionFormNoneHandler,
  kKyFunctionFormOne,
  kKyFunctionFormOneHandler,
  kKyFunctionFormNoneOrOne,
  kKyFunctionFormNoneOrOneBracketed,
  kKyFunctionFormOneOrTwo,
  kKyFunctionFormCounted,     // a list of minimum to maximum expressions
  kKyFunctionFormList,        // KyParameter chain of at least minimum entries
  kKyFunctionFormObject,
  kKyFunctionFormOptionalObject,
  kKyFunctionFormExpression,  // flushEvents
  kKyFunctionFormTarget,
  kKyFunctionFormMe,
  kKyFunctionFormKeys,
  kKyFunctionFormValue,
  kKyFunctionFormIntersect,
  kKyFunctionFormWithin,
  kKyFunctionFormMeasureText,
  kKyFunctionFormSelectedButton,
  kKyFunctionFormUuid,
};

// One row of the function table: a code, its form, its parse error (0 when
// the form reports only its own), the counts of the counted and list forms,
// and whether its list is read in backslash mode (format, matchText,
// matchChunk).
struct KyFunctionDescriptor {
  KyFunctionCode code;
  KyFunctionForm form;
  uint16_t parse_error;
  uint8_t minimum;
  uint8_t maximum;
  bool backslashes;
};

// The row of a code, or null for a code the table does not list (the math
// functions, the digests, the templates).
const KyFunctionDescriptor *KyFunctionFindDescriptor(KyFunctionCode p_code);
// The parse error of a code, 0 when it has none of its own.
uint16_t KyFunctionGetParseError(KyFunctionCode p_code);

// The base of every built-in function class.
class KyFunction : public KyExpression {
 public:
  explicit KyFunction(KyFunctionCode p_code) : m_code(p_code) {}

  // Fails with 900 at the function's position, the keyword as token.
  bool eval(KyEvalContext &x_context) override;

  KyFunctionCode getcode() const { return m_code; }
  // The code's first keyword ("globalnames" for both of its words).
  const char *getkeyword() const;

  // A bracketed list of p_minimum to p_maximum (at most six) expressions
  // into r_params (p_maximum entries, null past the count); more than six
  // adds 125. Nothing is left owned on failure; the caller adds its own
  // error.
  KyParseStatus parsebracketed(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> *r_params, uint32_t p_minimum,
                               uint32_t p_maximum, uint32_t &r_count);

 protected:
  // The parse error of the code at the cursor's token, when it has one.
  void addparseerror(KyScriptCursor &p_cursor) const;
  // An execution error at the function's line and column.
  void adderror(uint16_t p_code) const;
  // The same with a token.
  void adderror(uint16_t p_code, const KyStringSlice &p_token) const;

  KyFunctionCode m_code;
};

// The form none: "the x" or "x()"; 141 otherwise. Owns nothing.
KyParseStatus KyFunctionParseNoArgs(KyFunction &x_function, KyScriptCursor &p_cursor, bool p_the);

class KyFunctionNoArgs : public KyFunction {
 public:
  explicit KyFunctionNoArgs(KyFunctionCode p_code) : KyFunction(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
};

// The form none, handler: as none, and the handler being parsed is kept
// (not owned; null outside a handler).
class KyFunctionHandlerNoArgs : public KyFunction {
 public:
  explicit KyFunctionHandlerNoArgs(KyFunctionCode p_code) : KyFunction(p_code), m_handler(nullptr) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  KyHandler *gethandler() const { return m_handler; }

 protected:
  KyHandler *m_handler;
};

// The expression-parameter forms: one, one with handler, none or one (with
// or without the "of" form), one or two, the counted lists, flushEvents'
// expression and uuid. Parameters are kept in written order; those a form
// leaves out are null.
class KyFunctionParams : public KyFunction {
 public:
  explicit KyFunctionParams(KyFunctionCode p_code);
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;

  uint32_t getcount() const { return m_count; }
  KyExpression *getparam(uint32_t p_index) const { return p_index < 6 ? m_params[p_index].get() : nullptr; }
  // The handler being parsed, kept by the form one with handler.
  KyHandler *gethandler() const { return m_handler; }

 protected:
  std::unique_ptr<KyExpression> m_params[6];
  uint32_t m_count;
  KyHandler *m_handler;

 private:
  KyParseStatus parseform(KyScriptCursor &p_cursor, bool p_the, const KyFunctionDescriptor &p_row);
  // "the" form: "of" or "on" and one operand (123 or 122).
  KyParseStatus parseofoperand(KyScriptCursor &p_cursor);
};

// The list forms: "(" KyParameter entries ")" with at least the row's
// minimum; failure adds the function's error at its own line and column.
class KyFunctionList : public KyFunction {
 public:
  explicit KyFunctionList(KyFunctionCode p_code) : KyFunction(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  KyParameter *getparameters() const { return m_parameters.get(); }

 protected:
  std::unique_ptr<KyParameter> m_parameters;
};

// The forms object and optional object. The chunk is null only for the
// optional form written without an object.
class KyFunctionObject : public KyFunction {
 public:
  explicit KyFunctionObject(KyFunctionCode p_code) : KyFunction(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  KyChunk *getobjectchunk() const { return m_object.get(); }

 protected:
  std::unique_ptr<KyChunk> m_object;
};

// The parse of the optional object form (selectedChunk, selectedLine,
// selectedLoc, hilitedText): r_object is null when none was written.
KyParseStatus KyFunctionParseObjectParam(KyFunction &x_function, KyScriptCursor &p_cursor, bool p_the,
                                         std::unique_ptr<KyChunk> &r_object);

// target: "the target", "target()", or the bare word, which sets the text
// flag.
class KyFunctionTargetForm : public KyFunction {
 public:
  explicit KyFunctionTargetForm(KyFunctionCode p_code) : KyFunction(p_code), m_text(false) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  bool gettextflag() const { return m_text; }

 protected:
  bool m_text;
};

// me: the bare word only; "the me" is 242. No brackets are read.
class KyFunctionMeForm : public KyFunction {
 public:
  explicit KyFunctionMeForm(KyFunctionCode p_code) : KyFunction(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
};

// keys: one operand, or a board ("the clipboarddata", "the dragdata"),
// whose property code is then kept (0 for the operand form).
class KyFunctionKeysForm : public KyFunction {
 public:
  explicit KyFunctionKeysForm(KyFunctionCode p_code) : KyFunction(p_code), m_board(kKyPropertyNone) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  KyExpression *getoperand() const { return m_operand.get(); }
  KyPropertyCode getboard() const { return m_board; }

 protected:
  std::unique_ptr<KyExpression> m_operand;
  KyPropertyCode m_board;
};

// value: an expression and an optional object chunk; the handler being
// parsed is kept.
class KyFunctionValueForm : public KyFunction {
 public:
  explicit KyFunctionValueForm(KyFunctionCode p_code) : KyFunction(p_code), m_handler(nullptr) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  KyExpression *getexpression() const { return m_expression.get(); }
  KyChunk *getobjectchunk() const { return m_object.get(); }
  KyHandler *gethandler() const { return m_handler; }

 protected:
  std::unique_ptr<KyExpression> m_expression;
  std::unique_ptr<KyChunk> m_object;
  KyHandler *m_handler;
};

// intersect(chunk, chunk [, expression]).
class KyFunctionIntersectForm : public KyFunction {
 public:
  explicit KyFunctionIntersectForm(KyFunctionCode p_code) : KyFunction(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  KyChunk *getfirstobject() const { return m_first.get(); }
  KyChunk *getsecondobject() const { return m_second.get(); }
  KyExpression *getthreshold() const { return m_threshold.get(); }

 protected:
  std::unique_ptr<KyChunk> m_first;
  std::unique_ptr<KyChunk> m_second;
  std::unique_ptr<KyExpression> m_threshold;
};

// within(chunk, operand).
class KyFunctionWithinForm : public KyFunction {
 public:
  explicit KyFunctionWithinForm(KyFunctionCode p_code) : KyFunction(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  KyChunk *getobjectchunk() const { return m_object.get(); }
  KyExpression *getpoint() const { return m_point.get(); }

 protected:
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_point;
};

// measureText(operand, chunk [, operand]) and measureUnicodeText: the
// wide-text flag is set by the code.
class KyFunctionMeasureTextForm : public KyFunction {
 public:
  explicit KyFunctionMeasureTextForm(KyFunctionCode p_code)
      : KyFunction(p_code), m_wide(p_code == kKyFunctionMeasureUnicodeText) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  KyExpression *gettext() const { return m_text.get(); }
  KyChunk *getobjectchunk() const { return m_object.get(); }
  KyExpression *getmode() const { return m_mode.get(); }
  bool getwideflag() const { return m_wide; }

 protected:
  std::unique_ptr<KyExpression> m_text;
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_mode;
  bool m_wide;
};

// selectedButton: "of" [background | card] "family" operand ["of" chunk].
class KyFunctionSelectedButtonForm : public KyFunction {
 public:
  explicit KyFunctionSelectedButtonForm(KyFunctionCode p_code) : KyFunction(p_code), m_background(false) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  KyExpression *getfamily() const { return m_family.get(); }
  KyChunk *getobjectchunk() const { return m_object.get(); }
  bool getbackgroundflag() const { return m_background; }

 protected:
  std::unique_ptr<KyExpression> m_family;
  std::unique_ptr<KyChunk> m_object;
  bool m_background;
};

// A new frame of the code's form (its eval fails with 900); null for a code
// the table does not list or when memory runs out.
std::unique_ptr<KyExpression> KyNewFunctionFrame(KyFunctionCode p_code);

// Makes a class for the factory: KyRegisterFunction(code, KyFunctionMake<T>).
template <class T>
std::unique_ptr<KyExpression> KyFunctionMake(KyFunctionCode p_code);

// Registers the frame of every code of the table that has no class
// registered yet, so later groups may register before or after.
void KyFunctionsRegister();

template <class T>
std::unique_ptr<KyExpression> KyFunctionMake(KyFunctionCode p_code) {
  return KyMakeOwned<T>(p_code);
}

#endif
