// The chunk's model and its parser.
//
// The parser reads left to right with the inner level first ("char 2 of word
// 3 of field 1 of card 2"); each level's type must not be greater than the
// type before it (character 64 ... stack 41, url 30), and only stack, group
// and control levels may repeat. An object level ends the need for a
// target; a text level needs one, so "line 1 of" at the end of a line is
// error 41. The first word that is no chunk word becomes the source: a
// variable when the chunk is a destination, else one operand of an
// expression.
//
// Rules kept here that are easy to miss:
// - "the" before a text chunk's source makes the rest an ordinary
//   expression ("word 2 of the label of button 1"); a destination keeps it
//   and then needs an object ("the x" as a destination is error 44);
// - a text function after a text level of a non-destination is its text
//   ("word 2 of the clickText"), alone it names its field range (source 24);
// - the level expressions of object levels are single operands, those of
//   text levels full expressions ("line x + 1 of y");
// - "this me" is not "me": inside a behavior "me" is the object using it.
#include "script/chunk.h"

#include <cstdio>
#include <new>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/paths.h"
#include "core/names.h"
#include "script/cursor.h"
#include "script/expression_parser.h"
#include "script/keywords.h"
#include "script/variable_expression.h"

// ---------------------------------------------------------------------------
// Levels

KyChunkLevel::KyChunkLevel()
    : form(kKyChunkFormNone), type(kKyChunkTypeNone), prefix(0), start(nullptr), end(nullptr), next(nullptr) {}

KyChunkLevel::~KyChunkLevel() {
  delete start;
  delete end;
}

void KyChunkLevelFreeList(KyChunkLevel *p_list) {
  while (p_list != nullptr) {
    KyChunkLevel *t_next = p_list->next;
    delete p_list;
    p_list = t_next;
  }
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
    : m_url(nullptr),
      m_stacks(nullptr),
      m_background(nullptr),
      m_card(nullptr),
      m_groups(nullptr),
      m_objects(nullptr),
      m_line_level(nullptr),
      m_token_level(nullptr),
      m_item_level(nullptr),
      m_word_level(nullptr),
      m_char_level(nullptr),
      m_source(nullptr),
      m_destination(nullptr),
      m_script_object(nullptr),
      m_source_kind(p_destination ? kKyChunkSourceDestination : kKyChunkSourceNone),
      m_function(kKyFunctionNone),
      m_flags(0),
      m_next(nullptr) {}

KyChunk::~KyChunk() {
  KyChunkLevelFreeList(m_url);
  KyChunkLevelFreeList(m_stacks);
  KyChunkLevelFreeList(m_background);
  KyChunkLevelFreeList(m_card);
  KyChunkLevelFreeList(m_groups);
  KyChunkLevelFreeList(m_objects);
  KyChunkLevelFreeList(m_line_level);
  KyChunkLevelFreeList(m_token_level);
  KyChunkLevelFreeList(m_item_level);
  KyChunkLevelFreeList(m_word_level);
  KyChunkLevelFreeList(m_char_level);
  delete m_source;
  delete m_destination;
}

KyVariableExpression *KyChunk::getvarref() {
  if (m_destination != nullptr) return m_destination;
  if (m_source != nullptr) return m_source->getvarref();
  return nullptr;
}

bool KyChunk::hastextlevels() const {
  return m_line_level != nullptr || m_token_level != nullptr || m_item_level != nullptr || m_word_level != nullptr || m_char_level != nullptr;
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
    case kKyChunkTypeLine: return m_line_level;
    case kKyChunkTypeItem: return m_item_level;
    case kKyChunkTypeWord: return m_word_level;
    case kKyChunkTypeToken: return m_token_level;
    case kKyChunkTypeCharacter: return m_char_level;
    default: return nullptr;
  }
}

namespace {

void MoveLevel(KyChunkLevel *&x_to, KyChunkLevel *&x_from) {
  if (x_from == nullptr) return;
  KyChunkLevelFreeList(x_to);
  x_to = x_from;
  x_from = nullptr;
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
  if (Kyexecerrors != nullptr) Kyexecerrors->addsimple(p_code, m_line, m_column);
}

void KyChunk::adderror(uint16_t p_code, const KyStringSlice &p_text) const {
  if (Kyexecerrors != nullptr) Kyexecerrors->add(p_code, m_line, m_column, p_text);
}

KyStringSlice KyChunkValueText(KyEvalContext &x_value) {
  if (x_value.getformat() == kKyValueFormatArray || x_value.getformat() == kKyValueFormatEmpty) return {"", 0};
  if (!x_value.ensurestring()) return {"", 0};
  return x_value.getstring();
}

void KyChunk::setsource(KyExpression *p_source, KyChunkSource p_kind) {
  delete m_source;
  m_source = p_source;
  m_source_kind = p_kind;
}

void KyChunk::setdestination(KyVariableExpression *p_destination) {
  delete m_destination;
  m_destination = p_destination;
  if (p_destination != nullptr) m_source_kind = kKyChunkSourceVariable;
}

// ---------------------------------------------------------------------------
// Parse

namespace {

// The owner chunks being parsed inside one another (main thread only).
uint32_t s_owner_depth = 0;

void AddParseError(uint16_t p_code, KyScriptCursor &p_cursor) {
  if (Kyparseerrors != nullptr) Kyparseerrors->addatscriptpoint(p_code, p_cursor);
}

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

// Gives the current token back (and the "the" before it) and parses one
// operand as the source.
KyParseStatus KyChunk::parsesource(KyScriptCursor &p_cursor, bool p_give_back_the, KyChunkSource p_kind) {
  p_cursor.backup();
  if (p_give_back_the) p_cursor.backup();
  KyExpression *t_source = nullptr;
  if (p_cursor.parseexpression(true, true, t_source) != kKyParseStatusNormal) {
    delete t_source;
    AddParseError(kKyParseErrorChunkBadSource, p_cursor);
    return kKyParseStatusError;
  }
  delete m_source;
  m_source = t_source;
  m_source_kind = p_kind;
  return kKyParseStatusNormal;
}

// The current identifier as the destination variable (made when missing):
// normal, no match (a constant, or explicitVariables without a
// declaration), or error after a bad subscript (already reported).
KyParseStatus KyChunk::destinationvariable(KyScriptCursor &p_cursor) {
  KyName *t_name = p_cursor.gettokenname();
  if (t_name == nullptr) return kKyParseStatusError;
  KyVariableExpression *t_reference = nullptr;
  if (p_cursor.findvariable(t_name, t_reference) != kKyParseStatusNormal) {
    KyExpression *t_constant = nullptr;
    bool t_is_constant = p_cursor.lookupconstant(t_constant) == kKyParseStatusNormal;
    delete t_constant;
    if (t_is_constant || Kyexplicitvariables) return kKyParseStatusNoMatch;
    if (p_cursor.findorcreatevariable(p_cursor.gettokenname(), Kyemptyname, t_reference) != kKyParseStatusNormal)
      return kKyParseStatusNoMatch;
  }
  t_reference->setposition(m_line, m_column);
  if (t_reference->parsesubscripts(p_cursor) != kKyParseStatusNormal) {
    delete t_reference;
    return kKyParseStatusError;
  }
  delete m_destination;
  m_destination = t_reference;
  m_source_kind = kKyChunkSourceVariable;
  return kKyParseStatusNormal;
}

// Puts a parsed level into its slot. False (the level freed) for a type
// that has none.
bool KyChunk::storelevel(KyChunkLevel *p_level) {
  switch (p_level->type) {
    case kKyChunkTypeUrl:
    case kKyChunkTypeUrlHeader:
      KyChunkLevelFreeList(m_url);
      m_url = p_level;
      return true;
    case kKyChunkTypeStack:
      p_level->next = m_stacks;
      m_stacks = p_level;
      return true;
    case kKyChunkTypeBackground:
      KyChunkLevelFreeList(m_background);
      m_background = p_level;
      return true;
    case kKyChunkTypeCard:
      KyChunkLevelFreeList(m_card);
      m_card = p_level;
      return true;
    case kKyChunkTypeGroup:
      p_level->next = m_groups;
      m_groups = p_level;
      return true;
    case kKyChunkTypeControl:
      p_level->next = m_objects;
      m_objects = p_level;
      return true;
    case kKyChunkTypeAudioClip:
    case kKyChunkTypeVideoClip:
    case kKyChunkTypeButton:
    case kKyChunkTypeMenu:
    case kKyChunkTypeScrollbar:
    case kKyChunkTypePlayer:
    case kKyChunkTypeImage:
    case kKyChunkTypeGraphic:
    case kKyChunkTypeEps:
    case kKyChunkTypeMagnifier:
    case kKyChunkTypeColorPalette:
    case kKyChunkTypeField: {
      // The typed level is the innermost object level: the list's tail.
      KyChunkLevel **t_slot = &m_objects;
      while (*t_slot != nullptr && (*t_slot)->type == kKyChunkTypeControl) t_slot = &(*t_slot)->next;
      KyChunkLevelFreeList(*t_slot);
      *t_slot = p_level;
      return true;
    }
    case kKyChunkTypeLine:
      KyChunkLevelFreeList(m_line_level);
      m_line_level = p_level;
      return true;
    case kKyChunkTypeItem:
      KyChunkLevelFreeList(m_item_level);
      m_item_level = p_level;
      return true;
    case kKyChunkTypeWord:
      KyChunkLevelFreeList(m_word_level);
      m_word_level = p_level;
      return true;
    case kKyChunkTypeToken:
      KyChunkLevelFreeList(m_token_level);
      m_token_level = p_level;
      return true;
    case kKyChunkTypeCharacter:
      KyChunkLevelFreeList(m_char_level);
      m_char_level = p_level;
      return true;
    default:
      fprintf(stderr, "KyChunk: ERROR bad chunk type %d\n", static_cast<int>(p_level->type));
      delete p_level;
      return false;
  }
}

KyParseStatus KyChunk::parse(KyScriptCursor &p_cursor, bool p_the) {
  const bool t_destination = m_source_kind == kKyChunkSourceDestination;
  bool t_need_target = true;
  uint16_t t_ordinal = kKyChunkFormNone;
  // The type of the last level parsed (none before the first), and the
  // level itself when it has a slot.
  bool t_any_level = false;
  uint32_t t_last_type = kKyChunkTypeNone;
  KyChunkLevel *t_last = nullptr;
  bool t_the = p_the;

  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) {
    AddParseError(kKyParseErrorChunkNoTarget, p_cursor);
    return kKyParseStatusError;
  }

  for (;;) {
    const KyKeywordEntry *t_entry = nullptr;
    bool t_keyword = LookupFactor(p_cursor, t_kind, t_entry);

    if (t_kind != kKyCharClassIdentifier) {
      // A number, a quoted string, a parenthesis or an operator.
      if (!t_need_target) {
        p_cursor.backup();
        return kKyParseStatusNormal;
      }
      if (m_url != nullptr || hasobjectlevels()) {
        AddParseError(kKyParseErrorChunkNoTarget, p_cursor);
        return kKyParseStatusError;
      }
      if (m_source_kind != kKyChunkSourceNone) {
        AddParseError(kKyParseErrorChunkNotDestination, p_cursor);
        return kKyParseStatusError;
      }
      return parsesource(p_cursor, false, kKyChunkSourceExpression);
    }

    if (!t_keyword || t_entry->type == kKyTokenTypeProperty) {
      if (!t_need_target) {
        p_cursor.backup();
        return kKyParseStatusNormal;
      }
      if (t_destination && m_url == nullptr && !hasobjectlevels()) {
        KyParseStatus t_variable = t_the ? kKyParseStatusNoMatch : destinationvariable(p_cursor);
        if (t_variable == kKyParseStatusNoMatch) AddParseError(kKyParseErrorChunkBadDestination, p_cursor);
        return t_variable == kKyParseStatusNormal ? kKyParseStatusNormal : kKyParseStatusError;
      }
      return parsesource(p_cursor, t_the, kKyChunkSourceExpression);
    }

    switch (t_entry->type) {
      case kKyTokenTypeThe:
        if (!t_destination && hastextlevels() && !hasobjectlevels())
          return parsesource(p_cursor, false, kKyChunkSourceNone);
        t_the = true;
        break;

      case kKyTokenTypeChunk: {
        uint32_t t_type = t_entry->which;
        if (t_type <= 7 || t_type == kKyChunkFormById || t_type == kKyChunkFormByExpression) {
          AddParseError(kKyParseErrorChunkBadCode, p_cursor);
          return kKyParseStatusError;
        }
        if (t_type == kKyChunkTypeThis) {
          // "this me": the object whose script holds the chunk.
          KyScriptCursor t_after_this(p_cursor);
          KyCharClass t_next_kind;
          KyParseStatus t_next = p_cursor.nexttoken(t_next_kind);
          if (t_next == kKyParseStatusError) return kKyParseStatusError;
          const KyKeywordEntry *t_me;
          if (t_next == kKyParseStatusNormal && LookupFactor(p_cursor, t_next_kind, t_me) &&
              t_me->type == kKyTokenTypeFunction && t_me->which == kKyFunctionMe) {
            m_source_kind = kKyChunkSourceThisMe;
            m_function = kKyFunctionMe;
            m_script_object = p_cursor.getobject();
            return kKyParseStatusNormal;
          }
          p_cursor.copyposition(t_after_this);
        }
        if (t_type <= kKyChunkTypeAny) {
          t_ordinal = static_cast<uint16_t>(t_type);
          break;
        }
        if (t_any_level && (t_type > t_last_type || (t_type == t_last_type && t_type != kKyChunkTypeStack &&
                                                            t_type != kKyChunkTypeGroup &&
                                                            t_type != kKyChunkTypeControl))) {
          AddParseError(kKyParseErrorChunkOrder, p_cursor);
          return kKyParseStatusError;
        }
        KyChunkLevel *t_level = new (std::nothrow) KyChunkLevel;
        if (t_level == nullptr) return kKyParseStatusError;
        t_level->type = static_cast<KyChunkType>(t_type);
        if (t_type == kKyChunkTypeBackground || t_type == kKyChunkTypeCard) {
          KyCharClass t_next_kind;
          KyParseStatus t_next = p_cursor.nexttoken(t_next_kind);
          if (t_next == kKyParseStatusError) {
            delete t_level;
            return kKyParseStatusError;
          }
          const KyKeywordEntry *t_control;
          if (t_next == kKyParseStatusNormal && LookupFactor(p_cursor, t_next_kind, t_control) &&
              t_control->type == kKyTokenTypeChunk && t_control->which >= kKyChunkTypeControl &&
              t_control->which <= kKyChunkTypeField) {
            t_level->prefix = static_cast<uint16_t>(t_type);
            t_level->type = static_cast<KyChunkType>(t_control->which);
          } else if (t_next == kKyParseStatusNormal) {
            p_cursor.backup();
          }
        }
        if (t_ordinal != kKyChunkFormNone) {
          t_level->form = t_ordinal;
          t_ordinal = kKyChunkFormNone;
        } else {
          KyParseStatus t_id = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, 0);
          if (t_id == kKyParseStatusError) {
            delete t_level;
            return kKyParseStatusError;
          }
          t_level->form = t_id == kKyParseStatusNormal ? kKyChunkFormById : kKyChunkFormByExpression;
          bool t_single = t_level->type <= kKyChunkTypeField;
          if (p_cursor.parseexpression(t_single, false, t_level->start) != kKyParseStatusNormal) {
            delete t_level;
            AddParseError(kKyParseErrorChunkBadLevel, p_cursor);
            return kKyParseStatusError;
          }
        }
        // A level that has no slot still counts for the order.
        uint32_t t_level_type = t_level->type;
        bool t_stored = storelevel(t_level);
        if (IsObjectType(t_level_type)) t_need_target = false;
        t_any_level = true;
        t_last_type = t_level_type;
        t_last = t_stored ? t_level : nullptr;
        t_the = false;
        break;
      }

      case kKyTokenTypeFunction: {
        uint32_t t_code = t_entry->which;
        m_function = static_cast<KyFunctionCode>(t_code);
        KyChunkSource t_object_source = ObjectFunctionSource(t_code);
        if (IsFieldFunction(t_code)) {
          if (!t_destination && hastextlevels()) {
            m_function = kKyFunctionNone;
            return parsesource(p_cursor, false, kKyChunkSourceNone);
          }
          m_source_kind = kKyChunkSourceFunction;
        } else if (t_object_source != kKyChunkSourceNone) {
          m_source_kind = t_object_source;
          if (t_object_source == kKyChunkSourceMe) m_script_object = p_cursor.getobject();
        } else if (t_code == kKyFunctionOwner) {
          m_source_kind = kKyChunkSourceOwner;
          KyParseStatus t_of = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0);
          if (t_of == kKyParseStatusError) return kKyParseStatusError;
          if (t_of != kKyParseStatusNormal && !t_the) {
            AddParseError(kKyParseErrorChunkOwnerNoOf, p_cursor);
            return kKyParseStatusError;
          }
          // "the owner of the owner of ..." nests without an expression in
          // between: bounded like expressions, so no text can exhaust the
          // stack.
          KyChunk *t_owned = s_owner_depth < kKyMaxExpressionNesting ? new (std::nothrow) KyChunk(false) : nullptr;
          s_owner_depth++;
          bool t_parsed = t_owned != nullptr && t_owned->parse(p_cursor, false) == kKyParseStatusNormal;
          s_owner_depth--;
          if (!t_parsed) {
            delete t_owned;
            AddParseError(kKyParseErrorChunkBadOwner, p_cursor);
            return kKyParseStatusError;
          }
          delete m_source;
          m_source = t_owned;
          return kKyParseStatusNormal;
        } else {
          m_function = kKyFunctionNone;
          if (t_need_target && !t_destination) return parsesource(p_cursor, t_the, kKyChunkSourceExpression);
          p_cursor.backup();
          return t_need_target ? kKyParseStatusError : kKyParseStatusNormal;
        }
        // An optional "()".
        KyCharClass t_next_kind;
        KyParseStatus t_next = p_cursor.nexttoken(t_next_kind);
        if (t_next == kKyParseStatusError) return kKyParseStatusError;
        if (t_next == kKyParseStatusNormal) {
          if (t_next_kind != kKyCharClassLeftParenthesis) {
            p_cursor.backup();
          } else {
            t_next = p_cursor.nexttoken(t_next_kind);
            if (t_next == kKyParseStatusError) return kKyParseStatusError;
            if (t_next != kKyParseStatusNormal || t_next_kind != kKyCharClassRightParenthesis) {
              AddParseError(kKyParseErrorChunkBadSource, p_cursor);
              return kKyParseStatusError;
            }
          }
        }
        return kKyParseStatusNormal;
      }

      case kKyTokenTypePreposition:
        if (t_need_target) {
          AddParseError(kKyParseErrorChunkPreposition, p_cursor);
          return kKyParseStatusError;
        }
        p_cursor.backup();
        return kKyParseStatusNormal;

      case kKyTokenTypeOf:
        t_need_target = true;
        break;

      case kKyTokenTypeIn:
        if (!t_need_target) {
          p_cursor.backup();
          return kKyParseStatusNormal;
        }
        break;

      case kKyTokenTypeTo: {
        KyChunkLevel *t_level = t_last;
        if (!t_any_level || t_level == nullptr || t_last_type < kKyChunkTypeElement) {
          p_cursor.backup();
          return kKyParseStatusNormal;
        }
        // A range needs a start: an ordinal level has none to range from.
        if (t_level->form == kKyChunkFormRange || t_level->start == nullptr) {
          AddParseError(kKyParseErrorChunkSecondTo, p_cursor);
          return kKyParseStatusError;
        }
        t_level->form = kKyChunkFormRange;
        if (p_cursor.parseexpression(false, false, t_level->end) != kKyParseStatusNormal) {
          AddParseError(kKyParseErrorChunkBadRangeEnd, p_cursor);
          return kKyParseStatusError;
        }
        break;
      }

      case kKyTokenTypePluralChunk:
        if (t_entry->which != kKyChunkTypeMarked) {
          AddParseError(kKyParseErrorChunkNoTarget, p_cursor);
          return kKyParseStatusError;
        }
        m_flags |= kKyChunkFlagMarked;
        break;

      default:
        if (!t_need_target) {
          p_cursor.backup();
          return kKyParseStatusNormal;
        }
        if (m_url != nullptr || hasobjectlevels()) {
          AddParseError(kKyParseErrorChunkNoTarget, p_cursor);
          return kKyParseStatusError;
        }
        if (t_destination) {
          AddParseError(kKyParseErrorChunkNotDestination, p_cursor);
          return kKyParseStatusError;
        }
        return parsesource(p_cursor, t_the, m_source_kind);
    }

    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status != kKyParseStatusNormal) {
      if (!t_need_target) return kKyParseStatusNormal;
      AddParseError(kKyParseErrorChunkNoTarget, p_cursor);
      return kKyParseStatusError;
    }
  }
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
