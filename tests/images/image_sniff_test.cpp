// JPEG, PNG and GIF data told by their first bytes.
#include "images/image_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Is(bool (*p_sniffer)(const KyStringSlice &), const std::string &p_bytes) {
  return p_sniffer(KyStringSlice{p_bytes.data(), static_cast<uint32_t>(p_bytes.size())});
}

TEST(ImageSniff, EachFormatByItsSignature) {
  const std::string t_app0("\xFF\xE0\x00\x10JFIF\x00\x01\x01", 11);
  const std::string t_png("\x89PNG\r\n\x1a\n", 8);
  struct Case {
    bool (*sniffer)(const KyStringSlice &);
    std::string bytes;
    bool recognised;
  } t_cases[] = {
      {KyImageDataIsGif, "GIF89a", true},
      {KyImageDataIsGif, "GIF87a;", true},
      {KyImageDataIsGif, "GIF88a", false},
      {KyImageDataIsGif, "GIF89", false},
      // A whole file starts with the start-of-image code; the segment after
      // it is what is recognised.
      {KyImageDataIsJpeg, std::string("\xFF\xD8", 2) + t_app0, false},
      {KyImageDataIsJpeg, t_app0, true},
      {KyImageDataIsJpeg, t_app0.substr(0, 8), false},
      {KyImageDataIsJpeg, std::string("\xFF\xE1\x00\x10JFIF\x00", 9), false},
      {KyImageDataIsJpeg, std::string("\xFF\xE0\x00\x10JFIF!", 9), false},
      {KyImageDataIsPng, t_png, true},
      {KyImageDataIsPng, t_png.substr(0, 7), false},
      {KyImageDataIsPng, "\x88PNG\r\n\x1a\n", false},
      {KyImageDataIsPng, "", false},
  };
  for (const Case &t_case : t_cases) EXPECT_EQ(Is(t_case.sniffer, t_case.bytes), t_case.recognised) << t_case.bytes;
}

}  // namespace
