// Chunk text ranges at the level of the marking functions, against Tcl 8.6
// (tclsh, run as a process) doing the closest work: lindex over split lists.
//
// 1. item i of line j, for every line and item of a 100,000-line text. A
//    chunk finds line j by scanning from the start of the text each time;
//    Tcl splits the text once and indexes the list, so this ratio grows with
//    the text.
// 2. put into line n of the same text, for lines spread over it and for
//    lines past its end (padding). Tcl: lset on the split list, and the
//    string round trip split / lreplace / join.
//
// Optional argument: the number of lines (default 100000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

#include "core/error_list.h"
#include "core/eval_context.h"
#include "script/chunk_forms.h"
#include "script/chunk_text.h"
#include "script/expression.h"

namespace {

constexpr uint32_t kItemsPerLine = 3;
constexpr uint32_t kPuts = 2000;

// A level number the loop changes in place: no allocation per lookup.
class SettableNumber : public KyExpression {
 public:
  bool eval(KyEvalContext &x_context) override {
    x_context.setnumber(value);
    return true;
  }
  double value = 1;
};

// Every item of every line through KyChunkMarkText; the bytes read are
// summed so the work cannot be dropped.
double ReadAllItems(const std::string &p_text, uint32_t p_lines, uint64_t &r_checksum) {
  KyEvalContext t_context;
  t_context.setstaticchars(p_text.data(), static_cast<uint32_t>(p_text.size()));
  SettableNumber t_line_number, t_item_number;
  KyChunkTextLevel t_line = {kKyChunkFormByExpression, &t_line_number, nullptr};
  KyChunkTextLevel t_item = {kKyChunkFormByExpression, &t_item_number, nullptr};
  KyChunkTextLevels t_levels = {&t_line, &t_item, nullptr, nullptr, nullptr};
  uint64_t t_sum = 0;
  auto t_start = std::chrono::steady_clock::now();
  for (uint32_t j = 1; j <= p_lines; j++) {
    t_line_number.value = j;
    for (uint32_t i = 1; i <= kItemsPerLine; i++) {
      t_item_number.value = i;
      uint32_t t_from, t_to;
      if (!KyChunkMarkText(t_context, t_levels, false, false, true, 0, 0, t_from, t_to)) return -1;
      t_sum += static_cast<uint8_t>(p_text[t_from]) + (t_to - t_from);
    }
  }
  double t_seconds = BenchSeconds(t_start);
  r_checksum = t_sum;
  return t_seconds;
}

// The same through the one-level primitive, extents given directly.
double ReadAllItemsPrimitive(const std::string &p_text, uint32_t p_lines, uint64_t &r_checksum) {
  const char *t_chars = p_text.data();
  uint64_t t_sum = 0;
  auto t_start = std::chrono::steady_clock::now();
  for (uint32_t j = 1; j <= p_lines; j++) {
    for (uint32_t i = 1; i <= kItemsPerLine; i++) {
      uint32_t t_from = 0, t_to = static_cast<uint32_t>(p_text.size()), t_missing;
      KyChunkMarkDelimited(t_chars, t_from, t_to, '\n', KyChunkExtents{static_cast<int32_t>(j - 1), 1}, false,
                           t_missing);
      KyChunkMarkDelimited(t_chars, t_from, t_to, ',', KyChunkExtents{static_cast<int32_t>(i - 1), 1}, false,
                           t_missing);
      t_sum += static_cast<uint8_t>(t_chars[t_from]) + (t_to - t_from);
    }
  }
  double t_seconds = BenchSeconds(t_start);
  r_checksum = t_sum;
  return t_seconds;
}

// kPuts puts of "X" into line n, n spread over the text (or, past the end,
// each one line further out than the text has); the text is kept between
// puts, as "put x into line n of v" keeps v.
double PutLines(const std::string &p_text, uint32_t p_lines, bool p_past_end, std::string &r_result) {
  KyEvalContext t_context;
  if (!t_context.copychars(p_text.data(), static_cast<uint32_t>(p_text.size()))) return -1;
  SettableNumber t_line_number;
  KyChunkTextLevel t_line = {kKyChunkFormByExpression, &t_line_number, nullptr};
  KyChunkTextLevels t_levels = {&t_line, nullptr, nullptr, nullptr, nullptr};
  const KyStringSlice t_value = KyStringSliceMake("X", 1);
  auto t_start = std::chrono::steady_clock::now();
  for (uint32_t k = 0; k < kPuts; k++) {
    t_line_number.value = p_past_end ? p_lines + 1 + k : 1 + (static_cast<uint64_t>(k) * 7919) % p_lines;
    uint32_t t_from, t_to;
    if (!KyChunkMarkText(t_context, t_levels, true, false, true, 0, 0, t_from, t_to)) return -1;
    if (!t_context.replace(t_value, t_from, t_to)) return -1;
  }
  double t_seconds = BenchSeconds(t_start);
  KyStringSlice t_result = t_context.getstring();
  r_result.assign(t_result.chars, t_result.length);
  return t_seconds;
}

// Seconds of the four Tcl steps, or false.
bool RunTcl(uint32_t p_lines, double r_seconds[4]) {
  std::string t_script =
      "set n " + std::to_string(p_lines) + "\nset puts " + std::to_string(kPuts) +
      "\n"
      "set parts {}\n"
      "for {set j 1} {$j <= $n} {incr j} { lappend parts \"$j,a$j,b$j\" }\n"
      "set text [join $parts \\n]\n"
      "proc readall {text} {\n"
      "  set sum 0\n"
      "  set lines [split $text \\n]\n"
      "  foreach l $lines { set items [split $l ,]\n"
      "    for {set i 0} {$i < 3} {incr i} { incr sum [string length [lindex $items $i]] } }\n"
      "  return $sum\n"
      "}\n"
      "proc putlset {text n puts} {\n"
      "  set lines [split $text \\n]\n"
      "  for {set k 0} {$k < $puts} {incr k} { lset lines [expr {($k * 7919) % $n}] X }\n"
      "  return [join $lines \\n]\n"
      "}\n"
      "proc putjoin {text n puts} {\n"
      "  for {set k 0} {$k < $puts} {incr k} { set i [expr {($k * 7919) % $n}]\n"
      "    set text [join [lreplace [split $text \\n] $i $i X] \\n] }\n"
      "  return $text\n"
      "}\n"
      "proc putpast {text n puts} {\n"
      "  set lines [split $text \\n]\n"
      "  for {set k 0} {$k < $puts} {incr k} {\n"
      "    while {[llength $lines] < $n + $k} { lappend lines {} }\n"
      "    lappend lines X }\n"
      "  return [join $lines \\n]\n"
      "}\n"
      "set a [lindex [time {readall $text}] 0]\n"
      "set b [lindex [time {putlset $text $n $puts}] 0]\n"
      "set c [lindex [time {putjoin $text $n 200}] 0]\n"
      "set d [lindex [time {putpast $text $n $puts}] 0]\n"
      "puts \"$a $b $c $d\"\n";
  if (!BenchRunTcl(t_script.c_str(), "chunk-bench", 4, r_seconds)) return false;
  // 200 string round trips, scaled to kPuts.
  r_seconds[2] *= kPuts / 200.0;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  uint32_t t_lines = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 100000;
  if (t_lines < 2) t_lines = 2;
  if (!KyErrorListsCreate()) return 1;
  const std::string t_text = BenchChunkText(t_lines);

  uint64_t t_sum_marking = 0, t_sum_primitive = 0;
  double t_read = ReadAllItems(t_text, t_lines, t_sum_marking);
  double t_read_primitive = ReadAllItemsPrimitive(t_text, t_lines, t_sum_primitive);
  std::string t_spread, t_past;
  double t_put = PutLines(t_text, t_lines, false, t_spread);
  double t_put_past = PutLines(t_text, t_lines, true, t_past);
  if (t_read < 0 || t_put < 0 || t_put_past < 0 || t_sum_marking != t_sum_primitive) {
    fprintf(stderr, "marking failed or disagreed: %s\n", Kyexecerrors->gettext().chars);
    return 1;
  }
  // Each put past the end adds a line feed and an "X".
  if (t_past.size() != t_text.size() + 2 * kPuts) {
    fprintf(stderr, "padding gave %zu bytes\n", t_past.size());
    return 1;
  }
  KyErrorListsDestroy();

  double t_tcl[4] = {0, 0, 0, 0};
  if (!RunTcl(t_lines, t_tcl)) {
    fprintf(stderr, "tclsh did not run (install the tcl package)\n");
    return 1;
  }
  const uint32_t t_lookups = t_lines * kItemsPerLine;
  printf("%u lines, %zu bytes; %u item lookups, %u puts\n", t_lines, t_text.size(), t_lookups, kPuts);
  printf("%-48s %10s %10s %10s\n", "work", "engine s", "tcl s", "ratio");
  printf("%-48s %10.3f %10.3f %10.1f\n", "item i of line j, KyChunkMarkText", t_read, t_tcl[0], t_read / t_tcl[0]);
  printf("%-48s %10.3f %10.3f %10.1f\n", "item i of line j, KyChunkMarkDelimited", t_read_primitive, t_tcl[0],
         t_read_primitive / t_tcl[0]);
  printf("%-48s %10.3f %10.3f %10.1f\n", "put into line n (vs lset on the split list)", t_put, t_tcl[1],
         t_put / t_tcl[1]);
  printf("%-48s %10.3f %10.3f %10.2f\n", "put into line n (vs split/lreplace/join)", t_put, t_tcl[2],
         t_put / t_tcl[2]);
  printf("%-48s %10.3f %10.3f %10.1f\n", "put into line past the end (padding)", t_put_past, t_tcl[3],
         t_put_past / t_tcl[3]);
  printf("per lookup: engine %.2f us, tcl %.3f us\n", t_read / t_lookups * 1e6, t_tcl[0] / t_lookups * 1e6);
  return 0;
}
