// KyChunk::getobject: the object the chunk's source names, then the walk
// down its object levels, which the object model does
// (script/chunk_objects.h).
//
// Rules kept here:
// - a variable or expression source names an object only when its whole
//   text parses as one chunk that resolves; that chunk's text levels then
//   become this one's;
// - a template source is the answer at once, whatever levels follow;
// - a URL level's content is the caller's value: the caller has fetched it.
#include "core/assert.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/scoped_restore.h"
#include "script/chunk.h"
#include "script/chunk_objects.h"
#include "script/chunk_services.h"
#include "script/cursor.h"
#include "script/variable_expression.h"
#include "core/stream.h"


namespace {

// Before the object model is installed no chunk names an object.
class NoObjects : public KyChunkObjects {
 public:
  KyObject *loadstack(const KyStringSlice &) override { return nullptr; }
  KyObject *defaultstack() override { return nullptr; }
  KyObject *sourceobject(KyChunkSource, KyFunctionCode) override { return nullptr; }
  KyObject *owner(KyObject *) override { return nullptr; }
  uint32_t resolve(KyChunk &p_chunk, KyEvalContext &, KyObject *, KyObject *&r_object, uint32_t &) override {
    r_object = nullptr;
    p_chunk.adderror(kKyErrorChunkNoSourceObject);
    return 0;
  }
  uint16_t count(KyObject *, uint16_t) override { return 0; }
  uint32_t gettype(KyObject *) override { return 0; }
  bool getprop(KyObject *, uint32_t, KyPropertyCode, KyEvalContext &, KyName *, bool) override { return false; }
  bool setprop(KyObject *, uint32_t, KyPropertyCode, KyEvalContext &, KyName *, bool) override { return false; }
  bool deletebyscript(KyObject *) override { return false; }
  bool isopen(KyObject *) override { return false; }
  void select(KyObject *, bool) override {}
};

NoObjects s_no_objects;
KyChunkObjects *s_objects = &s_no_objects;

}  // namespace

KyChunkObjects &KyChunkObjectsGet() { return *s_objects; }

void KyChunkObjectsInstall(KyChunkObjects *p_objects) {
  // One object model per engine: a second one is a wiring fault.
  KY_ASSERT(p_objects == nullptr || s_objects == &s_no_objects || s_objects == p_objects);
  s_objects = p_objects != nullptr ? p_objects : &s_no_objects;
}

// The object a variable's or expression's value names: its whole text must
// parse as one chunk that resolves. 0 after an error (69 with the text).
uint32_t KyChunk::valueobject(KyEvalContext &x_context, KyObject *&r_found, uint32_t &x_part_id,
                              bool p_resolve_values) {
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, x_context);
  bool t_evaluated = m_source_kind == kKyChunkSourceVariable ? m_destination != nullptr && m_destination->eval(t_value)
                                                             : m_source != nullptr && m_source->eval(t_value);
  if (!t_evaluated) {
    adderror(kKyErrorChunkBadObject);
    return 0;
  }
  // The value may be borrowed from a variable the parse below cannot
  // change, but a copy keeps the error text valid whatever happens.
  if (t_value.getformat() == kKyValueFormatArray) t_value.clear();
  if (!t_value.ensurestring() && t_value.getformat() != kKyValueFormatEmpty) {
    adderror(kKyErrorChunkBadObject);
    return 0;
  }
  if (t_value.getformat() != kKyValueFormatEmpty && !t_value.ownstring()) {
    adderror(kKyErrorChunkBadObject);
    return 0;
  }
  KyStringSlice t_text = t_value.gettextorempty();
  if (p_resolve_values && t_text.length != 0) {
    KyChunk t_named(false);
    KyScriptCursor t_cursor(t_text);
    bool t_parsed;
    {
      // A text that is no chunk is an answer here, not an error to report.
      KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
      t_parsed = t_named.parse(t_cursor, false) == kKyParseStatusNormal;
      KyCharClass t_kind;
      if (t_parsed) t_parsed = t_cursor.nexttoken(t_kind) == kKyParseStatusEndOfScript;
    }
    uint32_t t_part = x_part_id;
    KyObject *t_object = nullptr;
    if (t_parsed && t_named.getobject(x_context, t_object, t_part, false) != 0 && t_object != nullptr) {
      takelevels(t_named);
      r_found = t_object;
      x_part_id = t_part;
      return 1;
    }
  }
  adderror(kKyErrorChunkBadObject, t_text);
  return 0;
}

bool KyChunk::ownedobject(KyEvalContext &x_context, KyObject *&r_object, uint32_t &x_part_id) {
  KyChunk *t_owned = static_cast<KyChunk *>(m_source.get());
  if (t_owned != nullptr && t_owned->getobject(x_context, r_object, x_part_id, true) != 0 && r_object != nullptr)
    return true;
  adderror(kKyErrorChunkBadObject);
  return false;
}

uint32_t KyChunk::getobject(KyEvalContext &x_context, KyObject *&r_object, uint32_t &x_part_id,
                            bool p_resolve_values) {
  r_object = nullptr;
  KyChunkObjects &t_objects = KyChunkObjectsGet();
  KyObject *t_start = nullptr;
  switch (m_source_kind) {
    case kKyChunkSourceNone:
    case kKyChunkSourceDestination:
      if (!hasobjectlevels()) return 0;
      if (m_url == nullptr) {
        t_start = t_objects.defaultstack();
        break;
      }
      t_start = t_objects.loadstack(x_context.gettextorempty());
      if (t_start == nullptr) return 0;
      break;

    case kKyChunkSourceVariable:
    case kKyChunkSourceExpression:
      if (valueobject(x_context, t_start, x_part_id, p_resolve_values) == 0) return 0;
      break;

    case kKyChunkSourceMe:
      // Inside a behavior "me" is the object using it.
      t_start = x_context.getparentscriptuse() != nullptr || m_script_object == nullptr ? x_context.getobject()
                                                                                         : m_script_object;
      break;
    case kKyChunkSourceThisMe:
      t_start = m_script_object != nullptr ? m_script_object : x_context.getobject();
      break;

    case kKyChunkSourceOwner: {
      KyObject *t_object = nullptr;
      uint32_t t_part = x_part_id;
      if (!ownedobject(x_context, t_object, t_part)) return 0;
      t_start = t_objects.owner(t_object);
      if (t_start == nullptr) return 0;
      break;
    }

    default:
      t_start = t_objects.sourceobject(m_source_kind, m_function);
      if (m_source_kind >= kKyChunkSourceTemplateButton && m_source_kind <= kKyChunkSourceTemplateStack) {
        if (t_start == nullptr) {
          adderror(kKyErrorChunkNoSourceObject);
          return 0;
        }
        r_object = t_start;
        return 1;
      }
      break;
  }
  return t_objects.resolve(*this, x_context, t_start, r_object, x_part_id);
}
