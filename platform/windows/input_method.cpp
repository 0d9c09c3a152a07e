// Input-method composition through XIM. The rules are stated in
// input_method.h.
#include "platform/windows/input_method.h"

#include <X11/Xutil.h>

#include "core/seam.h"
#include "core/memory.h"
#include "core/screen_types.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/window_events.h"
#include "platform/windows/windows_screen.h"

namespace {

// Longer provisional text than this is cut: a field's composition holds
// 16 bits of bytes, and no input method composes pages.
constexpr uint32_t kMaximumPreedit = 1024;
// Results waiting for a dispatching step are kept up to this many units.
constexpr uint32_t kMaximumPendingResult = 65536;

struct Composition {
  Window window;
  uint32_t chars[kMaximumPreedit];
  uint32_t count;
  int32_t caret;
  bool active;
  // Provisional text not yet delivered.
  bool changed;
  // Committed text not yet delivered, as UTF-16 (owned, KyMemory).
  Window result_window;
  uint16_t *result;
  uint32_t result_count;
  // While we reset a context, its callbacks change nothing.
  bool resetting;
};
Composition s_composition;

// The code points of UTF-8 text; a broken sequence gives U+FFFD for its
// first byte.
uint32_t DecodeUtf8(const char *p_text, int p_length, uint32_t *r_chars, uint32_t p_room) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(p_text);
  uint32_t n = 0;
  int i = 0;
  while (i < p_length && n < p_room) {
    const unsigned char t_lead = b[i];
    const int t_extra = t_lead < 0x80 ? 0 : t_lead >= 0xF0 ? 3 : t_lead >= 0xE0 ? 2 : t_lead >= 0xC0 ? 1 : -1;
    uint32_t t_code = 0xFFFD;
    int t_used = 1;
    if (t_extra == 0) {
      t_code = t_lead;
    } else if (t_extra > 0) {
      static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
      bool t_good = true;
      uint32_t c = t_lead & (0x3Fu >> t_extra);
      for (int k = 1; t_good && k <= t_extra; k++) {
        t_good = i + k < p_length && (b[i + k] & 0xC0) == 0x80;
        if (t_good) c = (c << 6) | (b[i + k] & 0x3Fu);
      }
      // Overlong forms and surrogates are broken sequences too.
      if (t_good && c >= kSmallest[t_extra] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
        t_code = c;
        t_used = t_extra + 1;
      }
    }
    r_chars[n++] = t_code;
    i += t_used;
  }
  return n;
}

// UTF-16 of code points into a buffer with room for two units each.
uint32_t ToUtf16(const uint32_t *p_chars, uint32_t p_count, uint16_t *r_units) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    const uint32_t c = p_chars[i];
    if (c >= 0x10000) {
      r_units[n++] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
      r_units[n++] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      r_units[n++] = static_cast<uint16_t>(c);
    }
  }
  return n;
}

// UTF-16 units before a character offset.
uint32_t UnitsBefore(const uint32_t *p_chars, uint32_t p_count, int32_t p_offset) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < p_count && int32_t(i) < p_offset; i++) n += p_chars[i] >= 0x10000 ? 2 : 1;
  return n;
}

void Forget() {
  s_composition.count = 0;
  s_composition.caret = 0;
  s_composition.active = false;
  s_composition.changed = false;
}

// A change counts for the window composing now; another window's
// composition ends first (its field keeps what it showed).
void Touch(Window p_window) {
  if (s_composition.window != p_window) {
    Forget();
    s_composition.window = p_window;
  }
}

void DeliverNow() { KyWindowsFlushComposition(); }

// Inside a callback the method is in the middle of its protocol: nothing
// that may talk to it again (the spot location, a script) runs there, so
// what changed waits for the pump, which delivers it once the filter is
// done.
bool s_in_callback = false;

void AfterChange() {
  if (Kyeventstate.dispatch && !s_in_callback) DeliverNow();
}

struct InCallback {
  InCallback() { s_in_callback = true; }
  ~InCallback() { s_in_callback = false; }
};

// ---------------------------------------------------------------------------
// The XIM callbacks

Window WindowOf(XPointer p_client) { return static_cast<Window>(reinterpret_cast<uintptr_t>(p_client)); }

int OnStart(XIC, XPointer p_client, XPointer) {
  InCallback t_inside;
  if (!s_composition.resetting) KyWindowsPreeditStart(WindowOf(p_client));
  return -1;  // no limit on the provisional text's length
}

void OnDone(XIM, XPointer p_client, XPointer) {
  InCallback t_inside;
  if (!s_composition.resetting) KyWindowsPreeditDone(WindowOf(p_client));
}

void OnDraw(XIM, XPointer p_client, XPointer p_call) {
  InCallback t_inside;
  if (s_composition.resetting || p_call == nullptr) return;
  const XIMPreeditDrawCallbackStruct *d = reinterpret_cast<XIMPreeditDrawCallbackStruct *>(p_call);
  uint32_t t_chars[kMaximumPreedit];
  uint32_t t_count = 0;
  if (d->text != nullptr) {
    if (d->text->encoding_is_wchar) {
      for (uint32_t i = 0; i < d->text->length && t_count < kMaximumPreedit && d->text->string.wide_char != nullptr;
           i++)
        t_chars[t_count++] = static_cast<uint32_t>(d->text->string.wide_char[i]);
    } else if (d->text->string.multi_byte != nullptr) {
      const char *t_bytes = d->text->string.multi_byte;
      int t_length = 0;
      while (t_bytes[t_length] != '\0') t_length++;
      t_count = DecodeUtf8(t_bytes, t_length, t_chars, kMaximumPreedit);
    }
  }
  KyWindowsPreeditDraw(WindowOf(p_client), d->caret, d->chg_first, d->chg_length, t_chars, t_count);
}

void OnCaret(XIM, XPointer p_client, XPointer p_call) {
  InCallback t_inside;
  if (s_composition.resetting || p_call == nullptr) return;
  XIMPreeditCaretCallbackStruct *c = reinterpret_cast<XIMPreeditCaretCallbackStruct *>(p_call);
  int32_t t_caret = s_composition.caret;
  const int32_t t_end = static_cast<int32_t>(s_composition.count);
  switch (c->direction) {
    case XIMAbsolutePosition: t_caret = c->position; break;
    case XIMForwardChar: t_caret++; break;
    case XIMBackwardChar: t_caret--; break;
    case XIMLineStart: t_caret = 0; break;
    case XIMLineEnd: t_caret = t_end; break;
    default: break;
  }
  KyWindowsPreeditCaret(WindowOf(p_client), t_caret);
  c->position = s_composition.caret;
}

bool SupportsStyle(XIM p_method, XIMStyle p_style) {
  XIMStyles *t_styles = nullptr;
  if (XGetIMValues(p_method, XNQueryInputStyle, &t_styles, nullptr) != nullptr || t_styles == nullptr) return false;
  bool t_found = false;
  for (unsigned short i = 0; i < t_styles->count_styles; i++)
    if (t_styles->supported_styles[i] == p_style) t_found = true;
  XFree(t_styles);
  return t_found;
}

constexpr XIMStyle kInlineStyle = XIMPreeditCallbacks | XIMStatusNothing;
constexpr XIMStyle kInlineStyleNoStatus = XIMPreeditCallbacks | XIMStatusNone;

}  // namespace

// ---------------------------------------------------------------------------
// Contexts

XIC KyWindowsCreateInputContext(XIM p_method, Window p_window, long &r_filter_events) {
  r_filter_events = 0;
  if (p_method == nullptr) return nullptr;
  XIC t_context = nullptr;
  const XIMStyle t_inline = SupportsStyle(p_method, kInlineStyle)          ? kInlineStyle
                            : SupportsStyle(p_method, kInlineStyleNoStatus) ? kInlineStyleNoStatus
                                                                            : 0;
  if (t_inline != 0) {
    XPointer t_client = reinterpret_cast<XPointer>(static_cast<uintptr_t>(p_window));
    XICCallback t_start{t_client, &OnStart};
    XIMCallback t_done{t_client, &OnDone};
    XIMCallback t_draw{t_client, &OnDraw};
    XIMCallback t_caret{t_client, &OnCaret};
    XVaNestedList t_preedit = XVaCreateNestedList(0, XNPreeditStartCallback, &t_start, XNPreeditDoneCallback, &t_done,
                                                  XNPreeditDrawCallback, &t_draw, XNPreeditCaretCallback, &t_caret,
                                                  nullptr);
    if (t_preedit != nullptr) {
      t_context = XCreateIC(p_method, XNInputStyle, t_inline, XNClientWindow, p_window, XNFocusWindow, p_window,
                            XNPreeditAttributes, t_preedit, nullptr);
      XFree(t_preedit);
    }
  }
  if (t_context == nullptr)
    t_context = XCreateIC(p_method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, p_window,
                          XNFocusWindow, p_window, nullptr);
  if (t_context != nullptr) XGetICValues(t_context, XNFilterEvents, &r_filter_events, nullptr);
  return t_context;
}

bool KyWindowsInputContextComposesInline(XIC p_context) {
  if (p_context == nullptr) return false;
  XIMStyle t_style = 0;
  if (XGetICValues(p_context, XNInputStyle, &t_style, nullptr) != nullptr) return false;
  return (t_style & XIMPreeditCallbacks) != 0;
}

void KyWindowsCancelComposition(KyWindowsScreen *p_screen, Window p_window) {
  XIC t_context = p_screen != nullptr ? p_screen->getinputcontext(p_window) : nullptr;
  if (t_context != nullptr) {
    s_composition.resetting = true;
    // What the method answers is the text it was composing: dropped.
    char *t_dropped = Xutf8ResetIC(t_context);
    if (t_dropped != nullptr) XFree(t_dropped);
    s_composition.resetting = false;
  }
  if (s_composition.window == p_window || p_window == 0) Forget();
}

// ---------------------------------------------------------------------------
// The composition as the method reports it

void KyWindowsPreeditStart(Window p_window) {
  Touch(p_window);
  s_composition.active = true;
}

void KyWindowsPreeditDraw(Window p_window, int32_t p_caret, int32_t p_first, int32_t p_length,
                          const uint32_t *p_chars, uint32_t p_count) {
  Touch(p_window);
  s_composition.active = true;
  Composition &c = s_composition;
  // Clamp the change to the text we hold: a method's numbers are outside
  // input.
  const uint32_t t_first = p_first < 0 ? 0 : p_first > int32_t(c.count) ? c.count : uint32_t(p_first);
  const uint32_t t_length = p_length < 0 ? 0 : t_first + uint32_t(p_length) > c.count ? c.count - t_first : uint32_t(p_length);
  const uint32_t t_tail = c.count - t_first - t_length;
  uint32_t t_insert = p_count;
  if (t_first + t_insert + t_tail > kMaximumPreedit) t_insert = kMaximumPreedit - t_first - t_tail;
  // Move the tail, then put the new characters in.
  uint32_t t_tail_chars[kMaximumPreedit];
  for (uint32_t i = 0; i < t_tail; i++) t_tail_chars[i] = c.chars[t_first + t_length + i];
  // Characters come from the method: what no character is becomes U+FFFD.
  for (uint32_t i = 0; i < t_insert; i++) {
    const uint32_t t_char = p_chars[i];
    c.chars[t_first + i] = t_char > 0x10FFFF || (t_char >= 0xD800 && t_char <= 0xDFFF) ? 0xFFFDu : t_char;
  }
  for (uint32_t i = 0; i < t_tail; i++) c.chars[t_first + t_insert + i] = t_tail_chars[i];
  c.count = t_first + t_insert + t_tail;
  c.caret = p_caret < 0 ? 0 : p_caret > int32_t(c.count) ? int32_t(c.count) : p_caret;
  c.changed = true;
  AfterChange();
}

void KyWindowsPreeditCaret(Window p_window, int32_t p_caret) {
  Touch(p_window);
  Composition &c = s_composition;
  const int32_t t_caret = p_caret < 0 ? 0 : p_caret > int32_t(c.count) ? int32_t(c.count) : p_caret;
  if (t_caret == c.caret) return;
  c.caret = t_caret;
  c.changed = true;
  AfterChange();
}

void KyWindowsPreeditDone(Window p_window) {
  Touch(p_window);
  Composition &c = s_composition;
  const bool t_had_text = c.count != 0;
  c.active = false;
  c.count = 0;
  c.caret = 0;
  // Ending with text shown: the field takes it out.
  if (t_had_text) {
    c.changed = true;
    AfterChange();
  }
}

void KyWindowsCommitText(Window p_window, const char *p_utf8, int p_length) {
  if (p_length <= 0) return;
  // Another window's result goes first (or, held back, with this one).
  if (s_composition.result != nullptr && s_composition.result_window != p_window) DeliverNow();
  uint32_t t_chars[kMaximumPreedit];
  // A result longer than the buffer goes in pieces cut at characters.
  int t_done = 0;
  while (t_done < p_length) {
    int t_piece = p_length - t_done;
    if (t_piece > int(kMaximumPreedit)) {
      t_piece = int(kMaximumPreedit);
      while (t_piece > 1 && (static_cast<unsigned char>(p_utf8[t_done + t_piece]) & 0xC0) == 0x80) t_piece--;
    }
    const uint32_t t_count = DecodeUtf8(p_utf8 + t_done, t_piece, t_chars, kMaximumPreedit);
    t_done += t_piece;
    const uint32_t t_have = s_composition.result_count;
    if (t_have + t_count * 2 > kMaximumPendingResult) break;
    uint16_t *t_grown = nullptr;
    if (!KyMemoryReallocate(s_composition.result, (t_have + t_count * 2) * sizeof(uint16_t), t_grown)) break;
    s_composition.result = t_grown;
    s_composition.result_window = p_window;
    s_composition.result_count = t_have + ToUtf16(t_chars, t_count, t_grown + t_have);
  }
  AfterChange();
}

bool KyWindowsIsComposing() { return s_composition.active || s_composition.count != 0; }

bool KyWindowsIsResultText(const char *p_utf8, int p_length, unsigned int p_keycode) {
  // A key of the keyboard (one the method handed back untouched) stays a
  // key; what the method commits comes as a press of no key.
  if (p_length <= 0 || p_keycode != 0) return false;
  if (KyWindowsIsComposing()) return true;
  uint32_t t_chars[2];
  return DecodeUtf8(p_utf8, p_length, t_chars, 2) > 1;
}

void KyWindowsFlushComposition() {
  if (!Kyeventstate.dispatch) return;
  Composition &c = s_composition;
  if (c.result != nullptr) {
    // Taken off the composition first: the handler may compose again.
    KyOwnedBlock<uint16_t> t_result(c.result);
    const uint32_t t_count = c.result_count;
    KyWindowRecord t_window = KyWindowsRecordOf(c.result_window);
    c.result = nullptr;
    c.result_count = 0;
    KySeam<KyWindowEventSink>().windowcommit(&t_window, t_result.get(), t_count);
    Kyeventstate.handled = true;
  }
  if (c.changed) {
    c.changed = false;
    uint16_t t_units[kMaximumPreedit * 2];
    const uint32_t t_count = ToUtf16(c.chars, c.count, t_units);
    KyWindowRecord t_window = KyWindowsRecordOf(c.window);
    KySeam<KyWindowEventSink>().windowcompose(&t_window, t_units, t_count, UnitsBefore(c.chars, c.count, c.caret));
    Kyeventstate.handled = true;
    Kyeventstate.reset = true;
  }
}

// ---------------------------------------------------------------------------
// A sink that does not compose

void KyWindowEventSink::windowcompose(KyWindow, const uint16_t *, uint32_t, uint32_t) {}

void KyWindowEventSink::windowcommit(KyWindow p_window, const uint16_t *p_units, uint32_t p_count) {
  windowtypetext(p_window, p_units, p_count);
}
