// Key events: translation, the abort key, auto-repeat and the key-down and
// key-up calls. The rules are stated in keyboard.h.
#include "platform/windows/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>

#include "core/seam.h"
#include "core/unicode.h"
#include "objects/control.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/input_method.h"
#include "platform/windows/window_events.h"
#include "platform/windows/windows_screen.h"
#include "script/debug_state.h"
#include "script/global_properties.h"

// The character and keysym of the last press delivered as a key. A key-up carries no text of its
// own, so KyWindowsKeyRelease takes it from here when the keysyms agree.
uint8_t Kylastchar;
uint32_t Kylastkeysym;

namespace {

// Key codes are 8 bits in the core protocol.
uint8_t s_keys_down[32];
// Presses the input method took, or that typed text for the field: their
// releases are no key-ups.
uint8_t s_keys_filtered[32];
// The keysym each key's press gave, so its release names the same key.
uint32_t s_press_keysyms[256];

// One bit for each key code: code 37 is bit 5 of byte 4. Codes from 256 up read as not set, and
// SetBit ignores them, so neither leaves the 32 bytes.
bool TestBit(const uint8_t *p_bits, unsigned int p_code) { return p_code < 256 && (p_bits[p_code >> 3] & (1u << (p_code & 7))) != 0; }
void SetBit(uint8_t *x_bits, unsigned int p_code, bool p_on) {
  if (p_code >= 256) return;
  if (p_on)
    x_bits[p_code >> 3] = static_cast<uint8_t>(x_bits[p_code >> 3] | (1u << (p_code & 7)));
  else
    x_bits[p_code >> 3] = static_cast<uint8_t>(x_bits[p_code >> 3] & ~(1u << (p_code & 7)));
}

// The first code point of UTF-8 text; 0 for none or a broken sequence.
uint32_t FirstCodePoint(const char *p_text, int p_length) {
  // A NUL character also gives 0, so callers treat it as no text.
  if (p_length <= 0) return 0;
  const unsigned char *t_bytes = reinterpret_cast<const unsigned char *>(p_text);
  unsigned char t_lead = t_bytes[0];
  if (t_lead < 0x80) return t_lead;
  int t_extra = t_lead >= 0xF0 ? 3 : t_lead >= 0xE0 ? 2 : t_lead >= 0xC0 ? 1 : -1;
  // Refuses a stray continuation byte (-1) and a sequence cut short by the end of the text, so the
  // loop below stays inside p_length.
  if (t_extra < 0 || t_extra >= p_length) return 0;
  // The lead byte keeps only its payload bits. For C3 A9 that is 3, and the second byte adds 0x29:
  // 3 * 64 + 0x29 = 0xE9.
  uint32_t t_code = t_lead & (0x3F >> t_extra);
  for (int i = 1; i <= t_extra; i++) {
    if ((t_bytes[i] & 0xC0) != 0x80) return 0;
    t_code = (t_code << 6) | (t_bytes[i] & 0x3F);
  }
  return t_code;
}

// The character's native byte: Latin-1 is itself except where Windows-1252
// puts its own characters (0x80-0x9F).
bool NativeByte(uint32_t p_code, uint8_t &r_byte) {
  if (p_code < 0x80 || (p_code >= 0xA0 && p_code <= 0xFF)) {
    r_byte = static_cast<uint8_t>(p_code);
    return true;
  }
  // Codes 0x80 to 0x9F come here too, not only those above 0xFF. The euro sign, U+20AC, has the
  // byte 0x80 in that set.
  return KyUnicodeToWindows1252(p_code, r_byte);
}

// Function and keypad keysyms, and Latin-1 ones, are the engine's codes as
// they are.
bool IsEngineKeysym(KeySym p_keysym) { return p_keysym <= 0xFF || (p_keysym >= 0xFE00 && p_keysym <= 0xFFFF); }

void SetText(KyKeyTranslation &r_key, uint8_t p_byte) {
  r_key.text[0] = static_cast<char>(p_byte);
  r_key.text[1] = '\0';
}

// Fills either units (text with no native byte) or text and keysym, and callers tell the two apart
// by unit_count. Tab is swapped in first because ISO_Left_Tab lies within 0xFE00 to 0xFFFF and
// would otherwise pass as an engine code of its own.
void Translate(KeySym p_keysym, const char *p_chars, int p_length, KyKeyTranslation &r_key) {
  // Layouts give Shift+Tab as ISO_Left_Tab: the engine's key is Tab, with
  // the Shift held telling the direction.
  if (p_keysym == XK_ISO_Left_Tab) p_keysym = XK_Tab;
  uint32_t t_code = FirstCodePoint(p_chars, p_length);
  uint8_t t_byte = 0;
  if (t_code != 0 && !NativeByte(t_code, t_byte)) {
    // No native byte: UTF-16 for the active field.
    if (t_code >= 0x10000 && t_code <= 0x10FFFF) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits are 0x3D and lower
      // ten 0x200, giving D83D DE00.
      r_key.units[0] = static_cast<uint16_t>(0xD800 + ((t_code - 0x10000) >> 10));
      r_key.units[1] = static_cast<uint16_t>(0xDC00 + ((t_code - 0x10000) & 0x3FF));
      r_key.unit_count = 2;
    } else {
      r_key.units[0] = static_cast<uint16_t>(t_code);
      r_key.unit_count = 1;
    }
    return;
  }
  if (t_code != 0) SetText(r_key, t_byte);
  // Return (0xFF0D) passes as it is. The euro keysym, 0x20AC, is outside both ranges, so its
  // character's byte stands in for it.
  if (p_keysym != NoSymbol && IsEngineKeysym(p_keysym))
    r_key.keysym = static_cast<uint32_t>(p_keysym);
  else if (t_code != 0)
    // A composed character or a keysym of another set: the character's byte.
    r_key.keysym = t_byte;
  else
    r_key.keysym = static_cast<uint32_t>(p_keysym);
}

}  // namespace

// Only these four bits are carried over; Num Lock and the mouse buttons in the state are dropped.
// In a key event X gives the state just before the event, so pressing Shift alone does not yet
// show Shift.
uint32_t KyWindowsModifiersFromState(unsigned int p_state) {
  uint32_t t_bits = 0;
  if ((p_state & ShiftMask) != 0) t_bits |= kKyModifierStateShift;
  if ((p_state & ControlMask) != 0) t_bits |= kKyModifierStateControl;
  if ((p_state & Mod1Mask) != 0) t_bits |= kKyModifierStateAlt;
  if ((p_state & LockMask) != 0) t_bits |= kKyModifierStateCapsLock;
  return t_bits;
}

// False means there is no key to deliver: the text went to the composition as a result, or the
// press gave neither text nor keysym, as a dead key may. On true the key is marked down, so a
// press must be translated once only.
bool KyWindowsTranslateKeyPress(KyWindowsScreen *p_screen, XKeyEvent &p_event, KyKeyTranslation &r_key) {
  r_key = KyKeyTranslation{};
  char t_chars[64];
  KeySym t_keysym = NoSymbol;
  int t_length;
  XIC t_context = p_screen->getinputcontext(p_event.window);
  if (t_context != nullptr) {
    Status t_status;
    t_length = Xutf8LookupString(t_context, &p_event, t_chars, sizeof(t_chars) - 1, &t_keysym, &t_status);
    // On overflow the call returns the size it needs, not what it wrote. Kept as a length, that
    // would send later reads past t_chars.
    if (t_status == XBufferOverflow || t_status == XLookupNone) t_length = 0;
    // With this status only the text was set, so the keysym must not be used.
    if (t_status == XLookupChars) t_keysym = NoSymbol;
    if (t_status == XLookupNone || t_status == XBufferOverflow) t_keysym = NoSymbol;
    // The input method's result text is typed into the field, no key.
    if (t_length > 0 && KyWindowsIsResultText(t_chars, t_length, p_event.keycode)) {
      KyWindowsCommitText(p_event.window, t_chars, t_length);
      if (p_event.keycode != 0) KyWindowsNoteFilteredKeyPress(p_event.keycode);
      return false;
    }
  } else {
    // Without an input method the text is Latin-1; make it UTF-8.
    char t_latin[8];
    int t_count = XLookupString(&p_event, t_latin, sizeof(t_latin), &t_keysym, nullptr);
    t_length = 0;
    if (t_count > 0) {
      unsigned char t_byte = static_cast<unsigned char>(t_latin[0]);
      if (t_byte < 0x80) {
        t_chars[t_length++] = static_cast<char>(t_byte);
      } else {
        // Latin-1 from 0x80 up takes two bytes in UTF-8: 0xE9 becomes C3 A9.
        t_chars[t_length++] = static_cast<char>(0xC0 | (t_byte >> 6));
        t_chars[t_length++] = static_cast<char>(0x80 | (t_byte & 0x3F));
      }
    }
  }
  if (t_length < 0) t_length = 0;
  // A key with a keysym but no text, such as an arrow, goes on from here.
  if (t_length == 0 && t_keysym == NoSymbol) return false;
  // Modifier keys alone are key codes too, as the server names them.
  Translate(t_keysym, t_chars, t_length, r_key);
  // Code 0 is no key of the keyboard but text from the input method, so it must leave no marks.
  if (p_event.keycode != 0 && p_event.keycode < 256) {
    // Asked before the bit is set below; the other way round every press would look like a repeat.
    r_key.repeat = TestBit(s_keys_down, p_event.keycode);
    SetBit(s_keys_down, p_event.keycode, true);
    // Text sent as units is no key-down, so its release must be no key-up. For any other press
    // this clears a mark left from before.
    SetBit(s_keys_filtered, p_event.keycode, r_key.unit_count != 0);
    s_press_keysyms[p_event.keycode] = r_key.keysym;
  }
  return true;
}

uint32_t KyWindowsTranslateKeyRelease(KyWindowsScreen *, XKeyEvent &p_event) {
  // With Shift+A, if Shift is let go first, the release on its own would translate to a small a.
  // The stored keysym keeps it the A that went down.
  if (p_event.keycode < 256 && s_press_keysyms[p_event.keycode] != 0) return s_press_keysyms[p_event.keycode];
  KeySym t_keysym = NoSymbol;
  char t_latin[8];
  // A plain lookup serves here, as Xlib's input context lookup is defined for presses only.
  XLookupString(&p_event, t_latin, sizeof(t_latin), &t_keysym, nullptr);
  return static_cast<uint32_t>(t_keysym);
}

// Afterwards a key still held counts as a new press, not a repeat, and its release is no longer
// swallowed. The press keysyms stay, so such a release still names the right key.
void KyWindowsForgetKeysDown() {
  for (uint8_t &t_byte : s_keys_down) t_byte = 0;
  for (uint8_t &t_byte : s_keys_filtered) t_byte = 0;
}

// Goes by the presses and releases handled here, while KyWindowsKeysDown asks the server.
bool KyWindowsIsKeyDown(unsigned int p_keycode) { return TestBit(s_keys_down, p_keycode); }

// The filtered mark makes KyWindowsKeyRelease drop the coming release. Marking the key down as
// well keeps KyWindowsIsKeyDown true for it until then.
void KyWindowsNoteFilteredKeyPress(unsigned int p_keycode) {
  SetBit(s_keys_filtered, p_keycode, true);
  SetBit(s_keys_down, p_keycode, true);
}

// Serves a press twice over: on arrival, when it is translated and may be queued, and on replay,
// when p_queued holds what was found then. Translating again on replay would ask the input method
// twice and find the key already marked down, turning a first press into a repeat.
void KyWindowsKeyPress(KyWindowsScreen *p_screen, XEvent &p_event, KyWindowsPendingEvent *p_queued) {
  KyKeyTranslation t_key;
  if (p_queued != nullptr) {
    t_key = KyKeyTranslation{};
    t_key.keysym = p_queued->keysym;
    t_key.text[0] = p_queued->text[0];
    t_key.units[0] = p_queued->units[0];
    t_key.units[1] = p_queued->units[1];
    t_key.unit_count = p_queued->unit_count;
    t_key.repeat = p_queued->repeat;
  } else {
    if (!KyWindowsTranslateKeyPress(p_screen, p_event.xkey, t_key)) return;
    Kymodifierstate = KyWindowsModifiersFromState(p_event.xkey.state);
    uint8_t t_char = static_cast<uint8_t>(t_key.text[0]);
    // The abort key acts on arrival, while a script runs.
    if ((Kymodifierstate & kKyModifierStateControl) != 0 && t_key.unit_count == 0 &&
        (t_char == 3 || t_key.keysym == '.')) {
      // Where aborting is not allowed just now, the wish is only noted. Either way the press goes
      // on below like any other key and is queued or delivered.
      if (Kyallowinterrupts && KySeam<KyWindowEventSink>().canabort()) {
        Kyeventstate.abort = true;
        Kyabortflag = true;
      } else {
        Kyinterruptrequested = true;
      }
    }
  }

  if (!Kyeventstate.dispatch) {
    KyWindowsPendingEvent *t_record = KyWindowsQueueEvent(p_screen, p_event);
    if (t_record == nullptr) return;
    // The whole translation is kept with the event, since the replay has nothing else to go by.
    t_record->keysym = t_key.keysym;
    t_record->text[0] = t_key.text[0];
    t_record->units[0] = t_key.units[0];
    t_record->units[1] = t_key.units[1];
    t_record->unit_count = t_key.unit_count;
    t_record->repeat = t_key.repeat;
    return;
  }

  // Noted on delivery, not on arrival, so that with several presses queued each key-up is compared
  // with the press delivered before it.
  if (t_key.unit_count == 0) {
    Kylastchar = static_cast<uint8_t>(t_key.text[0]);
    Kylastkeysym = t_key.keysym;
  }
  // Keys for a debug window end here: the sink is not called and the event is not marked handled.
  if (KyWindowsIsDebugWindow(p_event.xkey.window)) return;
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.xkey.window);
  if (t_key.unit_count != 0) {
    KySeam<KyWindowEventSink>().windowtypetext(&t_window, t_key.units, t_key.unit_count);
  } else {
    KySeam<KyWindowEventSink>().windowkeydown(&t_window, t_key.text, t_key.keysym);
    // Each repeat is closed at once by its own key-up. A key held through two repeats gives down,
    // down, up, down, up, and the real release adds the last up.
    if (t_key.repeat) KySeam<KyWindowEventSink>().windowkeyup(&t_window, t_key.text, t_key.keysym);
  }
  Kyeventstate.reset = true;
  Kyeventstate.handled = true;
}

void KyWindowsKeyRelease(KyWindowsScreen *p_screen, XEvent &p_event, KyWindowsPendingEvent *p_queued) {
  uint32_t t_keysym;
  if (p_queued != nullptr) {
    t_keysym = p_queued->keysym;
  } else {
    unsigned int t_code = p_event.xkey.keycode;
    // Read before it is cleared. Both marks go before the return below, or a filtered key would
    // stay down and its next press would count as a repeat.
    bool t_filtered = TestBit(s_keys_filtered, t_code);
    SetBit(s_keys_filtered, t_code, false);
    SetBit(s_keys_down, t_code, false);
    // The release of a dead key or of a compose step is part of the
    // character it made.
    if (t_filtered) return;
    t_keysym = KyWindowsTranslateKeyRelease(p_screen, p_event.xkey);
    Kymodifierstate = KyWindowsModifiersFromState(p_event.xkey.state);
  }

  if (!Kyeventstate.dispatch) {
    KyWindowsPendingEvent *t_record = KyWindowsQueueEvent(p_screen, p_event);
    // Only the keysym is stored; the text is worked out on delivery, when the last delivered press
    // is known.
    if (t_record != nullptr) t_record->keysym = t_keysym;
    return;
  }
  if (KyWindowsIsDebugWindow(p_event.xkey.window)) return;
  char t_text[2] = {0, 0};
  // Press a, press b, release a: the last press is b, so the key-up for a has empty text.
  // Releasing b then carries its character.
  if (t_keysym == Kylastkeysym) t_text[0] = static_cast<char>(Kylastchar);
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.xkey.window);
  KySeam<KyWindowEventSink>().windowkeyup(&t_window, t_text, t_keysym);
  Kyeventstate.reset = true;
  Kyeventstate.handled = true;
}

// Writes the keysyms of the keys held, as decimal numbers with commas between, in key code order:
// 97 and 65293 read "97,65293". With nothing held the text is empty and the answer still true.
bool KyWindowsKeysDown(KyWindowsScreen *p_screen, char *r_buffer, uint32_t p_size) {
  Display *t_display = p_screen->getxdisplay();
  if (t_display == nullptr || p_size == 0) return false;
  r_buffer[0] = '\0';
  char t_keys[32];
  XQueryKeymap(t_display, t_keys);
  Window t_root, t_child;
  int t_root_x, t_root_y, t_x, t_y;
  unsigned int t_state = 0;
  XQueryPointer(t_display, DefaultRootWindow(t_display), &t_root, &t_child, &t_root_x, &t_root_y, &t_x, &t_y,
                &t_state);
  // A side effect callers get as well: the modifier state is brought up to date from the server.
  Kymodifierstate = KyWindowsModifiersFromState(t_state);
  int t_level = (t_state & ShiftMask) != 0 ? 1 : 0;
  uint32_t t_used = 0;
  // X key codes start at 8, so the first byte of the map names no key.
  for (unsigned int t_code = 8; t_code < 256; t_code++) {
    if ((static_cast<unsigned char>(t_keys[t_code >> 3]) & (1u << (t_code & 7))) == 0) continue;
    KeySym t_keysym = XkbKeycodeToKeysym(t_display, static_cast<KeyCode>(t_code), 0, t_level);
    // A key without a symbol of its own under Shift is listed by its plain one.
    if (t_keysym == NoSymbol && t_level != 0)
      t_keysym = XkbKeycodeToKeysym(t_display, static_cast<KeyCode>(t_code), 0, 0);
    if (t_keysym == NoSymbol) continue;
    int t_written = snprintf(r_buffer + t_used, p_size - t_used, t_used == 0 ? "%lu" : ",%lu",
                             static_cast<unsigned long>(t_keysym));
    if (t_written < 0 || static_cast<uint32_t>(t_written) >= p_size - t_used) break;
    t_used += static_cast<uint32_t>(t_written);
  }
  return true;
}
