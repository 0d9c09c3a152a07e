// Importing sound files into audio clips: a 200 MB WAVE and a 50 MB AIFF
// (16-bit stereo, 44.1 kHz, made here in the warm page cache) read by
// KyAudioClip::import from a file stream, beside `sox` converting the same
// files to raw samples (output to /dev/null). Prints the best of three runs
// of each in MB/s and the ratio ours / sox (above 1: faster).
//
// KY_BENCH_MB scales both sizes (the WAVE's in MB; the AIFF a quarter).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/audio_clip.h"
#include "core/stream.h"
#include "services/files.h"
#include "support/script_harness.h"

namespace {

// Builds a WAVE and an AIFF file in memory, writes them to /tmp and times the import of each
// against sox. Row drives both sides: it passes ImportOnce and SoxOnce to Best, which keeps the
// shortest of three runs. A negative time means failure all the way up, and Row turns it into a
// message in place of a speed. The script harness in main has to exist before the first clip is
// made, and the files are removed after both rows have run.
double Seconds(const std::chrono::steady_clock::time_point &p_start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

void Put32(std::string &x_bytes, uint32_t p_value, bool p_big) {
  // 44100 is 0xAC44, so it comes out as 44 AC 00 00 in little-endian order and as 00 00 AC 44 in
  // big-endian order.
  for (int i = 0; i < 4; i++) x_bytes += static_cast<char>(p_value >> (8 * (p_big ? 3 - i : i)));
}
void Put16(std::string &x_bytes, uint16_t p_value, bool p_big) {
  for (int i = 0; i < 2; i++) x_bytes += static_cast<char>(p_value >> (8 * (p_big ? 1 - i : i)));
}

// p_bytes of a sine-ish 16-bit pattern.
std::string Samples(size_t p_bytes) {
  std::string t_samples(p_bytes, '\0');
  for (size_t i = 0; i + 1 < p_bytes; i += 2) {
    const uint16_t t_value = static_cast<uint16_t>((i * 37) ^ (i >> 7));
    t_samples[i] = static_cast<char>(t_value);
    t_samples[i + 1] = static_cast<char>(t_value >> 8);
  }
  return t_samples;
}

bool WriteFile(const std::string &p_path, const std::string &p_header, const std::string &p_samples) {
  FILE *t_file = fopen(p_path.c_str(), "wb");
  if (t_file == nullptr) return false;
  bool t_ok = fwrite(p_header.data(), 1, p_header.size(), t_file) == p_header.size() &&
              fwrite(p_samples.data(), 1, p_samples.size(), t_file) == p_samples.size();
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because buffered bytes may fail only when they are flushed.
  return fclose(t_file) == 0 && t_ok;
}

std::string WaveHeader(uint32_t p_data) {
  std::string t_header = "RIFF";
  // The RIFF size leaves out its own 8 bytes of tag and size: the header is 44 bytes long, so 36
  // of them count.
  Put32(t_header, 36 + p_data, false);
  t_header += "WAVEfmt ";
  Put32(t_header, 16, false);
  Put16(t_header, 1, false);
  Put16(t_header, 2, false);
  Put32(t_header, 44100, false);
  Put32(t_header, 44100 * 4, false);
  Put16(t_header, 4, false);
  Put16(t_header, 16, false);
  t_header += "data";
  Put32(t_header, p_data, false);
  return t_header;
}

std::string AiffHeader(uint32_t p_data) {
  std::string t_header = "FORM";
  // 4 bytes for the AIFF tag, 26 for the COMM chunk (8 + 18) and 16 for the part of the SSND chunk
  // before its samples (8 + 8).
  Put32(t_header, 4 + 26 + 16 + p_data, true);
  t_header += "AIFFCOMM";
  Put32(t_header, 18, true);
  Put16(t_header, 2, true);
  // This field counts frames, not bytes; a stereo 16-bit frame takes 4 bytes, so 1 MB holds
  // 262144.
  Put32(t_header, p_data / 4, true);
  Put16(t_header, 16, true);
  t_header += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);  // 44100
  t_header += "SSND";
  Put32(t_header, p_data + 8, true);
  Put32(t_header, 0, true);
  Put32(t_header, 0, true);
  return t_header;
}

double ImportOnce(const std::string &p_path) {
  const auto t_start = std::chrono::steady_clock::now();
  KyStream *t_stream = KySystemOpenFile(p_path.c_str(), "rb", true, 0);
  if (t_stream == nullptr) return -1;
  KyAudioClip *t_clip = KyAudioClipNew(nullptr);
  const bool t_ok = t_clip->import(p_path.c_str(), t_stream);
  KyStreamClose(t_stream);
  // Read after the close and before the delete, so opening and closing the stream count but
  // freeing the clip does not.
  const double t_seconds = Seconds(t_start);
  delete t_clip;
  return t_ok ? t_seconds : -1;
}

double SoxOnce(const std::string &p_path) {
  const auto t_start = std::chrono::steady_clock::now();
  const pid_t t_pid = fork();
  if (t_pid == 0) {
    execlp("sox", "sox", p_path.c_str(), "-t", "raw", "/dev/null", static_cast<char *>(nullptr));
    // Reached only when sox could not be started; _exit keeps the child from flushing stdio
    // buffers copied from the parent.
    _exit(127);
  }
  int t_status = 0;
  waitpid(t_pid, &t_status, 0);
  if (!WIFEXITED(t_status) || WEXITSTATUS(t_status) != 0) return -1;
  return Seconds(t_start);
}

template <typename F>
double Best(F p_run) {
  double t_best = 1e30;
  for (int i = 0; i < 3; i++) {
    const double t_seconds = p_run();
    if (t_seconds < 0) return -1;
    if (t_seconds < t_best) t_best = t_seconds;
  }
  return t_best;
}

void Row(const char *p_what, const std::string &p_path, double p_megabytes) {
  const double t_ours = Best([&] { return ImportOnce(p_path); });
  const double t_sox = Best([&] { return SoxOnce(p_path); });
  if (t_ours < 0) {
    printf("%-22s import failed\n", p_what);
    return;
  }
  // Both speeds use the same size, so the ratio is just sox's time over ours: 0.5 s against 0.2 s
  // gives 2.50.
  if (t_sox < 0)
    printf("%-22s ours %8.0f MB/s   sox not available\n", p_what, p_megabytes / t_ours);
  else
    printf("%-22s ours %8.0f MB/s   sox %8.0f MB/s   ratio %.2f\n", p_what, p_megabytes / t_ours,
           p_megabytes / t_sox, t_sox / t_ours);
}

}  // namespace

int main() {
  // Clips take names, which need the engine set up.
  KyScriptHarness t_harness;
  const char *t_scale = getenv("KY_BENCH_MB");
  const size_t t_wave_mb = t_scale != nullptr && atoi(t_scale) > 0 ? static_cast<size_t>(atoi(t_scale)) : 200;
  // Keeps the AIFF from being empty: a scale of 3 would give 3 / 4 = 0, so 1 MB is used.
  const size_t t_aiff_mb = t_wave_mb / 4 != 0 ? t_wave_mb / 4 : 1;
  const std::string t_wave = "/tmp/ky-bench-audio.wav";
  const std::string t_aiff = "/tmp/ky-bench-audio.aiff";
  const uint32_t t_wave_bytes = static_cast<uint32_t>(t_wave_mb << 20);
  const uint32_t t_aiff_bytes = static_cast<uint32_t>(t_aiff_mb << 20);
  if (!WriteFile(t_wave, WaveHeader(t_wave_bytes), Samples(t_wave_bytes)) ||
      !WriteFile(t_aiff, AiffHeader(t_aiff_bytes), Samples(t_aiff_bytes))) {
    fprintf(stderr, "cannot write the sound files in /tmp\n");
    return 1;
  }
  Row((std::to_string(t_wave_mb) + " MB WAVE").c_str(), t_wave, static_cast<double>(t_wave_mb));
  Row((std::to_string(t_aiff_mb) + " MB AIFF").c_str(), t_aiff, static_cast<double>(t_aiff_mb));
  remove(t_wave.c_str());
  remove(t_aiff.c_str());
  return 0;
}
