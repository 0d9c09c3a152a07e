// base64 and compress over 100 MB, in MB/s of input, beside the `base64`
// and `gzip -1` / `gzip -6` tools on the same bytes (a file in the warm page
// cache, output to /dev/null). The data is three parts text of words and
// one part random bytes, so compression has work of both kinds. Prints the
// best of three runs of each and the ratio ours / tool (above 1: faster).
//
// KY_BENCH_MB changes the size.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "builtins/gzip.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/text_utils.h"

namespace {

// Generates a repeatable mix of text and noise, then times base64 and gzip work in memory against
// command-line tools reading the same bytes from files. The steps feed one another: the encoded
// text is what gets decoded, the last compressed block is what gets decompressed, and both are
// also written out for the tools to read. Best runs a step three times and passes on a negative
// time as failure. The tool times include starting the process, while ours start right before the
// call.
double Seconds(const std::chrono::steady_clock::time_point &p_start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

std::string MakeData(size_t p_size) {
  static const char *const s_words[] = {"payload", "archive", "install", "folder", "version", "update",
                                        "stack",   "script",  "handler", "message", "result", "field"};
  // A fixed seed gives the same bytes on each run, so results can be compared.
  std::mt19937 t_random(7);
  std::string t_data;
  t_data.reserve(p_size);
  while (t_data.size() < p_size) {
    // One block in four is random on average. A text block of 600 words comes to roughly 4700
    // bytes, close to the 4096 of a random one, which gives about three parts text to one part
    // noise.
    if (t_random() % 4 == 0) {
      for (int i = 0; i < 4096; i++) t_data += static_cast<char>(t_random());
    } else {
      for (int i = 0; i < 600; i++) {
        t_data += s_words[t_random() % 12];
        if (t_random() % 5 == 0) t_data += std::to_string(t_random() % 1000);
        t_data += t_random() % 9 == 0 ? '\n' : ' ';
      }
    }
  }
  // The last block may overshoot; cutting it back gives exactly p_size bytes.
  t_data.resize(p_size);
  return t_data;
}

// Runs the tool with standard input from the file and output to /dev/null.
double RunTool(const std::vector<std::string> &p_argv, const std::string &p_input) {
  auto t_start = std::chrono::steady_clock::now();
  pid_t t_pid = fork();
  if (t_pid == 0) {
    std::vector<char *> t_argv;
    for (const std::string &t_arg : p_argv) t_argv.push_back(const_cast<char *>(t_arg.c_str()));
    // execvp finds the end of the argument list by this null pointer.
    t_argv.push_back(nullptr);
    int t_in = open(p_input.c_str(), O_RDONLY);
    int t_null = open("/dev/null", O_WRONLY);
    dup2(t_in, 0);
    dup2(t_null, 1);
    execvp(t_argv[0], t_argv.data());
    _exit(127);
  }
  int t_status = 0;
  waitpid(t_pid, &t_status, 0);
  // Also catches a tool that is not installed, since the child then exits with 127.
  if (!WIFEXITED(t_status) || WEXITSTATUS(t_status) != 0) return -1;
  return Seconds(t_start);
}

template <typename F>
double Best(F p_run) {
  double t_best = 1e30;
  for (int i = 0; i < 3; i++) {
    double t_seconds = p_run();
    if (t_seconds < 0) return -1;
    if (t_seconds < t_best) t_best = t_seconds;
  }
  return t_best;
}

void WriteFile(const std::string &p_path, const char *p_bytes, size_t p_length) {
  FILE *t_file = fopen(p_path.c_str(), "wb");
  fwrite(p_bytes, 1, p_length, t_file);
  fclose(t_file);
}

void Row(const char *p_name, const char *p_tool, double p_mb, double p_ours, double p_theirs) {
  if (p_theirs < 0) {
    printf("%-22s %9.1f MB/s   %-14s (not run)\n", p_name, p_mb / p_ours, p_tool);
    return;
  }
  printf("%-22s %9.1f MB/s   %-14s %9.1f MB/s   ratio %.2f\n", p_name, p_mb / p_ours, p_tool, p_mb / p_theirs,
         p_theirs / p_ours);
}

}  // namespace

int main() {
  const char *t_mb_text = getenv("KY_BENCH_MB");
  const size_t t_mb = t_mb_text != nullptr ? static_cast<size_t>(atoi(t_mb_text)) : 100;
  const std::string t_data = MakeData(t_mb << 20);
  const double t_size = static_cast<double>(t_data.size()) / (1 << 20);
  char t_folder_template[] = "/tmp/ky-encoding-XXXXXX";
  // mkdtemp writes the chosen name over the Xs, so the template has to be a writable array.
  std::string t_folder = mkdtemp(t_folder_template);
  const std::string t_plain = t_folder + "/plain", t_b64 = t_folder + "/plain.b64", t_gz = t_folder + "/plain.gz";
  WriteFile(t_plain, t_data.data(), t_data.size());

  // base64 one way and back.
  std::string t_encoded;
  double t_encode = Best([&] {
    // The coder leaves its result in the context in place of the input, so each run needs a fresh
    // context holding the original bytes.
    KyEvalContext t_context;
    t_context.setstaticchars(t_data.data(), static_cast<uint32_t>(t_data.size()));
    auto t_start = std::chrono::steady_clock::now();
    if (!KyBase64Encode(t_context)) return -1.0;
    double t_seconds = Seconds(t_start);
    KyStringSlice t_text = t_context.getstring();
    // Copied out because the context ends with the lambda; the clock has already been read.
    t_encoded.assign(t_text.chars, t_text.length);
    return t_seconds;
  });
  WriteFile(t_b64, t_encoded.data(), t_encoded.size());
  double t_decode = Best([&] {
    KyEvalContext t_context;
    t_context.setstaticchars(t_encoded.data(), static_cast<uint32_t>(t_encoded.size()));
    auto t_start = std::chrono::steady_clock::now();
    if (!KyBase64Decode(t_context) || t_context.getstring().length != t_data.size()) return -1.0;
    return Seconds(t_start);
  });

  // compress and decompress.
  char *t_packed = nullptr;
  uint32_t t_packed_length = 0;
  double t_compress = Best([&] {
    // Frees the previous run's block, null the first time; the block of the last run stays for the
    // decompression below and is freed at the end of main.
    KyMemoryFree(t_packed);
    auto t_start = std::chrono::steady_clock::now();
    if (KyGzipCompress(reinterpret_cast<const uint8_t *>(t_data.data()), static_cast<uint32_t>(t_data.size()),
                       t_packed, t_packed_length) != kKyGzipDone)
      return -1.0;
    return Seconds(t_start);
  });
  WriteFile(t_gz, t_packed, t_packed_length);
  double t_decompress = Best([&] {
    char *t_out = nullptr;
    uint32_t t_length = 0;
    auto t_start = std::chrono::steady_clock::now();
    KyGzipOutcome t_outcome =
        KyGzipDecompress(reinterpret_cast<const uint8_t *>(t_packed), t_packed_length, t_out, t_length);
    // Read before the comparison and the free, so that neither is timed.
    double t_seconds = Seconds(t_start);
    bool t_same = t_outcome == kKyGzipDone && t_length == t_data.size();
    KyMemoryFree(t_out);
    return t_same ? t_seconds : -1.0;
  });

  // The percentage is the packed size as a share of the input, so 60 MB left of 100 prints 60.0%.
  printf("%.0f MB (%.1f%% compressed by compress)\n", t_size, 100.0 * t_packed_length / t_data.size());
  Row("base64Encode", "base64", t_size, t_encode, Best([&] { return RunTool({"base64"}, t_plain); }));
  Row("base64Decode", "base64 -d", t_size, t_decode, Best([&] { return RunTool({"base64", "-d"}, t_b64); }));
  const double t_gzip1 = Best([&] { return RunTool({"gzip", "-1", "-c"}, t_plain); });
  const double t_gzip6 = Best([&] { return RunTool({"gzip", "-6", "-c"}, t_plain); });
  Row("compress", "gzip -1", t_size, t_compress, t_gzip1);
  Row("compress", "gzip -6", t_size, t_compress, t_gzip6);
  Row("decompress", "gzip -d", t_size, t_decompress, Best([&] { return RunTool({"gzip", "-d", "-c"}, t_gz); }));
  KyMemoryFree(t_packed);
  remove(t_plain.c_str());
  remove(t_b64.c_str());
  remove(t_gz.c_str());
  // rmdir removes only an empty folder, so the three files have to go first.
  rmdir(t_folder.c_str());
  return 0;
}
