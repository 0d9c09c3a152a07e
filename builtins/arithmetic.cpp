// add, subtract, multiply, divide; combine, split; intersect, union; compact.
#include "builtins/arithmetic.h"

#include <cerrno>
#include <cmath>

#include "builtins/statement_classes.h"
#include "core/array.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "script/chunk_objects.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "services/system.h"

namespace {

// Parses and runs the script commands that do arithmetic on a container, reshape or merge arrays,
// and compact a stack. Each command's parse reads its operands into expressions the statement owns
// and reports mistakes at the cursor; exec evaluates them and reports failures at the position
// marked when parsing began. Exec relies on a parse that succeeded. Parse also finds out whether
// operand and destination are the same variable, so that exec can take its own copy before it
// writes. The registration at the end ties statement codes to classes, and where a class serves
// several codes its constructor picks the behaviour.
constexpr uint32_t kTypeStack = 41;

// The initialisers are positional, so their order must follow the members of KyArithmeticErrors;
// moving a member changes which error a failure reports.
const KyArithmeticErrors kAddErrors = {7, 8, 6, 10, 9, 8, 12, 11, 0};
const KyArithmeticErrors kSubtractErrors = {405, 406, 404, 579, 578, 577, 581, 580, 0};
const KyArithmeticErrors kMultiplyErrors = {253, 254, 252, 334, 333, 332, 336, 335, 337};
const KyArithmeticErrors kDivideErrors = {81, 82, 80, 149, 148, 147, 151, 150, 152};
// Stands in for the table's overflow code when a division fails and the divisor is 0.
constexpr uint16_t kErrorDivideByZero = 153;

// Codes without a case, add among them, get the add table. The tables live as long as the program,
// so a reference to one stays valid.
const KyArithmeticErrors &ErrorsOf(KyStatementCode p_code) {
  switch (p_code) {
    case kKyStatementSubtract:
      return kSubtractErrors;
    case kKyStatementMultiply:
      return kMultiplyErrors;
    case kKyStatementDivide:
      return kDivideErrors;
    default:
      return kAddErrors;
  }
}

// Gives the operator for array destinations. It has the same cases and the same default as
// ErrorsOf, and the two must stay in step.
uint32_t OperatorOf(KyStatementCode p_code) {
  switch (p_code) {
    case kKyStatementSubtract:
      return kKyArrayOperatorMinus;
    case kKyStatementMultiply:
      return kKyArrayOperatorTimes;
    case kKyStatementDivide:
      return kKyArrayOperatorDivide;
    default:
      return kKyArrayOperatorPlus;
  }
}

// Looks at the token read last, so it has to be called after nexttoken and before backup.
bool TokenIs(KyScriptCursor &p_cursor, const char *p_word) {
  KyStringSlice t_word;
  t_word.setcstring(p_word);
  return p_cursor.gettokenbuffer().isequalexact(t_word);
}

// The next token when it is an identifier naming an existing variable: its
// reference with optional subscripts. Otherwise the token is given back and
// r_reference stays null; only a lexical or subscript failure is an error.
KyParseStatus ParseExistingVariable(KyScriptCursor &p_cursor, std::unique_ptr<KyVariableExpression> &r_reference) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  // Without a token there is nothing to give back, so this path reports no match and does not call
  // backup.
  if (t_status != kKyParseStatusNormal) return t_status == kKyParseStatusError ? t_status : kKyParseStatusNoMatch;
  // The position is taken now because parsing the subscripts moves the cursor past the name.
  uint16_t t_line, t_column;
  p_cursor.getparseposition(t_line, t_column);
  KyName *t_name = t_kind == kKyCharClassIdentifier ? p_cursor.gettokenname() : nullptr;
  std::unique_ptr<KyVariableExpression> t_reference;
  // A token that is not an identifier leaves the name null, and the lookup is then skipped.
  if (t_name == nullptr || p_cursor.findvariable(t_name, t_reference) != kKyParseStatusNormal) {
    p_cursor.backup();
    return kKyParseStatusNoMatch;
  }
  t_reference->setposition(t_line, t_column);
  // The reference is handed over only after its subscripts parse, so a failure leaves r_reference
  // untouched.
  if (t_reference->parsesubscripts(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  r_reference = std::move(t_reference);
  return kKyParseStatusNormal;
}

// The variable of the array commands and the optional word after it:
// "with" or "by", and "using" when p_using.
KyParseStatus ParseArrayVariable(KyScriptCursor &p_cursor, std::unique_ptr<KyVariableExpression> &r_variable,
                                 bool p_using) {
  // No match is an error here: unlike the arithmetic destination, these commands do not fall back
  // to a chunk.
  if (ParseExistingVariable(p_cursor, r_variable) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorArrayBadVariable, p_cursor);
    return kKyParseStatusError;
  }
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) {
    KyParseErrorAdd(kKyParseErrorArrayBadPreposition, p_cursor);
    return kKyParseStatusError;
  }
  // The word is optional, and another token is given back for the caller. With p_using false, a
  // "using" is given back too and becomes the start of the next expression.
  if (t_status == kKyParseStatusNormal &&
      !(TokenIs(p_cursor, "with") || TokenIs(p_cursor, "by") || (p_using && TokenIs(p_cursor, "using"))))
    p_cursor.backup();
  return kKyParseStatusNormal;
}

}  // namespace

// The destination is p_variable when there is one, otherwise the variable the chunk refers to. In
// "add x to x" both sides lead to x and the result is true; a value without a variable reference
// gives false.
bool KySameVariable(KyExpression *p_value, KyChunk *p_chunk, KyVariableExpression *p_variable) {
  KyVariableExpression *t_root = p_value != nullptr ? p_value->getvarref() : nullptr;
  if (t_root == nullptr) return false;
  KyVariableExpression *t_destination = p_variable;
  if (t_destination == nullptr && p_chunk != nullptr) t_destination = p_chunk->getvarref();
  return t_destination != nullptr && t_destination->issame(t_root);
}

// ---------------------------------------------------------------------------
// add, subtract, multiply, divide

KyArithmeticCommand::KyArithmeticCommand(KyStatementCode p_code)
    : m_code(p_code), m_errors(ErrorsOf(p_code)), m_variable(nullptr), m_same_variable(false) {}

KyParseStatus KyArithmeticCommand::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // "add 3 to x" and "subtract 3 from x" name the value first, "multiply x by 3" and "divide x by
  // 3" the destination. The steps report their own errors, so the chains below only pass the
  // failure on.
  bool t_value_first = m_code == kKyStatementAdd || m_code == kKyStatementSubtract;
  if (t_value_first) {
    if (parsevalue(p_cursor) != kKyParseStatusNormal || parsepreposition(p_cursor) != kKyParseStatusNormal ||
        parsedestination(p_cursor) != kKyParseStatusNormal)
      return kKyParseStatusError;
  } else {
    if (parsedestination(p_cursor) != kKyParseStatusNormal || parsepreposition(p_cursor) != kKyParseStatusNormal ||
        parsevalue(p_cursor) != kKyParseStatusNormal)
      return kKyParseStatusError;
  }
  // Both sides must be parsed by now, whichever came first.
  m_same_variable = KySameVariable(m_value.get(), m_chunk.get(), m_variable);
  return kKyParseStatusNormal;
}

KyParseStatus KyArithmeticCommand::parsevalue(KyScriptCursor &p_cursor) {
  if (p_cursor.parseexpression(false, true, m_value) == kKyParseStatusNormal) return kKyParseStatusNormal;
  m_value.reset();
  KyParseErrorAdd(m_errors.parse_value, p_cursor);
  return kKyParseStatusError;
}

// Left out, the word there starts the next part.
KyParseStatus KyArithmeticCommand::parsepreposition(KyScriptCursor &p_cursor) {
  KyParseStatus t_status;
  switch (m_code) {
    case kKyStatementAdd:
      t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0);
      break;
    case kKyStatementSubtract:
      t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeFrom, 0);
      break;
    default:
      t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, 0);
      break;
  }
  // No match counts as success, which is what makes the preposition optional.
  if (t_status != kKyParseStatusError) return kKyParseStatusNormal;
  KyParseErrorAdd(m_errors.parse_preposition, p_cursor);
  return kKyParseStatusError;
}

KyParseStatus KyArithmeticCommand::parsedestination(KyScriptCursor &p_cursor) {
  KyParseStatus t_status = ParseExistingVariable(p_cursor, m_own_variable);
  if (t_status == kKyParseStatusNormal) {
    // m_variable is a borrowed pointer, here into m_own_variable and below into m_chunk. It must
    // not outlive or be freed apart from them.
    m_variable = m_own_variable.get();
    return kKyParseStatusNormal;
  }
  // A chunk is tried only when the token was given back. After an error, such as a bad subscript,
  // the cursor has already moved on.
  if (t_status == kKyParseStatusNoMatch) {
    std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(true);
    if (t_chunk != nullptr && t_chunk->parse(p_cursor, false) == kKyParseStatusNormal) {
      m_chunk = std::move(t_chunk);
      // A chunk that is just a variable takes the variable path in exec, the one that can handle
      // arrays.
      if (m_chunk->isvariable()) m_variable = m_chunk->getdestination();
      return kKyParseStatusNormal;
    }
  }
  KyParseErrorAdd(m_errors.parse_destination, p_cursor);
  return kKyParseStatusError;
}

// Returns the error status so that callers can report and leave in one statement.
KyExecStatus KyArithmeticCommand::fail(uint16_t p_code) const {
  KyExecErrorAdd(p_code, m_line, m_column);
  return kKyExecStatusError;
}

// Sums and differences are returned unchecked; products and quotients must be finite. On false the
// error has already been added, so the caller must not add another.
bool KyArithmeticCommand::compute(double p_destination, double p_value, double &r_result) const {
  switch (m_code) {
    case kKyStatementAdd:
      r_result = p_destination + p_value;
      return true;
    case kKyStatementSubtract:
      r_result = p_destination - p_value;
      return true;
    default:
      break;
  }
  // Both error numbers are cleared first, since a value left by earlier work would look like a
  // failure of this operation.
  KySystemSetErrno(0);
  errno = 0;
  r_result = m_code == kKyStatementMultiply ? p_destination * p_value : p_destination / p_value;
  // 6 / 0 gives infinity and 0 / 0 gives NaN, and both report division by zero. 1e200 * 1e200 also
  // ends as infinity but reports the overflow code.
  if (std::isfinite(r_result) && errno == 0 && KySystemGetErrno() == 0) return true;
  KyExecErrorAdd(m_code == kKyStatementDivide && p_value == 0 ? kErrorDivideByZero : m_errors.overflow, m_line,
                 m_column);
  return false;
}

KyExecStatus KyArithmeticCommand::exec(KyEvalContext &x_context) {
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, x_context);
  if (m_value == nullptr || !m_value->eval(t_value)) return fail(m_errors.value);
  // An array is kept as it is, because an array destination can take one; other values must
  // convert to a number.
  bool t_array_value = t_value.getformat() == kKyValueFormatArray;
  if (!t_array_value && !t_value.ensurenumber()) return fail(m_errors.value);
  // The value may borrow the destination's own storage.
  if (m_same_variable && !t_value.grab()) return fail(m_errors.value);

  if (m_variable != nullptr) {
    KyVariable *t_variable;
    KyVariableValue *t_target;
    if (!m_variable->evalcontainer(x_context, t_variable, t_target)) return fail(m_errors.destination);
    // An array destination takes a number or an array as the value and does the work element by
    // element, without going through compute.
    if (t_target->isarray()) {
      if (!t_target->applytoelements(t_value, OperatorOf(m_code))) return fail(m_errors.array);
      return kKyExecStatusNormal;
    }
    // The destination is a single value from here on, so an array has nothing to pair with.
    if (t_array_value) return fail(m_errors.array_value);
    double t_number;
    if (!t_target->getnumber(x_context, t_number)) return fail(m_errors.destination);
    double t_result;
    // The target is written only after the result is known to be good: dividing x by 0 leaves x as
    // it was.
    if (!compute(t_number, t_value.getnumber(), t_result)) return kKyExecStatusError;
    t_target->setnumber(t_result);
    // evalcontainer can yield a value without a KyVariable; there is then nothing to synchronize.
    if (t_variable != nullptr) t_variable->synchronize(x_context, true);
    return kKyExecStatusNormal;
  }

  // A chunk is read, computed and written back whole: where it holds 7, adding 5 reads 7 and
  // stores 12. Arrays are refused on this path.
  if (t_array_value) return fail(m_errors.array_value);
  KyEvalContext t_current;
  KyEvalContextCopySettings(t_current, x_context);
  if (m_chunk == nullptr || !m_chunk->eval(t_current) || !t_current.ensurenumber())
    return fail(m_errors.destination);
  double t_result;
  if (!compute(t_current.getnumber(), t_value.getnumber(), t_result)) return kKyExecStatusError;
  t_current.setnumber(t_result);
  if (!m_chunk->set(t_current, kKyPrepositionInto)) return fail(m_errors.store);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// combine and split

KyCombine::KyCombine(KyStatementCode p_code) : m_combine(p_code == kKyStatementCombine), m_mode(0) {}

// Leaves m_mode at 0 for delimiters given in the script, 1 for "row", 2 for "column" and 16 for
// "as set".
KyParseStatus KyCombine::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (ParseArrayVariable(p_cursor, m_variable, true) != kKyParseStatusNormal) return kKyParseStatusError;
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusNormal && TokenIs(p_cursor, "column")) {
    m_mode = 2;
  } else if (t_status == kKyParseStatusNormal && TokenIs(p_cursor, "row")) {
    m_mode = 1;
  } else {
    // The token is the start of the delimiter expression, so it goes back before that is parsed.
    if (t_status == kKyParseStatusNormal) p_cursor.backup();
    if (p_cursor.parseexpression(true, false, m_first) != kKyParseStatusNormal) {
      m_first.reset();
      KyParseErrorAdd(kKyParseErrorArrayBadDelimiter, p_cursor);
      return kKyParseStatusError;
    }
    // Here "and" separates two delimiters, although it is looked up as a binary operator.
    if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeBinaryOperator, kKyOperatorAnd) ==
        kKyParseStatusNormal) {
      if (p_cursor.parseexpression(true, false, m_second) != kKyParseStatusNormal) {
        m_second.reset();
        KyParseErrorAdd(kKyParseErrorArrayBadDelimiter, p_cursor);
        return kKyParseStatusError;
      }
    }
  }

  t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAs);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    // "as set" goes with one delimiter given in the script, not with two and not with "row" or
    // "column". The word "set" is read only after those checks pass, and it is found among the
    // commands.
    if (m_second != nullptr || m_mode != 0 ||
        p_cursor.skiptoken(kKyKeywordClassCommand, kKyTokenTypeStatement, kKyStatementSet) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorArrayBadAsSet, p_cursor);
      return kKyParseStatusError;
    }
    // The low four bits stay 0, so delimiters() still evaluates m_first.
    m_mode = 16;
  }
  return kKyParseStatusNormal;
}

// Fills r_first and r_second from the context's settings or from the script's expressions. On
// false the outputs may be partly set and must not be used.
bool KyCombine::delimiters(KyEvalContext &x_context, char &r_first, char &r_second, bool &r_has_second) {
  r_has_second = false;
  r_second = '\0';
  if ((m_mode & 15) == 1) {
    r_first = x_context.getrowdelimiter();
    return true;
  }
  // By column needs both: the column delimiter comes first and the row delimiter second.
  if ((m_mode & 15) == 2) {
    r_first = x_context.getcolumndelimiter();
    r_second = x_context.getrowdelimiter();
    r_has_second = true;
    return true;
  }
  KyExpression *t_expressions[2] = {m_first.get(), m_second.get()};
  char *t_out[2] = {&r_first, &r_second};
  // A missing second expression is skipped and r_second keeps the '\0' set above. The first is
  // present in this mode because parse demands it.
  for (int i = 0; i < 2; i++) {
    if (t_expressions[i] == nullptr) continue;
    KyEvalContext t_text;
    KyEvalContextCopySettings(t_text, x_context);
    // A delimiter is exactly one character: "," passes, while an empty string or ", " fails, as
    // does an array.
    if (!t_expressions[i]->eval(t_text) || t_text.getformat() == kKyValueFormatArray || !t_text.ensurestring() ||
        t_text.getstring().length != 1)
      return false;
    *t_out[i] = t_text.getstring().chars[0];
    if (i == 1) r_has_second = true;
  }
  return true;
}

KyExecStatus KyCombine::exec(KyEvalContext &x_context) {
  char t_first, t_second;
  bool t_has_second;
  KyVariable *t_variable;
  KyVariableValue *t_value;
  // The delimiters come first, so a bad one ends the command before the variable is looked up.
  if (!delimiters(x_context, t_first, t_second, t_has_second) || m_variable == nullptr ||
      !m_variable->evalcontainer(x_context, t_variable, t_value)) {
    KyExecErrorAdd(kKyErrorArrayCommand, m_line, m_column);
    return kKyExecStatusError;
  }
  bool t_done;
  bool t_by_column = (m_mode & 15) == 2;
  // Combine and split mirror each other over the same three layouts; the set forms use the first
  // delimiter alone.
  if (m_combine) {
    if (m_mode == 16)
      t_done = t_value->combineasset(t_first);
    else if (t_by_column)
      t_done = t_value->combinebycolumn(t_first, t_second, x_context);
    else
      t_done = t_value->combine(t_first, t_second, x_context);
  } else {
    if (m_mode == 16)
      t_done = t_value->splitasset(t_first, x_context);
    else if (t_by_column)
      t_done = t_value->splitbycolumn(t_first, t_second, x_context);
    else
      t_done = t_value->split(t_first, t_second, x_context);
  }
  // The value methods tell success from failure and no more, so a failure here is reported as lack
  // of memory whatever its cause.
  if (!t_done) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  if (t_variable != nullptr) t_variable->synchronize(x_context, true);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// intersect and union

KyIntersectCmd::KyIntersectCmd(KyStatementCode p_code) : m_flags(p_code == kKyStatementIntersect ? 1 : 0) {}

// Sets up m_flags for exec: 1 is intersect and its absence union (from the constructor), 4 is
// "recursively", and 2 says that the operand comes from the destination variable itself.
KyParseStatus KyIntersectCmd::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (ParseArrayVariable(p_cursor, m_variable, false) != kKyParseStatusNormal) return kKyParseStatusError;
  KyCharClass t_kind;
  KyParseStatus t_status;
  if (p_cursor.parseexpression(true, false, m_array) != kKyParseStatusNormal) {
    m_array.reset();
    KyParseErrorAdd(kKyParseErrorArrayBadDelimiter, p_cursor);
    return kKyParseStatusError;
  }
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  // "recursively" is optional; another token is given back for whatever follows the command.
  if (t_status == kKyParseStatusNormal) {
    if (TokenIs(p_cursor, "recursively"))
      m_flags |= 4;
    else
      p_cursor.backup();
  }
  // m_array cannot be null here, since a failed parse has already returned.
  KyVariableExpression *t_root = m_array->getvarref();
  if (t_root != nullptr && t_root->issame(m_variable.get())) m_flags |= 2;
  return kKyParseStatusNormal;
}

KyExecStatus KyIntersectCmd::exec(KyEvalContext &x_context) {
  KyEvalContext t_other;
  KyEvalContextCopySettings(t_other, x_context);
  if (m_array == nullptr || !m_array->eval(t_other)) {
    KyExecErrorAdd(kKyErrorArrayCommand, m_line, m_column);
    return kKyExecStatusError;
  }
  // An operand that is not an array counts as no array at all, which makes getarray below yield
  // null.
  if (t_other.getformat() != kKyValueFormatArray) t_other.clear();
  // The operand may share the destination's storage, so it gets an array of its own before the
  // destination is changed; otherwise the loop over one would alter the other.
  if ((m_flags & 2) != 0 && t_other.getformat() == kKyValueFormatArray && !t_other.ownarray()) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  KyVariable *t_variable;
  KyVariableValue *t_value;
  if (!m_variable->evalcontainer(x_context, t_variable, t_value)) {
    KyExecErrorAdd(kKyErrorArrayCommand, m_line, m_column);
    return kKyExecStatusError;
  }
  KyVariableValue *t_array = t_other.getarray();
  // Intersecting or uniting an array with itself changes nothing.
  if (t_array == t_value) return kKyExecStatusNormal;
  bool t_recursive = (m_flags & 4) != 0;
  bool t_done;
  if ((m_flags & 1) != 0) {
    // Nothing is common with a missing array, so intersect empties the destination. Union in the
    // same case leaves it alone and still counts as done.
    if (t_array != nullptr) {
      t_done = t_value->intersect(*t_array, t_recursive);
    } else {
      t_value->setemptystring();
      t_done = true;
    }
  } else {
    t_done = t_array == nullptr || t_value->unionwith(*t_array, t_recursive);
  }
  if (!t_done) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  // Reached by the union that had nothing to add as well, so synchronize runs there too.
  if (t_variable != nullptr) t_variable->synchronize(x_context, true);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// compact

KyParseStatus KyCompact::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // Parse accepts whatever object the chunk may name; that it is a stack can be checked only when
  // the statement runs.
  m_stack = KyMakeOwned<KyChunk>(false);
  if (m_stack == nullptr || m_stack->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCompactBadStack, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// Checks its operand and changes nothing: a stack succeeds, another object or none is an error.
KyExecStatus KyCompact::exec(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  // A zero result and a null object are both treated as no object, so gettype below gets a real
  // one.
  if (m_stack == nullptr || m_stack->getobject(x_context, t_object, t_part, true) == 0 || t_object == nullptr) {
    KyExecErrorAdd(kKyErrorCompactNoObject, m_line, m_column);
    return kKyExecStatusError;
  }
  if (KyChunkObjectsGet().gettype(t_object) != kTypeStack) {
    KyExecErrorAdd(kKyErrorCompactNotStack, m_line, m_column);
    return kKyExecStatusError;
  }
  // No control of this build keeps anything a compaction could give back.
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------

void KyArithmeticRegisterStatements() {
  // The code given here also reaches the constructor. A new arithmetic code needs its own cases in
  // ErrorsOf, OperatorOf, compute and the parse order, or it falls into their defaults. KyCompact
  // serves one code and is made without it.
  KyRegisterStatement(kKyStatementAdd, KyStatementMakeWithCode<KyArithmeticCommand>);
  KyRegisterStatement(kKyStatementSubtract, KyStatementMakeWithCode<KyArithmeticCommand>);
  KyRegisterStatement(kKyStatementMultiply, KyStatementMakeWithCode<KyArithmeticCommand>);
  KyRegisterStatement(kKyStatementDivide, KyStatementMakeWithCode<KyArithmeticCommand>);
  KyRegisterStatement(kKyStatementCombine, KyStatementMakeWithCode<KyCombine>);
  KyRegisterStatement(kKyStatementSplit, KyStatementMakeWithCode<KyCombine>);
  KyRegisterStatement(kKyStatementIntersect, KyStatementMakeWithCode<KyIntersectCmd>);
  KyRegisterStatement(kKyStatementUnion, KyStatementMakeWithCode<KyIntersectCmd>);
  KyRegisterStatement(kKyStatementCompact, KyStatementMake<KyCompact>);
}
