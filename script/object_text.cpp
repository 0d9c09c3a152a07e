/*
 * Turns a text into the object it names by parsing it as one chunk, checking that nothing follows,
 * and resolving the chunk.
 */
#include "script/object_text.h"

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/scoped_restore.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/keywords.h"

KyObject *KyObjectFromText(KyEvalContext &x_eval, const KyStringSlice &p_text) {
  bool t_reference = false;
  return KyObjectFromReferenceText(x_eval, p_text, t_reference);
}

KyObject *KyObjectFromReferenceText(KyEvalContext &x_eval, const KyStringSlice &p_text, bool &r_reference) {
  KyChunk t_chunk(false);
  KyScriptCursor t_cursor(p_text);
  // Set before the parse so that it covers both the parse and the lookup.
  KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
  KyObject *t_object = nullptr;
  bool t_parsed = t_chunk.parse(t_cursor, false) == kKyParseStatusNormal;
  if (t_parsed) {
    KyCharClass t_kind;
    // Rejects trailing tokens, as in "button 1 of card 2 + 1".
    t_parsed = t_cursor.nexttoken(t_kind) == kKyParseStatusEndOfScript;
  }
  // A chunk with text levels, such as a word of a field, names text and not an object.
  r_reference = t_parsed && t_chunk.hasobjectlevels() && !t_chunk.hastextlevels();
  if (r_reference) {
    uint32_t t_part = 0;
    if (t_chunk.getobject(x_eval, t_object, t_part, true) == 0) t_object = nullptr;
  }
  return t_object;
}
