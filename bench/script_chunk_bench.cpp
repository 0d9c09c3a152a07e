// Chunk expressions in scripts, against Tcl 8.6 (tclsh, run as a process):
// "item i of line j of gText" for every line and item of a text of 100,000
// lines, and "put x into line n of gText" for lines spread over it. The
// marking functions alone are measured by bench_chunk; the difference is
// what the script engine adds (parsing is done once, so it is evaluation:
// the chunk, its level expressions and the variable).
//
// Optional argument: the number of lines (default 100000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

#include "program/wiring.h"
#include "support/script_harness.h"

namespace {

constexpr uint32_t kPuts = 2000;

const char kScript[] =
    "global gText, gLast, gLines\n"
    "on readall n\n"
    "  repeat with j = 1 to n\n"
    "    repeat with i = 1 to 3\n"
    "      put item i of line j of gText into v\n"
    "    end repeat\n"
    "  end repeat\n"
    "  put v into gLast\n"
    "end readall\n"
    "on putlines n, puts\n"
    "  repeat with k = 0 to puts - 1\n"
    "    put \"X\" into line (1 + (k * 7919) mod n) of gText\n"
    "  end repeat\n"
    "  put line 1 of gText into gLines\n"
    "end putlines\n";

bool RunTcl(uint32_t p_lines, double r_seconds[2]) {
  std::string t_script =
      "set n " + std::to_string(p_lines) + "\nset puts " + std::to_string(kPuts) +
      "\n"
      "set parts {}\n"
      "for {set j 1} {$j <= $n} {incr j} { lappend parts \"$j,a$j,b$j\" }\n"
      "set text [join $parts \\n]\n"
      "proc readall {text} {\n"
      "  set lines [split $text \\n]\n"
      "  foreach l $lines { set items [split $l ,]\n"
      "    for {set i 0} {$i < 3} {incr i} { set v [lindex $items $i] } }\n"
      "  return $v\n"
      "}\n"
      "proc putlset {text n puts} {\n"
      "  set lines [split $text \\n]\n"
      "  for {set k 0} {$k < $puts} {incr k} { lset lines [expr {($k * 7919) % $n}] X }\n"
      "  return [join $lines \\n]\n"
      "}\n"
      "set a [lindex [time {readall $text}] 0]\n"
      "set b [lindex [time {putlset $text $n $puts}] 0]\n"
      "puts \"$a $b\"\n";
  return BenchRunTcl(t_script.c_str(), "script-chunk-bench", 2, r_seconds);
}

}  // namespace

int main(int argc, char **argv) {
  uint32_t t_lines = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 100000;
  if (t_lines < 2) t_lines = 2;
  const std::string t_text = BenchChunkText(t_lines);
  const std::string t_count = std::to_string(t_lines);
  double t_read = 0, t_put = 0;
  {
    KyScriptHarness t_harness;
    KyProgramWire();
    if (!t_harness.load(kScript)) {
      fprintf(stderr, "script does not parse: %s\n", t_harness.parseerrors().c_str());
      return 1;
    }
    if (!t_harness.setglobal("gText", t_text)) return 1;
    auto t_start = std::chrono::steady_clock::now();
    KyScriptOutcome t_out = t_harness.call("readall", {t_count});
    t_read = BenchSeconds(t_start);
    if (t_out.status != kKyExecStatusNormal || t_harness.global("gLast") != "b" + t_count) {
      fprintf(stderr, "readall failed: %s (last %s)\n", t_out.execerrors.c_str(), t_harness.global("gLast").c_str());
      return 1;
    }
    t_start = std::chrono::steady_clock::now();
    t_out = t_harness.call("putlines", {t_count, std::to_string(kPuts)});
    t_put = BenchSeconds(t_start);
    if (t_out.status != kKyExecStatusNormal || t_harness.global("gLines") != "X") {
      fprintf(stderr, "putlines failed: %s\n", t_out.execerrors.c_str());
      return 1;
    }
  }
  double t_tcl[2] = {0, 0};
  if (!RunTcl(t_lines, t_tcl)) {
    fprintf(stderr, "tclsh did not run (install the tcl package)\n");
    return 1;
  }
  const uint32_t t_lookups = t_lines * 3;
  printf("%u lines, %zu bytes; %u item lookups, %u puts\n", t_lines, t_text.size(), t_lookups, kPuts);
  printf("%-44s %10s %10s %10s\n", "work", "engine s", "tcl s", "ratio");
  printf("%-44s %10.3f %10.3f %10.1f\n", "put item i of line j of gText into v", t_read, t_tcl[0],
         t_read / t_tcl[0]);
  printf("%-44s %10.3f %10.3f %10.1f\n", "put \"X\" into line n of gText (vs lset)", t_put, t_tcl[1],
         t_put / t_tcl[1]);
  printf("per lookup: engine %.2f us, tcl %.3f us\n", t_read / t_lookups * 1e6, t_tcl[0] / t_lookups * 1e6);
  return 0;
}
