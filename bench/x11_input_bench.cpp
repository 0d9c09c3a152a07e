// The X11 screen's input path and its idle cost, under an Xvfb server the
// benchmark starts itself:
// - key round trip: an XTest key press until the script's keyDown handler
//   has run (X server, pump, keyboard translation, the event sink, the
//   handler), beside the bare Xlib floor (the same press until XNextEvent
//   returns it in a plain client);
// - idle: processor time of an open screen waiting 10 s with one pending
//   message due later, as a share of one core.
//
// The machine is shared, so the presses run in five rounds, each engine
// round beside a bare Xlib one, and the medians are reported.
//
// Optional argument: the number of key presses (default 2000).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"

#include "core/engine_start.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/system_services.h"
#include "program/wiring.h"
#include "platform/windows/window_events.h"
#include "platform/windows/windows_screen.h"
#include "support/script_harness.h"
#include "support/seam_override.h"
#include "support/xvfb_display.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const char kScript[] =
    "global gKeys\n"
    "on keyDown k\n"
    "  put gKeys + 1 into gKeys\n"
    "end keyDown\n";

// Keys go to the script's keyDown handler, as a card's would.
class ScriptKeys : public KyWindowEventSink {
 public:
  explicit ScriptKeys(KyScriptHarness &p_harness) : m_harness(p_harness) {}
  uint32_t delivered = 0;
  std::string errors;

  bool windowkeydown(KyWindow, const char *p_text, uint32_t) override {
    KyScriptOutcome t_out = m_harness.call("keyDown", {p_text});
    if (t_out.status != kKyExecStatusNormal && errors.empty()) errors = t_out.execerrors;
    delivered++;
    return true;
  }
  void windowmove(KyWindow) override {}
  void windowresize(KyWindow) override {}
  void windowiconify(KyWindow, bool) override {}
  void windowexpose(KyWindow, const KyRectangle &) override {}
  void windowclose(KyWindow) override {}
  void windowfocus(KyWindow) override {}
  void windowunfocus(KyWindow) override {}
  void windowkeyup(KyWindow, const char *, uint32_t) override {}
  void windowtypetext(KyWindow, const uint16_t *, uint32_t) override {}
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

 private:
  KyScriptHarness &m_harness;
};

Window MakeFocusedWindow(Display *p_display) {
  Window t_window = XCreateSimpleWindow(p_display, DefaultRootWindow(p_display), 0, 0, 100, 100, 0, 0, 0);
  XMapRaised(p_display, t_window);
  XSync(p_display, False);
  XSetInputFocus(p_display, t_window, RevertToParent, CurrentTime);
  XSync(p_display, False);
  return t_window;
}

// The floor: the same press and release seen by a bare Xlib client.
double BareXlibRoundTrip(uint32_t p_presses) {
  Display *t_display = XOpenDisplay(nullptr);
  if (t_display == nullptr) return 0;
  Window t_window = MakeFocusedWindow(t_display);
  XSelectInput(t_display, t_window, KeyPressMask | KeyReleaseMask);
  KeyCode t_code = XKeysymToKeycode(t_display, XK_a);
  auto t_start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < p_presses; i++) {
    XTestFakeKeyEvent(t_display, t_code, True, 0);
    XTestFakeKeyEvent(t_display, t_code, False, 0);
    XFlush(t_display);
    XEvent t_event;
    do XNextEvent(t_display, &t_event);
    while (t_event.type != KeyRelease);
  }
  double t_seconds = BenchSeconds(t_start);
  XDestroyWindow(t_display, t_window);
  XCloseDisplay(t_display);
  return t_seconds / p_presses;
}

double ProcessorSeconds() {
  rusage t_usage;
  getrusage(RUSAGE_SELF, &t_usage);
  return t_usage.ru_utime.tv_sec + t_usage.ru_utime.tv_usec / 1e6 + t_usage.ru_stime.tv_sec +
         t_usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
  uint32_t t_presses = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 2000;
  if (t_presses == 0) t_presses = 1;
  KyXvfbDisplay t_server;
  if (!t_server.start()) {
    fprintf(stderr, "%s\n", t_server.error().c_str());
    return 1;
  }
  double t_idle_share = 0;
  std::vector<double> t_engine_rounds, t_floor_rounds;
  {
    KyScriptHarness t_harness;
    KyProgramWire();
    if (!t_harness.load(kScript)) {
      fprintf(stderr, "script does not parse: %s\n", t_harness.parseerrors().c_str());
      return 1;
    }
    KyWindowsScreen t_screen;
    if (!t_screen.open()) return 1;
    KyScreen *t_saved = Kyscreen;
    Kyscreen = &t_screen;
    ScriptKeys t_keys(t_harness);
    KySeamOverride<KyWindowEventSink> t_use(t_keys);

    Display *t_display = t_screen.getxdisplay();
    Window t_window = MakeFocusedWindow(t_display);
    t_screen.adoptwindow(t_window);
    t_screen.wait(0.2, true, false);
    KeyCode t_code = XKeysymToKeycode(t_display, XK_a);
    const uint32_t kRounds = 5;
    uint32_t t_per_round = t_presses / kRounds > 0 ? t_presses / kRounds : 1;
    for (uint32_t t_round = 0; t_round < kRounds; t_round++) {
      // The bare client's window took the focus last round.
      XSetInputFocus(t_display, t_window, RevertToParent, CurrentTime);
      t_screen.wait(0.1, true, false);
      auto t_start = std::chrono::steady_clock::now();
      for (uint32_t i = 0; i < t_per_round; i++) {
        uint32_t t_before = t_keys.delivered;
        XTestFakeKeyEvent(t_display, t_code, True, 0);
        XTestFakeKeyEvent(t_display, t_code, False, 0);
        auto t_sent = std::chrono::steady_clock::now();
        while (t_keys.delivered == t_before) {
          t_screen.wait(1.0, true, true);
          if (BenchSeconds(t_sent) > 5.0) {
            fprintf(stderr, "a key press never reached the handler\n");
            return 1;
          }
        }
      }
      t_engine_rounds.push_back(BenchSeconds(t_start) / t_per_round);
      t_floor_rounds.push_back(BareXlibRoundTrip(t_per_round));
    }
    t_presses = t_per_round * kRounds;
    if (t_harness.global("gKeys") != std::to_string(t_presses)) {
      fprintf(stderr, "the handler saw %s keys of %u (%s)\n", t_harness.global("gKeys").c_str(), t_presses,
              t_keys.errors.c_str());
      return 1;
    }

    // Idle: one message pending a minute away, a 10 s wait.
    KyName *t_name = nullptr;
    KyNameCreateWithCString("later", t_name);
    t_screen.queuemessage(reinterpret_cast<KyObject *>(static_cast<uintptr_t>(0x10)), t_name,
                          static_cast<double>(KySystemServicesGet()->gettime()) + 60.0, nullptr);
    double t_cpu = ProcessorSeconds();
    auto t_start = std::chrono::steady_clock::now();
    t_screen.wait(10.0, true, false);
    double t_wall = BenchSeconds(t_start);
    t_idle_share = (ProcessorSeconds() - t_cpu) / t_wall;
    t_screen.cancelmessages(reinterpret_cast<KyObject *>(static_cast<uintptr_t>(0x10)), nullptr);
    KyNameRelease(t_name);

    Kyscreen = t_saved;
    t_screen.forgetwindow(t_window);
    XDestroyWindow(t_display, t_window);
  }
  std::sort(t_engine_rounds.begin(), t_engine_rounds.end());
  std::sort(t_floor_rounds.begin(), t_floor_rounds.end());
  double t_engine = t_engine_rounds[t_engine_rounds.size() / 2];
  double t_floor = t_floor_rounds[t_floor_rounds.size() / 2];
  printf("%u key presses under Xvfb, medians of 5 rounds\n", t_presses);
  printf("%-52s %10s %10s %8s\n", "work", "engine us", "xlib us", "ratio");
  printf("%-52s %10.1f %10.1f %8.2f\n", "XTest key press to the script's keyDown handler", t_engine * 1e6,
         t_floor * 1e6, t_floor > 0 ? t_engine / t_floor : 0.0);
  printf("idle screen with one pending message: %.3f %% of a core over 10 s (goal: under 0.5 %%)\n",
         t_idle_share * 100.0);
  return 0;
}
