// Buttons answer the stack list's accelerators and mnemonics.
#ifndef KY_CONTROLS_BUTTON_ACCELERATORS_H
#define KY_CONTROLS_BUTTON_ACCELERATORS_H

#include "objects/stack_list.h"

class KyButtonAccelerators : public KyAcceleratorButtons {
 public:
  bool handleaccelerator(KyObject *p_button, uint16_t p_key) override;
  uint8_t getmodifiers() override;
  void setmodifiers(uint8_t p_modifiers) override;
};

#endif
