// The field class's answers to the object layer's seams
// (objects/control_classes.h). The program registers one of each; a test
// may derive from one to change a single answer.
#ifndef KY_TEXT_FIELD_SEAMS_H
#define KY_TEXT_FIELD_SEAMS_H

#include "objects/card_data.h"
#include "objects/control_classes.h"

// Drop carets and drops of text into fields (text/field_drag.cpp).
class KyFieldDropServices : public KyFieldDropTarget {
 public:
  void showdropcaret(KyControl *p_field, bool p_show) override;
  bool islocked(KyControl *p_field) override;
  bool drop(KyObject *p_source, KyObject *p_destination) override;
};

// The find command's search of fields (text/field_chunk.cpp).
class KyFieldSearchServices : public KyFieldSearch {
 public:
  bool find(KyControl *p_field, uint32_t p_card_id, uint32_t p_mode, const KyStringSlice &p_text, bool p_record,
            bool p_case_sensitive) override;
  void clearfound(KyControl *p_field) override;
  void showfound(KyControl *p_field) override;
};

// The paragraphs of fields' per-card text (text/field_record.cpp).
class KyFieldParagraphServices : public KyCardDataParagraphs {
 public:
  KyParagraph *copyring(KyParagraph *p_ring) override;
  void destroyring(KyParagraph *p_ring) override;
  int save(KyParagraph *p_paragraph, KyStream *p_stream, uint32_t p_card_filter) override;
  int load(KyObject *p_field, bool p_unicode, KyStream *p_stream, KyParagraph *&r_paragraph) override;
  KyParagraph *make(KyObject *p_field, const char *p_text, uint32_t p_length) override;
  void append(KyParagraph *&x_ring, KyParagraph *p_paragraph) override;
  KyParagraph *next(KyParagraph *p_paragraph) override;
};

#endif
