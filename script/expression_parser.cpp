// The expression parser.
//
// State of one parse: the current node (where the next operand or operator
// attaches), whether an operand is expected, whether "the" came just before,
// how many parentheses are open and whether a comma continues the
// expression. Rules enforced here that are easy to miss:
// - a comma outside parentheses ends the expression unless the caller allows
//   commas; inside parentheses it is always the comma operator;
// - a sign is a prefix operator exactly where an operand is expected;
// - an operator whose parse answers "operator complete" (the is-a, is-among
//   and there-is phrases) took its operands itself: no operand follows;
// - a word that fails as a function without "the", or as a property, falls
//   back to a variable or an unquoted literal of the word, the cursor back
//   just after the word;
// - a word followed by "(" is a call of a script function, even when the
//   word is also a constant's name;
// - no token is read past the expression: what ends it is given back.
#include "script/expression_parser.h"

#include "core/assert.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/scoped_restore.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/literals.h"
#include "script/stack_guard.h"
#include "script/variable_expression.h"

bool Kyexplicitvariables = false;

namespace {

// The nesting of parseexpression calls in progress (main thread only).
uint32_t s_nesting = 0;

// Where a node parses itself, failure deletes it.
bool ParseNode(std::unique_ptr<KyExpression> &x_node, KyScriptCursor &p_cursor, bool p_the) {
  if (x_node->parse(p_cursor, p_the) != kKyParseStatusError) return true;
  x_node.reset();
  return false;
}

// One parse of one expression.
class ExpressionParser {
 public:
  ExpressionParser(KyScriptCursor &p_cursor, bool p_single, bool p_comma_allowed, std::unique_ptr<KyExpression> &r_root)
      : m_cursor(p_cursor),
        m_root(r_root),
        m_current(nullptr),
        m_single(p_single),
        m_caller_commas(p_comma_allowed),
        m_commas(p_comma_allowed),
        m_expect_operand(true),
        m_the(false),
        m_depth(0),
        m_kind(kKyCharClassEndOfText) {}

  KyParseStatus run();

 private:
  enum Step { kStepNext, kStepDone, kStepFailed };

  Step afteroperand();
  Step operand();
  Step factor();
  Step unknownword();
  Step prefixoperator(const KyKeywordEntry &p_entry);
  Step binaryoperator(const KyKeywordEntry &p_entry);
  Step rightparenthesis();
  Step chunk();
  Step function(const KyKeywordEntry &p_entry);
  Step property();
  Step identifier();
  Step variable(std::unique_ptr<KyVariableExpression> p_reference);
  Step hang(std::unique_ptr<KyExpression> p_node, bool p_clears_the);
  // A node made by a factory, parsed and placed as an operand.
  bool place(std::unique_ptr<KyExpression> p_node);
  // A property at the word, placed; a failed attempt leaves no errors behind.
  bool quietproperty();
  Step fail(uint16_t p_code) {
    KyParseErrorAdd(p_code, m_cursor);
    return kStepFailed;
  }
  // An unquoted word as its own text, or 118 with explicitVariables.
  Step wordliteral();
  bool lookupfactor(const KyKeywordEntry *&r_entry);

  KyScriptCursor &m_cursor;
  std::unique_ptr<KyExpression> &m_root;
  KyExpression *m_current;
  bool m_single;
  bool m_caller_commas;
  bool m_commas;
  bool m_expect_operand;
  bool m_the;
  uint32_t m_depth;
  KyCharClass m_kind;
};

KyParseStatus ExpressionParser::run() {
  KyParseStatus t_status = m_cursor.nexttoken(m_kind);
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorNoOperand, m_cursor);
    return kKyParseStatusError;
  }
  for (;;) {
    Step t_step = m_expect_operand ? operand() : afteroperand();
    if (t_step == kStepFailed) return kKyParseStatusError;
    if (t_step == kStepDone) return kKyParseStatusNormal;

    if (m_single && !m_expect_operand && m_depth == 0) return kKyParseStatusNormal;
    t_status = m_cursor.nexttoken(m_kind);
    if (t_status != kKyParseStatusNormal) {
      if (m_expect_operand) {
        KyParseErrorAdd(kKyParseErrorNoOperand, m_cursor);
        return kKyParseStatusError;
      }
      if (m_depth != 0) {
        KyParseErrorAdd(kKyParseErrorUnclosedParenthesis, m_cursor);
        return kKyParseStatusError;
      }
      // A lexical error (already reported) fails the expression; the end of
      // the line or of the text completes it.
      return t_status == kKyParseStatusError ? kKyParseStatusError : kKyParseStatusNormal;
    }
  }
}

bool ExpressionParser::lookupfactor(const KyKeywordEntry *&r_entry) {
  switch (m_kind) {
    case kKyCharClassOperator:
    case kKyCharClassMinus:
    case kKyCharClassLeftParenthesis:
    case kKyCharClassRightParenthesis:
    case kKyCharClassIdentifier:
      return m_cursor.lookup(kKyKeywordClassFactor, r_entry) == kKyParseStatusNormal;
    default:
      return false;
  }
}

// An operand has just been completed.
ExpressionParser::Step ExpressionParser::afteroperand() {
  switch (m_kind) {
    case kKyCharClassOperator:
    case kKyCharClassMinus:
    case kKyCharClassRightParenthesis:
      return factor();
    case kKyCharClassComma:
      if (m_commas) {
        std::unique_ptr<KyExpression> t_comma = KyMakeOwned<KyComma>();
        if (t_comma == nullptr || !ParseNode(t_comma, m_cursor, m_the)) return kStepFailed;
        if (m_cursor.insertoperator(std::move(t_comma), m_current, m_root) == nullptr) return kStepFailed;
        m_expect_operand = true;
        return kStepNext;
      }
      if (m_depth != 0) return fail(kKyParseErrorBadContinuation);
      m_cursor.backup();
      return kStepDone;
    case kKyCharClassIdentifier: {
      const KyKeywordEntry *t_entry;
      if (lookupfactor(t_entry) &&
          (t_entry->type == kKyTokenTypeUnaryOperator || t_entry->type == kKyTokenTypeBinaryOperator))
        return factor();
      break;
    }
    default:
      break;
  }
  if (m_depth != 0) return fail(kKyParseErrorBadContinuation);
  m_cursor.backup();
  return kStepDone;
}

// An operand is expected.
ExpressionParser::Step ExpressionParser::operand() {
  switch (m_kind) {
    case kKyCharClassNumber: {
      double t_value;
      if (!KyNumberParseReal(m_cursor.gettoken(), t_value, false)) return fail(kKyParseErrorBadNumber);
      return hang(KyMakeOwned<KyNumberLiteral>(m_cursor.gettokenname(), t_value), false);
    }
    case kKyCharClassQuote:
      return hang(KyMakeOwned<KyLiteral>(m_cursor.gettokenname()), false);
    case kKyCharClassComma:
      if (m_commas) return fail(kKyParseErrorOperandExpected);
      // An empty parameter: empty text, and the comma ends the expression.
      if (hang(KyMakeOwned<KyLiteral>(nullptr), false) == kStepFailed) return kStepFailed;
      m_cursor.backup();
      return kStepDone;
    default:
      return factor();
  }
}

ExpressionParser::Step ExpressionParser::factor() {
  const KyKeywordEntry *t_entry;
  if (!lookupfactor(t_entry)) return unknownword();
  switch (t_entry->type) {
    case kKyTokenTypeThe:
      m_the = true;
      return kStepNext;
    case kKyTokenTypeChunk:
      return chunk();
    case kKyTokenTypeFunction:
      return function(*t_entry);
    case kKyTokenTypeUnaryOperator:
    case kKyTokenTypeLeftParenthesis:
      return prefixoperator(*t_entry);
    case kKyTokenTypeUnaryOrBinaryOperator:
      if (m_expect_operand) return prefixoperator(*t_entry);
      return binaryoperator(*t_entry);
    case kKyTokenTypeBinaryOperator:
      return binaryoperator(*t_entry);
    case kKyTokenTypeRightParenthesis:
      return rightparenthesis();
    case kKyTokenTypeProperty:
      return property();
    default:
      return fail(kKyParseErrorBadFactor);
  }
}

// Hangs a complete operand where the current node waits for one.
ExpressionParser::Step ExpressionParser::hang(std::unique_ptr<KyExpression> p_node, bool p_clears_the) {
  if (p_node == nullptr || !ParseNode(p_node, m_cursor, m_the)) return fail(kKyParseErrorBadFactor);
  m_cursor.insertfactor(std::move(p_node), m_current, m_root);
  m_expect_operand = false;
  if (p_clears_the) m_the = false;
  return kStepNext;
}

ExpressionParser::Step ExpressionParser::prefixoperator(const KyKeywordEntry &p_entry) {
  // Only where an operand belongs: "a not b" is no expression.
  if (!m_expect_operand || (m_current != nullptr && m_current->getright() != nullptr))
    return fail(kKyParseErrorOperandAfterOperand);
  bool t_parenthesis = p_entry.type == kKyTokenTypeLeftParenthesis;
  std::unique_ptr<KyExpression> t_node = KyNewOperator(static_cast<KyOperatorCode>(p_entry.which));
  if (t_node == nullptr) return fail(kKyParseErrorBadFactor);
  if (p_entry.type == kKyTokenTypeUnaryOrBinaryOperator) t_node->setrank(kKyPrecedencePrefix);
  KyParseStatus t_status = t_node->parse(m_cursor, m_the);
  if (t_status == kKyParseStatusError) return kStepFailed;
  if (t_parenthesis) {
    m_depth++;
    m_commas = true;
  }
  t_node->setroot(m_current);
  KyExpression *t_placed = t_node.get();
  if (m_current != nullptr)
    m_current->setright(std::move(t_node));
  else
    m_root = std::move(t_node);
  m_current = t_placed;
  m_expect_operand = t_status != kKyParseStatusOperatorComplete;
  return kStepNext;
}

ExpressionParser::Step ExpressionParser::binaryoperator(const KyKeywordEntry &p_entry) {
  if (m_expect_operand) return fail(kKyParseErrorOperandExpected);
  std::unique_ptr<KyExpression> t_owned = KyNewOperator(static_cast<KyOperatorCode>(p_entry.which));
  if (t_owned == nullptr) return fail(kKyParseErrorBadFactor);
  KyParseStatus t_status = t_owned->parse(m_cursor, m_the);
  if (t_status == kKyParseStatusError) return kStepFailed;
  KyExpression *t_node = m_cursor.insertoperator(std::move(t_owned), m_current, m_root);
  if (t_node == nullptr) return kStepFailed;
  if (t_status == kKyParseStatusOperatorComplete) {
    // "x is a number": the operand already placed is the phrase's only one.
    t_node->setright(t_node->takeleft());
    m_expect_operand = false;
  } else {
    m_expect_operand = true;
  }
  return kStepNext;
}

ExpressionParser::Step ExpressionParser::rightparenthesis() {
  if (m_depth == 0) {
    if (m_expect_operand) return fail(kKyParseErrorNoOperand);
    m_cursor.backup();
    return kStepDone;
  }
  if (m_expect_operand || m_current == nullptr || m_current->getright() == nullptr)
    return fail(kKyParseErrorNoOperand);
  KyExpression *t_open = m_current;
  while (t_open != nullptr && t_open->getrank() != kKyPrecedenceOpenParenthesis) t_open = t_open->getroot();
  if (t_open == nullptr) return fail(kKyParseErrorNoOperand);
  t_open->setrank(kKyPrecedenceOperand);
  if (--m_depth == 0) m_commas = m_caller_commas;
  m_current = t_open->getroot() != nullptr ? t_open->getroot() : t_open;
  m_expect_operand = false;
  return kStepNext;
}

bool ExpressionParser::place(std::unique_ptr<KyExpression> p_node) {
  if (p_node == nullptr || !ParseNode(p_node, m_cursor, m_the)) return false;
  m_cursor.insertfactor(std::move(p_node), m_current, m_root);
  m_expect_operand = false;
  m_the = false;
  return true;
}

ExpressionParser::Step ExpressionParser::chunk() {
  m_cursor.backup();
  if (!place(KyNewChunkExpression())) return fail(kKyParseErrorBadChunk);
  return kStepNext;
}

ExpressionParser::Step ExpressionParser::wordliteral() {
  if (Kyexplicitvariables) return fail(kKyParseErrorBadNumber);
  return hang(KyMakeOwned<KyLiteral>(m_cursor.gettokenname()), true);
}

ExpressionParser::Step ExpressionParser::function(const KyKeywordEntry &p_entry) {
  KyScriptCursor t_after_word(m_cursor);
  if (place(KyNewFunction(static_cast<KyFunctionCode>(p_entry.which)))) return kStepNext;
  if (m_the) return fail(kKyParseErrorBadTheFunction);
  // The word is a name after all ("date" with neither "the" nor "()"); the
  // errors of the attempt stay in the list.
  m_cursor.copyposition(t_after_word);
  std::unique_ptr<KyVariableExpression> t_reference;
  KyName *t_name = m_cursor.gettokenname();
  if (t_name != nullptr && m_cursor.findvariable(t_name, t_reference) == kKyParseStatusNormal)
    return variable(std::move(t_reference));
  return wordliteral();
}

ExpressionParser::Step ExpressionParser::property() {
  KyScriptCursor t_after_word(m_cursor);
  m_cursor.backup();
  if (quietproperty()) return kStepNext;
  m_cursor.copyposition(t_after_word);
  return wordliteral();
}

bool ExpressionParser::quietproperty() {
  KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
  return place(KyNewPropertyExpression());
}

ExpressionParser::Step ExpressionParser::unknownword() {
  if (m_the) {
    m_cursor.backup();
    KyScriptCursor t_at_word(m_cursor);
    if (quietproperty()) return kStepNext;
    // Read the word again so the error names it.
    m_cursor.copyposition(t_at_word);
    KyCharClass t_kind;
    if (m_cursor.nexttoken(t_kind) == kKyParseStatusError) return kStepFailed;
    return fail(kKyParseErrorBadFactor);
  }
  if (m_kind != kKyCharClassIdentifier) return fail(kKyParseErrorBadFactor);
  return identifier();
}

ExpressionParser::Step ExpressionParser::variable(std::unique_ptr<KyVariableExpression> p_reference) {
  KyVariableExpression *t_reference = p_reference.get();
  std::unique_ptr<KyExpression> t_node(std::move(p_reference));
  if (!ParseNode(t_node, m_cursor, m_the)) return fail(kKyParseErrorBadFactor);
  if (t_reference->parsesubscripts(m_cursor) != kKyParseStatusNormal) return fail(kKyParseErrorBadFactor);
  m_cursor.insertfactor(std::move(t_node), m_current, m_root);
  m_expect_operand = false;
  m_the = false;
  return kStepNext;
}

ExpressionParser::Step ExpressionParser::identifier() {
  KyName *t_name = nullptr;
  KyName *t_token_name = m_cursor.gettokenname();
  if (t_token_name == nullptr || !KyNameRetain(t_token_name, t_name)) return fail(kKyParseErrorBadFactor);

  // Peek at the token after the word, then stand just after the word again.
  KyScriptCursor t_after_word(m_cursor);
  KyCharClass t_next = kKyCharClassEndOfText;
  KyParseStatus t_peek = m_cursor.nexttoken(t_next);
  m_cursor.copyposition(t_after_word);
  if (t_peek == kKyParseStatusError) {
    KyNameRelease(t_name);
    return kStepFailed;
  }
  bool t_call = t_peek == kKyParseStatusNormal && t_next == kKyCharClassLeftParenthesis;
  bool t_subscripted = t_peek == kKyParseStatusNormal && t_next == kKyCharClassLeftBracket;

  // A name followed by "(" is a call even when it is also a constant's
  // ("five()"): the constant would leave "(" behind, which no expression
  // can continue with, and a handler named so could never be called.
  std::unique_ptr<KyExpression> t_constant;
  if (!t_call && m_cursor.lookupconstant(t_constant) == kKyParseStatusNormal) {
    KyNameRelease(t_name);
    return hang(std::move(t_constant), true);
  }

  std::unique_ptr<KyVariableExpression> t_reference;
  Step t_step;
  if (!t_call && m_cursor.findvariable(t_name, t_reference) == kKyParseStatusNormal) {
    t_step = variable(std::move(t_reference));
  } else if (t_subscripted && !Kyexplicitvariables &&
             m_cursor.findorcreatevariable(t_name, Kyemptyname, t_reference) == kKyParseStatusNormal) {
    t_step = variable(std::move(t_reference));
  } else if (t_call) {
    t_step = hang(KyMakeOwned<KyFunctionCall>(t_name), true);
  } else if (Kyexplicitvariables) {
    t_step = fail(kKyParseErrorBadNumber);
  } else if (m_cursor.findorcreateimplicitvariable(t_name, t_reference) == kKyParseStatusNormal) {
    t_step = variable(std::move(t_reference));
  } else {
    t_step = fail(kKyParseErrorBadFactor);
  }
  KyNameRelease(t_name);
  return t_step;
}

}  // namespace

KyParseStatus KyScriptCursor::parseexpression(bool p_single_operand, bool p_comma_allowed,
                                              std::unique_ptr<KyExpression> &r_root) {
  r_root.reset();
  bool t_too_deep = KyParseStackExhausted();
  if (s_nesting >= kKyMaxExpressionNesting || t_too_deep) {
    KyCharClass t_kind;
    if (nexttoken(t_kind) == kKyParseStatusError) return kKyParseStatusError;
    KyParseErrorAdd(t_too_deep ? uint16_t{kKyParseErrorTooDeep} : uint16_t{kKyParseErrorBadFactor}, *this);
    return kKyParseStatusError;
  }
  KyScopedRestore<uint32_t> t_nesting(s_nesting, s_nesting + 1);
  ExpressionParser t_parser(*this, p_single_operand, p_comma_allowed, r_root);
  return t_parser.run();
}

void KyScriptCursor::insertfactor(std::unique_ptr<KyExpression> p_node, KyExpression *&x_current,
                                  std::unique_ptr<KyExpression> &x_root) {
  p_node->setroot(x_current);
  if (x_current != nullptr) {
    x_current->setright(std::move(p_node));
    return;
  }
  x_current = p_node.get();
  x_root = std::move(p_node);
}

namespace {

// p_node takes p_parent's right operand as its left one and goes in its
// place.
void TakeRightOperand(KyExpression *p_parent, std::unique_ptr<KyExpression> p_node) {
  std::unique_ptr<KyExpression> t_operand = p_parent->takeright();
  if (t_operand != nullptr) t_operand->setroot(p_node.get());
  p_node->setleft(std::move(t_operand));
  p_node->setroot(p_parent);
  p_parent->setright(std::move(p_node));
}

}  // namespace

KyExpression *KyScriptCursor::insertoperator(std::unique_ptr<KyExpression> p_node, KyExpression *&x_current,
                                             std::unique_ptr<KyExpression> &x_root) {
  if (x_current == nullptr) {
    KyParseErrorAdd(kKyParseErrorNoLeftOperand, *this);
    return nullptr;
  }
  KyExpression *t_placed = p_node.get();
  uint8_t t_rank = p_node->getrank();
  if (t_rank > x_current->getrank()) {
    // Binds tighter than the current node: takes its right operand.
    TakeRightOperand(x_current, std::move(p_node));
  } else {
    KyExpression *t_node = x_current;
    while (t_node->getroot() != nullptr && t_node->getroot()->getrank() >= t_rank) t_node = t_node->getroot();
    if (t_rank == kKyPrecedencePower && t_node->getrank() == kKyPrecedencePower) {
      // "^" groups to the right.
      TakeRightOperand(t_node, std::move(p_node));
    } else {
      // The climb follows right operands, so t_node is its parent's right
      // operand or the root.
      KyExpression *t_parent = t_node->getroot();
      std::unique_ptr<KyExpression> t_owned = t_parent != nullptr ? t_parent->takeright() : std::move(x_root);
      KY_ASSERT(t_owned.get() == t_node);
      t_node->setroot(t_placed);
      p_node->setleft(std::move(t_owned));
      p_node->setroot(t_parent);
      if (t_parent != nullptr)
        t_parent->setright(std::move(p_node));
      else
        x_root = std::move(p_node);
    }
  }
  x_current = t_placed;
  return t_placed;
}

bool KyComma::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  if (m_left == nullptr || !m_left->eval(x_context)) {
    KyExecErrorAdd(kKyErrorCommaLeft, m_line, m_column);
    return false;
  }
  // An array joins as empty text.
  if (x_context.getformat() == kKyValueFormatArray) x_context.clear();
  KyEvalContext t_right;
  KyEvalContextCopySettings(t_right, x_context);
  if (m_right != nullptr && !m_right->eval(t_right)) {
    KyExecErrorAdd(kKyErrorCommaRight, m_line, m_column);
    return false;
  }
  KyStringSlice t_text = KyStringSliceMake("", 0);
  if (m_right != nullptr && t_right.ensurestring()) t_text = t_right.getstring();
  if (!x_context.concat(t_text, kKyConcatDelimiterComma, false)) {
    KyExecErrorAdd(kKyErrorCommaRight, m_line, m_column);
    return false;
  }
  return true;
}
