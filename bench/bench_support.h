// Pieces the comparison benchmarks share: a clock reading, the text the
// chunk benchmarks walk, and running a Tcl script that prints its timings.
#ifndef KY_BENCH_BENCH_SUPPORT_H
#define KY_BENCH_BENCH_SUPPORT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline double BenchSeconds(const std::chrono::steady_clock::time_point &p_start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

// Line j is "j,aj,bj" (1-based j).
inline std::string BenchChunkText(uint32_t p_lines) {
  std::string t_text;
  for (uint32_t j = 1; j <= p_lines; j++) {
    std::string t_n = std::to_string(j);
    t_text += t_n + ",a" + t_n + ",b" + t_n;
    if (j != p_lines) t_text += '\n';
  }
  return t_text;
}

// Runs p_script with tclsh from a temporary file named after p_tag; the
// script prints p_count times in microseconds on one line, read into
// r_seconds as seconds. False when tclsh cannot be run or prints less.
inline bool BenchRunTcl(const char *p_script, const char *p_tag, uint32_t p_count, double *r_seconds) {
  std::string t_path_text = std::string("/tmp/ky-") + p_tag + "-XXXXXX.tcl";
  char *t_path = &t_path_text[0];
  int t_fd = mkstemps(t_path, 4);
  if (t_fd < 0) return false;
  FILE *t_file = fdopen(t_fd, "w");
  fputs(p_script, t_file);
  fclose(t_file);
  std::string t_command = std::string("tclsh ") + t_path;
  FILE *t_pipe = popen(t_command.c_str(), "r");
  bool t_ok = false;
  if (t_pipe != nullptr) {
    // r_seconds is left alone unless every number is read.
    double t_micro[16];
    t_ok = p_count <= 16;
    for (uint32_t i = 0; i < p_count && t_ok; i++) t_ok = fscanf(t_pipe, "%lf", &t_micro[i]) == 1;
    for (uint32_t i = 0; i < p_count && t_ok; i++) r_seconds[i] = t_micro[i] / 1e6;
    pclose(t_pipe);
  }
  remove(t_path);
  return t_ok;
}

#endif  // KY_BENCH_BENCH_SUPPORT_H
