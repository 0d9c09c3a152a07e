// The chunk's model and its parser.
//
// The parser reads left to right with the inner level first ("char 2 of word
// 3 of field 1 of card 2"); each level's type must not be greater than the
// type before it (character 64 ... stack 41, url 30), and only stack, group
// and control levels may repeat. An object level ends the need for a
// target; a text level needs one, so "line 1 of" at the end of a line is
// kKyParseErrorChunkNoTarget. The first word that is no chunk word becomes
// the source: a variable when the chunk is a destination, else one operand
// of an expression.
//
// Rules kept here that are easy to miss:
// - "the" before a text chunk's source makes the rest an ordinary
//   expression ("word 2 of the label of button 1"); a destination keeps it
//   and then needs an object ("the x" as a destination is
//   kKyParseErrorChunkBadDestination);
// - a text function after a text level of a non-destination is its text
//   ("word 2 of the clickText"), alone it names its field range
//   (kKyChunkSourceFunction);
// - the level expressions of object levels are single operands, those of
//   text levels full expressions ("line x + 1 of y");
// - "this me" is not "me": inside a behavior "me" is the object using it.
#include "script/chunk.h"

#include <cstdio>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/paths.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "script/cursor.h"
#include "script/expression_parser.h"
#include "script/keywords.h"
#include "script/variable_expression.h"

// ---------------------------------------------------------------------------
// Levels

KyChunkLevel::~KyChunkLevel() {
  std::unique_ptr<KyChunkLevel> t_rest = std::move(next);
  while (t_rest != nullptr) t_rest = std::move(t_rest->next);
}

uint32_t KyChunkTypeClass(uint32_t p_form) {
  if (p_form == 0) return 0;
  if (p_form <= 7) return 8;
  if (p_form <= kKyChunkTypeAny) return kKyChunkFormOrdinal;
  if (p_form == kKyChunkFormById || p_form == kKyChunkFormByExpression) return p_form;
  return 65;
}

// ---------------------------------------------------------------------------
// The chunk

KyChunk::KyChunk(bool p_destination)
    : m_script_object(nullptr),
      m_source_kind(p_destination ? kKyChunkSourceDestination : kKyChunkSourceNone),
      m_function(kKyFunctionNone),
      m_flags(0),
      m_next() {}

KyChunk::~KyChunk() {
  // A long list would otherwise be deleted by nested destructors.
  std::unique_ptr<KyChunk> t_rest = std::move(m_next);
  while (t_rest != nullptr) t_rest = std::move(t_rest->m_next);
}

KyVariableExpression *KyChunk::getvarref() {
  if (m_destination != nullptr) return m_destination.get();
  if (m_source != nullptr) return m_source->getvarref();
  return nullptr;
}

bool KyChunk::hasobjectlevels() const {
  return m_stacks != nullptr || m_background != nullptr || m_card != nullptr || m_groups != nullptr ||
         m_objects != nullptr;
}

bool KyChunk::isvariable() const { return m_source == nullptr && !hastextlevels() && m_destination != nullptr; }

bool KyChunk::istextchunk() const {
  if (hastextlevels()) return true;
  if (m_source_kind != kKyChunkSourceFunction) return false;
  switch (m_function) {
    case kKyFunctionClickField:
    case kKyFunctionDragDestination:
    case kKyFunctionDragSource:
    case kKyFunctionFocusedObject:
    case kKyFunctionFoundField:
    case kKyFunctionMouseControl:
    case kKyFunctionSelectedField:
    case kKyFunctionSelectedImage:
      return false;
    default:
      return true;
  }
}

bool KyChunk::islinechunk() const {
  if (m_line_level != nullptr)
    return m_item_level == nullptr && m_token_level == nullptr && m_word_level == nullptr && m_char_level == nullptr;
  if (hastextlevels() || m_source_kind != kKyChunkSourceFunction) return false;
  return m_function == kKyFunctionClickLine || m_function == kKyFunctionFoundLine ||
         m_function == kKyFunctionMouseLine || m_function == kKyFunctionSelectedLine;
}

KyChunkLevel *KyChunk::gettextlevel(KyChunkType p_type) const {
  switch (p_type) {
    case kKyChunkTypeLine: return m_line_level.get();
    case kKyChunkTypeItem: return m_item_level.get();
    case kKyChunkTypeWord: return m_word_level.get();
    case kKyChunkTypeToken: return m_token_level.get();
    case kKyChunkTypeCharacter: return m_char_level.get();
    default: return nullptr;
  }
}

namespace {

void MoveLevel(std::unique_ptr<KyChunkLevel> &x_to, std::unique_ptr<KyChunkLevel> &x_from) {
  if (x_from != nullptr) x_to = std::move(x_from);
}

}  // namespace

void KyChunk::takelevels(KyChunk &x_other) {
  MoveLevel(m_char_level, x_other.m_char_level);
  MoveLevel(m_token_level, x_other.m_token_level);
  MoveLevel(m_word_level, x_other.m_word_level);
  MoveLevel(m_item_level, x_other.m_item_level);
  MoveLevel(m_line_level, x_other.m_line_level);
  m_flags |= kKyChunkFlagTookLevels;
}

void KyChunk::adderror(uint16_t p_code) const {
  KyExecErrorAdd(p_code, m_line, m_column);
}

void KyChunk::adderror(uint16_t p_code, const KyStringSlice &p_text) const {
  KyExecErrorAdd(p_code, m_line, m_column, p_text);
}

void KyChunk::setsource(KyExpression *p_source, KyChunkSource p_kind) {
  m_source.reset(p_source);
  m_source_kind = p_kind;
}

void KyChunk::setdestination(KyVariableExpression *p_destination) {
  m_destination.reset(p_destination);
  if (p_destination != nullptr) m_source_kind = kKyChunkSourceVariable;
}

// ---------------------------------------------------------------------------
// Parse

namespace {

// The owner chunks being parsed inside one another (main thread only).
uint32_t s_owner_depth = 0;

bool IsObjectType(uint32_t p_type) { return p_type < kKyChunkTypeElement; }

// Functions whose chunk is a text range of a field (or the field itself).
bool IsFieldFunction(uint32_t p_code) {
  switch (p_code) {
    case kKyFunctionClickCharChunk:
    case kKyFunctionClickChunk:
    case kKyFunctionClickField:
    case kKyFunctionClickLine:
    case kKyFunctionClickText:
    case kKyFunctionDragDestination:
    case kKyFunctionDragSource:
    case kKyFunctionFocusedObject:
    case kKyFunctionFoundChunk:
    case kKyFunctionFoundField:
    case kKyFunctionFoundLine:
    case kKyFunctionFoundText:
    case kKyFunctionMouseCharChunk:
    case kKyFunctionMouseChunk:
    case kKyFunctionMouseControl:
    case kKyFunctionMouseLine:
    case kKyFunctionMouseText:
    case kKyFunctionSelectedChunk:
    case kKyFunctionSelectedField:
    case kKyFunctionSelectedImage:
    case kKyFunctionSelectedLine:
    case kKyFunctionHilitedText:
      return true;
    default:
      return false;
  }
}

// The source kind of a function that names an object, or none.
KyChunkSource ObjectFunctionSource(uint32_t p_code) {
  if (p_code >= kKyFunctionTemplateButton && p_code <= kKyFunctionTemplateStack)
    return static_cast<KyChunkSource>(p_code - kKyFunctionTemplateButton + kKyChunkSourceTemplateButton);
  switch (p_code) {
    case kKyFunctionClickStack: return kKyChunkSourceClickStack;
    case kKyFunctionMe: return kKyChunkSourceMe;
    case kKyFunctionMenuButton: return kKyChunkSourceMenuObject;
    case kKyFunctionMouseStack: return kKyChunkSourceMouseStack;
    case kKyFunctionSelectedGraphic: return kKyChunkSourceSelectedObject;
    case kKyFunctionTarget: return kKyChunkSourceTarget;
    case kKyFunctionCurrentWindow: return kKyChunkSourceTopStack;
    default: return kKyChunkSourceNone;
  }
}

bool LookupFactor(KyScriptCursor &p_cursor, KyCharClass p_kind, const KyKeywordEntry *&r_entry) {
  if (p_kind != kKyCharClassIdentifier) return false;
  return p_cursor.lookup(kKyKeywordClassFactor, r_entry) == kKyParseStatusNormal;
}

}  // namespace

// What the parser carries from one word to the next.
struct KyChunk::ParseState {
  bool destination = false;
  bool need_target = true;
  // An ordinal read for the next level.
  uint16_t ordinal = kKyChunkFormNone;
  // The type of the last level parsed (none before the first), and the
  // level itself (borrowed) when it has a slot.
  bool any_level = false;
  uint32_t last_type = kKyChunkTypeNone;
  KyChunkLevel *last = nullptr;
  bool the = false;
};

namespace {

// A parse step's answer when the parse goes on with the next word.
const KyParseStatus kReadOn = kKyParseStatusNoMatch;

// The word ends the chunk: it is given back.
KyParseStatus GiveBack(KyScriptCursor &p_cursor) {
  p_cursor.backup();
  return kKyParseStatusNormal;
}

KyParseStatus Fail(uint16_t p_code, KyScriptCursor &p_cursor) {
  KyParseErrorAdd(p_code, p_cursor);
  return kKyParseStatusError;
}

// An optional "()" after a function name.
KyParseStatus SkipEmptyParentheses(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_next = p_cursor.nexttoken(t_kind);
  if (t_next == kKyParseStatusError) return kKyParseStatusError;
  if (t_next != kKyParseStatusNormal) return kKyParseStatusNormal;
  if (t_kind != kKyCharClassLeftParenthesis) return GiveBack(p_cursor);
  t_next = p_cursor.nexttoken(t_kind);
  if (t_next == kKyParseStatusError) return kKyParseStatusError;
  if (t_next != kKyParseStatusNormal || t_kind != kKyCharClassRightParenthesis)
    return Fail(kKyParseErrorChunkBadSource, p_cursor);
  return kKyParseStatusNormal;
}

}  // namespace

// Gives the current token back (and the "the" before it) and parses one
// operand as the source.
KyParseStatus KyChunk::parsesource(KyScriptCursor &p_cursor, bool p_give_back_the, KyChunkSource p_kind) {
  p_cursor.backup();
  if (p_give_back_the) p_cursor.backup();
  std::unique_ptr<KyExpression> t_source;
  KyParseStatus t_status = p_cursor.parseexpression(true, true, t_source);
  if (t_status != kKyParseStatusNormal) return Fail(kKyParseErrorChunkBadSource, p_cursor);
  m_source = std::move(t_source);
  m_source_kind = p_kind;
  return kKyParseStatusNormal;
}

// The current identifier as the destination variable (made when missing):
// normal, no match (a constant, or explicitVariables without a
// declaration), or error after a bad subscript (already reported).
KyParseStatus KyChunk::destinationvariable(KyScriptCursor &p_cursor) {
  KyName *t_name = p_cursor.gettokenname();
  if (t_name == nullptr) return kKyParseStatusError;
  std::unique_ptr<KyVariableExpression> t_reference;
  if (p_cursor.findvariable(t_name, t_reference) != kKyParseStatusNormal) {
    if (p_cursor.namesconstant() || Kyexplicitvariables) return kKyParseStatusNoMatch;
    if (p_cursor.findorcreatevariable(p_cursor.gettokenname(), Kyemptyname, t_reference) != kKyParseStatusNormal)
      return kKyParseStatusNoMatch;
  }
  t_reference->setposition(m_line, m_column);
  if (t_reference->parsesubscripts(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  m_destination = std::move(t_reference);
  m_source_kind = kKyChunkSourceVariable;
  return kKyParseStatusNormal;
}

// Puts a parsed level into its slot. False (the level freed) for a type
// that has none.
bool KyChunk::storelevel(std::unique_ptr<KyChunkLevel> p_level) {
  // The levels kept one of a type: a later one replaces the one there.
  static const struct {
    KyChunkType type;
    std::unique_ptr<KyChunkLevel> KyChunk::*slot;
  } kSlots[] = {
      {kKyChunkTypeUrl, &KyChunk::m_url},
      {kKyChunkTypeUrlHeader, &KyChunk::m_url},
      {kKyChunkTypeBackground, &KyChunk::m_background},
      {kKyChunkTypeCard, &KyChunk::m_card},
      {kKyChunkTypeLine, &KyChunk::m_line_level},
      {kKyChunkTypeItem, &KyChunk::m_item_level},
      {kKyChunkTypeWord, &KyChunk::m_word_level},
      {kKyChunkTypeToken, &KyChunk::m_token_level},
      {kKyChunkTypeCharacter, &KyChunk::m_char_level},
  };
  const uint32_t t_type = p_level->type;
  for (const auto &t_row : kSlots) {
    if (t_row.type != t_type) continue;
    this->*t_row.slot = std::move(p_level);
    return true;
  }
  if (t_type == kKyChunkTypeStack || t_type == kKyChunkTypeGroup || t_type == kKyChunkTypeControl) {
    // The levels that repeat: each one read lies outside the ones before.
    std::unique_ptr<KyChunkLevel> &t_list = t_type == kKyChunkTypeStack   ? m_stacks
                                            : t_type == kKyChunkTypeGroup ? m_groups
                                                                          : m_objects;
    p_level->next = std::move(t_list);
    t_list = std::move(p_level);
    return true;
  }
  if (t_type == kKyChunkTypeAudioClip || t_type == kKyChunkTypeVideoClip ||
      (t_type >= kKyChunkTypeButton && t_type <= kKyChunkTypeField)) {
    // The typed level is the innermost object level: the list's tail.
    std::unique_ptr<KyChunkLevel> *t_slot = &m_objects;
    while (*t_slot != nullptr && (*t_slot)->type == kKyChunkTypeControl) t_slot = &(*t_slot)->next;
    *t_slot = std::move(p_level);
    return true;
  }
  fprintf(stderr, "KyChunk: ERROR bad chunk type %d\n", static_cast<int>(t_type));
  return false;
}

KyParseStatus KyChunk::parse(KyScriptCursor &p_cursor, bool p_the) {
  ParseState t_state;
  t_state.destination = m_source_kind == kKyChunkSourceDestination;
  t_state.the = p_the;

  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return Fail(kKyParseErrorChunkNoTarget, p_cursor);

  for (;;) {
    KyParseStatus t_word = parseword(p_cursor, t_state, t_kind);
    if (t_word != kReadOn) return t_word;
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status != kKyParseStatusNormal) {
      if (!t_state.need_target) return kKyParseStatusNormal;
      return Fail(kKyParseErrorChunkNoTarget, p_cursor);
    }
  }
}

KyParseStatus KyChunk::parseword(KyScriptCursor &p_cursor, ParseState &x_state, KyCharClass p_kind) {
  const KyKeywordEntry *t_entry = nullptr;
  bool t_keyword = LookupFactor(p_cursor, p_kind, t_entry);
  if (p_kind != kKyCharClassIdentifier) return parseoperand(p_cursor, x_state);
  if (!t_keyword || t_entry->type == kKyTokenTypeProperty) return parsename(p_cursor, x_state);

  switch (t_entry->type) {
    case kKyTokenTypeThe:
      if (!x_state.destination && hastextlevels() && !hasobjectlevels())
        return parsesource(p_cursor, false, kKyChunkSourceNone);
      x_state.the = true;
      return kReadOn;
    case kKyTokenTypeChunk:
      return parselevel(p_cursor, x_state, t_entry->which);
    case kKyTokenTypeFunction:
      return parsefunction(p_cursor, x_state, t_entry->which);
    case kKyTokenTypePreposition:
      if (x_state.need_target) return Fail(kKyParseErrorChunkPreposition, p_cursor);
      return GiveBack(p_cursor);
    case kKyTokenTypeOf:
      x_state.need_target = true;
      return kReadOn;
    case kKyTokenTypeIn:
      return x_state.need_target ? kReadOn : GiveBack(p_cursor);
    case kKyTokenTypeTo:
      return parserange(p_cursor, x_state);
    case kKyTokenTypePluralChunk:
      if (t_entry->which != kKyChunkTypeMarked) return Fail(kKyParseErrorChunkNoTarget, p_cursor);
      m_flags |= kKyChunkFlagMarked;
      return kReadOn;
    default:
      return parseother(p_cursor, x_state);
  }
}

// A number, a quoted string, a parenthesis or an operator.
KyParseStatus KyChunk::parseoperand(KyScriptCursor &p_cursor, ParseState &x_state) {
  if (!x_state.need_target) return GiveBack(p_cursor);
  if (m_url != nullptr || hasobjectlevels()) return Fail(kKyParseErrorChunkNoTarget, p_cursor);
  if (m_source_kind != kKyChunkSourceNone) return Fail(kKyParseErrorChunkNotDestination, p_cursor);
  return parsesource(p_cursor, false, kKyChunkSourceExpression);
}

// A word that is no keyword, or a property: a variable or an operand.
KyParseStatus KyChunk::parsename(KyScriptCursor &p_cursor, ParseState &x_state) {
  if (!x_state.need_target) return GiveBack(p_cursor);
  if (x_state.destination && m_url == nullptr && !hasobjectlevels()) {
    KyParseStatus t_variable = x_state.the ? kKyParseStatusNoMatch : destinationvariable(p_cursor);
    if (t_variable == kKyParseStatusNoMatch) KyParseErrorAdd(kKyParseErrorChunkBadDestination, p_cursor);
    return t_variable == kKyParseStatusNormal ? kKyParseStatusNormal : kKyParseStatusError;
  }
  return parsesource(p_cursor, x_state.the, kKyChunkSourceExpression);
}

// Any other keyword of the factor table.
KyParseStatus KyChunk::parseother(KyScriptCursor &p_cursor, ParseState &x_state) {
  if (!x_state.need_target) return GiveBack(p_cursor);
  if (m_url != nullptr || hasobjectlevels()) return Fail(kKyParseErrorChunkNoTarget, p_cursor);
  if (x_state.destination) return Fail(kKyParseErrorChunkNotDestination, p_cursor);
  return parsesource(p_cursor, x_state.the, m_source_kind);
}

// After "this": "this me" is the object whose script holds the chunk
// (normal); any other word is given back (no match).
KyParseStatus KyChunk::parsethisme(KyScriptCursor &p_cursor) {
  KyScriptCursor t_after_this(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_next = p_cursor.nexttoken(t_kind);
  if (t_next == kKyParseStatusError) return kKyParseStatusError;
  const KyKeywordEntry *t_me;
  if (t_next == kKyParseStatusNormal && LookupFactor(p_cursor, t_kind, t_me) && t_me->type == kKyTokenTypeFunction &&
      t_me->which == kKyFunctionMe) {
    m_source_kind = kKyChunkSourceThisMe;
    m_function = kKyFunctionMe;
    m_script_object = p_cursor.getobject();
    return kKyParseStatusNormal;
  }
  p_cursor.copyposition(t_after_this);
  return kKyParseStatusNoMatch;
}

// A chunk keyword: an ordinal for the next level, or a level.
KyParseStatus KyChunk::parselevel(KyScriptCursor &p_cursor, ParseState &x_state, uint32_t p_type) {
  if (p_type <= 7 || p_type == kKyChunkFormById || p_type == kKyChunkFormByExpression)
    return Fail(kKyParseErrorChunkBadCode, p_cursor);
  if (p_type == kKyChunkTypeThis) {
    KyParseStatus t_me = parsethisme(p_cursor);
    if (t_me != kKyParseStatusNoMatch) return t_me;
  }
  if (p_type <= kKyChunkTypeAny) {
    x_state.ordinal = static_cast<uint16_t>(p_type);
    return kReadOn;
  }
  if (x_state.any_level &&
      (p_type > x_state.last_type || (p_type == x_state.last_type && p_type != kKyChunkTypeStack &&
                                      p_type != kKyChunkTypeGroup && p_type != kKyChunkTypeControl)))
    return Fail(kKyParseErrorChunkOrder, p_cursor);
  std::unique_ptr<KyChunkLevel> t_level = KyMakeOwned<KyChunkLevel>();
  if (t_level == nullptr) return kKyParseStatusError;
  t_level->type = static_cast<KyChunkType>(p_type);
  KyParseStatus t_form = parselevelform(p_cursor, x_state, *t_level);
  if (t_form != kKyParseStatusNormal) return t_form;

  // A level that has no slot still counts for the order.
  uint32_t t_level_type = t_level->type;
  KyChunkLevel *t_stored = t_level.get();
  if (!storelevel(std::move(t_level))) t_stored = nullptr;
  if (IsObjectType(t_level_type)) x_state.need_target = false;
  x_state.any_level = true;
  x_state.last_type = t_level_type;
  x_state.last = t_stored;
  x_state.the = false;
  return kReadOn;
}

// The rest of a level: "bg" and "card" before a control type, then the
// ordinal read before it, "id <operand>", or the expression.
KyParseStatus KyChunk::parselevelform(KyScriptCursor &p_cursor, ParseState &x_state, KyChunkLevel &x_level) {
  uint32_t t_type = x_level.type;
  if (t_type == kKyChunkTypeBackground || t_type == kKyChunkTypeCard) {
    KyCharClass t_kind;
    KyParseStatus t_next = p_cursor.nexttoken(t_kind);
    if (t_next == kKyParseStatusError) return kKyParseStatusError;
    const KyKeywordEntry *t_control;
    if (t_next == kKyParseStatusNormal && LookupFactor(p_cursor, t_kind, t_control) &&
        t_control->type == kKyTokenTypeChunk && t_control->which >= kKyChunkTypeControl &&
        t_control->which <= kKyChunkTypeField) {
      x_level.prefix = static_cast<uint16_t>(t_type);
      x_level.type = static_cast<KyChunkType>(t_control->which);
    } else if (t_next == kKyParseStatusNormal) {
      p_cursor.backup();
    }
  }
  if (x_state.ordinal != kKyChunkFormNone) {
    x_level.form = x_state.ordinal;
    x_state.ordinal = kKyChunkFormNone;
    return kKyParseStatusNormal;
  }
  KyParseStatus t_id = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, 0);
  if (t_id == kKyParseStatusError) return kKyParseStatusError;
  x_level.form = t_id == kKyParseStatusNormal ? kKyChunkFormById : kKyChunkFormByExpression;
  bool t_single = x_level.type <= kKyChunkTypeField;
  KyParseStatus t_parsed = p_cursor.parseexpression(t_single, false, x_level.start);
  if (t_parsed != kKyParseStatusNormal) return Fail(kKyParseErrorChunkBadLevel, p_cursor);
  return kKyParseStatusNormal;
}

// A function keyword: a field or object function names the source; any
// other ends the chunk or is the source expression.
KyParseStatus KyChunk::parsefunction(KyScriptCursor &p_cursor, ParseState &x_state, uint32_t p_code) {
  m_function = static_cast<KyFunctionCode>(p_code);
  KyChunkSource t_object_source = ObjectFunctionSource(p_code);
  if (IsFieldFunction(p_code)) {
    if (!x_state.destination && hastextlevels()) {
      m_function = kKyFunctionNone;
      return parsesource(p_cursor, false, kKyChunkSourceNone);
    }
    m_source_kind = kKyChunkSourceFunction;
  } else if (t_object_source != kKyChunkSourceNone) {
    m_source_kind = t_object_source;
    if (t_object_source == kKyChunkSourceMe) m_script_object = p_cursor.getobject();
  } else if (p_code == kKyFunctionOwner) {
    return parseowner(p_cursor, x_state);
  } else {
    m_function = kKyFunctionNone;
    if (x_state.need_target && !x_state.destination)
      return parsesource(p_cursor, x_state.the, kKyChunkSourceExpression);
    p_cursor.backup();
    return x_state.need_target ? kKyParseStatusError : kKyParseStatusNormal;
  }
  return SkipEmptyParentheses(p_cursor);
}

// "the owner of <chunk>": the chunk is the source.
KyParseStatus KyChunk::parseowner(KyScriptCursor &p_cursor, ParseState &x_state) {
  m_source_kind = kKyChunkSourceOwner;
  KyParseStatus t_of = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0);
  if (t_of == kKyParseStatusError) return kKyParseStatusError;
  if (t_of != kKyParseStatusNormal && !x_state.the) return Fail(kKyParseErrorChunkOwnerNoOf, p_cursor);
  // "the owner of the owner of ..." nests without an expression in between:
  // bounded like expressions, so no text can exhaust the stack.
  std::unique_ptr<KyChunk> t_owned =
      s_owner_depth < kKyMaxExpressionNesting ? KyMakeOwned<KyChunk>(false) : std::unique_ptr<KyChunk>();
  bool t_parsed;
  {
    KyScopedRestore<uint32_t> t_depth(s_owner_depth, s_owner_depth + 1);
    t_parsed = t_owned != nullptr && t_owned->parse(p_cursor, false) == kKyParseStatusNormal;
  }
  if (!t_parsed) return Fail(kKyParseErrorChunkBadOwner, p_cursor);
  m_source = std::move(t_owned);
  return kKyParseStatusNormal;
}

// "to" after a text level makes it a range; after anything else it ends
// the chunk.
KyParseStatus KyChunk::parserange(KyScriptCursor &p_cursor, ParseState &x_state) {
  KyChunkLevel *t_level = x_state.last;
  if (!x_state.any_level || t_level == nullptr || x_state.last_type < kKyChunkTypeElement)
    return GiveBack(p_cursor);
  // A range needs a start: an ordinal level has none to range from.
  if (t_level->form == kKyChunkFormRange || t_level->start == nullptr)
    return Fail(kKyParseErrorChunkSecondTo, p_cursor);
  t_level->form = kKyChunkFormRange;
  KyParseStatus t_parsed = p_cursor.parseexpression(false, false, t_level->end);
  if (t_parsed != kKyParseStatusNormal) return Fail(kKyParseErrorChunkBadRangeEnd, p_cursor);
  return kReadOn;
}

// ---------------------------------------------------------------------------
// URLs

// The content arrives in the context; how a URL fails is told in the
// result, as for every URL container.
bool KyChunk::urlget(KyEvalContext &x_context, const KyStringSlice &p_url) {
  if (!x_context.copyslice(p_url)) return false;
  KyUrlGet(x_context);
  return true;
}

bool KyChunk::urlput(KyEvalContext &p_value, const KyStringSlice &p_url) {
  KyEvalContext t_url;
  KyEvalContextCopySettings(t_url, p_value);
  if (!t_url.copyslice(p_url)) return false;
  KyUrlPut(t_url, p_value);
  return true;
}
