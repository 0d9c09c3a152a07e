// The control classes this build reads from stack files: buttons,
// scrollbars and graphics (controls/), fields (text/) and images (images/),
// by record tag.
#ifndef KY_PROGRAM_CONTROL_MAKER_H
#define KY_PROGRAM_CONTROL_MAKER_H

#include "objects/control_classes.h"

class KyProgramControlMaker : public KyControlMaker {
 public:
  KyControl *newcontrolfortag(uint8_t p_tag, KyObject *p_parent) override;
};

#endif
