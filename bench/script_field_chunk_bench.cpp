// A field's text by chunk from script: "put" of a 1 MB text of words into
// an open field (DejaVu Sans 12, 400 pixels wide, laid out as it is set), then
// 'put "x" after line N of field 1' for 10,000 random N. Each edit goes
// through the chunk layer (the field's text read, the line marked, the
// range replaced) and lays out and redraws only the line it changed.
// Prints operations a second for both.
//
// Optional arguments: megabytes of text (default 1), edits (default 10000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"

#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "objects/card.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "program/wiring.h"
#include "support/script_harness.h"
#include "text/field.h"

namespace {

const char kScript[] =
    "global gText, gEdits, gLines\n"
    "on settext\n"
    "  put gText into field 1\n"
    "end settext\n"
    "on editlines\n"
    "  put the number of lines of field 1 into n\n"
    "  repeat with k = 1 to gEdits\n"
    "    put \"x\" after line random(n) of field 1\n"
    "  end repeat\n"
    "  put the number of lines of field 1 into gLines\n"
    "end editlines\n";

// Lines of 20 to 100 bytes of words from a vocabulary of 5,000, as prose
// repeats its words, p_bytes in all.
std::string Text(size_t p_bytes) {
  std::mt19937 t_random(34);
  std::vector<std::string> t_words;
  for (uint32_t w = 0; w < 5000; w++) {
    std::string t_word;
    for (uint32_t i = 0, n = 1 + t_random() % 10; i < n; i++) t_word += char('a' + t_random() % 26);
    t_words.push_back(t_word);
  }
  std::string t_text;
  while (t_text.size() < p_bytes) {
    const size_t t_end = t_text.size() + 20 + t_random() % 81;
    while (t_text.size() < t_end) t_text += t_words[t_random() % t_words.size()] + ' ';
    t_text.back() = '\n';
  }
  t_text.resize(p_bytes);
  return t_text;
}

}  // namespace

int main(int argc, char **argv) {
  const double t_megabytes = argc > 1 ? atof(argv[1]) : 1;
  const uint32_t t_edits = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)) : 10000;
  const std::string t_text = Text(size_t(t_megabytes * 1024 * 1024));

  KyScriptHarness t_harness;
  KyProgramWire();
  KyStack *t_stack = KyNew<KyStack>();
  KyCard *t_card = KyNew<KyCard>();
  KyField *t_field = KyNew<KyField>();
  if (t_stack == nullptr || t_card == nullptr || t_field == nullptr) return 1;
  t_stack->setname("Bench");
  Kydefaultstack = t_stack;
  t_card->setidfield(t_stack->newid());
  t_stack->appendcard(t_card);
  t_stack->setcurrentcardonly(t_card);
  t_field->setidfield(t_stack->newid());
  t_field->setrect(KyRectangleSet(10, 10, 400, 300));
  t_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain);
  t_stack->appendcontrol(t_field);
  t_field->setparent(t_stack);
  if (t_card->newcontrol(t_field) == nullptr) return 1;
  t_field->open();

  if (!t_harness.load(kScript) || !t_harness.setglobal("gText", t_text) ||
      !t_harness.setglobal("gEdits", std::to_string(t_edits))) {
    fprintf(stderr, "script does not parse: %s\n", t_harness.parseerrors().c_str());
    return 1;
  }
  auto t_start = std::chrono::steady_clock::now();
  if (t_harness.call("settext").status != kKyExecStatusNormal) return 1;
  const double t_set = BenchSeconds(t_start);
  t_start = std::chrono::steady_clock::now();
  KyScriptOutcome t_out = t_harness.call("editlines");
  const double t_edit = BenchSeconds(t_start);
  if (t_out.status != kKyExecStatusNormal) {
    fprintf(stderr, "edits failed: %s\n", t_out.execerrors.c_str());
    return 1;
  }
  printf("field chunk: put of %.1f MB into a field (%s lines): %.3f s, %.1f ops/s\n", t_megabytes,
         t_harness.global("gLines").c_str(), t_set, 1 / t_set);
  printf("field chunk: put \"x\" after line N, %u random N: %.3f s, %.0f ops/s\n", t_edits, t_edit,
         t_edits / t_edit);
  t_field->close();
  Kydefaultstack = nullptr;
  delete t_stack;
  return 0;
}
