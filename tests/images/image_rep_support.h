// A loadable representation for the cache tests: its frames are made, not
// decoded, each decode filling its bitmaps with a colour of its own so that
// a test can tell one decode from another.
#ifndef KY_TESTS_IMAGES_IMAGE_REP_SUPPORT_H
#define KY_TESTS_IMAGES_IMAGE_REP_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/threads.h"
#include "core/variable.h"
#include "graphics/bitmap.h"
#include "images/image_rep.h"
#include "script/global_settings.h"

class MadeImageRep : public KyLoadableImageRep {
 public:
  MadeImageRep(uint32_t p_frames, uint32_t p_width, uint32_t p_height)
      : m_frames(p_frames), m_width(p_width), m_height(p_height) {}

  KyImageRepType gettype() const override { return kKyImageRepTypeData; }
  KyImageCompression getcompression() override { return kKyImageCompressionNone; }
  uint32_t getframecount() override { return m_frames; }

  // Listed, with one reference, as a factory answers it.
  static MadeImageRep *make(uint32_t p_frames, uint32_t p_width = 100, uint32_t p_height = 100) {
    MadeImageRep *t_rep = new MadeImageRep(p_frames, p_width, p_height);
    KyImageRepCacheAdd(t_rep);
    t_rep->retain();
    return t_rep;
  }

  // The colour of decode n (from 1).
  static uint32_t colorof(uint32_t p_decode) { return 0xFF000000u | p_decode; }

  std::atomic<uint32_t> headers{0};
  std::atomic<uint32_t> decodes{0};
  std::atomic<bool> failing{false};

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height) override {
    headers += 1;
    r_width = m_width;
    r_height = m_height;
    return !failing;
  }
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) override {
    if (failing) return false;
    uint32_t t_decode = ++decodes;
    KyBitmapFrame *t_frames = nullptr;
    if (!KyMemoryNewArray(m_frames, t_frames)) return false;
    for (uint32_t i = 0; i < m_frames; i++) {
      if (!KyBitmapCreate(m_width, m_height, t_frames[i].bitmap)) {
        KyBitmapFrameListDestroy(t_frames, m_frames);
        return false;
      }
      Fill(t_frames[i].bitmap, colorof(t_decode));
      t_frames[i].duration = 10 * (i + 1);
    }
    r_frames = t_frames;
    r_count = m_frames;
    r_premultiplied = false;
    return true;
  }

 private:
  static void Fill(KyBitmap *x_bitmap, uint32_t p_pixel) {
    for (uint32_t y = 0; y < x_bitmap->height; y++)
      for (uint32_t x = 0; x < x_bitmap->width; x++) KyBitmapSetPixel(x_bitmap, x, y, p_pixel);
  }

  uint32_t m_frames;
  uint32_t m_width;
  uint32_t m_height;
};

// A fresh cache for a test, with the render locks made when the engine has
// not made them; the budget is put back after.
class FreshImageCache {
 public:
  FreshImageCache() : m_limit(Kyimagecachelimit) {
    if (Kyimagereplock == nullptr) {
      KyRenderLocksCreate();
      m_made_locks = true;
    }
    KyImageRepCacheInitialize();
  }
  ~FreshImageCache() {
    if (m_made_locks) KyRenderLocksRelease();
  }

 private:
  KyScopedRestore<uint32_t> m_limit;
  bool m_made_locks = false;
};

// A fresh cache and a scratch folder for each test, and the result
// variable the URL layer writes to; every representation must be gone at
// the end.
class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_image_rep_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    if (Kyresult == nullptr) {
      ASSERT_TRUE(KyVariableCreate(Kyresult));
      m_made_result = true;
    }
  }
  void TearDown() override {
    EXPECT_EQ(Kyimagerepcachehead, nullptr) << "a test left a representation listed";
    EXPECT_EQ(Kyimagecacheusage, 0u);
    std::string t_command = "rm -rf '" + m_folder + "'";
    EXPECT_EQ(system(t_command.c_str()), 0);
    if (m_made_result) {
      KyVariableFree(Kyresult);
      Kyresult = nullptr;
    }
  }

  std::string path(const std::string &p_name) const { return m_folder + "/" + p_name; }
  std::string file(const std::string &p_name, const std::vector<uint8_t> &p_bytes = {}) {
    std::string t_path = path(p_name);
    std::ofstream(t_path, std::ios::binary).write(reinterpret_cast<const char *>(p_bytes.data()), p_bytes.size());
    return t_path;
  }

  FreshImageCache m_cache;
  std::string m_folder;
  bool m_made_result = false;
};

#endif
