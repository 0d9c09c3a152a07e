// What commands do through a chunk: its value, put into, before or after
// it, put Unicode text, delete, select, and the properties of a chunk
// (text attributes of a field range, menu-item markers of a button's line).
//
// Containers are variables, URLs, fields and the text of buttons, images
// and clips. The text ranges come from script/chunk_text.h; fields are
// reached only through their text operations (script/chunk_services.h),
// always on their native text, where one byte is one character, so the
// offsets marking yields are the field's character indices.
//
// Rules kept here:
// - a put that had to add delimiters to a field changes the field only
//   between the common prefix and suffix of the old and new text;
// - a chunk of a variable is marked on the variable's own text, unless a
//   level expression may run script (which could change or free that text
//   between the level reads): the text is then copied first, and the chunk
//   works on the text as it was;
// - a put into or a delete of a chunk of a plain variable (not watched,
//   neither the message box nor an environment variable) edits the
//   variable's text directly: in place when it fits, else in one new block;
// - a source that names an object (me, the target, a field function)
//   reaches the object's text as object levels do.
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "core/seam.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "script/chunk.h"
#include "script/chunk_objects.h"
#include "script/chunk_services.h"
#include "script/chunk_text.h"
#include "script/property.h"
#include "script/variable_expression.h"

namespace {

const KyStringSlice kNoText = {"", 0};

// An array becomes empty and a number its text; false when out of memory.
bool MakeText(KyEvalContext &x_value) {
  if (x_value.getformat() == kKyValueFormatArray) x_value.clear();
  if (x_value.getformat() == kKyValueFormatNumber && !x_value.numtostring()) return false;
  return true;
}

bool HasTextProperty(uint32_t p_type) {
  return p_type == kKyChunkTypeButton || p_type == kKyChunkTypeImage || p_type == kKyChunkTypeAudioClip ||
         p_type == kKyChunkTypeVideoClip;
}

uint32_t TypeOf(KyObject *p_object) { return KyChunkObjectsGet().gettype(p_object); }

bool GetProp(KyObject *p_object, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value) {
  return KyChunkObjectsGet().getprop(p_object, p_part_id, p_which, r_value, nullptr, false);
}

bool SetProp(KyObject *p_object, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value) {
  return KyChunkObjectsGet().setprop(p_object, p_part_id, p_which, p_value, nullptr, false);
}

// The chunk's text levels as the marker reads them.
struct TextLevels {
  KyChunkTextLevel records[5];
  KyChunkTextLevels levels;

  explicit TextLevels(const KyChunk &p_chunk) {
    levels.line = take(0, p_chunk.getlinelevel());
    levels.item = take(1, p_chunk.getitemlevel());
    levels.word = take(2, p_chunk.getwordlevel());
    levels.token = take(3, p_chunk.gettokenlevel());
    levels.character = take(4, p_chunk.getcharacterlevel());
  }
  const KyChunkTextLevel *take(int p_index, const KyChunkLevel *p_level) {
    if (p_level == nullptr) return nullptr;
    records[p_index].form = p_level->form;
    records[p_index].start = p_level->start.get();
    records[p_index].end = p_level->end.get();
    return &records[p_index];
  }
};

bool RunsNoScript(const KyExpression *p_expression, uint32_t p_depth);

bool LevelRunsNoScript(const KyChunkLevel *p_level, uint32_t p_depth) {
  return p_level == nullptr ||
         (RunsNoScript(p_level->start.get(), p_depth) && RunsNoScript(p_level->end.get(), p_depth));
}

bool LevelsRunNoScript(const KyChunk &p_chunk, uint32_t p_depth) {
  return LevelRunsNoScript(p_chunk.getlinelevel(), p_depth) && LevelRunsNoScript(p_chunk.getitemlevel(), p_depth) &&
         LevelRunsNoScript(p_chunk.getwordlevel(), p_depth) && LevelRunsNoScript(p_chunk.gettokenlevel(), p_depth) &&
         LevelRunsNoScript(p_chunk.getcharacterlevel(), p_depth);
}

bool LevelsRunNoScript(const KyChunk &p_chunk) { return LevelsRunNoScript(p_chunk, 0); }

// A text chunk of a value (no URL, no object level or source) whose source
// and levels run no script.
bool ChunkRunsNoScript(const KyChunk &p_chunk, uint32_t p_depth) {
  if (p_chunk.geturllevel() != nullptr || p_chunk.hasobjectlevels() ||
      p_chunk.getsourcekind() > kKyChunkSourceExpression)
    return false;
  return RunsNoScript(p_chunk.getsource(), p_depth) && RunsNoScript(p_chunk.getdestination(), p_depth) &&
         LevelsRunNoScript(p_chunk, p_depth);
}

// Whether evaluating the expression surely runs no script (no handler,
// function, property, callback or object access): constants, variables
// without access callbacks whose subscripts are such expressions, text
// chunks of such values, "the number of" text units of those, and
// grouping, arithmetic and concatenation of them. Anything else, or a tree
// deeper than this looks, may.
bool RunsNoScript(const KyExpression *p_expression, uint32_t p_depth) {
  if (p_expression == nullptr) return true;
  if (p_depth > 32) return false;
  p_depth++;
  if (!p_expression->canrunscript())
    return RunsNoScript(p_expression->getleft(), p_depth) && RunsNoScript(p_expression->getright(), p_depth);
  // The containers walk their own parts; a watched variable is not one.
  const std::type_info &t_type = typeid(*p_expression);
  if (t_type == typeid(KyVariableExpression)) {
    const KyVariableExpression *t_variable = static_cast<const KyVariableExpression *>(p_expression);
    for (uint32_t i = 0; i < t_variable->getsubscriptcount(); i++)
      if (!RunsNoScript(t_variable->getsubscript(i), p_depth)) return false;
    return true;
  }
  if (t_type == typeid(KyChunk)) return ChunkRunsNoScript(*static_cast<const KyChunk *>(p_expression), p_depth);
  if (t_type == typeid(KyProperty)) {
    const KyProperty *t_property = static_cast<const KyProperty *>(p_expression);
    return !t_property->isimplicitvariable() && t_property->getfunction() == kKyFunctionNone &&
           t_property->getcountprefix() == 0 && t_property->getcountunit() >= kKyChunkTypeElement &&
           t_property->getcountunit() <= kKyChunkTypeCharacter && t_property->gettarget() != nullptr &&
           ChunkRunsNoScript(*t_property->gettarget(), p_depth);
  }
  return false;
}

// Text borrowed from a container stays valid while the levels are marked
// only when no level runs script; otherwise it is copied. False when out of
// memory.
bool KeepText(const KyChunk &p_chunk, KyEvalContext &x_text) {
  if (x_text.ownsstring() || LevelsRunNoScript(p_chunk)) return true;
  return x_text.ownstring();
}

// A context with the caller's settings and an empty value.
void Fresh(KyEvalContext &r_fresh, const KyEvalContext &p_caller) { KyEvalContextCopySettings(r_fresh, p_caller); }

// The field's native text of the card part.
bool FieldText(KyObject *p_field, uint32_t p_part_id, KyEvalContext &r_text, bool &r_unicode) {
  r_unicode = false;
  if (!KySeam<KyChunkFieldServices>().getplaintext(p_field, p_part_id, r_text, true, r_unicode)) return false;
  return MakeText(r_text) && r_text.ownstring();
}

// Replaces the field's text between the common prefix and suffix of the
// old and new texts (offsets from p_base).
bool FieldUpdate(KyObject *p_field, uint32_t p_part_id, int32_t p_base, const KyStringSlice &p_old,
                 const KyStringSlice &p_new) {
  uint32_t t_prefix = 0;
  uint32_t t_shorter = p_old.length < p_new.length ? p_old.length : p_new.length;
  while (t_prefix < t_shorter && p_old.chars[t_prefix] == p_new.chars[t_prefix]) t_prefix++;
  uint32_t t_suffix = 0;
  while (t_suffix < t_shorter - t_prefix &&
         p_old.chars[p_old.length - 1 - t_suffix] == p_new.chars[p_new.length - 1 - t_suffix])
    t_suffix++;
  if (t_prefix == p_old.length && t_prefix == p_new.length) return true;
  KyStringSlice t_middle = KyStringSliceMake(p_new.chars + t_prefix, p_new.length - t_prefix - t_suffix);
  return KySeam<KyChunkFieldServices>().settextindex(p_field, p_part_id, p_base + static_cast<int32_t>(t_prefix),
                                                     p_base + static_cast<int32_t>(p_old.length - t_suffix), t_middle,
                                                     false);
}

// The field range a chunk function names; false when there is none.
bool FunctionRange(KyFunctionCode p_function, KyObject *p_field, uint32_t p_part_id, int32_t p_length,
                   int32_t &r_start, int32_t &r_end) {
  r_start = 0;
  r_end = p_length;
  switch (p_function) {
    case kKyFunctionClickChunk:
    case kKyFunctionClickText:
    case kKyFunctionClickCharChunk:
    case kKyFunctionClickLine:
    case kKyFunctionMouseChunk:
    case kKyFunctionMouseText:
    case kKyFunctionMouseCharChunk:
    case kKyFunctionMouseLine: {
      bool t_click = p_function == kKyFunctionClickChunk || p_function == kKyFunctionClickText ||
                     p_function == kKyFunctionClickCharChunk || p_function == kKyFunctionClickLine;
      bool t_line = p_function == kKyFunctionClickLine || p_function == kKyFunctionMouseLine;
      bool t_word = p_function != kKyFunctionClickCharChunk && p_function != kKyFunctionMouseCharChunk;
      return KySeam<KyChunkFieldServices>().locatechar(p_field, t_line, t_word, t_click, p_part_id, r_start, r_end);
    }
    case kKyFunctionFoundChunk:
    case kKyFunctionFoundText:
    case kKyFunctionFoundLine:
      return KySeam<KyChunkFieldServices>().foundrange(p_field, p_function == kKyFunctionFoundLine, p_part_id, r_start,
                                                       r_end);
    case kKyFunctionSelectedChunk:
    case kKyFunctionHilitedText:
    case kKyFunctionSelectedLine:
      return KySeam<KyChunkFieldServices>().selectedrange(p_field, p_function == kKyFunctionSelectedLine, r_start,
                                                          r_end);
    default:
      return true;
  }
}

bool IsObjectSource(KyChunkSource p_kind) {
  return p_kind >= kKyChunkSourceMe && p_kind != kKyChunkSourceOwner;
}

// The lines of a field's card part, counted when a level first needs them.
class FieldLineTotal : public KyChunkTotalSource {
 public:
  FieldLineTotal(KyObject *p_field, uint32_t p_part_id) : m_field(p_field), m_part_id(p_part_id) {}
  uint32_t count() override {
    uint32_t t_count = 0;
    if (!KySeam<KyChunkFieldServices>().countlines(m_field, m_part_id, t_count)) return 0;
    return t_count;
  }

 private:
  KyObject *m_field;  // borrowed
  uint32_t m_part_id;
};

// The lines of the field's card part as the number of lines of its text
// counts them: none when the text is empty.
bool FieldLineCount(KyObject *p_field, uint32_t p_part_id, const KyEvalContext &p_caller, uint32_t &r_count) {
  if (!KySeam<KyChunkFieldServices>().countlines(p_field, p_part_id, r_count)) return false;
  if (r_count != 1) return true;
  // One line is at most two paragraphs, the second empty: the text is
  // empty when they hold nothing.
  KyEvalContext t_line;
  Fresh(t_line, p_caller);
  int32_t t_start = 0;
  bool t_found = false;
  if (!KySeam<KyChunkFieldServices>().getlines(p_field, p_part_id, 0, 2, t_line, t_start, t_found)) return false;
  if (!t_found || t_line.gettextorempty().length == 0) r_count = 0;
  return true;
}

// A button's menu as native text, and back.
bool ReadMenuText(KyObject *p_button, uint32_t p_part_id, KyEvalContext &r_text) {
  if (!GetProp(p_button, p_part_id, kKyPropertyUnicodeText, r_text)) return false;
  if (!MakeText(r_text) || !r_text.ownstring()) return false;
  return r_text.unicodetonative() && r_text.ownstring();
}

bool WriteMenuText(KyObject *p_button, uint32_t p_part_id, KyEvalContext &x_text) {
  return x_text.nativetounicode() && SetProp(p_button, p_part_id, kKyPropertyUnicodeText, x_text);
}

}  // namespace

bool KyExpressionRunsNoScript(const KyExpression *p_expression) { return RunsNoScript(p_expression, 0); }

// ---------------------------------------------------------------------------
// Text ranges

bool KyChunk::mark(KyEvalContext &x_context, int32_t &r_start, int32_t &r_end, bool p_pad, bool p_whole,
                   bool p_characters) {
  TextLevels t_levels(*this);
  uint32_t t_start = 0;
  uint32_t t_end = 0;
  if (!MakeText(x_context)) return false;
  if (x_context.getformat() == kKyValueFormatEmpty) x_context.setstaticslice(kNoText);
  if (!KyChunkMarkText(x_context, t_levels.levels, p_pad, p_whole, p_characters, m_line, m_column, t_start, t_end))
    return false;
  r_start = static_cast<int32_t>(t_start);
  r_end = static_cast<int32_t>(t_end);
  return true;
}

bool KyChunk::gettext(KyEvalContext &x_context) {
  TextLevels t_levels(*this);
  if (!MakeText(x_context)) return false;
  if (x_context.getformat() == kKyValueFormatEmpty) x_context.setstaticslice(kNoText);
  return KyChunkGetText(x_context, t_levels.levels, m_line, m_column);
}

bool KyChunk::count(KyChunkType p_type, KyEvalContext &x_context) {
  if (p_type >= kKyChunkTypeElement && p_type <= kKyChunkTypeCharacter) {
    // The lines of a whole field are its paragraphs: counted without its
    // text.
    if (p_type == kKyChunkTypeLine && !hastextlevels() && m_destination == nullptr && m_url == nullptr &&
        (hasobjectlevels() || IsObjectSource(m_source_kind)) && x_context.getlinedelimiter() == '\n') {
      KyObject *t_object = nullptr;
      uint32_t t_part = 0;
      if (getobject(x_context, t_object, t_part, true) == 0 || t_object == nullptr) {
        adderror(kKyErrorChunkNoObject);
        return false;
      }
      if (TypeOf(t_object) == kKyChunkTypeField) {
        uint32_t t_count = 0;
        if (!FieldLineCount(t_object, t_part, x_context, t_count)) {
          adderror(kKyErrorChunkFieldRange);
          return false;
        }
        x_context.setuintnumber(t_count);
        return true;
      }
      if (!evalobjecttext(x_context, t_object, t_part)) return false;
    } else if (!eval(x_context)) {
      return false;
    }
    uint32_t t_count = 0;
    if (!KyChunkCountValue(x_context, p_type, t_count)) {
      adderror(kKyErrorOutOfMemory);
      return false;
    }
    x_context.setuintnumber(t_count);
    return true;
  }
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (getobject(x_context, t_object, t_part, true) == 0) {
    if (m_stacks != nullptr) return false;
    t_object = nullptr;
  }
  x_context.setuintnumber(KyChunkObjectsGet().count(t_object, p_type));
  return true;
}

// The chunk's range of the field's text: character indices [r_start,
// r_end). With p_export the context is left holding the range's text.
// A line level over line feeds reads only the lines it names, unless a
// level may run script (which must see the text read first), lines are
// missing (padding them needs the text's end) or the lines themselves are
// deleted (whole lines take a line end on either side).
bool KyChunk::fieldrange(KyEvalContext &x_context, KyObject *p_field, uint32_t p_part_id, int32_t &r_start,
                         int32_t &r_end, bool p_pad, bool p_whole, bool p_export) {
  KyEvalContext t_text;
  Fresh(t_text, x_context);
  TextLevels t_levels(*this);
  int32_t t_base = 0;
  int32_t t_limit = 0;
  bool t_lines = false;
  const bool t_inner = t_levels.levels.item != nullptr || t_levels.levels.word != nullptr ||
                       t_levels.levels.token != nullptr || t_levels.levels.character != nullptr;
  if (m_source_kind != kKyChunkSourceFunction && t_levels.levels.line != nullptr &&
      x_context.getlinedelimiter() == '\n' && (!p_whole || t_inner) && LevelsRunNoScript(*this)) {
    FieldLineTotal t_source(p_field, p_part_id);
    KyChunkUnitTotal t_total(kKyChunkTypeLine, t_source);
    KyChunkExtents t_extents;
    if (!KyChunkEvalLevelExtents(x_context, *t_levels.levels.line, kKyChunkTypeLine, t_total, m_line, m_column,
                                 t_extents)) {
      adderror(kKyErrorChunkFieldRange);
      return false;
    }
    if (!KySeam<KyChunkFieldServices>().getlines(p_field, p_part_id, static_cast<uint32_t>(t_extents.first),
                                                 static_cast<uint32_t>(t_extents.count), t_text, t_base, t_lines) ||
        (t_lines && (!MakeText(t_text) || !t_text.ownstring()))) {
      adderror(kKyErrorChunkFieldRange);
      return false;
    }
    if (t_lines) {
      t_levels.levels.line = nullptr;
      t_limit = t_base + static_cast<int32_t>(t_text.gettextorempty().length);
    }
  }
  // Else the whole text, and the range the levels apply in: a chunk
  // function's, else all of it.
  int32_t t_offset = 0;
  if (!t_lines) {
    bool t_unicode = false;
    if (!FieldText(p_field, p_part_id, t_text, t_unicode)) {
      adderror(kKyErrorChunkFieldRange);
      return false;
    }
    int32_t t_length = static_cast<int32_t>(t_text.gettextorempty().length);
    t_base = 0;
    t_limit = t_length;
    if (m_source_kind == kKyChunkSourceFunction &&
        !FunctionRange(m_function, p_field, p_part_id, t_length, t_base, t_limit)) {
      t_base = t_limit = 0;
    }
    if (t_base < 0) t_base = 0;
    if (t_limit > t_length) t_limit = t_length;
    if (t_limit < t_base) t_limit = t_base;
    t_offset = t_base;
  }
  // The text the levels left to apply mark: t_text from t_offset on holds
  // the field's characters from t_base on.
  KyStringSlice t_whole = t_text.gettextorempty();
  KyStringSlice t_old = KyStringSliceMake(t_whole.chars + t_offset, static_cast<uint32_t>(t_limit - t_base));

  if (!t_lines && !hastextlevels()) {
    r_start = t_base;
    r_end = t_limit;
    if (p_export && !x_context.copyslice(t_old)) {
      adderror(kKyErrorChunkFieldRange);
      return false;
    }
    return true;
  }

  KyEvalContext t_work;
  Fresh(t_work, x_context);
  uint32_t t_start = 0;
  uint32_t t_end = t_old.length;
  // t_text is this function's own copy: marking may borrow it, and padding
  // then copies it, leaving t_old as it was.
  t_work.setstaticslice(t_old.length != 0 ? t_old : kNoText);
  if ((!t_lines || t_inner) && !KyChunkMarkText(t_work, t_levels.levels, p_pad, p_whole, true, m_line, m_column,
                                                t_start, t_end)) {
    adderror(kKyErrorChunkFieldRange);
    return false;
  }
  KyStringSlice t_new = t_work.gettextorempty();
  if (p_pad && (t_new.length != t_old.length || memcmp(t_new.chars, t_old.chars, t_old.length) != 0) &&
      !FieldUpdate(p_field, p_part_id, t_base, t_old, t_new)) {
    adderror(kKyErrorChunkFieldRange);
    return false;
  }
  r_start = t_base + static_cast<int32_t>(t_start);
  r_end = t_base + static_cast<int32_t>(t_end);
  if (p_export) {
    t_work.substring(t_start, t_end);
    if (!x_context.copyslice(t_work.gettextorempty())) {
      adderror(kKyErrorChunkFieldRange);
      return false;
    }
  }
  return true;
}

bool KyChunk::needobject(KyEvalContext &x_context, KyObject *&r_object, uint32_t &x_part_id, uint16_t p_error) {
  if (getobject(x_context, r_object, x_part_id, true) != 0 && r_object != nullptr) return true;
  adderror(p_error);
  return false;
}

bool KyChunk::getfieldrange(KyEvalContext &x_context, KyObject *&r_field, uint32_t &r_part_id, int32_t &r_start,
                            int32_t &r_end) {
  r_field = nullptr;
  r_part_id = 0;
  KyObject *t_object = nullptr;
  if (!needobject(x_context, t_object, r_part_id, kKyErrorChunkNoObject)) return false;
  if (TypeOf(t_object) != kKyChunkTypeField) {
    adderror(kKyErrorChunkNoText);
    return false;
  }
  KyEvalContext t_scratch;
  Fresh(t_scratch, x_context);
  if (!fieldrange(t_scratch, t_object, r_part_id, r_start, r_end, false, false, false)) return false;
  r_field = t_object;
  return true;
}

// ---------------------------------------------------------------------------
// Value

bool KyChunk::evalurl(KyEvalContext &x_context, uint16_t p_error) {
  KyEvalContext t_url;
  if (!urlname(x_context, t_url, false)) {
    adderror(p_error);
    return false;
  }
  if (!urlget(x_context, t_url.gettextorempty())) {
    adderror(p_error);
    return false;
  }
  return true;
}

bool KyChunk::eval(KyEvalContext &x_context) {
  if (m_destination != nullptr) {
    if (!m_destination->eval(x_context)) {
      adderror(kKyErrorChunkBadVariable);
      return false;
    }
  } else if (m_url != nullptr || hasobjectlevels() || IsObjectSource(m_source_kind)) {
    return evalobject(x_context);
  } else if (m_source_kind == kKyChunkSourceOwner) {
    // The owner's name.
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    if (!ownedobject(x_context, t_object, t_part)) return false;
    KyObject *t_owner = KyChunkObjectsGet().owner(t_object);
    if (t_owner == nullptr) {
      x_context.clear();
    } else if (!GetProp(t_owner, t_part, kKyPropertyName, x_context)) {
      adderror(kKyErrorChunkBadObject);
      return false;
    }
  } else if (m_source == nullptr || !m_source->eval(x_context)) {
    adderror(kKyErrorChunkBadSourceValue);
    return false;
  }
  return hastextlevels() ? evalsourcevalue(x_context) : true;
}

// The text of the object the chunk names (a URL's content when it names
// none), narrowed to the text levels.
bool KyChunk::evalobject(KyEvalContext &x_context) {
  if (m_url != nullptr && !evalurl(x_context, kKyErrorChunkBadVariable)) return false;
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (getobject(x_context, t_object, t_part, true) == 0 || t_object == nullptr) {
    if (m_url != nullptr && !hasobjectlevels()) return hastextlevels() ? evalsourcevalue(x_context) : true;
    adderror(kKyErrorChunkNoObject);
    return false;
  }
  return evalobjecttext(x_context, t_object, t_part);
}

bool KyChunk::evalobjecttext(KyEvalContext &x_context, KyObject *t_object, uint32_t t_part) {
  uint32_t t_type = TypeOf(t_object);
  if (t_type == kKyChunkTypeField) {
    int32_t t_start, t_end;
    return fieldrange(x_context, t_object, t_part, t_start, t_end, false, false, true);
  }
  if (!HasTextProperty(t_type) || !GetProp(t_object, t_part, kKyPropertyText, x_context)) {
    adderror(kKyErrorChunkObjectHasNoText);
    return false;
  }
  return hastextlevels() ? evalsourcevalue(x_context) : true;
}

// Narrows the value in the context to the text levels (82 with the value).
bool KyChunk::evalsourcevalue(KyEvalContext &x_context) {
  if (!MakeText(x_context) || !KeepText(*this, x_context)) {
    adderror(kKyErrorChunkBadText);
    return false;
  }
  // Reading marks without padding: on failure the text is still the value.
  KyStringSlice t_value = x_context.gettextorempty();
  if (!gettext(x_context)) {
    adderror(kKyErrorChunkBadText, t_value);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Put

namespace {

// The part [r_from, r_to) of the old text that the new one takes by the
// preposition; false for any other preposition.
bool SpliceRange(uint32_t p_preposition, int32_t p_start, int32_t p_end, uint32_t &r_from, uint32_t &r_to) {
  switch (p_preposition) {
    case kKyPrepositionInto:
      r_from = static_cast<uint32_t>(p_start);
      r_to = static_cast<uint32_t>(p_end);
      return true;
    case kKyPrepositionBefore:
      r_from = r_to = static_cast<uint32_t>(p_start);
      return true;
    case kKyPrepositionAfter:
      r_from = r_to = static_cast<uint32_t>(p_end);
      return true;
    default:
      return false;
  }
}

// The new text placed into [start, end) of the old one by the preposition.
bool Splice(KyEvalContext &x_text, const KyStringSlice &p_new, uint32_t p_preposition, int32_t p_start, int32_t p_end) {
  uint32_t t_from = 0;
  uint32_t t_to = 0;
  if (!SpliceRange(p_preposition, p_start, p_end, t_from, t_to)) {
    fprintf(stderr, "KyChunk: ERROR bad prep in gets\n");
    return true;
  }
  return x_text.replace(p_new, t_from, t_to);
}

// Puts the new text into the text marked in x_work by the preposition and
// stores the result in the destination variable. A plain variable (no
// access callback, no watches, neither the message box nor an environment
// variable, subscripts that run no script) takes the edit directly: into
// its own text when x_work still borrows that, else by adopting x_work's
// block once the edit is made there. Any other is stored as usual. False
// on failure.
bool StoreEdit(KyVariableExpression &p_destination, KyEvalContext &x_work, const KyStringSlice &p_new,
               uint32_t p_preposition, int32_t p_start, int32_t p_end) {
  uint32_t t_from = 0;
  uint32_t t_to = 0;
  KyVariable *t_variable = nullptr;
  KyVariableValue *t_value = nullptr;
  bool t_plain = SpliceRange(p_preposition, p_start, p_end, t_from, t_to) && Kynwatchedvariables == 0 &&
                 RunsNoScript(&p_destination, 0);
  if (t_plain) {
    if (!p_destination.evalcontainer(x_work, t_variable, t_value)) return false;
    t_plain = t_variable != nullptr && t_value != nullptr && !t_variable->hasflag(kKyVariableFlagMessageBox) &&
              !t_variable->hasflag(kKyVariableFlagEnvironment);
  }
  if (!t_plain) return Splice(x_work, p_new, p_preposition, p_start, p_end) && p_destination.set(x_work, false);

  KyStringSlice t_marked = x_work.gettextorempty();
  KyStringSlice t_held = t_value->hasstring() ? t_value->getstring() : kNoText;
  if (!x_work.ownsstring() && t_marked.length != 0 && t_held.chars == t_marked.chars &&
      t_held.length == t_marked.length) {
    // Nothing ran since the marking: the marked text is still the value's.
    if (!t_value->replacetext(t_from, t_to, p_new)) return false;
    x_work.clear();
  } else {
    if (!x_work.replace(p_new, t_from, t_to)) return false;
    KyStringSlice t_edited = x_work.gettextorempty();
    if (!x_work.ownsstring() || t_edited.chars != x_work.getbufferpointer()) return p_destination.set(x_work, false);
    t_value->adoptbuffer(x_work.takebuffer(), t_edited.length);
  }
  t_variable->clearflag(kKyVariableFlagNameValue);
  t_variable->synchronize(x_work, true);
  return true;
}

}  // namespace

// The container a put or a delete changes.
struct KyChunk::TextHolder {
  enum Kind : uint8_t { kVariable, kUrl, kField, kObjectText, kMenuText };
  TextHolder() = default;
  TextHolder(Kind p_kind, KyObject *p_object, uint32_t p_part) : kind(p_kind), object(p_object), part(p_part) {}

  Kind kind = kVariable;
  KyObject *object = nullptr;  // borrowed: the field, button, image or clip
  uint32_t part = 0;
  KyEvalContext url;  // the URL's name, to write its content back
};

// The URL level's expression as text into r_url, with p_settings' settings
// (owned with p_own); false when it has none.
bool KyChunk::urlname(const KyEvalContext &p_settings, KyEvalContext &r_url, bool p_own) {
  Fresh(r_url, p_settings);
  return m_url != nullptr && m_url->start != nullptr && m_url->start->eval(r_url) && MakeText(r_url) &&
         (!p_own || r_url.ownstring());
}

bool KyChunk::readtext(KyEvalContext &x_context, TextHolder &x_holder, KyEvalContext &r_work, uint16_t p_error) {
  bool t_read = false;
  switch (x_holder.kind) {
    case TextHolder::kVariable:
      t_read = m_destination->eval(r_work) && MakeText(r_work) && KeepText(*this, r_work);
      break;
    case TextHolder::kUrl:
      t_read = urlname(x_context, x_holder.url, true) && urlget(r_work, x_holder.url.gettextorempty());
      break;
    case TextHolder::kObjectText:
      t_read = GetProp(x_holder.object, x_holder.part, kKyPropertyText, r_work) && MakeText(r_work) &&
               KeepText(*this, r_work);
      break;
    case TextHolder::kMenuText:
      t_read = ReadMenuText(x_holder.object, x_holder.part, r_work);
      break;
    case TextHolder::kField:
      break;
  }
  if (!t_read) adderror(p_error);
  return t_read;
}

bool KyChunk::marktext(KyEvalContext &x_context, TextHolder &x_holder, KyEvalContext &r_work, int32_t &r_start,
                       int32_t &r_end, bool p_whole, uint16_t p_read_error) {
  if (!readtext(x_context, x_holder, r_work, p_read_error)) return false;
  if (!mark(r_work, r_start, r_end, true, p_whole, true)) {
    adderror(kKyErrorChunkMark);
    return false;
  }
  return true;
}

// The new text into the marked text of the holder, which takes the result.
bool KyChunk::writetext(TextHolder &x_holder, KyEvalContext &x_work, const KyStringSlice &p_new,
                        uint32_t p_preposition, int32_t p_start, int32_t p_end) {
  switch (x_holder.kind) {
    case TextHolder::kVariable:
      return StoreEdit(*m_destination, x_work, p_new, p_preposition, p_start, p_end);
    case TextHolder::kUrl:
      return x_work.ownstring() && Splice(x_work, p_new, p_preposition, p_start, p_end) &&
             urlput(x_work, x_holder.url.gettextorempty());
    case TextHolder::kObjectText:
      return x_work.ownstring() && Splice(x_work, p_new, p_preposition, p_start, p_end) &&
             SetProp(x_holder.object, x_holder.part, kKyPropertyText, x_work);
    case TextHolder::kMenuText:
      return Splice(x_work, p_new, p_preposition, p_start, p_end) &&
             WriteMenuText(x_holder.object, x_holder.part, x_work);
    case TextHolder::kField:
      break;
  }
  return false;
}

bool KyChunk::puttext(KyEvalContext &x_context, TextHolder &x_holder, const KyStringSlice &p_new,
                      uint32_t p_preposition, bool p_whole) {
  KyEvalContext t_work;
  Fresh(t_work, x_context);
  int32_t t_start = 0;
  int32_t t_end = 0;
  if (x_holder.kind == TextHolder::kField) {
    // A field changes through its text operations, never as a whole text.
    if (!fieldrange(t_work, x_holder.object, x_holder.part, t_start, t_end, true, p_whole, false)) return false;
    uint32_t t_from = 0;
    uint32_t t_to = 0;
    if (!SpliceRange(p_preposition, t_start, t_end, t_from, t_to)) {
      fprintf(stderr, "KyChunk: ERROR bad prep in gets\n");
      return true;
    }
    if (!KySeam<KyChunkFieldServices>().settextindex(x_holder.object, x_holder.part, static_cast<int32_t>(t_from),
                                                     static_cast<int32_t>(t_to), p_new, false)) {
      adderror(kKyErrorChunkStore);
      return false;
    }
    return true;
  }
  uint16_t t_read_error = x_holder.kind == TextHolder::kVariable ? kKyErrorChunkReadDestination
                          : x_holder.kind == TextHolder::kUrl    ? kKyErrorChunkBadUrl
                                                                 : kKyErrorChunkStore;
  if (!marktext(x_context, x_holder, t_work, t_start, t_end, p_whole, t_read_error)) return false;
  if (!writetext(x_holder, t_work, p_new, p_preposition, t_start, t_end)) {
    adderror(kKyErrorChunkStore);
    return false;
  }
  return true;
}

// What a put changes: the destination variable, the URL, or the object's
// text (95 when no object, 97 when it has no text).
bool KyChunk::puttarget(KyEvalContext &x_context, TextHolder &r_holder) {
  if (m_destination != nullptr) {
    m_destination->dropnamevalue(x_context);
    r_holder.kind = TextHolder::kVariable;
    return true;
  }
  if (m_url != nullptr) {
    r_holder.kind = TextHolder::kUrl;
    return true;
  }
  if (!needobject(x_context, r_holder.object, r_holder.part, kKyErrorChunkNoDestination)) return false;
  uint32_t t_type = TypeOf(r_holder.object);
  if (t_type != kKyChunkTypeField && !HasTextProperty(t_type)) {
    adderror(kKyErrorChunkBadDestinationType);
    return false;
  }
  r_holder.kind = t_type == kKyChunkTypeField ? TextHolder::kField : TextHolder::kObjectText;
  return true;
}

bool KyChunk::set(KyEvalContext &x_context, uint32_t p_preposition) {
  // The whole variable takes the value (the first case below, with one
  // lookup of the variable).
  if (m_destination != nullptr && p_preposition == kKyPrepositionInto && !hastextlevels() &&
      m_source_kind != kKyChunkSourceFunction) {
    if (m_destination->dropandstore(x_context)) return true;
    adderror(kKyErrorChunkStore);
    return false;
  }
  TextHolder t_holder;
  if (!puttarget(x_context, t_holder)) return false;

  // The whole container takes the value.
  if (p_preposition == kKyPrepositionInto && !hastextlevels() && m_source_kind != kKyChunkSourceFunction) {
    bool t_done;
    if (t_holder.kind == TextHolder::kVariable) {
      t_done = m_destination->set(x_context, false);
    } else if (t_holder.kind == TextHolder::kUrl) {
      KyEvalContext t_url;
      if (!urlname(x_context, t_url, false)) {
        adderror(kKyErrorChunkBadUrl);
        return false;
      }
      t_done = MakeText(x_context) && urlput(x_context, t_url.gettextorempty());
    } else {
      t_done = MakeText(x_context) && SetProp(t_holder.object, t_holder.part, kKyPropertyText, x_context);
    }
    if (!t_done) adderror(kKyErrorChunkStore);
    return t_done;
  }

  // The new text, owned: it may lie in the container about to change.
  if (!MakeText(x_context) || !x_context.ownstring()) {
    adderror(kKyErrorChunkStore);
    return false;
  }
  if (t_holder.kind == TextHolder::kVariable && !hastextlevels() && p_preposition == kKyPrepositionAfter) {
    if (!m_destination->set(x_context, true)) {
      adderror(kKyErrorChunkStore);
      return false;
    }
    return true;
  }
  return puttext(x_context, t_holder, x_context.gettextorempty(), p_preposition, false);
}

bool KyChunk::setunicode(KyEvalContext &x_context, uint32_t p_preposition) {
  if (m_destination != nullptr || m_url != nullptr) {
    adderror(kKyErrorChunkUnicodeIntoVariable);
    return false;
  }
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!needobject(x_context, t_object, t_part, kKyErrorChunkNoDestination)) return false;
  if (!MakeText(x_context) || !x_context.ownstring() || TypeOf(t_object) != kKyChunkTypeField) {
    adderror(kKyErrorChunkStore);
    return false;
  }
  if (!hastextlevels() && m_source_kind != kKyChunkSourceFunction && p_preposition == kKyPrepositionInto) {
    if (!SetProp(t_object, t_part, kKyPropertyUnicodeText, x_context)) {
      adderror(kKyErrorChunkStore);
      return false;
    }
    return true;
  }
  KyEvalContext t_work;
  Fresh(t_work, x_context);
  int32_t t_start = 0;
  int32_t t_end = 0;
  if (!fieldrange(t_work, t_object, t_part, t_start, t_end, true, false, false)) return false;
  if (p_preposition == kKyPrepositionBefore) t_end = t_start;
  if (p_preposition == kKyPrepositionAfter) t_start = t_end;
  if (!KySeam<KyChunkFieldServices>().settextindex(t_object, t_part, t_start, t_end, x_context.gettextorempty(),
                                                   true)) {
    adderror(kKyErrorChunkStore);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Delete

bool KyChunk::del(KyEvalContext &x_context) {
  TextHolder t_holder;
  if (m_destination != nullptr && hastextlevels() && (m_flags & kKyChunkFlagTookLevels) == 0)
    return puttext(x_context, t_holder, kNoText, kKyPrepositionInto, true);

  if (!needobject(x_context, t_holder.object, t_holder.part, kKyErrorChunkNoObject)) return false;
  if (istextchunk()) {
    uint32_t t_type = TypeOf(t_holder.object);
    if (t_type != kKyChunkTypeButton && t_type != kKyChunkTypeField) {
      adderror(kKyErrorChunkNoText);
      return false;
    }
    t_holder.kind = t_type == kKyChunkTypeButton ? TextHolder::kMenuText : TextHolder::kField;
    return puttext(x_context, t_holder, kNoText, kKyPrepositionInto, true);
  }
  if (!KyChunkObjectsGet().deletebyscript(t_holder.object)) {
    adderror(kKyErrorChunkCantDelete);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Select

// Selecting a text chunk of a button picks the menu item its start is on.
bool KyChunk::selectmenuitem(KyEvalContext &x_context, KyObject *p_button, uint32_t p_part_id) {
  TextHolder t_menu(TextHolder::kMenuText, p_button, p_part_id);
  KyEvalContext t_work;
  Fresh(t_work, x_context);
  int32_t t_start = 0;
  int32_t t_end = 0;
  // Not widened as for a deletion: that would move the start of the last
  // item back onto the item before it.
  if (!marktext(x_context, t_menu, t_work, t_start, t_end, false, kKyErrorChunkNoText)) return false;
  KyStringSlice t_text = t_work.gettextorempty();
  uint32_t t_line = 1;
  for (int32_t i = 0; i < t_start && static_cast<uint32_t>(i) < t_text.length; i++)
    if (t_text.chars[i] == '\n') t_line++;
  KyEvalContext t_number;
  Fresh(t_number, x_context);
  t_number.setuintnumber(t_line);
  if (!SetProp(p_button, p_part_id, kKyPropertyMenuHistory, t_number)) {
    adderror(kKyErrorChunkNoText);
    return false;
  }
  return true;
}

bool KyChunk::select(KyEvalContext &x_context, uint32_t p_position, bool p_text_of, bool p_first) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!needobject(x_context, t_object, t_part, kKyErrorChunkNoObject)) return false;
  if (!KyChunkObjectsGet().isopen(t_object)) {
    adderror(kKyErrorChunkNotOpen);
    return false;
  }
  if (p_position == kKyChunkSelectChunk && !p_text_of && !istextchunk()) {
    KyChunkObjectsGet().select(t_object, p_first);
    return true;
  }

  if (TypeOf(t_object) == kKyChunkTypeButton) {
    KyObject *t_entry = KySeam<KyChunkButtonEntry>().entryfield(t_object);
    if (t_entry != nullptr) t_object = t_entry;
  }
  if (TypeOf(t_object) == kKyChunkTypeButton) return selectmenuitem(x_context, t_object, t_part);
  if (TypeOf(t_object) != kKyChunkTypeField) {
    adderror(kKyErrorChunkNoText);
    return false;
  }

  KyEvalContext t_work;
  Fresh(t_work, x_context);
  int32_t t_start = 0;
  int32_t t_end = 0;
  if (p_text_of) {
    bool t_unicode;
    if (!FieldText(t_object, t_part, t_work, t_unicode)) {
      adderror(kKyErrorChunkFieldRange);
      return false;
    }
    t_end = static_cast<int32_t>(t_work.gettextorempty().length);
  } else if (!fieldrange(t_work, t_object, t_part, t_start, t_end, false, false, false)) {
    return false;
  }
  if (p_position == kKyChunkSelectAfter) t_start = t_end;
  if (p_position == kKyChunkSelectBefore) t_end = t_start;
  if (!KySeam<KyChunkFieldServices>().seltext(t_object, t_start, t_end, true)) {
    adderror(kKyErrorChunkFieldRange);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Properties

bool KyChunk::getobjectforprop(KyEvalContext &x_context, KyObject *&r_object, uint32_t &r_part_id) {
  r_object = nullptr;
  r_part_id = 0;
  KyObject *t_object = nullptr;
  if (!needobject(x_context, t_object, r_part_id, kKyErrorChunkNoObject)) return false;
  if (istextchunk()) {
    adderror(kKyErrorChunkProperty);
    return false;
  }
  r_object = t_object;
  return true;
}

bool KyChunk::getprop(KyPropertyCode p_which, KyEvalContext &x_context, KyName *p_key, bool p_effective) {
  if (m_url != nullptr && !evalurl(x_context, kKyErrorChunkBadVariable)) return false;
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!needobject(x_context, t_object, t_part, kKyErrorChunkNoObject)) return false;
  if (istextchunk()) {
    if (TypeOf(t_object) != kKyChunkTypeField) {
      adderror(kKyErrorChunkNoText);
      return false;
    }
    KyEvalContext t_work;
    Fresh(t_work, x_context);
    int32_t t_start = 0;
    int32_t t_end = 0;
    if (!fieldrange(t_work, t_object, t_part, t_start, t_end, false, false, false)) return false;
    if (!KySeam<KyChunkFieldServices>().gettextatts(t_object, t_part, p_which, x_context, p_key, t_start, t_end,
                                                    islinechunk(), p_effective)) {
      adderror(kKyErrorChunkGetTextAtts);
      return false;
    }
    return true;
  }
  if (!KyChunkObjectsGet().getprop(t_object, t_part, p_which, x_context, p_key, p_effective)) {
    adderror(kKyErrorChunkProperty);
    return false;
  }
  return true;
}

bool KyChunk::setprop(KyPropertyCode p_which, KyEvalContext &x_context, KyName *p_key, bool p_effective) {
  // The stack held in a URL is found from its content; the context keeps
  // the value to set.
  KyEvalContext t_content;
  Fresh(t_content, x_context);
  if (m_url != nullptr && !evalurl(t_content, kKyErrorChunkBadVariable)) return false;
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!needobject(m_url != nullptr ? t_content : x_context, t_object, t_part, kKyErrorChunkNoObject)) return false;
  if (istextchunk()) {
    uint32_t t_type = TypeOf(t_object);
    if (t_type == kKyChunkTypeField) {
      KyEvalContext t_work;
      Fresh(t_work, x_context);
      int32_t t_start = 0;
      int32_t t_end = 0;
      if (!fieldrange(t_work, t_object, t_part, t_start, t_end, true, false, false)) return false;
      if (!KySeam<KyChunkFieldServices>().settextatts(t_object, t_part, p_which, x_context, p_key, t_start, t_end,
                                                      islinechunk(), p_effective)) {
        adderror(kKyErrorChunkSetTextAtts);
        return false;
      }
      return true;
    }
    if (t_type == kKyChunkTypeButton) {
      bool t_value = false;
      if (!x_context.getboolean(t_value, m_line, m_column, kKyErrorChunkNotBoolean)) return false;
      if (p_which == kKyPropertyEnabled) {
        p_which = kKyPropertyDisabled;
        t_value = !t_value;
      }
      return changeprop(x_context, p_which, t_value);
    }
    adderror(kKyErrorChunkNoText);
    return false;
  }
  if (!KyChunkObjectsGet().setprop(t_object, t_part, p_which, x_context, p_key, p_effective)) {
    adderror(kKyErrorChunkProperty);
    return false;
  }
  return true;
}

bool KyChunk::changeprop(KyEvalContext &x_context, KyPropertyCode p_which, bool p_value) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!needobject(x_context, t_object, t_part, kKyErrorChunkNoObject)) return false;
  KyEvalContext t_work;
  Fresh(t_work, x_context);
  if (!hastextlevels()) {
    t_work.setboolean(p_value);
    if (!SetProp(t_object, t_part, p_which, t_work)) {
      adderror(kKyErrorChunkStore);
      return false;
    }
    return true;
  }
  if (TypeOf(t_object) != kKyChunkTypeButton) {
    adderror(kKyErrorChunkNotButton);
    return false;
  }
  TextHolder t_menu(TextHolder::kMenuText, t_object, t_part);
  int32_t t_start = 0;
  int32_t t_end = 0;
  if (!marktext(x_context, t_menu, t_work, t_start, t_end, false, kKyErrorChunkStore)) return false;
  if (!t_work.ownstring()) {
    adderror(kKyErrorChunkMark);
    return false;
  }
  KyStringSlice t_text = t_work.gettextorempty();
  bool t_done = true;
  uint32_t t_at = static_cast<uint32_t>(t_start);
  uint32_t t_item_end = static_cast<uint32_t>(t_end);
  bool t_disabled = t_at < t_item_end && t_text.chars[t_at] == '(';
  if (p_which == kKyPropertyDisabled) {
    if (p_value && !t_disabled)
      t_done = t_work.replace(KyStringSliceMake("(", 1), t_at, t_at);
    else if (!p_value && t_disabled)
      t_done = t_work.replace(kNoText, t_at, t_at + 1);
  } else {
    // The marker is the byte after the item's first one ("!c", "!n", "!r",
    // "!u"), after an optional "(".
    uint32_t t_marker = t_at + (t_disabled ? 1 : 0) + 1;
    if (t_marker < t_item_end) {
      char *t_chars = const_cast<char *>(t_text.chars);
      char t_old = t_chars[t_marker];
      char t_new = t_old;
      if (p_value && t_old == 'n') t_new = 'c';
      if (p_value && t_old == 'u') t_new = 'r';
      if (!p_value && t_old == 'c') t_new = 'n';
      if (!p_value && t_old == 'r') t_new = 'u';
      t_chars[t_marker] = t_new;
    }
  }
  if (!t_done || !WriteMenuText(t_object, t_part, t_work)) {
    adderror(kKyErrorChunkStore);
    return false;
  }
  return true;
}
