// Small image files for the import tests, written byte for byte: a still
// GIF, a BMP whose reserved fields hold a hot spot, an XBM without hot-spot
// lines, a PPM and PBM masks, and a placeable WMF. An animated GIF needs
// gifsicle (and netpbm's ppmtogif); its maker answers empty without them.
#ifndef KY_TESTS_IMAGES_IMPORT_FIXTURES_H
#define KY_TESTS_IMAGES_IMPORT_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "images/codec_test_support.h"

namespace import_fixtures {

inline void Put16(std::string &x_bytes, uint32_t p_value) {
  x_bytes += char(p_value & 0xFF);
  x_bytes += char((p_value >> 8) & 0xFF);
}

inline void Put32(std::string &x_bytes, uint32_t p_value) {
  Put16(x_bytes, p_value & 0xFFFF);
  Put16(x_bytes, p_value >> 16);
}

// A 1 x 1 red GIF.
inline std::string StillGif() {
  static const unsigned char kBytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0,
                                         0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  return std::string(reinterpret_cast<const char *>(kBytes), sizeof kBytes);
}

// A 2 x 2 24-bit BMP of green pixels, reserved fields p_x and p_y.
inline std::string HotSpotBmp(uint16_t p_x, uint16_t p_y) {
  std::string t_bytes = "BM";
  Put32(t_bytes, 14 + 40 + 16);
  Put16(t_bytes, p_x);
  Put16(t_bytes, p_y);
  Put32(t_bytes, 14 + 40);
  Put32(t_bytes, 40);
  Put32(t_bytes, 2);
  Put32(t_bytes, 2);
  Put16(t_bytes, 1);
  Put16(t_bytes, 24);
  for (int i = 0; i < 6; i++) Put32(t_bytes, 0);
  for (int t_row = 0; t_row < 2; t_row++) t_bytes += std::string("\x00\xFF\x00\x00\xFF\x00\x00\x00", 8);
  return t_bytes;
}

// 6 x 4, named "spot" by its defines, no hot-spot lines.
inline std::string CentreXbm() {
  return "#define spot_width 6\n#define spot_height 4\n"
         "static unsigned char spot_bits[] = {0x3f, 0x21, 0x21, 0x3f};\n";
}

// 2 x 2: red, green / blue, white.
inline std::string QuarterPpm() {
  return std::string("P6\n2 2\n255\n") + std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
}

// Black (1) where the pixel is to become transparent.
inline std::string Pbm(uint32_t p_width, uint32_t p_height, const std::string &p_bits) {
  return "P1\n" + std::to_string(p_width) + " " + std::to_string(p_height) + "\n" + p_bits + "\n";
}

// A placeable WMF of 1440 x 720 units at 1440 units an inch: 72 x 36 points.
inline std::string PlaceableWmf() {
  std::string t_bytes("\xD7\xCD\xC6\x9A", 4);
  Put16(t_bytes, 0);
  for (uint32_t t_value : {0u, 0u, 1440u, 720u, 1440u}) Put16(t_bytes, t_value);
  Put32(t_bytes, 0);
  Put16(t_bytes, 0);
  // The metafile header and an end record.
  Put16(t_bytes, 1);
  Put16(t_bytes, 9);
  Put16(t_bytes, 0x300);
  Put32(t_bytes, 12);
  Put16(t_bytes, 0);
  Put32(t_bytes, 3);
  Put16(t_bytes, 0);
  Put32(t_bytes, 3);
  Put16(t_bytes, 0);
  return t_bytes;
}

// A p_size square animation of solid frames (one colour each, as
// 0xRRGGBB) shown for p_delays hundredths of a second, written as
// "anim.gif" in the scratch folder; false when the tools are missing.
inline bool WriteAnimatedGif(const CodecScratch &p_scratch, uint32_t p_size, const std::vector<uint32_t> &p_colours,
                             const std::vector<uint32_t> &p_delays) {
  if (!CodecToolPresent("gifsicle") || !CodecToolPresent("ppmtogif")) return false;
  std::string t_frames;
  for (size_t i = 0; i < p_colours.size(); i++) {
    CodecImage t_frame;
    t_frame.width = p_size;
    t_frame.height = p_size;
    t_frame.pixels.assign(size_t(p_size) * p_size, 0xFF000000u | p_colours[i]);
    const std::string t_name = "f" + std::to_string(i);
    p_scratch.write(t_name + ".ppm", CodecImageToPpm(t_frame));
    if (!p_scratch.run("ppmtogif " + t_name + ".ppm > " + t_name + ".gif 2>/dev/null")) return false;
    t_frames += " -d " + std::to_string(p_delays[i]) + " " + t_name + ".gif";
  }
  return p_scratch.run("gifsicle --no-warnings --loopcount=forever" + t_frames + " > anim.gif");
}

}  // namespace import_fixtures

#endif
