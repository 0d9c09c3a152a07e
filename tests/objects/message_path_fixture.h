// A small object tree for message-path tests: a dispatcher with stacks in
// use and back scripts, a stack, a card with background groups, a group and
// a button, each of which may carry a script. The card and dispatcher
// classes come later; the stand-ins here give their steps of the path
// (own part, background groups top down, then the stack; stacks in use
// newest first, then back scripts) so the whole path can be exercised.
#ifndef KY_TESTS_OBJECTS_MESSAGE_PATH_FIXTURE_H
#define KY_TESTS_OBJECTS_MESSAGE_PATH_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/put.h"
#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/variable.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/object_fixture.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/statement.h"
#include "support/script_harness.h"

class PathObject : public KyObject {
 public:
  PathObject(uint32_t p_type, const char *p_type_name) : m_type(p_type), m_type_name(p_type_name) {}
  uint32_t gettype() override { return m_type; }
  const char *gettypename() override { return m_type_name; }

 private:
  uint32_t m_type;
  const char *m_type_name;
};

// A real stack whose step of the path is the base's (no plug-ins, no home
// stack); a test may give it long forms of its own.
class PathStack : public KyStack {
 public:
  KyExecStatus handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                      KyObject *p_pass_from) override {
    return KyObject::handle(p_kind, p_message, p_parameters, p_pass_from);
  }
  bool getlongnameprop(KyPropertyCode p_which, KyEvalContext &r_value) override {
    if (m_long_form == nullptr) return KyStack::getlongnameprop(p_which, r_value);
    return r_value.copycstring(m_long_form);
  }
  const char *m_long_form = nullptr;
};

// The card's step: its own part, its background groups from the top layer
// down (not the one the message came from), then its stack.
class PathCard : public PathObject {
 public:
  PathCard() : PathObject(kKyObjectTypeCard, "card") {}
  KyExecStatus handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                      KyObject *p_pass_from) override {
    KyExecStatus t_status = handleself(p_kind, p_message, p_parameters);
    bool t_passed = t_status == kKyExecStatusPass;
    for (auto it = m_backgrounds.rbegin(); it != m_backgrounds.rend(); ++it) {
      if (t_status != kKyExecStatusPass && t_status != kKyExecStatusNotHandled) break;
      if (*it == p_pass_from) continue;
      t_status = (*it)->handle(p_kind, p_message, p_parameters, nullptr);
      t_passed = t_passed || t_status == kKyExecStatusPass;
    }
    if (p_pass_from != nullptr && getparent() != nullptr &&
        (t_status == kKyExecStatusPass || t_status == kKyExecStatusNotHandled))
      t_status = getparent()->handle(p_kind, p_message, p_parameters, this);
    if (t_passed && t_status == kKyExecStatusNotHandled) t_status = kKyExecStatusPass;
    if (t_status == kKyExecStatusError && Kyerrorobject == nullptr) Kyerrorobject = this;
    return t_status;
  }
  // Bottom layer first.
  std::vector<KyObject *> m_backgrounds;
};

// The dispatcher's step: the stacks in use, newest first, then the back
// scripts. "deleteMe" deletes the target, as the delete command would.
class PathDispatcher : public PathObject {
 public:
  PathDispatcher() : PathObject(kKyObjectTypeObject, "dispatcher") {}
  KyExecStatus handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters, KyObject *) override {
    if (KyNameIsEqualToCString(p_message, "deleteMe") && Kytarget != nullptr) {
      Kytarget->scheduledelete();
      return kKyExecStatusNormal;
    }
    KyExecStatus t_status = kKyExecStatusNotHandled;
    bool t_passed = false;
    for (auto it = m_in_use.rbegin(); it != m_in_use.rend(); ++it) {
      t_status = (*it)->handle(p_kind, p_message, p_parameters, nullptr);
      if (t_status == kKyExecStatusPass) t_passed = true;
      else if (t_status != kKyExecStatusNotHandled) return t_status;
    }
    if (!Kybackscripts.empty()) {
      KyScriptListEntry *t_entry = Kybackscripts.head();
      do {
        if (t_entry->disabled == 0) {
          t_status = t_entry->object->handle(p_kind, p_message, p_parameters, nullptr);
          if (t_status == kKyExecStatusPass) t_passed = true;
          else if (t_status != kKyExecStatusNotHandled) return t_status;
        }
        t_entry = static_cast<KyScriptListEntry *>(t_entry->next());
      } while (t_entry != Kybackscripts.head());
    }
    return t_passed ? kKyExecStatusPass : kKyExecStatusNotHandled;
  }
  std::vector<KyObject *> m_in_use;
};

class MessagePathTest : public ::testing::Test {
 public:
  // A handler that logs "who:message " and then runs p_tail.
  static std::string Logger(const std::string &p_who, const std::string &p_message, const std::string &p_tail = "",
                            const std::string &p_keyword = "on") {
    return p_keyword + " " + p_message + "\nglobal gLog\nput \"" + p_who + ":" + p_message + " \" after gLog\n" +
           p_tail + "\nend " + p_message + "\n";
  }

 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    screen = new KyScreen;
    Kyscreen = screen;

    stack.setparent(&dispatcher);
    stack.setidfield(1001);
    stack.setname("Main");
    card.setparent(&stack);
    card.setidfield(1002);
    background.setparent(&card);
    background.setidfield(1003);
    background.setname("bg");
    card.m_backgrounds.push_back(&background);
    group.setparent(&card);
    group.setidfield(1004);
    group.setname("grp");
    button = new PathObject(kKyObjectTypeButton, "button");
    button->setparent(&group);
    button->setidfield(1005);
    button->setname("btn");
    uint32_t t_id = 2001;
    for (PathObject *t_object : {&front, &in_use, &back, &behavior}) {
      t_object->setparent(&stack);
      t_object->setidfield(t_id++);
    }
    harness.setglobal("gLog", "");
  }

  void TearDown() override {
    Kyfrontscripts.clear();
    Kybackscripts.clear();
    DestroyDeleted();
    if (button != nullptr) DropTestBehavior(*button);
    delete button;
    FinalizeTestBehaviors();
    Kyscreen = nullptr;
    delete screen;
    Kyexittop = false;
    Kylockmessages = false;
    Kynoui = false;
    Kymessagemessages = false;
    Kyerrorobject = nullptr;
    Kyerrorreportobject = nullptr;
    Kytarget = nullptr;
    Kydefaultstack = nullptr;
  }

  void DestroyDeleted() {
    while (!Kyobjectstodelete.empty()) {
      std::unique_ptr<KyObject> t_object = Kyobjectstodelete.take(Kyobjectstodelete.head());
      if (t_object.get() == button) button = nullptr;
    }
  }

  // The button runs the script of `behavior` as its behavior, or none.
  void UseBehavior(bool p_use) {
    DropTestBehavior(*button);
    if (p_use) button->setparentscriptuse(AcquireTestBehavior(button, behavior.getid(), "Main", &behavior));
  }

  static void AddScript(KyRing<KyScriptListEntry> &x_list, KyObject *p_object) {
    std::unique_ptr<KyScriptListEntry> t_entry(new KyScriptListEntry());
    t_entry->object = p_object;
    x_list.append(std::move(t_entry));
  }

  KyName *Name(const char *p_text) {
    KyName *t_name = KyNameLookupWithCString(p_text, true);
    if (t_name == nullptr) {
      KyNameCreateWithCString(p_text, t_name);
      m_names.push_back(t_name);
    }
    return t_name;
  }

  KyExecStatus Send(KyObject *p_target, const char *p_message) {
    return p_target->message(Name(p_message), nullptr, true, false, false);
  }

  std::string Log() { return harness.global("gLog"); }

  // The stand-in objects answer the object model's hooks themselves, over
  // tables holding only what the fixture installs; the program's come back
  // after each test.

  KyScriptHarness harness;
  KyScreen *screen = nullptr;
  PathDispatcher dispatcher;
  PathStack stack;
  PathCard card;
  PathObject background{kKyObjectTypeGroup, "group"};
  PathObject group{kKyObjectTypeGroup, "group"};
  PathObject *button = nullptr;
  PathObject front{kKyObjectTypeButton, "button"};
  PathObject in_use{kKyObjectTypeStack, "stack"};
  PathObject back{kKyObjectTypeButton, "button"};
  PathObject behavior{kKyObjectTypeButton, "button"};
  std::vector<KyName *> m_names;

  ~MessagePathTest() override {
    for (KyName *t_name : m_names) KyNameRelease(t_name);
  }
};

#endif
