// A million calls of a plug-in command and function that do nothing, in
// each plug-in form, beside the same no-op as a Tcl C extension command
// called from tclsh. Both sides time their own loop inside the script (a
// handler's repeat loop, a Tcl proc's for loop), so start-up is left out;
// an empty loop of each is shown too. The median of a few runs is printed
// with the ratio ours / peer (below 1 is ahead).
//
//   KY_BENCH_RUNS   runs of each side (default 3)
//   KY_BENCH_CALLS  calls a run (default 1000000)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int g_runs = 3;
long g_calls = 1000000;
std::string g_work;

bool WriteFile(const std::string &p_path, const std::string &p_text) {
  FILE *t_file = fopen(p_path.c_str(), "wb");
  if (t_file == nullptr) return false;
  bool t_ok = fwrite(p_text.data(), 1, p_text.size(), t_file) == p_text.size();
  return fclose(t_file) == 0 && t_ok;
}

// Standard output of a shell command; empty when it failed.
std::string Output(const std::string &p_command) {
  std::string t_out;
  FILE *t_pipe = popen(p_command.c_str(), "r");
  if (t_pipe == nullptr) return t_out;
  char t_buffer[256];
  while (fgets(t_buffer, sizeof t_buffer, t_pipe) != nullptr) t_out += t_buffer;
  if (pclose(t_pipe) != 0) t_out.clear();
  return t_out;
}

double Median(std::vector<double> p_values) {
  std::sort(p_values.begin(), p_values.end());
  return p_values[p_values.size() / 2];
}

// Milliseconds the loop took, as the script printed them; negative when it
// did not run.
double RunOnce(const std::string &p_command) {
  std::string t_out = Output(p_command + " 2>/dev/null");
  if (t_out.empty()) return -1;
  return atof(t_out.c_str());
}

double Measure(const std::string &p_command) {
  std::vector<double> t_times;
  for (int i = 0; i < g_runs; i++) {
    double t_ms = RunOnce(p_command);
    if (t_ms < 0) return -1;
    t_times.push_back(t_ms);
  }
  return Median(t_times);
}

std::string OurInstaller(const std::string &p_name, const std::string &p_plugin, const std::string &p_call) {
  std::string t_script = "script \"Bench\"\non startUp\n";
  if (!p_plugin.empty()) t_script += "  set the externals of this stack to \"" + p_plugin + "\"\n  " + p_call + "\n";
  t_script += "  put the milliseconds into tStart\n  repeat " + std::to_string(g_calls) + " times\n";
  if (!p_call.empty()) t_script += "    " + p_call + "\n";
  t_script += "  end repeat\n  put the milliseconds - tStart\n  quit 0\nend startUp\n";
  std::string t_stack = g_work + "/" + p_name + ".ky";
  std::string t_installer = g_work + "/" + p_name;
  if (!WriteFile(t_stack, t_script)) return std::string();
  std::string t_pack = std::string(KY_BENCH_QOR_PACK) + " -o " + t_installer + " " + t_stack + " >/dev/null 2>&1";
  if (system(t_pack.c_str()) != 0) return std::string();
  return t_installer + " -ui";
}

std::string TclScript(const std::string &p_name, const std::string &p_call) {
  std::string t_script = "load " KY_BENCH_TCL_NOOP " Tclnoop\nproc run {} {\n";
  if (!p_call.empty()) t_script += "  " + p_call + "\n";
  t_script += "  set t [clock microseconds]\n  for {set i 0} {$i < " + std::to_string(g_calls) + "} {incr i} {";
  if (!p_call.empty()) t_script += " " + p_call + " ";
  t_script += "}\n  puts [expr {([clock microseconds] - $t) / 1000.0}]\n}\nrun\n";
  std::string t_path = g_work + "/" + p_name + ".tcl";
  if (!WriteFile(t_path, t_script)) return std::string();
  return "tclsh " + t_path;
}

void Row(const char *p_label, double p_ours, double p_peer) {
  auto t_ns = [](double p_ms) { return p_ms * 1e6 / double(g_calls); };
  if (p_ours < 0 || p_peer < 0) {
    printf("%-40s %s\n", p_label, p_ours < 0 ? "ours did not run" : "tclsh did not run");
    return;
  }
  printf("%-40s %9.1f ms %9.1f ms %7.1f ns/call %7.1f ns/call %6.2fx\n", p_label, p_ours, p_peer, t_ns(p_ours),
         t_ns(p_peer), p_peer > 0 ? p_ours / p_peer : 0.0);
  fflush(stdout);
}

}  // namespace

int main() {
  if (const char *t_runs = getenv("KY_BENCH_RUNS")) g_runs = std::max(1, atoi(t_runs));
  if (const char *t_calls = getenv("KY_BENCH_CALLS")) g_calls = std::max(1L, atol(t_calls));
  char t_template[] = "/tmp/ky_externals_bench_XXXXXX";
  if (mkdtemp(t_template) == nullptr) return 1;
  g_work = t_template;
  if (system("which tclsh >/dev/null 2>&1") != 0) printf("tclsh is not installed: the peer column stays empty\n");

  printf("%-40s %12s %12s %15s %15s %7s\n", "calls", "ours", "tclsh", "ours", "tclsh", "ratio");
  struct Case {
    const char *label;
    const char *plugin;
    const char *call;
    const char *tcl;
  } kCases[] = {
      {"empty loop", "", "", ""},
      {"command, callback table form", KY_BENCH_TABLE_PLUGIN, "tableNoop", "noop"},
      {"function, callback table form", KY_BENCH_TABLE_PLUGIN, "get tableNoopF()", "set x [noop]"},
      {"command, interface record form", KY_BENCH_RECORD_PLUGIN, "recordNoop", "noop"},
      {"function, interface record form", KY_BENCH_RECORD_PLUGIN, "get recordNoopF()", "set x [noop]"},
  };
  int t_index = 0;
  for (const Case &c : kCases) {
    std::string t_name = "row" + std::to_string(t_index++);
    std::string t_ours = OurInstaller(t_name, c.plugin, c.call);
    std::string t_peer = TclScript(t_name, c.tcl);
    Row(c.label, t_ours.empty() ? -1 : Measure(t_ours), t_peer.empty() ? -1 : Measure(t_peer));
  }
  std::string t_clean = "rm -rf " + g_work;
  if (system(t_clean.c_str()) != 0) return 1;
  return 0;
}
