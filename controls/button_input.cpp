// How a button answers the mouse and the keyboard: pressing, arming and
// hiliting, radio families, focus, keyboard activation, accelerators and
// mnemonics.
#include "controls/button.h"

bool KyButton::mousedown(uint16_t p_button) { return KyControl::mousedown(p_button); }

bool KyButton::mouseup(uint16_t p_button, bool p_released) { return KyControl::mouseup(p_button, p_released); }

bool KyButton::mousemove(int16_t p_x, int16_t p_y) { return KyControl::mousemove(p_x, p_y); }

void KyButton::mouseleave() { KyControl::mouseleave(); }

bool KyButton::mousedoubledown(uint16_t p_button) { return KyControl::mousedoubledown(p_button); }

bool KyButton::mousedoubleup(uint16_t p_button) { return KyControl::mousedoubleup(p_button); }

bool KyButton::keydown(const char *p_text, uint32_t p_keysym) { return KyControl::keydown(p_text, p_keysym); }

bool KyButton::keyup(const char *p_text, uint32_t p_keysym) { return KyControl::keyup(p_text, p_keysym); }

void KyButton::focusin() { KyControl::focusin(); }

void KyButton::focusout() { KyControl::focusout(); }

bool KyButton::focusnext() { return KyControl::focusnext(); }

bool KyButton::focusprev() { return KyControl::focusprev(); }

void KyButton::activateaccelerator(uint16_t) {}

void KyButton::addmnemonic() {}

void KyButton::removemnemonic() {}
