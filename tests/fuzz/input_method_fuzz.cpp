// The input-method layer on arbitrary reports, as a server could send them:
// each input byte picks a report (start, draw, caret, done, commit, cancel)
// and the bytes after it give its numbers and text. Whatever arrives, what
// the sink is handed is sound: provisional text within its limit, a cursor
// inside it, UTF-16 without lone surrogates, and results as sound.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/scoped_restore.h"
#include "core/seam.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/input_method.h"
#include "platform/windows/window_events.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

// Walks the units as pairs: a high surrogate must be followed at once by a low one, and a low one
// met by itself fails.
void CheckUtf16(const uint16_t *p_units, uint32_t p_count) {
  for (uint32_t i = 0; i < p_count; i++) {
    const uint16_t u = p_units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // The bound is tested first, so a high surrogate in the last unit fails without reading past
      // the array.
      Check(i + 1 < p_count && p_units[i + 1] >= 0xDC00 && p_units[i + 1] <= 0xDFFF);
      // Steps over the low half just checked; visited by itself it would fail the test below.
      i++;
    } else {
      Check(!(u >= 0xDC00 && u <= 0xDFFF));
    }
  }
}

// Only windowtypetext, windowcompose and windowcommit check anything; the other overrides are
// there to satisfy the interface and do nothing or return a fixed answer.
class CheckingSink : public KyWindowEventSink {
 public:
  void windowmove(KyWindow) override {}
  void windowresize(KyWindow) override {}
  void windowiconify(KyWindow, bool) override {}
  void windowexpose(KyWindow, const KyRectangle &) override {}
  void windowclose(KyWindow) override {}
  void windowfocus(KyWindow) override {}
  void windowunfocus(KyWindow) override {}
  bool windowkeydown(KyWindow, const char *, uint32_t) override { return true; }
  void windowkeyup(KyWindow, const char *, uint32_t) override {}
  void windowtypetext(KyWindow, const uint16_t *p_units, uint32_t p_count) override { CheckUtf16(p_units, p_count); }
  void windowmousemove(KyWindow, int16_t, int16_t) override {}
  void windowmouseenter(KyWindow) override {}
  void windowmouseleave(KyWindow) override {}
  void windowdragstart(KyWindow) override {}
  void windowmousedown(KyWindow, uint16_t) override {}
  void windowmouseup(KyWindow, uint16_t) override {}
  void windowdoubledown(KyWindow, uint16_t) override {}
  void windowdoubleup(KyWindow, uint16_t) override {}
  void windowwheel(KyWindow, uint32_t) override {}
  void applicationactivated(bool) override {}
  bool canabort() override { return true; }
  uintptr_t relaunch(char **, uint32_t) override { return 0; }
  void windowcompose(KyWindow, const uint16_t *p_units, uint32_t p_count, uint32_t p_cursor) override {
    // The limit counts UTF-16 units, not characters, as the same count bounds the surrogate walk.
    Check(p_count <= 2048);
    Check(p_cursor <= p_count);
    CheckUtf16(p_units, p_count);
  }
  void windowcommit(KyWindow, const uint16_t *p_units, uint32_t p_count) override {
    // Provisional text may be empty, but a commit must carry at least one unit.
    Check(p_count > 0);
    CheckUtf16(p_units, p_count);
  }
};

CheckingSink s_sink;

// Hands out the input front to back. Past the end it yields zeros, so a report cut short still
// gets all its numbers and the main loop still ends.
struct Reader {
  const uint8_t *data;
  size_t size;
  size_t at;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t number() {
    int32_t n = 0;
    // Big-endian: FF FF FF FE gives -2, so negative carets and lengths occur. The shift is done
    // unsigned to keep the sign bit out of it.
    for (int i = 0; i < 4; i++) n = static_cast<int32_t>(static_cast<uint32_t>(n) << 8 | byte());
    return n;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size > 1 << 16) return 0;

  const KyEventState t_saved_state = Kyeventstate;
  // The fuzzer's sink in place of the program's for this input.
  KyScopedRestore<KyWindowEventSink *> t_use(KySeamSlot<KyWindowEventSink>::instance, &s_sink);
  Reader r{p_data, p_size, 0};
  const Window t_windows[2] = {0x100, 0x200};
  while (r.more()) {
    const uint8_t t_op = r.byte();
    // The top bit picks the window, bit 6 the dispatch flag and the low three bits the report:
    // 0xC1 is a draw on 0x200 with dispatch on.
    const Window w = t_windows[t_op >> 7];
    // Held back or delivered, as the pump would have it.
    Kyeventstate.dispatch = (t_op & 0x40) != 0;
    switch (t_op & 7) {
      case 0: KyWindowsPreeditStart(w); break;
      case 1: {
        // Separate declarations fix the reading order; as call arguments the three reads could
        // happen in any order.
        const int32_t t_caret = r.number(), t_first = r.number(), t_length = r.number();
        // One byte gives up to 255 * 5 = 1275 entries.
        std::vector<uint32_t> t_chars(r.byte() * 5u);
        for (uint32_t &c : t_chars) c = static_cast<uint32_t>(r.number());
        KyWindowsPreeditDraw(w, t_caret, t_first, t_length, t_chars.data(), static_cast<uint32_t>(t_chars.size()));
        break;
      }
      case 2: KyWindowsPreeditCaret(w, r.number()); break;
      case 3: KyWindowsPreeditDone(w); break;
      case 4: {
        std::vector<char> t_text(r.byte() * 17u);
        for (char &c : t_text) c = static_cast<char>(r.byte());
        KyWindowsCommitText(w, t_text.data(), static_cast<int>(t_text.size()));
        break;
      }
      case 5: KyWindowsCancelComposition(nullptr, w); break;
      case 6: KyWindowsFlushComposition(); break;
      // Takes the whole input instead of the reader's next bytes, and its answer is not checked.
      default: KyWindowsIsResultText(reinterpret_cast<const char *>(p_data), static_cast<int>(p_size), t_op >> 7); break;
    }
  }
  // Dispatch goes on before the flush, so that text still held back can reach the checking sink
  // while it is installed. Both windows are then cancelled, and the saved state goes back last, so
  // the next input starts afresh.
  Kyeventstate.dispatch = true;
  KyWindowsFlushComposition();
  KyWindowsCancelComposition(nullptr, t_windows[0]);
  KyWindowsCancelComposition(nullptr, t_windows[1]);
  Kyeventstate = t_saved_state;
  return 0;
}
