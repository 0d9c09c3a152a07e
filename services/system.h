// The system layer: what the engine asks of the operating system at start-up
// and throughout the run. The engine clock, the poll timer of message
// sending, the engine's error number, the process environment, the facts
// about the system, the DNS servers, the address text, and the wait of the
// windowless screen.
//
// Main thread only, except the poll timer's own thread, which does nothing
// but set Kyabortpollflag.
#ifndef KY_SERVICES_SYSTEM_H
#define KY_SERVICES_SYSTEM_H

#include <atomic>
#include <cstdint>

class KyEvalContext;

// The feature level the windowing code tests (major << 8 | minor). There is
// no Windows version here, and the kernel's own numbers would switch those
// features on or off from one machine to the next, so it is fixed at the
// newest level the windowing code knows (6.1). The kernel's release is in
// the version text instead.
constexpr uint32_t kKySystemFeatureLevel = 0x0601;
extern uint32_t Kyosversion;

// httpProxy: a host, a colon and a port, or null. Owned (KyMemoryFree).
extern char *Kyhttpproxy;
// shellCommand: the program that runs the shell function's commands. Owned.
extern char *Kyshellcommand;
// The tooltip font, borrowed constant text, and its size.
extern const char *Kytooltipfontname;
extern uint16_t Kytooltipfontsize;
// lowResolutionTimers: set when the system clock is too coarse for
// millisecond timing; the engine clock then reads the wall clock only.
extern bool Kylowresolutiontimers;
// Set by every tick of the poll timer; the screen's abort-key check reads and
// clears it. Written from the timer's thread, hence atomic.
extern std::atomic<uint8_t> Kyabortpollflag;
// Positive infinity, once start-up has run.
extern double Kyinfinity;

// Runs once at engine start, before the options are read: standard streams,
// locale, engine clock, proxy settings, shell command, tooltip font, system
// version, process signals, the windowless screen's socket wait. No failure
// of its own.
void KySystemInitialize();
// At shutdown, after the screen is gone: stops the poll timer, restores the
// signal handling and frees what the system layer holds.
void KySystemFinalize();

// Sets Kyhttpproxy from the registry settings of the current user (part of
// start-up): the browser settings "ProxyEnable" and "ProxyServer", else the
// older "HTTP_Proxy" and "HTTP_ProxyPort" as "%s:%d". Unset when missing.
void KySystemReadProxySettings();

// The id of this process (part of the random generator's start-up seed).
uint32_t KySystemGetProcessId();

// The engine clock: seconds since 1970. Calibrated against the wall clock,
// then carried on by the monotonic clock, so a change of the system time
// during the run does not make due times jump; with lowResolutionTimers,
// the wall clock itself.
long double KySystemGetTime();
// Calibrates the clock against the wall clock again.
void KySystemResetTime();
// Sleeps whole milliseconds of the given seconds; negative is none.
void KySystemSleep(double p_seconds);

// Starts (seconds > 0) or stops (0 or less) the periodic poll timer; starting
// a running timer keeps it as it runs. Nothing without a user interface.
void KySystemSetPollTimer(double p_seconds);
bool KySystemIsPollTimerRunning();

// The engine's error number (through Kyerrnolocation).
void KySystemSetErrno(int p_code);
int KySystemGetErrno();

// The process environment. Get answers a copy (KyMemoryFree it) or null when
// the variable is not set. Setting an empty value keeps the variable, empty.
// False when the name is empty or holds "=", or the change could not be
// made.
char *KySystemGetEnv(const char *p_name);
bool KySystemSetEnv(const char *p_name, const char *p_value);
bool KySystemUnsetEnv(const char *p_name);

// The system's own facts, as the kernel reports them. The version text is the
// system's name and its release's major and minor number ("Linux 6.1"); the
// platform is the system's name; processor and machine are the hardware name
// ("x86_64"). Constant text owned here.
const char *KySystemGetVersion();
const char *KySystemGetPlatform();
const char *KySystemGetProcessor();
const char *KySystemGetMachine();
// The kernel release as the kernel reports it ("6.1.0-18-amd64").
const char *KySystemGetRelease();

// processType: this process always counts as in the foreground, and a change
// is accepted (there is nothing to change).
bool KySystemGetProcessType();
bool KySystemSetProcessType(bool p_foreground);

// The DNS servers, one per line, from the resolver configuration; when it
// lists none, the registry value ...\Tcpip\Parameters\NameServer with every
// blank and comma made a line feed. The error number becomes 0, or why the
// configuration could not be read.
void KySystemGetDnsServers(KyEvalContext &x_context);
// The resolver configuration to read: a copy of p_path, or back to
// "/etc/resolv.conf" with null.
void KySystemSetResolverConfigPath(const char *p_path);

// Starts the socket layer once; empties the result. Sockets need no library
// start here, so it always succeeds.
bool KySystemSocketsInitialize();
// The machine's host name, cut at kKySystemHostNameLimit bytes; empty when
// the system gives none.
const uint32_t kKySystemHostNameLimit = 64;
void KySystemGetHostName(char (&r_host)[kKySystemHostNameLimit + 1]);
// The address property: the host name (at most 64 bytes), ":" and the engine
// path; "unknown" when the socket layer cannot start. Owned here, valid
// until the next call.
const char *KySystemGetAddress();

// The windowless screen's wait: sleeps at most p_seconds until one of the
// descriptors (negative ones are skipped) is readable; answers whether one
// was. Open sockets join the wait once the socket layer exists.
bool KySystemWaitForSockets(double p_seconds, const int *p_descriptors, uint32_t p_count);

#endif
