// The mode hooks: the fixed questions the runtime asks of its build mode
// wherever modes differ. This build is the installer mode, and these are its
// answers. Another mode replaces the set as a whole, so every hook keeps its
// name and form even where this mode answers a constant.
//
// Conventions: property hooks answer a KyExecStatus, and kKyExecStatusNotHandled
// lets the caller go on with its own handling; this mode answers it to all
// of them. Notification hooks return nothing and are empty here. The remote
// dialog hooks serve modes whose dialogs are not the engine's own; this one
// has native dialogs (KyModeHasNativeUI), so they are empty.
//
// Main thread only.
#ifndef KY_INSTALLER_MODE_HOOKS_H
#define KY_INSTALLER_MODE_HOOKS_H

#include <cstdint>
#include <memory>

#include "core/screen_types.h"
#include "script/exec_status.h"
#include "script/keyword_codes.h"

class KyDispatcher;
class KyStack;
class KyObject;
class KyEvalContext;
class KyStatement;
class KyExpression;
class KyObjectInputStream;
class KyObjectOutputStream;
struct KyStream;
struct KyName;

// Statuses of the mode's start-up.
enum : uint32_t {
  kKyModeStartupSuccess = 0,
  kKyModeStartupFailure = 2,
};

// Execution error of the do command's browser form.
enum : uint16_t {
  kKyErrorModeNoBrowser = 702,
};

// The result a refused save leaves.
inline constexpr char kKyModeCannotSaveProject[] = "can't save into installer";

// Program entry and start-up.
// Ties the process to its parent's console; here the standard streams are
// inherited already, so there is nothing to attach.
void KyModeAttachConsole();
void KyModePreInitialize();
// The last step of engine initialisation (installer/startup.h); on failure
// the result holds the reason.
uint32_t KyModeStartup(KyDispatcher *p_dispatcher);
// The caption and text of the start-up failure report. The caption is a
// constant; the text is a new C string (KyMemoryFree it): the result's text
// when the result holds text, else "unknown reason". False only when out of
// memory.
bool KyModeGetStartupError(const char *&r_caption, char *&r_text);
// The program path becomes $0 and the first start-up stack entry.
bool KyModeShouldRecordExecutableArgument();
// Stack files named on the command line are not opened at start-up.
bool KyModeShouldOpenArgumentStacks();
// Whether the dispatcher's start-up send should try to hand the command
// line to a running instance: only when the default stack's script has a
// "relaunch" message handler (looked up, not run). r_name is the default
// stack's name (not retained), null without a default stack.
bool KyModeHandleRelaunch(KyName *&r_name);

// Properties: first chances, all declined (10).
KyExecStatus KyModeGetStackProperty(KyStack *p_stack, KyPropertyCode p_which, KyEvalContext &r_value);
KyExecStatus KyModeSetStackProperty(KyStack *p_stack, KyPropertyCode p_which, KyEvalContext &p_value);
KyExecStatus KyModeGetObjectProperty(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &r_value);
KyExecStatus KyModeGetGlobalProperty(KyPropertyCode p_which, KyEvalContext &r_value);
KyExecStatus KyModeSetGlobalProperty(KyPropertyCode p_which, KyEvalContext &p_value);
// Hands the two global property hooks to the script language
// (script/mode_properties.h). Once, at engine start-up.
void KyModeInstallScriptProperties();

// Factories for codes the engine's own factories do not know: "_internal"
// (55) is a KyInternal; every other code, and every function code, none.
std::unique_ptr<KyStatement> KyModeNewCommand(KyStatementCode p_code);
std::unique_ptr<KyExpression> KyModeNewFunction(KyFunctionCode p_code);

// Fixed answers.
// "installer".
const char *KyModeGetEnvironment();
// The engine path up to (not including) its last "/", as the context's
// value; empty without a "/". False when out of memory.
bool KyModeGetResourcesFolder(KyEvalContext &r_value);
// The dispatcher's project stack may not be saved: the result becomes "can't
// save into installer" and the answer is 2; any other stack 0.
uint32_t KyModeCheckStackSave(KyStack *p_stack);
// Scripts are parsed when set exactly when there is a script.
bool KyModeCanCompileScript(bool p_has_script);
bool KyModeHandleMessageBoxPut();
bool KyModeSkipsStackFilePreamble();
// A path of the mode's own for a stack file: none (null), the engine
// resolves it.
char *KyModeResolveStackFilePath(const char *p_path);
bool KyModeProjectStackOwnsStacks();
bool KyModeCanAccessHost(const char *p_host);
// The do command's browser form: kKyErrorModeNoBrowser at the position, and
// the answer is false.
bool KyModeDebugDo(const char *p_script, uint16_t p_line, uint16_t p_column);
// Encrypting a text through the mode: not offered, false.
bool KyModeEncryptText(KyEvalContext &x_value);
bool KyModeHasNativeUI();
bool KyModeRunsModalLoop();
bool KyModeDestroysPlayerWindow();
bool KyModeIsDpiAware();
bool KyModeFeedsRandomEvents();

// Windows.
// The window of the default stack, else that of the top stack; null when
// neither has one.
KyWindow KyModeGetDialogOwner();
// The native handle in the stack's window record; null without a window.
KyNativeWindow KyModeGetStackWindowHandle(KyStack *p_stack);
KyNativeWindow KyModeGetPlayerParentWindow(KyStack *p_stack);
// The screen's geometry of the stack's window; false without a window or a
// screen.
bool KyModeGetStackWindowRect(KyStack *p_stack, KyRectangle &r_rect);
void KyModeFocusStackWindow(KyStack *p_stack);
void KyModeSetStackCursor(KyStack *p_stack, KyCursor *p_cursor);
void KyModeResetCursors();
void KyModeActivateIme(KyStack *p_stack, bool p_on);
void KyModeCancelImeComposition(KyStack *p_stack, bool p_keep);

// Objects and streams the engine makes through the mode. False (and null)
// when memory runs out.
bool KyModeNewStack(KyStack *&r_stack);
// False also for a stack that cannot be copied whole yet
// (KyStack::cancopy).
bool KyModeCloneStack(KyStack *p_stack, KyStack *&r_copy);
bool KyModeNewObjectInputStream(KyStream *p_stream, uint32_t p_length, KyObjectInputStream *&r_reader);
bool KyModeNewObjectOutputStream(KyStream *p_stream, KyObjectOutputStream *&r_writer);
bool KyModeGetArraySaveFlag();
bool KyModeGetArrayLoadFlag();
void KyModeSetArrayLoadFlag(bool p_flag);
// Straight through to the stream; stream statuses.
int KyModeWriteStringBytes(const void *p_bytes, uint32_t p_count, KyStream *p_stream);
// In: the count wanted; out: the count read.
int KyModeReadStringBytes(void *r_bytes, uint32_t &x_count, KyStream *p_stream);

// The mode's bounce hooks of the internal command: nothing in this mode.
void KyModeBounce();
void KyModeBounceCancel();

// Notifications, all empty in this mode.
void KyModeNotifyStackLoaded(KyStack *p_stack);
void KyModeNotifyStackWindowTaken(KyStack *p_stack, KyStack *p_other);
void KyModeNotifyStackWindowSynced(KyStack *p_stack);
void KyModeNotifyStackRectChanged(KyStack *p_stack);
void KyModeNotifyModalLoopEnded(KyStack *p_stack);
void KyModeNotifyMenuOpened(KyObject *p_menu);
void KyModeNotifyMenuClosed(KyObject *p_menu);
void KyModeNotifyObjectDeleted(KyObject *p_object);
void KyModeNotifyWaitRound();
void KyModeNotifyTooltipShown(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height, const char *p_font,
                              uint16_t p_size, const char *p_text);
void KyModeNotifyTooltipClosed();
// The remote dialog hooks: a flattened description of a system dialog.
void KyModeRemoteFileDialog(const char *p_title, const char *p_prompt, const char *p_filter, const char *p_initial,
                            uint32_t p_options);
void KyModeRemoteFileDialogEx(const char *p_title, const char *p_prompt, const char *const *p_types,
                              uint32_t p_type_count, const char *p_initial, uint32_t p_options);
void KyModeRemoteColorDialog(const char *p_title, uint32_t p_red, uint32_t p_green, uint32_t p_blue);
void KyModeRemotePrintDialog(const char *p_title, uint32_t p_options);
void KyModeRemotePageSetupDialog(const char *p_title, uint32_t p_options);

#endif
