// The object base's default answers to keys: the raw key message, the
// named key messages, "keyDown" with the typed text, accelerators of the
// open stacks and the control-letter edit shortcuts; and on release
// "rawKeyUp" and "keyUp".
//
// Rules kept here:
// - a message answered 1 (handled) ends the key at once; an error is
//   reported and the key goes on as if nobody took it;
// - Tab that nobody takes moves the keyboard focus on the stack's current
//   card (backwards with shift).
//
// The last step, a key in a menu the object opened, is the menu's
// (objects/object_menu.cpp).
//
// Main thread, script fiber only.
#include <cstdio>

#include "core/names.h"
#include "core/string_slice.h"
#include "objects/control.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/exec_status.h"
#include "script/global_properties.h"

namespace {

enum : uint32_t {
  kKeyBackSpace = 0xFF08,
  kKeyTab = 0xFF09,
  kKeyReturn = 0xFF0D,
  kKeyEscape = 0xFF1B,
  kKeyLeft = 0xFF51,
  kKeyUp = 0xFF52,
  kKeyRight = 0xFF53,
  kKeyDown = 0xFF54,
  kKeyInsert = 0xFF63,
  kKeyKeypadFirst = 0xFF80,
  kKeyKeypadEnter = 0xFF8D,
  kKeyKeypadLast = 0xFFBD,
  kKeyF1 = 0xFFBE,
  kKeyF35 = 0xFFE0,
  kKeyDelete = 0xFFFF,
  kKeyCopy = 0x1004FF02,
  kKeyCut = 0x1004FF03,
  kKeyPaste = 0x1004FF04,
  kKeyUndo = 0x1004FF65,
  kKeyHelp = 0x1004FF6A,
};

bool Shift() { return (Kymodifierstate & kKyModifierStateShift) != 0; }
bool Control() { return (Kymodifierstate & kKyModifierStateControl) != 0; }
bool Alt() { return (Kymodifierstate & kKyModifierStateAlt) != 0; }

// Handled: the key ends here. An error is reported and counts as not taken.
bool Took(KyObject *p_object, KyExecStatus p_status) {
  if (p_status == kKyExecStatusError) {
    p_object->reporterror();
    return false;
  }
  return p_status == kKyExecStatusNormal;
}

bool Send(KyObject *p_object, KyName *p_message) {
  return p_message != nullptr && Took(p_object, p_object->message(p_message, nullptr, true, false, false));
}

bool SendText(KyObject *p_object, KyName *p_message, const char *p_text) {
  return p_message != nullptr &&
         Took(p_object, p_object->messagewithstring(p_message, KyStringSliceFromCString(p_text)));
}

bool SendNumber(KyObject *p_object, KyName *p_message, long p_number) {
  char t_text[24];
  snprintf(t_text, sizeof t_text, "%ld", p_number);
  return SendText(p_object, p_message, t_text);
}

// Tab that nobody took moves the focus on the stack's current card.
void MoveFocus(KyObject *p_object) {
  KyStack *t_stack = p_object->getstack();
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  if (t_card == nullptr) return;
  if (Shift())
    t_card->focusprev();
  else
    t_card->focusnext();
}

// The named message of a key that has one; answers whether it was taken,
// and in r_named whether the key had a name at all.
bool SendNamedKey(KyObject *p_object, const char *p_text, uint32_t p_keysym, bool &r_named) {
  r_named = true;
  switch (p_keysym) {
    case kKeyBackSpace: return Send(p_object, Alt() ? Kyname_undoKey : Kyname_backspaceKey);
    case kKeyTab:
      if (Send(p_object, Kyname_tabKey)) return true;
      MoveFocus(p_object);
      return true;
    case kKeyReturn: return Send(p_object, Kyname_returnKey);
    case kKeyKeypadEnter: return Send(p_object, Kyname_enterKey);
    case kKeyEscape: return Send(p_object, Kyname_escapeKey);
    case kKeyLeft: return SendText(p_object, Kyname_arrowKey, "left");
    case kKeyUp: return SendText(p_object, Kyname_arrowKey, "up");
    case kKeyRight: return SendText(p_object, Kyname_arrowKey, "right");
    case kKeyDown: return SendText(p_object, Kyname_arrowKey, "down");
    case kKeyInsert:
      if (Control()) return Send(p_object, Kyname_copyKey);
      if (Shift()) return Send(p_object, Kyname_pasteKey);
      return false;
    case kKeyDelete: return Send(p_object, Shift() ? Kyname_cutKey : Kyname_deleteKey);
    case kKeyCopy: return Send(p_object, Kyname_copyKey);
    case kKeyCut: return Send(p_object, Kyname_cutKey);
    case kKeyPaste: return Send(p_object, Kyname_pasteKey);
    case kKeyUndo: return Send(p_object, Kyname_undoKey);
    case kKeyHelp: return Send(p_object, Kyname_help);
    default: break;
  }
  r_named = false;

  // Any other key: the character it stands for.
  char t_char[24];
  const bool t_byte_key = p_keysym <= 0xFF || (p_keysym >= kKeyKeypadFirst && p_keysym <= kKeyKeypadLast);
  if (t_byte_key) {
    uint8_t t_first = static_cast<uint8_t>(p_text != nullptr ? p_text[0] : 0);
    if (t_first < 32 || Control()) t_first = static_cast<uint8_t>(p_keysym & 0xFF);
    t_char[0] = static_cast<char>(t_first);
    t_char[1] = '\0';
  } else {
    snprintf(t_char, sizeof t_char, "%ld", static_cast<long>(p_keysym));
  }
  const bool t_empty_text = p_text == nullptr || p_text[0] == '\0';
  const bool t_modifier_allowed = !(p_keysym <= 0xFF && t_empty_text) || t_char[0] == ' ';
  if (Control()) return t_modifier_allowed && SendText(p_object, Kyname_commandKeyDown, t_char);
  if (Alt()) return t_modifier_allowed && SendText(p_object, Kyname_optionKeyDown, t_char);
  return !t_empty_text && SendText(p_object, Kyname_keyDown, p_text);
}

}  // namespace

bool KyObject::keydown(const char *p_text, uint32_t p_keysym) {
  if (SendNumber(this, Kyname_rawKeyDown, static_cast<long>(p_keysym))) return true;

  if (p_keysym >= kKeyF1 && p_keysym <= kKeyF35) {
    if (SendNumber(this, Kyname_functionKey, static_cast<long>(p_keysym - kKeyF1 + 1))) return true;
    if (p_keysym == kKeyF1 && SendText(this, Kyname_help, p_text != nullptr ? p_text : "")) return true;
  }

  bool t_named = false;
  if (SendNamedKey(this, p_text, p_keysym, t_named)) return true;

  if ((p_keysym > 0xFF || Control() || Alt()) && Kystacks != nullptr &&
      Kystacks->handleaccelerator(static_cast<uint16_t>(p_keysym)))
    return true;

  if (!Kyemacskeybindings && Control() && p_keysym <= 0xFF) {
    switch (static_cast<char>(p_keysym)) {
      case 'C': case 'c': return Send(this, Kyname_copyKey);
      case 'V': case 'v': return Send(this, Kyname_pasteKey);
      case 'X': case 'x': return Send(this, Kyname_cutKey);
      case 'Z': case 'z': return Send(this, Kyname_undoKey);
      default: break;
    }
  }
  return menukey(p_text, p_keysym);
}

bool KyObject::keyup(const char *p_text, uint32_t p_keysym) {
  if (SendNumber(this, Kyname_rawKeyUp, static_cast<long>(p_keysym))) return true;
  uint8_t t_first = static_cast<uint8_t>(p_text != nullptr ? p_text[0] : 0);
  if (t_first < 32 || t_first == 127) return false;
  if (p_keysym >= kKeyLeft && p_keysym <= kKeyDown) return false;
  return SendText(this, Kyname_keyUp, p_text);
}
