// What chunks need of subsystems that come later: the text operations of
// fields (and a button's entry field). The engine objects no global holds
// yet are the object model's to answer (script/chunk_objects.h).
// The field subsystem fills in the members when it starts; while a member
// is null the chunk path that needs it fails with an execution error (a
// field range 73, a store 85), never with a made-up answer.
//
// Field indices: start and end are offsets into the text getplaintext
// answers for the same card part and the same native flag; in native text
// they are characters, in a field's own text Unicode runs take two bytes a
// character (countchars and chartoindex convert).
//
// Main thread only.
#ifndef KY_SCRIPT_CHUNK_SERVICES_H
#define KY_SCRIPT_CHUNK_SERVICES_H

#include <cstdint>

#include "core/string_slice.h"
#include "script/chunk.h"
#include "script/keyword_codes.h"

class KyEvalContext;
class KyObject;
struct KyName;

struct KyChunkFieldHooks {
  // The card part's text (paragraphs joined by line feeds) into r_text:
  // native 8-bit text when p_native is set, else the field's own form;
  // r_unicode tells whether the text holds Unicode runs.
  bool (*getplaintext)(KyObject *p_field, uint32_t p_part_id, KyEvalContext &r_text, bool p_native,
                       bool &r_unicode);
  // The range's text into r_text: UTF-16 when it holds Unicode and
  // p_unicode is set, else native text.
  bool (*exportrange)(KyObject *p_field, uint32_t p_part_id, KyEvalContext &r_text, int32_t p_start, int32_t p_end,
                      bool p_unicode);
  // Replaces [p_start, p_end) with the text (UTF-16 when p_unicode) and
  // redraws the field.
  bool (*settextindex)(KyObject *p_field, uint32_t p_part_id, int32_t p_start, int32_t p_end,
                       const KyStringSlice &p_text, bool p_unicode);
  // The characters between two indices, and character offsets into indices
  // (x_start and x_end in: the range the offsets count from; out: the
  // indices of the p_count characters from p_first).
  int32_t (*countchars)(KyObject *p_field, uint32_t p_part_id, int32_t p_start, int32_t p_end);
  void (*chartoindex)(KyObject *p_field, uint32_t p_part_id, int32_t &x_start, int32_t &x_end, int32_t p_first,
                      int32_t p_count);
  // The chunk at the last click (p_click) or under the mouse: a word, a
  // character, or (p_whole_line) the line. False when nothing is there.
  bool (*locatechar)(KyObject *p_field, bool p_whole_line, bool p_word, bool p_click, uint32_t p_part_id,
                     int32_t &r_start, int32_t &r_end);
  // The found text and the selection (whole lines with p_line). False when
  // there is none.
  bool (*foundrange)(KyObject *p_field, bool p_line, uint32_t p_part_id, int32_t &r_start, int32_t &r_end);
  bool (*selectedrange)(KyObject *p_field, bool p_line, int32_t &r_start, int32_t &r_end);
  // Selects the range and makes the field the active text field.
  bool (*seltext)(KyObject *p_field, int32_t p_start, int32_t p_end, bool p_focus);
  // A text or paragraph property of a range; reading gives "mixed" when the
  // runs differ. p_key is the array key or null.
  bool (*gettextatts)(KyObject *p_field, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                      KyName *p_key, int32_t p_start, int32_t p_end, bool p_whole_line, bool p_effective);
  bool (*settextatts)(KyObject *p_field, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                      KyName *p_key, int32_t p_start, int32_t p_end, bool p_whole_line, bool p_effective);
  // A button's entry field (combo boxes), or null (controls).
  KyObject *(*buttonentryfield)(KyObject *p_button);
};
extern KyChunkFieldHooks Kychunkfieldhooks;

#endif
