/*
 * Checks the core's numeric helpers against outside references: the C library's drand48 sequence,
 * getpid, and results worked out by hand. Both random generators keep process-wide state, ours
 * seeded through Kyrandomseed, so a test that compares them must restart both from the same seed.
 * The statistics tests feed values one at a time into a running count and accumulator, and the
 * range tests grow a merged pair list held by a fixture that frees it. Floating-point results are
 * compared exactly, except the geometric mean, where roots may round.
 */
#include "core/numeric.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builtins/random_bytes.h"
#include "core/memory.h"
#include "services/system.h"

namespace {

// The negative and extreme values check how a seed enters the state: srand48 uses its low 32 bits,
// so -1 has to act as 0xFFFFFFFF without sign bits spilling further.
const int32_t kSeeds[] = {0, 1, -1, 42, 12345, 0x7FFF0000, INT32_MAX, INT32_MIN, -987654321};

// The record shape of the sort, as far as the median step cares.
struct SortRecord {
  const char *key;
  // The median test reads this field back from successive array elements, so both its offset and
  // the size of the whole struct must match the layout the median step writes.
  double number;
  void *payload;
  uint32_t spare;
};

struct Accumulated {
  uint32_t count;
  double accumulator;
};

// Runs one step per value from a count of zero and returns the raw state. No closing division or
// root follows, so the tests below expect unfinished statistics. The start is adjustable because
// some functions must keep it and others must ignore it.
Accumulated Accumulate(int p_function, const std::vector<double> &p_values, double p_parameter = 0.0,
                double p_start = 0.0) {
  Accumulated t_result = {0, p_start};
  for (double t_x : p_values) KyStatisticsAccumulateNumber(p_function, t_result.count, t_result.accumulator, t_x, p_parameter);
  return t_result;
}

class RangeList : public ::testing::Test {
 protected:
  void TearDown() override { KyMemoryFree(m_pairs); }
  // A failed ASSERT leaves only this helper, so the calling test carries on and its later
  // comparisons may fail too. The call can replace m_pairs as the list grows from null; keep no
  // pointer into the array across includes.
  void Include(int32_t p_from, int32_t p_to) { ASSERT_TRUE(KyRangeListInclude(m_pairs, m_count, p_from, p_to)); }
  // Copies the raw array so that a whole list compares in one expectation; a zero or negative
  // count gives an empty vector.
  std::vector<std::pair<int32_t, int32_t>> Pairs() const {
    std::vector<std::pair<int32_t, int32_t>> t_pairs;
    for (int32_t i = 0; i < m_count; i++) t_pairs.push_back({m_pairs[i].from, m_pairs[i].to});
    return t_pairs;
  }
  KyRangeListPair *m_pairs = nullptr;
  int32_t m_count = 0;
};

typedef std::vector<std::pair<int32_t, int32_t>> PairList;

}  // namespace

TEST(Random, DrawsWhatTheCLibraryDrawsForTheSameSeed) {
  for (int32_t t_seed : kSeeds) {
    Kyrandomseed = t_seed;
    KyRandomSeed();
    srand48(t_seed);
    // One draw is taken from each generator per pass. They stay in step only while the state
    // updates agree bit for bit, which is why exact equality is asked for.
    for (int i = 0; i < 5000; i++) {
      double t_ours = KyRandomNext();
      double t_theirs = drand48();
      ASSERT_EQ(t_ours, t_theirs) << "seed " << t_seed << " draw " << i;
      ASSERT_GE(t_ours, 0.0);
      ASSERT_LT(t_ours, 1.0);
    }
  }
  // Reseeding starts the sequence over.
  Kyrandomseed = 7;
  KyRandomSeed();
  double t_first = KyRandomNext();
  KyRandomSeed();
  EXPECT_EQ(KyRandomNext(), t_first);
}

TEST(Random, IntegersStayBelowTheLimit) {
  Kyrandomseed = 2024;
  KyRandomSeed();
  for (int i = 0; i < 1000; i++) ASSERT_EQ(KyRandomInteger(1), 0u);
  // No value lies below a limit of 0, so the expected answer is 0 by convention and the ASSERT_LT
  // used further down could not hold for it.
  EXPECT_EQ(KyRandomInteger(0), 0u);

  const uint32_t t_limits[] = {2, 3, 52, 1000, 0xFFFFFFFFu};
  for (uint32_t t_limit : t_limits) {
    Kyrandomseed = 99;
    KyRandomSeed();
    srand48(99);
    for (int i = 0; i < 2000; i++) {
      uint32_t t_value = KyRandomInteger(t_limit);
      ASSERT_LT(t_value, t_limit);
      // An integer uses up exactly one draw, scaled and cut towards zero: 0.5 with limit 3 gives
      // 1.5, hence 1. Draws stay below 1.0, so the limit itself is not reached; for 0xFFFFFFFF the
      // largest draw, 1 - 2^-48, still gives 0xFFFFFFFE.
      ASSERT_EQ(t_value, static_cast<uint32_t>(std::trunc(drand48() * t_limit)));
    }
  }
}

TEST(Random, InitializeSeedsAndFillsTheSineTable) {
  KyNumericInitialize();
  // Initialization leaves the seed it used in Kyrandomseed, so the C library can start from the
  // same value. A draw between these two lines would shift one sequence against the other.
  srand48(Kyrandomseed);
  for (int i = 0; i < 100; i++) ASSERT_EQ(KyRandomNext(), drand48());

  EXPECT_EQ(Kysinetable[0].sink, 0);
  // This column holds 32767 minus the scaled cosine, so it climbs from 0 like the sine. At 45
  // degrees 32767 * 0.70711 is about 23169.8, cut to 23169, which leaves 9598 here.
  EXPECT_EQ(Kysinetable[0].cosk, 0);
  EXPECT_EQ(Kysinetable[30].sink, 16383);  // sin 30 is a hair below one half
  EXPECT_EQ(Kysinetable[45].sink, 23169);
  EXPECT_EQ(Kysinetable[45].cosk, 32767 - 23169);
  EXPECT_EQ(Kysinetable[60].cosk, 32767 - 16383);
  EXPECT_EQ(Kysinetable[90].sink, 32767);
  EXPECT_EQ(Kysinetable[90].cosk, 32767);
  for (int k = 1; k < kKySineTableSize; k++) {
    ASSERT_GT(Kysinetable[k].sink, Kysinetable[k - 1].sink) << k;
    ASSERT_GT(Kysinetable[k].cosk, Kysinetable[k - 1].cosk) << k;
  }
}

TEST(Random, CryptographicBytes) {
  EXPECT_TRUE(KyRandomFillBytes(0, nullptr));
  uint8_t t_first[64] = {0}, t_second[64] = {0};
  ASSERT_TRUE(KyRandomFillBytes(sizeof t_first, t_first));
  ASSERT_TRUE(KyRandomGetBytes(sizeof t_second, t_second));
  EXPECT_NE(memcmp(t_first, t_second, sizeof t_first), 0);
  // Past what one kernel call may hand out at once.
  std::vector<uint8_t> t_large(1 << 20, 0);
  ASSERT_TRUE(KyRandomFillBytes(t_large.size(), t_large.data()));
  size_t t_zeros = 0;
  // The buffer began as zeros, so bytes that were not filled count here. Random data has a zero
  // about once in 256 bytes, some 4096 in this buffer, and the bound is 8192; a fill that stopped
  // after 256 bytes would leave over a million.
  for (uint8_t t_byte : t_large) t_zeros += t_byte == 0;
  EXPECT_LT(t_zeros, t_large.size() / 128);
}

TEST(System, ProcessId) {
  EXPECT_EQ(KySystemGetProcessId(), static_cast<uint32_t>(getpid()));
}

TEST(Statistics, EachFunctionStep) {
  const std::vector<double> t_values = {3, 9, 2};
  Accumulated t_r;

  t_r = Accumulate(kKyStatisticsCounting, t_values, 0, 5);
  EXPECT_EQ(t_r.count, 3u);
  EXPECT_EQ(t_r.accumulator, 5);
  // The average keeps the plain sum, 3 + 9 + 2 = 14, next to the count of 3 and does not divide.
  // The sum step builds the same total but leaves the count at 0.
  t_r = Accumulate(kKyStatisticsAverage, t_values);
  EXPECT_EQ(t_r.count, 3u);
  EXPECT_EQ(t_r.accumulator, 14);
  t_r = Accumulate(kKyStatisticsSum, t_values);
  EXPECT_EQ(t_r.count, 0u);
  EXPECT_EQ(t_r.accumulator, 14);
  t_r = Accumulate(kKyStatisticsSum, {}, 0, 2.5);
  EXPECT_EQ(t_r.accumulator, 2.5);
  // The parameter is the centre the distances are taken from, here 4: |3 - 4| + |9 - 4| + |2 - 4|
  // = 8.
  t_r = Accumulate(kKyStatisticsAverageDeviation, t_values, 4);
  EXPECT_EQ(t_r.count, 3u);
  EXPECT_EQ(t_r.accumulator, 1 + 5 + 2);
  // Reciprocals are added up: 1/2 + 1/4 + 1/8 = 0.875, exact in binary.
  t_r = Accumulate(kKyStatisticsHarmonicMean, {2, 4, 8});
  EXPECT_EQ(t_r.accumulator, 0.875);

  // The geometric mean starts from 1 whatever the accumulator held.
  t_r = Accumulate(kKyStatisticsGeometricMean, {2, 4, 8}, 3, 0);
  // Here the parameter is the number of values, and each one contributes its cube root: the cube
  // root of 2 * 4 * 8 = 64 is 4. A product begun from the 0 passed in would stay 0.
  EXPECT_EQ(t_r.count, 3u);
  EXPECT_NEAR(t_r.accumulator, 4.0, 1e-12);

  const int t_squares[] = {kKyStatisticsPopulationStandardDeviation, kKyStatisticsPopulationVariance,
                           kKyStatisticsStandardDeviation, kKyStatisticsVariance};
  // The four share one step, the sum of squared distances from the parameter; nothing at this
  // stage tells them apart.
  for (int t_function : t_squares) {
    t_r = Accumulate(t_function, t_values, 4);
    EXPECT_EQ(t_r.count, 3u) << t_function;
    EXPECT_EQ(t_r.accumulator, 1 + 25 + 4) << t_function;
  }

  // Unknown codes (1 is abs) do nothing.
  t_r = Accumulate(1, t_values, 0, 7);
  EXPECT_EQ(t_r.count, 0u);
  EXPECT_EQ(t_r.accumulator, 7);
}

// Only a count of zero can tell the step that no value has come yet. Comparing with the start
// instead would give 0 as the maximum of the negative values, and -100 as the minimum in the case
// that starts there.
TEST(Statistics, MaxAndMinTakeTheFirstValueWhateverTheStart) {
  EXPECT_EQ(Accumulate(kKyStatisticsMax, {3, 9, 2}).accumulator, 9);
  EXPECT_EQ(Accumulate(kKyStatisticsMax, {-5, -9, -7}).accumulator, -5);
  EXPECT_EQ(Accumulate(kKyStatisticsMin, {3, 9, 2}).accumulator, 2);
  EXPECT_EQ(Accumulate(kKyStatisticsMin, {5, 9, 7}, 0, -100).accumulator, 5);
  EXPECT_EQ(Accumulate(kKyStatisticsMin, {5, 9, 7}).count, 3u);
}

TEST(Statistics, MedianFillsTheSortRecords) {
  SortRecord t_records[3] = {};
  uint32_t t_count = 0;
  double t_accumulator = 0;
  const double t_values[] = {4, 1, 3};
  // Each value lands in the record indexed by the count before the step, in order of arrival and
  // unsorted, so the array needs room for as many records as there are steps.
  for (double t_x : t_values)
    KyStatisticsAccumulate(kKyStatisticsMedian, t_count, t_accumulator, t_x, 0.0, t_records);
  EXPECT_EQ(t_count, 3u);
  EXPECT_EQ(t_accumulator, 0);
  EXPECT_EQ(t_records[0].number, 4);
  EXPECT_EQ(t_records[1].number, 1);
  EXPECT_EQ(t_records[2].number, 3);
  // Other functions go through the same door.
  KyStatisticsAccumulate(kKyStatisticsSum, t_count, t_accumulator, 6.0, 0.0, t_records);
  EXPECT_EQ(t_accumulator, 6);
}

TEST_F(RangeList, IncludeKeepsPairsSortedAndMerged) {
  // Each include works on the list left by the ones before it, so the steps cannot be reordered.
  // The higher range goes in first to force an insertion at the front.
  Include(9, 12);
  Include(1, 3);
  EXPECT_EQ(Pairs(), (PairList{{1, 3}, {9, 12}}));
  Include(5, 7);
  EXPECT_EQ(Pairs(), (PairList{{1, 3}, {5, 7}, {9, 12}}));
  // Touching counts as overlapping: 4 joins [1, 3] and [5, 7], 8 joins [9, 12].
  Include(4, 4);
  EXPECT_EQ(Pairs(), (PairList{{1, 7}, {9, 12}}));
  Include(8, 8);
  EXPECT_EQ(Pairs(), (PairList{{1, 12}}));
  Include(20, 30);
  Include(15, 16);
  Include(2, 5);  // inside
  EXPECT_EQ(Pairs(), (PairList{{1, 12}, {15, 16}, {20, 30}}));
  Include(0, 25);  // swallows all, extends to the last one's end
  EXPECT_EQ(Pairs(), (PairList{{0, 30}}));
  Include(32, 40);  // a gap of one stays a gap
  EXPECT_EQ(Pairs(), (PairList{{0, 30}, {32, 40}}));
  Include(-5, -5);
  EXPECT_EQ(Pairs(), (PairList{{-5, -5}, {0, 30}, {32, 40}}));
  // A range backwards holds nothing.
  Include(50, 45);
  EXPECT_EQ(Pairs(), (PairList{{-5, -5}, {0, 30}, {32, 40}}));
}

TEST_F(RangeList, SpecExampleAndEnds) {
  Include(1, 3);
  Include(9, 12);
  Include(4, 8);
  EXPECT_EQ(Pairs(), (PairList{{1, 12}}));

  KyRangeListPair *t_pairs = nullptr;
  int32_t t_count = 0;
  // Builds the full 32-bit range from four touching pieces. The neighbour test must not compute
  // INT32_MIN - 1 or INT32_MAX + 1, which overflow. The last piece touches both remaining pairs, 1
  // after 0 and INT32_MAX - 1 before INT32_MAX, and closes them into one.
  ASSERT_TRUE(KyRangeListInclude(t_pairs, t_count, INT32_MIN + 1, 0));
  ASSERT_TRUE(KyRangeListInclude(t_pairs, t_count, INT32_MIN, INT32_MIN));
  ASSERT_TRUE(KyRangeListInclude(t_pairs, t_count, INT32_MAX, INT32_MAX));
  ASSERT_TRUE(KyRangeListInclude(t_pairs, t_count, 1, INT32_MAX - 1));
  ASSERT_EQ(t_count, 1);
  EXPECT_EQ(t_pairs[0].from, INT32_MIN);
  EXPECT_EQ(t_pairs[0].to, INT32_MAX);
  KyMemoryFree(t_pairs);

  // The printer's "current page" and "selection" counts hold no pairs.
  t_pairs = nullptr;
  t_count = -2;
  EXPECT_FALSE(KyRangeListContains(t_pairs, t_count, 1));
  ASSERT_TRUE(KyRangeListInclude(t_pairs, t_count, 2, 3));
  // The negative marker is replaced, not counted up: one pair gives 1, not -1.
  ASSERT_EQ(t_count, 1);
  KyMemoryFree(t_pairs);
}

TEST_F(RangeList, ContainsFindsEveryMemberAndNothingElse) {
  Include(1, 3);
  Include(9, 12);
  EXPECT_FALSE(KyRangeListContains(m_pairs, m_count, 8));
  EXPECT_TRUE(KyRangeListContains(m_pairs, m_count, 9));
  // The count alone bounds the search; the array still holds 9.
  EXPECT_FALSE(KyRangeListContains(m_pairs, 0, 9));

  // Adds ninety ranges, 100 to 104 up to 990 to 994. The gaps of five values keep them from
  // merging, so the search runs over 92 pairs.
  for (int32_t t_from = 100; t_from < 1000; t_from += 10) Include(t_from, t_from + 4);
  for (int32_t t_value = -10; t_value < 1010; t_value++) {
    bool t_expected = (t_value >= 1 && t_value <= 3) || (t_value >= 9 && t_value <= 12) ||
                      (t_value >= 100 && t_value < 1000 && t_value % 10 <= 4);
    ASSERT_EQ(KyRangeListContains(m_pairs, m_count, t_value), t_expected) << t_value;
  }
}

TEST(Conversions, ByteSwap) {
  EXPECT_EQ(KyByteSwap32(0x12345678u), 0x78563412u);
  // Bytes at both ends matter here: shifting 0xFF000001 right as a signed number would smear ones
  // over the result.
  EXPECT_EQ(KyByteSwap32(0xFF000001u), 0x010000FFu);
  EXPECT_EQ(KyByteSwap32(KyByteSwap32(0xDEADBEEFu)), 0xDEADBEEFu);
}

TEST(Conversions, Real80) {
  // The ten bytes are big-endian: a sign bit, a 15-bit exponent biased by 16383, then a 64-bit
  // mantissa whose leading 1 is stored. For 44100 the exponent is 0x400E - 0x3FFF = 15, and 0xAC44
  // with its top bit worth 2^15 is 44100 itself.
  struct Case {
    uint8_t bytes[10];
    double value;
  } t_cases[] = {
      {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
      {{0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 22050.0},
      {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000.0},
      {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
      {{0xC0, 0x00, 0xA0, 0, 0, 0, 0, 0, 0, 0}, -2.5},
      {{0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0x08, 0}, 0.5 + std::ldexp(1.0, -53)},
      // The low half counts: 1 + 2^-32 needs a bit of it.
      {{0x3F, 0xFF, 0x80, 0, 0, 0, 0x80, 0, 0, 0}, 1.0 + std::ldexp(1.0, -32)},
  };
  for (const Case &t_case : t_cases) EXPECT_EQ(KyReal80ToDouble(t_case.bytes), t_case.value) << t_case.value;

  const uint8_t t_zero[10] = {0};
  const uint8_t t_negative_zero[10] = {0x80};
  const uint8_t t_infinity[10] = {0x7F, 0xFF, 0x80};
  // The mantissa is all zero here, without the leading 1 that t_infinity has; the all-ones
  // exponent is enough for infinity.
  const uint8_t t_negative_infinity[10] = {0xFF, 0xFF};
  EXPECT_EQ(KyReal80ToDouble(t_zero), 0.0);
  EXPECT_FALSE(std::signbit(KyReal80ToDouble(t_zero)));
  EXPECT_EQ(KyReal80ToDouble(t_negative_zero), 0.0);
  // Negative zero compares equal to 0.0, so only the sign bit shows that the sign survived.
  EXPECT_TRUE(std::signbit(KyReal80ToDouble(t_negative_zero)));
  EXPECT_EQ(KyReal80ToDouble(t_infinity), HUGE_VAL);
  EXPECT_EQ(KyReal80ToDouble(t_negative_infinity), -HUGE_VAL);
}
