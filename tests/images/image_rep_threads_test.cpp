// Representations shared with render workers: workers lock and unlock
// frames (decoding, touching and compacting under the lock) while the main
// thread adds, touches, edits and releases representations. The budget is
// tiny, so nearly every decode flushes others. Run under ThreadSanitizer
// too (make tsan).
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/gfx_image.h"
#include "images/image_rep.h"
#include "images/image_rep_kinds.h"
#include "images/image_rep_support.h"
#include "support/png_write.h"

namespace {

// Representations handed to the workers, each with a reference of its own;
// null tells a worker to stop.
class Handoff {
 public:
  void push(MadeImageRep *p_rep) {
    std::lock_guard<std::mutex> t_guard(m_mutex);
    m_queue.push_back(p_rep);
    m_ready.notify_one();
  }
  MadeImageRep *pop() {
    std::unique_lock<std::mutex> t_guard(m_mutex);
    m_ready.wait(t_guard, [this] { return !m_queue.empty(); });
    MadeImageRep *t_rep = m_queue.front();
    m_queue.pop_front();
    return t_rep;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<MadeImageRep *> m_queue;
};

// What a render worker does with an image: every frame locked and
// unlocked a few times, the geometry asked; then its reference goes, the
// last one now and then.
uint32_t DrawAll(MadeImageRep *p_rep) {
  uint32_t t_drawn = 0;
  uint32_t t_width, t_height;
  if (p_rep->getgeometry(t_width, t_height) && t_width != 16) ADD_FAILURE() << "geometry";
  for (int t_pass = 0; t_pass < 3; t_pass++) {
    for (uint32_t i = 0; i < p_rep->getframecount(); i++) {
      KyImageFrame t_frame = {};
      if (!p_rep->lockframe(i, 1.0f, t_frame)) continue;
      if (t_frame.image == nullptr || t_frame.duration != 10 * (i + 1)) ADD_FAILURE() << "frame " << i;
      p_rep->unlockframe(i, t_frame);
      t_drawn += 1;
    }
  }
  p_rep->release();
  return t_drawn;
}

TEST(ImageRepThreads, WorkersDrawWhileTheMainThreadAddsTouchesEditsAndReleases) {
  FreshImageCache t_cache;
  // Room for about two representations' frames.
  Kyimagecachelimit = 2 * 3 * (16 * 16 * 4 + 36);

  const int kWorkers = 4;
  const int kImages = 300;
  Handoff t_handoff;
  std::vector<uint32_t> t_drawn(kWorkers, 0);
  std::vector<std::thread> t_workers;
  for (int w = 0; w < kWorkers; w++)
    t_workers.emplace_back([&t_handoff, &t_drawn, w] {
      while (MadeImageRep *t_rep = t_handoff.pop()) t_drawn[w] += DrawAll(t_rep);
    });

  // The main thread keeps a window of recent representations.
  std::deque<MadeImageRep *> t_kept;
  uint32_t t_edits = 0;
  for (int i = 0; i < kImages; i++) {
    MadeImageRep *t_rep = MadeImageRep::make(1 + i % 3, 16, 16);
    t_handoff.push(static_cast<MadeImageRep *>(t_rep->retain()));
    // Give every image to a second worker too.
    t_handoff.push(static_cast<MadeImageRep *>(t_rep->retain()));
    t_kept.push_back(t_rep);
    KyImageRepCacheTouch(t_kept.front());
    // Edit one now and then, as the paint tools would.
    if (i % 5 == 0) {
      MadeImageRep *t_edited = t_kept[t_kept.size() / 2];
      KyBitmapFrame *t_frame = nullptr;
      if (t_edited->lockbitmapframe(0, 1.0f, t_frame)) {
        KyBitmapSetPixel(t_frame->bitmap, 0, 0, 0xFFFFFFFF);
        t_edited->unlockbitmapframe(0, t_frame);
        t_edits += 1;
      }
    }
    if (t_kept.size() > 6) {
      t_kept.front()->release();
      t_kept.pop_front();
    }
  }
  for (int w = 0; w < kWorkers; w++) t_handoff.push(nullptr);
  for (std::thread &t_worker : t_workers) t_worker.join();
  for (MadeImageRep *t_rep : t_kept) t_rep->release();

  uint32_t t_total = 0;
  for (uint32_t t_count : t_drawn) t_total += t_count;
  // Every lock of every frame succeeds: 2 workers x 3 passes x frames.
  EXPECT_EQ(t_total, 2u * 3u * (kImages / 3) * (1 + 2 + 3));
  EXPECT_EQ(t_edits, static_cast<uint32_t>(kImages / 5));
  EXPECT_EQ(Kyimagerepcachehead, nullptr);
  EXPECT_EQ(Kyimagerepcachetail, nullptr);
  EXPECT_EQ(Kyimagecacheusage, 0u);
}

// Resampled copies decode on the workers, locking their sources' bitmaps
// under the image lock, while the main thread draws and drops the sources.
TEST(ImageRepThreads, WorkersDecodeResampledCopiesOfSharedSources) {
  FreshImageCache t_cache;
  Kyimagecachelimit = 3 * (16 * 16 * 4 + 36);

  const int kWorkers = 4;
  const int kSources = 40;
  std::vector<KyImageRep *> t_copies;
  std::vector<MadeImageRep *> t_sources;
  for (int i = 0; i < kSources; i++) {
    MadeImageRep *t_source = MadeImageRep::make(2, 16, 16);
    for (uint32_t t_size : {8u, 12u}) {
      KyImageRep *t_copy = nullptr;
      ASSERT_TRUE(KyImageRepCreateResampled(t_size, t_size, i % 2 == 0, false, t_source, t_copy));
      t_copies.push_back(t_copy);
    }
    t_sources.push_back(t_source);
  }

  std::vector<uint32_t> t_drawn(kWorkers, 0);
  std::vector<std::thread> t_workers;
  for (int w = 0; w < kWorkers; w++)
    t_workers.emplace_back([&t_copies, &t_drawn, w] {
      for (int t_round = 0; t_round < 3; t_round++)
        for (size_t c = 0; c < t_copies.size(); c++) {
          KyImageFrame t_frame = {};
          uint32_t t_index = static_cast<uint32_t>((c + t_round) % 2);
          if (!t_copies[c]->lockframe(t_index, 1.0f, t_frame)) continue;
          t_copies[c]->unlockframe(t_index, t_frame);
          t_drawn[w] += 1;
        }
    });
  // Meanwhile the sources are drawn and touched here, and their own
  // references dropped (the copies keep them alive).
  for (MadeImageRep *t_source : t_sources) {
    KyImageFrame t_frame = {};
    if (t_source->lockframe(1, 1.0f, t_frame)) t_source->unlockframe(1, t_frame);
    KyImageRepCacheTouch(t_source);
    t_source->release();
  }
  for (std::thread &t_worker : t_workers) t_worker.join();

  uint32_t t_total = 0;
  for (uint32_t t_count : t_drawn) t_total += t_count;
  EXPECT_EQ(t_total, kWorkers * 3u * 2u * kSources);
  for (KyImageRep *t_copy : t_copies) t_copy->release();
  EXPECT_EQ(Kyimagerepcachehead, nullptr);
  EXPECT_EQ(Kyimagecacheusage, 0u);
}

// Kept PNG bytes decoded by the real loader on the workers, while the main
// thread edits some of them.
TEST(ImageRepThreads, WorkersDecodeKeptPngBytesWhileTheMainThreadEdits) {
  FreshImageCache t_cache;
  Kyimagecachelimit = 2 * (24 * 24 * 4 + 36);
  char t_name[] = "/tmp/ky_rep_threads_XXXXXX";
  int t_descriptor = mkstemp(t_name);
  ASSERT_GE(t_descriptor, 0);
  close(t_descriptor);
  ASSERT_TRUE(KyWriteRgbPng(t_name, 24, 24, [](uint32_t x, uint32_t y) { return x * 10 << 8 | y * 10; }));
  std::ifstream t_file(t_name, std::ios::binary);
  std::vector<uint8_t> t_png((std::istreambuf_iterator<char>(t_file)), std::istreambuf_iterator<char>());
  std::remove(t_name);

  const int kWorkers = 4;
  std::vector<KyImageRep *> t_reps(24, nullptr);
  for (KyImageRep *&t_rep : t_reps) ASSERT_TRUE(KyImageRepCreateWithData(t_png.data(), static_cast<uint32_t>(t_png.size()), t_rep));

  std::vector<uint32_t> t_drawn(kWorkers, 0);
  std::vector<std::thread> t_workers;
  for (int w = 0; w < kWorkers; w++)
    t_workers.emplace_back([&t_reps, &t_drawn, w] {
      for (int t_round = 0; t_round < 4; t_round++)
        for (KyImageRep *t_rep : t_reps) {
          KyImageFrame t_frame = {};
          if (!t_rep->lockframe(0, 1.0f, t_frame)) continue;
          uint32_t t_pixel = 0;
          KyGfxImageGetPixel(t_frame.image, 2, 3, t_pixel);
          // An edited pixel or the file's.
          if (t_pixel != 0xFF00141Eu && t_pixel != 0xFFFFFFFFu) ADD_FAILURE() << std::hex << t_pixel;
          t_rep->unlockframe(0, t_frame);
          t_drawn[w] += 1;
        }
    });
  uint32_t t_edits = 0;
  for (size_t i = 0; i < t_reps.size(); i += 3) {
    KyBitmapFrame *t_frame = nullptr;
    if (!t_reps[i]->lockbitmapframe(0, 1.0f, t_frame)) continue;
    KyBitmapSetPixel(t_frame->bitmap, 2, 3, 0xFFFFFFFF);
    t_reps[i]->unlockbitmapframe(0, t_frame);
    t_edits += 1;
  }
  for (std::thread &t_worker : t_workers) t_worker.join();

  uint32_t t_total = 0;
  for (uint32_t t_count : t_drawn) t_total += t_count;
  EXPECT_EQ(t_total, kWorkers * 4u * t_reps.size());
  EXPECT_EQ(t_edits, 8u);
  for (KyImageRep *t_rep : t_reps) t_rep->release();
  EXPECT_EQ(Kyimagerepcachehead, nullptr);
  EXPECT_EQ(Kyimagecacheusage, 0u);
}

}  // namespace
