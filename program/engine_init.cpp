#include "program/engine_init.h"

#include <cstdio>

#include "builtins/object_edit.h"
#include "builtins/regex_cache.h"
#include "controls/audio.h"
#include "core/cstring.h"
#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/numeric.h"
#include "core/printer.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/threads.h"
#include "core/variable.h"
#include "graphics/gfx.h"
#include "images/brushes.h"
#include "installer/mode_hooks.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/dispatcher.h"
#include "objects/externals.h"
#include "objects/group.h"
#include "objects/object.h"
#include "objects/parent_script.h"
#include "objects/script_lists.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/templates.h"
#include "objects/tooltip.h"
#include "objects/text_styles.h"
#include "platform/host/charclass.h"
#include "platform/windows/native_theme.h"
#include "platform/windows/windows_screen.h"
#include "script/debugger.h"
#include "script/global_properties.h"
#include "services/sockets.h"
#include "services/charsets.h"
#include "services/engine_services.h"
#include "services/open_files.h"
#include "script/transfer.h"
#include "text/fonts.h"

// Steps that belong to subsystems still to come. Each marks its place in the
// order; until its subsystem exists there is nothing of its kind to make or
// release.

// The shared image patterns (images).
static void MakeImageList() {}
static void FreeImageList() {}
// One template object per object type, the tooltip stack, and the audio
// start that takes the template clip (object model and controls). The
// stack, group and card templates exist; the other types are still to come.
static void MakeTemplates() {
  KyModeNewStack(Kytemplatestack);
  Kytemplategroup = KyNew<KyGroup>();
  Kytemplatecard = KyNew<KyCard>();
  KyObjectEditMakeTemplates();
}
static void MakeTooltip() { KyTooltipCreate(); }
static void MakeEpsTemplate() {}
template <typename T>
static void DestroyTemplate(T *&x_template) {
  delete x_template;
  x_template = nullptr;
}
static void DestroyTemplatesBeforeScreenClose() {
  DestroyTemplate(Kytemplatestack);
  DestroyTemplate(Kytemplategroup);
  DestroyTemplate(Kytemplatecard);
  KyObjectEditDestroyTemplates();
}
static void DestroyImageAndFieldTemplates() {}
static void DestroyTooltip() { KyTooltipDestroy(); }
// The clipboard, drag and selection boards (window system layer).
static void MakeTransferBoards() {
  if (!KyTransferBoardsCreate()) fprintf(stderr, "qor: out of memory: the transfer boards are missing\n");
}
static void DestroyTransferBoards() { KyTransferBoardsDestroy(); }
// The undo, selection, stack and card lists (object model).
// The open stacks, the stacks to delete, the recent and pushed cards.
static void MakeGlobalLists() {
  KySelectionListsReset();
  KyStackListsInitialize();
  KyCardListsInitialize();
}
// The front and back scripts go too; their objects are gone by now.
static void DestroyGlobalLists() {
  KyScriptListDisableAll(Kyfrontscripts);
  KyScriptListDisableAll(Kybackscripts);
  KyScriptListsPurge();
  KyCardListsFinalize();
  KyStackListsFinalize();
}
// The dispatcher, its default font, and opening it (object model).
static void MakeDispatcher() {
  Kydispatcher = KyNew<KyDispatcher>();
}
// The platform reports itself as Windows 6.0 or later.
static void SetDispatcherDefaultFont() {
  if (Kydispatcher != nullptr) Kydispatcher->setfontattrs("Segoe UI", 12, kKyTextStylePlain);
}
// Opened once, so that its font record exists.
static void OpenDispatcher() {
  if (Kydispatcher != nullptr) Kydispatcher->open();
}
static void DestroyDispatcher() {
  if (Kydispatcher == nullptr) return;
  Kydispatcher->close();
  delete Kydispatcher;
  Kydispatcher = nullptr;
}
// The native theme: none can be loaded, so lookAndFeel keeps its default.
// A theme that does not load is freed: controls then draw themselves.
static void LoadNativeTheme() {
  std::unique_ptr<KyNativeTheme> t_theme(KyNativeThemeCreate());
  if (t_theme == nullptr || !t_theme->load()) return;
  Kytheme = t_theme.release();
  Kylookandfeel = Kytheme->getlookandfeel();
}
static void FreeNativeTheme() {
  if (Kytheme == nullptr) return;
  Kytheme->unload();
  delete Kytheme;
  Kytheme = nullptr;
}
// The link colours get their pixels once the screen is open (global
// properties).
static void AllocateLinkColors() {}
// Open stacks, the selection, objects and stacks deleted by scripts, and
// detached controls (object model).
// The selection and undo lists go while the stacks their objects live in
// are still there.
static void CloseOpenStacks() { KySelectionListsReset(); }
static void DestroyDeletedObjects() { KyObjectsDestroyDeleted(); }
static void DestroyDetachedControls() {}
// Strings of global properties, debugger tables, script lists, visual
// effects, parent scripts and screen cursors (script language, object model,
// graphics, window system layer).
static void FreeGlobalPropertyStrings() { KyGlobalPropertiesReset(); }
static void ClearDebugger() {
  KyBreakpointsClear(nullptr);
  KyWatchesClear();
}
static void DestroyEffects() {}
static void FinalizeParentScripts() { KyParentScriptFinalize(); }
static void FreeScreenCursors() {}
// Open files, the rows of processes and the sockets.
static void CloseFilesProcessesAndSockets() {
  KyFileCloseAll();
  KyProcessKillAll();
  KySocketsFinalize();
}
static void FreeStandardStreams() { KyStreamCloseStandardStreams(); }

void KyEngineMakeEnvironmentGlobals(char **p_environment) {
  if (p_environment == nullptr) return;
  for (char **t_entry = p_environment; *t_entry != nullptr; t_entry++) {
    const char *t_text = *t_entry;
    if (!KyCharIsUpper(static_cast<uint8_t>(t_text[0]))) continue;
    uint32_t t_equals;
    if (!KyCStringFirstIndexOfChar(t_text, '=', t_equals)) t_equals = KyCStringLength(t_text);
    char *t_name;
    if (!KyCStringFormat(t_name, "$%.*s", static_cast<int>(t_equals), t_text)) continue;
    KyOwnedBlock<char> t_owned_name(t_name);
    KyVariable *t_variable;
    if (KyVariableEnsureGlobalWithCString(t_name, t_variable)) {
      const char *t_value = t_text[t_equals] == '=' ? t_text + t_equals + 1 : "";
      // An empty value counts too: its first character is the terminator.
      if (KyCStringEqual(KyNameGetCString(t_variable->getname()), "$KyNOFILES") && t_value[0] != '0') {
        Kynofiles = true;
        Kysecuritymask = kKySecurityMaskAll;
      }
      t_variable->getvalue().setstring(KyStringSliceFromCString(t_value));
    }
  }
}

// The stack file type tells apart files saved by this runtime.
static const char *StackFileTypeFor(const char *p_engine_path) {
  const char *t_name = p_engine_path != nullptr ? p_engine_path : "";
  uint32_t t_slash;
  if (KyCStringLastIndexOfChar(t_name, '/', t_slash)) t_name += t_slash + 1;
  if (KyCStringLength(t_name) >= 3 && KyMemoryCompareCaseless(t_name, "qor", 3) == 0) return "KaloRSTK";
  return "KyRDMSTK";
}

static bool MakeScreen() {
  if (Kynoui) {
    Kyscreen = KyNew<KyScreen>();
    if (Kyscreen == nullptr) return false;
  } else {
    Kyscreen = KyScreenCreate();
    if (Kyscreen == nullptr || !Kyscreen->open()) return false;
    AllocateLinkColors();
  }
  return true;
}

bool KyEngineInitialize(int, char **, char **p_environment) {
  KyErrorListsCreate();

  KyVariableCreateWithCString("Kyresult", Kyresult);
  KyVariableCreateWithCString("Kyurlresult", Kyurlresult);
  KyVariableCreateWithCString("Kydialogdata", Kydialogdata);

  KyNumericInitialize();
  KyGfxInitialize();
  KySslReset();

  KyWorkerThreadInitialize();
  KyTaskPoolInitialize();
  KyRenderLocksCreate();

  MakeImageList();

  if (KyVariableEnsureGlobal(Kyname_msg, Kymsgvariable)) Kymsgvariable->setflag(kKyVariableFlagMessageBox);
  KyVariableEnsureGlobal(Kyname_each, Kyeachvariable);

  KyEngineMakeEnvironmentGlobals(p_environment);

  MakeTemplates();
  MakeTooltip();
  MakeTransferBoards();
  MakeGlobalLists();

  KyCStringClone("", Kyvideoclipplayer);
  KyCStringClone("ttxtTEXT", Kyfiletype);
  KyCStringClone(StackFileTypeFor(Kyenginepath), Kystackfiletype);
  KyCStringClone("baud=9600 parity=N data=8 stop=1", Kyserialcontrolstring);

  MakeDispatcher();
  KyPixelScaleInit();

  if (!MakeScreen()) return false;

  SetDispatcherDefaultFont();
  OpenDispatcher();
  MakeEpsTemplate();

  if (Kyscreen != nullptr) {
    Kysystemfileselector = Kyscreen->hasfeature(kKyScreenFeatureFileDialogs);
    Kysystemcolorselector = Kyscreen->hasfeature(kKyScreenFeatureColorDialog);
    Kysystemprintselector = Kyscreen->hasfeature(kKyScreenFeaturePrintDialogs);
  }

  LoadNativeTheme();

  if (Kyscreen != nullptr) Kyprinter = Kyscreen->createprinter();
  Kysystemprinter = Kyprinter;
  if (Kyprinter != nullptr) Kyprinter->setdefaults();

  if (Kyresult != nullptr) Kyresult->clear();

  return KyModeStartup(Kydispatcher) == kKyModeStartupSuccess;
}

static void FreeString(char *&x_string) {
  KyMemoryFree(x_string);
  x_string = nullptr;
}

static void FreeVariable(KyVariable *&x_variable) {
  KyVariableFree(x_variable);
  x_variable = nullptr;
}

int32_t KyEngineFinalize() {
  if (!Kynoui && Kyscreen != nullptr) {
    Kyscreen->disablebackdrop(false);
    Kyscreen->disablebackdrop(true);
  }

  CloseOpenStacks();
  KyAudioClipPlayingStop();
  if (Kyrecording) KyRecordSoundStop();

  // From here on no message is sent.
  Kylockmessages = true;

  KyProcessKillAll();
  // Data the engine put on the clipboard must outlive it.
  if (Kyscreen != nullptr) Kyscreen->flushclipboard();

  DestroyDeletedObjects();
  DestroyTooltip();
  FreeGlobalPropertyStrings();
  CloseFilesProcessesAndSockets();
  DestroyDetachedControls();
  DestroyDispatcher();

  DestroyTemplatesBeforeScreenClose();
  KyImageFinalizeBrushes();
  if (Kyscreen != nullptr) Kyscreen->close(true);
  DestroyImageAndFieldTemplates();

  DestroyGlobalLists();
  FreeStandardStreams();
  FreeImageList();

  FreeVariable(Kyresult);
  FreeVariable(Kyurlresult);
  FreeVariable(Kydialogdata);

  ClearDebugger();

  // msg and each are globals and go with the list.
  KyVariableDestroyGlobals();
  Kymsgvariable = nullptr;
  Kyeachvariable = nullptr;

  KyRegexCacheFlush();
  KyErrorListsDestroy();

  DestroyTransferBoards();
  FreeString(Kyvideoclipplayer);
  FreeString(Kyfiletype);
  FreeString(Kystackfiletype);
  FreeString(Kyserialcontrolstring);

  // A job to a destination still open at the end has its own printer.
  if (Kyprinter != Kysystemprinter) delete Kysystemprinter;
  delete Kyprinter;
  Kyprinter = nullptr;
  Kysystemprinter = nullptr;
  KySslFinalize();
  KySystemCharsetsFinalize();

  DestroyEffects();
  FreeNativeTheme();

  if (KyModeHasNativeUI()) FreeScreenCursors();

  delete Kyscreen;
  Kyscreen = nullptr;

  KyExternalFinalizeAll();
  // After the screen: its wait polls the signal pipe.
  KySystemFinalize();

  KyMemoryFree(Kystartupstacks);
  Kystartupstacks = nullptr;
  Kystartupstackcount = 0;
  FinalizeParentScripts();
  KyFontTableFinalize();
  KyFontFinalize();
  KyNamesFinalize();
  KyNameTableFinalize();
  KyGfxFinalize();
  KyWorkerThreadFinalize();
  KyTaskPoolFinalize();
  KyRenderLocksRelease();

  Kyuncaughterror = false;
  return Kyexitcode;
}
