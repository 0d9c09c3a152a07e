// KyProperty: parse, eval and set of "the [effective] <property> [of
// <chunk>]".
//
// Rules kept here that are easy to miss:
// - a modifier combines with one more modifier ("the system long date",
//   "the long system date"); "system" adds 2000, "english" and "working"
//   1000; "internet" is allowed only before "date";
// - global settings never take a target; those that are global or of an
//   object (and numberFormat and tool) are global exactly when no "of"
//   follows;
// - a plain property word without "the", "of" or "(" is an implicit
//   variable ("put name into x"), except in the set command, which sets a
//   setting of that name;
// - a custom property, and a variable naming a property, need "the" before
//   and "of" after; without them the parse fails with no error of its own,
//   so the expression parser can read the word another way;
// - every sub-expression (the key, the variable naming the property) is
//   evaluated in a fresh context with the caller's settings: the caller's
//   context holds the value being set.
#include "script/property.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/seam.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression_parser.h"
#include "script/factories.h"
#include "script/global_properties.h"
#include "script/mode_properties.h"
#include "script/object_model.h"
#include "script/statement.h"
#include "script/variable_expression.h"
#include "script/date_services.h"
#include "services/files.h"
#include "services/security.h"
#include "services/system.h"

namespace {

// Only words and operator-like tokens can be keywords.
bool LookupFactor(KyScriptCursor &p_cursor, KyCharClass p_kind, const KyKeywordEntry *&r_entry) {
  // The entry stays null for a token kind outside the three below, so callers test the answer
  // before they touch r_entry->type or r_entry->which.
  r_entry = nullptr;
  switch (p_kind) {
    case kKyCharClassIdentifier:
    case kKyCharClassOperator:
    case kKyCharClassMinus:
      return p_cursor.lookup(kKyKeywordClassFactor, r_entry) == kKyParseStatusNormal;
    default:
      return false;
  }
}

// A range test on the codes, so it depends on the modifiers standing together in the enum from
// kKyPropertyShort to kKyPropertyWorking. The effective code is excluded because parse() turns
// that word into the m_effective flag and reads on, while a modifier changes m_code itself.
bool IsModifier(uint16_t p_code) {
  return p_code >= kKyPropertyShort && p_code <= kKyPropertyWorking && p_code != kKyPropertyEffective;
}

// short, abbreviated, long: the modifiers of names, ids and owners.
bool IsNameModifier(uint16_t p_code) { return p_code >= kKyPropertyShort && p_code <= kKyPropertyLong; }

// The functions a modifier may come before.
bool IsModifiedFunction(uint32_t p_function) {
  // The owner and the two screen rectangle functions are missing on purpose: parsemodifier accepts
  // them too, but each under a narrower condition of its own that is tested after this one.
  switch (p_function) {
    case kKyFunctionDate:
    case kKyFunctionDateFormat:
    case kKyFunctionDirectories:
    case kKyFunctionFiles:
    case kKyFunctionMillisec:
    case kKyFunctionMonthNames:
    case kKyFunctionSec:
    case kKyFunctionTick:
    case kKyFunctionTime:
    case kKyFunctionWeekdayNames:
      return true;
    default:
      return false;
  }
}

// Global settings that read an optional [type] key.
bool TakesGlobalKey(uint16_t p_code) {
  return p_code == kKyPropertyDragData || p_code == kKyPropertyClipboardData || p_code == 606 || p_code == 610;
}

// Like IsControlType below, this compares positions in the chunk type enum, so a new type placed
// inside either range joins it silently. parsecount demands a target for text units and allows a
// card or background prefix for control types.
bool IsTextUnit(uint16_t p_type) { return p_type >= kKyChunkTypeElement && p_type <= kKyChunkTypeCharacter; }

bool IsControlType(uint16_t p_type) { return p_type >= kKyChunkTypeGroup && p_type <= kKyChunkTypeField; }

// A handler-local setting, except numberFormat of a target (the field's).
bool IsLocalHere(uint16_t p_code, bool p_has_target) {
  return KyPropertyIsLocalSetting(p_code) && !(p_code == kKyPropertyNumberFormat && p_has_target);
}

// Reads the next token when it has that type (and, unless 0, that code);
// otherwise gives it back. r_found tells which.
KyParseStatus SkipFactor(KyScriptCursor &p_cursor, KyTokenType p_type, uint16_t p_which, bool &r_found) {
  // End of line and a token that does not match both come back as normal with r_found false.
  // Callers therefore need one test for a real parse error and can treat "of" and similar words as
  // optional.
  r_found = false;
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, p_type, p_which);
  if (t_status == kKyParseStatusError) return t_status;
  r_found = t_status == kKyParseStatusNormal;
  return kKyParseStatusNormal;
}

// Peeks at the next token: r_kind is end of line when there is none.
KyParseStatus PeekToken(KyScriptCursor &p_cursor, KyCharClass &r_kind, bool &r_any) {
  // The position is saved in a second cursor and put back after the read, so the next nexttoken
  // reads the same token again. After a parse error the position is not restored, since the caller
  // gives up then.
  KyScriptCursor t_before(p_cursor);
  KyParseStatus t_status = p_cursor.nexttoken(r_kind);
  if (t_status == kKyParseStatusError) return t_status;
  r_any = t_status == kKyParseStatusNormal;
  p_cursor.copyposition(t_before);
  return kKyParseStatusNormal;
}

// Owns one reference to a name for the length of a scope, so that the many early returns below
// need no release of their own. The member is handed out by reference as an out parameter; it has
// to be empty at that moment, because filling it twice would lose the first reference.
class NameHolder {
 public:
  NameHolder() : name(nullptr) {}
  ~NameHolder() { KyNameRelease(name); }
  NameHolder(const NameHolder &) = delete;
  NameHolder &operator=(const NameHolder &) = delete;
  KyName *name;
};

}  // namespace

// Another range test on the enum. A code added between these two is treated as handler-local
// everywhere here, and until it gets a case in evallocal and setlocal it lands in their default
// branch, which reads and writes the numberFormat.
bool KyPropertyIsLocalSetting(uint16_t p_code) {
  return p_code >= kKyPropertyCaseSensitive && p_code <= kKyPropertyUseUnicode;
}

// The two "none" values are switches that eval and set read later: a function code other than none
// makes the node a modified function, and a count unit other than none makes it a "number of"
// count. A node left at these values is a plain property.
KyProperty::KyProperty()
    : m_count_unit(kKyChunkTypeNone),
      m_count_prefix(0),
      m_code(kKyPropertyNone),
      m_function(kKyFunctionNone),
      m_script_object(nullptr),
      m_effective(false),
      m_the(false),
      m_statement(false),
      m_custom_name(nullptr) {}

// Gives back the reference that parsecustom took with KyNameRetain. The target, the key and the
// name variable are owned members and go by themselves.
KyProperty::~KyProperty() { KyNameRelease(m_custom_name); }

void KyProperty::adderror(uint16_t p_code) {
  KyExecErrorAdd(p_code, m_line, m_column);
}

// In a set the context holds the value being assigned, so its text goes into the error and the
// script author sees which value was refused.
void KyProperty::adderrorwithvalue(uint16_t p_code, KyEvalContext &x_context) {
  KyExecErrorAdd(p_code, m_line, m_column, x_context.gettextorempty());
}

// ---------------------------------------------------------------------------
// Parse

KyParseStatus KyProperty::parse(KyScriptCursor &p_cursor, bool p_the) {
  m_script_object = p_cursor.getobject();
  // Kept because the decision falls later: parsecustom refuses a word without "the", and parserest
  // reads a property word that has neither "the" nor "of" as a variable.
  m_the = p_the;

  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPropertyNothingAfterThe, p_cursor);
    return kKyParseStatusError;
  }
  // Errors of the expression point at the property's word.
  markposition(p_cursor);
  const KyKeywordEntry *t_entry;
  bool t_keyword = LookupFactor(p_cursor, t_kind, t_entry);
  // This word only sets a flag, and the word after it is then looked up in its place, so the rest
  // of the parse runs the same way with or without it. The flag travels to the global, target and
  // screen rectangle calls at run time.
  if (t_keyword && t_entry->type == kKyTokenTypeProperty && t_entry->which == kKyPropertyEffective) {
    m_effective = true;
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorPropertyNothingAfterThe, p_cursor);
      return kKyParseStatusError;
    }
    t_keyword = LookupFactor(p_cursor, t_kind, t_entry);
  }

  if (!t_keyword) {
    // Keywords are tried first, so a variable that shares its name with a property does not reach
    // parsecustom; parserest deals with it. Here the word is unknown to the keyword table, and a
    // token that is no identifier cannot name a variable or a custom property either.
    if (t_kind != kKyCharClassIdentifier) {
      KyParseErrorAdd(kKyParseErrorPropertyNoVariable, p_cursor);
      return kKyParseStatusError;
    }
    return parsecustom(p_cursor);
  }
  // Besides property words, one plural chunk word is accepted: the keyword table lists "marked" as
  // a chunk, for counting marked cards, yet it is also a property of its own and is mapped to
  // kKyPropertyMark. Other keywords end in a parse error.
  if (t_entry->type == kKyTokenTypeProperty)
    m_code = t_entry->which;
  else if (t_entry->type == kKyTokenTypePluralChunk && t_entry->which == kKyChunkTypeMarked)
    m_code = kKyPropertyMark;
  else {
    KyParseErrorAdd(kKyParseErrorPropertyNotProperty, p_cursor);
    return kKyParseStatusError;
  }

  // The word, for the implicit-variable reading.
  NameHolder t_word;
  // The name is taken now because parserest reads past this word before it knows whether it needs
  // it. The holder keeps its own reference, which is dropped when parse() returns.
  KyName *t_token_name = p_cursor.gettokenname();
  if (t_token_name == nullptr || !KyNameRetain(t_token_name, t_word.name)) return kKyParseStatusError;

  // These words must be followed by defaultFolder, which is checked and then dropped: m_code keeps
  // the first word, since that is what tells the folders apart. There is no target to parse, so
  // parserest is skipped.
  if (m_code >= kKyPropertyEngine && m_code <= kKyPropertyHome) {
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorPropertyNothingAfterModifier, p_cursor);
      return kKyParseStatusError;
    }
    if (!LookupFactor(p_cursor, t_kind, t_entry) || t_entry->type != kKyTokenTypeProperty ||
        t_entry->which != kKyPropertyDefaultFolder) {
      KyParseErrorAdd(kKyParseErrorPropertyBadAfterModifier, p_cursor);
      return kKyParseStatusError;
    }
    // The special folders are global settings.
    return kKyParseStatusNormal;
  } else if (IsModifier(m_code)) {
    // With a function found the node is complete, as the modified functions take no "of" here.
    // Otherwise m_code now holds a modified name, id or owner property, and parserest goes on to
    // read its target.
    t_status = parsemodifier(p_cursor);
    if (t_status != kKyParseStatusNormal || m_function != kKyFunctionNone) return t_status;
  }
  return parserest(p_cursor, t_word.name);
}

// A word that is no keyword: a variable naming the property (358) or a
// custom property (357), each needing "the" before and "of" after.
KyParseStatus KyProperty::parsecustom(KyScriptCursor &p_cursor) {
  // No error is added here or at the missing "of" below, which lets the expression parser try
  // another reading of the word. A failure inside the key or the target does add its own.
  if (!m_the) return kKyParseStatusError;
  KyName *t_name = p_cursor.gettokenname();
  if (t_name == nullptr) return kKyParseStatusError;
  std::unique_ptr<KyVariableExpression> t_reference;
  // A variable wins over a custom property of the same name. With a variable foo holding "name",
  // "the foo of card 1" reads the name of the card; without such a variable it reads the custom
  // property foo. The choice is made at parse time, the variable's content is read at run time.
  if (p_cursor.findvariable(t_name, t_reference) == kKyParseStatusNormal) {
    m_code = kKyPropertyNamedByVariable;
    m_name_variable = std::move(t_reference);
    m_name_variable->setposition(m_line, m_column);
    // Brackets after a variable are its own subscripts, so "the foo[1] of card 1" takes the
    // property name from element 1 of foo. In the other branch the same brackets hold the key of
    // the custom property.
    if (m_name_variable->parsesubscripts(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  } else {
    m_code = kKyPropertyCustomProperty;
    if (!KyNameRetain(t_name, m_custom_name)) return kKyParseStatusError;
    KyParseStatus t_status = parsekey(p_cursor, kKyParseErrorPropertyBadKey, kKyParseErrorPropertyBadKey);
    if (t_status != kKyParseStatusNormal) return t_status;
  }
  bool t_of;
  if (SkipFactor(p_cursor, kKyTokenTypeOf, 0, t_of) != kKyParseStatusNormal || !t_of) return kKyParseStatusError;
  return parsetarget(p_cursor, false);
}

// An optional "[" expression "]".
KyParseStatus KyProperty::parsekey(KyScriptCursor &p_cursor, uint16_t p_missing_error, uint16_t p_bracket_error) {
  KyCharClass t_kind;
  bool t_any;
  if (PeekToken(p_cursor, t_kind, t_any) != kKyParseStatusNormal) return kKyParseStatusError;
  // No bracket is a normal outcome and leaves m_custom_key null. resolvename and evalcustomkey
  // rely on that null to tell a missing key from one that was written.
  if (!t_any || t_kind != kKyCharClassLeftBracket) return kKyParseStatusNormal;
  p_cursor.nexttoken(t_kind);
  // The expression has to stop right before the closing bracket, which is read below. The two
  // error codes are separate because global settings report a bad subscript and a missing bracket
  // differently, while object properties pass the same code for both.
  if (p_cursor.parseexpression(false, true, m_custom_key) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_missing_error, p_cursor);
    return kKyParseStatusError;
  }
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status != kKyParseStatusNormal || t_kind != kKyCharClassRightBracket) {
    KyParseErrorAdd(p_bracket_error, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// After a modifier word (m_code): one more modifier may join it, then a
// function, "owner", "screenrect(s)", or the name or id property.
KyParseStatus KyProperty::parsemodifier(KyScriptCursor &p_cursor) {
  // The final code is a base word plus an offset, which makes word order irrelevant. "the system
  // long date" starts with base system and the system offset, then long replaces the base; "the
  // long system date" starts with base long and offset 0, then system supplies the offset. Both
  // end as long plus 2000.
  uint16_t t_base = m_code;
  uint16_t t_offset = 0;
  if (t_base == kKyPropertySystem)
    t_offset = kKyPropertyModifierSystemOffset;
  else if (t_base == kKyPropertyEnglish || t_base == kKyPropertyWorking)
    t_offset = kKyPropertyModifierEnglishOffset;

  KyCharClass t_kind;
  const KyKeywordEntry *t_entry = nullptr;
  bool t_keyword = false;
  // The first pass may take a second modifier; the second pass then reads the word being modified
  // and leaves the loop with t_entry on it. If the first pass meets no modifier, it leaves at once
  // with that word. A third modifier is therefore not combined but judged as a property below,
  // where it fails.
  for (uint32_t t_words = 0; t_words < 2; t_words++) {
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorPropertyNothingAfterModifier, p_cursor);
      return kKyParseStatusError;
    }
    t_keyword = LookupFactor(p_cursor, t_kind, t_entry);
    if (t_words != 0 || !t_keyword || t_entry->type != kKyTokenTypeProperty || !IsModifier(t_entry->which)) break;
    // The second modifier.
    switch (t_entry->which) {
      case kKyPropertySystem: t_offset = kKyPropertyModifierSystemOffset; break;
      case kKyPropertyEnglish:
      case kKyPropertyWorking: t_offset = kKyPropertyModifierEnglishOffset; break;
      // This word replaces what came before it, offset included, so that m_code is exactly
      // kKyPropertyInternet when the check further down limits it to the date function.
      case kKyPropertyInternet:
        t_base = kKyPropertyInternet;
        t_offset = 0;
        break;
      default:
        // short, abbreviated or long after system, english or working.
        if (!IsNameModifier(t_base) && t_base != kKyPropertyInternet) {
          t_base = t_entry->which;
        } else {
          // Two of short, abbreviated and long together, or one of them after internet, have no
          // combined code. "the short long date" ends here, whereas "the english long date" passes
          // because english gives up the base and keeps its offset.
          KyParseErrorAdd(kKyParseErrorPropertyBadAfterModifier, p_cursor);
          return kKyParseStatusError;
        }
        break;
    }
  }
  m_code = static_cast<uint16_t>(t_base + t_offset);

  if (!t_keyword) {
    KyParseErrorAdd(kKyParseErrorPropertyBadAfterModifier, p_cursor);
    return kKyParseStatusError;
  }
  if (t_entry->type == kKyTokenTypeFunction) {
    uint32_t t_function = t_entry->which;
    if (IsModifiedFunction(t_function)) {
      if (m_code == kKyPropertyInternet && t_function != kKyFunctionDate) {
        KyParseErrorAdd(kKyParseErrorPropertyBadModifierFunction, p_cursor);
        return kKyParseStatusError;
      }
      // m_function now says what is computed and m_code in which form. evalfunction and the date
      // services need both, so neither may be reset after this point.
      m_function = static_cast<KyFunctionCode>(t_function);
      return kKyParseStatusNormal;
    }
    if (t_function == kKyFunctionScreenRect || t_function == kKyFunctionScreenRects) {
      // The comparison is with the combined code, so kKyPropertyWorkingScreenRect has to stay
      // equal to the sum built above. The plural then gets a code of its own, and evalfunction
      // accepts either of the two when it picks the work area.
      if (m_code != kKyPropertyWorkingScreenRect) {
        KyParseErrorAdd(kKyParseErrorPropertyBadModifierFunction, p_cursor);
        return kKyParseStatusError;
      }
      if (t_function == kKyFunctionScreenRects) m_code = kKyPropertyWorkingScreenRects;
      m_function = static_cast<KyFunctionCode>(t_function);
      return kKyParseStatusNormal;
    }
    if (t_function == kKyFunctionOwner && IsNameModifier(m_code)) {
      // The modified code is the plain code plus the modifier's code, as in the property branch
      // below. The enum must keep these sums for the short, abbreviated and long forms of owner,
      // name and id; renumbering the modifiers or putting another property there would make one of
      // these forms read the wrong thing.
      m_code = static_cast<uint16_t>(kKyPropertyOwner + m_code);
      return kKyParseStatusNormal;
    }
    KyParseErrorAdd(kKyParseErrorPropertyFunctionNoModifier, p_cursor);
    return kKyParseStatusError;
  }
  if (t_entry->type == kKyTokenTypeProperty) {
    uint16_t t_which = t_entry->which;
    if (IsNameModifier(m_code) &&
        (t_which == kKyPropertyName || t_which == kKyPropertyId || t_which == kKyPropertyOwner)) {
      m_code = static_cast<uint16_t>(t_which + m_code);
      return kKyParseStatusNormal;
    }
    KyParseErrorAdd(kKyParseErrorPropertyNoModifier, p_cursor);
    return kKyParseStatusError;
  }
  KyParseErrorAdd(kKyParseErrorPropertyBadAfterModifier, p_cursor);
  return kKyParseStatusError;
}

// Step 5 of the parse: what follows the property word decides between a
// setting, an object property and an implicit variable.
KyParseStatus KyProperty::parserest(KyScriptCursor &p_cursor, KyName *p_word) {
  // The tests go from settings that cannot have a target to those that may, and finally to object
  // properties, which need one. Local settings stop here without looking at the next token, so a
  // following "of" is left to whoever parses next. numberFormat goes on, since a field has one
  // too.
  if (KyPropertyIsLocalSetting(m_code) && m_code != kKyPropertyNumberFormat) return kKyParseStatusNormal;
  if (KyGlobalPropertyIsGlobal(m_code) && !KyGlobalPropertyIsGlobalOrObject(m_code) &&
      m_code != kKyPropertyTool && m_code != kKyPropertyNumberFormat) {
    if (TakesGlobalKey(m_code))
      return parsekey(p_cursor, kKyParseErrorBadSubscript, kKyParseErrorNoRightBracket);
    return kKyParseStatusNormal;
  }

  KyCharClass t_kind;
  bool t_any;
  // An empty pair of parentheses after tool is read and dropped, and the node stays the global
  // setting. Anything between them is a parse error. Without parentheses tool continues below and
  // may still take "of".
  if (m_code == kKyPropertyTool) {
    if (PeekToken(p_cursor, t_kind, t_any) != kKyParseStatusNormal) return kKyParseStatusError;
    if (t_any && t_kind == kKyCharClassLeftParenthesis) {
      p_cursor.nexttoken(t_kind);
      KyParseStatus t_status = p_cursor.nexttoken(t_kind);
      if (t_status == kKyParseStatusError) return t_status;
      if (t_status != kKyParseStatusNormal || t_kind != kKyCharClassRightParenthesis) {
        KyParseErrorAdd(kKyParseErrorPropertyBadParens, p_cursor);
        return kKyParseStatusError;
      }
      return kKyParseStatusNormal;
    }
  }
  if (m_code == kKyPropertyTool || m_code == kKyPropertyNumberFormat || KyGlobalPropertyIsGlobalOrObject(m_code)) {
    // textStyle is one of these, and takes its key before "of".
    if (m_code >= kKyPropertyFirstArrayCode) {
      KyParseStatus t_status = parsekey(p_cursor, kKyParseErrorPropertyBadKey, kKyParseErrorPropertyBadKey);
      if (t_status != kKyParseStatusNormal) return t_status;
    }
    bool t_of;
    if (SkipFactor(p_cursor, kKyTokenTypeOf, 0, t_of) != kKyParseStatusNormal) return kKyParseStatusError;
    // Leaving m_target null is the whole difference between the two meanings: eval and set use the
    // target when there is one and go to the global setting otherwise.
    if (!t_of) return kKyParseStatusNormal;
    return parsetarget(p_cursor, false);
  }

  // An object property.
  if (m_code >= kKyPropertyFirstArrayCode) {
    KyParseStatus t_status = parsekey(p_cursor, kKyParseErrorPropertyBadKey, kKyParseErrorPropertyBadKey);
    if (t_status != kKyParseStatusNormal) return t_status;
  }
  if (PeekToken(p_cursor, t_kind, t_any) != kKyParseStatusNormal) return kKyParseStatusError;
  // The call-like form, as in "name(card 1)". An "of" inside the parentheses is optional and its
  // presence makes no difference, so t_of is not tested. The flag passed to parsetarget makes it
  // require the closing parenthesis.
  if (t_any && t_kind == kKyCharClassLeftParenthesis) {
    p_cursor.nexttoken(t_kind);
    bool t_of;
    if (SkipFactor(p_cursor, kKyTokenTypeOf, 0, t_of) != kKyParseStatusNormal) return kKyParseStatusError;
    return parsetarget(p_cursor, true);
  }
  bool t_of;
  if (SkipFactor(p_cursor, kKyTokenTypeOf, 0, t_of) != kKyParseStatusNormal) return kKyParseStatusError;
  if (t_of) return parsetarget(p_cursor, false);
  // No target. The set command sets the setting of that name (a code that
  // has none fails when run); an expression without "the" reads a variable.
  if (m_statement) return kKyParseStatusNormal;
  if (m_the) {
    KyParseErrorAdd(kKyParseErrorPropertyNothingAfterOf, p_cursor);
    return kKyParseStatusError;
  }
  // With explicitVariables only a variable that exists will do.
  std::unique_ptr<KyVariableExpression> t_reference;
  // A variable that already exists is taken in either mode. Creating one is the fallback while
  // explicitVariables is off, so "put name into x" works without a declaration; with it on, the
  // unknown word is a parse error.
  bool t_found = p_word != nullptr && p_cursor.findvariable(p_word, t_reference) == kKyParseStatusNormal;
  if (!t_found && (Kyexplicitvariables || p_word == nullptr ||
                   p_cursor.findorcreateimplicitvariable(p_word, t_reference) != kKyParseStatusNormal)) {
    KyParseErrorAdd(kKyParseErrorPropertyNoVariable, p_cursor);
    return kKyParseStatusError;
  }
  t_reference->setposition(m_line, m_column);
  // m_code keeps the property's code here, unlike in parsecustom, where it changes to
  // kKyPropertyNamedByVariable. eval and set must therefore ask for the implicit variable before
  // they look at m_code.
  m_name_variable = std::move(t_reference);
  return kKyParseStatusNormal;
}

// After "of" (or "("): a count of objects or text units for "number",
// otherwise the target chunk.
KyParseStatus KyProperty::parsetarget(KyScriptCursor &p_cursor, bool p_parenthesis) {
  KyCharClass t_kind;
  bool t_any;
  if (PeekToken(p_cursor, t_kind, t_any) != kKyParseStatusNormal) return kKyParseStatusError;
  if (!t_any) {
    p_cursor.nexttoken(t_kind);
    KyParseErrorAdd(kKyParseErrorPropertyNothingAfterOf, p_cursor);
    return kKyParseStatusError;
  }
  // A count is tried first and backs out when the words do not form one. "the number of cards" is
  // settled by parsecount, while "the number of card 1" comes back with the cursor unmoved and is
  // parsed as the number property of that card. The parenthesised form skips the attempt.
  if (m_code == kKyPropertyNumber && !p_parenthesis) {
    KyParseStatus t_status = parsecount(p_cursor);
    if (t_status != kKyParseStatusNormal || m_count_unit != kKyChunkTypeNone) return t_status;
  }
  // Running out of memory is reported as a bad target as well, since the caller expects an error
  // to have been added whenever the answer is not normal.
  m_target = KyMakeOwned<KyChunk>(false);
  if (m_target == nullptr || m_target->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPropertyBadTarget, p_cursor);
    return kKyParseStatusError;
  }
  if (p_parenthesis) {
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status != kKyParseStatusNormal || t_kind != kKyCharClassRightParenthesis) {
      KyParseErrorAdd(kKyParseErrorPropertyBadTarget, p_cursor);
      return kKyParseStatusError;
    }
  }
  return kKyParseStatusNormal;
}

// "the number of [card | background] <plural> [of | on | in [the] <chunk>]".
// Leaves m_count_unit at none (and the cursor where it was) when no plural
// follows.
KyParseStatus KyProperty::parsecount(KyScriptCursor &p_cursor) {
  // The start is kept because up to two tokens are read before it is certain that this is a count.
  // Each way out up to that point restores it and answers normal with the unit still none, which
  // tells parsetarget to parse an ordinary chunk.
  KyScriptCursor t_start(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  const KyKeywordEntry *t_entry;
  if (t_status != kKyParseStatusNormal || !LookupFactor(p_cursor, t_kind, t_entry)) {
    p_cursor.copyposition(t_start);
    return kKyParseStatusNormal;
  }
  uint16_t t_prefix = 0;
  if (t_entry->type == kKyTokenTypeChunk &&
      (t_entry->which == kKyChunkTypeCard || t_entry->which == kKyChunkTypeBackground)) {
    // "card" or "background" may be a prefix or the start of an object reference, and the next
    // word decides. In "card buttons" the plural control word makes it a prefix; in "card 3" there
    // is none, so both tokens are given back.
    t_prefix = t_entry->which;
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status != kKyParseStatusNormal || !LookupFactor(p_cursor, t_kind, t_entry) ||
        t_entry->type != kKyTokenTypePluralChunk || !IsControlType(t_entry->which)) {
      p_cursor.copyposition(t_start);
      return kKyParseStatusNormal;
    }
  } else if (t_entry->type != kKyTokenTypePluralChunk) {
    p_cursor.copyposition(t_start);
    return kKyParseStatusNormal;
  }
  m_count_unit = static_cast<KyChunkType>(t_entry->which);
  m_count_prefix = t_prefix;
  if (m_count_unit == kKyChunkTypeMarked) {
    // The word "cards" after "marked" is optional, so the result of the skip is not tested; a
    // parse error in it still ends the parse.
    bool t_cards;
    if (SkipFactor(p_cursor, kKyTokenTypePluralChunk, kKyChunkTypeCard, t_cards) != kKyParseStatusNormal)
      return kKyParseStatusError;
  }

  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  bool t_of = t_status == kKyParseStatusNormal && LookupFactor(p_cursor, t_kind, t_entry) &&
              (t_entry->type == kKyTokenTypeOf || t_entry->type == kKyTokenTypeIn);
  if (t_of) {
    bool t_the;
    if (SkipFactor(p_cursor, kKyTokenTypeThe, 0, t_the) != kKyParseStatusNormal) return kKyParseStatusError;
    m_target = KyMakeOwned<KyChunk>(false);
    if (m_target == nullptr || m_target->parse(p_cursor, t_the) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorPropertyBadTarget, p_cursor);
      return kKyParseStatusError;
    }
    return kKyParseStatusNormal;
  }
  // Text units cannot be counted without something to count in, so "the number of words" on its
  // own fails. The error depends on whether a different token follows or the line ends.
  if (IsTextUnit(m_count_unit)) {
    KyParseErrorAdd(t_status == kKyParseStatusNormal ? kKyParseErrorPropertyCountBadTarget
                                                   : kKyParseErrorPropertyCountNoTarget,
                  p_cursor);
    return kKyParseStatusError;
  }
  // The token read in search of "of" belongs to the surrounding expression, as the plus sign in
  // "the number of cards + 1" does, and has to be given back. At the end of a line nothing was
  // read.
  if (t_status == kKyParseStatusNormal) p_cursor.backup();
  // Objects of the current card or stack.
  m_target = KyMakeOwned<KyChunk>(false);
  // The chunk made here is left unparsed and so names no object. evalcount notices that through
  // hasobjectlevels and falls back to the current card for prefixed counts.
  return m_target != nullptr ? kKyParseStatusNormal : kKyParseStatusError;
}

// ---------------------------------------------------------------------------
// Resolving the name

bool KyProperty::resolvename(KyEvalContext &x_context, KyPropertyCode &r_code, KyName *&r_name, KyName *&r_key) {
  r_code = static_cast<KyPropertyCode>(m_code);
  r_name = nullptr;
  r_key = nullptr;

  if (m_code == kKyPropertyNamedByVariable) {
    KyEvalContext t_value;
    KyEvalContextCopySettings(t_value, x_context);
    if (m_name_variable == nullptr || !m_name_variable->eval(t_value) || !t_value.ensurestring()) {
      adderror(kKyErrorPropertyGetFailed);
      return false;
    }
    // The slice points into t_value, so that context must stay alive and unchanged until the names
    // have been made from it.
    KyStringSlice t_text = t_value.getstring();
    // One property keyword and nothing after it names that property.
    {
      KyScriptCursor t_cursor(t_text);
      KyCharClass t_kind;
      const KyKeywordEntry *t_entry;
      if (t_cursor.nexttoken(t_kind) == kKyParseStatusNormal && LookupFactor(t_cursor, t_kind, t_entry) &&
          t_entry->type == kKyTokenTypeProperty) {
        uint16_t t_code = t_entry->which;
        // The second read has to find nothing for the text to count as a property. "name" gives
        // the code of that property, while "name[x]" or "name tag" falls through and is taken as a
        // custom property name. No key is set on this path.
        if (t_cursor.nexttoken(t_kind) != kKyParseStatusNormal && t_code != kKyPropertyEffective) {
          r_code = static_cast<KyPropertyCode>(t_code);
          return true;
        }
      }
    }
    // Otherwise a custom property, "name[key]" naming a key of set name.
    uint32_t t_bracket = 0;
    while (t_bracket < t_text.length && t_text.chars[t_bracket] != '[') t_bracket++;
    r_code = kKyPropertyCustomProperty;
    if (!KyNameCreateWithSlice(KyStringSliceMake(t_text.chars, t_bracket), r_name)) return false;
    // For "foo[bar]" the length is 8 and the bracket is at 3, so the key runs from 4 up to 7 and
    // is "bar", with the last character dropped as the closing bracket. For "foo[" the end would
    // be 3, before the start at 4, so it is raised to 4 and the length becomes 0 instead of
    // wrapping around.
    if (t_bracket < t_text.length) {
      uint32_t t_start = t_bracket + 1;
      uint32_t t_end = t_text.length - 1;
      if (t_end < t_start) t_end = t_start;
      if (!KyNameCreateWithSlice(KyStringSliceMake(t_text.chars + t_start, t_end - t_start), r_key)) {
        // The name is released and also set to null, because the caller's holder refers to the
        // same pointer and would otherwise release it a second time. The key failure further down
        // does the same.
        KyNameRelease(r_name);
        r_name = nullptr;
        return false;
      }
    }
    return true;
  }

  if (m_code == kKyPropertyCustomProperty && !KyNameRetain(m_custom_name, r_name)) return false;
  if (m_custom_key != nullptr) {
    if (!evalcustomkey(x_context, r_key)) {
      KyNameRelease(r_name);
      r_name = nullptr;
      return false;
    }
  } else if (m_code >= kKyPropertyFirstArrayCode && m_code != kKyPropertyCustomProperty) {
    // An array property without brackets gets the empty name as its key. A custom property is kept
    // out of this and leaves the key null, since CustomPropertyOf would take a non-null key to
    // mean that the property's name is the name of a set.
    KyNameRetain(Kyemptyname, r_key);
  }
  return true;
}

// Without a key expression this succeeds and leaves r_key as it was, so the global paths can call
// it for keyed and plain settings alike. The result is a new reference that the caller owns.
bool KyProperty::evalcustomkey(KyEvalContext &x_context, KyName *&r_key) {
  if (m_custom_key == nullptr) return true;
  KyEvalContext t_key;
  KyEvalContextCopySettings(t_key, x_context);
  if (m_custom_key->eval(t_key) && t_key.copyasname(r_key)) return true;
  adderror(kKyErrorPropertyKey);
  return false;
}

// ---------------------------------------------------------------------------
// Eval

bool KyProperty::eval(KyEvalContext &x_context) {
  // The order of these tests matters. An implicit variable still carries a property code and a
  // function carries a modifier code, so both must be settled before m_code is read as a property.
  // Local settings come next, then a target, and a global setting last. set() keeps the same
  // order.
  if (isimplicitvariable()) return m_name_variable->eval(x_context);
  if (m_function != kKyFunctionNone) return evalfunction(x_context);

  bool t_handled = false;
  bool t_done = evallocal(x_context, t_handled);
  if (t_handled) return t_done;

  if (m_target != nullptr) return evaltarget(x_context);

  if (KyGlobalPropertyIsGlobal(m_code)) {
    NameHolder t_key;
    if (!evalcustomkey(x_context, t_key.name)) return false;
    return KyGlobalPropertyGet(static_cast<KyPropertyCode>(m_code), x_context, t_key.name, m_effective, m_line,
                               m_column);
  }

  // A code with no meaning without a target: only the build mode could
  // know it, and nothing is read when it does not.
  if (KyModePropertiesGetGlobal(static_cast<KyPropertyCode>(m_code), x_context) == kKyExecStatusNormal) return true;
  adderror(kKyErrorPropertyGetFailed);
  return false;
}

// r_handled separates "not a local setting" from "a local setting that failed". The caller goes on
// to the other kinds in the first case and returns the answer in the second. The settings live in
// the caller's context, which also receives the result.
bool KyProperty::evallocal(KyEvalContext &x_context, bool &r_handled) {
  r_handled = false;
  if (!IsLocalHere(m_code, m_target != nullptr)) return false;
  r_handled = true;
  switch (m_code) {
    case kKyPropertyCaseSensitive: x_context.setboolean(x_context.getcasesensitive()); return true;
    case kKyPropertyConvertOctals: x_context.setboolean(x_context.getconvertoctals()); return true;
    case kKyPropertyWholeMatches: x_context.setboolean(x_context.getwholematches()); return true;
    case kKyPropertyUseSystemDate: x_context.setboolean(x_context.getusesystemdate()); return true;
    case kKyPropertyUseUnicode: x_context.setboolean(x_context.getuseunicode()); return true;
    case kKyPropertyCenturyCutoff: x_context.setnumber(x_context.getcenturycutoff()); return true;
    case kKyPropertyItemDelimiter: return x_context.copychar(x_context.getitemdelimiter());
    case kKyPropertyColumnDelimiter: return x_context.copychar(x_context.getcolumndelimiter());
    case kKyPropertyLineDelimiter: return x_context.copychar(x_context.getlinedelimiter());
    case kKyPropertyRowDelimiter: return x_context.copychar(x_context.getrowdelimiter());
    default:  // numberFormat
      return KyNumberFormatToString(x_context, x_context.getnumberformatwidth(), x_context.getnumberformattrailing(),
                                    x_context.getnumberformatforce());
  }
}

// The modified forms of functions ("the long seconds", "the english date").
bool KyProperty::evalfunction(KyEvalContext &x_context) {
  // Long may stand alone or be joined with english, working or system, and each combination has
  // its own code. All three ask for the long form here.
  bool t_long = m_code == kKyPropertyLong || m_code == kKyPropertyLong + kKyPropertyModifierEnglishOffset ||
                m_code == kKyPropertyLong + kKyPropertyModifierSystemOffset;
  switch (m_function) {
    case kKyFunctionMillisec:
    case kKyFunctionSec:
    case kKyFunctionTick: {
      long double t_now = KySystemGetTime();
      // The time is scaled before it is rounded down, so the finer units keep their precision.
      // With 12.3456 seconds, milliseconds give 12345 and ticks, 60 to the second, give 740;
      // rounding first would give 12000 and 720. The long form keeps the fraction.
      if (m_function == kKyFunctionMillisec) t_now *= 1000.0L;
      if (m_function == kKyFunctionTick) t_now *= 60.0L;
      double t_value = static_cast<double>(t_long ? t_now : floorl(t_now));
      if (t_long) return x_context.setreal(t_value, 0, 6, 0);
      return x_context.setreal(t_value, 0, 0, 0);
    }
    case kKyFunctionDirectories:
    case kKyFunctionFiles:
      // The permission is tested before the folder is read, and a refusal is a script error, which
      // the script can tell apart from an empty folder.
      if (!KySecureModeCanAccessDisk()) {
        adderror(kKyErrorPropertyDiskDisallowed);
        return false;
      }
      KySystemListFolder(x_context, m_function == kKyFunctionFiles, t_long);
      return true;
    case kKyFunctionScreenRect:
    case kKyFunctionScreenRects: {
      // The loop appends, so the old content has to go first. It also makes the answer empty when
      // there is no screen.
      x_context.setempty();
      if (Kyscreen == nullptr) return true;
      const KyDisplayInfo *t_displays = nullptr;
      uint32_t t_count = Kyscreen->getdisplays(t_displays, m_effective);
      if (m_function == kKyFunctionScreenRect && t_count > 1) t_count = 1;
      bool t_working = m_code == kKyPropertyWorkingScreenRect || m_code == kKyPropertyWorkingScreenRects;
      for (uint32_t i = 0; i < t_count; i++) {
        // A rectangle is kept as origin and size but written as left, top, right and bottom. One
        // at 100,50 that is 800 wide and 600 high becomes "100,50,900,650". The line feed goes
        // before each display after the first, so the text has no trailing line break.
        const KyRectangle &t_rect = t_working ? t_displays[i].workarea : t_displays[i].viewport;
        if (!x_context.concatint(t_rect.x, kKyConcatDelimiterLineFeed, i == 0) ||
            !x_context.concatint(t_rect.y, kKyConcatDelimiterComma, false) ||
            !x_context.concatint(t_rect.x + t_rect.width, kKyConcatDelimiterComma, false) ||
            !x_context.concatint(t_rect.y + t_rect.height, kKyConcatDelimiterComma, false))
          return false;
      }
      return true;
    }
    case kKyFunctionDate:
    case kKyFunctionDateFormat:
    case kKyFunctionMonthNames:
    case kKyFunctionTime:
    case kKyFunctionWeekdayNames:
      return KySeam<KyDateServices>().dateform(m_function, m_code, x_context);
    default:
      // parsemodifier stores only functions that have a case above. One added to
      // IsModifiedFunction needs a case here too, or it parses and then fails when run.
      fprintf(stderr, "KyProperty: ERROR bad function in eval\n");
      return false;
  }
}

namespace {

// The object a target chunk names (resolved in a context of its own) and
// the set and key of a custom property of it: "the foo of x" is key foo of
// the current set, "the foo[k] of x" key k of set foo.
bool CustomPropertyOf(KyChunk *p_target, KyEvalContext &p_settings, KyName *p_name, KyName *p_key,
                      KyObject *&r_object, KyName *&r_set, KyName *&r_prop) {
  // The target is resolved in a separate context because the caller's one may hold the value about
  // to be stored. r_set and r_prop take over no reference: they borrow the caller's names, whose
  // holders must outlive the property call that follows.
  KyEvalContext t_context;
  KyEvalContextCopySettings(t_context, p_settings);
  uint32_t t_part_id = 0;
  r_object = nullptr;
  if (!p_target->getobjectforprop(t_context, r_object, t_part_id)) return false;
  r_set = p_key != nullptr ? p_name : KyScriptObjects().customsetname(r_object);
  r_prop = p_key != nullptr ? p_key : p_name;
  return true;
}

}  // namespace

// Without a prefix the chunk counts for itself. With one, the card comes from the target when it
// names an object, and otherwise is the current card of the default stack.
bool KyProperty::evalcount(KyEvalContext &x_context) {
  if (m_count_prefix == 0) return m_target->count(m_count_unit, x_context);
  // "card buttons" and "background fields": the card's own or its groups'.
  KyScriptObjectModel &t_objects = KyScriptObjects();
  KyObject *t_object = nullptr;
  uint32_t t_part_id = 0;
  KyEvalContext t_context;
  KyEvalContextCopySettings(t_context, x_context);
  if (m_target->hasobjectlevels()) {
    if (m_target->getobject(t_context, t_object, t_part_id, true) != 1) return false;
  } else if (t_objects.defaultstack() != nullptr) {
    t_object = t_objects.currentcard(t_objects.defaultstack());
  }
  uint32_t t_count = t_objects.countoncard(t_object, m_count_unit, m_count_prefix);
  // The count is held at 65535, because the plain conversion to 16 bits would wrap around and turn
  // 70000 into 4464.
  x_context.setnumber(static_cast<uint16_t>(t_count > 0xFFFF ? 0xFFFF : t_count));
  return true;
}

bool KyProperty::evaltarget(KyEvalContext &x_context) {
  // A count is settled before the name is resolved: m_code is still the number property here, and
  // going on would ask the target for its own number.
  if (m_count_unit != kKyChunkTypeNone) {
    if (!evalcount(x_context)) {
      adderror(kKyErrorPropertyCount);
      return false;
    }
    return true;
  }
  KyPropertyCode t_code;
  NameHolder t_name;
  NameHolder t_key;
  if (!resolvename(x_context, t_code, t_name.name, t_key.name)) {
    adderror(kKyErrorPropertyGetFailed);
    return false;
  }
  bool t_done;
  if (t_code == kKyPropertyCustomProperty) {
    KyObject *t_object;
    KyName *t_set, *t_prop;
    t_done = CustomPropertyOf(m_target.get(), x_context, t_name.name, t_key.name, t_object, t_set, t_prop) &&
             KyScriptObjects().getcustomprop(t_object, x_context, t_set, t_prop) == kKyExecStatusNormal;
  } else {
    t_done = m_target->getprop(t_code, x_context, t_key.name, m_effective);
  }
  if (!t_done) adderror(kKyErrorPropertyGetFailed);
  return t_done;
}

// ---------------------------------------------------------------------------
// Set

bool KyProperty::set(KyEvalContext &x_context) {
  if (isimplicitvariable()) return m_name_variable->set(x_context, false);
  // The modified functions are computed values, so assigning to one fails with the error of a
  // property that cannot be set.
  if (m_function != kKyFunctionNone) {
    adderrorwithvalue(kKyErrorPropertyNoGlobal, x_context);
    return false;
  }

  bool t_handled = false;
  bool t_done = setlocal(x_context, t_handled);
  if (t_handled) return t_done;

  if (m_target != nullptr) return settarget(x_context);

  if (KyGlobalPropertyIsGlobal(m_code)) {
    NameHolder t_key;
    if (!evalcustomkey(x_context, t_key.name)) return false;
    return KyGlobalPropertySet(static_cast<KyPropertyCode>(m_code), x_context, t_key.name, m_effective, m_line,
                               m_column);
  }

  if (KyModePropertiesSetGlobal(static_cast<KyPropertyCode>(m_code), x_context) == kKyExecStatusNormal) return true;
  adderrorwithvalue(kKyErrorPropertyNoGlobal, x_context);
  return false;
}

bool KyProperty::setlocal(KyEvalContext &x_context, bool &r_handled) {
  r_handled = false;
  if (!IsLocalHere(m_code, m_target != nullptr)) return false;
  r_handled = true;
  bool t_flag = false;
  switch (m_code) {
    case kKyPropertyCaseSensitive:
    case kKyPropertyConvertOctals:
    case kKyPropertyWholeMatches:
    case kKyPropertyUseSystemDate:
    case kKyPropertyUseUnicode:
      // The value is converted once and stored in the setting that m_code names. When it is no
      // boolean the error is added and the setting keeps its old value.
      if (!x_context.getboolean(t_flag, m_line, m_column, kKyErrorPropertyNotBoolean)) return false;
      if (m_code == kKyPropertyCaseSensitive) x_context.setcasesensitive(t_flag);
      if (m_code == kKyPropertyConvertOctals) x_context.setconvertoctals(t_flag);
      if (m_code == kKyPropertyWholeMatches) x_context.setwholematches(t_flag);
      if (m_code == kKyPropertyUseSystemDate) x_context.setusesystemdate(t_flag);
      if (m_code == kKyPropertyUseUnicode) x_context.setuseunicode(t_flag);
      return true;
    case kKyPropertyCenturyCutoff: {
      uint16_t t_cutoff;
      if (!x_context.getuint16(t_cutoff, m_line, m_column, kKyErrorPropertyNotNumber)) return false;
      x_context.setcenturycutoff(t_cutoff);
      return true;
    }
    // The delimiter setters take the new value from the context itself, which is why they receive
    // no more than a position for their errors. The same holds for the numberFormat below, which
    // reports no failure.
    case kKyPropertyItemDelimiter: return x_context.setitemdelimiter(m_line, m_column);
    case kKyPropertyColumnDelimiter: return x_context.setcolumndelimiter(m_line, m_column);
    case kKyPropertyLineDelimiter: return x_context.setlinedelimiter(m_line, m_column);
    case kKyPropertyRowDelimiter: return x_context.setrowdelimiter(m_line, m_column);
    default:  // numberFormat
      x_context.setnumberformat();
      return true;
  }
}

bool KyProperty::settarget(KyEvalContext &x_context) {
  // A count can be read but not assigned, so it is refused before the name or the target is
  // evaluated.
  if (m_count_unit != kKyChunkTypeNone) {
    adderrorwithvalue(kKyErrorPropertySetFailed, x_context);
    return false;
  }
  KyPropertyCode t_code;
  NameHolder t_name;
  NameHolder t_key;
  bool t_done = resolvename(x_context, t_code, t_name.name, t_key.name);
  // t_done is tested in both branches, since t_code and the names mean nothing after a failed
  // resolve. Failures of the name, the target and the store all meet in the one error below, added
  // after whatever they reported themselves.
  if (t_done && t_code == kKyPropertyCustomProperty) {
    KyObject *t_object;
    KyName *t_set, *t_prop;
    t_done = CustomPropertyOf(m_target.get(), x_context, t_name.name, t_key.name, t_object, t_set, t_prop) &&
             KyScriptObjects().setcustomprop(t_object, x_context, t_set, t_prop) == kKyExecStatusNormal;
  } else if (t_done) {
    t_done = m_target->setprop(t_code, x_context, t_key.name, m_effective);
  }
  if (!t_done) adderrorwithvalue(kKyErrorPropertySetFailed, x_context);
  return t_done;
}
