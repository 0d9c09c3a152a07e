// KyProperty: the expression "the [effective] <property> [of <chunk>]". It
// reads or sets a property of an object or of a text range, a custom
// property, "the number of" objects or text units, a handler-local setting
// of the evaluation context, a global setting of the runtime, or a modified
// time or date form ("the long date").
//
// The node is a dispatcher: object properties are the objects' getprop and
// setprop, chunk properties the chunk's, global settings the catalogue of
// script/global_properties.h, text counting script/chunk_text.h. What stays
// here is the parse of the property phrase, the handler-local settings and
// the resolution of custom and variable-named properties.
//
// Codes: a modifier with "system" adds 2000, with "english" or "working"
// 1000. 357 is a custom property (its name in m_custom_name), 358 a property
// named by a variable's value (resolved at each evaluation). Codes above
// 640 take an optional array key.
//
// Ownership: the node owns its target chunk, its name variable and its key
// expression, and holds one reference to the custom name.
//
// Main thread only.
#ifndef KY_SCRIPT_PROPERTY_H
#define KY_SCRIPT_PROPERTY_H

#include <cstdint>
#include <memory>

#include "script/expression.h"
#include "script/keyword_codes.h"

class KyChunk;
class KyObject;
class KyScriptCursor;
class KyEvalContext;
class KyVariableExpression;
struct KyName;

// Code offsets of modifiers combined with "system", "english" or "working".
enum : uint16_t {
  kKyPropertyModifierEnglishOffset = 1000,
  kKyPropertyModifierSystemOffset = 2000,
  // "working screenrect(s)".
  kKyPropertyWorkingScreenRect = 1008,
  kKyPropertyWorkingScreenRects = 1003,
  // "system" on its own.
  kKyPropertySystemAlone = 2007,
  // Codes above this one take an optional [key].
  kKyPropertyFirstArrayCode = 641,
};

// Parse errors of property expressions.
enum : uint16_t {
  kKyParseErrorPropertyBadModifierFunction = 122,  // a modifier with a function it does not fit
  kKyParseErrorPropertyBadParens = 125,            // "(" without ")" after "tool"
  kKyParseErrorPropertyFunctionNoModifier = 144,   // a function that takes no modifier
  kKyParseErrorPropertyBadAfterModifier = 145,
  kKyParseErrorPropertyNothingAfterModifier = 146,
  kKyParseErrorPropertyBadTarget = 290,
  kKyParseErrorPropertyBadKey = 291,
  kKyParseErrorPropertyNoModifier = 292,           // a property that takes no modifier
  kKyParseErrorPropertyCountNoTarget = 293,        // "the number of lines" at the end of the line
  kKyParseErrorPropertyNothingAfterOf = 294,
  kKyParseErrorPropertyNothingAfterThe = 295,
  kKyParseErrorPropertyNotProperty = 296,
  kKyParseErrorPropertyNoVariable = 297,
  kKyParseErrorPropertyCountBadTarget = 298,       // "the number of lines" followed by another word
};

// Execution errors of property expressions.
enum : uint16_t {
  kKyErrorPropertyCount = 418,
  kKyErrorPropertyKey = 422,
  kKyErrorPropertyNoGlobal = 448,     // with the value
  kKyErrorPropertySetFailed = 449,    // with the value
  kKyErrorPropertyNotBoolean = 452,
  kKyErrorPropertyGetFailed = 456,
  kKyErrorPropertyNotNumber = 457,
  kKyErrorPropertyDiskDisallowed = 679,
};

class KyProperty : public KyExpression {
 public:
  KyProperty();
  ~KyProperty() override;

  // Slot 2, with "the" already read when p_the is set. 1 done; 0 after a
  // parse error, or without an error of its own when a plain word turned out
  // to be no property (the caller tries another reading).
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  // Slot 3: the value into the context.
  bool eval(KyEvalContext &x_context) override;
  // Slot 7: writes the context's value.
  virtual bool set(KyEvalContext &x_context);

  // The final code, the custom name (retained, null for a built-in code)
  // and the key (null when none; retained). Resolves kKyPropertyCustomProperty and
  // kKyPropertyNamedByVariable.
  bool resolvename(KyEvalContext &x_context, KyPropertyCode &r_code, KyName *&r_name, KyName *&r_key);

  // The parsed model, for tests and the commands that look inside.
  uint16_t getcode() const { return m_code; }
  KyChunkType getcountunit() const { return m_count_unit; }
  uint16_t getcountprefix() const { return m_count_prefix; }
  KyChunk *gettarget() const { return m_target.get(); }
  KyFunctionCode getfunction() const { return m_function; }
  bool iseffective() const { return m_effective; }
  KyName *getcustomname() const { return m_custom_name; }
  KyExpression *getcustomkey() const { return m_custom_key.get(); }
  KyVariableExpression *getnamevariable() const { return m_name_variable.get(); }
  // The word was a property keyword used as a variable ("put name into x").
  bool isimplicitvariable() const { return m_name_variable != nullptr && m_code != kKyPropertyNamedByVariable; }

  // The set command's reading, set before parse: a property word without
  // "the" or a target is the setting of that name, never a variable.
  void setstatementmode(bool p_statement) { m_statement = p_statement; }

 private:
  KyParseStatus parsecustom(KyScriptCursor &p_cursor);
  KyParseStatus parsemodifier(KyScriptCursor &p_cursor);
  KyParseStatus parsekey(KyScriptCursor &p_cursor, uint16_t p_missing_error, uint16_t p_bracket_error);
  KyParseStatus parserest(KyScriptCursor &p_cursor, KyName *p_word);
  KyParseStatus parsetarget(KyScriptCursor &p_cursor, bool p_parenthesis);
  KyParseStatus parsecount(KyScriptCursor &p_cursor);
  bool evalfunction(KyEvalContext &x_context);
  bool evallocal(KyEvalContext &x_context, bool &r_handled);
  bool setlocal(KyEvalContext &x_context, bool &r_handled);
  bool evaltarget(KyEvalContext &x_context);
  bool evalcount(KyEvalContext &x_context);
  bool settarget(KyEvalContext &x_context);
  // The bracketed key as a name into r_key (untouched without a key); adds
  // the key error when it cannot be had.
  bool evalcustomkey(KyEvalContext &x_context, KyName *&r_key);
  void adderror(uint16_t p_code);
  void adderrorwithvalue(uint16_t p_code, KyEvalContext &x_context);

  KyChunkType m_count_unit;
  uint16_t m_count_prefix;
  uint16_t m_code;
  std::unique_ptr<KyChunk> m_target;
  KyFunctionCode m_function;
  KyObject *m_script_object;
  std::unique_ptr<KyVariableExpression> m_name_variable;
  bool m_effective;
  bool m_the;
  bool m_statement;
  KyName *m_custom_name;
  std::unique_ptr<KyExpression> m_custom_key;
};

// Handler-local settings: the codes that read and write the evaluation
// context (casesensitive ... useunicode).
bool KyPropertyIsLocalSetting(uint16_t p_code);

#endif
