// What chunks need of layers that come later: the text operations of
// fields, and a combo box's entry field. The engine objects no global holds
// yet are the object model's to answer (script/chunk_objects.h).
//
// KyChunkFieldServices (the field layer answers it): each method takes a
// field the chunk has found (p_field) and the card part it reads on. False
// answers a failure, which the chunk reports as an execution error (a
// field range 73, a store 85), never with a made-up answer.
// - getplaintext: the card part's text (paragraphs joined by line feeds)
//   into r_text: native 8-bit text when p_native is set, else the field's
//   own form; r_unicode tells whether the text holds Unicode runs.
// - getlines: lines [p_first, p_first + p_count) (0-based) of the native
//   text getplaintext answers, into r_text without the line feed after the
//   last, and the offset of the first one's start into r_start. The text's
//   lines are its paragraphs; r_found is false (r_text left as it was) when
//   the text has no line p_first. Nothing past the last line asked for is
//   read.
// - countlines: the lines of that text as a chunk counts them (a last line
//   that is empty adds none).
// - settextindex: replaces [p_start, p_end) with the text (UTF-16 when
//   p_unicode) and redraws the field.
// - locatechar: the chunk at the last click (p_click) or under the mouse: a
//   word, a character, or (p_whole_line) the line. False when nothing is
//   there.
// - foundrange, selectedrange: the found text and the selection (whole lines
//   with p_line). False when there is none.
// - seltext: selects the range and makes the field the active text field.
// - gettextatts, settextatts: a text or paragraph property of a range;
//   reading gives "mixed" when the runs differ. p_key is the array key or
//   null.
//
// Field indices: start and end are offsets into the text getplaintext
// answers for the same card part and the same native flag; in native text
// they are characters, in a field's own text Unicode runs take two bytes a
// character.
//
// KyChunkButtonEntry (the button layer answers it):
// - entryfield: the entry field of a button that is a combo box, or null
//   (any other button, or an object that is no button of that layer).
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

class KyChunkFieldServices {
 public:
  virtual ~KyChunkFieldServices() = default;
  virtual bool getplaintext(KyObject *p_field, uint32_t p_part_id, KyEvalContext &r_text, bool p_native,
                            bool &r_unicode) = 0;
  virtual bool getlines(KyObject *p_field, uint32_t p_part_id, uint32_t p_first, uint32_t p_count,
                        KyEvalContext &r_text, int32_t &r_start, bool &r_found) = 0;
  virtual bool countlines(KyObject *p_field, uint32_t p_part_id, uint32_t &r_count) = 0;
  virtual bool settextindex(KyObject *p_field, uint32_t p_part_id, int32_t p_start, int32_t p_end,
                            const KyStringSlice &p_text, bool p_unicode) = 0;
  virtual bool locatechar(KyObject *p_field, bool p_whole_line, bool p_word, bool p_click, uint32_t p_part_id,
                          int32_t &r_start, int32_t &r_end) = 0;
  virtual bool foundrange(KyObject *p_field, bool p_line, uint32_t p_part_id, int32_t &r_start, int32_t &r_end) = 0;
  virtual bool selectedrange(KyObject *p_field, bool p_line, int32_t &r_start, int32_t &r_end) = 0;
  virtual bool seltext(KyObject *p_field, int32_t p_start, int32_t p_end, bool p_focus) = 0;
  virtual bool gettextatts(KyObject *p_field, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                           KyName *p_key, int32_t p_start, int32_t p_end, bool p_whole_line, bool p_effective) = 0;
  virtual bool settextatts(KyObject *p_field, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                           KyName *p_key, int32_t p_start, int32_t p_end, bool p_whole_line, bool p_effective) = 0;
};

class KyChunkButtonEntry {
 public:
  virtual ~KyChunkButtonEntry() = default;
  virtual KyObject *entryfield(KyObject *p_button) = 0;
};

#endif
