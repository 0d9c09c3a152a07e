/*
 * Holds the pointer to the installed object model and a built-in empty model that stands in until
 * one is installed. Callers reach either through KyScriptObjects, which returns a reference, so
 * they need no null test at start-up. The choice is made anew on each call, so a reference taken
 * before the installation keeps pointing at the empty model.
 */
#include "script/object_model.h"

#include "core/assert.h"
#include "core/eval_context.h"

namespace {

// Answers as an object model with nothing in it.
class EmptyObjectModel final : public KyScriptObjectModel {
 public:
  KyStack *defaultstack() override { return nullptr; }
  void setdefaultstack(KyStack *) override {}
  KyStack *findstack(KyStack *, const KyStringSlice &) override { return nullptr; }
  KyName *stackname(KyStack *) override { return nullptr; }
  KyWindow stackwindow(KyStack *) override { return nullptr; }
  KyObject *currentcard(KyStack *) override { return nullptr; }
  bool getstackprop(KyStack *, KyPropertyCode, KyEvalContext &, bool) override { return false; }
  bool setstackprop(KyStack *, KyPropertyCode, KyEvalContext &, bool) override { return false; }
  bool stackhasimage(KyStack *, uint32_t) override { return false; }
  KyObject *findgroup(KyStack *, KyName *) override { return nullptr; }
  // An empty list is a success here: false would tell the caller that memory ran out. getname
  // below follows the same rule.
  bool recentcards(KyPropertyCode, KyEvalContext &r_value) override {
    r_value.clear();
    return true;
  }
  // A count of 0 goes with the null answer of stackinuse, so a loop over the count asks for no
  // stack.
  uint16_t stacksinusecount() override { return 0; }
  KyStack *stackinuse(uint16_t) override { return nullptr; }
  KyStack *stackof(KyObject *) override { return nullptr; }
  bool isgroup(KyObject *) override { return false; }
  bool getname(KyObject *, KyPropertyCode, KyEvalContext &r_value) override {
    r_value.clear();
    return true;
  }
  KyExecStatus send(KyObject *, KyName *, KyParameter *) override { return kKyExecStatusNotHandled; }
  KyObject *behaviorobject(KyParentScriptUse *) override { return nullptr; }
  KyObjectHandle *gethandle(KyObject *) override { return nullptr; }
  KyObject *handleobject(KyObjectHandle *) override { return nullptr; }
  void releasehandle(KyObjectHandle *) override {}
  KyName *customsetname(KyObject *) override { return nullptr; }
  // Custom property access fails with an error, unlike send, which reports the message as not
  // handled.
  KyExecStatus getcustomprop(KyObject *, KyEvalContext &, KyName *, KyName *) override {
    return kKyExecStatusError;
  }
  KyExecStatus setcustomprop(KyObject *, KyEvalContext &, KyName *, KyName *) override {
    return kKyExecStatusError;
  }
  uint32_t countoncard(KyObject *, uint32_t, uint32_t) override { return 0; }
  void setfirstfieldtext(KyStack *, KyEvalContext &) override {}
};

EmptyObjectModel s_empty;
// Null until KyScriptObjectModelInstall sets it, which is what selects s_empty.
KyScriptObjectModel *s_model = nullptr;

}  // namespace

void KyScriptObjectModelInstall(KyScriptObjectModel *p_model) {
  // Once: a second model would leave objects of the first one in scripts.
  KY_ASSERT(s_model == nullptr || s_model == p_model);
  s_model = p_model;
}

KyScriptObjectModel &KyScriptObjects() { return s_model != nullptr ? *s_model : s_empty; }
