/*
 * Searches for a usable locale once per process and remembers the answer, a failed search
 * included. Installed names are tried first; after that a German locale is compiled into a
 * temporary folder that an exit handler removes.
 */
#include "support/comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool HasCommaPoint(const char *p_name) {
  // Copied, because a later setlocale call may overwrite the string it returned.
  std::string t_saved = setlocale(LC_NUMERIC, nullptr);
  bool t_ok = setlocale(LC_NUMERIC, p_name) != nullptr && strcmp(localeconv()->decimal_point, ".") != 0;
  setlocale(LC_NUMERIC, t_saved.c_str());
  return t_ok;
}

std::string s_folder;

void RemoveFolder() {
  if (!s_folder.empty()) (void)!system(("rm -rf " + s_folder).c_str());
}

}  // namespace

const char *KyTestCommaLocale() {
  static const char *s_found = nullptr;
  static bool s_tried = false;
  if (s_tried) return s_found;
  s_tried = true;
  for (const char *t_name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
    if (HasCommaPoint(t_name)) return s_found = t_name;
  }
  char t_folder[] = "/tmp/ky-locale-XXXXXX";
  if (mkdtemp(t_folder) == nullptr) return nullptr;
  s_folder = t_folder;
  atexit(RemoveFolder);
  std::string t_command = std::string("localedef -i de_DE -f UTF-8 ") + t_folder + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (system(t_command.c_str()) != 0) return nullptr;
  // Set before the probe below, since setlocale looks for the compiled locale there, and left set
  // for later calls.
  setenv("LOCPATH", t_folder, 1);
  if (HasCommaPoint("de_DE.UTF-8")) return s_found = "de_DE.UTF-8";
  return nullptr;
}
