// The socket commands and functions as script text in the objects of the
// chunk fixture: which hosts a script may reach while the network is off.
#include "builtins/socket_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/engine_start.h"
#include "core/notify.h"
#include "core/pending.h"
#include "core/screen.h"
#include "services/dns.h"
#include "services/security.h"
#include "program/seams/socket_services.h"
#include "services/sockets.h"
#include "script/chunk_fixture.h"
#include "script/factories.h"
#include "support/factory_override.h"
#include "support/test_delete.h"
#include "support/seam_override.h"

namespace {

using chunktest::ChunkFixture;

std::vector<std::string> g_asked;

// The mode's stand-in: lets only the loopback names through.
class LoopbackOnly : public KyProgramSocketServices {
 public:
  bool canaccesshost(const char *p_host) override {
    g_asked.push_back(p_host);
    std::string t_host = p_host;
    return t_host.rfind("127.0.0.1", 0) == 0 || t_host == "localhost";
  }
};

class SocketCommandsTest : public ChunkFixture {
 protected:
  void SetUp() override {
    ChunkFixture::SetUp();
    KyBuiltinsRegister();
    screen = new KyScreen;
    Kyscreen = screen;
    g_asked.clear();
    m_harness.setglobal("gOut", "");
  }
  void TearDown() override {
    Kysecuritymask = 0;
    KySocketsFinalize();
    Kyscreen = nullptr;
    delete screen;
    ChunkFixture::TearDown();
  }

  // Runs the body as handler "t" of button OK (from line 3 on).
  KyExecStatus run(const std::string &p_body, const std::string &p_more = "") {
    m_ok->setscript(("on t\nglobal gOut\n" + p_body + "\nend t\n" + p_more).c_str());
    return chunktest::SendToObject(m_ok, "t");
  }
  std::string out() { return m_harness.global("gOut"); }
  std::string errors() { return m_harness.execerrors(); }

  KyScreen *screen = nullptr;
};

// With the network category off, open socket and the name functions ask
// the mode about the host as the script gave it: a host it lets through is
// reached, any other gives error 680 at the statement.
TEST_F(SocketCommandsTest, TheModeDecidesWhichHostsAreReachableWithoutTheNetwork) {
  LoopbackOnly t_loopback;
  KySeamOverride<KySocketServices> t_mode(t_loopback);
  Kysecuritymask = KySecurityBit(kKySecurityNetwork);
  struct Case {
    const char *body;
    const char *out;  // or null: error 680 at line 3
  };
  const Case kCases[] = {
      // Reached: the port check after the host check answers.
      {"open socket \"127.0.0.1:70000\"\nput the result into gOut", "not a valid port"},
      {"open socket \"10.1.2.3:80\"", nullptr},
      {"put (\"127.0.0.1\" is among the lines of hostNameToAddress(\"localhost\")) into gOut", "true"},
      {"put hostNameToAddress(\"example.invalid\") into gOut", nullptr},
      {"put hostAddressToName(\"127.0.0.1:80\") into gOut", "localhost"},
      {"put hostAddressToName(\"10.1.2.3\") into gOut", nullptr},
  };
  for (const Case &t_case : kCases) {
    m_harness.setglobal("gOut", "");
    KyExecStatus t_status = run(t_case.body);
    if (t_case.out == nullptr) {
      EXPECT_EQ(t_status, kKyExecStatusError) << t_case.body;
      EXPECT_EQ(errors().rfind("680,3,", 0), 0u) << t_case.body << ": " << errors();
    } else {
      EXPECT_EQ(t_status, kKyExecStatusNormal) << t_case.body << ": " << errors();
      EXPECT_EQ(out(), t_case.out) << t_case.body;
    }
  }
  EXPECT_EQ(g_asked, (std::vector<std::string>{"127.0.0.1:70000", "10.1.2.3:80", "localhost", "example.invalid",
                                               "127.0.0.1:80", "10.1.2.3"}));
  // With the network on the mode is not asked.
  Kysecuritymask = 0;
  g_asked.clear();
  EXPECT_EQ(run("open socket \"127.0.0.1:70000\"\nput the result into gOut"), kKyExecStatusNormal);
  EXPECT_TRUE(g_asked.empty());
}

// A callback lookup whose object is deleted before the answer comes: the
// answer is dropped, while another object's lookup still gets its message.
// Answers reach the main thread only through the notification queue, so
// the deleted button is freed before either arrives.
TEST_F(SocketCommandsTest, TheAnswerOfALookupOutlivingItsObjectIsDropped) {
  KyStatementOverride t_delete(kKyStatementClear, NewTestDelete);
  const char kLookup[] = "on lookup\n  get hostNameToAddress(\"localhost\", \"gotAddresses\")\nend lookup\n";
  m_help->setscript(kLookup);
  m_save->setscript(kLookup);
  ASSERT_EQ(run("send \"lookup\" to button \"Help\"\nsend \"lookup\" to button \"Save\"\n"
                "delete button \"Help\""),
            kKyExecStatusNormal)
      << errors();
  m_help = nullptr;
  DestroyDeletedObjects();
  EXPECT_EQ(KyDnsCountNameLookups(), 2u);
  for (int i = 0; i < 200 && KyDnsCountNameLookups() > 0; i++) {
    KyNotifyWaitForWake(50);
    KyNotifyDispatch(false);
  }
  ASSERT_EQ(KyDnsCountNameLookups(), 0u);
  ASSERT_EQ(screen->getmessagecount(), 1u);
  EXPECT_EQ(screen->getmessages()[0].target, m_save);
  EXPECT_STREQ(KyNameGetCString(screen->getmessages()[0].name), "gotAddresses");
}

}  // namespace
