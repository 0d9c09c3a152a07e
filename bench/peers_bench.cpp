// Each piece of script work against a peer program in the same run, as
// whole processes: ours is an installer made by qor-pack from a script-only
// stack whose startUp does the work (run with -ui), the peer a tclsh script
// doing the same work (unzip for the payload). Runs alternate, the median of
// a few is printed with the ratio ours / peer (below 1 is ahead).
//
//   KY_BENCH_SCALE    multiplies every size (0.01 for a quick run; default 1)
//   KY_BENCH_RUNS     runs of each side (default 3)
//   KY_BENCH_TIMEOUT  seconds before a run is stopped (default 120)
//   KY_BENCH_ONLY     runs only the rows whose name has this text
//   TMPDIR            where the work folder goes (the payload row needs
//                     about three times the payload's size)
//
// A row whose peer is not installed, or whose script this build cannot run
// yet, says so in place of a number; the program never fails for that. The
// stack-save row is the exception: a save that fails, or whose file does not
// read back as the stack built, makes the program exit with 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The settings from here to g_only are filled in by main before the first row runs and are only
// read after that, so the helpers below take them as given and have no parameters for them.
double g_scale = 1;
int g_runs = 3;
double g_timeout = 120;
// Each script, installer, captured output and data file goes under this folder, which main makes
// fresh and removes whole at the end, so a row that returns early may leave its files behind.
std::string g_work;
// Points into the environment. Null runs every row, and so does an empty value, because an empty
// text is found in any name.
const char *g_only = nullptr;

// The match is a plain substring of the printed name, and those names hold scaled sizes. A filter
// with a number in it therefore depends on KY_BENCH_SCALE: "1000000-key" finds its row at scale 1
// but not at 0.01, where the same row is named "10000-key array".
bool Wanted(const std::string &p_name) { return g_only == nullptr || p_name.find(g_only) != std::string::npos; }

// atof gives 0 for text that is not a number, so unset, empty, unreadable, zero and negative
// values all end in the default, and callers always get a number above zero when p_default is one.
double EnvNumber(const char *p_name, double p_default) {
  const char *t_text = getenv(p_name);
  if (t_text == nullptr || *t_text == '\0') return p_default;
  double t_value = atof(t_text);
  return t_value > 0 ? t_value : p_default;
}

// The product is cut toward zero and then held at 1 or more, so a tiny scale still leaves some
// work: 200 at scale 0.001 is 0.2, which is cut to 0 and raised to 1.
long Scaled(long p_size) { return std::max(1L, long(double(p_size) * g_scale)); }

// The answer is the exit status of the shell command, so a system without "which" reports every
// program as not installed, and the rows that need one are skipped.
bool Installed(const char *p_program) {
  std::string t_command = std::string("which ") + p_program + " >/dev/null 2>&1";
  return system(t_command.c_str()) == 0;
}

// A file that cannot be opened reads as empty, the same as one with nothing in it. Callers that
// must tell the two apart have to look at the file themselves, as SaveRow does with stat.
std::string ReadFile(const std::string &p_path) {
  std::string t_bytes;
  FILE *t_file = fopen(p_path.c_str(), "rb");
  if (t_file == nullptr) return t_bytes;
  char t_buffer[4096];
  size_t t_count;
  while ((t_count = fread(t_buffer, 1, sizeof t_buffer, t_file)) > 0) t_bytes.append(t_buffer, t_count);
  fclose(t_file);
  return t_bytes;
}

bool WriteFile(const std::string &p_path, const std::string &p_bytes) {
  FILE *t_file = fopen(p_path.c_str(), "wb");
  if (t_file == nullptr) return false;
  bool t_ok = fwrite(p_bytes.data(), 1, p_bytes.size(), t_file) == p_bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its own result counts
  // too, since buffered bytes may only reach the disk here and a full disk may only show now.
  return fclose(t_file) == 0 && t_ok;
}

// nftw stops its walk at the first nonzero answer, so one entry that cannot be removed leaves the
// rest of the tree in place.
int RemoveEntry(const char *p_path, const struct stat *, int, struct FTW *) { return remove(p_path); }
// FTW_DEPTH hands over a folder after its contents, so it is empty when remove reaches it.
// FTW_PHYS removes a symbolic link itself and does not walk into its target. A path that does not
// exist makes nftw fail at once, so callers need not check for it first.
void RemoveTree(const std::string &p_path) { nftw(p_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// The search goes on behind the inserted text, so a p_to that contains p_from is not replaced
// again. p_from must not be empty: an empty text is found at every position and the loop would not
// end.
std::string Replace(std::string p_text, const std::string &p_from, const std::string &p_to) {
  for (size_t t_at = p_text.find(p_from); t_at != std::string::npos; t_at = p_text.find(p_from, t_at + p_to.size()))
    p_text.replace(t_at, p_from.size(), p_to);
  return p_text;
}

// Only the end is cut; leading spaces stay. This lets the outputs of two programs compare equal
// when one ends with a newline and the other does not. Text that is all white space becomes empty.
std::string Trim(const std::string &p_text) {
  size_t t_end = p_text.find_last_not_of(" \n\r\t");
  return t_end == std::string::npos ? std::string() : p_text.substr(0, t_end + 1);
}

// The defaults describe a child that never ran: status -1 is not 0, so callers that test only the
// status treat a failed fork as a failed run.
struct Run {
  bool started = false;
  bool timed_out = false;
  // The exit code when the child ended by itself, or 128 plus the signal number when a signal
  // ended it. It stays -1 when the child could not be started or waited for.
  int status = -1;
  double seconds = 0;
  long peak_kb = 0;
  std::string out;
  std::string err;
};

// One whole process, its output in files so a large one cannot block it;
// the peak resident size is the child's own, from wait4.
Run Spawn(const std::vector<std::string> &p_args) {
  Run t_run;
  // Each call reuses and truncates the same two files, so only one child may run through here at a
  // time. The texts are copied into the result before returning, which keeps them valid after the
  // next call.
  std::string t_out = g_work + "/stdout", t_err = g_work + "/stderr";
  std::vector<char *> t_argv;
  // execvp wants pointers to non-const char. These point into p_args, which outlives the fork. The
  // list is built before the fork so that the child has little left to do before it becomes the
  // other program, and before the clock starts.
  for (const std::string &t_arg : p_args) t_argv.push_back(const_cast<char *>(t_arg.c_str()));
  t_argv.push_back(nullptr);
  auto t_start = std::chrono::steady_clock::now();
  pid_t t_pid = fork();
  if (t_pid < 0) return t_run;
  if (t_pid == 0) {
    int t_o = open(t_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int t_e = open(t_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 127 is the code a shell gives for a command it cannot find, and a failed execvp below ends
    // the same way. _exit is used because exit would flush the copy of the parent's stdio buffers
    // that fork left in the child and print pending text twice.
    if (t_o < 0 || t_e < 0) _exit(127);
    dup2(t_o, 1);
    dup2(t_e, 2);
    execvp(t_argv[0], t_argv.data());
    _exit(127);
  }
  t_run.started = true;
  int t_status = 0;
  rusage t_usage{};
  // Polling with WNOHANG, where a blocking wait would do for the timing alone, is what lets the
  // timeout be enforced from this same thread.
  for (;;) {
    pid_t t_done = wait4(t_pid, &t_status, WNOHANG, &t_usage);
    if (t_done == t_pid) break;
    double t_elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t_start).count();
    if (t_done < 0) return t_run;
    // The kill is sent once and the loop goes on, so the next successful wait4 still reaps the
    // child and fills in its usage. Such a run ends with timed_out set and status 128 + 9 = 137.
    if (t_elapsed > g_timeout && !t_run.timed_out) {
      t_run.timed_out = true;
      kill(t_pid, SIGKILL);
    }
    // The end of the child is noticed only after a sleep, so the measured time can be too long by
    // about one sleep. Short sleeps in the first second keep that error near 0.2 ms for quick
    // runs, and 2 ms matters little for longer ones.
    usleep(t_elapsed < 1 ? 200 : 2000);
  }
  t_run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t_start).count();
  t_run.status = WIFEXITED(t_status) ? WEXITSTATUS(t_status) : 128 + WTERMSIG(t_status);
  // Linux gives ru_maxrss in kilobytes, so callers divide by 1024 to print megabytes.
  t_run.peak_kb = t_usage.ru_maxrss;
  t_run.out = ReadFile(t_out);
  t_run.err = ReadFile(t_err);
  return t_run;
}

struct Row {
  std::string name;
  std::string script;  // startUp's body; functions after it
  std::string tcl;     // peer script, or empty when the peer is unzip
  // Whole handlers placed behind startUp's end line. Only the row that times calls of a one-line
  // function fills it.
  std::string functions;
};

// The line of the script an error names, so a row that cannot run says what.
std::string ErrorWithLine(const std::string &p_err, const std::string &p_script) {
  // Only the first line of the error text is used, with its end trimmed. When it names no line, or
  // a line past the end of the script, it is returned as it is.
  std::string t_first = Trim(p_err.substr(0, p_err.find('\n')));
  size_t t_at = t_first.find("at line ");
  if (t_at == std::string::npos) return t_first;
  // Lines count from the script's first handler, after the stack's header.
  long t_line = atol(t_first.c_str() + t_at + 8) + 1;
  size_t t_start = 0;
  for (long i = 1; i < t_line && t_start != std::string::npos; i++) {
    t_start = p_script.find('\n', t_start);
    if (t_start != std::string::npos) t_start++;
  }
  if (t_start == std::string::npos) return t_first;
  std::string t_text = p_script.substr(t_start, p_script.find('\n', t_start) - t_start);
  t_text.erase(0, t_text.find_first_not_of(' '));
  return t_first.substr(t_first.find("Script")) + ": " + t_text;
}

// Takes a copy because it sorts. The list must not be empty: there is no middle value to read
// then. With an even count the two middle values are averaged, so 1, 2, 3 and 10 give 2.5, and one
// slow run does not move the result much.
double Median(std::vector<double> p_values) {
  std::sort(p_values.begin(), p_values.end());
  size_t n = p_values.size();
  return n % 2 == 1 ? p_values[n / 2] : (p_values[n / 2 - 1] + p_values[n / 2]) / 2;
}

// The cells are texts, not numbers, so that a row without a figure can show "-" and a stopped one
// ">120". The flush makes each row appear as soon as it is done even when the output goes to a
// pipe or a file, where stdio would hold it back.
void PrintRow(const std::string &p_name, const std::string &p_ours, const std::string &p_peer,
              const std::string &p_ratio, const std::string &p_note) {
  printf("%-44s %10s %10s %8s  %s\n", p_name.c_str(), p_ours.c_str(), p_peer.c_str(), p_ratio.c_str(),
         p_note.c_str());
  fflush(stdout);
}

// Rounds to p_places decimals; with 0 places there is no decimal point, so 166.4 becomes "166".
// Text longer than the buffer would be cut, not overrun.
std::string Fixed(double p_value, int p_places) {
  char t_text[64];
  snprintf(t_text, sizeof t_text, "%.*f", p_places, p_value);
  return t_text;
}

std::string g_qor_pack;
// Set by a row that must do its work (the stack save) and did not.
bool g_failed = false;

// Packs p_script into an installer; empty answer on success, else why not.
std::string Pack(const std::string &p_name, const std::string &p_script, const std::string &p_payload,
                 std::string &r_installer) {
  // Both paths come from p_name, so packing again under the same name replaces the previous script
  // and installer. Rows that run one after another can share a name, but SaveRow needs two
  // installers at once and so gives them different ones.
  std::string t_stack = g_work + "/" + p_name + ".ky";
  r_installer = g_work + "/" + p_name + "-installer";
  if (!WriteFile(t_stack, p_script)) return "cannot write " + t_stack;
  std::vector<std::string> t_args = {g_qor_pack};
  if (!p_payload.empty()) {
    t_args.push_back("--payload");
    t_args.push_back(p_payload);
  }
  t_args.insert(t_args.end(), {"-o", r_installer, t_stack});
  // Going through Spawn puts the packing under the same timeout as a timed run. A stopped or
  // missing qor-pack gives a nonzero status and is reported like any other failure, although the
  // reason may then be blank.
  Run t_run = Spawn(t_args);
  if (t_run.status != 0) return "qor-pack failed: " + Trim(t_run.err);
  return std::string();
}

// p_row.script has to end with a newline, because the quit line is added straight after it. The
// quit gives the status 0 that Measure takes as success. ErrorWithLine counts on the header being
// exactly one line, so a longer header here means changing the offset there.
std::string Stack(const Row &p_row) {
  return "script \"Bench\"\non startUp\n" + p_row.script + "  quit 0\nend startUp\n" + p_row.functions;
}

// A row: ours and the peer alternately, outputs compared on the first pass.
struct Timing {
  // Seconds of the successful runs only, one entry for each. The two lists can differ in length,
  // since a run of ours that fails or times out adds nothing while the peer still runs in that
  // pass.
  std::vector<double> ours, peer;
  long ours_kb = 0, peer_kb = 0;
  std::string note;
  // ours_failed also stands for a peer that failed, because no ratio can be given in either case;
  // the note tells which side it was.
  bool ours_failed = false, ours_timed_out = false;
};

// Prints exactly one line for each timing, in one of three forms: failed, stopped at the timeout,
// or measured. The order of the tests matters, since the medians further down need lists that only
// the later cases are sure to have.
void Report(const std::string &p_name, const Timing &p_timing, const std::string &p_extra) {
  if (p_timing.ours_failed) {
    // Measure can give up before the peer has a single time, so the list is checked before Median
    // sees it.
    PrintRow(p_name, "-", p_timing.peer.empty() ? "-" : Fixed(Median(p_timing.peer), 3), "-",
             "cannot run in this build: " + p_timing.note);
    return;
  }
  double t_peer = Median(p_timing.peer);
  if (p_timing.ours_timed_out) {
    // The true time is unknown but longer than the limit, so both the time and the ratio are lower
    // bounds. With a limit of 120 s and a peer median of 2 s the row shows ">120" and ">60.0".
    PrintRow(p_name, ">" + Fixed(g_timeout, 0), Fixed(t_peer, 3), ">" + Fixed(g_timeout / t_peer, 1),
             "stopped at KY_BENCH_TIMEOUT " + p_timing.note);
    return;
  }
  double t_ours = Median(p_timing.ours);
  std::string t_note = p_timing.note;
  // The row's own remark comes first and any note from Measure, such as differing outputs, follows
  // after a semicolon.
  if (!p_extra.empty()) t_note = p_extra + (t_note.empty() ? "" : "; " + t_note);
  PrintRow(p_name, Fixed(t_ours, 3), Fixed(t_peer, 3), Fixed(t_ours / t_peer, 2), t_note);
}

// Runs both sides p_runs times alternately; p_before runs ahead of each run
// (a fresh target folder, say) outside the timing.
template <typename Before>
Timing Measure(const std::vector<std::string> &p_ours, const std::vector<std::string> &p_peer, const std::string &p_script,
               bool p_compare, Before p_before) {
  Timing t_timing;
  std::string t_ours_out, t_peer_out;
  for (int i = 0; i < g_runs; i++) {
    p_before();
    if (!t_timing.ours_failed && !t_timing.ours_timed_out) {
      Run t_run = Spawn(p_ours);
      // The timeout is tested before the status because a killed child also has a nonzero status,
      // and would otherwise be reported as a script error.
      if (t_run.timed_out) {
        t_timing.ours_timed_out = true;
      } else if (t_run.status != 0) {
        t_timing.ours_failed = true;
        // Some scripts, the payload one among them, print their reason to standard output and quit
        // 1, so that text is used when standard error is empty.
        t_timing.note = ErrorWithLine(t_run.err.empty() ? t_run.out : t_run.err, p_script);
      } else {
        t_timing.ours.push_back(t_run.seconds);
        t_timing.ours_kb = std::max(t_timing.ours_kb, t_run.peak_kb);
        // Each pass replaces the text, so the comparison after the loop sees the output of the
        // last successful run.
        t_ours_out = Trim(t_run.out);
      }
    }
    p_before();
    // The peer runs even when our side has just failed or timed out, so that the row can still
    // show the peer's time next to the reason.
    Run t_run = Spawn(p_peer);
    // unzip exits with 1 when it had warnings but still finished the extraction, so for unzip
    // alone that counts as a run. A peer killed at the timeout has status 137 and is treated as
    // failed here.
    if (t_run.status != 0 && !(p_peer[0] == "unzip" && t_run.status == 1)) {
      t_timing.note += " (peer failed: " + Trim(t_run.err) + ")";
      t_timing.ours_failed = true;
      return t_timing;
    }
    t_timing.peer.push_back(t_run.seconds);
    t_timing.peer_kb = std::max(t_timing.peer_kb, t_run.peak_kb);
    t_peer_out = Trim(t_run.out);
    // A row that fails or runs past the timeout needs no more of the peer.
    if (t_timing.ours_failed || t_timing.ours_timed_out) break;
  }
  // A difference only adds a note: the times are still reported. Both texts are cut to 40
  // characters so that a large output does not flood the table.
  if (p_compare && !t_timing.ours_failed && !t_timing.ours_timed_out && t_ours_out != t_peer_out)
    t_timing.note = "outputs differ: ours '" + t_ours_out.substr(0, 40) + "', peer '" + t_peer_out.substr(0, 40) + "'";
  return t_timing;
}

// Takes one row from text to printed line: filter, wrap the body with Stack, pack, write the peer
// script, measure, report. Each way out after the filter prints a line, so a wanted row never goes
// missing without a word.
void ScriptRow(const Row &p_row, bool p_have_tcl) {
  if (!Wanted(p_row.name)) return;
  if (!p_have_tcl) {
    PrintRow(p_row.name, "-", "-", "-", "skipped: tclsh is not installed");
    return;
  }
  std::string t_script = Stack(p_row);
  std::string t_installer;
  std::string t_error = Pack("row", t_script, std::string(), t_installer);
  if (!t_error.empty()) {
    PrintRow(p_row.name, "-", "-", "-", t_error);
    return;
  }
  std::string t_tcl = g_work + "/row.tcl";
  WriteFile(t_tcl, p_row.tcl);
  // Outputs are compared, so row.script and row.tcl must print the same value. That is also the
  // check that both sides did the same work.
  Timing t_timing = Measure({t_installer, "-ui"}, {"tclsh", t_tcl}, t_script, true, [] {});
  Report(p_row.name, t_timing, std::string());
}

// The scaled size as text. Row names, our scripts and the peer scripts all take their counts from
// here, which keeps the two sides at the same amount of work at every scale: 10000 becomes "100"
// in all of them at scale 0.01.
std::string N(long p_size) { return std::to_string(Scaled(p_size)); }

// ---------------------------------------------------------------------------
// The payload row: a folder of compressible text and random bytes, zipped
// once; the installer carries that zip and extracts it itself, unzip
// extracts the same file.

bool MakePayload(const std::string &p_folder, long p_bytes) {
  // The result is not looked at, since a folder that could not be made shows up as a failed
  // WriteFile below.
  mkdir(p_folder.c_str(), 0700);
  // A fixed seed gives the same files for the same p_bytes in every run, so results from different
  // days measure the same archive contents.
  std::mt19937 t_random(21);
  static const char *const s_words[] = {"payload", "archive", "install", "folder", "version", "update",
                                        "stack",   "script",  "handler", "message", "result", "field"};
  std::string t_block;
  long t_made = 0;
  // The size is the smaller of the pattern and what is left, so the files add up to exactly
  // p_bytes. Files 0, 8, 16 and so on are 24 MB. The others are 4096 shifted by the last digit of
  // their number: file 1 has 8 KB, file 9 has 2 MB and file 10 has 4 KB. File 3, with 32 KB, is
  // the first of random bytes.
  for (int t_file = 0; t_made < p_bytes; t_file++) {
    // Every fourth file is random bytes; sizes from a few KB to a few MB.
    long t_size = std::min(p_bytes - t_made, t_file % 8 == 0 ? 24L << 20 : 4096L << (t_file % 10));
    t_block.clear();
    if (t_file % 4 == 3) {
      for (long i = 0; i < t_size; i++) t_block += char(t_random() & 0xFF);
    } else {
      while (long(t_block.size()) < t_size) {
        t_block += s_words[t_random() % 12];
        t_block += t_random() % 9 == 0 ? '\n' : ' ';
      }
      // The last word usually runs past the size, and cutting it back keeps the total exact.
      t_block.resize(t_size);
    }
    if (!WriteFile(p_folder + "/file" + std::to_string(t_file) + ".dat", t_block)) return false;
    t_made += t_size;
  }
  return true;
}

// The body of startUp for the payload row, where $1 is the target folder given after -ui. It stops
// at the first item that cannot be extracted, prints the reason and quits 1, which Measure turns
// into the row's note. Items go directly under the target, which fits the flat folder MakePayload
// builds. The count at the end is printed but not compared with unzip.
const char kExtractScript[] =
    "  put $1 into tTarget\n"
    "  _internal payload open\n"
    "  if the result is not empty then\n"
    "    put the result\n"
    "    quit 1\n"
    "  end if\n"
    "  _internal payload list\n"
    "  put it into tItems\n"
    "  put 0 into tCount\n"
    "  repeat for each line tItem in tItems\n"
    "    _internal payload extract tItem to tTarget & \"/\" & tItem\n"
    "    if the result is not empty then\n"
    "      put tItem & \": \" & the result\n"
    "      quit 1\n"
    "    end if\n"
    "    put tCount + 1 into tCount\n"
    "  end repeat\n"
    "  _internal payload close\n"
    "  put tCount\n";

// The data passes through four forms: loose files, the zip, the installer that carries the zip,
// and the extracted target. Each large form is deleted as soon as nothing later needs it, because
// together they would take several times the payload's size.
void PayloadRow() {
  long t_bytes = Scaled(166L << 20);
  std::string t_name = "installer extracting its own " + Fixed(double(t_bytes) / (1 << 20), 0) + " MB payload";
  if (!Wanted(t_name)) return;
  if (!Installed("unzip")) return PrintRow(t_name, "-", "-", "-", "skipped: unzip is not installed");
  if (!Installed("zip")) return PrintRow(t_name, "-", "-", "-", "skipped: zip is not installed to make the archive");
  std::string t_folder = g_work + "/payload", t_zip = g_work + "/payload.zip", t_target = g_work + "/target";
  if (!MakePayload(t_folder, t_bytes)) {
    // errno is turned into text first, because the calls RemoveTree makes can change it.
    std::string t_why = strerror(errno);
    RemoveTree(t_folder);
    return PrintRow(t_name, "-", "-", "-", "cannot make the payload in " + g_work + ": " + t_why);
  }
  // Changing into the folder first makes the entry names in the archive relative to it. The full
  // path must not be stored, as the script joins each name to the target folder.
  std::string t_command = "cd '" + t_folder + "' && zip -q -r '" + t_zip + "' .";
  if (system(t_command.c_str()) != 0) {
    RemoveTree(t_folder);
    remove(t_zip.c_str());
    return PrintRow(t_name, "-", "-", "-", "zip failed in " + g_work);
  }
  // The loose files are only the source of the zip, so they go before the installer is packed and
  // anything is timed.
  RemoveTree(t_folder);
  Row t_row{t_name, kExtractScript, std::string(), std::string()};
  std::string t_script = Stack(t_row), t_installer;
  std::string t_error = Pack("payload", t_script, t_zip, t_installer);
  if (!t_error.empty()) return PrintRow(t_name, "-", "-", "-", t_error);
  // Both sides extract into the same target, which is emptied and made again before each of them,
  // so neither overwrites the other's files. Comparison is off because unzip -q does not print the
  // count our script does.
  Timing t_timing = Measure({t_installer, "-ui", t_target}, {"unzip", "-q", "-o", t_zip, "-d", t_target}, t_script,
                            false, [&] {
                              RemoveTree(t_target);
                              mkdir(t_target.c_str(), 0700);
                            });
  RemoveTree(t_target);
  remove(t_zip.c_str());
  remove(t_installer.c_str());
  std::string t_memory = "peak memory ours " + Fixed(t_timing.ours_kb / 1024.0, 1) + " MB, unzip " +
                         Fixed(t_timing.peer_kb / 1024.0, 1) + " MB";
  Report(t_name, t_timing, t_memory);
}

// ---------------------------------------------------------------------------
// The stack-save row: build a stack of cards, each with a field of text,
// and save it; the peer writes the same records to a file. A second
// installer opens the saved file and reads its cards back, so a save that
// wrote nothing, or too little, fails the program.

void SaveRow(bool p_have_tcl) {
  // Three programs take part: the installer that builds and saves the stack, the tclsh peer, and a
  // checker that opens the saved file in a new process. Only the first two are timed. Skipping the
  // row is not a failure, but once it starts, each way our side can fall short sets g_failed.
  const long t_count = Scaled(20000);
  std::string t_cards = std::to_string(t_count);
  std::string t_name = "saving a stack of " + t_cards + " cards";
  if (!Wanted(t_name)) return;
  if (!p_have_tcl) return PrintRow(t_name, "-", "-", "-", "skipped: tclsh is not installed");
  std::string t_file = g_work + "/saved.stack";
  // The text the last card must hold. It has to match what the build script puts into that card's
  // field, since the checker's output is compared with it word for word.
  std::string t_last = "card " + t_cards + " of the saved stack";
  // The script creates a card only from i = 2 on, because the new stack already has its first one.
  // With a count of 20000 that makes 19999 new cards, and the number of cards comes out as asked.
  Row t_row{t_name,
            "  create stack \"Saved\"\n"
            "  set the defaultStack to \"Saved\"\n"
            "  repeat with i = 1 to " + t_cards + "\n"
            "    if i > 1 then create card\n"
            "    create field \"Notes\"\n"
            "    put \"card \" & i & \" of the saved stack\" into field \"Notes\"\n"
            "  end repeat\n"
            "  save stack \"Saved\" as \"" + t_file + "\"\n"
            "  put the number of cards of stack \"Saved\"\n",
            std::string(), std::string()};
  std::string t_script = Stack(t_row), t_installer;
  std::string t_error = Pack("save", t_script, std::string(), t_installer);
  // Prints two lines, the number of cards and the text of the last card, so a file that has the
  // right count but lost the field text is still noticed.
  Row t_check_row{t_name,
                  "  put the number of cards of stack \"" + t_file + "\"\n"
                  "  put the text of field \"Notes\" of card " + t_cards + " of stack \"" + t_file + "\"\n",
                  std::string(), std::string()};
  std::string t_checker;
  // Packed only when the first one succeeded, so that the first error is the one reported.
  if (t_error.empty()) t_error = Pack("save-check", Stack(t_check_row), std::string(), t_checker);
  if (!t_error.empty()) {
    g_failed = true;
    return PrintRow(t_name, "-", "-", "-", t_error);
  }
  std::string t_tcl = g_work + "/save.tcl";
  // The peer builds its list in memory first and then writes each record as a 4-byte length
  // followed by the text. It writes to the saved file's name with ".tcl" added, so it does not
  // touch the file the checker reads.
  WriteFile(t_tcl, "proc save {n path} {\n"
                   "  set cards {}\n"
                   "  for {set i 1} {$i <= $n} {incr i} { lappend cards [list card$i Notes \"card $i of the saved stack\"] }\n"
                   "  set f [open $path w]\n"
                   "  foreach c $cards { puts -nonewline $f [binary format I [string length $c]]; puts -nonewline $f $c }\n"
                   "  close $f\n"
                   "}\n"
                   "save " + t_cards + " {" + t_file + ".tcl}\n");
  // Whatever the check finds afterwards can then only come from the timed runs.
  remove(t_file.c_str());
  Timing t_timing = Measure({t_installer, "-ui"}, {"tclsh", t_tcl}, t_script, false, [] {});
  if (t_timing.ours_failed || t_timing.ours_timed_out) {
    g_failed = true;
    return Report(t_name, t_timing, std::string());
  }
  // What the save left must read back as the stack that was built.
  struct stat t_stat;
  // -1 stands for a missing file and 0 for an empty one. Both fail the row, but the message tells
  // them apart.
  long long t_size = stat(t_file.c_str(), &t_stat) == 0 ? (long long)t_stat.st_size : -1;
  Run t_check = Spawn({t_checker, "-ui"});
  // For 20000 cards this is "20000", a newline and "card 20000 of the saved stack".
  std::string t_expected = t_cards + "\n" + t_last;
  if (t_size <= 0 || t_check.status != 0 || Trim(t_check.out) != t_expected) {
    g_failed = true;
    return PrintRow(t_name, "-", Fixed(Median(t_timing.peer), 3), "-",
                    "failed: the saved stack does not read back (" +
                        (t_size < 0 ? std::string("no file") : std::to_string(t_size) + " bytes") + ", read '" +
                        Trim(t_check.out + t_check.err).substr(0, 60) + "')");
  }
  // The rate divides the file size by the median time of the whole process, which includes
  // starting up and building the cards, so 10 MB in 2 s is shown as 5.0 MB/s.
  std::string t_done = t_cards + " cards saved and read back, " + Fixed(double(t_size) / (1 << 20), 1) + " MB, " +
                       Fixed(double(t_size) / (1 << 20) / Median(t_timing.ours), 1) + " MB/s written";
  remove(t_file.c_str());
  remove((t_file + ".tcl").c_str());
  Report(t_name, t_timing, t_done);
}


// ---------------------------------------------------------------------------
// The I/O rows: a file read line by line and in 64 KiB blocks, written the
// same two ways, and the shell function collecting a command's output;
// the peer does the same with gets, read, puts and exec.

void IoRows(bool p_have_tcl) {
  long t_bytes = Scaled(200L << 20);
  std::string t_size = Fixed(double(t_bytes) / (1 << 20), 0) + " MB";
  std::string t_file = g_work + "/lines.txt", t_out = g_work + "/written.txt";
  bool t_made = false;
  // Writes the input file the first time a reading row needs it and answers true at once after
  // that. A run that filters out the reading rows thus never spends time or space on it.
  auto t_make = [&]() {
    if (t_made) return true;
    FILE *t_stream = fopen(t_file.c_str(), "wb");
    if (t_stream == nullptr) return false;
    // Each line is 49 bytes, its number padded to nine digits, so the file passes t_bytes by less
    // than one line. No line is empty, which matters because the script's loops take an empty read
    // as the end of the file.
    long t_written = 0;
    for (long i = 1; t_written < t_bytes; i++)
      t_written += fprintf(t_stream, "line %09ld of the benchmark file, padded out\n", i);
    t_made = fclose(t_stream) == 0;
    return t_made;
  };
  // %F% and %O% are placeholders for the input and output paths. The loop over the rows replaces
  // them in both the script and the Tcl text.
  std::string t_count_lines =
      "  open file \"%F%\" for read\n  put 0 into n\n  repeat\n    read from file \"%F%\" for 1 line\n"
      "    if it is empty then exit repeat\n    put n + 1 into n\n  end repeat\n  close file \"%F%\"\n  put n\n";
  std::string t_count_blocks =
      "  open file \"%F%\" for binary read\n  put 0 into n\n  repeat\n    read from file \"%F%\" for 65536\n"
      "    if it is empty then exit repeat\n    put n + the length of it into n\n  end repeat\n"
      "  close file \"%F%\"\n  put n\n";
  // A written line is 49 bytes plus the digits of its number, so 50 for the first nine. At full
  // scale this gives 4194304 lines, and the longer numbers make the file somewhat larger than
  // t_bytes. Both sides write the same lines.
  long t_lines = t_bytes / 50;
  std::string t_write_lines = "  open file \"%O%\" for write\n  repeat with i = 1 to " + std::to_string(t_lines) +
                              "\n    write \"line \" & i & \" of the benchmark file, padded out to fifty\" & return"
                              " to file \"%O%\"\n  end repeat\n  close file \"%O%\"\n  put " + std::to_string(t_lines) + "\n";
  // Whole blocks only; a remainder below 64 KiB is dropped. 200 MB gives 3200 blocks, each made of
  // 4096 copies of a 16-character text.
  long t_blocks = t_bytes / 65536;
  std::string t_write_blocks = "  put empty into s\n  repeat 4096 times\n    put \"0123456789abcdef\" after s\n"
                               "  end repeat\n  open file \"%O%\" for binary write\n  repeat " +
                               std::to_string(t_blocks) + " times\n    write s to file \"%O%\"\n  end repeat\n"
                               "  close file \"%O%\"\n  put " + std::to_string(t_blocks) + "\n";
  long t_shell = Scaled(50L << 20);
  // tr turns the zero bytes into letters, so the output is plain text without a newline. Tcl's
  // exec drops a final newline, and with none there both sides count the same length, t_shell.
  std::string t_command = "head -c " + std::to_string(t_shell) + " /dev/zero | tr '\\0' a";
  std::vector<Row> t_rows = {
      {"reading a " + t_size + " file line by line", t_count_lines,
       "set f [open {%F%} r]\nset n 0\nwhile {[gets $f line] >= 0} { incr n }\nclose $f\nputs $n\n", std::string()},
      {"reading a " + t_size + " file in 64 KiB blocks", t_count_blocks,
       "set f [open {%F%} r]\nfconfigure $f -translation binary\nset n 0\n"
       "while {1} { set d [read $f 65536]; if {$d eq {}} break; incr n [string length $d] }\nclose $f\nputs $n\n",
       std::string()},
      {"writing a " + t_size + " file line by line", t_write_lines,
       "set f [open {%O%} w]\nfor {set i 1} {$i <= " + std::to_string(t_lines) +
           "} {incr i} { puts $f \"line $i of the benchmark file, padded out to fifty\" }\nclose $f\nputs " +
           std::to_string(t_lines) + "\n",
       std::string()},
      {"writing a " + t_size + " file in 64 KiB blocks", t_write_blocks,
       "set s [string repeat 0123456789abcdef 4096]\nset f [open {%O%} w]\nfconfigure $f -translation binary\n"
       "for {set i 0} {$i < " + std::to_string(t_blocks) + "} {incr i} { puts -nonewline $f $s }\nclose $f\nputs " +
           std::to_string(t_blocks) + "\n",
       std::string()},
      {"shell() of a command printing " + Fixed(double(t_shell) / (1 << 20), 0) + " MB",
       "  put the length of shell(\"" + t_command + "\")\n",
       "puts [string length [exec sh -c {" + t_command + "}]]\n", std::string()},
  };
  for (Row &t_row : t_rows) {
    if (!Wanted(t_row.name)) continue;
    // rfind with position 0 tests whether the name starts with "reading". The names thus decide
    // which rows get the input file, so a new row that uses %F% has to start with that word as
    // well.
    if (t_row.name.rfind("reading", 0) == 0 && !t_make()) {
      PrintRow(t_row.name, "-", "-", "-", "cannot write the file in " + g_work);
      continue;
    }
    // The loop goes over pointers so that the texts in the row itself change. Giving both sides
    // the same paths makes them read and write the same files.
    for (std::string *t_text : {&t_row.script, &t_row.tcl}) {
      *t_text = Replace(*t_text, "%F%", t_file);
      *t_text = Replace(*t_text, "%O%", t_out);
    }
    ScriptRow(t_row, p_have_tcl);
  }
  remove(t_file.c_str());
  remove(t_out.c_str());
}

// ---------------------------------------------------------------------------
// The socket rows over the loopback interface, server and client in one
// process on each side: one TCP stream carrying 64 KiB blocks with callback
// reads and writes, request and response lines between 100 clients and one
// listener, and a TLS stream to an openssl s_server the row starts itself
// (the peer is openssl s_client piping the same number of bytes).

// A loopback port nothing listens on now; empty when none could be had.
std::string FreePort() {
  // The port field is left at 0, which makes bind choose a free port, and getsockname then tells
  // which one. The socket is closed before returning, so nothing reserves the number and the
  // caller should start its listener soon.
  int t_handle = socket(AF_INET, SOCK_STREAM, 0);
  if (t_handle < 0) return std::string();
  sockaddr_in t_address{};
  t_address.sin_family = AF_INET;
  t_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t t_length = sizeof t_address;
  bool t_ok = bind(t_handle, reinterpret_cast<sockaddr *>(&t_address), sizeof t_address) == 0 &&
              getsockname(t_handle, reinterpret_cast<sockaddr *>(&t_address), &t_length) == 0;
  close(t_handle);
  return t_ok ? std::to_string(ntohs(t_address.sin_port)) : std::string();
}

// Makes a real connection and drops it at once, so the server sees a client come and go. It is
// therefore only for a server that goes on serving others afterwards.
bool PortAccepts(const std::string &p_port) {
  int t_handle = socket(AF_INET, SOCK_STREAM, 0);
  if (t_handle < 0) return false;
  sockaddr_in t_address{};
  t_address.sin_family = AF_INET;
  t_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  t_address.sin_port = htons(uint16_t(atoi(p_port.c_str())));
  bool t_ok = connect(t_handle, reinterpret_cast<sockaddr *>(&t_address), sizeof t_address) == 0;
  close(t_handle);
  return t_ok;
}

// The 64 KiB block both sides send, and the write chain that sends gLeft
// bytes of it, each write's callback starting the next.
const char kBlockScript[] =
    "  put empty into gBlock\n"
    "  repeat 4096 times\n"
    "    put \"0123456789abcdef\" after gBlock\n"
    "  end repeat\n";
// Needs gBlock and gLeft as globals and a handler named sent, which it calls once nothing is left.
// With gLeft at 131072 it writes on the first two calls and sends "sent" on the third. gLeft must
// be a multiple of 65536, since each step writes a whole block and would otherwise send more than
// the total.
const char kSendMore[] =
    "on sendMore s\n"
    "  if gLeft <= 0 then\n"
    "    sent s\n"
    "    exit sendMore\n"
    "  end if\n"
    "  subtract 65536 from gLeft\n"
    "  write gBlock to socket s with message \"sendMore\"\n"
    "end sendMore\n";

// A socket row: our installer with p_arguments beside tclsh or a shell
// command; p_rate turns the median seconds into the note.
template <typename Rate>
void SocketRow(const std::string &p_name, const std::string &p_script, const std::vector<std::string> &p_arguments,
               const std::vector<std::string> &p_peer, Rate p_rate) {
  // These scripts have their own handlers and globals and so come whole, without going through
  // Stack; each has to quit by itself. Outputs are compared, so script and peer must print the
  // same total.
  std::string t_installer;
  std::string t_error = Pack("socket", p_script, std::string(), t_installer);
  if (!t_error.empty()) return PrintRow(p_name, "-", "-", "-", t_error);
  std::vector<std::string> t_ours = {t_installer, "-ui"};
  t_ours.insert(t_ours.end(), p_arguments.begin(), p_arguments.end());
  Timing t_timing = Measure(t_ours, p_peer, p_script, true, [] {});
  std::string t_rate;
  // Without a full set of times there is no median to turn into a rate, and the lambda is not
  // called.
  if (!t_timing.ours_failed && !t_timing.ours_timed_out)
    t_rate = "ours " + p_rate(Median(t_timing.ours)) + ", peer " + p_rate(Median(t_timing.peer));
  remove(t_installer.c_str());
  Report(p_name, t_timing, t_rate);
}

void StreamRow(bool p_have_tcl) {
  // Rounds down to whole 64 KiB blocks with at least one, because both senders count in blocks. At
  // scale 0.001 the 50 MB become 52428 bytes, which shift to 0 blocks and are raised to 1, so
  // 65536 bytes are sent.
  long t_bytes = std::max(1L, Scaled(50L << 20) >> 16) << 16;
  std::string t_megabytes = Fixed(double(t_bytes) / (1 << 20), 0);
  std::string t_name = "one loopback TCP stream of " + t_megabytes + " MB";
  if (!Wanted(t_name)) return;
  if (!p_have_tcl) return PrintRow(t_name, "-", "-", "-", "skipped: tclsh is not installed");
  std::string t_port = FreePort();
  if (t_port.empty()) return PrintRow(t_name, "-", "-", "-", "no loopback port");
  // $1 is the port and $2 the number of bytes. The listener is set up before the client socket is
  // opened, so there is something to connect to. startUp then ends without a quit and callbacks do
  // the rest. The receiving side ends the process when gGot reaches gTotal, which is why the
  // sender's "sent" handler is empty.
  std::string t_script = std::string("script \"Bench\"\nglobal gBlock, gLeft, gGot, gTotal\non startUp\n") +
                         kBlockScript +
                         "  put $2 into gTotal\n  put $2 into gLeft\n  put 0 into gGot\n"
                         "  accept connections on port $1 with message \"gotConn\"\n"
                         "  open socket (\"127.0.0.1:\" & $1) with message \"sendMore\"\n"
                         "end startUp\n" +
                         kSendMore +
                         "on sent s\nend sent\n"
                         "on gotConn s\n  read from socket s for 65536 with message \"gotData\"\nend gotConn\n"
                         "on gotData s, d\n  add the length of d to gGot\n"
                         "  if gGot >= gTotal then\n    put gGot\n    quit 0\n  end if\n"
                         "  read from socket s for 65536 with message \"gotData\"\nend gotData\n";
  std::string t_tcl = g_work + "/stream.tcl";
  // The same exchange with file events: a block is written whenever the client is writable, and at
  // most 64 KiB are read whenever the server side is readable. The writable event is removed once
  // nothing is left, as it would otherwise keep firing. vwait runs the event loop until the reader
  // sets done.
  WriteFile(t_tcl,
            "lassign $argv port total\n"
            "set block [string repeat 0123456789abcdef 4096]\n"
            "set got 0\nset left $total\n"
            "proc accept {s a p} { fconfigure $s -translation binary -blocking 0; fileevent $s readable [list rd $s] }\n"
            "proc rd {s} { global got total; incr got [string length [read $s 65536]]\n"
            "  if {$got >= $total} { puts $got; set ::done 1 } elseif {[eof $s]} { close $s } }\n"
            "proc wr {c} { global left block; if {$left <= 0} { fileevent $c writable {}; return }\n"
            "  puts -nonewline $c $block; incr left -65536 }\n"
            "socket -server accept $port\n"
            "set c [socket -async 127.0.0.1 $port]\n"
            "fconfigure $c -translation binary -blocking 0\n"
            "fileevent $c writable [list wr $c]\n"
            "vwait done\n");
  SocketRow(t_name, t_script, {t_port, std::to_string(t_bytes)}, {"tclsh", t_tcl, t_port, std::to_string(t_bytes)},
            [&](double p_seconds) { return Fixed(double(t_bytes) / (1 << 20) / p_seconds, 0) + " MB/s"; });
}

void RoundTripRow(bool p_have_tcl) {
  // The number of clients is fixed and only the trips of each are scaled, so a quick run still has
  // 100 connections open at once. At full scale that is 100 times 200, or 20000 round trips.
  const long t_clients = 100;
  long t_trips = Scaled(200);
  long t_total = t_clients * t_trips;
  std::string t_name = std::to_string(t_total) + " round trips, " + std::to_string(t_clients) + " clients";
  if (!Wanted(t_name)) return;
  if (!p_have_tcl) return PrintRow(t_name, "-", "-", "-", "skipped: tclsh is not installed");
  std::string t_port = FreePort();
  if (t_port.empty()) return PrintRow(t_name, "-", "-", "-", "no loopback port");
  // The "|" and number after the address give each client socket its own name, and gCount is keyed
  // by that name. "ping" is both the callback for a finished connection and the next request. A
  // client stops after gTrips replies, and the last one to stop prints the total and quits, so a
  // lost reply shows up as a timeout.
  std::string t_script =
      "script \"Bench\"\nglobal gClients, gTrips, gDone, gCount\non startUp\n"
      "  put $2 into gClients\n  put $3 into gTrips\n  put 0 into gDone\n"
      "  accept connections on port $1 with message \"gotConn\"\n"
      "  repeat with i = 1 to gClients\n"
      "    open socket (\"127.0.0.1:\" & $1 & \"|\" & i) with message \"ping\"\n"
      "  end repeat\nend startUp\n"
      "on gotConn s\n  read from socket s until return with message \"gotLine\"\nend gotConn\n"
      "on gotLine s, d\n  write d to socket s\n  read from socket s until return with message \"gotLine\"\n"
      "end gotLine\n"
      "on ping s\n  write \"ping\" & return to socket s\n"
      "  read from socket s until return with message \"gotReply\"\nend ping\n"
      "on gotReply s, d\n  add 1 to gCount[s]\n  if gCount[s] < gTrips then\n    ping s\n"
      "  else\n    add 1 to gDone\n    if gDone = gClients then\n      put gClients * gTrips\n      quit 0\n"
      "    end if\n  end if\nend gotReply\n";
  std::string t_tcl = g_work + "/trips.tcl";
  // Line buffering sends each message at its newline; with full buffering the short lines would
  // sit in memory and both ends would wait. Each client counts its own replies and drops its
  // readable event when finished, and the last one ends the event loop.
  WriteFile(t_tcl,
            "lassign $argv port clients trips\nset done 0\n"
            "proc accept {s a p} { fconfigure $s -buffering line -blocking 0; fileevent $s readable [list echo $s] }\n"
            "proc echo {s} { if {[gets $s line] >= 0} { puts $s $line } elseif {[eof $s]} { close $s } }\n"
            "proc reply {c} { global count trips done clients\n"
            "  if {[gets $c line] < 0} return\n  incr count($c)\n"
            "  if {$count($c) < $trips} { puts $c ping; return }\n"
            "  fileevent $c readable {}; incr done\n"
            "  if {$done == $clients} { puts [expr {$clients * $trips}]; set ::finished 1 } }\n"
            "socket -server accept $port\n"
            "for {set i 0} {$i < $clients} {incr i} {\n"
            "  set c [socket 127.0.0.1 $port]; fconfigure $c -buffering line -blocking 0\n"
            "  set count($c) 0; fileevent $c readable [list reply $c]; puts $c ping }\n"
            "vwait finished\n");
  SocketRow(t_name, t_script, {t_port, std::to_string(t_clients), std::to_string(t_trips)},
            {"tclsh", t_tcl, t_port, std::to_string(t_clients), std::to_string(t_trips)},
            [&](double p_seconds) { return Fixed(double(t_total) / p_seconds, 0) + " round trips/s"; });
}

// Takes no Tcl flag because its peer is a shell pipeline. One server process started here serves
// the runs of both sides, so its start is outside the times. Once the fork is made, every way out
// has to go through t_stop.
void SecureStreamRow() {
  long t_bytes = std::max(1L, Scaled(50L << 20) >> 16) << 16;
  std::string t_megabytes = Fixed(double(t_bytes) / (1 << 20), 0);
  std::string t_name = "one TLS stream of " + t_megabytes + " MB to s_server";
  if (!Wanted(t_name)) return;
  if (!Installed("openssl")) return PrintRow(t_name, "-", "-", "-", "skipped: openssl is not installed");
  std::string t_key = g_work + "/server.key", t_cert = g_work + "/server.pem";
  // A self-signed certificate for this row only. -nodes leaves the key without a passphrase, so
  // the server can start with nobody there to type one.
  std::string t_make = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + t_key + "' -out '" + t_cert +
                       "' -days 1 -subj /CN=localhost >/dev/null 2>&1";
  if (system(t_make.c_str()) != 0) return PrintRow(t_name, "-", "-", "-", "openssl could not make a certificate");
  std::string t_port = FreePort();
  if (t_port.empty()) return PrintRow(t_name, "-", "-", "-", "no loopback port");
  // The server ends a connection once its standard input ends, so that
  // is a pipe held open until the row is done.
  int t_input[2];
  if (pipe(t_input) != 0) return PrintRow(t_name, "-", "-", "-", "no pipe for openssl s_server");
  // The runs started later must not hold it open.
  fcntl(t_input[1], F_SETFD, FD_CLOEXEC);
  pid_t t_server = fork();
  if (t_server == 0) {
    // What the server receives goes nowhere; it serves one client after another.
    int t_null = open("/dev/null", O_WRONLY);
    if (t_null < 0) _exit(127);
    close(t_input[1]);
    dup2(t_input[0], 0);
    dup2(t_null, 1);
    dup2(t_null, 2);
    execlp("openssl", "openssl", "s_server", "-accept", t_port.c_str(), "-cert", t_cert.c_str(), "-key",
           t_key.c_str(), "-quiet", static_cast<char *>(nullptr));
    _exit(127);
  }
  // Tries up to 100 times with 50 ms between, so it waits about 5 s at most and goes on as soon as
  // the server answers. When the fork failed the loop does not run at all.
  for (int i = 0; i < 100 && t_server > 0 && !PortAccepts(t_port); i++) usleep(50000);
  // Only the server reads from the pipe. The parent keeps the write end, which t_stop closes.
  close(t_input[0]);
  // waitpid after the signal collects the server, so it is gone and leaves no zombie before the
  // work folder is removed. The tests for t_server matter: after a failed fork it is -1, and kill
  // with -1 would signal every process the user may signal.
  auto t_stop = [&] {
    if (t_server > 0) kill(t_server, SIGTERM);
    if (t_server > 0) waitpid(t_server, nullptr, 0);
    close(t_input[1]);
  };
  // The loop above can end by success or by running out of tries, and one more probe tells which.
  if (t_server < 0 || !PortAccepts(t_port)) {
    t_stop();
    return PrintRow(t_name, "-", "-", "-", "openssl s_server did not start");
  }
  // Verification is off because the certificate is self-signed. The sender ends this run, as the
  // server only discards what it gets: "sent" closes the socket, prints the total and quits 0. An
  // error or an early close quits 1, so a broken stream becomes a failed row and not a short time.
  std::string t_script = std::string("script \"Bench\"\nglobal gBlock, gLeft, gTotal\non startUp\n") + kBlockScript +
                         "  put $2 into gTotal\n  put $2 into gLeft\n"
                         "  open secure socket (\"127.0.0.1:\" & $1) with message \"sendMore\" without verification\n"
                         "end startUp\n" +
                         kSendMore +
                         "on sent s\n  close socket s\n  put gTotal\n  quit 0\nend sent\n"
                         "on socketError s, e\n  put e\n  quit 1\nend socketError\n"
                         "on socketClosed s\n  put \"closed early\"\n  quit 1\nend socketClosed\n";
  // -quiet makes s_client ignore the end of its input, and -no_ign_eof after it undoes that, so
  // the client ends when head has no more bytes. The echo prints the number our script prints,
  // which the comparison in Measure needs.
  std::string t_peer = "head -c " + std::to_string(t_bytes) + " /dev/zero | openssl s_client -connect 127.0.0.1:" +
                       t_port + " -quiet -no_ign_eof >/dev/null 2>&1; echo " + std::to_string(t_bytes);
  SocketRow(t_name, t_script, {t_port, std::to_string(t_bytes)}, {"sh", "-c", t_peer},
            [&](double p_seconds) { return Fixed(double(t_bytes) / (1 << 20) / p_seconds, 0) + " MB/s"; });
  t_stop();
}

void SocketRows(bool p_have_tcl) {
  StreamRow(p_have_tcl);
  RoundTripRow(p_have_tcl);
  SecureStreamRow();
}

}  // namespace

// Settings come first, then the work folder, then the rows one after another, so no two timed
// programs compete for the machine. Failing to make the folder still returns 0, in line with the
// rule that only the stack-save row can fail the program.
int main() {
  g_scale = EnvNumber("KY_BENCH_SCALE", 1);
  g_runs = int(EnvNumber("KY_BENCH_RUNS", 3));
  g_timeout = EnvNumber("KY_BENCH_TIMEOUT", 120);
#ifdef KY_BENCH_QOR_PACK
  // The path built in is the default, and the environment variable of the same name replaces it
  // below. With neither, the path is empty and each row that packs reports that qor-pack failed.
  g_qor_pack = KY_BENCH_QOR_PACK;
#endif
  if (const char *t_pack = getenv("KY_BENCH_QOR_PACK")) g_qor_pack = t_pack;
  g_only = getenv("KY_BENCH_ONLY");
  const char *t_temp = getenv("TMPDIR");
  std::string t_work_text = std::string(t_temp != nullptr && *t_temp != '\0' ? t_temp : "/tmp") + "/ky-peers-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters, so it needs the string's own buffer
  // and not a constant one.
  char *t_work = &t_work_text[0];
  if (mkdtemp(t_work) == nullptr) {
    fprintf(stderr, "cannot make a work folder\n");
    return 0;
  }
  g_work = t_work;
  bool t_have_tcl = Installed("tclsh");
  printf("peers: scale %g, median of %d runs, timeout %g s; ratio = ours / peer\n", g_scale, g_runs, g_timeout);
  PrintRow("work", "ours s", "peer s", "ratio", "");

  // Line j of the chunk texts is "j,aj,bj".
  const std::string t_make_text =
      "  put empty into t\n"
      "  repeat with j = 1 to %L%\n"
      "    put j & \",a\" & j & \",b\" & j & return after t\n"
      "  end repeat\n";
  const std::string t_tcl_text = "set t {}\nfor {set j 1} {$j <= $L} {incr j} { append t $j,a$j,b$j \\n }\n"
                                 "set rows {}\nforeach l [split [string trimright $t \\n] \\n] { lappend rows [split $l ,] }\n";
  const std::vector<Row> t_rows = {
      {"repeat with i = 1 to " + N(10000000) + " / put t + i",
       "  put 0 into t\n  repeat with i = 1 to " + N(10000000) + "\n    put t + i into t\n  end repeat\n  put t\n",
       "proc run {} { set t 0; for {set i 1} {$i <= " + N(10000000) + "} {incr i} { set t [expr {$t + $i}] }; puts $t }\nrun\n",
       std::string()},
      {N(1000000) + " calls of a one-line function",
       "  put 0 into x\n  repeat with i = 1 to " + N(1000000) + "\n    put f(x) into x\n  end repeat\n  put x\n",
       "proc f {x} { return [expr {$x + 1}] }\n"
       "proc run {} { set x 0; for {set i 1} {$i <= " + N(1000000) + "} {incr i} { set x [f $x] }; puts $x }\nrun\n",
       "function f pX\n  return pX + 1\nend f\n"},
      {N(1000000) + "-line text by put after, for each line",
       "  put empty into t\n  repeat with i = 1 to " + N(1000000) + "\n    put i & return after t\n  end repeat\n"
       "  put 0 into n\n  repeat for each line l in t\n    put n + 1 into n\n  end repeat\n  put n\n",
       "proc run {} { set t {}; for {set i 1} {$i <= " + N(1000000) + "} {incr i} { append t $i \\n }\n"
       "  set n 0; foreach l [split [string trimright $t \\n] \\n] { incr n }; puts $n }\nrun\n",
       std::string()},
      {N(1000000) + "-key array: put, for each key",
       "  repeat with i = 1 to " + N(1000000) + "\n    put i into a[i]\n  end repeat\n"
       "  put 0 into n\n  repeat for each key k in a\n    put n + 1 into n\n  end repeat\n  put n\n",
       "proc run {} { for {set i 1} {$i <= " + N(1000000) + "} {incr i} { set a($i) $i }\n"
       "  set n 0; foreach k [array names a] { incr n }; puts $n }\nrun\n",
       std::string()},
      {N(100000) + " random item i of line j, " + N(10000) + " lines",
       Replace(t_make_text, "%L%", N(10000)) +
           "  put 1 into s\n  put 0 into n\n  repeat " + N(100000) + " times\n"
           "    put (s * 16807) mod 2147483647 into s\n"
           "    put n + the length of item (s mod 3 + 1) of line (s mod " + N(10000) + " + 1) of t into n\n"
           "  end repeat\n  put n\n",
       "proc run {L} {\n" + t_tcl_text +
           "  set s 1; set n 0\n  for {set k 0} {$k < " + N(100000) + "} {incr k} {\n"
           "    set s [expr {($s * 16807) % 2147483647}]\n"
           "    incr n [string length [lindex $rows [expr {$s % $L}] [expr {$s % 3}]]]\n  }\n  puts $n\n}\n"
           "run " + N(10000) + "\n",
       std::string()},
      {"every item i of line j of " + N(100000) + " lines",
       Replace(t_make_text, "%L%", N(100000)) +
           "  put 0 into n\n  repeat with j = 1 to " + N(100000) + "\n    repeat with i = 1 to 3\n"
           "      put n + the length of item i of line j of t into n\n    end repeat\n  end repeat\n  put n\n",
       "proc run {L} {\n" + t_tcl_text +
           "  set n 0\n  for {set j 0} {$j < $L} {incr j} { for {set i 0} {$i < 3} {incr i} {\n"
           "    incr n [string length [lindex $rows $j $i]] } }\n  puts $n\n}\nrun " + N(100000) + "\n",
       std::string()},
      {N(1000000) + " put s & \"0123456789\" into s",
       "  put empty into s\n  repeat " + N(1000000) + " times\n    put s & \"0123456789\" into s\n  end repeat\n  put the length of s\n",
       "proc run {} { set s {}; for {set i 0} {$i < " + N(1000000) + "} {incr i} { append s 0123456789 }; "
       "puts [string length $s] }\nrun\n",
       std::string()},
  };
  for (const Row &t_row : t_rows) ScriptRow(t_row, t_have_tcl);
  PayloadRow();
  SaveRow(t_have_tcl);
  IoRows(t_have_tcl);
  SocketRows(t_have_tcl);
  RemoveTree(g_work);
  // Only the stack-save row sets g_failed; skipped rows, and other rows that cannot run, leave the
  // exit status at 0.
  return g_failed ? 1 : 0;
}
