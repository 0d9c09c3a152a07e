/*
 * Exercises the system layer: start-up and its streams, environment, clock, sleep, poll timer,
 * version texts, name servers, proxy settings and waiting on descriptors. The layer reports
 * through globals such as Kyhttpproxy, Kyresult and its error number, so tests often plant a stale
 * value first and then check whether it was replaced or left alone. Name server and proxy tests
 * write a configuration file or registry values into a temporary folder, point the layer at it,
 * and only then call the reader. The fixture undoes those redirections before it removes the
 * folder.
 */
#include "services/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>

#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/pending.h"
#include "core/stream.h"
#include "core/variable.h"
#include "platform/host/registry_store.h"
#include "services/registry.h"
#include "support/test_text.h"

namespace {

// Takes over the text and frees it, so a caller must not use the pointer again. Null becomes
// "<null>", which keeps an unset value distinct from an empty one.
std::string Owned(char *p_text) {
  std::string t_copy = p_text != nullptr ? p_text : "<null>";
  KyMemoryFree(p_text);
  return t_copy;
}

// The stream closes when it goes out of scope, so the bytes are in the file before the caller
// reads it.
void WriteFile(const std::string &p_path, const std::string &p_bytes) {
  std::ofstream t_out(p_path, std::ios::binary | std::ios::trunc);
  t_out.write(p_bytes.data(), std::streamsize(p_bytes.size()));
}

// Writes values straight into the store, with the exact types and bytes the
// settings of other programs would have.
struct RegistryValue {
  KyRegistryStoreRoot root;
  const char *key;
  const char *name;
  uint32_t type;
  // The exact stored bytes. For a string value that includes the terminating zero, since the
  // length passed on is bytes.size().
  std::string bytes;
};

// Each call opens, commits and closes the store, so a later call adds to what earlier ones wrote.
// A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
void WriteRegistry(std::initializer_list<RegistryValue> p_values) {
  KyRegistryStore *t_store;
  ASSERT_EQ(KyRegistryStoreOpen(true, t_store), 0);
  for (const RegistryValue &t_value : p_values) {
    KyRegistryStoreKey *t_key;
    ASSERT_EQ(KyRegistryStoreCreateKey(t_store, KyRegistryStoreGetRoot(t_store, t_value.root), t_value.key,
                                       uint32_t(strlen(t_value.key)), t_key),
              0);
    ASSERT_EQ(KyRegistryStoreSetValue(t_store, t_key, t_value.name, uint32_t(strlen(t_value.name)), t_value.type,
                                      t_value.bytes.data(), uint32_t(t_value.bytes.size())),
              0);
  }
  ASSERT_EQ(KyRegistryStoreCommit(t_store), 0);
  KyRegistryStoreClose(t_store);
}

// Lowest byte first: 8080 is 0x1F90 and gives the bytes 90 1F 00 00.
std::string Dword(uint32_t p_value) {
  std::string t_bytes(4, '\0');
  for (int i = 0; i < 4; i++) t_bytes[size_t(i)] = char((p_value >> (8 * i)) & 0xFF);
  return t_bytes;
}

// The zero is added as a one-character string, because appending the literal "\0" would add
// nothing. Sz("") is therefore one zero byte, not a value without bytes.
std::string Sz(const std::string &p_text) { return p_text + std::string(1, '\0'); }

const char kSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kOlder[] = "Software\\Netscape\\Netscape Navigator\\Proxy Information";
const char kTcpip[] = "SYSTEM\\ControlSet001\\Services\\Tcpip\\Parameters";

// Every test gets a registry of its own in a temporary folder, and a result
// variable for what the system layer reports.
class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_system_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    // The registry gets a subfolder of its own, so a test can wipe it without losing its other
    // files.
    KyRegistryStoreSetFolder((m_folder + "/registry").c_str());
    ASSERT_TRUE(KyVariableCreate(Kyresult));
  }

  // Overrides and globals outlive the fixture, so they are reset here; otherwise a later test
  // would look into a folder that is gone or use a freed variable.
  void TearDown() override {
    KySystemSetResolverConfigPath(nullptr);
    KyRegistryStoreSetFolder(nullptr);
    KyVariableFree(Kyresult);
    Kyresult = nullptr;
    FreeProxy();
    ASSERT_EQ(system(("rm -rf '" + m_folder + "'").c_str()), 0);
  }

  // Clearing the pointer matters as much as freeing it: the next test reads Kyhttpproxy, and null
  // is what stands for no proxy.
  static void FreeProxy() {
    KyMemoryFree(Kyhttpproxy);
    Kyhttpproxy = nullptr;
  }

  static std::string Proxy() { return Kyhttpproxy != nullptr ? Kyhttpproxy : "<none>"; }

  std::string m_folder;
};

// Start-up in a child process, whose descriptors 0 to 2 the test chooses; the
// child's exit code says which check failed.
TEST_F(SystemTest, StartupMakesStandardStreamsOfTheRightKinds) {
  // The child leaves only through _exit, so it never returns into the test framework and never
  // runs TearDown, which would remove the folder the parent still reads.
  pid_t t_child = fork();
  ASSERT_GE(t_child, 0);
  if (t_child == 0) {
    KyStreamCloseStandardStreams();
    int t_pipe[2];
    if (pipe(t_pipe) != 0) _exit(10);
    // Descriptor 0 becomes a pipe and 1 a plain file, so the pipe flags checked after start-up
    // must differ. All this has to be in place before KySystemInitialize.
    dup2(t_pipe[0], 0);
    int t_file = open((m_folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(t_file, 1);
    close(t_file);
    // Standard error closed: start-up must give it /dev/null, or the next
    // file opened would become standard error.
    close(2);
    KySystemInitialize();
    if (Kystdin == nullptr || Kystdout == nullptr || Kystderr == nullptr) _exit(11);
    if (!Kystdin->pipe || Kystdout->pipe || Kystderr->pipe) _exit(12);
    if (fcntl(2, F_GETFD) == -1) _exit(13);
    // open gives the lowest free descriptor, so an answer of 2 or less would mean that start-up
    // left a standard one unfilled.
    int t_next = open((m_folder + "/other").c_str(), O_WRONLY | O_CREAT, 0600);
    if (t_next <= 2) _exit(14);
    // Writing to standard input is discarded: nothing reaches the pipe.
    if (KyStreamWrite("lost", 1, 4, Kystdin) != kKyStreamDone) _exit(15);
    // The pipe was made after the fork, so this is its last write end. With it closed, read
    // answers 0 for an empty pipe instead of blocking, and 1 if "lost" had got through.
    close(t_pipe[1]);
    char t_byte;
    if (read(t_pipe[0], &t_byte, 1) != 0) _exit(16);
    if (KyStreamWrite("kept", 1, 4, Kystdout) != kKyStreamDone) _exit(17);
    // _exit flushes no buffers, so "kept" must have reached the file by the end of this call for
    // the parent to find it.
    KySystemFinalize();
    _exit(0);
  }
  int t_status = 0;
  ASSERT_EQ(waitpid(t_child, &t_status, 0), t_child);
  ASSERT_TRUE(WIFEXITED(t_status));
  EXPECT_EQ(WEXITSTATUS(t_status), 0);
  std::ifstream t_out(m_folder + "/out");
  std::string t_written((std::istreambuf_iterator<char>(t_out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(t_written, "kept");
}

TEST_F(SystemTest, StartupSetsTheSystemGlobals) {
  KySystemInitialize();
  EXPECT_STREQ(Kyshellcommand, "/bin/sh");
  EXPECT_EQ(Kyosversion, kKySystemFeatureLevel);
  EXPECT_STREQ(Kytooltipfontname, "Segoe UI");
  EXPECT_EQ(Kytooltipfontsize, 11);
  EXPECT_TRUE(std::isinf(Kyinfinity) && Kyinfinity > 0);
  EXPECT_FALSE(Kylowresolutiontimers);
  EXPECT_GE(KySignalsGetWakeDescriptor(), 0);
  EXPECT_EQ(Proxy(), "<none>");
  // A second start-up replaces rather than leaks.
  KySystemInitialize();
  EXPECT_STREQ(Kyshellcommand, "/bin/sh");
  KySystemFinalize();
  EXPECT_EQ(Kyshellcommand, nullptr);
  EXPECT_LT(KySignalsGetWakeDescriptor(), 0);
}

TEST_F(SystemTest, ErrorNumberRoundTrips) {
  // 12345 and -1 show that the number is stored as given, not limited to known error codes.
  for (int t_code : {0, EACCES, 12345, -1}) {
    KySystemSetErrno(t_code);
    EXPECT_EQ(KySystemGetErrno(), t_code);
  }
}

TEST_F(SystemTest, EnvironmentSetGetAndUnset) {
  const char *t_name = "KY_SYSTEM_TEST_VARIABLE";
  ASSERT_TRUE(KySystemSetEnv(t_name, "one two"));
  // getenv looks at the process's real environment, so the setter cannot pass by keeping a private
  // copy.
  EXPECT_STREQ(getenv(t_name), "one two");
  EXPECT_EQ(Owned(KySystemGetEnv(t_name)), "one two");
  ASSERT_TRUE(KySystemSetEnv(t_name, "again"));
  EXPECT_EQ(Owned(KySystemGetEnv(t_name)), "again");

  ASSERT_TRUE(KySystemUnsetEnv(t_name));
  EXPECT_EQ(getenv(t_name), nullptr);
  EXPECT_EQ(KySystemGetEnv(t_name), nullptr);
  // Unsetting what is not set is no failure.
  EXPECT_TRUE(KySystemUnsetEnv(t_name));

  // An empty value keeps the variable; only unsetting removes it.
  ASSERT_TRUE(KySystemSetEnv(t_name, ""));
  EXPECT_STREQ(getenv(t_name), "");
  EXPECT_EQ(Owned(KySystemGetEnv(t_name)), "");
  ASSERT_TRUE(KySystemUnsetEnv(t_name));

  // Environment entries have the form NAME=value, so a name that is empty or contains "=" could
  // not be told apart from its value. All three functions must turn it down.
  for (const char *t_bad : {"", "A=B", "=A"}) {
    EXPECT_FALSE(KySystemSetEnv(t_bad, "v")) << t_bad;
    EXPECT_FALSE(KySystemUnsetEnv(t_bad)) << t_bad;
    EXPECT_EQ(KySystemGetEnv(t_bad), nullptr) << t_bad;
  }
  EXPECT_FALSE(KySystemSetEnv(nullptr, "v"));
}

TEST_F(SystemTest, ClockIsMonotonicAndNearTheWallClock) {
  KySystemResetTime();
  long double t_previous = KySystemGetTime();
  // time() drops the fraction of a second, so the two may differ by nearly one second even when
  // both are right; hence the tolerance of 2.
  EXPECT_NEAR(double(t_previous), double(time(nullptr)), 2.0);
  for (int i = 0; i < 10000; i++) {
    long double t_now = KySystemGetTime();
    // Equal readings are allowed, as two calls may fall within one clock step; only going back is
    // a failure.
    ASSERT_GE(t_now, t_previous);
    t_previous = t_now;
  }
  // Recalibration keeps it near the wall clock and never far back.
  KySystemResetTime();
  long double t_after = KySystemGetTime();
  EXPECT_NEAR(double(t_after), double(t_previous), 1.0);

  // With low-resolution timers the clock is the wall clock itself.
  Kylowresolutiontimers = true;
  EXPECT_NEAR(double(KySystemGetTime()), double(time(nullptr)), 2.0);
  Kylowresolutiontimers = false;
  EXPECT_NEAR(double(KySystemGetTime()), double(time(nullptr)), 2.0);
}

TEST_F(SystemTest, SleepWaitsAtLeastTheWholeMilliseconds) {
  long double t_start = KySystemGetTime();
  // 0.0209 seconds is 20.9 milliseconds, of which only the whole 20 are promised, so the bound
  // below is 0.020.
  KySystemSleep(0.0209);
  EXPECT_GE(KySystemGetTime() - t_start, 0.020L);
  // None of these sleeps (a test that hangs here fails by its time-out).
  KySystemSleep(-5);
  // 0.4 milliseconds holds no whole millisecond, so it counts as no sleep.
  KySystemSleep(0.0004);
  KySystemSleep(std::nan(""));
}

class PollTimerTest : public SystemTest {
 protected:
  // The timer is stopped before the layer is finalized, and the base class then removes the
  // folder. Kynoui is put back because one test turns it on.
  void TearDown() override {
    KySystemSetPollTimer(0);
    Kynoui = false;
    KySystemFinalize();
    SystemTest::TearDown();
  }

  // Waits up to two seconds for a tick.
  static bool WaitForTick() {
    for (int i = 0; i < 2000; i++) {
      // The exchange reads and clears the flag in one step, so a tick arriving in between is not
      // lost, and a second call can succeed only on a new tick.
      if (Kyabortpollflag.exchange(0) != 0) return true;
      usleep(1000);
    }
    return false;
  }
};

TEST_F(PollTimerTest, TicksWhileRunningAndNeverAfterStopping) {
  Kynoui = false;
  Kyabortpollflag = 0;
  KySystemSetPollTimer(0.01);
  ASSERT_TRUE(KySystemIsPollTimerRunning());
  EXPECT_TRUE(WaitForTick());
  EXPECT_TRUE(WaitForTick());  // periodic, not once

  KySystemSetPollTimer(0);
  EXPECT_FALSE(KySystemIsPollTimerRunning());
  // Cleared after the stop, since a tick from before it may still be set. The 50 milliseconds then
  // cover five periods of 10 in which a live timer would have ticked.
  Kyabortpollflag = 0;
  usleep(50 * 1000);
  EXPECT_EQ(Kyabortpollflag.load(), 0);

  // Started again on the same thread; a second start keeps the first period.
  KySystemSetPollTimer(0.01);
  // A period of 1000 seconds would give no tick within the two seconds waited, so the tick below
  // proves that the first period still holds.
  KySystemSetPollTimer(1000);
  EXPECT_TRUE(WaitForTick());
}

TEST_F(PollTimerTest, NothingWithoutAUserInterfaceOrAPeriod) {
  Kynoui = true;
  KySystemSetPollTimer(0.5);
  EXPECT_FALSE(KySystemIsPollTimerRunning());
  Kynoui = false;
  // 0.0009 is under one millisecond and so counts as no period. NaN compares false with
  // everything, so it needs a case of its own.
  for (double t_seconds : {0.0, -1.0, 0.0009, std::nan("")}) {
    KySystemSetPollTimer(t_seconds);
    EXPECT_FALSE(KySystemIsPollTimerRunning()) << t_seconds;
  }
}

TEST_F(SystemTest, VersionTextsDescribeThisSystem) {
  utsname t_names;
  ASSERT_EQ(uname(&t_names), 0);
  std::string t_version = KySystemGetVersion();
  EXPECT_TRUE(std::regex_match(t_version, std::regex("[^ ]+ [0-9]+\\.[0-9]+"))) << t_version;
  int t_major = 0, t_minor = 0;
  // Only the first two numbers of the release count: "6.8.0-generic" gives 6 and 8, and the
  // version text ends in "6.8".
  ASSERT_EQ(sscanf(t_names.release, "%d.%d", &t_major, &t_minor), 2);
  EXPECT_EQ(t_version, std::string(t_names.sysname) + " " + std::to_string(t_major) + "." + std::to_string(t_minor));
  EXPECT_STREQ(KySystemGetPlatform(), t_names.sysname);
  EXPECT_STREQ(KySystemGetProcessor(), t_names.machine);
  EXPECT_STREQ(KySystemGetMachine(), t_names.machine);
  EXPECT_TRUE(KySystemGetProcessType());
  // Asking for the other process type reports success but changes nothing, as the next line shows.
  EXPECT_TRUE(KySystemSetProcessType(false));
  EXPECT_TRUE(KySystemGetProcessType());
}

TEST_F(SystemTest, DnsServersFromTheResolverConfiguration) {
  std::string t_path = m_folder + "/resolv.conf";
  // Three lines count: the plain one, the one with leading blanks, a tab and a trailing comment,
  // and the last, which has no newline. The line commented out with ";", the longer word
  // "nameservers" and the keyword without an address must all be skipped.
  WriteFile(t_path,
            "# generated\n"
            "search example.org\n"
            "nameserver 192.0.2.1\n"
            "  nameserver\t2001:db8::53  # second\n"
            "; nameserver 198.51.100.9\n"
            "nameservers 203.0.113.7\n"
            "nameserver\n"
            "nameserver 192.0.2.3");
  KySystemSetResolverConfigPath(t_path.c_str());
  // The planted error number and the old text show that a successful read sets the number to 0 and
  // replaces the result instead of adding to it.
  KySystemSetErrno(99);
  KyEvalContext t_servers;
  t_servers.copycstring("old");
  KySystemGetDnsServers(t_servers);
  EXPECT_EQ(Text(t_servers), "192.0.2.1\n2001:db8::53\n192.0.2.3");
  EXPECT_EQ(KySystemGetErrno(), 0);
}

TEST_F(SystemTest, DnsServersFallBackToTheRegistry) {
  // Both separators appear in one value, a comma and a space, and each must become a line break.
  WriteRegistry({{kKyRegistryStoreLocalMachine, kTcpip, "NameServer", kKyRegistryTypeString,
                  Sz("10.0.0.1,10.0.0.2 10.0.0.3")}});
  KyEvalContext t_servers;
  // A configuration that lists no server.
  std::string t_path = m_folder + "/empty.conf";
  WriteFile(t_path, "search example.org\n");
  KySystemSetResolverConfigPath(t_path.c_str());
  KySystemGetDnsServers(t_servers);
  EXPECT_EQ(Text(t_servers), "10.0.0.1\n10.0.0.2\n10.0.0.3");
  EXPECT_EQ(KySystemGetErrno(), 0);

  // No configuration: the registry still answers, the error number says why.
  KySystemSetResolverConfigPath((m_folder + "/missing").c_str());
  // A missing configuration is told by the error number alone; the result variable has to keep
  // this text.
  Kyresult->setstring(KyStringSliceFromCString("untouched"));
  KySystemGetDnsServers(t_servers);
  EXPECT_EQ(Text(t_servers), "10.0.0.1\n10.0.0.2\n10.0.0.3");
  EXPECT_EQ(KySystemGetErrno(), ENOENT);
  KyEvalContext t_result;
  Kyresult->getvalue().fetch(t_result, false);
  EXPECT_EQ(Text(t_result), "untouched");
}

TEST_F(SystemTest, DnsServersEmptyWhenNothingListsThem) {
  KySystemSetResolverConfigPath((m_folder + "/missing").c_str());
  KyEvalContext t_servers;
  t_servers.copycstring("old");
  KySystemGetDnsServers(t_servers);
  EXPECT_EQ(Text(t_servers), "");
}

TEST_F(SystemTest, ProxyFromTheBrowserSettings) {
  // The older key is filled too, so the test would notice if it won over the enabled browser
  // setting.
  WriteRegistry({{kKyRegistryStoreCurrentUser, kSettings, "ProxyEnable", kKyRegistryTypeDword, Dword(1)},
                 {kKyRegistryStoreCurrentUser, kSettings, "ProxyServer", kKyRegistryTypeString, Sz("proxy:3128")},
                 {kKyRegistryStoreCurrentUser, kOlder, "HTTP_Proxy", kKyRegistryTypeString, Sz("older")}});
  KySystemReadProxySettings();
  EXPECT_EQ(Proxy(), "proxy:3128");
}

TEST_F(SystemTest, ProxyEnabledWithoutServerStaysUnset) {
  // ProxyEnable is 1, so the empty server is final: the older key must not be used in its place.
  WriteRegistry({{kKyRegistryStoreCurrentUser, kSettings, "ProxyEnable", kKyRegistryTypeDword, Dword(1)},
                 {kKyRegistryStoreCurrentUser, kSettings, "ProxyServer", kKyRegistryTypeString, Sz("")},
                 {kKyRegistryStoreCurrentUser, kOlder, "HTTP_Proxy", kKyRegistryTypeString, Sz("older")}});
  KySystemReadProxySettings();
  EXPECT_EQ(Proxy(), "<none>");
}

TEST_F(SystemTest, ProxyDisabledConsultsTheOlderKeys) {
  // The with_ flags tell a value that is absent from one that is present but has no bytes; for the
  // enable value both must count as disabled.
  struct Case {
    const char *label;
    bool with_enable;
    std::string enable;
    bool with_port;
    uint32_t port_type;
    std::string port;
    const char *expected;
  };
  // The port may be text or a number. 80.5 becomes 81, so a half goes up rather than to the even
  // 80, and a missing port is written as 0.
  const Case kCases[] = {
      {"enable 0, port text", true, Dword(0), true, kKyRegistryTypeString, Sz("8080"), "older:8080"},
      {"no enable, port dword", false, "", true, kKyRegistryTypeDword, Dword(8080), "older:8080"},
      {"empty enable, port rounds", true, "", true, kKyRegistryTypeString, Sz("80.5"), "older:81"},
      {"enable 0, no port", true, Dword(0), false, 0, "", "older:0"},
  };
  for (const Case &t_case : kCases) {
    // WriteRegistry only adds, so without this wipe a value from the case before would still be
    // there when this one means it to be absent.
    ASSERT_EQ(system(("rm -rf '" + m_folder + "/registry'").c_str()), 0);
    WriteRegistry({{kKyRegistryStoreCurrentUser, kSettings, "ProxyServer", kKyRegistryTypeString, Sz("ignored:1")},
                   {kKyRegistryStoreCurrentUser, kOlder, "HTTP_Proxy", kKyRegistryTypeString, Sz("older")}});
    if (t_case.with_enable)
      WriteRegistry({{kKyRegistryStoreCurrentUser, kSettings, "ProxyEnable", kKyRegistryTypeDword, t_case.enable}});
    if (t_case.with_port)
      WriteRegistry({{kKyRegistryStoreCurrentUser, kOlder, "HTTP_ProxyPort", t_case.port_type, t_case.port}});
    KySystemReadProxySettings();
    // Kyhttpproxy still held the previous case's answer before the read, so this also checks that
    // a new read replaces it.
    EXPECT_EQ(Proxy(), t_case.expected) << t_case.label;
  }
}

TEST_F(SystemTest, ProxyDisabledWithoutOlderKeysStaysUnset) {
  WriteRegistry({{kKyRegistryStoreCurrentUser, kSettings, "ProxyEnable", kKyRegistryTypeDword, Dword(0)},
                 {kKyRegistryStoreCurrentUser, kSettings, "ProxyServer", kKyRegistryTypeString, Sz("proxy:3128")}});
  // Allocated with KyMemoryMalloc because Kyhttpproxy is released with KyMemoryFree. Reading
  // settings that name no proxy must clear the old text, not leave it.
  Kyhttpproxy = static_cast<char *>(KyMemoryMalloc(8));
  strcpy(Kyhttpproxy, "stale");
  KySystemReadProxySettings();
  EXPECT_EQ(Proxy(), "<none>");
}

TEST_F(SystemTest, AddressIsHostColonEnginePath) {
  char t_host[256] = {};
  // The buffer starts zeroed and its last byte is held back, so the name is terminated even if it
  // is cut short.
  ASSERT_EQ(gethostname(t_host, sizeof(t_host) - 1), 0);
  // The address carries at most 64 characters of the host name, so a longer one is cut here as
  // well.
  std::string t_expected_host = std::string(t_host).substr(0, 64);
  const char *t_saved = Kyenginepath;
  Kyenginepath = "/opt/qor/qor";
  Kyresult->setstring(KyStringSliceFromCString("stale"));
  EXPECT_EQ(std::string(KySystemGetAddress()), t_expected_host + ":/opt/qor/qor");
  // Restored at once, since TearDown does not reset the engine path.
  Kyenginepath = t_saved;
  // Starting the socket layer again reports success and does nothing more.
  Kyresult->setstring(KyStringSliceFromCString("kept"));
  KySystemSetErrno(7);
  EXPECT_TRUE(KySystemSocketsInitialize());
  EXPECT_EQ(KySystemGetErrno(), 0);
  KyEvalContext t_result;
  Kyresult->getvalue().fetch(t_result, false);
  EXPECT_EQ(Text(t_result), "kept");
}

TEST_F(SystemTest, WaitForSocketsWakesOnAReadableDescriptor) {
  int t_pipe[2];
  ASSERT_EQ(pipe(t_pipe), 0);
  // The entries of -1 on both sides must be passed over without hiding the real descriptor between
  // them.
  int t_descriptors[3] = {-1, t_pipe[0], -1};
  // With nothing to read, a zero, negative or short wait must come back with false instead of
  // blocking.
  EXPECT_FALSE(KySystemWaitForSockets(0, t_descriptors, 3));
  EXPECT_FALSE(KySystemWaitForSockets(-1, t_descriptors, 3));
  EXPECT_FALSE(KySystemWaitForSockets(0.01, t_descriptors, 3));
  ASSERT_EQ(write(t_pipe[1], "x", 1), 1);
  // Readable at once, so even a long wait returns.
  EXPECT_TRUE(KySystemWaitForSockets(60, t_descriptors, 3));
  EXPECT_FALSE(KySystemWaitForSockets(0, nullptr, 0));
  close(t_pipe[0]);
  close(t_pipe[1]);
}

}  // namespace
