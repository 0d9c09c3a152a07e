// The installer mode's answers. The start-up and its failure text are in
// installer/startup.cpp, the internal command in installer/internal_command.cpp.
#include "installer/mode_hooks.h"

#include "core/cstring.h"
#include "core/engine_start.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "installer/startup.h"
#include "objects/stack.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/mode_properties.h"
#include "script/statement.h"

namespace {

// The window a stack shows in, when it is a real one (the windowless screen
// hands out a token that names nothing).
KyWindow RealWindowOf(KyStack *p_stack) {
  // A null stack, a stack without a window and the windowless token all become null, so callers
  // need one test. The token must not get through, because KyModeGetStackWindowHandle reads a
  // field of the window.
  if (p_stack == nullptr) return nullptr;
  KyWindow t_window = p_stack->getwindow();
  return t_window == kKyWindowlessWindow ? nullptr : t_window;
}

}  // namespace

// ---------------------------------------------------------------------------
// Program entry and start-up

void KyModeAttachConsole() {}

void KyModePreInitialize() {}

bool KyModeShouldRecordExecutableArgument() { return true; }

bool KyModeShouldOpenArgumentStacks() { return false; }

// True only when the default stack has a message handler for the relaunch name. r_name is filled
// before that is known, so it can hold a name although the answer is false; callers must go by the
// return value.
bool KyModeHandleRelaunch(KyName *&r_name) {
  r_name = nullptr;
  if (Kydefaultstack == nullptr) return false;
  r_name = Kydefaultstack->getname();
  return Kyname_relaunch != nullptr && Kydefaultstack->findhandler(kKyHandlerKindMessage, Kyname_relaunch) != nullptr;
}

// ---------------------------------------------------------------------------
// Properties

KyExecStatus KyModeGetStackProperty(KyStack *, KyPropertyCode, KyEvalContext &) { return kKyExecStatusNotHandled; }

// Like the other property hooks here, it answers "not handled" for every code and leaves the value
// alone. A property added for this mode would have to be caught before that answer.
KyExecStatus KyModeSetStackProperty(KyStack *, KyPropertyCode, KyEvalContext &) { return kKyExecStatusNotHandled; }

KyExecStatus KyModeGetObjectProperty(KyObject *, KyPropertyCode, KyEvalContext &) { return kKyExecStatusNotHandled; }

KyExecStatus KyModeGetGlobalProperty(KyPropertyCode, KyEvalContext &) { return kKyExecStatusNotHandled; }

KyExecStatus KyModeSetGlobalProperty(KyPropertyCode, KyEvalContext &) { return kKyExecStatusNotHandled; }

namespace {

// The global property hooks as the script language asks for them.
class ModeProperties final : public KyModeProperties {
 public:
  // Forwards to the free function, so a change made there reaches the script language without a
  // second edit here.
  KyExecStatus getglobal(KyPropertyCode p_which, KyEvalContext &r_value) override {
    return KyModeGetGlobalProperty(p_which, r_value);
  }
  KyExecStatus setglobal(KyPropertyCode p_which, KyEvalContext &p_value) override {
    return KyModeSetGlobalProperty(p_which, p_value);
  }
};

// Has static lifetime because KyModeInstallScriptProperties hands out its address.
ModeProperties s_mode_properties;

}  // namespace

void KyModeInstallScriptProperties() { KyModePropertiesInstall(&s_mode_properties); }

// ---------------------------------------------------------------------------
// Factories

std::unique_ptr<KyStatement> KyModeNewCommand(KyStatementCode p_code) {
  // "_internal" is the one statement this mode adds. Its verbs come from the table that
  // KyInternalInstallVerbs sets; any other code gets null.
  if (p_code == kKyStatementInternal) return KyMakeOwned<KyInternal>();
  return nullptr;
}

std::unique_ptr<KyExpression> KyModeNewFunction(KyFunctionCode) { return nullptr; }

// ---------------------------------------------------------------------------
// Fixed answers

const char *KyModeGetEnvironment() { return "installer"; }

// The folder is the engine's path up to its last slash, without the slash: "/opt/app/setup" has it
// at index 8 and gives "/opt/app". A path with no slash, or no path at all, gives an empty text
// and still counts as success; only a failed copy answers false.
bool KyModeGetResourcesFolder(KyEvalContext &r_value) {
  const char *t_path = Kyenginepath != nullptr ? Kyenginepath : "";
  uint32_t t_slash;
  if (!KyCStringLastIndexOfChar(t_path, '/', t_slash)) {
    r_value.setstaticcstring("");
    return true;
  }
  return r_value.copychars(t_path, t_slash);
}

uint32_t KyModeCheckStackSave(KyStack *p_stack) {
  // Null is tested on its own first: if there were no project stack, a null p_stack would
  // otherwise compare equal to it and be refused.
  if (p_stack == nullptr || p_stack != KyInstallerGetProjectStack()) return 0;
  if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(kKyModeCannotSaveProject));
  // Only the project stack gets this answer, with the reason left in the result; every other stack
  // gets 0.
  return 2;
}

bool KyModeCanCompileScript(bool p_has_script) { return p_has_script; }

bool KyModeHandleMessageBoxPut() { return false; }

bool KyModeSkipsStackFilePreamble() { return false; }

char *KyModeResolveStackFilePath(const char *) { return nullptr; }

bool KyModeProjectStackOwnsStacks() { return false; }

bool KyModeCanAccessHost(const char *) { return false; }

// The text is not run. The error carries the caller's line and column, so it points at the
// statement in the script.
bool KyModeDebugDo(const char *, uint16_t p_line, uint16_t p_column) {
  KyExecErrorAdd(kKyErrorModeNoBrowser, p_line, p_column);
  return false;
}

bool KyModeEncryptText(KyEvalContext &) { return false; }

bool KyModeHasNativeUI() { return true; }

bool KyModeRunsModalLoop() { return true; }

bool KyModeDestroysPlayerWindow() { return true; }

bool KyModeIsDpiAware() { return true; }

bool KyModeFeedsRandomEvents() { return false; }

// ---------------------------------------------------------------------------
// Windows

KyWindow KyModeGetDialogOwner() {
  // The top stack has no home of its own yet, so the default stack is the
  // only candidate.
  return RealWindowOf(Kydefaultstack);
}

// Zero stands for "no real window", so callers need not know about the windowless token.
KyNativeWindow KyModeGetStackWindowHandle(KyStack *p_stack) {
  KyWindow t_window = RealWindowOf(p_stack);
  return t_window != nullptr ? t_window->handle : 0;
}

KyNativeWindow KyModeGetPlayerParentWindow(KyStack *p_stack) { return KyModeGetStackWindowHandle(p_stack); }

// On false r_rect is left as the caller had it and must not be read as an answer.
bool KyModeGetStackWindowRect(KyStack *p_stack, KyRectangle &r_rect) {
  KyWindow t_window = RealWindowOf(p_stack);
  if (t_window == nullptr || Kyscreen == nullptr) return false;
  return Kyscreen->getwindowgeometry(t_window, r_rect);
}

// A request for a stack without a real window, or made before there is a screen, is dropped
// silently; the cursor and input method hooks below do the same.
void KyModeFocusStackWindow(KyStack *p_stack) {
  KyWindow t_window = RealWindowOf(p_stack);
  if (t_window != nullptr && Kyscreen != nullptr) Kyscreen->setinputfocus(t_window);
}

void KyModeSetStackCursor(KyStack *p_stack, KyCursor *p_cursor) {
  KyWindow t_window = RealWindowOf(p_stack);
  if (t_window != nullptr && Kyscreen != nullptr) Kyscreen->setcursor(t_window, p_cursor);
}

void KyModeResetCursors() {
  if (Kyscreen != nullptr) Kyscreen->resetcursors();
}

// The screen switches the input method on for a window; switching it off
// is its clear operation.
void KyModeActivateIme(KyStack *p_stack, bool p_on) {
  KyWindow t_window = RealWindowOf(p_stack);
  if (t_window == nullptr || Kyscreen == nullptr) return;
  if (p_on)
    Kyscreen->activateime(t_window);
  else
    Kyscreen->clearime(t_window);
}

// Keeping the composition means doing nothing. Otherwise it is dropped by the same clear operation
// that switches the input method off in KyModeActivateIme.
void KyModeCancelImeComposition(KyStack *p_stack, bool p_keep) {
  if (p_keep) return;
  KyWindow t_window = RealWindowOf(p_stack);
  if (t_window != nullptr && Kyscreen != nullptr) Kyscreen->clearime(t_window);
}

// ---------------------------------------------------------------------------
// Objects and streams

bool KyModeNewStack(KyStack *&r_stack) {
  r_stack = KyNew<KyStack>();
  return r_stack != nullptr;
}

// Whether the stack can be copied is asked before the copy is built, since the constructor cannot
// return a refusal. r_copy is null after each kind of failure: no stack, a stack that cannot be
// copied, or no new object.
bool KyModeCloneStack(KyStack *p_stack, KyStack *&r_copy) {
  r_copy = nullptr;
  if (p_stack == nullptr || !KyStack::cancopy(*p_stack)) return false;
  r_copy = KyNew<KyStack>(*p_stack);
  return r_copy != nullptr;
}

// Nothing here keeps the new reader, so the caller has to see to its end; the writer below is
// handed out in the same way.
bool KyModeNewObjectInputStream(KyStream *p_stream, uint32_t p_length, KyObjectInputStream *&r_reader) {
  r_reader = KyNew<KyObjectInputStream>(p_stream, p_length);
  return r_reader != nullptr;
}

bool KyModeNewObjectOutputStream(KyStream *p_stream, KyObjectOutputStream *&r_writer) {
  r_writer = KyNew<KyObjectOutputStream>(p_stream);
  return r_writer != nullptr;
}

// Saving and loading both answer false and the setter ignores its value, so the two directions
// agree. Changing one alone would make them differ.
bool KyModeGetArraySaveFlag() { return false; }

bool KyModeGetArrayLoadFlag() { return false; }

// The flag a loaded count carries means nothing in this mode.
void KyModeSetArrayLoadFlag(bool) {}

// The bytes go out unchanged, in units of one, and the stream's own status is returned.
// KyModeReadStringBytes is its counterpart: a conversion added to one needs its inverse in the
// other, or stored strings no longer read back.
int KyModeWriteStringBytes(const void *p_bytes, uint32_t p_count, KyStream *p_stream) {
  return KyStreamWrite(p_bytes, 1, p_count, p_stream);
}

int KyModeReadStringBytes(void *r_bytes, uint32_t &x_count, KyStream *p_stream) {
  return KyStreamRead(r_bytes, 1, x_count, p_stream);
}

// ---------------------------------------------------------------------------
// Empty hooks

void KyModeBounce() {}
// The "_internal bounce" and "_internal bounceCancel" statements end in these two empty hooks, so
// work added here would run whenever a script uses them.
void KyModeBounceCancel() {}

// This mode keeps no state about stacks, menus or tooltips that these notices would have to
// update, so they are dropped.
void KyModeNotifyStackLoaded(KyStack *) {}
void KyModeNotifyStackWindowTaken(KyStack *, KyStack *) {}
void KyModeNotifyStackWindowSynced(KyStack *) {}
void KyModeNotifyStackRectChanged(KyStack *) {}
void KyModeNotifyModalLoopEnded(KyStack *) {}
void KyModeNotifyMenuOpened(KyObject *) {}
void KyModeNotifyMenuClosed(KyObject *) {}
void KyModeNotifyObjectDeleted(KyObject *) {}
void KyModeNotifyWaitRound() {}
void KyModeNotifyTooltipShown(int32_t, int32_t, int32_t, int32_t, const char *, uint16_t, const char *) {}
void KyModeNotifyTooltipClosed() {}
// The remote dialog hooks show nothing and return nothing, so a caller cannot tell from the call
// that no dialog appeared.
void KyModeRemoteFileDialog(const char *, const char *, const char *, const char *, uint32_t) {}
void KyModeRemoteFileDialogEx(const char *, const char *, const char *const *, uint32_t, const char *, uint32_t) {}
void KyModeRemoteColorDialog(const char *, uint32_t, uint32_t, uint32_t) {}
void KyModeRemotePrintDialog(const char *, uint32_t) {}
void KyModeRemotePageSetupDialog(const char *, uint32_t) {}
