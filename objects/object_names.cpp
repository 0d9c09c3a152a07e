// Object names and ids as scripts see them, the "errorDialog" report of a
// failed send, and script text run or evaluated inside an object.
//
// Rules kept here:
// - an unnamed object is called by its abbreviated id ("button id 1003");
// - a group placed directly on a stack is a "bkgnd" in long names and ids;
// - objects without a parent are the templates: "the templateButton";
// - the report is queued, never sent, so its handler runs after the failing
//   chain has ended; the error lists are empty afterwards;
// - text run in an object gets a handler list of its own: the object's
//   script locals are not visible to it.

#include <cstdio>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/handler_list.h"

namespace {

enum : uint32_t { kTypeWordSize = 64 };

bool IsNamed(KyObject *p_object) {
  return p_object->getname() != nullptr && !KyNameIsEmpty(p_object->getname());
}

// The type word, with the "card" or "bkgnd" prefix of HyperCard addressing.
void TypeWord(KyObject *p_object, char (&r_word)[kTypeWordSize]) {
  const char *t_type = p_object->gettypename();
  KyObject *t_parent = p_object->getparent();
  KyStack *t_stack = p_object->getstack();
  if (t_parent != nullptr && p_object->gettype() > kKyObjectTypeControl && t_stack != nullptr && t_stack->hcaddressing()) {
    snprintf(r_word, sizeof(r_word), "%s %s", t_parent->gettype() == kKyObjectTypeGroup ? "bkgnd" : "card", t_type);
    return;
  }
  snprintf(r_word, sizeof(r_word), "%s", t_type);
}

// A group directly on a stack is a background.
const char *LevelWord(KyObject *p_object, const char *p_type_word) {
  KyObject *t_parent = p_object->getparent();
  if (p_object->gettype() == kKyObjectTypeGroup && t_parent != nullptr && t_parent->gettype() == kKyObjectTypeStack)
    return "bkgnd";
  return p_type_word;
}

bool AppendId(KyEvalContext &x_value, const char *p_word, uint32_t p_id, bool p_of) {
  char t_buffer[kTypeWordSize + 32];
  snprintf(t_buffer, sizeof(t_buffer), p_of ? "%s id %u of " : "%s id %u", p_word, p_id);
  return x_value.appendcstring(t_buffer);
}

bool AppendQuotedName(KyEvalContext &x_value, const char *p_word, KyName *p_name, bool p_of) {
  return x_value.appendcstring(p_word) && x_value.appendcstring(" \"") &&
         x_value.appendslice(KyNameGetSlice(p_name)) && x_value.appendcstring(p_of ? "\" of " : "\"");
}

// The parent's long name or long id appended; a stack answers its own.
bool AppendParentName(KyEvalContext &x_value, KyObject *p_parent, KyPropertyCode p_which) {
  KyEvalContext t_parent;
  bool t_ok;
  if (p_parent->gettype() != kKyObjectTypeStack)
    t_ok = KyObjectGetNameProp(p_parent, p_which, t_parent);
  else
    t_ok = p_parent->getstack()->getlongnameprop(p_which, t_parent);
  return t_ok && t_parent.ensurestring() && x_value.appendslice(t_parent.getstring());
}

// A copy of a list's text as a C string; null when empty or out of memory.
char *CopyListText(KyErrorList *p_list) {
  if (p_list == nullptr || p_list->isempty()) return nullptr;
  KyStringSlice t_text = p_list->gettext();
  return KyCStringDuplicateChars(t_text.chars, t_text.length);
}

// The text wrapped as a temporary handler of the object; null when it does
// not parse.
std::unique_ptr<KyHandlerList> ParseWrapped(KyObject *p_object, const char *p_before, const KyStringSlice &p_text,
                                            const char *p_after) {
  KyEvalContext t_script;
  if (!t_script.appendcstring(p_before) || !t_script.appendslice(p_text) || !t_script.appendcstring(p_after))
    return nullptr;
  const uint32_t t_length = t_script.getstring().length;
  KyOwnedBlock<char> t_text(KyCStringDuplicateChars(t_script.getstring().chars, t_length));
  if (t_text == nullptr) return nullptr;
  std::unique_ptr<KyHandlerList> t_list = KyMakeOwned<KyHandlerList>();
  if (t_list == nullptr || !t_list->parse(p_object, KyStringSliceMake(t_text.get(), t_length))) return nullptr;
  return t_list;
}

KyHandler *MessageHandler(KyHandlerList *p_list, KyName *p_name) {
  KyHandler *t_handler = nullptr;
  if (p_name == nullptr || p_list->findhandler(kKyHandlerKindMessage, p_name, t_handler) != kKyExecStatusNormal)
    return nullptr;
  return t_handler;
}

const char kExpressionError[] = "Error parsing expression\n";

}  // namespace

bool KyObjectGetNameProp(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &r_value) {
  // A stack's long forms are its own: they name its file, not its parent.
  if ((p_which == kKyPropertyLongName || p_which == kKyPropertyLongId) &&
      p_object->gettype() == kKyObjectTypeStack)
    return p_object->getstack()->getlongnameprop(p_which, r_value);
  return KyObjectGetBaseNameProp(p_object, p_which, r_value);
}

bool KyObjectGetBaseNameProp(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &r_value) {
  if (p_which < kKyPropertyName || p_which > kKyPropertyLongId) return false;
  char t_word[kTypeWordSize];
  TypeWord(p_object, t_word);
  KyObject *t_parent = p_object->getparent();
  uint32_t t_id = p_object->getid();
  bool t_named = IsNamed(p_object);
  r_value.setempty();
  switch (p_which) {
    case kKyPropertyName:
    case kKyPropertyAbbreviatedName:
      return t_named ? AppendQuotedName(r_value, t_word, p_object->getname(), false)
                     : AppendId(r_value, t_word, t_id, false);
    case kKyPropertyShortName:
      return t_named ? r_value.appendslice(KyNameGetSlice(p_object->getname())) : AppendId(r_value, t_word, t_id, false);
    case kKyPropertyLongName: {
      const char *t_level = LevelWord(p_object, t_word);
      if (t_parent == nullptr)
        return t_named ? AppendQuotedName(r_value, t_level, p_object->getname(), false)
                       : AppendId(r_value, t_level, t_id, false);
      bool t_ok = t_named ? AppendQuotedName(r_value, t_level, p_object->getname(), true)
                          : AppendId(r_value, t_level, t_id, true);
      return t_ok && AppendParentName(r_value, t_parent, kKyPropertyLongName);
    }
    case kKyPropertyAbbreviatedId:
      return AppendId(r_value, t_word, t_id, false);
    case kKyPropertyLongId: {
      if (t_parent == nullptr) {
        char t_template[kTypeWordSize + 16];
        snprintf(t_template, sizeof(t_template), "the template%s", t_word);
        if (t_template[12] >= 'a' && t_template[12] <= 'z') t_template[12] = static_cast<char>(t_template[12] - 32);
        return r_value.appendcstring(t_template);
      }
      return AppendId(r_value, LevelWord(p_object, t_word), t_id, true) &&
             AppendParentName(r_value, t_parent, kKyPropertyLongId);
    }
    default:  // id and short id
      r_value.setnumber(t_id);
      return true;
  }
}

void KyObject::reporterror() {
  char *t_parse = nullptr;
  if (Kyparseerrors != nullptr && !Kyparseerrors->isempty()) {
    KyObject *t_failing = Kyerrorobject != nullptr ? Kyerrorobject : this;
    KyEvalContext t_id;
    if (KyObjectGetNameProp(t_failing, kKyPropertyLongId, t_id))
      Kyparseerrors->add(1, 0, 0, t_id.getstring());
    else
      Kyparseerrors->addsimple(1, 0, 0);
    t_parse = CopyListText(Kyparseerrors);
    Kyparseerrors->clear();
  }
  if (Kyerrorobject == nullptr) Kyerrorobject = this;
  KyObject *t_receiver = Kyerrorreportobject != nullptr ? Kyerrorreportobject : Kyerrorobject;
  char *t_exec = CopyListText(Kyexecerrors);
  bool t_posted = false;
  if (Kyscreen != nullptr && Kyname_errorDialog != nullptr)
    t_posted = Kyscreen->postmessage(t_receiver, Kyname_errorDialog, t_exec != nullptr ? t_exec : "", t_parse) != 0;
  // Nothing to queue on: the error must not vanish silently.
  if (!t_posted) fprintf(stderr, "errorDialog could not be posted: %s\n", t_exec != nullptr ? t_exec : "");
  KyMemoryFree(t_exec);
  KyMemoryFree(t_parse);
  if (Kyexecerrors != nullptr) Kyexecerrors->clear();
  Kyerrorobject = nullptr;
}

KyExecStatus KyObject::doscript(const KyStringSlice &p_text) {
  std::unique_ptr<KyHandlerList> t_list;
  {
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    t_list = ParseWrapped(this, "on message\n", p_text, "\nend message\n");
  }
  KyHandler *t_handler = t_list != nullptr ? MessageHandler(t_list.get(), Kyname_message) : nullptr;
  if (t_handler == nullptr) return kKyExecStatusError;
  KyScopedRestore<KyObject *> t_target(Kytarget, this);
  KyEvalContext t_context(this, t_list.get(), t_handler);
  KyExecStatus t_status;
  {
    KyScopedRestore<bool> t_lock(Kylockerrordialogs, true);
    t_status = t_handler->exec(t_context, nullptr);
  }
  // Gone before the context and the target are given back.
  t_list.reset();
  if (t_status == kKyExecStatusNormal) return kKyExecStatusNormal;
  if (Kyexecerrors != nullptr) Kyexecerrors->clear();
  return kKyExecStatusError;
}

bool KyObjectEvalExpression(KyObject *p_object, const KyStringSlice &p_text, KyEvalContext &x_context) {
  std::unique_ptr<KyHandlerList> t_list = ParseWrapped(p_object, "on eval\nreturn ", p_text, "\nend eval\n");
  KyHandler *t_handler = t_list != nullptr ? MessageHandler(t_list.get(), Kyname_eval) : nullptr;
  if (t_handler == nullptr) {
    x_context.setstaticcstring(kExpressionError);
    return false;
  }
  KyHandlerList *t_saved_list = x_context.gethandlerlist();
  KyHandler *t_saved_handler = x_context.gethandler();
  // The text runs as the object's, whoever's context carries it.
  KyObject *t_saved_object = x_context.getobject();
  KyParentScriptUse *t_saved_use = x_context.getparentscriptuse();
  x_context.setobject(p_object);
  x_context.setparentscriptuse(nullptr);
  x_context.sethandlerlist(t_list.get());
  x_context.sethandler(t_handler);
  bool t_ok;
  {
    KyScopedRestore<KyObject *> t_target(Kytarget, p_object);
    KyScopedRestore<bool> t_lock(Kylockerrordialogs, true);
    KyExecStatus t_status = t_handler->exec(x_context, nullptr);
    t_ok = t_status == kKyExecStatusNormal && Kyresult != nullptr && Kyresult->getvalue().fetch(x_context, true);
    if (!t_ok) x_context.setstaticcstring(kExpressionError);
  }
  x_context.sethandlerlist(t_saved_list);
  x_context.sethandler(t_saved_handler);
  x_context.setobject(t_saved_object);
  x_context.setparentscriptuse(t_saved_use);
  return t_ok;
}

void KyObjectEditScript(KyObject *p_object, const KyStringSlice &p_position) {
  KyStack *t_stack = p_object->getstack();
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  KyEvalContext t_id;
  if (t_card == nullptr || Kyname_editScript == nullptr || !KyObjectGetNameProp(p_object, kKyPropertyLongId, t_id) ||
      !t_id.ensurestring())
    return;
  // The long id's text lives in the context while the message runs.
  if (p_position.length == 0)
    t_card->messagewithstring(Kyname_editScript, t_id.getstring());
  else
    t_card->messagewithtwostrings(Kyname_editScript, t_id.getstring(), p_position);
}
