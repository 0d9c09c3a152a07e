// The message path's engine-wide state and the pieces of it that are not
// members of KyObject: the front- and back-script lists, the send to the
// front scripts, the script-bit test, the name and text operations of an
// object that the base class does not declare, and the hooks that fill the
// screen's and the script language's calls into the object model.
//
// Rules kept here:
// - a send answers kKyExecStatusNotHandled before saving anything while messages are locked, an
//   exit to top unwinds, or the target is internal, has no parent, or is
//   disabled under the browse tool (the disabled test skipped for senders
//   that handle errors themselves);
// - along the path kKyExecStatusPass and kKyExecStatusNotHandled go on,
//   anything else stops it; a message once passed answers kKyExecStatusPass
//   even when nothing after the pass took it;
// - private handlers are never run by the path;
// - a failed send is reported by posting "errorDialog", never by showing
//   anything; without a user interface one line goes to standard error.
//
// Main thread, script fiber only.
#ifndef KY_OBJECTS_MESSAGE_PATH_H
#define KY_OBJECTS_MESSAGE_PATH_H

#include <cstdint>

#include "core/list_node.h"
#include "core/ring.h"
#include "core/screen_types.h"
#include "core/string_slice.h"
#include "script/exec_status.h"
#include "script/handler.h"
#include "script/debug_state.h"
#include "script/global_settings.h"
#include "script/keyword_codes.h"
#include "script/script_calls.h"

struct KyName;
class KyObject;
class KyStack;
class KyEvalContext;
class KyParameter;

// One entry of the front- or back-script ring. Removing a script only sets
// the disabled flag; the event loop purges disabled entries later.
class KyScriptListEntry : public KyListNode {
 public:
  KyScriptListEntry() : object(nullptr), disabled(0) {}
  KyObject *object;
  uint8_t disabled;
};

// The rings own their entries.
extern KyRing<KyScriptListEntry> Kyfrontscripts;
extern KyRing<KyScriptListEntry> Kybackscripts;

// The object a send is addressed to, while it runs.
extern KyObject *Kytarget;

// Sends to each enabled front script without passing on: the first status
// other than kKyExecStatusPass and kKyExecStatusNotHandled answers; a pass
// is not undone by a later kKyExecStatusNotHandled.
KyExecStatus KySendToFrontScripts(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters);

// Sets the disabled flag of the first entry of the object in the ring.
void KyScriptListRemove(const KyRing<KyScriptListEntry> &p_list, KyObject *p_object);
// The same in the front- and the back-script ring.
void KyScriptListsRemoveObject(KyObject *p_object);

// The parsed script has a message handler of that name that is not
// private, or a before or after handler of it.
bool KyScriptHandlesMessage(KyHandlerList *p_list, KyName *p_message);

// Name and id texts (kKyPropertyName to kKyPropertyLongId) into the context; false for any other
// code or when memory runs out. A stack's long name and long id are the
// stack's own (KyStack::getlongnameprop).
bool KyObjectGetNameProp(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &r_value);
// The same texts built by the object base alone, whatever the class.
bool KyObjectGetBaseNameProp(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &r_value);
// The expression text evaluated with the object as the running object;
// false (and the fixed text "Error parsing expression\n") when it does not
// parse or fails.
bool KyObjectEvalExpression(KyObject *p_object, const KyStringSlice &p_text, KyEvalContext &x_context);
// Asks the current card of the object's stack for a script editor.
void KyObjectEditScript(KyObject *p_object, const KyStringSlice &p_position);

// Sends a message with at most one text parameter (null: none) as the
// object's message operation does with change-default and send on; answers
// the status.
uint32_t KyMessagePathSendText(KyObject *p_target, KyName *p_name, const char *p_parameter);
// A new parameter chain holding one or two texts (copied; null ends them),
// which the caller frees with KyParameterFreeList.
bool KyMessagePathNewTextParameters(const char *p_first, const char *p_second, KyParameter *&r_parameters);


// Calls of commands and script functions go along the message path.
class KyMessagePathCalls : public KyScriptCalls {
 public:
  uint32_t callcommand(KyCommandCall &p_call, KyEvalContext &x_context) override;
  uint32_t callfunction(KyFunctionCall &p_call, KyEvalContext &x_context) override;
};

#endif
