#include "services/system.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/cstring.h"
#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/pending.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "platform/host/charclass.h"
#include "platform/host/registry_store.h"
#include "services/registry.h"

uint32_t Kyosversion;
char *Kyhttpproxy;
char *Kyshellcommand;
const char *Kytooltipfontname = "Helvetica";
uint16_t Kytooltipfontsize = 12;
bool Kylowresolutiontimers;
std::atomic<uint8_t> Kyabortpollflag{0};
double Kyinfinity;

namespace {

// The engine clock. The base is a reading of the monotonic clock taken at
// the calibration; no base means the next reading calibrates.
struct EngineClock {
  bool based;
  int64_t base_nanoseconds;
  long double calibration;
  long double last;
};

EngineClock s_clock;

// The poll timer runs on one thread of its own, started the first time the
// timer is and parked while it is stopped, so that message sending (which
// starts and stops it around every message) never pays for a thread.
// Everything but Kyabortpollflag is guarded by the lock; the generation
// changes whenever the timer is started or stopped, so a tick that lost the
// race against a stop is dropped.
struct PollTimer {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  pthread_t thread;
  bool made;
  bool quit;
  uint32_t period_milliseconds;  // 0: stopped
  uint32_t generation;
};

PollTimer s_poll_timer = {PTHREAD_MUTEX_INITIALIZER, {}, {}, false, false, 0, 0};

// What the kernel says of itself, read once.
struct SystemFacts {
  bool read;
  utsname names;
  int major;
  int minor;
};

SystemFacts s_facts;
char *s_version_text;
char *s_address_text;
char *s_resolver_path;
bool s_sockets_started;

const char kDefaultResolverPath[] = "/etc/resolv.conf";
const char kShellCommand[] = "/bin/sh";

// Clock readings.

int64_t MonotonicNanoseconds() {
  timespec t_now;
  clock_gettime(CLOCK_MONOTONIC, &t_now);
  return static_cast<int64_t>(t_now.tv_sec) * 1000000000 + t_now.tv_nsec;
}

long double WallSeconds() {
  timespec t_now;
  clock_gettime(CLOCK_REALTIME, &t_now);
  return static_cast<long double>(t_now.tv_sec) + static_cast<long double>(t_now.tv_nsec) / 1e9L;
}

long double Recalibrate() {
  s_clock.calibration = WallSeconds();
  s_clock.last = s_clock.calibration;
  return s_clock.calibration;
}

// The counterpart of asking for 1 ms timer resolution: whether the monotonic
// clock resolves a millisecond.
bool ClockResolvesMilliseconds() {
  timespec t_resolution;
  if (clock_getres(CLOCK_MONOTONIC, &t_resolution) != 0) return false;
  return t_resolution.tv_sec == 0 && t_resolution.tv_nsec <= 1000000;
}

// Descriptors 0, 1 and 2 that are not open get /dev/null, or the first file
// the engine opens would take one of them and standard output would be
// written into it.
void OpenMissingStandardDescriptors() {
  for (int t_descriptor = 0; t_descriptor < 3; t_descriptor++) {
    if (fcntl(t_descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    int t_null = open("/dev/null", t_descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (t_null < 0) continue;
    if (t_null != t_descriptor) {
      dup2(t_null, t_descriptor);
      close(t_null);
    }
  }
}

// Registry values, read without touching the result or the error number:
// start-up and the dnsServers function both read them on a script's behalf.
bool IsStringType(uint32_t p_type) {
  return p_type == kKyRegistryTypeString || p_type == kKyRegistryTypeExpandString ||
         p_type == kKyRegistryTypeMultiString;
}

bool ReadRegistryValue(KyRegistryStoreRoot p_root, const char *p_path, const char *p_name, uint32_t &r_type,
                       KyEvalContext &r_data) {
  r_data.clear();
  KyRegistryStore *t_store;
  if (KyRegistryStoreOpen(false, t_store) != 0) return false;
  KyRegistryStoreKey *t_key;
  const uint8_t *t_data = nullptr;
  uint32_t t_length = 0;
  bool t_found =
      KyRegistryStoreFindKey(KyRegistryStoreGetRoot(t_store, p_root), p_path, KyCStringLength(p_path), t_key) == 0 &&
      KyRegistryStoreQueryValue(t_key, p_name, KyCStringLength(p_name), r_type, t_data, t_length) == 0;
  if (t_found) {
    // Text values are stored with their terminators; the value is the text.
    if (IsStringType(r_type))
      while (t_length > 0 && t_data[t_length - 1] == '\0') t_length--;
    t_found = t_length == 0 || r_data.copybytes(t_data, t_length);
  }
  KyRegistryStoreClose(t_store);
  return t_found;
}

// The text of a value up to its first NUL, so that it can go into "%.*s".
int TextLength(const KyStringSlice &p_text) {
  const void *t_nul = memchr(p_text.chars, '\0', p_text.length);
  uint32_t t_length = t_nul != nullptr ? static_cast<uint32_t>(static_cast<const char *>(t_nul) - p_text.chars)
                                       : p_text.length;
  return static_cast<int>(t_length);
}

// A port number stored as text or as a dword, rounded half away from zero;
// what is neither counts 0, as an empty text does.
int PortNumber(uint32_t p_type, KyEvalContext &p_value) {
  KyStringSlice t_bytes = p_value.getstring();
  if (p_type == kKyRegistryTypeDword && t_bytes.length == 4) {
    const uint8_t *t_raw = reinterpret_cast<const uint8_t *>(t_bytes.chars);
    uint32_t t_port = t_raw[0] | (t_raw[1] << 8) | (t_raw[2] << 16) | (static_cast<uint32_t>(t_raw[3]) << 24);
    return t_port > static_cast<uint32_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                          : static_cast<int>(t_port);
  }
  double t_number;
  if (!KyNumberParseReal(KyStringSliceMake(t_bytes.chars, static_cast<uint32_t>(TextLength(t_bytes))), t_number,
                         false))
    return 0;
  t_number = std::round(t_number);
  if (!(t_number > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(t_number < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(t_number);
}

const char kInternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kOlderBrowserKey[] = "Software\\Netscape\\Netscape Navigator\\Proxy Information";
const char kNameServerKey[] = "SYSTEM\\ControlSet001\\Services\\Tcpip\\Parameters";

// The kernel's facts.

void ReadSystemFacts() {
  if (s_facts.read) return;
  s_facts.read = true;
  if (uname(&s_facts.names) != 0) {
    memset(&s_facts.names, 0, sizeof(s_facts.names));
    return;
  }
  // The release starts "major.minor" ("6.1.0-18-amd64").
  if (sscanf(s_facts.names.release, "%d.%d", &s_facts.major, &s_facts.minor) < 2) s_facts.minor = 0;
}

const char *FactOrUnknown(const char *p_fact) { return p_fact[0] != '\0' ? p_fact : "unknown"; }

// The resolver configuration: the address of every "nameserver" line.
void AppendNameServer(KyEvalContext &x_context, const char *p_line) {
  const char *t_cursor = p_line;
  while (*t_cursor == ' ' || *t_cursor == '\t') t_cursor++;
  const char kKeyword[] = "nameserver";
  const size_t t_keyword_length = sizeof(kKeyword) - 1;
  if (strncmp(t_cursor, kKeyword, t_keyword_length) != 0) return;
  t_cursor += t_keyword_length;
  if (*t_cursor != ' ' && *t_cursor != '\t') return;
  while (*t_cursor == ' ' || *t_cursor == '\t') t_cursor++;
  size_t t_length = strcspn(t_cursor, " \t\r\n#;");
  if (t_length == 0) return;
  x_context.concatchars(t_cursor, static_cast<uint32_t>(t_length), kKyConcatDelimiterLineFeed, x_context.isempty());
}

// False (the error number set) when the configuration cannot be read.
bool ReadResolverServers(KyEvalContext &x_context) {
  const char *t_path = s_resolver_path != nullptr ? s_resolver_path : kDefaultResolverPath;
  FILE *t_file = fopen(t_path, "re");
  if (t_file == nullptr) {
    KySystemSetErrno(errno);
    return false;
  }
  char *t_line = nullptr;
  size_t t_capacity = 0;
  while (getline(&t_line, &t_capacity, t_file) != -1) AppendNameServer(x_context, t_line);
  free(t_line);
  fclose(t_file);
  KySystemSetErrno(0);
  return true;
}

// The poll timer's thread.

timespec MonotonicAfter(const timespec &p_from, uint32_t p_milliseconds) {
  timespec t_time = p_from;
  t_time.tv_sec += p_milliseconds / 1000;
  t_time.tv_nsec += static_cast<long>(p_milliseconds % 1000) * 1000000;
  if (t_time.tv_nsec >= 1000000000) {
    t_time.tv_sec += 1;
    t_time.tv_nsec -= 1000000000;
  }
  return t_time;
}

bool IsBefore(const timespec &p_left, const timespec &p_right) {
  return p_left.tv_sec < p_right.tv_sec || (p_left.tv_sec == p_right.tv_sec && p_left.tv_nsec < p_right.tv_nsec);
}

void *RunPollTimer(void *) {
  PollTimer &t_timer = s_poll_timer;
  pthread_mutex_lock(&t_timer.lock);
  while (!t_timer.quit) {
    if (t_timer.period_milliseconds == 0) {
      pthread_cond_wait(&t_timer.changed, &t_timer.lock);
      continue;
    }
    uint32_t t_generation = t_timer.generation;
    uint32_t t_period = t_timer.period_milliseconds;
    timespec t_now;
    clock_gettime(CLOCK_MONOTONIC, &t_now);
    timespec t_due = MonotonicAfter(t_now, t_period);
    while (!t_timer.quit && t_timer.generation == t_generation) {
      if (pthread_cond_timedwait(&t_timer.changed, &t_timer.lock, &t_due) != ETIMEDOUT) continue;
      if (t_timer.quit || t_timer.generation != t_generation) break;
      Kyabortpollflag.store(1, std::memory_order_relaxed);
      // Ticks missed while the thread was held up are not made up for.
      t_due = MonotonicAfter(t_due, t_period);
      clock_gettime(CLOCK_MONOTONIC, &t_now);
      if (IsBefore(t_due, t_now)) t_due = MonotonicAfter(t_now, t_period);
    }
  }
  pthread_mutex_unlock(&t_timer.lock);
  return nullptr;
}

bool MakePollTimer() {
  PollTimer &t_timer = s_poll_timer;
  if (t_timer.made) return true;
  pthread_condattr_t t_attributes;
  if (pthread_condattr_init(&t_attributes) != 0) return false;
  bool t_made = pthread_condattr_setclock(&t_attributes, CLOCK_MONOTONIC) == 0 &&
                pthread_cond_init(&t_timer.changed, &t_attributes) == 0;
  pthread_condattr_destroy(&t_attributes);
  if (!t_made) return false;
  t_timer.quit = false;
  t_timer.period_milliseconds = 0;
  if (pthread_create(&t_timer.thread, nullptr, RunPollTimer, nullptr) != 0) {
    pthread_cond_destroy(&t_timer.changed);
    return false;
  }
  t_timer.made = true;
  return true;
}

void SetPollPeriod(uint32_t p_milliseconds) {
  PollTimer &t_timer = s_poll_timer;
  pthread_mutex_lock(&t_timer.lock);
  t_timer.period_milliseconds = p_milliseconds;
  t_timer.generation++;
  pthread_cond_signal(&t_timer.changed);
  pthread_mutex_unlock(&t_timer.lock);
}

void EndPollTimer() {
  PollTimer &t_timer = s_poll_timer;
  if (!t_timer.made) return;
  pthread_mutex_lock(&t_timer.lock);
  t_timer.quit = true;
  t_timer.period_milliseconds = 0;
  t_timer.generation++;
  pthread_cond_signal(&t_timer.changed);
  pthread_mutex_unlock(&t_timer.lock);
  pthread_join(t_timer.thread, nullptr);
  pthread_cond_destroy(&t_timer.changed);
  t_timer.made = false;
}

void FreeText(char *&x_text) {
  KyMemoryFree(x_text);
  x_text = nullptr;
}

}  // namespace

// Start-up and shutdown.

void KySystemInitialize() {
  OpenMissingStandardDescriptors();
  KyStreamCreateStandardStreams();

  // Numbers are read and written with "." whatever the user's locale, so
  // the numeric category stays "C".
  setlocale(LC_ALL, "");
  setlocale(LC_NUMERIC, "C");
  // The no-break space is no blank to scripts.
  KyCharClassSetSpace(0xA0, false);

  Kyinfinity = std::numeric_limits<double>::infinity();

  Recalibrate();
  if (!ClockResolvesMilliseconds())
    Kylowresolutiontimers = true;
  else if (!Kylowresolutiontimers)
    KySystemResetTime();

  KySystemReadProxySettings();

  FreeText(Kyshellcommand);
  KyCStringClone(kShellCommand, Kyshellcommand);

  ReadSystemFacts();
  Kyosversion = kKySystemFeatureLevel;
  if (Kyosversion >= 0x600) {
    Kytooltipfontname = "Segoe UI";
    Kytooltipfontsize = 11;
  } else if (Kyosversion >= 0x500) {
    Kytooltipfontname = "Tahoma";
    Kytooltipfontsize = 11;
  }

  // Floating-point exceptions are masked by default here and raise nothing;
  // SIGFPE comes only from integer faults, where an empty handler would run
  // the faulting instruction forever, so none is installed.
  KySignalsInstall();
}

void KySystemFinalize() {
  EndPollTimer();
  KySignalsRemove();
  FreeText(Kyhttpproxy);
  FreeText(Kyshellcommand);
  FreeText(s_version_text);
  FreeText(s_address_text);
  FreeText(s_resolver_path);
  s_sockets_started = false;
}

void KySystemReadProxySettings() {
  FreeText(Kyhttpproxy);
  KyEvalContext t_value;
  uint32_t t_type;
  bool t_enabled = ReadRegistryValue(kKyRegistryStoreCurrentUser, kInternetSettingsKey, "ProxyEnable", t_type, t_value);
  t_enabled = t_enabled && t_value.getstring().length > 0 && t_value.getstring().chars[0] != '\0';
  if (t_enabled) {
    if (ReadRegistryValue(kKyRegistryStoreCurrentUser, kInternetSettingsKey, "ProxyServer", t_type, t_value)) {
      KyStringSlice t_server = t_value.getstring();
      int t_length = TextLength(t_server);
      if (t_length > 0) KyCStringCloneSubstring(t_server.chars, static_cast<uint32_t>(t_length), Kyhttpproxy);
    }
    return;
  }

  if (!ReadRegistryValue(kKyRegistryStoreCurrentUser, kOlderBrowserKey, "HTTP_Proxy", t_type, t_value)) return;
  KyStringSlice t_host = t_value.getstring();
  int t_host_length = TextLength(t_host);
  if (t_host_length == 0) return;
  KyOwnedBlock<char> t_host_copy;
  if (!KyCStringCloneSubstring(t_host.chars, static_cast<uint32_t>(t_host_length), t_host_copy)) return;
  KyEvalContext t_port_value;
  uint32_t t_port_type = kKyRegistryTypeNone;
  int t_port = 0;
  if (ReadRegistryValue(kKyRegistryStoreCurrentUser, kOlderBrowserKey, "HTTP_ProxyPort", t_port_type, t_port_value))
    t_port = PortNumber(t_port_type, t_port_value);
  KyCStringFormat(Kyhttpproxy, "%s:%d", t_host_copy.get(), t_port);
}

// The clock.

uint32_t KySystemGetProcessId() { return static_cast<uint32_t>(getpid()); }

long double KySystemGetTime() {
  if (Kylowresolutiontimers) return Recalibrate();
  if (!s_clock.based) {
    KySystemResetTime();
    return s_clock.calibration;
  }
  int64_t t_now = MonotonicNanoseconds();
  if (t_now < s_clock.base_nanoseconds) {
    s_clock.base_nanoseconds = t_now;
    return Recalibrate();
  }
  s_clock.last = s_clock.calibration + static_cast<long double>(t_now - s_clock.base_nanoseconds) / 1e9L;
  return s_clock.last;
}

void KySystemResetTime() {
  if (Kylowresolutiontimers) return;
  s_clock.based = false;
  Recalibrate();
  s_clock.base_nanoseconds = MonotonicNanoseconds();
  s_clock.based = true;
}

void KySystemSleep(double p_seconds) {
  double t_milliseconds = std::trunc(p_seconds * 1000.0);
  if (!(t_milliseconds >= 1.0)) return;
  // Past a year the sleep is as good as endless; time_t takes that safely.
  const double kLongest = 365.0 * 24 * 3600 * 1000;
  if (t_milliseconds > kLongest) t_milliseconds = kLongest;
  uint64_t t_whole = static_cast<uint64_t>(t_milliseconds);
  timespec t_left;
  t_left.tv_sec = static_cast<time_t>(t_whole / 1000);
  t_left.tv_nsec = static_cast<long>(t_whole % 1000) * 1000000;
  while (nanosleep(&t_left, &t_left) != 0 && errno == EINTR) {
  }
}

// The poll timer.

void KySystemSetPollTimer(double p_seconds) {
  if (Kynoui) return;
  if (!(p_seconds > 0.0)) {
    if (KySystemIsPollTimerRunning()) SetPollPeriod(0);
    return;
  }
  if (KySystemIsPollTimerRunning()) return;
  double t_milliseconds = std::trunc(p_seconds * 1000.0);
  // A period below a millisecond is no period at all.
  if (t_milliseconds < 1.0) return;
  if (t_milliseconds > static_cast<double>(UINT32_MAX)) t_milliseconds = static_cast<double>(UINT32_MAX);
  if (!MakePollTimer()) return;
  SetPollPeriod(static_cast<uint32_t>(t_milliseconds));
}

bool KySystemIsPollTimerRunning() {
  if (!s_poll_timer.made) return false;
  pthread_mutex_lock(&s_poll_timer.lock);
  bool t_running = s_poll_timer.period_milliseconds != 0;
  pthread_mutex_unlock(&s_poll_timer.lock);
  return t_running;
}

// Error numbers.

void KySystemSetErrno(int p_code) { KyErrnoStore(p_code); }

int KySystemGetErrno() {
  if (Kyerrnolocation == nullptr) KyErrnoRecordLocation();
  return *Kyerrnolocation;
}

// The environment.

static bool IsEnvironmentName(const char *p_name) {
  return p_name != nullptr && *p_name != '\0' && strchr(p_name, '=') == nullptr;
}

char *KySystemGetEnv(const char *p_name) {
  if (!IsEnvironmentName(p_name)) return nullptr;
  const char *t_value = getenv(p_name);
  char *t_copy = nullptr;
  if (t_value != nullptr) KyCStringClone(t_value, t_copy);
  return t_copy;
}

bool KySystemSetEnv(const char *p_name, const char *p_value) {
  if (!IsEnvironmentName(p_name)) return false;
  // An empty value stays an empty variable; removing one is
  // KySystemUnsetEnv's, which clearing the variable calls.
  return setenv(p_name, p_value != nullptr ? p_value : "", 1) == 0;
}

bool KySystemUnsetEnv(const char *p_name) {
  if (!IsEnvironmentName(p_name)) return false;
  return unsetenv(p_name) == 0;
}

// Facts about the system.

const char *KySystemGetVersion() {
  if (s_version_text != nullptr) return s_version_text;
  ReadSystemFacts();
  if (!KyCStringFormat(s_version_text, "%s %d.%d", FactOrUnknown(s_facts.names.sysname), s_facts.major,
                       s_facts.minor))
    return "unknown";
  return s_version_text;
}

const char *KySystemGetPlatform() {
  ReadSystemFacts();
  return FactOrUnknown(s_facts.names.sysname);
}

const char *KySystemGetProcessor() {
  ReadSystemFacts();
  return FactOrUnknown(s_facts.names.machine);
}

const char *KySystemGetMachine() { return KySystemGetProcessor(); }

const char *KySystemGetRelease() {
  ReadSystemFacts();
  return FactOrUnknown(s_facts.names.release);
}

bool KySystemGetProcessType() { return true; }

bool KySystemSetProcessType(bool) { return true; }

// DNS servers.

void KySystemGetDnsServers(KyEvalContext &x_context) {
  x_context.clear();
  ReadResolverServers(x_context);
  if (!x_context.isempty()) return;
  uint32_t t_type;
  if (!ReadRegistryValue(kKyRegistryStoreLocalMachine, kNameServerKey, "NameServer", t_type, x_context)) return;
  x_context.replacechar(' ', '\n');
  x_context.replacechar(',', '\n');
}

void KySystemSetResolverConfigPath(const char *p_path) {
  FreeText(s_resolver_path);
  if (p_path != nullptr) KyCStringClone(p_path, s_resolver_path);
}

// Sockets.

bool KySystemSocketsInitialize() {
  if (!s_sockets_started) {
    // There is no library to start, and readiness comes from the wait below,
    // not from messages to a hidden window.
    s_sockets_started = true;
    if (Kyresult != nullptr) Kyresult->clear();
  }
  KySystemSetErrno(0);
  return true;
}

void KySystemGetHostName(char (&r_host)[kKySystemHostNameLimit + 1]) {
  if (gethostname(r_host, sizeof(r_host)) != 0) r_host[0] = '\0';
  r_host[kKySystemHostNameLimit] = '\0';
}

const char *KySystemGetAddress() {
  if (!KySystemSocketsInitialize()) return "unknown";
  char t_host[kKySystemHostNameLimit + 1];
  KySystemGetHostName(t_host);
  char *t_text;
  if (!KyCStringFormat(t_text, "%s:%s", t_host, Kyenginepath != nullptr ? Kyenginepath : "")) return "unknown";
  FreeText(s_address_text);
  s_address_text = t_text;
  return s_address_text;
}

bool KySystemWaitForSockets(double p_seconds, const int *p_descriptors, uint32_t p_count) {
  const uint32_t kMostDescriptors = 64;
  pollfd t_polls[kMostDescriptors];
  nfds_t t_poll_count = 0;
  for (uint32_t i = 0; i < p_count && t_poll_count < kMostDescriptors; i++) {
    if (p_descriptors == nullptr || p_descriptors[i] < 0) continue;
    t_polls[t_poll_count].fd = p_descriptors[i];
    t_polls[t_poll_count].events = POLLIN;
    t_polls[t_poll_count].revents = 0;
    t_poll_count++;
  }
  // Negative and not-a-number waits are none; past a year a wait is as good
  // as endless.
  double t_seconds = p_seconds > 0.0 ? p_seconds : 0.0;
  const double kLongest = 365.0 * 24 * 3600;
  if (t_seconds > kLongest) t_seconds = kLongest;
  timespec t_timeout;
  double t_whole = std::floor(t_seconds);
  t_timeout.tv_sec = static_cast<time_t>(t_whole);
  t_timeout.tv_nsec = static_cast<long>((t_seconds - t_whole) * 1e9);
  if (t_timeout.tv_nsec > 999999999) t_timeout.tv_nsec = 999999999;
  return ppoll(t_polls, t_poll_count, &t_timeout, nullptr) > 0;
}
