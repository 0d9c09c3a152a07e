// The printer list: the CUPS destinations when the CUPS client library can
// be loaded (it is looked up at run time, so the program runs without it),
// else none.
#include <dlfcn.h>

#include "core/eval_context.h"
#include "platform/windows/windows_screen.h"

namespace {

const char kCupsLibrary[] = "libcups.so.2";

// The part of the library's destination record that is read here.
struct CupsOption {
  char *name;
  char *value;
};
struct CupsDestination {
  char *name;
  char *instance;
  int is_default;
  int option_count;
  CupsOption *options;
};
typedef int (*CupsGetDestinations)(CupsDestination **r_destinations);
typedef void (*CupsFreeDestinations)(int p_count, CupsDestination *p_destinations);

struct CupsLibrary {
  bool tried = false;
  CupsGetDestinations get = nullptr;
  CupsFreeDestinations free = nullptr;
};

// Loaded on first use and kept for the run.
CupsLibrary &Cups() {
  static CupsLibrary s_library;
  if (s_library.tried) return s_library;
  s_library.tried = true;
  void *t_module = dlopen(kCupsLibrary, RTLD_NOW | RTLD_LOCAL);
  if (t_module == nullptr) return s_library;
  s_library.get = reinterpret_cast<CupsGetDestinations>(dlsym(t_module, "cupsGetDests"));
  s_library.free = reinterpret_cast<CupsFreeDestinations>(dlsym(t_module, "cupsFreeDests"));
  if (s_library.get == nullptr || s_library.free == nullptr) {
    s_library.get = nullptr;
    s_library.free = nullptr;
    dlclose(t_module);
  }
  return s_library;
}

}  // namespace

// One name a line; an instance of a printer is written "printer/instance",
// the form the print system itself names it by.
void KyWindowsScreen::listprinters(KyEvalContext &r_value) {
  r_value.clear();
  CupsLibrary &t_cups = Cups();
  if (t_cups.get == nullptr) return;
  CupsDestination *t_destinations = nullptr;
  int t_count = t_cups.get(&t_destinations);
  bool t_first = true;
  bool t_done = true;
  for (int i = 0; i < t_count && t_done; i++) {
    const CupsDestination &t_destination = t_destinations[i];
    if (t_destination.name == nullptr) continue;
    t_done = r_value.concatcstring(t_destination.name, kKyConcatDelimiterLineFeed, t_first);
    if (t_done && t_destination.instance != nullptr)
      t_done = r_value.concatcstring("/", kKyConcatDelimiterNone, false) &&
               r_value.concatcstring(t_destination.instance, kKyConcatDelimiterNone, false);
    t_first = false;
  }
  if (t_destinations != nullptr) t_cups.free(t_count, t_destinations);
  if (!t_done) r_value.clear();
}
