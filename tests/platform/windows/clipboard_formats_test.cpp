// An image on the clipboard is offered under the one target its first
// bytes name, and under none when they name no format.
// gtest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/clipboard_formats.h"
#include "script/shared_data.h"

namespace {

TEST(ClipboardFormats, AnImageIsOfferedByItsSignature) {
  struct Case {
    std::string bytes;
    KyX11Target target;  // kKyX11TargetCount for none
  } t_cases[] = {
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), kKyX11TargetPng},
      {"GIF89a...", kKyX11TargetGif},
      {"GIF87a", kKyX11TargetGif},
      {"GIF88a", kKyX11TargetCount},
      {"GIF89", kKyX11TargetCount},
      {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), kKyX11TargetJpeg},
      {std::string("\xFF\xD8\xFF\xE1\0\x10""Exif\0", 11), kKyX11TargetJpeg},
      // A JFIF segment without the start-of-image code is no file.
      {std::string("\xFF\xE0\0\x10JFIF\0", 9), kKyX11TargetCount},
  };
  for (const Case &t_case : t_cases) {
    KySharedData *t_item =
        KySharedDataCreate(KyStringSliceMake(t_case.bytes.data(), static_cast<uint32_t>(t_case.bytes.size())));
    KyX11Target t_targets[kKyX11TargetCount];
    uint32_t t_count = KyX11TargetsForItem(kKyTransferTypeImage, t_item, t_targets);
    EXPECT_EQ(t_count, t_case.target == kKyX11TargetCount ? 0u : 1u) << t_case.bytes;
    if (t_count == 1) {
      EXPECT_EQ(t_targets[0], t_case.target) << t_case.bytes;
      KySharedData *t_rendered = KyX11RenderTarget(kKyTransferTypeImage, t_item, t_targets[0]);
      EXPECT_EQ(t_rendered, t_item);
      KySharedDataRelease(t_rendered);
    }
    KySharedDataRelease(t_item);
  }
}

}  // namespace
