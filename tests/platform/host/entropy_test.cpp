/*
 * Checks that the system random source and the device reader fill a whole buffer or report
 * failure.
 */
#include "platform/host/entropy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(Entropy, SystemSourceFillsEveryByte) {
  EXPECT_TRUE(KyHostEntropyGetBytes(0, nullptr));
  EXPECT_FALSE(KyHostEntropyGetBytes(4, nullptr));
  uint8_t t_first[32] = {0}, t_second[32] = {0};
  ASSERT_TRUE(KyHostEntropyGetBytes(sizeof t_first, t_first));
  ASSERT_TRUE(KyHostEntropyGetBytes(sizeof t_second, t_second));
  // Two independent draws of 32 bytes practically never match, so equality means the buffers were
  // not filled.
  EXPECT_NE(memcmp(t_first, t_second, sizeof t_first), 0);
}

TEST(Entropy, DeviceFallback) {
  uint8_t t_bytes[4096] = {0};
  ASSERT_TRUE(KyHostEntropyReadDevice("/dev/urandom", sizeof t_bytes, t_bytes));
  size_t t_zeros = 0;
  for (uint8_t t_byte : t_bytes) t_zeros += t_byte == 0;
  // Random data holds about 4096 / 256 = 16 zero bytes; the limit of 64 leaves room for chance but
  // catches an unfilled stretch.
  EXPECT_LT(t_zeros, sizeof t_bytes / 64);
  // A device that runs dry or is missing is no source.
  EXPECT_FALSE(KyHostEntropyReadDevice("/dev/null", 8, t_bytes));
  EXPECT_FALSE(KyHostEntropyReadDevice("/nonexistent/urandom", 8, t_bytes));
}
