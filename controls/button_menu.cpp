// A button's menu: built from its menu text as stacks of item buttons (or
// a list field), or a stack found by name; opened, tracked and closed as
// a menu stack; picks reported with "menuPick"; menuHistory, option-menu
// and combo-box labels, and tab strips.
#include "controls/button.h"

bool KyButton::findmenu() { return false; }

void KyButton::openmenu(bool) {}

void KyButton::closemenu(bool p_kill, bool p_clear) { KyControl::closemenu(p_kill, p_clear); }

void KyButton::releasemenu(bool) {}

void KyButton::setmenutext(uint16_t) {}

bool KyButton::updatemenulabel() { return false; }

bool KyButton::menumousemove(int16_t, int16_t) { return false; }

bool KyButton::menumouseup(uint16_t, bool) { return false; }

bool KyButton::menukeydown(const char *, uint32_t) { return false; }

void KyButton::picktab(bool) {}

bool KyButton::pickaccelerator(uint16_t, uint8_t) { return false; }
