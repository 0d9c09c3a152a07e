// The field layer's answers to the chunk layer: a chunk's text operations on
// a field (script/chunk_services.h). Each method is defined beside the
// field code it calls: text and ranges in field_chunk.cpp, text attributes
// in field_range.cpp, the selection in field_clipboard.cpp.
#ifndef KY_TEXT_FIELD_CHUNK_SERVICES_H
#define KY_TEXT_FIELD_CHUNK_SERVICES_H

#include "script/chunk_services.h"

class KyFieldChunkServices : public KyChunkFieldServices {
 public:
  bool getplaintext(KyObject *p_field, uint32_t p_part_id, KyEvalContext &r_text, bool p_native,
                    bool &r_unicode) override;
  bool getlines(KyObject *p_field, uint32_t p_part_id, uint32_t p_first, uint32_t p_count, KyEvalContext &r_text,
                int32_t &r_start, bool &r_found) override;
  bool countlines(KyObject *p_field, uint32_t p_part_id, uint32_t &r_count) override;
  bool settextindex(KyObject *p_field, uint32_t p_part_id, int32_t p_start, int32_t p_end, const KyStringSlice &p_text,
                    bool p_unicode) override;
  bool locatechar(KyObject *p_field, bool p_whole_line, bool p_word, bool p_click, uint32_t p_part_id, int32_t &r_start,
                  int32_t &r_end) override;
  bool foundrange(KyObject *p_field, bool p_line, uint32_t p_part_id, int32_t &r_start, int32_t &r_end) override;
  bool selectedrange(KyObject *p_field, bool p_line, int32_t &r_start, int32_t &r_end) override;
  bool seltext(KyObject *p_field, int32_t p_start, int32_t p_end, bool p_focus) override;
  bool gettextatts(KyObject *p_field, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, KyName *p_key,
                   int32_t p_start, int32_t p_end, bool p_whole_line, bool p_effective) override;
  bool settextatts(KyObject *p_field, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key,
                   int32_t p_start, int32_t p_end, bool p_whole_line, bool p_effective) override;
};

#endif
