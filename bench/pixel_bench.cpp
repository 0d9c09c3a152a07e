// Resampling and palette reduction beside the tools that do the same work,
// each run in this same program:
//   - KyBitmapResample of a 4000x3000 picture to 1000x750 and of a 640x480
//     one to 2560x1920 at each quality, beside ImageMagick's
//     `convert -resize` with the nearest filter: point for nearest pixel,
//     triangle for bilinear, catrom (the interpolating cubic) for the
//     cubic spline. The tool reads a pixel cache file (MPC) and writes
//     nothing (null:); its time less a run that only reads is its net time.
//     It runs once with one thread and once with as many as it likes.
//   - KyBitmapRotate of a 4000x3000 picture by 30 degrees, smooth (bilinear)
//     and by nearest pixel, beside `convert -rotate 30` on the same MPC
//     file, net of the read, with one thread and with all.
//   - KyBitmapQuantize + KyBitmapDither of a 1920x1080 picture to 256
//     colours, beside netpbm's `pnmquant 256` (and `pnmquant -floyd 256`
//     for the dithered mapping) on the same pixels as a PPM file, whole
//     process time.
// Pictures are made here: smooth gradients, discs and grain, so they have
// photographs' hundreds of thousands of colours. Best of KY_BENCH_RUNS
// (default 3) runs of each side; the ratio is ours / tool (below 1: ahead).
// A tool that is not installed is reported and skipped.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "graphics/bitmap.h"
#include "images/image_edit.h"
#include "images/indexed_bitmap.h"
#include "images/pixel_algorithms.h"

namespace {

int g_runs = 3;

double Seconds(const std::chrono::steady_clock::time_point &p_start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_start).count();
}

template <typename F>
double Best(F p_run) {
  double t_best = 1e30;
  for (int i = 0; i < g_runs; i++) {
    double t_seconds = p_run();
    if (t_seconds < 0) return -1;
    if (t_seconds < t_best) t_best = t_seconds;
  }
  return t_best;
}

// Runs a tool with output to /dev/null; its seconds, or -1 when it failed.
double RunTool(const std::vector<std::string> &p_argv) {
  auto t_start = std::chrono::steady_clock::now();
  pid_t t_pid = fork();
  if (t_pid == 0) {
    std::vector<char *> t_argv;
    for (const std::string &t_arg : p_argv) t_argv.push_back(const_cast<char *>(t_arg.c_str()));
    t_argv.push_back(nullptr);
    int t_null = open("/dev/null", O_WRONLY);
    dup2(t_null, 1);
    dup2(t_null, 2);
    execvp(t_argv[0], t_argv.data());
    _exit(127);
  }
  int t_status = 0;
  waitpid(t_pid, &t_status, 0);
  if (!WIFEXITED(t_status) || WEXITSTATUS(t_status) != 0) return -1;
  return Seconds(t_start);
}

bool Installed(const char *p_path) { return access(p_path, X_OK) == 0; }

// Gradients that drift across the picture, discs of flat colour with soft
// edges, and grain.
KyBitmap *MakePicture(uint32_t p_width, uint32_t p_height) {
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(p_width, p_height, t_bitmap)) return nullptr;
  std::mt19937 t_random(1);
  struct Disc {
    double x, y, radius;
    int red, green, blue;
  };
  std::vector<Disc> t_discs;
  for (int i = 0; i < 24; i++)
    t_discs.push_back({double(t_random() % p_width), double(t_random() % p_height),
                       double(p_width / 30 + t_random() % (p_width / 8)), int(t_random() % 256), int(t_random() % 256),
                       int(t_random() % 256)});
  double t_scale = 1000.0 / p_width;
  for (uint32_t y = 0; y < p_height; y++) {
    uint32_t *t_row = KyBitmapRow(t_bitmap, y);
    for (uint32_t x = 0; x < p_width; x++) {
      double u = x * t_scale, v = y * t_scale;
      double r = 128 + 90 * std::sin(u * 0.011 + v * 0.004), g = 120 + 80 * std::sin(u * 0.003 - v * 0.013 + 1),
             b = 110 + 100 * std::sin((u + v) * 0.007 + 2);
      for (const Disc &d : t_discs) {
        double t_distance = std::hypot(x - d.x, y - d.y);
        if (t_distance < d.radius) {
          double t_mix = std::min(1.0, (d.radius - t_distance) / (d.radius * 0.2));
          r += (d.red - r) * t_mix;
          g += (d.green - g) * t_mix;
          b += (d.blue - b) * t_mix;
        }
      }
      auto grain = [&](double c) {
        int t_value = int(c) + int(t_random() % 17) - 8;
        return uint32_t(t_value < 0 ? 0 : (t_value > 255 ? 255 : t_value));
      };
      t_row[x] = 0xFF000000u | grain(r) << 16 | grain(g) << 8 | grain(b);
    }
  }
  return t_bitmap;
}

bool WritePpm(const KyBitmap *p_bitmap, const std::string &p_path) {
  FILE *t_file = fopen(p_path.c_str(), "wb");
  if (t_file == nullptr) return false;
  fprintf(t_file, "P6\n%u %u\n255\n", p_bitmap->width, p_bitmap->height);
  std::vector<uint8_t> t_bytes(size_t(p_bitmap->width) * 3);
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      t_bytes[x * 3] = uint8_t(t_row[x] >> 16);
      t_bytes[x * 3 + 1] = uint8_t(t_row[x] >> 8);
      t_bytes[x * 3 + 2] = uint8_t(t_row[x]);
    }
    fwrite(t_bytes.data(), 1, t_bytes.size(), t_file);
  }
  return fclose(t_file) == 0;
}

void Row(const std::string &p_name, double p_ours, const std::string &p_tool, double p_theirs) {
  if (p_theirs < 0) {
    printf("%-34s %8.3f s   %-30s   (not run)\n", p_name.c_str(), p_ours, p_tool.c_str());
    return;
  }
  printf("%-34s %8.3f s   %-30s %8.3f s   ratio %.2f\n", p_name.c_str(), p_ours, p_tool.c_str(), p_theirs,
         p_ours / p_theirs);
}

const char *const kConvert = "/usr/bin/convert";

// convert reading the MPC file, doing p_rest and writing nothing: with one
// thread (t 0) or the tool's own choice (every core).
std::vector<std::string> ConvertCommand(const std::string &p_mpc, int t, const std::vector<std::string> &p_rest) {
  std::vector<std::string> t_argv = {kConvert};
  if (t == 0) t_argv.insert(t_argv.end(), {"-limit", "thread", "1"});
  t_argv.push_back(p_mpc);
  t_argv.insert(t_argv.end(), p_rest.begin(), p_rest.end());
  t_argv.push_back("null:");
  return t_argv;
}

void ResampleRows(const char *p_label, const KyBitmap *p_picture, const std::string &p_mpc, uint32_t p_width,
                  uint32_t p_height) {
  static const char *const s_filters[] = {"point", "triangle", "catrom", "point"};
  std::string t_size = std::to_string(p_width) + "x" + std::to_string(p_height) + "!";
  bool t_tool = !p_mpc.empty();
  // The tool's start and read, to take off its times.
  double t_read[2] = {-1, -1};
  for (int t = 0; t < 2 && t_tool; t++) t_read[t] = Best([&] { return RunTool(ConvertCommand(p_mpc, t, {})); });
  for (uint32_t t_quality = 0; t_quality < 4; t_quality++) {
    double t_ours = Best([&] {
      KyBitmap *t_result = nullptr;
      auto t_start = std::chrono::steady_clock::now();
      if (!KyBitmapResample(p_picture, p_width, p_height, t_quality, t_result)) return -1.0;
      double t_seconds = Seconds(t_start);
      KyBitmapDestroy(t_result);
      return t_seconds;
    });
    std::string t_name = std::string(p_label) + " quality " + std::to_string(t_quality);
    for (int t = 0; t < 2; t++) {
      double t_theirs = -1;
      if (t_tool && t_read[t] >= 0) {
        t_theirs = Best([&] {
          return RunTool(ConvertCommand(p_mpc, t, {"-filter", s_filters[t_quality], "-resize", t_size}));
        });
        if (t_theirs >= 0) t_theirs = std::max(t_theirs - t_read[t], 1e-6);
      }
      Row(t == 0 ? t_name : "", t_ours,
          std::string("convert ") + s_filters[t_quality] + (t == 0 ? ", 1 thread" : ", all threads"), t_theirs);
    }
  }
}

void RotateRows(const KyBitmap *p_picture, const std::string &p_mpc) {
  double t_theirs[2] = {-1, -1};
  for (int t = 0; t < 2 && !p_mpc.empty(); t++) {
    const double t_read = Best([&] { return RunTool(ConvertCommand(p_mpc, t, {})); });
    const double t_rotated = t_read < 0 ? -1 : Best([&] { return RunTool(ConvertCommand(p_mpc, t, {"-rotate", "30"})); });
    if (t_rotated >= 0) t_theirs[t] = std::max(t_rotated - t_read, 1e-6);
  }
  for (bool t_smooth : {true, false}) {
    double t_ours = Best([&] {
      KyBitmap *t_result = nullptr;
      auto t_start = std::chrono::steady_clock::now();
      if (!KyBitmapRotate(p_picture, 30, t_smooth, 0, t_result)) return -1.0;
      double t_seconds = Seconds(t_start);
      KyBitmapDestroy(t_result);
      return t_seconds;
    });
    for (int t = 0; t < 2; t++)
      Row(t == 0 ? (t_smooth ? "4000x3000 by 30, smooth" : "4000x3000 by 30, nearest") : "", t_ours,
          t == 0 ? "convert -rotate 30, 1 thread" : "convert -rotate 30, all threads", t_theirs[t]);
  }
}

}  // namespace

int main() {
  if (const char *t_runs = getenv("KY_BENCH_RUNS")) g_runs = std::max(1, atoi(t_runs));
  char t_folder_template[] = "/tmp/ky-pixel-XXXXXX";
  std::string t_folder = mkdtemp(t_folder_template);
  bool t_magick = Installed(kConvert);
  bool t_netpbm = Installed("/usr/bin/pnmquant");
  if (!t_magick) printf("ImageMagick is not installed (%s): its rows are not run\n", kConvert);
  if (!t_netpbm) printf("netpbm is not installed (pnmquant): its rows are not run\n");

  // Resampling.
  struct Picture {
    const char *label;
    uint32_t width, height, to_width, to_height;
  };
  for (const Picture &t_case : {Picture{"4000x3000 to 1000x750", 4000, 3000, 1000, 750},
                                Picture{"640x480 to 2560x1920", 640, 480, 2560, 1920}}) {
    KyBitmap *t_picture = MakePicture(t_case.width, t_case.height);
    std::string t_mpc;
    if (t_magick) {
      std::string t_ppm = t_folder + "/resample.ppm";
      t_mpc = t_folder + "/resample.mpc";
      if (!WritePpm(t_picture, t_ppm) || RunTool({kConvert, t_ppm, t_mpc}) < 0) t_mpc.clear();
    }
    ResampleRows(t_case.label, t_picture, t_mpc, t_case.to_width, t_case.to_height);
    KyBitmapDestroy(t_picture);
  }

  // Rotation.
  {
    KyBitmap *t_picture = MakePicture(4000, 3000);
    std::string t_mpc;
    if (t_magick) {
      std::string t_ppm = t_folder + "/rotate.ppm";
      t_mpc = t_folder + "/rotate.mpc";
      if (!WritePpm(t_picture, t_ppm) || RunTool({kConvert, t_ppm, t_mpc}) < 0) t_mpc.clear();
    }
    RotateRows(t_picture, t_mpc);
    KyBitmapDestroy(t_picture);
  }

  // Palette reduction.
  KyBitmap *t_photo = MakePicture(1920, 1080);
  std::string t_ppm = t_folder + "/photo.ppm";
  if (!WritePpm(t_photo, t_ppm)) t_netpbm = false;
  for (bool t_dither : {false, true}) {
    double t_quantize = 0;
    double t_ours = Best([&] {
      KyColor *t_palette = nullptr;
      KyIndexedBitmap *t_indexed = nullptr;
      auto t_start = std::chrono::steady_clock::now();
      if (!KyBitmapQuantize(t_photo, 256, t_palette)) return -1.0;
      t_quantize = Seconds(t_start);
      bool t_ok = KyBitmapDither(t_photo, t_palette, 256, t_dither, false, t_indexed);
      double t_seconds = Seconds(t_start);
      KyIndexedBitmapDestroy(t_indexed);
      KyMemoryFree(t_palette);
      return t_ok ? t_seconds : -1.0;
    });
    double t_theirs = -1;
    if (t_netpbm)
      t_theirs = Best([&] {
        return t_dither ? RunTool({"pnmquant", "-floyd", "256", t_ppm}) : RunTool({"pnmquant", "256", t_ppm});
      });
    Row(t_dither ? "1920x1080 to 256, dithered" : "1920x1080 to 256, plain", t_ours,
        t_dither ? "pnmquant -floyd 256" : "pnmquant 256", t_theirs);
    printf("%-34s %8.3f s   (median cut alone, last run)\n", "", t_quantize);
  }
  KyBitmapDestroy(t_photo);
  std::string t_clean = "rm -rf '" + t_folder + "'";
  if (system(t_clean.c_str()) != 0) return 1;
  return 0;
}
