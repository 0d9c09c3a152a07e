// Saving a stack file: a stack of many cards, each with a name and a short
// script, made in this process and saved through the dispatcher as the
// "save" command does (backup, write, close). Prints the file's size and
// the median rate over the runs.
//
// Optional arguments: the number of cards (default 20000) and of runs
// (default 5).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

#include "core/globals.h"
#include "core/memory.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "program/wiring.h"
#include "support/script_harness.h"

namespace {

KyStack *NewMainStack(const char *p_name) {
  KyStack *t_stack = KyNew<KyStack>();
  t_stack->setname(p_name);
  t_stack->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_stack);
  return t_stack;
}

}  // namespace

int main(int argc, char **argv) {
  uint32_t t_cards = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 20000;
  uint32_t t_runs = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)) : 5;
  if (t_cards < 1) t_cards = 1;
  if (t_runs < 1) t_runs = 1;
  char t_folder[] = "/tmp/ky-stack-save-XXXXXX";
  if (mkdtemp(t_folder) == nullptr) return 1;
  const std::string t_path = std::string(t_folder) + "/cards.qor";
  std::vector<double> t_rates;
  long long t_size = 0;
  {
    KyScriptHarness t_harness;
    KyProgramWire();
    Kystackfileversion = 5500;
    Kydispatcher = KyNew<KyDispatcher>();
    // The first main stack is the installer's and is never saved.
    NewMainStack("Project");
    KyStack *t_stack = NewMainStack("Files");
    for (uint32_t i = 0; i < t_cards; i++) {
      KyCard *t_card = KyNew<KyCard>();
      std::string t_name = "card " + std::to_string(i);
      t_card->setname(t_name.c_str());
      t_card->setidfield(t_stack->newid());
      std::string t_script = "on opencard\n  put " + std::to_string(i) + " into field 1\nend opencard";
      if (!t_card->setscript(t_script.c_str())) return 1;
      t_stack->appendcard(t_card);
    }
    for (uint32_t t_run = 0; t_run < t_runs; t_run++) {
      auto t_start = std::chrono::steady_clock::now();
      if (Kydispatcher->savestackfile(t_stack, t_path.c_str()) != kKyDispatcherFileDone) {
        fprintf(stderr, "save failed\n");
        return 1;
      }
      double t_seconds = BenchSeconds(t_start);
      struct stat t_info;
      if (stat(t_path.c_str(), &t_info) != 0) return 1;
      t_size = t_info.st_size;
      t_rates.push_back(double(t_size) / 1e6 / t_seconds);
    }
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
  }
  unlink(t_path.c_str());
  rmdir(t_folder);
  std::sort(t_rates.begin(), t_rates.end());
  printf("%-36s %10s %12s\n", "work", "bytes", "MB/s");
  printf("save a stack of %-20u %10lld %12.1f\n", t_cards, t_size, t_rates[t_rates.size() / 2]);
  return 0;
}
