// Line chunks of a field beside Tk's text widget doing the same work: a
// 640x640 field of 20,000 lines of 45 characters, then 2,000 line reads,
// 200 one-character replacements in the first lines and 200 appends to
// line 10,000, the last two each followed by a screen update. Ours runs in
// an offscreen window; the peer runs as `wish` under an Xvfb this program
// starts, timing itself with a Tcl script. Prints milliseconds per row and
// the ratio to Tk (skipped when wish is missing).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench_support.h"

#include "core/eval_context.h"
#include "core/redraw.h"
#include "objects/text_styles.h"
#include "program/wiring.h"
#include "support/offscreen_card.h"
#include "support/script_harness.h"
#include "support/xvfb_display.h"
#include "text/field.h"

namespace {

constexpr int kLines = 20000;

const char kScript[] =
    "global gText\n"
    "on settext\n"
    "  put gText into field 1\n"
    "end settext\n"
    "on readlines\n"
    "  repeat with i = 1 to 2000\n"
    "    put line i of field 1 into x\n"
    "  end repeat\n"
    "end readlines\n"
    "on replacechars\n"
    "  repeat with i = 1 to 200\n"
    "    put \"y\" into char 3 of line i of field 1\n"
    "  end repeat\n"
    "end replacechars\n"
    "on appendline\n"
    "  repeat 200 times\n"
    "    put \"x\" after line 10000 of field 1\n"
    "  end repeat\n"
    "end appendline\n";

const char kTcl[] =
    "wm geometry . 640x640\n"
    "text .t -wrap none\n"
    "pack .t -fill both -expand 1\n"
    "set line [string repeat 0123456789 4]abcde\n"
    "set text {}\n"
    "for {set i 0} {$i < 20000} {incr i} {append text $line \\n}\n"
    ".t insert end [string range $text 0 end-1]\n"
    "update\n"
    "set t0 [clock microseconds]\n"
    "for {set i 1} {$i <= 2000} {incr i} {set x [.t get $i.0 \"$i.0 lineend\"]}\n"
    "set t1 [clock microseconds]\n"
    "for {set i 1} {$i <= 200} {incr i} {.t replace $i.2 $i.3 y}\n"
    "update\n"
    "set t2 [clock microseconds]\n"
    "for {set i 0} {$i < 200} {incr i} {.t insert 10000.end x}\n"
    "update\n"
    "set t3 [clock microseconds]\n"
    "puts \"[expr {($t1-$t0)/1000.0}] [expr {($t2-$t1)/1000.0}] [expr {($t3-$t2)/1000.0}]\"\n"
    "exit\n";

double Ms(std::chrono::steady_clock::time_point p_start) { return BenchSeconds(p_start) * 1000.0; }

// Tk's three rows in milliseconds; false when wish is missing or fails.
bool RunTk(double r_ms[3]) {
  if (system("command -v wish >/dev/null 2>&1") != 0) return false;
  KyXvfbDisplay t_display;
  if (!t_display.start()) {
    fprintf(stderr, "no Xvfb: %s\n", t_display.error().c_str());
    return false;
  }
  char t_path[] = "/tmp/ky_field_chunk_peer_XXXXXX";
  const int t_fd = mkstemp(t_path);
  if (t_fd < 0) return false;
  const bool t_written = write(t_fd, kTcl, sizeof kTcl - 1) == static_cast<ssize_t>(sizeof kTcl - 1);
  close(t_fd);
  bool t_done = false;
  if (t_written) {
    FILE *t_out = popen((std::string("wish ") + t_path).c_str(), "r");
    if (t_out != nullptr) {
      t_done = fscanf(t_out, "%lf %lf %lf", &r_ms[0], &r_ms[1], &r_ms[2]) == 3;
      pclose(t_out);
    }
  }
  unlink(t_path);
  return t_done;
}

}  // namespace

int main() {
  KyProgramWire();
  double t_ours[3] = {0, 0, 0};
  {
    KyScriptHarness t_harness;
    KyOffscreenCard t_offscreen(660, 660);
    t_offscreen.platform.setrecording(false);
    KyField *t_field = new KyField();
    t_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain);
    t_offscreen.place(t_field, KyRectangle{10, 10, 640, 640});
    t_field->open();
    std::string t_text;
    for (int i = 0; i < kLines; i++) t_text += std::string("0123456789012345678901234567890123456789abcde\n");
    t_text.pop_back();
    if (!t_harness.load(kScript) || !t_harness.setglobal("gText", t_text)) {
      fprintf(stderr, "script does not parse: %s\n", t_harness.parseerrors().c_str());
      return 1;
    }
    if (t_harness.call("settext").status != kKyExecStatusNormal) return 1;
    KyRedrawUpdateScreen();
    const char *const kRows[] = {"readlines", "replacechars", "appendline"};
    for (int r = 0; r < 3; r++) {
      auto t_start = std::chrono::steady_clock::now();
      KyScriptOutcome t_out = t_harness.call(kRows[r]);
      if (r > 0) KyRedrawUpdateScreen();
      t_ours[r] = Ms(t_start);
      if (t_out.status != kKyExecStatusNormal) {
        fprintf(stderr, "%s failed: %s\n", kRows[r], t_out.execerrors.c_str());
        return 1;
      }
    }
    t_field->close();
  }
  double t_tk[3] = {0, 0, 0};
  const bool t_have_tk = RunTk(t_tk);
  const char *const kNames[] = {"get line i of field, i = 1 to 2000",
                                "put \"y\" into char 3 of line i, i = 1 to 200, then update",
                                "put \"x\" after line 10000, 200 times, then update"};
  for (int r = 0; r < 3; r++) {
    if (t_have_tk)
      printf("field chunk peer: %-58s ours %8.2f ms  Tk %7.2f ms  ratio %6.2f\n", kNames[r], t_ours[r], t_tk[r],
             t_tk[r] > 0 ? t_ours[r] / t_tk[r] : 0.0);
    else
      printf("field chunk peer: %-58s ours %8.2f ms  (no wish)\n", kNames[r], t_ours[r]);
  }
  return 0;
}
