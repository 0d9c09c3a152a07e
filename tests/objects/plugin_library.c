/* A plug-in library as small as one can be: it says on standard error that
   it was loaded, so a test can tell a real load from a failed one. */
#include <unistd.h>

__attribute__((constructor)) static void PluginLoaded(void) {
  static const char kText[] = "plugin library constructor ran\n";
  (void)!write(2, kText, sizeof(kText) - 1);
}

int KyTestPluginAnswer(void) { return 42; }
