/*
 * Lets the script language reach stacks, cards, controls and custom properties through one
 * installed interface object. Script code calls the virtual methods of KyScriptObjectModel, and
 * each one here forwards to the object concerned or to an engine global such as Kydefaultstack.
 * The adapter has no fields of its own, so what it answers depends on the objects and globals at
 * the moment of the call. KyObjectsInstallScriptModel has to run before script code can reach the
 * objects this way.
 */
#include "objects/script_object_model.h"

#include "core/eval_context.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/parent_script.h"
#include "objects/stack.h"
#include "script/chunk_forms.h"
#include "script/debugger.h"
#include "script/object_model.h"

namespace {

// A stack is first swapped for its current card, then the type is tested again, so a stack without
// a current card, a null object and a control all give null. The cast is made only after the type
// code has proved it.
KyCard *CardOf(KyObject *p_object) {
  if (p_object != nullptr && p_object->gettype() == kKyObjectTypeStack)
    p_object = static_cast<KyStack *>(p_object)->getcurrentcard();
  return p_object != nullptr && p_object->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(p_object)
                                                                          : nullptr;
}

class ObjectModel final : public KyScriptObjectModel {
 public:
  KyStack *defaultstack() override { return Kydefaultstack; }

  void setdefaultstack(KyStack *p_stack) override {
    Kydefaultstack = p_stack;
    Kyhomestack = p_stack;
  }

  // A given starting stack does the search itself. Without one the dispatcher is asked, and it
  // takes a KyName, so a temporary name is made and released again before returning. Failing to
  // make the name looks the same to the caller as finding no stack.
  KyStack *findstack(KyStack *p_from, const KyStringSlice &p_name) override {
    if (p_from != nullptr) return p_from->findstackbyname(p_name);
    if (Kydispatcher == nullptr) return nullptr;
    KyName *t_name = nullptr;
    if (!KyNameCreateWithSlice(p_name, t_name)) return nullptr;
    KyStack *t_stack = Kydispatcher->findstackbyname(t_name);
    KyNameRelease(t_name);
    return t_stack;
  }

  KyName *stackname(KyStack *p_stack) override { return p_stack->getname(); }
  KyWindow stackwindow(KyStack *p_stack) override { return p_stack->getwindow(); }
  KyObject *currentcard(KyStack *p_stack) override { return p_stack->getcurrentcard(); }

  // The execution status is narrowed to a bool: anything other than normal comes back as false,
  // here and in setstackprop.
  bool getstackprop(KyStack *p_stack, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) override {
    return p_stack->getprop(0, p_which, r_value, p_effective) == kKyExecStatusNormal;
  }

  bool setstackprop(KyStack *p_stack, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) override {
    return p_stack->setprop(0, p_which, p_value, p_effective) == kKyExecStatusNormal;
  }

  bool stackhasimage(KyStack *p_stack, uint32_t p_id) override {
    return p_stack != nullptr && p_stack->findobjectbyid(kKyObjectTypeImage, p_id) != nullptr;
  }

  KyObject *findgroup(KyStack *p_stack, KyName *p_name) override {
    return p_stack->getcontrolbyname(kKyObjectTypeGroup, p_name);
  }

  bool recentcards(KyPropertyCode p_which, KyEvalContext &r_value) override {
    // With no recent card list the value is emptied and the call still succeeds, so a script reads
    // empty instead of getting an error.
    if (Kyrecentcards != nullptr) return Kyrecentcards->getnames(p_which, nullptr, r_value);
    r_value.clear();
    return true;
  }

  uint16_t stacksinusecount() override { return Kystacksinusecount; }
  // The index is used as it comes, so callers keep it below stacksinusecount(): with a count of 2,
  // only 0 and 1 may be asked for.
  KyStack *stackinuse(uint16_t p_index) override { return Kystacksinuse[p_index]; }

  KyStack *stackof(KyObject *p_object) override { return p_object->getstack(); }
  bool isgroup(KyObject *p_object) override { return p_object->gettype() == kKyObjectTypeGroup; }

  bool getname(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &r_value) override {
    return KyObjectGetNameProp(p_object, p_which, r_value);
  }

  KyExecStatus send(KyObject *p_object, KyName *p_message, KyParameter *p_parameters) override {
    return p_object->message(p_message, p_parameters, false, true, false);
  }

  KyObject *behaviorobject(KyParentScriptUse *p_use) override { return KyParentScriptUseObject(p_use); }

  // A handle got here is given back through releasehandle.
  KyObjectHandle *gethandle(KyObject *p_object) override { return p_object->gethandle(); }
  KyObject *handleobject(KyObjectHandle *p_handle) override { return p_handle->get(); }
  void releasehandle(KyObjectHandle *p_handle) override { KyObjectHandleRelease(p_handle); }

  KyName *customsetname(KyObject *p_object) override { return KyObjectGetCustomPropSetName(p_object); }

  KyExecStatus getcustomprop(KyObject *p_object, KyEvalContext &x_context, KyName *p_set, KyName *p_prop) override {
    return KyObjectGetCustomProp(p_object, x_context, p_set, p_prop);
  }

  KyExecStatus setcustomprop(KyObject *p_object, KyEvalContext &x_context, KyName *p_set, KyName *p_prop) override {
    return KyObjectSetCustomProp(p_object, x_context, p_set, p_prop);
  }

  // A stack is counted by its current card. When no card can be found the count keeps its starting
  // value of 0, which the caller can't tell from a card with no matching controls.
  uint32_t countoncard(KyObject *p_object, uint32_t p_type, uint32_t p_qualifier) override {
    KyCard *t_card = CardOf(p_object);
    uint32_t t_count = 0;
    if (t_card != nullptr) t_card->count(p_type, p_qualifier, nullptr, t_count, false);
    return t_count;
  }

  // Does nothing when the stack has no current card or the card has no field, and the caller isn't
  // told.
  void setfirstfieldtext(KyStack *p_stack, KyEvalContext &p_value) override {
    if (p_stack->getcurrentcard() == nullptr) return;
    KyCard *t_card = static_cast<KyCard *>(p_stack->getcurrentcard());
    KyControl *t_field = t_card->getchild(kKyChunkFormFirst, KyStringSliceMake("", 0), kKyObjectTypeField,
                                          kKyCardQualifierNone);
    if (t_field != nullptr) t_field->setprop(0, kKyPropertyText, p_value, false);
  }
};

// Static storage keeps the installed pointer valid for as long as the program runs.
ObjectModel s_model;

}  // namespace

void KyObjectsInstallScriptModel() {
  KyScriptObjectModelInstall(&s_model);
}
