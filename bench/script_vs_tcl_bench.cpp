// The same three pieces of work in this engine's script language and in
// Tcl 8.6 (tclsh), timed in one run, with the ratio engine / Tcl printed
// for each: ten million additions in a counting loop, a one-million-line
// text built with put after, and a for-each loop over those lines.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

#include "program/wiring.h"
#include "support/script_harness.h"

namespace {

const char kScript[] =
    "global gCount, gText, gLines\n"
    "on countloop\n"
    "  put 0 into x\n"
    "  repeat 10000000 times\n"
    "    put x + 1 into x\n"
    "  end repeat\n"
    "  put x into gCount\n"
    "end countloop\n"
    "on buildtext\n"
    "  repeat with i = 1 to 1000000\n"
    "    put i & return after gText\n"
    "  end repeat\n"
    "end buildtext\n"
    "on eachline\n"
    "  put 0 into n\n"
    "  repeat for each line l in gText\n"
    "    put n + 1 into n\n"
    "  end repeat\n"
    "  put n into gLines\n"
    "end eachline\n";

// Each Tcl step in a proc, so Tcl compiles it as it would in real use; the
// three times are printed in microseconds.
const char kTcl[] =
    "proc countloop {} { set x 0; for {set i 0} {$i < 10000000} {incr i} { set x [expr {$x + 1}] }; return $x }\n"
    "proc buildtext {} { set t {}; for {set i 1} {$i <= 1000000} {incr i} { append t $i \\n }; return $t }\n"
    "proc eachline {t} { set n 0; foreach l [split [string trimright $t \\n] \\n] { set n [expr {$n + 1}] }; return $n }\n"
    "set a [lindex [time {countloop}] 0]\n"
    "set b [lindex [time {set ::t [buildtext]}] 0]\n"
    "set c [lindex [time {eachline $::t}] 0]\n"
    "puts \"$a $b $c\"\n";

bool RunTcl(double r_seconds[3]) {
  return BenchRunTcl(kTcl, "bench", 3, r_seconds);
}

}  // namespace

int main() {
  const char *t_names[3] = {"counting loop, 10M additions", "1M-line text by put after", "for each line over 1M lines"};
  const char *t_handlers[3] = {"countloop", "buildtext", "eachline"};
  double t_engine[3] = {0, 0, 0};
  {
    KyScriptHarness t_harness;
    KyProgramWire();
    if (!t_harness.load(kScript)) {
      fprintf(stderr, "script does not parse: %s\n", t_harness.parseerrors().c_str());
      return 1;
    }
    for (int i = 0; i < 3; i++) {
      auto t_start = std::chrono::steady_clock::now();
      KyScriptOutcome t_out = t_harness.call(t_handlers[i]);
      t_engine[i] = BenchSeconds(t_start);
      if (t_out.status != kKyExecStatusNormal) {
        fprintf(stderr, "%s failed: %s\n", t_handlers[i], t_out.execerrors.c_str());
        return 1;
      }
    }
    if (t_harness.global("gCount") != "10000000" || t_harness.global("gLines") != "1000000") {
      fprintf(stderr, "wrong results: %s %s\n", t_harness.global("gCount").c_str(), t_harness.global("gLines").c_str());
      return 1;
    }
  }
  double t_tcl[3];
  if (!RunTcl(t_tcl)) {
    fprintf(stderr, "tclsh did not run (install the tcl package)\n");
    return 1;
  }
  printf("%-32s %10s %10s %8s\n", "work", "engine s", "tcl s", "ratio");
  for (int i = 0; i < 3; i++)
    printf("%-32s %10.3f %10.3f %8.2f\n", t_names[i], t_engine[i], t_tcl[i], t_engine[i] / t_tcl[i]);
  return 0;
}
