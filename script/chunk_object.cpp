// KyChunk::getobject: from the chunk's source down its stack, background,
// card, group and object levels to one object.
//
// Rules kept here:
// - the level expressions are evaluated in a fresh context with the
//   caller's settings, so the caller's value is left alone (a URL level's
//   content is the exception: the caller has fetched it into the value);
// - a control or clip found by the source is the answer at once, its card
//   part being the card it is seen on; the chunk's own levels then do not
//   apply;
// - the marked and background filters of a stack last only for the card
//   lookup: they are cleared on every path out of it;
// - when a stack is named but no card, a control given by id that is not
//   on the current card is looked for among all controls of the stack.
#include <cstdio>
#include <cstring>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/text_utils.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/object_pointer.h"
#include "objects/stack.h"
#include "script/chunk.h"
#include "script/chunk_services.h"
#include "script/cursor.h"
#include "script/variable_expression.h"
#include "services/stream.h"

KyChunkFieldHooks Kychunkfieldhooks = {};
KyChunkObjectHooks Kychunkobjecthooks = {};

namespace {

const KyStringSlice kNoText = {"", 0};

void AddError(uint16_t p_code, uint16_t p_line, uint16_t p_column) {
  if (Kyexecerrors != nullptr) Kyexecerrors->addsimple(p_code, p_line, p_column);
}

void AddErrorText(uint16_t p_code, uint16_t p_line, uint16_t p_column, const KyStringSlice &p_text) {
  if (Kyexecerrors != nullptr) Kyexecerrors->add(p_code, p_line, p_column, p_text);
}

// The value as text (an array or nothing has none).
KyStringSlice ValueText(KyEvalContext &x_value) {
  if (x_value.getformat() == kKyValueFormatArray || x_value.getformat() == kKyValueFormatEmpty) return kNoText;
  if (!x_value.ensurestring()) return kNoText;
  return x_value.getstring();
}

bool IsControlOrClip(uint32_t p_type) {
  return p_type == kKyObjectTypeAudioClip || p_type == kKyObjectTypeVideoClip ||
         (p_type >= kKyObjectTypeControl && p_type <= kKyObjectTypeField);
}

// The stack-file headers a URL's content may carry.
bool HoldsStackFile(const KyStringSlice &p_content) {
  if (p_content.length > 8 && memcmp(p_content.chars, "KALO", 4) == 0) return true;
  uint32_t t_offset;
  return KyStringFind(KyStringSliceFromCString("# Pellisar "), p_content, t_offset, false);
}

bool ParseId(const KyStringSlice &p_text, uint32_t &r_id) {
  int32_t t_value;
  if (p_text.length == 0 || !KyNumberParseInt32(p_text, t_value) || t_value <= 0) return false;
  r_id = static_cast<uint32_t>(t_value);
  return true;
}

KyObject *RefObject(KyObjectPointer *p_ref) { return p_ref != nullptr ? p_ref->getobjectref() : nullptr; }

}  // namespace

namespace {

// One resolution in progress.
struct Walk {
  KyChunk &chunk;
  KyEvalContext &context;
  uint16_t line;
  uint16_t column;
  KyStack *stack = nullptr;
  KyCard *card = nullptr;
  KyGroup *background = nullptr;
  KyGroup *group = nullptr;  // the container of further levels
  KyObject *preset = nullptr;
  // The level's value; kept alive while it is looked up.
  KyEvalContext value;

  Walk(KyChunk &p_chunk, KyEvalContext &p_context)
      : chunk(p_chunk), context(p_context), line(p_chunk.getline()), column(p_chunk.getcolumn()) {}

  // The level's expression as text into value; false after p_error.
  bool evallevel(const KyChunkLevel *p_level, uint16_t p_error) {
    value.clear();
    KyEvalContextCopySettings(value, context);
    if (p_level->start == nullptr || !p_level->start->eval(value)) {
      AddError(p_error, line, column);
      return false;
    }
    if (value.getformat() == kKyValueFormatArray) value.clear();
    if (!value.ensurestring() && value.getformat() != kKyValueFormatEmpty) {
      AddError(p_error, line, column);
      return false;
    }
    return true;
  }
  KyStringSlice text() { return ValueText(value); }

  // An ordinal takes an empty text; ids and expressions are evaluated.
  bool levelform(const KyChunkLevel *p_level, uint16_t p_error) {
    uint32_t t_class = KyChunkTypeClass(p_level->form);
    if (t_class == kKyChunkFormOrdinal) {
      value.clear();
      return true;
    }
    if (t_class == kKyChunkFormById || t_class == kKyChunkFormByExpression) return evallevel(p_level, p_error);
    AddError(p_error, line, column);
    return false;
  }
};

}  // namespace

uint32_t KyChunk::getobject(KyEvalContext &x_context, KyObject *&r_object, uint32_t &x_part_id,
                            bool p_resolve_values) {
  r_object = nullptr;
  Walk t_walk(*this, x_context);
  KyObject *t_found = nullptr;
  bool t_from_source = true;

  // 1. The source.
  switch (m_source_kind) {
    case kKyChunkSourceNone:
    case kKyChunkSourceDestination: {
      if (!hasobjectlevels()) return 0;
      t_from_source = false;
      if (m_url != nullptr) {
        KyStringSlice t_content = ValueText(x_context);
        if (!HoldsStackFile(t_content) || Kydispatcher == nullptr) return 0;
        KyStream *t_stream = KyStreamCreateOnMemory(t_content);
        if (t_stream == nullptr) return 0;
        KyStack *t_loaded = nullptr;
        KyDispatcherFileStatus t_status = Kydispatcher->loadfile("", "", t_stream, t_loaded);
        KyStreamClose(t_stream);
        if (t_status != kKyDispatcherFileDone || t_loaded == nullptr) return 0;
        t_walk.stack = t_loaded;
      } else {
        t_walk.stack = Kydefaultstack;
      }
      break;
    }

    case kKyChunkSourceVariable:
    case kKyChunkSourceExpression: {
      KyEvalContext t_value;
      KyEvalContextCopySettings(t_value, x_context);
      bool t_evaluated = m_source_kind == kKyChunkSourceVariable
                             ? m_destination != nullptr && m_destination->eval(t_value)
                             : m_source != nullptr && m_source->eval(t_value);
      if (!t_evaluated) {
        AddError(kKyErrorChunkBadObject, m_line, m_column);
        return 0;
      }
      // The value may be borrowed from a variable the parse below cannot
      // change, but a copy keeps the error text valid whatever happens.
      if (t_value.getformat() == kKyValueFormatArray) t_value.clear();
      if (!t_value.ensurestring() && t_value.getformat() != kKyValueFormatEmpty) {
        AddError(kKyErrorChunkBadObject, m_line, m_column);
        return 0;
      }
      if (t_value.getformat() != kKyValueFormatEmpty && !t_value.ownstring()) {
        AddError(kKyErrorChunkBadObject, m_line, m_column);
        return 0;
      }
      KyStringSlice t_text = ValueText(t_value);
      bool t_resolved = false;
      if (p_resolve_values && t_text.length != 0) {
        KyChunk t_named(false);
        KyScriptCursor t_cursor(t_text);
        bool t_ignored = Kyerrorsignored;
        Kyerrorsignored = true;
        bool t_parsed = t_named.parse(t_cursor, false) == kKyParseStatusNormal;
        if (t_parsed) {
          KyCharClass t_kind;
          t_parsed = t_cursor.nexttoken(t_kind) == kKyParseStatusEndOfScript;
        }
        Kyerrorsignored = t_ignored;
        if (t_parsed) {
          uint32_t t_part = x_part_id;
          KyObject *t_object = nullptr;
          if (t_named.getobject(x_context, t_object, t_part, false) != 0 && t_object != nullptr) {
            takelevels(t_named);
            t_found = t_object;
            x_part_id = t_part;
            t_resolved = true;
          }
        }
      }
      if (!t_resolved) {
        AddErrorText(kKyErrorChunkBadObject, m_line, m_column, t_text);
        return 0;
      }
      break;
    }

    case kKyChunkSourceMe:
      // Inside a behavior "me" is the object using it.
      if (x_context.getparentscriptuse() != nullptr || m_script_object == nullptr)
        t_found = x_context.getobject();
      else
        t_found = m_script_object;
      break;
    case kKyChunkSourceThisMe:
      t_found = m_script_object != nullptr ? m_script_object : x_context.getobject();
      break;
    case kKyChunkSourceTarget:
      t_found = Kytarget;
      break;
    case kKyChunkSourceErrorObject:
      t_found = Kyerrorobject;
      break;
    case kKyChunkSourceClickStack:
      t_found = Kyclickstack;
      break;
    case kKyChunkSourceMouseStack:
      t_found = Kymousestack;
      break;
    case kKyChunkSourceMenuObject:
    case kKyChunkSourceSelectedObject:
    case kKyChunkSourceTopStack:
      if (Kychunkobjecthooks.sourceobject != nullptr) t_found = Kychunkobjecthooks.sourceobject(m_source_kind, m_function);
      break;

    case kKyChunkSourceFunction:
      switch (m_function) {
        case kKyFunctionDragSource:
          t_found = Kydragsource;
          break;
        case kKyFunctionDragDestination:
          t_found = Kydragdestination;
          break;
        case kKyFunctionMouseCharChunk:
        case kKyFunctionMouseChunk:
        case kKyFunctionMouseControl:
        case kKyFunctionMouseLine:
        case kKyFunctionMouseText: {
          if (Kymousestack == nullptr) break;
          KyObject *t_card = Kymousestack->getcurrentcard();
          if (t_card != nullptr) t_found = RefObject(static_cast<KyCard *>(t_card)->getmouseref());
          break;
        }
        case kKyFunctionFocusedObject: {
          if (Kydefaultstack == nullptr) break;
          KyObject *t_card = Kydefaultstack->getcurrentcard();
          if (t_card == nullptr) break;
          t_found = RefObject(static_cast<KyCard *>(t_card)->getfocused());
          if (t_found == nullptr) t_found = t_card;
          break;
        }
        default:
          if (Kychunkobjecthooks.sourceobject != nullptr)
            t_found = Kychunkobjecthooks.sourceobject(m_source_kind, m_function);
          break;
      }
      break;

    case kKyChunkSourceOwner: {
      KyChunk *t_owned = static_cast<KyChunk *>(m_source);
      KyObject *t_object = nullptr;
      uint32_t t_part = x_part_id;
      if (t_owned == nullptr || t_owned->getobject(x_context, t_object, t_part, true) == 0 || t_object == nullptr) {
        AddError(kKyErrorChunkBadObject, m_line, m_column);
        return 0;
      }
      if (t_object->gettype() == kKyObjectTypeStack && static_cast<KyStack *>(t_object)->ismainstack()) return 0;
      t_found = t_object->getparent();
      if (t_found == nullptr) return 0;
      break;
    }

    default:
      if (m_source_kind >= kKyChunkSourceTemplateButton && m_source_kind <= kKyChunkSourceTemplateStack) {
        KyObject *t_template = Kychunkobjecthooks.sourceobject != nullptr
                                   ? Kychunkobjecthooks.sourceobject(m_source_kind, m_function)
                                   : nullptr;
        if (t_template == nullptr) {
          AddError(kKyErrorChunkNoSourceObject, m_line, m_column);
          return 0;
        }
        r_object = t_template;
        return 1;
      }
      break;
  }

  // 2. Where the levels start.
  if (t_from_source) {
    if (t_found == nullptr) {
      AddError(kKyErrorChunkNoSourceObject, m_line, m_column);
      return 0;
    }
    uint32_t t_type = t_found->gettype();
    if (t_type == kKyObjectTypeStack) {
      t_walk.stack = static_cast<KyStack *>(t_found);
    } else if (t_type == kKyObjectTypeCard) {
      t_walk.card = static_cast<KyCard *>(t_found);
      t_walk.stack = t_found->getstack();
    } else if (t_type == kKyObjectTypeGroup) {
      t_walk.group = static_cast<KyGroup *>(t_found);
      t_walk.background = t_walk.group;
      t_walk.card = t_found->getcard(x_part_id);
      t_walk.stack = t_walk.card != nullptr ? t_walk.card->getstack() : t_found->getstack();
    } else if (IsControlOrClip(t_type)) {
      KyCard *t_card = t_found->getcard(x_part_id);
      if (t_card == nullptr) return 0;
      x_part_id = t_card->getid();
      r_object = t_found;
      return 1;
    } else {
      t_walk.stack = Kydefaultstack;
    }
    t_walk.preset = t_found;
  }
  if (t_walk.stack == nullptr) {
    AddError(kKyErrorChunkNoSourceObject, m_line, m_column);
    return 0;
  }

  // 3. Stack levels, outermost first; the second is a substack of the first.
  uint32_t t_stack_count = 0;
  for (KyChunkLevel *t_level = m_stacks; t_level != nullptr && t_stack_count < 2;
       t_level = t_level->next, t_stack_count++) {
    if (t_level->form == kKyChunkFormThis) continue;
    if (t_level->form != kKyChunkFormById && t_level->form != kKyChunkFormByExpression) {
      AddError(kKyErrorChunkBadStack, m_line, m_column);
      return 0;
    }
    if (!t_walk.evallevel(t_level, kKyErrorChunkBadStack)) return 0;
    KyStringSlice t_text = t_walk.text();
    KyStack *t_stack = nullptr;
    if (t_level->form == kKyChunkFormById) {
      uint32_t t_id;
      if (ParseId(t_text, t_id) && t_id <= 0xFFFF)
        t_stack = t_stack_count == 0 ? t_walk.stack->findstackbyaltid(static_cast<uint16_t>(t_id))
                                     : t_walk.stack->findsubstackbyaltid(static_cast<uint16_t>(t_id));
    } else {
      t_stack = t_stack_count == 0 ? t_walk.stack->findstackbyname(t_text) : t_walk.stack->findsubstackbyname(t_text);
    }
    if (t_stack == nullptr) {
      AddErrorText(kKyErrorChunkStackNotFound, m_line, m_column, t_text);
      return 0;
    }
    t_walk.stack = t_stack;
  }
  KyStack *t_stack = t_walk.stack;

  // 4. Clips belong to the stack.
  KyChunkLevel *t_object_level = m_objects;
  if (t_object_level != nullptr && t_object_level->next == nullptr &&
      (t_object_level->type == kKyChunkTypeAudioClip || t_object_level->type == kKyChunkTypeVideoClip)) {
    if (!t_walk.levelform(t_object_level, kKyErrorChunkBadObject)) return 0;
    KyStringSlice t_text = t_walk.text();
    KyObject *t_clip = nullptr;
    if (KyChunkTypeClass(t_object_level->form) == kKyChunkFormOrdinal)
      t_clip = t_stack->getchildbyordinal(t_object_level->form, kNoText, t_object_level->type);
    else
      t_clip = t_stack->getchildbyordinal(kKyChunkFormByExpression, t_text, t_object_level->type);
    if (t_clip == nullptr && t_object_level->form == kKyChunkFormById)
      t_clip = t_stack->getchildbyordinal(kKyChunkFormById, t_text, t_object_level->type);
    if (t_clip == nullptr && t_text.length != 0 && Kychunkobjecthooks.playingclip != nullptr) {
      // Only a name that exists can be a playing clip's.
      KyName *t_name = KyNameLookupWithSlice(t_text, true);
      if (t_name != nullptr) t_clip = Kychunkobjecthooks.playingclip(t_object_level->type, t_name);
    }
    if (t_clip == nullptr) {
      AddErrorText(kKyErrorChunkObjectNotFound, m_line, m_column, t_text);
      return 0;
    }
    r_object = t_clip;
    return 1;
  }

  // 5. The background.
  if (m_background == nullptr) {
    if (m_card == nullptr && m_groups == nullptr && m_objects == nullptr) {
      r_object = t_walk.preset != nullptr && t_walk.preset->gettype() != kKyObjectTypeStack ? t_walk.preset
                                                                                           : t_stack;
      if (t_walk.card != nullptr) x_part_id = t_walk.card->getid();
      return 1;
    }
  } else {
    uint32_t t_class = KyChunkTypeClass(m_background->form);
    if (t_class != kKyChunkFormOrdinal && t_class != kKyChunkFormById && t_class != kKyChunkFormByExpression) {
      AddError(kKyErrorChunkBadBackground, m_line, m_column);
      return 0;
    }
    if (!t_walk.levelform(m_background, kKyErrorChunkBadBackground)) return 0;
    KyStringSlice t_text = t_walk.text();
    KyGroup *t_background = t_stack->getbackground(m_background->form, t_text, kKyObjectTypeGroup);
    if (t_background == nullptr) {
      AddErrorText(kKyErrorChunkGroupNotFound, m_line, m_column, t_text);
      return 0;
    }
    t_walk.background = t_background;
    if (m_card == nullptr && m_groups == nullptr && m_objects == nullptr) {
      r_object = t_background;
      return 1;
    }
    t_stack->setbackgroundfilter(t_background);
  }

  // 6. The card.
  bool t_implied = false;
  if (m_card != nullptr) {
    KyCard *t_card = nullptr;
    uint32_t t_class = KyChunkTypeClass(m_card->form);
    if (m_card->form == kKyChunkFormRecent) {
      KyObject *t_recent = Kychunkobjecthooks.recentcard != nullptr ? Kychunkobjecthooks.recentcard(t_stack) : nullptr;
      t_card = static_cast<KyCard *>(t_recent);
    } else if (t_class == kKyChunkFormOrdinal || t_class == kKyChunkFormById || t_class == kKyChunkFormByExpression) {
      if (!t_walk.levelform(m_card, kKyErrorChunkBadCard)) {
        t_stack->clearmarkedonly();
        t_stack->clearbackgroundfilter();
        return 0;
      }
      if (ismarked()) t_stack->setmarkedonly();
      t_card = t_stack->getcard(m_card->form, t_walk.text(), kKyObjectTypeCard);
    } else {
      t_stack->clearmarkedonly();
      t_stack->clearbackgroundfilter();
      AddError(kKyErrorChunkBadCard, m_line, m_column);
      return 0;
    }
    t_walk.card = t_card;
  } else if (t_walk.card == nullptr && t_walk.background == nullptr) {
    t_walk.card = t_stack->getcard(kKyChunkFormThis, kNoText, kKyObjectTypeCard);
    t_implied = true;
  }
  t_stack->clearmarkedonly();
  t_stack->clearbackgroundfilter();
  if (t_walk.card != nullptr) {
    x_part_id = t_walk.card->getid();
  } else if (t_walk.background == nullptr || (m_groups == nullptr && m_objects == nullptr)) {
    AddErrorText(kKyErrorChunkNoCard, m_line, m_column, m_card != nullptr ? t_walk.text() : kNoText);
    return 0;
  }
  if (m_groups == nullptr && m_objects == nullptr) {
    r_object = t_walk.card;
    return 1;
  }

  // 7. Groups, outermost first.
  bool t_fallback = m_stacks != nullptr && m_card == nullptr;
  for (KyChunkLevel *t_level = m_groups; t_level != nullptr; t_level = t_level->next) {
    if (!t_walk.levelform(t_level, kKyErrorChunkBadBackground)) return 0;
    if (t_level->form != kKyChunkFormById) t_fallback = false;
    KyStringSlice t_text = t_walk.text();
    KyControl *t_control = nullptr;
    if (t_walk.group != nullptr) {
      t_control = t_walk.group->getchild(t_level->form, t_text, kKyObjectTypeGroup);
    } else if (t_walk.card != nullptr) {
      t_control = t_walk.card->getchild(t_level->form, t_text, kKyObjectTypeGroup, t_level->prefix);
      uint32_t t_id;
      if (t_control == nullptr && t_fallback && ParseId(t_text, t_id))
        t_control = t_stack->getcontrolbyid(kKyObjectTypeGroup, t_id, true);
    } else if (t_walk.background != nullptr) {
      t_control = t_walk.background->getchild(t_level->form, t_text, kKyObjectTypeGroup);
    }
    if (t_control == nullptr || t_control->gettype() != kKyObjectTypeGroup) {
      AddErrorText(kKyErrorChunkGroupNotFound, m_line, m_column, t_text);
      return 0;
    }
    t_walk.group = static_cast<KyGroup *>(t_control);
  }
  if (m_objects == nullptr) {
    r_object = t_walk.group;
    return 1;
  }

  // 8. Object levels, outermost first.
  KyObject *t_object = nullptr;
  for (KyChunkLevel *t_level = m_objects; t_level != nullptr; t_level = t_level->next) {
    if (!t_walk.levelform(t_level, kKyErrorChunkBadObject)) return 0;
    KyStringSlice t_text = t_walk.text();
    uint32_t t_type = t_level->type;
    KyControl *t_control = nullptr;
    if (t_type == kKyChunkTypeMenu) {
      KyObject *t_menubar = Kychunkobjecthooks.menubar != nullptr ? Kychunkobjecthooks.menubar() : nullptr;
      if (t_menubar == nullptr || t_menubar->gettype() != kKyObjectTypeGroup) {
        AddErrorText(kKyErrorChunkObjectNotFound, m_line, m_column, t_text);
        return 0;
      }
      t_control = static_cast<KyGroup *>(t_menubar)->getchild(t_level->form, t_text, kKyObjectTypeButton);
    } else if (t_walk.group != nullptr) {
      t_control = t_walk.group->getchild(t_level->form, t_text, t_type);
    } else if (t_walk.card != nullptr) {
      t_control = t_walk.card->getchild(t_level->form, t_text, t_type, t_level->prefix);
      uint32_t t_id;
      if (t_control == nullptr && t_fallback && t_level->form == kKyChunkFormById && ParseId(t_text, t_id))
        t_control = t_stack->getcontrolbyid(t_type, t_id, true);
    } else if (t_walk.background != nullptr) {
      t_control = t_walk.background->getchild(t_level->form, t_text, t_type);
    }
    if (t_control == nullptr && t_level->next == nullptr && t_implied && t_level->form == kKyChunkFormById) {
      uint32_t t_id;
      if (ParseId(t_text, t_id)) t_control = t_stack->getcontrolbyid(t_type, t_id, true);
    }
    if (t_control == nullptr) {
      AddErrorText(kKyErrorChunkObjectNotFound, m_line, m_column, t_text);
      return 0;
    }
    if (t_level->next != nullptr) {
      if (t_control->gettype() != kKyObjectTypeGroup) {
        AddErrorText(kKyErrorChunkGroupNotFound, m_line, m_column, t_text);
        return 0;
      }
      t_walk.group = static_cast<KyGroup *>(t_control);
    }
    t_object = t_control;
  }
  r_object = t_object;
  return 1;
}
