// Text interchange of a styled field: 5 MB of text in paragraphs of 200 to
// 2,000 bytes with a style change every 20 bytes (bold, italic, a colour,
// a font, a link), read in as htmlText, then written out and read back as
// htmlText and as rtfText, beside the plain text written out. Rates are
// MB of the field's text a second (the markup is larger); the median of the
// runs is printed.
//
// Optional arguments: megabytes of text (default 5) and runs (default 5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"

#include "core/eval_context.h"
#include "core/globals.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "program/wiring.h"
#include "support/script_harness.h"
#include "text/field.h"

namespace {

// Builds paragraphs until r_text_bytes reaches the wanted size; that count is of text only,
// without the tags. Each paragraph is made of whole 20-byte runs, so one of length 210 gets 11
// runs, 220 bytes.
std::string StyledHtml(double p_megabytes, size_t &r_text_bytes) {
  // The fixed seed gives the same markup for the same size, so rates from separate runs compare
  // like with like.
  std::mt19937 t_random(36);
  static const char *const kOpen[] = {"<b>", "<i>", "<font color=\"#C03020\">", "<font face=\"DejaVu Sans\">",
                                      "<a href=\"http://example.org/page\">"};
  // Parallel to kOpen: one index picks both tags, so an entry added to one array needs its partner
  // at the same place in the other.
  static const char *const kClose[] = {"</b>", "</i>", "</font>", "</font>", "</a>"};
  std::string t_html;
  r_text_bytes = 0;
  const size_t t_want = size_t(p_megabytes * 1024 * 1024);
  while (r_text_bytes < t_want) {
    t_html += "<p>";
    const uint32_t t_length = 200 + t_random() % 1801;
    for (uint32_t t_done = 0; t_done < t_length; t_done += 20) {
      // Six outcomes for five styles: 5 leaves the run plain, about one run in six.
      const uint32_t t_style = t_random() % 6;
      if (t_style < 5) t_html += kOpen[t_style];
      // Spaces fall at offsets 6 and 13, so a run ends in six letters that join the first six of
      // the next run, and the style changes inside a word. Letters and spaces need no escaping in
      // HTML.
      for (uint32_t i = 0; i < 20; i++) t_html += i % 7 == 6 ? ' ' : char('a' + t_random() % 26);
      if (t_style < 5) t_html += kClose[t_style];
    }
    t_html += "</p>\n";
    r_text_bytes += t_length + t_length % 20 + 1;
  }
  return t_html;
}

// Takes a copy, since sorting would reorder the caller's rates. With an even count it gives the
// upper of the two middle values: index 2 of 4.
double Median(std::vector<double> p_values) {
  std::sort(p_values.begin(), p_values.end());
  return p_values[p_values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const double t_megabytes = argc > 1 ? atof(argv[1]) : 5;
  const uint32_t t_runs = argc > 2 ? uint32_t(strtoul(argv[2], nullptr, 10)) : 5;
  KyScriptHarness t_harness;
  KyProgramWire();
  KyStack *t_stack = new KyStack();
  t_stack->setname("Interchange");
  Kydefaultstack = t_stack;
  KyCard *t_card = new KyCard();
  t_card->setidfield(t_stack->newid());
  t_stack->appendcard(t_card);
  t_stack->setcurrentcardonly(t_card);
  KyField *t_field = new KyField();
  t_field->setidfield(t_stack->newid());
  t_stack->appendcontrol(t_field);
  t_field->setparent(t_stack);
  if (t_card->newcontrol(t_field) == nullptr || !t_field->setfontattrs("DejaVu Sans", 12, 0x55)) return 1;

  size_t t_made = 0;
  const std::string t_source = StyledHtml(t_megabytes, t_made);
  if (!t_field->sethtmltext(0, KyStringSliceMake(t_source.data(), uint32_t(t_source.size())))) return 1;
  KyEvalContext t_plain;
  // The size all rates are based on is measured from the field itself, not taken from the
  // generator's count.
  if (!t_field->exportrange(0, t_plain, 0, kKyExportWholeEnd, false)) return 1;
  const double t_text_mb = t_plain.getstring().length / 1048576.0;

  // The timed steps below store by index into this table, so its order must match theirs.
  struct Row {
    const char *name;
    std::vector<double> rates;
    size_t bytes = 0;
  } t_rows[5] = {{"text export", {}}, {"htmlText export", {}}, {"htmlText import", {}}, {"rtfText export", {}},
                 {"rtfText import", {}}};
  // The steps are chained: each import sets the field that the next export reads, and a second run
  // starts from what the first run's RTF import left.
  for (uint32_t t_run = 0; t_run < t_runs; t_run++) {
    auto t_start = std::chrono::steady_clock::now();
    KyEvalContext t_text;
    if (!t_field->exportrange(0, t_text, 0, kKyExportWholeEnd, false)) return 1;
    // Dividing by the plain text size keeps the rows comparable: 5 MB in 0.1 s is 50 MB/s, however
    // large the markup.
    t_rows[0].rates.push_back(t_text_mb / BenchSeconds(t_start));
    t_rows[0].bytes = t_text.getstring().length;

    t_start = std::chrono::steady_clock::now();
    KyEvalContext t_html;
    if (!t_field->exportcardhtml(0, t_html, 0, kKyExportWholeEnd, false)) return 1;
    t_rows[1].rates.push_back(t_text_mb / BenchSeconds(t_start));
    t_rows[1].bytes = t_html.getstring().length;
    t_start = std::chrono::steady_clock::now();
    // Reads the string held by t_html, which therefore has to outlive the export step.
    if (!t_field->sethtmltext(0, t_html.getstring())) return 1;
    t_rows[2].rates.push_back(t_text_mb / BenchSeconds(t_start));
    t_rows[2].bytes = t_rows[1].bytes;

    t_start = std::chrono::steady_clock::now();
    KyEvalContext t_rtf;
    if (!t_field->exportcardrtf(0, t_rtf, 0, kKyExportWholeEnd)) return 1;
    t_rows[3].rates.push_back(t_text_mb / BenchSeconds(t_start));
    t_rows[3].bytes = t_rtf.getstring().length;
    t_start = std::chrono::steady_clock::now();
    if (!t_field->setrtftext(0, t_rtf.getstring())) return 1;
    t_rows[4].rates.push_back(t_text_mb / BenchSeconds(t_start));
    t_rows[4].bytes = t_rows[3].bytes;
  }
  printf("field of %.2f MB text, median of %u runs\n", t_text_mb, t_runs);
  for (const Row &t_row : t_rows)
    printf("%-16s %8.1f MB/s of text  (%.2f MB of markup)\n", t_row.name, Median(t_row.rates),
           t_row.bytes / 1048576.0);
  delete t_stack;
  Kydefaultstack = nullptr;
  return 0;
}
