#include "program/entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/cstring.h"
#include "core/engine_init.h"
#include "core/entry.h"
#include "core/globals.h"
#include "core/memory.h"
#include "installer/mode_hooks.h"
#include "platform/host/cmdline.h"
#include "platform/host/fiber.h"
#include "program/engine_init.h"
#include "program/engine_start.h"
#include "services/elevated_helper.h"
#include "services/files.h"

extern char **environ;

namespace {

struct StartupRecord {
  int32_t count;
  char **arguments;
  char **environment;
  bool success;
};

// The routine of the start-up fiber.
void EngineFiberMain(void *p_record) {
  KyErrnoRecordLocation();
  StartupRecord *t_record = static_cast<StartupRecord *>(p_record);
  t_record->success = KyEngineStart(t_record->count, t_record->arguments, t_record->environment);
  KyFiberExitTo(Kymainfiber);
}

static KyFiber *MakeLoopFiber(uint32_t p_reserve) {
  return KyFiberCreate(kKyFiberCommitSize, p_reserve, KyLoopFiberMain, nullptr);
}

}  // namespace

// Start-up failure.

void KyStartupFailed() {
  const char *t_caption = "Initialization Error";
  char *t_text = nullptr;
  KyModeGetStartupError(t_caption, t_text);
  KyOwnedBlock<char> t_owned(t_text);
  fprintf(stderr, "%s: %s\n", t_caption, t_text != nullptr ? t_text : "unknown reason");
  t_owned.reset();
  exit(-1);
}

// The entry.

static bool IsElevatedHelperCommandLine(int argc, char **argv) {
  return argc == 2 && KyCStringLength(argv[1]) == kKyElevatedHelperArgumentLength &&
         KyCStringEqualPrefix(argv[1], KY_ELEVATED_HELPER_PREFIX, kKyElevatedHelperPrefixLength);
}

// The executable's own path; the name it was started by when the system
// cannot say.
static char *GetProgramPath(const char *p_fallback) {
  char t_buffer[4096];
  ssize_t t_length = readlink("/proc/self/exe", t_buffer, sizeof(t_buffer) - 1);
  char *t_path = nullptr;
  if (t_length > 0)
    KyCStringCloneSubstring(t_buffer, static_cast<uint32_t>(t_length), t_path);
  else
    KyCStringClone(p_fallback != nullptr ? p_fallback : "", t_path);
  return t_path;
}

// The system hands over UTF-8; scripts see native 8-bit text. Text that is
// not UTF-8, or holds a character the native set lacks, stays as it came.
static char *ToEngineText(char *p_text) {
  char *t_converted = nullptr;
  if (p_text == nullptr || !KySystemPathFromHost(p_text, t_converted)) return p_text;
  // The host form gives way to the converted one.
  KyOwnedBlock<char> t_host(p_text);
  return t_converted;
}

static char *ArgumentAsEngineText(char *p_argument) {
  char *t_converted = nullptr;
  if (!KySystemPathFromHost(p_argument, t_converted)) return p_argument;
  return t_converted;
}

// A snapshot of the environment's entries, null-terminated; the strings stay
// where the system keeps them.
static char **CollectEnvironment() {
  size_t t_count = 0;
  while (environ != nullptr && environ[t_count] != nullptr) t_count++;
  char **t_array;
  if (!KyMemoryNewArray(t_count + 1, t_array)) return nullptr;
  for (size_t i = 0; i < t_count; i++) t_array[i] = environ[i];
  t_array[t_count] = nullptr;
  return t_array;
}

int KyEntry(int argc, char **argv) {
  if (IsElevatedHelperCommandLine(argc, argv)) return KyElevatedSlaveRun(argv[0], argv[1]);

  KyModeAttachConsole();
  KyModePreInitialize();

  // Paths inside the runtime use "/", so a backslash given on the command
  // line reads as a slash.
  for (int i = 1; i < argc; i++) KyCommandLineConvertBackslashes(argv[i]);
  Kycommandline = KyEntryJoinCommandLine(argc, argv);

  char *t_program_path = ToEngineText(GetProgramPath(argc > 0 ? argv[0] : nullptr));
  int t_count = argc > 0 ? argc : 1;
  char **t_arguments;
  if (t_program_path == nullptr || !KyMemoryNewArray(static_cast<size_t>(t_count) + 1, t_arguments)) exit(-1);
  t_arguments[0] = t_program_path;
  for (int i = 1; i < argc; i++) t_arguments[i] = ArgumentAsEngineText(argv[i]);
  t_arguments[t_count] = nullptr;

  char **t_environment = CollectEnvironment();
  if (t_environment == nullptr) exit(-1);

  Kymainfiber = KyFiberConvertThread();
  if (Kymainfiber == nullptr) exit(-1);

  StartupRecord t_record = {t_count, t_arguments, t_environment, false};
  KyFiber *t_startup = KyFiberCreate(kKyFiberCommitSize, Kyfiberstacksize, EngineFiberMain, &t_record);
  if (t_startup == nullptr) exit(-1);
  KyFiberSwitch(t_startup);
  KyFiberDelete(t_startup);
  if (!t_record.success) KyStartupFailed();

  if (!KyEntryRunScriptFibers(MakeLoopFiber)) exit(-1);

  // The frame of this routine marks the top of the stack recursion is measured from.
  Kystackbase = __builtin_frame_address(0);
  KyErrnoRecordLocation();
  int t_exit_code = KyEngineFinalize();

  KyMemoryFree(t_environment);
  for (int i = 1; i < argc; i++)
    if (t_arguments[i] != argv[i]) KyMemoryFree(t_arguments[i]);
  KyMemoryFree(t_arguments);
  KyMemoryFree(t_program_path);
  KyMemoryFree(Kycommandline);
  Kycommandline = nullptr;
  KyFiberConvertToThread();
  Kymainfiber = nullptr;
  return t_exit_code;
}
