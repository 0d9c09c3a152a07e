// Decoding and encoding one 4000 x 3000 image as PNG, JPEG (quality 100
// and 85), GIF, BMP and PPM, ours in process against the netpbm and libjpeg tools on
// the same files as whole processes (their output to /dev/null). Runs
// alternate; the median of a few is printed with the ratio ours / peer
// (below 1 is ahead).
//
//   KY_BENCH_SCALE  multiplies both sides of the image (0.1 for a quick run)
//   KY_BENCH_RUNS   runs of each side (default 3)
//   TMPDIR          where the files go (about 100 MB)
//
// A row whose peer is not installed says so in place of a number.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "graphics/bitmap.h"
#include "images/image_formats.h"
#include "images/image_writers.h"
#include "images/indexed_bitmap.h"
#include "script/global_properties.h"

namespace {

// Kept at 1 or more by main, so that Row has a time to take the median of.
int g_runs = 3;
// The temporary folder, set once in main before Path or Shell is used; both build on it.
std::string g_dir;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Looks in /usr/bin alone, whereas Shell finds its commands through PATH.
bool Installed(const std::string &p_tool) { return access(("/usr/bin/" + p_tool).c_str(), X_OK) == 0; }

std::string Path(const std::string &p_name) { return g_dir + "/" + p_name; }

bool WriteFile(const std::string &p_name, const void *p_bytes, size_t p_length) {
  FILE *t_file = fopen(Path(p_name).c_str(), "wb");
  if (t_file == nullptr) return false;
  bool t_done = fwrite(p_bytes, 1, p_length, t_file) == p_length;
  // fclose comes first in the condition so that the file is closed after a short write too. Its
  // result counts because buffered bytes may fail to reach the disk only then.
  return fclose(t_file) == 0 && t_done;
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<char> ReadFile(const std::string &p_name) {
  std::vector<char> t_bytes;
  FILE *t_file = fopen(Path(p_name).c_str(), "rb");
  if (t_file == nullptr) return t_bytes;
  char t_buffer[65536];
  size_t t_count;
  while ((t_count = fread(t_buffer, 1, sizeof t_buffer, t_file)) > 0) t_bytes.insert(t_bytes.end(), t_buffer, t_buffer + t_count);
  fclose(t_file);
  return t_bytes;
}

// Commands run inside g_dir, so they can name the files without a path. True means that the folder
// was entered and the command ended with status 0.
bool Shell(const std::string &p_command) { return system(("cd '" + g_dir + "' && " + p_command).c_str()) == 0; }

// A photograph-like picture: smooth waves of colour with a little grain.
KyBitmap *Picture(uint32_t p_width, uint32_t p_height) {
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(p_width, p_height, t_bitmap)) return nullptr;
  uint32_t t_seed = 12345;
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++) {
      // A linear congruential step from a fixed seed, so each run of the program makes the same
      // picture for a given size. Three of the higher bits give a grain from -4 to 3, one value
      // shared by the pixel's three channels.
      t_seed = t_seed * 1103515245u + 12345u;
      int t_grain = int((t_seed >> 16) & 7) - 4;
      double u = x / double(p_width), v = y / double(p_height);
      // Maps a wave of -1 to 1 onto a channel: 1 with a grain of 3 gives 127.5 + 120 + 3 = 250.5,
      // cut to 250. The clamp keeps the result within a byte, so the shifts below can't spill into
      // the next channel.
      auto t_channel = [&](double p_value) {
        return uint32_t(std::min(255.0, std::max(0.0, 127.5 + 120 * p_value + t_grain)));
      };
      uint32_t r = t_channel(std::sin(6 * u + 2 * v)), g = t_channel(std::sin(5 * v - 3 * u + 1)),
               b = t_channel(std::cos(4 * u * v + 7 * u));
      KyBitmapSetPixel(t_bitmap, x, y, 0xFF000000u | r << 16 | g << 8 | b);
    }
  return t_bitmap;
}

// The bitmap's colours cut to 6 x 6 x 6 levels, as a palette image.
KyIndexedBitmap *Quantized(const KyBitmap *p_bitmap) {
  KyIndexedBitmap *t_indexed = nullptr;
  if (!KyIndexedBitmapCreate(p_bitmap->width, p_bitmap->height, t_indexed)) return nullptr;
  t_indexed->color_count = 216;
  for (uint32_t k = 0; k < 216; k++) {
    // Takes the index apart as three base-6 digits, each a step of 51, so that 5 reaches 255.
    // Index 100 is 2, 4, 4 and gives the colour 102, 204, 204. The pixel loop below puts indices
    // together in the same order.
    uint32_t r = k / 36 * 51, g = k / 6 % 6 * 51, b = k % 6 * 51;
    // Multiplying by 257 widens 8 bits to 16 with the full range kept: 255 becomes 65535 and 102
    // becomes 26214.
    t_indexed->colors[k] = KyColor{0xFF000000u | r << 16 | g << 8 | b, uint16_t(r * 257), uint16_t(g * 257),
                                   uint16_t(b * 257), 0};
  }
  for (uint32_t y = 0; y < p_bitmap->height; y++)
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      uint32_t t_pixel = KyBitmapRow(p_bitmap, y)[x];
      // Dividing by 43 sorts 0 to 255 into the levels 0 to 5: 128 gives 2, and 255 gives 5. A
      // smaller divisor such as 42 would give a level of 6 and point outside the palette.
      uint32_t r = ((t_pixel >> 16) & 255) / 43, g = ((t_pixel >> 8) & 255) / 43, b = (t_pixel & 255) / 43;
      // Rows are stride bytes apart, one byte a pixel. The largest index is 5 * 36 + 5 * 6 + 5 =
      // 215, the palette's last entry.
      t_indexed->data[size_t(y) * t_indexed->stride + x] = uint8_t(r * 36 + g * 6 + b);
    }
  return t_indexed;
}

std::string IndexedToPpm(const KyIndexedBitmap *p_indexed) {
  std::string t_out = "P6\n" + std::to_string(p_indexed->width) + " " + std::to_string(p_indexed->height) + "\n255\n";
  for (size_t i = 0; i < size_t(p_indexed->width) * p_indexed->height; i++) {
    const KyColor &t_color = p_indexed->colors[p_indexed->data[i]];
    // The high byte undoes the widening by 257 in Quantized: 26214 >> 8 is 102 again.
    t_out += char(t_color.red >> 8);
    t_out += char(t_color.green >> 8);
    t_out += char(t_color.blue >> 8);
  }
  return t_out;
}

std::string BitmapToPpm(const KyBitmap *p_bitmap) {
  std::string t_out = "P6\n" + std::to_string(p_bitmap->width) + " " + std::to_string(p_bitmap->height) + "\n255\n";
  // Room for the header and three bytes a pixel, 36,000,000 at full size, so the string need not
  // grow and be copied while it is filled.
  t_out.reserve(t_out.size() + size_t(p_bitmap->width) * p_bitmap->height * 3);
  for (uint32_t y = 0; y < p_bitmap->height; y++)
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      uint32_t t_pixel = KyBitmapRow(p_bitmap, y)[x];
      // The conversion to char keeps the low 8 bits, so each shift leaves one channel and the
      // alpha is dropped.
      t_out += char(t_pixel >> 16);
      t_out += char(t_pixel >> 8);
      t_out += char(t_pixel);
    }
  return t_out;
}

double Median(std::vector<double> p_values) {
  std::sort(p_values.begin(), p_values.end());
  // An empty list gives 0 in place of a read outside the vector.
  return p_values.empty() ? 0 : p_values[p_values.size() / 2];
}

// Times both sides g_runs times, alternating; false from either side
// marks the row failed.
void Row(const std::string &p_name, const std::function<bool()> &p_ours, const std::string &p_peer_tool,
         const std::string &p_peer_command) {
  std::vector<double> t_ours, t_peer;
  // One failure from either side is enough to withhold the row's times, but the remaining runs
  // still go on.
  bool t_have_peer = Installed(p_peer_tool), t_failed = false;
  for (int i = 0; i < g_runs; i++) {
    double t_start = Now();
    if (!p_ours()) t_failed = true;
    t_ours.push_back(Now() - t_start);
    if (t_have_peer) {
      t_start = Now();
      if (!Shell(p_peer_command)) t_failed = true;
      t_peer.push_back(Now() - t_start);
    }
  }
  // Tested before the missing peer, so a failure of our side shows even where there is nothing to
  // compare with.
  if (t_failed) {
    printf("%-24s failed\n", p_name.c_str());
  } else if (!t_have_peer) {
    printf("%-24s ours %8.3f s   %s not installed\n", p_name.c_str(), Median(t_ours), p_peer_tool.c_str());
  } else {
    printf("%-24s ours %8.3f s   %-9s %8.3f s   ratio %5.2f\n", p_name.c_str(), Median(t_ours), p_peer_tool.c_str(),
           Median(t_peer), Median(t_ours) / Median(t_peer));
  }
  // Shows each row as soon as it is measured, also when the output goes to a pipe or a file.
  fflush(stdout);
}

// Runs one decoder over bytes in memory: p_create makes the loader for the format, and getframes
// asks it for the pictures. A step that fails stops the chain. The stream is made over p_bytes, so
// the caller keeps these in place until the return.
bool Decode(bool (*p_create)(KyStream *, KyImageLoader *&), const std::vector<char> &p_bytes) {
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), uint32_t(p_bytes.size())));
  KyImageLoader *t_loader = nullptr;
  const KyBitmapFrame *t_frames;
  uint32_t t_count;
  bool t_done = t_stream != nullptr && p_create(t_stream, t_loader) && t_loader->getframes(t_frames, t_count);
  // The loader goes before the stream it was created on. If no loader was made the pointer is
  // still null, which delete accepts.
  delete t_loader;
  if (t_stream != nullptr) KyStreamClose(t_stream);
  return t_done;
}

// Writes into a new growable stream that is then thrown away, so a row times the encoder and
// memory growth but no disk. The count the writer reports is not used.
template <typename Writer>
bool Encode(Writer p_writer) {
  KyStream *t_stream = KyStreamCreateGrowable();
  uint32_t t_count;
  bool t_done = t_stream != nullptr && p_writer(t_stream, t_count);
  if (t_stream != nullptr) KyStreamClose(t_stream);
  return t_done;
}

}  // namespace

int main() {
  const char *t_scale_text = getenv("KY_BENCH_SCALE");
  // A scale that is missing, zero, negative or not a number counts as 1.
  double t_scale = t_scale_text != nullptr && atof(t_scale_text) > 0 ? atof(t_scale_text) : 1;
  if (const char *t_runs = getenv("KY_BENCH_RUNS")) g_runs = std::max(1, atoi(t_runs));
  const char *t_tmp = getenv("TMPDIR");
  std::string t_template = std::string(t_tmp != nullptr && *t_tmp ? t_tmp : "/tmp") + "/kycodecbenchXXXXXX";
  // mkdtemp changes the name in place and needs a terminated, writable buffer, hence the vector
  // with a zero added.
  std::vector<char> t_name(t_template.begin(), t_template.end());
  t_name.push_back('\0');
  if (mkdtemp(t_name.data()) == nullptr) return 1;
  g_dir = t_name.data();

  // No side falls below 8 pixels: a scale of 0.001 would give 4 x 3 and gives 8 x 8. A scale of
  // 0.1 gives 400 x 300.
  uint32_t t_width = std::max(8u, uint32_t(4000 * t_scale)), t_height = std::max(8u, uint32_t(3000 * t_scale));
  printf("== image codecs, %u x %u, median of %d\n", t_width, t_height, g_runs);
  KyBitmap *t_picture = Picture(t_width, t_height);
  KyIndexedBitmap *t_palette = Quantized(t_picture);
  if (t_picture == nullptr || t_palette == nullptr) return 1;
  std::string t_ppm = BitmapToPpm(t_picture), t_palette_ppm = IndexedToPpm(t_palette);
  WriteFile("picture.ppm", t_ppm.data(), t_ppm.size());
  WriteFile("palette.ppm", t_palette_ppm.data(), t_palette_ppm.size());

  // The files both sides decode are the peers' own.
  Shell("pnmtopng picture.ppm > picture.png 2>/dev/null");
  Shell("cjpeg -quality 100 picture.ppm > q100.jpg && cjpeg -quality 85 picture.ppm > q85.jpg");
  // GIF holds at most 256 colours, so both sides work from the 216-colour picture here.
  Shell("ppmtogif palette.ppm > palette.gif 2>/dev/null");
  Shell("ppmtobmp -bpp 24 picture.ppm > picture.bmp 2>/dev/null");
  std::vector<char> t_png = ReadFile("picture.png"), t_q100 = ReadFile("q100.jpg"), t_q85 = ReadFile("q85.jpg"),
                    t_gif = ReadFile("palette.gif"), t_bmp = ReadFile("picture.bmp");
  // The PPM row decodes the same bytes that were written to picture.ppm, copied into the vector
  // type Decode takes.
  std::vector<char> t_ppm_bytes(t_ppm.begin(), t_ppm.end());

  Row("PNG decode", [&] { return Decode(KyPngImageLoaderCreate, t_png); }, "pngtopnm",
      "pngtopnm picture.png > /dev/null");
  Row("PNG encode", [&] {
    return Encode([&](KyStream *s, uint32_t &c) { return KyImageExportPng(t_picture, nullptr, s, c); });
  }, "pnmtopng", "pnmtopng picture.ppm > /dev/null");
  for (uint16_t t_quality : {uint16_t(100), uint16_t(85)}) {
    std::string t_q = std::to_string(t_quality);
    // Picks the bytes of the very file that the djpeg command names, so both sides decode the same
    // JPEG.
    const std::vector<char> &t_jpeg = t_quality == 100 ? t_q100 : t_q85;
    Row("JPEG decode q" + t_q, [&] { return Decode(KyJpegImageLoaderCreate, t_jpeg); }, "djpeg",
        "djpeg -ppm q" + t_q + ".jpg > /dev/null");
    Row("JPEG encode q" + t_q, [&] {
      // The exporter has no argument for the quality, so it is set through the global for the
      // length of this call. The guard sits inside the lambda, so the peer's run and later rows
      // are outside its scope.
      KyScopedRestore<uint16_t> t_keep(Kyjpegquality, t_quality);
      return Encode([&](KyStream *s, uint32_t &c) { return KyImageExportJpeg(t_picture, nullptr, s, c); });
    }, "cjpeg", "cjpeg -quality " + t_q + " picture.ppm > /dev/null");
  }
  Row("GIF decode", [&] { return Decode(KyGifImageLoaderCreate, t_gif); }, "giftopnm",
      "giftopnm palette.gif > /dev/null");
  Row("GIF encode (palette)", [&] {
    return Encode([&](KyStream *s, uint32_t &c) { return KyImageExportIndexedGif(t_palette, s, c); });
  }, "ppmtogif", "ppmtogif palette.ppm > /dev/null 2>&1");

  Row("BMP decode", [&] { return Decode(KyBmpImageLoaderCreate, t_bmp); }, "bmptopnm",
      "bmptopnm picture.bmp > /dev/null 2>&1");
  Row("BMP encode", [&] {
    return Encode([&](KyStream *s, uint32_t &c) { return KyImageExportBmp(t_picture, s, c); });
  }, "ppmtobmp", "ppmtobmp -bpp 24 picture.ppm > /dev/null 2>&1");
  // The peer reads the PPM and writes it again, the nearest netpbm has to
  // a decode or an encode alone.
  Row("PPM decode", [&] { return Decode(KyNetpbmImageLoaderCreate, t_ppm_bytes); }, "pamtopnm",
      "pamtopnm picture.ppm > /dev/null");
  Row("PPM encode", [&] {
    return Encode([&](KyStream *s, uint32_t &c) { return KyImageExportPpm(t_picture, s, c); });
  }, "pnmtopnm", "pnmtopnm picture.ppm > /dev/null");

  KyBitmapDestroy(t_picture);
  KyIndexedBitmapDestroy(t_palette);
  // rmdir removes only an empty folder, so a file newly made by this benchmark has to be added to
  // this list.
  Shell("rm -f picture.ppm palette.ppm picture.png q100.jpg q85.jpg palette.gif picture.bmp");
  rmdir(g_dir.c_str());
  return 0;
}
