#include "program/engine_start.h"

#include <cstdio>
#include <cstdlib>

#include "core/cstring.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/error_list.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "installer/mode_hooks.h"
#include "platform/host/program_path.h"
#include "program/engine_init.h"
#include "program/wiring.h"
#include "services/engine_services.h"
#include "text/fonts.h"

// The counters are 16-bit: arguments past what they can count are ignored
// rather than wrapping onto $0.
constexpr uint16_t kMaximumScriptArguments = 32767;

void KyScriptArgumentAdd(const char *p_text) {
  if (Kyscriptargumentcount >= kMaximumScriptArguments) return;
  char *t_name;
  if (!KyCStringFormat(t_name, "$%d", static_cast<int>(Kyscriptargumentcount))) return;
  KyOwnedBlock<char> t_owned_name(t_name);
  Kyscriptargumentcount++;
  KyVariable *t_variable;
  if (KyVariableEnsureGlobalWithCString(t_name, t_variable))
    t_variable->getvalue().setstring(KyStringSliceFromCString(p_text));

  size_t t_count = static_cast<size_t>(Kystartupstackcount);
  if (KyMemoryResizeArray(t_count + 1, Kystartupstacks, t_count)) {
    Kystartupstacks[Kystartupstackcount] = p_text;
    Kystartupstackcount++;
  }
}

static bool IsOption(const char *p_argument, const char *p_short, const char *p_long) {
  return KyCStringEqual(p_argument, p_short) || KyCStringEqual(p_argument, p_long);
}

static bool Fail(const char *p_format) {
  fprintf(stderr, p_format, Kyenginepath != nullptr ? Kyenginepath : "");
  return false;
}

// A value that must be there and must not look like another option.
static bool HasValue(int p_index, int p_count, char **p_arguments) {
  return p_index + 1 < p_count && p_arguments[p_index + 1][0] != '-';
}

static bool ReadOptions(int p_count, char **p_arguments) {
  for (int i = 1; i < p_count; i++) {
    const char *t_argument = p_arguments[i];
    if (IsOption(t_argument, "-d", "-display")) {
      if (!HasValue(i, p_count, p_arguments)) return Fail("%s: bad display name\n");
      Kydisplayname = p_arguments[++i];
    } else if (IsOption(t_argument, "-f", "-files")) {
      Kynofiles = true;
      Kysecuritymask = kKySecurityMaskAll;
    } else if (IsOption(t_argument, "-g", "-geometry")) {
      // Whatever follows is taken as the geometry and ignored.
      if (i + 1 >= p_count) return Fail("%s: bad geometry\n");
      i++;
    } else if (IsOption(t_argument, "-m", "-mmap")) {
      Kymmap = false;
    } else if (IsOption(t_argument, "-n", "-nopixmaps")) {
      Kyscreennopixmaps = true;
    } else if (IsOption(t_argument, "-x", "-xftoff")) {
      Kyxft = false;
    } else if (IsOption(t_argument, "-s", "-sharedoff")) {
      Kysharedoff = true;
    } else if (IsOption(t_argument, "+s", "+sharedon")) {
      Kysharedon = true;
    } else if (IsOption(t_argument, "-u", "-ui")) {
      Kynoui = true;
    } else if (IsOption(t_argument, "-v", "-visualed")) {
      uint32_t t_id;
      if (!HasValue(i, p_count, p_arguments) ||
          !KyNumberParseUInt32(KyStringSliceFromCString(p_arguments[i + 1]), t_id))
        return Fail("%s: bad visual id\n");
      Kyvisualid = t_id;
      i++;
    } else if (t_argument[0] != '\0') {
      KyScriptArgumentAdd(t_argument);
    }
  }
  return true;
}

bool KyEngineStartReadArguments(int p_count, char **p_arguments) {
  // The program's own path, absolute: argument 0 may be a bare name found
  // through PATH, or relative to a folder the script may leave.
  static char *s_program_path;
  KyMemoryFree(s_program_path);
  s_program_path = KyHostProgramPath(p_arguments[0]);
  Kyenginepath = s_program_path != nullptr ? s_program_path : p_arguments[0];
  if (KyModeShouldRecordExecutableArgument()) KyScriptArgumentAdd(p_arguments[0]);
  if (!ReadOptions(p_count, p_arguments)) return false;
  KyVariable *t_count;
  if (KyVariableEnsureGlobalWithCString("$#", t_count)) t_count->getvalue().setnumber(Kyscriptargumentcount);
  return true;
}

// The system layer may report through the error lists and the result while
// it starts, so it gets temporary ones; initialisation makes the real ones.
static void StartSystemLayer() {
  KyErrorListsCreate();
  KyVariableCreate(Kyresult);
  KySystemInitialize();
  KyErrorListsDestroy();
  KyVariableFree(Kyresult);
  Kyresult = nullptr;
}

bool KyEngineStart(int p_count, char **p_arguments, char **p_environment) {
  // Every layer's hooks and services, before anything can ask for them.
  KyProgramWire();

  // The frame of this routine marks the top of the stack recursion is measured from.
  Kystackbase = __builtin_frame_address(0);
  if (Kyerrnolocation == nullptr) KyErrnoRecordLocation();

  if (!KyNameTableInitialize() || !KyNamesInitialize()) return false;
  KyFontInitialize();
  KyFontTableInitialize();

  Kyswapbytes = true;
  Kytruestring = KyStringSliceFromCString("true");
  Kyfalsestring = KyStringSliceFromCString("false");

  StartSystemLayer();

  if (!KyEngineStartReadArguments(p_count, p_arguments)) return false;

  if (!KyEngineInitialize(p_count, p_arguments, p_environment)) return false;

  // This mode never opens the stacks named on the command line; opening them
  // is the dispatcher's, which a mode that does must bring.
  if (Kystartupstackcount > 0 && KyModeShouldOpenArgumentStacks())
    fprintf(stderr, "KyEngineStart: ERROR argument stacks cannot be opened\n");
  return true;
}
