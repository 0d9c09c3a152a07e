// The installer start-up, in the order engine initialisation relies on:
// folders, the image cache, the capsule (project stack, auxiliary stacks,
// checksum), the start-up scripts, home and default stack, the stack's
// preparation, "startUp", and opening the stack unless a handler quit or
// failed.
#include "installer/startup.h"

#include <cstring>

#include "core/seam.h"
#include "core/cstring.h"
#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "images/brushes.h"
#include "images/image_rep.h"
#include "installer/capsule_project.h"
#include "installer/internal_command.h"
#include "installer/mode_hooks.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "platform/host/elf_sections.h"
#include "services/files.h"

namespace {

char *s_start_folder = nullptr;
char *s_engine_folder = nullptr;
// Weak, so a project stack deleted by a script is not answered afterwards.
KyObjectHandle *s_project_stack = nullptr;

void SetFolders() {
  KyMemoryFree(s_start_folder);
  KyMemoryFree(s_engine_folder);
  s_start_folder = KySystemGetCurrentFolder();
  const char *t_path = Kyenginepath != nullptr ? Kyenginepath : "";
  uint32_t t_slash;
  if (KyCStringLastIndexOfChar(t_path, '/', t_slash))
    KyCStringCloneSubstring(t_path, t_slash, s_engine_folder);
  else
    KyCStringClone("", s_engine_folder);
}

// An error nothing caught in "startUp" fails the installation: the run
// ends with status 1 instead of waiting on the sockets, timers or lookups
// the handler left behind, which shut-down closes. The stack still gets
// "shutDown", as at every end.
void EndFailedRun() {
  KyObject *t_card = KySeam<KyScreenServices>().getdefaultcard();
  if (t_card != nullptr) KySeam<KyScreenServices>().send(t_card, Kyname_shutDown, nullptr);
  if (Kyexitcode == 0) Kyexitcode = 1;
  Kyquit = 1;
}

// The start-up scripts run in the project stack once the whole capsule has
// been read and its checksum checked, so no script of a damaged capsule
// runs. Their outcome is not examined; a script that deletes the stack ends
// the run of those after it.
void RunStartupScripts(KyInstallerCapsuleState &x_state) {
  KyObjectHandle *t_stack = x_state.project_stack->gethandle();
  for (uint32_t i = 0; i < x_state.startup_scripts.count(); i++) {
    if (t_stack == nullptr || !t_stack->exists()) break;
    const char *t_text = x_state.startup_scripts.get(i);
    t_stack->get()->doscript(KyStringSliceMake(t_text, static_cast<uint32_t>(strlen(t_text))));
  }
  KyObjectHandleRelease(t_stack);
}

}  // namespace

const uint8_t *KyInstallerFindSection(const char *p_name, uint64_t &r_length) {
  const uint8_t *t_bytes = nullptr;
  if (!KyHostElfFindOwnSection(p_name, t_bytes, r_length)) {
    r_length = 0;
    return nullptr;
  }
  return t_bytes;
}

const char *KyInstallerGetStartFolder() { return s_start_folder; }

const char *KyInstallerGetEngineFolder() { return s_engine_folder; }

KyStack *KyInstallerGetProjectStack() {
  if (s_project_stack == nullptr || !s_project_stack->exists()) return nullptr;
  return static_cast<KyStack *>(s_project_stack->get());
}

void KyInstallerSetProjectStack(KyStack *p_stack) {
  KyObjectHandleRelease(s_project_stack);
  s_project_stack = p_stack != nullptr ? p_stack->gethandle() : nullptr;
}

void KyInstallerStartupReset() {
  KyMemoryFree(s_start_folder);
  KyMemoryFree(s_engine_folder);
  s_start_folder = s_engine_folder = nullptr;
  KyInstallerSetProjectStack(nullptr);
}

uint32_t KyInstallerStartupWithSection(const uint8_t *p_section, uint64_t p_length) {
  SetFolders();
  KyStack *t_project;
  {
    KyScopedRestore<const char *> t_engine_path(Kyenginepath);
    KyImageRepCacheInitialize();

    KyInstallerCapsuleState t_state = {};
    if (!KyInstallerReadCapsule(p_section, p_length, Kyenginepath, t_state)) {
      KyInstallerCapsuleStateFree(t_state);
      return kKyModeStartupFailure;
    }
    t_project = t_state.project_stack;
    KyInstallerSetProjectStack(t_project);
    RunStartupScripts(t_state);
    KyInstallerCapsuleStateFree(t_state);

    t_project = KyInstallerGetProjectStack();
    if (t_project == nullptr) {
      if (Kyresult != nullptr)
        Kyresult->setstring(KyStringSliceFromCString("project stack deleted by startup script"));
      return kKyModeStartupFailure;
    }
    Kyhomestack = t_project;
    Kydefaultstack = t_project;
  }

  t_project->openforsubstacks(false);
  if (Kyscreen != nullptr) Kyscreen->resetcursors();
  KyImageInitializeBrushes();

  bool t_failed_before = Kyuncaughterror;
  KyDispatcherStartup(true);
  if (Kyquit == 0 && Kyuncaughterror && !t_failed_before) EndFailedRun();

  // A "startUp" handler may have deleted it (destroyed only later) or quit.
  t_project = KyInstallerGetProjectStack();
  // In its window when there is a user interface, else windowless.
  if (Kyquit == 0 && t_project != nullptr)
    t_project->openrect(t_project->getrect(), kKyStackModeCurrent, nullptr, 0, 0);
  return kKyModeStartupSuccess;
}

uint32_t KyModeStartup(KyDispatcher *) {
  KyInternalInstallVerbs();
  uint64_t t_length = 0;
  const uint8_t *t_section = KyInstallerFindSection(".project", t_length);
  if (t_section == nullptr) {
    if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(kKyInstallerCorrupted));
    return kKyModeStartupFailure;
  }
  return KyInstallerStartupWithSection(t_section, t_length);
}

bool KyModeGetStartupError(const char *&r_caption, char *&r_text) {
  r_caption = kKyInstallerStartupErrorCaption;
  if (Kyresult != nullptr && Kyresult->getvalue().hasstring()) {
    KyStringSlice t_text = Kyresult->getvalue().getstring();
    // An empty text is no reason.
    if (t_text.length > 0) return KyCStringCloneSubstring(t_text.chars, t_text.length, r_text);
  }
  return KyCStringClone(kKyInstallerUnknownReason, r_text);
}
