// Sorting and date conversion in this engine's script language and in Tcl
// 8.6 (tclsh), timed in one run, with the ratio engine / Tcl printed for
// each: one million lines sorted by text (caseless) and by numeric key,
// text to text on both sides (Tcl splits, sorts and joins), 100,000
// seconds values written as internet dates (convert against clock format)
// and 100,000 short dates with a time read as seconds (against clock scan).
// Both sides build the same lines first, outside the timing; both run at
// universal time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench_support.h"

#include "program/wiring.h"
#include "support/script_harness.h"

namespace {

// Line i holds the number (i * 7919) mod 1000003, so the lines come in no
// order, and their order as text is not their numeric order.
const char kScript[] =
    "global gText, gNumbers, gFirst, gLast, gDate, gRead\n"
    "on build\n"
    "  put 7919 into gText\n"
    "  repeat with i = 2 to 1000000\n"
    "    put return & (i * 7919) mod 1000003 after gText\n"
    "  end repeat\n"
    "  put gText into gNumbers\n"
    "end build\n"
    "on sorttext\n"
    "  sort lines of gText\n"
    "  put line 1 of gText into gFirst\n"
    "end sorttext\n"
    "on sortnumeric\n"
    "  sort lines of gNumbers numeric\n"
    "  put line -1 of gNumbers into gLast\n"
    "end sortnumeric\n"
    "on dates\n"
    "  repeat with i = 1 to 100000\n"
    "    put i * 86399 into d\n"
    "    convert d to internet date\n"
    "  end repeat\n"
    "  put d into gDate\n"
    "end dates\n"
    "on readdates\n"
    "  repeat with i = 1 to 100000\n"
    "    put \"1/\" & (i mod 28 + 1) & \"/24 13:00\" into d\n"
    "    convert d to seconds\n"
    "  end repeat\n"
    "  put d into gRead\n"
    "end readdates\n";

// Each step in a proc, so Tcl compiles it as it would in real use; the
// three times are printed in microseconds.
const char kTcl[] =
    "proc build {} { set l {}; for {set i 1} {$i <= 1000000} {incr i} { lappend l [expr {($i * 7919) % 1000003}] };"
    " return [join $l \\n] }\n"
    "proc sorttext {t} { return [join [lsort -nocase [split $t \\n]] \\n] }\n"
    "proc sortnumeric {t} { return [join [lsort -real [split $t \\n]] \\n] }\n"
    "proc dates {} { for {set i 1} {$i <= 100000} {incr i} {"
    " set d [clock format [expr {$i * 86399}] -format {%a, %d %b %Y %H:%M:%S %z} -gmt 1] }; return $d }\n"
    "proc readdates {} { for {set i 1} {$i <= 100000} {incr i} {"
    " set d [clock scan \"1/[expr {$i % 28 + 1}]/24 13:00\" -format {%m/%d/%y %H:%M} -gmt 1] }; return $d }\n"
    "set n [build]\n"
    "set a [lindex [time {set ::s [sorttext $n]}] 0]\n"
    "set b [lindex [time {set ::u [sortnumeric $n]}] 0]\n"
    "set c [lindex [time {set ::d [dates]}] 0]\n"
    "set e [lindex [time {set ::r [readdates]}] 0]\n"
    "puts \"$a $b $c $e\"\n";

}  // namespace

int main() {
  setenv("TZ", "UTC", 1);
  tzset();
  const char *t_names[4] = {"sort 1M lines by text", "sort 1M lines numeric", "convert 100,000 seconds to dates",
                            "convert 100,000 dates to seconds"};
  const char *t_handlers[4] = {"sorttext", "sortnumeric", "dates", "readdates"};
  double t_engine[4] = {0, 0, 0, 0};
  {
    KyScriptHarness t_harness;
    KyProgramWire();
    if (!t_harness.load(kScript)) {
      fprintf(stderr, "script does not parse: %s\n", t_harness.parseerrors().c_str());
      return 1;
    }
    KyScriptOutcome t_built = t_harness.call("build");
    if (t_built.status != kKyExecStatusNormal) {
      fprintf(stderr, "build failed: %s\n", t_built.execerrors.c_str());
      return 1;
    }
    for (int i = 0; i < 4; i++) {
      auto t_start = std::chrono::steady_clock::now();
      KyScriptOutcome t_out = t_harness.call(t_handlers[i]);
      t_engine[i] = BenchSeconds(t_start);
      if (t_out.status != kKyExecStatusNormal) {
        fprintf(stderr, "%s failed: %s\n", t_handlers[i], t_out.execerrors.c_str());
        return 1;
      }
    }
    // The answers worked out here: the least line as text, the greatest as
    // a number, the year of the last date.
    std::string t_first;
    long t_greatest = 0;
    for (long i = 1; i <= 1000000; i++) {
      long t_value = (i * 7919) % 1000003;
      std::string t_line = std::to_string(t_value);
      if (t_first.empty() || t_line < t_first) t_first = t_line;
      if (t_value > t_greatest) t_greatest = t_value;
    }
    time_t t_last = static_cast<time_t>(100000) * 86399;
    struct tm t_tm;
    gmtime_r(&t_last, &t_tm);
    if (t_harness.global("gFirst") != t_first || t_harness.global("gLast") != std::to_string(t_greatest) ||
        t_harness.global("gDate").find(std::to_string(t_tm.tm_year + 1900)) == std::string::npos ||
        t_harness.global("gRead") != "1705150800") {
      fprintf(stderr, "wrong results: %s %s %s\n", t_harness.global("gFirst").c_str(),
              t_harness.global("gLast").c_str(), t_harness.global("gDate").c_str());
      return 1;
    }
  }
  double t_tcl[4];
  if (!BenchRunTcl(kTcl, "sortdate", 4, t_tcl)) {
    fprintf(stderr, "tclsh did not run (install the tcl package)\n");
    return 1;
  }
  printf("%-36s %10s %10s %8s\n", "work", "engine s", "tcl s", "ratio");
  for (int i = 0; i < 4; i++)
    printf("%-36s %10.3f %10.3f %8.2f\n", t_names[i], t_engine[i], t_tcl[i], t_engine[i] / t_tcl[i]);
  return 0;
}
