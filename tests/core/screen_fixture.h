// A windowless screen driven by a clock the test sets, with screen services
// that record what the screen delivers and sends. Objects are stand-ins the
// services understand; the screen only ever passes them back.
#ifndef KY_TESTS_CORE_SCREEN_FIXTURE_H
#define KY_TESTS_CORE_SCREEN_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/entry.h"
#include "core/event_loop.h"
#include "core/scoped_restore.h"
#include "core/screen_services.h"
#include "core/variable.h"
#include "support/seam_override.h"

// long_id answers getlongid, rect is the current rectangle, and moves keeps each rectangle that
// was set, so a test can check the path as well as the end.
struct TestObject {
  std::string long_id;
  KyRectangle rect;
  std::vector<KyRectangle> moves;
};

// The pointer is only a handle. It must go back through AsTest before its fields are read, as
// there is no KyObject behind it.
inline KyObject *AsObject(TestObject &p_object) { return reinterpret_cast<KyObject *>(&p_object); }
inline TestObject *AsTest(KyObject *p_object) { return reinterpret_cast<TestObject *>(p_object); }

// One recorded call. The name and parameter are copied as strings, so a record stays readable
// after the name or the caller's buffer is gone.
struct Delivery {
  KyObject *target;
  std::string name;
  std::string parameter;
  double time;
};

class ScreenFixture;

// The screen's services over the fixture's clock and records: sleeping is
// time passing, deliveries and sends are recorded, objects are TestObjects.
// Without a parameter maker a text parameter is refused; points map
// unchanged; there is no menu bar, no font file and no socket.
class FixtureScreenServices : public KyScreenServices {
 public:
  explicit FixtureScreenServices(ScreenFixture &p_fixture) : m_fixture(p_fixture) {}
  double gettime() override;
  bool waitforsockets(double p_timeout, const int *, uint32_t) override;
  // Infinity means no socket deadline, so sockets never shorten a wait.
  double checksockettimeouts(double) override { return INFINITY; }
  void deliver(KyObject *p_target, KyName *p_name, KyParameter *) override;
  uint32_t send(KyObject *p_target, KyName *p_name, const char *p_parameter) override;
  KyObject *getdefaultcard() override;
  bool newtextparameters(const char *, const char *, KyParameter *&r_parameters) override {
    r_parameters = nullptr;
    return false;
  }
  void freeparameters(KyParameter *) override {}
  bool getlongid(KyObject *p_object, KyEvalContext &r_value) override {
    return r_value.copycstring(AsTest(p_object)->long_id.c_str());
  }
  KyRectangle getrect(KyObject *p_object) override { return AsTest(p_object)->rect; }
  void setrect(KyObject *p_object, const KyRectangle &p_rect) override {
    AsTest(p_object)->rect = p_rect;
    AsTest(p_object)->moves.push_back(p_rect);
  }
  KyPoint windowtostackloc(KyStack *, KyPoint p_point) override { return p_point; }
  KyPoint stacktowindowloc(KyStack *, KyPoint p_point) override { return p_point; }
  void updatemenubar(bool) override {}
  bool loadfontfile(const char *, void *&r_handle) override {
    r_handle = nullptr;
    return false;
  }
  bool unloadfontfile(const char *, void *) override { return false; }

 protected:
  ScreenFixture &m_fixture;
};

class ScreenFixture : public ::testing::Test {
 public:
  double clock = 1000.0;
  std::vector<double> sleeps;
  std::vector<Delivery> deliveries;
  std::vector<Delivery> sends;
  KyObject *default_card = nullptr;
  KyScreen *screen = nullptr;

  FixtureScreenServices m_services{*this};
  // Declared after m_services, so it is destroyed first and the override is undone while the
  // services still exist.
  KySeamOverride<KyScreenServices> m_use_services{m_services};
  // Quitting and lockMessages are the engine's own flags.
  KyScopedRestore<int32_t> m_keep_quit{Kyquit, 0};
  KyScopedRestore<bool> m_keep_locked{Kylockmessages, false};
  // Holds null until SetUp creates the test's variable. TearDown frees that one before this member
  // puts the earlier pointer back.
  KyScopedRestore<KyVariable *> m_keep_result{Kyresult, nullptr};

  // The text of the result, empty without one.
  std::string result() const {
    if (Kyresult == nullptr) return "";
    KyEvalContext t_value;
    Kyresult->getvalue().fetch(t_value, false);
    KyStringSlice t_text = t_value.gettextorempty();
    return std::string(t_text.chars, t_text.length);
  }
  // Needs the variable SetUp creates; unlike result, it does not check for null.
  void clearresult() { Kyresult->getvalue().clear(); }

  void SetUp() override {
    // The name table comes before the names, and both before the screen. TearDown goes the other
    // way round.
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyNamesInitialize());
    ASSERT_TRUE(KyVariableCreate(Kyresult));
    screen = new KyScreen;
    Kyscreen = screen;
  }

  void TearDown() override {
    // The screen goes first because its queued messages refer to names that are released below.
    delete screen;
    Kyscreen = nullptr;
    KyVariableFree(Kyresult);
    Kyresult = nullptr;
    // These references must be given back before the name table is finalized.
    for (KyName *t_name : names_made) KyNameRelease(t_name);
    names_made.clear();
    KyNamesFinalize();
    KyNameTableFinalize();
  }

  // The fixture keeps the reference and releases it in TearDown, so a test must not release the
  // name itself.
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

// These bodies stand below ScreenFixture because they use its members, and the services class sees
// only a forward declaration.
inline double FixtureScreenServices::gettime() { return m_fixture.clock; }
inline bool FixtureScreenServices::waitforsockets(double p_timeout, const int *, uint32_t) {
  m_fixture.sleeps.push_back(p_timeout);
  // Sleeping just moves the clock: a timeout of 5 at 1000 returns at once with the clock at 1005,
  // which makes due times exact and the tests quick. False reports no socket activity.
  m_fixture.clock += p_timeout;
  return false;
}
inline void FixtureScreenServices::deliver(KyObject *p_target, KyName *p_name, KyParameter *) {
  // The parameter list is not recorded, so the parameter field stays empty here.
  m_fixture.deliveries.push_back({p_target, KyNameGetCString(p_name), "", m_fixture.clock});
}
inline uint32_t FixtureScreenServices::send(KyObject *p_target, KyName *p_name, const char *p_parameter) {
  // A null parameter is recorded as an empty string, so a test cannot tell the two apart.
  m_fixture.sends.push_back({p_target, KyNameGetCString(p_name), p_parameter != nullptr ? p_parameter : "",
                             m_fixture.clock});
  return 1;
}
inline KyObject *FixtureScreenServices::getdefaultcard() { return m_fixture.default_card; }

#endif
