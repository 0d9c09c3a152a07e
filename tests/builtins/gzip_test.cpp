// The gzip members of compress and decompress: output grown from what
// inflates, whatever the trailer claims, and every failed allocation a
// clean failure.
#include "builtins/gzip.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "support/allocation_failures.h"

namespace {

std::string Compress(const std::string &p_bytes) {
  char *t_block = nullptr;
  uint32_t t_length = 0;
  EXPECT_EQ(KyGzipCompress(reinterpret_cast<const uint8_t *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size()),
                           t_block, t_length),
            kKyGzipDone);
  std::string t_member(t_block, t_length);
  KyMemoryFree(t_block);
  return t_member;
}

KyGzipOutcome Decompress(const std::string &p_member, std::string &r_bytes) {
  char *t_block = nullptr;
  uint32_t t_length = 0;
  KyGzipOutcome t_outcome = KyGzipDecompress(reinterpret_cast<const uint8_t *>(p_member.data()),
                                             static_cast<uint32_t>(p_member.size()), t_block, t_length);
  if (t_outcome == kKyGzipDone) r_bytes.assign(t_block, t_length);
  KyMemoryFree(t_block);
  return t_outcome;
}

TEST(Gzip, OutputGrowsWithWhatInflates) {
  // A megabyte of zeros packs a thousandfold: the first guess is far too
  // small and the output grows.
  const std::string t_zeros(1 << 20, '\0');
  std::string t_member = Compress(t_zeros), t_back;
  EXPECT_LT(t_member.size(), 2000u);
  ASSERT_EQ(Decompress(t_member, t_back), kKyGzipDone);
  EXPECT_EQ(t_back, t_zeros);
  // A trailer claiming 4 GiB of "hello" costs no 4 GiB, and fails.
  std::string t_liar = Compress("hello");
  t_liar.replace(t_liar.size() - 4, 4, "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(Decompress(t_liar, t_back), kKyGzipCorrupt);
}

TEST(Gzip, EveryFailedAllocationFailsCleanly) {
  const std::string t_text(300000, 'x');
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    char *t_block = nullptr;
    uint32_t t_length = 0;
    bool t_ok = x_step.run([&] {
      return KyGzipCompress(reinterpret_cast<const uint8_t *>(t_text.data()), static_cast<uint32_t>(t_text.size()),
                            t_block, t_length) == kKyGzipDone;
    });
    KyMemoryFree(t_block);
    return t_ok;
  });
  const std::string t_member = Compress(std::string(1 << 20, '\0'));
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    char *t_block = nullptr;
    uint32_t t_length = 0;
    KyGzipOutcome t_outcome = kKyGzipCorrupt;
    bool t_ok = x_step.run([&] {
      t_outcome = KyGzipDecompress(reinterpret_cast<const uint8_t *>(t_member.data()),
                                   static_cast<uint32_t>(t_member.size()), t_block, t_length);
      return t_outcome == kKyGzipDone;
    });
    if (!t_ok) {
      EXPECT_EQ(t_outcome, kKyGzipNoMemory);
    }
    KyMemoryFree(t_block);
    return t_ok;
  });
}

}  // namespace
