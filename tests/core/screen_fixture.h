// A windowless screen driven by a clock the test sets, with hooks that record
// what the screen delivers and sends. Objects are stand-ins the hooks
// understand; the screen only ever passes them back.
#ifndef KY_TESTS_CORE_SCREEN_FIXTURE_H
#define KY_TESTS_CORE_SCREEN_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/screen_hooks.h"
#include "support/hook_override.h"

struct TestObject {
  std::string long_id;
  KyRectangle rect;
  std::vector<KyRectangle> moves;
};

inline KyObject *AsObject(TestObject &p_object) { return reinterpret_cast<KyObject *>(&p_object); }
inline TestObject *AsTest(KyObject *p_object) { return reinterpret_cast<TestObject *>(p_object); }

struct Delivery {
  KyObject *target;
  std::string name;
  std::string parameter;
  double time;
};

class ScreenFixture : public ::testing::Test {
 public:
  // The slots SetUp replaces, put back when the test is done.
  KyHookOverrides m_hooks;

  static ScreenFixture *s_current;

  double clock = 1000.0;
  std::vector<double> sleeps;
  std::vector<Delivery> deliveries;
  std::vector<Delivery> sends;
  bool quitting = false;
  bool messages_locked = false;
  KyObject *default_card = nullptr;
  std::string result;
  KyScreen *screen = nullptr;

  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyNamesInitialize());
    s_current = this;
    m_hooks.set(Kyscreenhooks, KyScreenHooks{});
    m_hooks.set(Kyscreenhooks.gettime, [] { return s_current->clock; });
    // Sleeping is time passing: the whole timeout, as when nothing wakes it.
    m_hooks.set(Kyscreenhooks.waitforsockets, [](double p_timeout, const int *, uint32_t) {
      s_current->sleeps.push_back(p_timeout);
      s_current->clock += p_timeout;
      return false;
    });
    m_hooks.set(Kyscreenhooks.deliver, [](KyObject *p_target, KyName *p_name, KyParameter *) {
      s_current->deliveries.push_back({p_target, KyNameGetCString(p_name), "", s_current->clock});
    });
    m_hooks.set(Kyscreenhooks.send, [](KyObject *p_target, KyName *p_name, const char *p_parameter) -> uint32_t {
      s_current->sends.push_back(
          {p_target, KyNameGetCString(p_name), p_parameter != nullptr ? p_parameter : "", s_current->clock});
      return 1;
    });
    m_hooks.set(Kyscreenhooks.isquitting, [] { return s_current->quitting; });
    m_hooks.set(Kyscreenhooks.aremessageslocked, [] { return s_current->messages_locked; });
    m_hooks.set(Kyscreenhooks.getdefaultcard, [] { return s_current->default_card; });
    m_hooks.set(Kyscreenhooks.setresult, [](const char *p_text) {
      s_current->result = p_text;
      return true;
    });
    m_hooks.set(Kyscreenhooks.getlongid, [](KyObject *p_object, KyEvalContext &r_value) {
      return r_value.copycstring(AsTest(p_object)->long_id.c_str());
    });
    m_hooks.set(Kyscreenhooks.getrect, [](KyObject *p_object) { return AsTest(p_object)->rect; });
    m_hooks.set(Kyscreenhooks.setrect, [](KyObject *p_object, const KyRectangle &p_rect) {
      AsTest(p_object)->rect = p_rect;
      AsTest(p_object)->moves.push_back(p_rect);
    });
    screen = new KyScreen;
    Kyscreen = screen;
  }

  void TearDown() override {
    delete screen;
    Kyscreen = nullptr;
    for (KyName *t_name : names_made) KyNameRelease(t_name);
    names_made.clear();
    s_current = nullptr;
    KyNamesFinalize();
    KyNameTableFinalize();
  }

  KyName *Name(const char *p_text) {
    KyName *t_name = nullptr;
    EXPECT_TRUE(KyNameCreateWithCString(p_text, t_name));
    names_made.push_back(t_name);
    return t_name;
  }

  std::vector<std::string> PendingNames() const {
    std::vector<std::string> t_names;
    for (uint32_t i = 0; i < screen->getmessagecount(); i++)
      t_names.push_back(KyNameGetCString(screen->getmessages()[i].name));
    return t_names;
  }

 private:
  std::vector<KyName *> names_made;
};

inline ScreenFixture *ScreenFixture::s_current = nullptr;

#endif
