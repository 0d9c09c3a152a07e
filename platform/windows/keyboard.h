// Keyboard input: X key events become the engine's key codes (X11 keysyms,
// which the engine uses as they are) and one-character native texts.
//
// Rules kept here:
// - Modifiers come from the event's state: Shift 1, Control, Alt (Mod1)
//   and Caps Lock 0x80 (Lock). AltGr is the server's level-3 shift, never
//   Control with Alt, so a character typed with it carries neither.
// - The keysym is the server's for the key with the event's shift levels:
//   Caps Lock raises letters only; digits and punctuation keep their own
//   symbols.
// - Dead keys and compose sequences go through the input method; the key
//   press that completes one gives a single key-down whose keysym is the
//   composed character.
// - A character is read as unsigned: one at or above 0x80 that has a
//   Windows-1252 byte gives that byte as text and as keysym; one without
//   goes to the active field as UTF-16 and is no key-down.
// - Control-period and Control-C are the abort key.
// - A press of a key that is already down is an auto-repeat: key-down and
//   key-up each time; the first press gives the key-down only, its key-up
//   comes with the release.
//
// Main thread only.
#ifndef KY_PLATFORM_WINDOWS_KEYBOARD_H
#define KY_PLATFORM_WINDOWS_KEYBOARD_H

#include <X11/Xlib.h>

#include <cstdint>

class KyWindowsScreen;
struct KyWindowsPendingEvent;

struct KyKeyTranslation {
  uint32_t keysym;
  char text[2];
  // A character with no native byte (keysym 0 then).
  uint16_t units[2];
  uint8_t unit_count;
  bool repeat;
};

// The character of the last key-down (0 after one without) and the keysym
// of the last key event.
extern uint8_t Kylastchar;
extern uint32_t Kylastkeysym;

uint32_t KyWindowsModifiersFromState(unsigned int p_state);

// A press: false when the input method took it (a dead key, a compose
// step) or it gives nothing.
bool KyWindowsTranslateKeyPress(KyWindowsScreen *p_screen, XKeyEvent &p_event, KyKeyTranslation &r_key);
// The keysym of a release.
uint32_t KyWindowsTranslateKeyRelease(KyWindowsScreen *p_screen, XKeyEvent &p_event);
// The input method took a press of this key.
void KyWindowsNoteFilteredKeyPress(unsigned int p_keycode);
// The focus went elsewhere: releases will not come here, so no key counts
// as held (a later press is a fresh one, not a repeat).
void KyWindowsForgetKeysDown();
// Whether the key code is down as far as this process has seen.
bool KyWindowsIsKeyDown(unsigned int p_keycode);

// The window procedure's key steps: a queued record is replayed with what
// it carries, a live event is translated first.
void KyWindowsKeyPress(KyWindowsScreen *p_screen, XEvent &p_event, KyWindowsPendingEvent *p_queued);
void KyWindowsKeyRelease(KyWindowsScreen *p_screen, XEvent &p_event, KyWindowsPendingEvent *p_queued);

// Every key down now, as keysyms in decimal, comma-separated.
bool KyWindowsKeysDown(KyWindowsScreen *p_screen, char *r_buffer, uint32_t p_size);

#endif
