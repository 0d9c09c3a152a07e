// Stack-file button records read as a test's own control class T (made
// with new T()); every other class of record cannot be read. A fixture
// keeps one with its override as members:
//
//   KyButtonRecordMaker<PlainButton> m_maker;
//   KySeamOverride<KyControlMaker> m_use_maker{m_maker};
#ifndef KY_TESTS_SUPPORT_BUTTON_RECORD_MAKER_H
#define KY_TESTS_SUPPORT_BUTTON_RECORD_MAKER_H

#include "objects/card.h"
#include "objects/control_classes.h"
#include "support/seam_override.h"

template <typename T>
class KyButtonRecordMaker : public KyControlMaker {
 public:
  KyControl *newcontrolfortag(uint8_t p_tag, KyObject *) override {
    return p_tag == kKyButtonRecordTag ? new T() : nullptr;
  }
};

#endif
