// What the image codec tests share: fixtures made at test time by the
// system's image tools (a test skips when its tool is missing), decoding
// through a loader over memory, and reading back the netpbm files the tools
// write.
#ifndef KY_TESTS_IMAGES_CODEC_TEST_SUPPORT_H
#define KY_TESTS_IMAGES_CODEC_TEST_SUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/color_transform.h"
#include "core/memory.h"
#include "core/screen.h"
#include "core/stream.h"
#include "images/image_loader.h"
#include "images/indexed_bitmap.h"
#include "support/file_bytes.h"
#include "support/process_run.h"

// Skips the running test when a tool is not installed.
#define SKIP_WITHOUT_TOOL(tool)                                                                   \
  do {                                                                                            \
    if (!CodecToolPresent(tool)) GTEST_SKIP() << tool << " is not installed (see tools/install-deps.sh)"; \
  } while (0)

inline bool CodecToolPresent(const std::string &p_tool) {
  // ImageMagick's convert, not the stand-in some machines put first on PATH.
  if (p_tool == "convert") return access("/usr/bin/convert", X_OK) == 0;
  for (const char *t_dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (access((std::string(t_dir) + p_tool).c_str(), X_OK) == 0) return true;
  return false;
}

// A folder of its own for the files of one test, removed with it.
class CodecScratch {
 public:
  CodecScratch() {
    const char *t_base = getenv("TMPDIR");
    std::string t_template = std::string(t_base != nullptr && *t_base != '\0' ? t_base : "/tmp") + "/kycodecXXXXXX";
    std::vector<char> t_name(t_template.begin(), t_template.end());
    t_name.push_back('\0');
    if (mkdtemp(t_name.data()) != nullptr) m_dir = t_name.data();
  }
  ~CodecScratch() {
    if (!m_dir.empty()) RemoveTree(m_dir);
  }
  std::string path(const std::string &p_name) const { return m_dir + "/" + p_name; }
  // Runs a shell command in the folder; fails the test when it fails.
  bool run(const std::string &p_command) const {
    ProcessOutcome t_outcome = RunProcess("/bin/sh", {"-c", "cd '" + m_dir + "' && " + p_command});
    EXPECT_EQ(t_outcome.status, 0) << p_command << ": " << t_outcome.err;
    return t_outcome.status == 0;
  }
  std::string read(const std::string &p_name) const { return ReadFileBytes(path(p_name)); }
  void write(const std::string &p_name, const std::string &p_bytes) const { WriteFileBytes(path(p_name), p_bytes); }

 private:
  std::string m_dir;
};

// Pixels as 0xAARRGGBB words, row after row.
struct CodecImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// A binary PPM of the image (alpha dropped).
inline std::string CodecImageToPpm(const CodecImage &p_image) {
  std::string t_out = "P6\n" + std::to_string(p_image.width) + " " + std::to_string(p_image.height) + "\n255\n";
  for (uint32_t t_pixel : p_image.pixels) {
    t_out += char(t_pixel >> 16);
    t_out += char(t_pixel >> 8);
    t_out += char(t_pixel);
  }
  return t_out;
}

// Reads a binary PBM, PGM, PPM (maxval 255) or PAM (GRAYSCALE, RGB,
// RGB_ALPHA); false for anything else.
inline bool CodecImageFromNetpbm(const std::string &p_bytes, CodecImage &r_image) {
  size_t t_at = 0;
  auto t_token = [&]() {
    while (t_at < p_bytes.size() && (isspace(uint8_t(p_bytes[t_at])) || p_bytes[t_at] == '#')) {
      if (p_bytes[t_at] == '#')
        while (t_at < p_bytes.size() && p_bytes[t_at] != '\n') t_at++;
      else
        t_at++;
    }
    size_t t_start = t_at;
    while (t_at < p_bytes.size() && !isspace(uint8_t(p_bytes[t_at]))) t_at++;
    return p_bytes.substr(t_start, t_at - t_start);
  };
  std::string t_magic = t_token();
  uint32_t t_depth = 0, t_maxval = 255;
  if (t_magic == "P7") {
    for (std::string t_key = t_token(); t_key != "ENDHDR" && !t_key.empty(); t_key = t_token()) {
      if (t_key == "WIDTH") r_image.width = uint32_t(std::stoul(t_token()));
      else if (t_key == "HEIGHT") r_image.height = uint32_t(std::stoul(t_token()));
      else if (t_key == "DEPTH") t_depth = uint32_t(std::stoul(t_token()));
      else if (t_key == "MAXVAL") t_maxval = uint32_t(std::stoul(t_token()));
      else t_token();
    }
  } else if (t_magic == "P4" || t_magic == "P5" || t_magic == "P6") {
    r_image.width = uint32_t(std::stoul(t_token()));
    r_image.height = uint32_t(std::stoul(t_token()));
    if (t_magic != "P4") t_maxval = uint32_t(std::stoul(t_token()));
    t_depth = t_magic == "P4" ? 0 : t_magic == "P5" ? 1 : 3;
  } else {
    return false;
  }
  if (t_maxval == 0 || t_maxval > 255) return false;
  t_at++;  // the single white space before the data
  r_image.pixels.clear();
  const uint8_t *t_data = reinterpret_cast<const uint8_t *>(p_bytes.data()) + t_at;
  size_t t_left = p_bytes.size() - std::min(t_at, p_bytes.size());
  size_t t_row_bytes = t_depth == 0 ? (r_image.width + 7) / 8 : size_t(r_image.width) * t_depth;
  if (t_left < t_row_bytes * r_image.height) return false;
  auto t_scale = [&](uint32_t p_value) { return p_value * 255 / t_maxval; };
  for (uint32_t y = 0; y < r_image.height; y++, t_data += t_row_bytes)
    for (uint32_t x = 0; x < r_image.width; x++) {
      uint32_t t_pixel;
      if (t_depth == 0) {
        t_pixel = (t_data[x / 8] >> (7 - x % 8)) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
      } else if (t_depth <= 2) {
        uint32_t g = t_scale(t_data[x * t_depth]);
        t_pixel = (t_depth == 2 ? t_scale(t_data[x * 2 + 1]) : 255u) << 24 | g << 16 | g << 8 | g;
      } else {
        const uint8_t *p = t_data + size_t(x) * t_depth;
        t_pixel = (t_depth == 4 ? t_scale(p[3]) : 255u) << 24 | t_scale(p[0]) << 16 | t_scale(p[1]) << 8 | t_scale(p[2]);
      }
      r_image.pixels.push_back(t_pixel);
    }
  return true;
}

inline CodecImage CodecImageFromBitmap(const KyBitmap *p_bitmap) {
  CodecImage t_image;
  t_image.width = p_bitmap->width;
  t_image.height = p_bitmap->height;
  for (uint32_t y = 0; y < p_bitmap->height; y++)
    t_image.pixels.insert(t_image.pixels.end(), KyBitmapRow(p_bitmap, y), KyBitmapRow(p_bitmap, y) + p_bitmap->width);
  return t_image;
}

// A bitmap of the image's pixels (free with KyBitmapDestroy).
inline KyBitmap *CodecImageToBitmap(const CodecImage &p_image) {
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(p_image.width, p_image.height, t_bitmap)) return nullptr;
  for (uint32_t y = 0; y < p_image.height; y++)
    for (uint32_t x = 0; x < p_image.width; x++) KyBitmapSetPixel(t_bitmap, x, y, p_image.at(x, y));
  KyBitmapCheckTransparency(t_bitmap);
  return t_bitmap;
}

typedef bool (*CodecLoaderCreate)(KyStream *p_stream, KyImageLoader *&r_loader);

// What a loader made of the bytes: its header, then its frames.
struct CodecDecoded {
  bool header = false;
  bool frames = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<CodecImage> images;
  std::vector<uint32_t> durations;
  std::vector<uint8_t> has_transparency;
  std::vector<uint8_t> has_alpha;
};

inline CodecDecoded CodecDecode(CodecLoaderCreate p_create, const std::string &p_bytes) {
  CodecDecoded t_out;
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), static_cast<uint32_t>(p_bytes.size())));
  KyImageLoader *t_loader = nullptr;
  if (t_stream == nullptr || !p_create(t_stream, t_loader)) {
    ADD_FAILURE() << "no loader";
    if (t_stream != nullptr) KyStreamClose(t_stream);
    return t_out;
  }
  t_out.header = t_loader->getgeometry(t_out.width, t_out.height);
  const KyBitmapFrame *t_frames = nullptr;
  uint32_t t_count = 0;
  t_out.frames = t_loader->getframes(t_frames, t_count);
  for (uint32_t i = 0; t_out.frames && i < t_count; i++) {
    t_out.images.push_back(CodecImageFromBitmap(t_frames[i].bitmap));
    t_out.durations.push_back(t_frames[i].duration);
    t_out.has_transparency.push_back(t_frames[i].bitmap->has_transparency);
    t_out.has_alpha.push_back(t_frames[i].bitmap->has_alpha);
  }
  delete t_loader;
  KyStreamClose(t_stream);
  return t_out;
}

// The bytes a writer put on a growable stream, with its answer and count.
template <typename Writer>
std::string CodecEncode(Writer p_writer, bool &r_done, uint32_t &r_count) {
  KyStream *t_stream = KyStreamCreateGrowable();
  r_count = 0xFFFFFFFFu;
  r_done = p_writer(t_stream, r_count);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  KyStreamTakeBuffer(t_stream, t_bytes, t_length);
  std::string t_out(static_cast<const char *>(t_bytes), t_length);
  KyMemoryFree(t_bytes);
  if (r_done) {
    EXPECT_EQ(r_count, t_length);
  }
  return t_out;
}

// A writer's answer over a stream whose every write fails (the count must
// stay as it was).
template <typename Writer>
bool CodecEncodeToFullDevice(Writer p_writer) {
  int t_handle = open("/dev/full", O_WRONLY);
  EXPECT_GE(t_handle, 0);
  KyStream *t_stream = KyStreamCreateOnHandle(t_handle, false);
  uint32_t t_count = 12345;
  bool t_done = p_writer(t_stream, t_count);
  EXPECT_EQ(t_count, 12345u);
  KyStreamClose(t_stream);
  return t_done;
}

// Whether two channels differ by at most p_tolerance in every colour byte.
inline bool CodecNear(uint32_t p_left, uint32_t p_right, int p_tolerance) {
  for (int t_shift = 0; t_shift < 24; t_shift += 8) {
    int t_delta = int((p_left >> t_shift) & 0xFF) - int((p_right >> t_shift) & 0xFF);
    if (t_delta > p_tolerance || t_delta < -p_tolerance) return false;
  }
  return true;
}

// A palette image of the colours (0xRRGGBB words), pixel i taking colour i
// modulo their count.
inline KyIndexedBitmap *CodecIndexed(uint32_t p_width, uint32_t p_height, const std::vector<uint32_t> &p_colors,
                                     uint32_t p_transparent) {
  KyIndexedBitmap *t_indexed = nullptr;
  if (!KyIndexedBitmapCreate(p_width, p_height, t_indexed)) return nullptr;
  t_indexed->color_count = uint32_t(p_colors.size());
  for (size_t k = 0; k < p_colors.size(); k++) {
    uint32_t t_pixel = p_colors[k];
    t_indexed->colors[k] = KyColor{t_pixel, uint16_t(((t_pixel >> 16) & 0xFF) * 257),
                                   uint16_t(((t_pixel >> 8) & 0xFF) * 257), uint16_t((t_pixel & 0xFF) * 257), 0};
  }
  t_indexed->transparent_index = p_transparent;
  for (uint32_t i = 0; i < p_width * p_height; i++) t_indexed->data[i] = uint8_t(i % p_colors.size());
  return t_indexed;
}

// A screen that answers a transform for the kinds it is told to and records
// what it was asked.
class RecordingScreen : public KyScreen {
 public:
  explicit RecordingScreen(uint32_t p_answer_kinds) : m_answer(p_answer_kinds) {}
  KyColorTransform *createcolortransform(const KyColorTransformDescription *p_description) override {
    asked.push_back(p_description->kind);
    if (p_description->kind == kKyColorSpaceIccProfile)
      profile.assign(static_cast<const char *>(p_description->profile_bytes), p_description->profile_size);
    if (p_description->kind == kKyColorSpaceCalibratedRgb) gamma = p_description->gamma;
    if ((m_answer & (1u << p_description->kind)) == 0) return nullptr;
    return KyNew<KyColorTransform>();
  }
  void destroycolortransform(KyColorTransform *p_transform) override {
    destroyed++;
    delete p_transform;
  }
  bool transformimagecolors(KyColorTransform *, KyBitmap *p_bitmap) override {
    for (uint32_t y = 0; y < p_bitmap->height; y++)
      for (uint32_t x = 0; x < p_bitmap->width; x++) KyBitmapSetPixel(p_bitmap, x, y, 0xFF010203u);
    return true;
  }
  std::vector<uint32_t> asked;
  std::string profile;
  double gamma = 0;
  int destroyed = 0;

 private:
  uint32_t m_answer;
};

#endif
