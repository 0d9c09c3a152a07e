/*
 * Draws pseudo-random numbers, accumulates statistics, keeps sorted range lists and converts a few
 * number formats. KyNumericInitialize must run before the sine table is used, as the table is all
 * zero until then; it also seeds the generator through the helper that KyRandomSeed uses. The
 * generator is one shared state: each draw advances it and turns the new 48 bits into a fraction,
 * so its callers take turns in a single sequence. The statistics and range functions keep no state
 * and work on what the caller hands them.
 */
#include "core/numeric.h"

#include <cmath>
#include <ctime>

#include "core/memory.h"
#include "core/system_services.h"

int32_t Kyrandomseed = 0;
KySineEntry Kysinetable[kKySineTableSize];

namespace {

// The generator's state. Words are least significant first. Until the engine
// seeds it, it holds what an unseeded drand48 starts from.
struct KyRandomState {
  uint16_t x[3];
  uint16_t a[3];
  uint16_t c;
};

constexpr uint16_t kKyRandomMultiplier[3] = {0xE66D, 0xDEEC, 0x0005};
constexpr uint16_t kKyRandomAddend = 0x000B;
constexpr uint16_t kKyRandomSeedLow = 0x330E;

// Added to the start-up seed so that it is not just time plus process id.
constexpr uint32_t kKyRandomSeedSalt = 0x51D3A7E5u;

constexpr double kKyPi = 3.14159265358979323846;

KyRandomState s_random = {{0x330E, 0xABCD, 0x1234}, {0xE66D, 0xDEEC, 0x0005}, 0x000B};

// The seed fills the upper 32 of the 48 bits above a fixed low word, so seed 1 gives the state
// 0x00000001330E. Multiplier and addend are set again too, which makes the sequence depend on the
// seed alone.
void KyRandomSeedWith(int32_t p_seed) {
  uint32_t t_seed = static_cast<uint32_t>(p_seed);
  s_random.x[0] = kKyRandomSeedLow;
  s_random.x[1] = static_cast<uint16_t>(t_seed);
  s_random.x[2] = static_cast<uint16_t>(t_seed >> 16);
  for (int i = 0; i < 3; i++) s_random.a[i] = kKyRandomMultiplier[i];
  s_random.c = kKyRandomAddend;
}

// X = a * X + c mod 2^48, column by column. Carries out of a 32-bit sum only
// ever land at bit 48 or above, which the modulus drops, so unsigned 32-bit
// wrap-around is exact here.
void KyRandomStep() {
  const uint32_t x0 = s_random.x[0], x1 = s_random.x[1], x2 = s_random.x[2];
  const uint32_t a0 = s_random.a[0], a1 = s_random.a[1], a2 = s_random.a[2];
  uint32_t t_sum = a0 * x0 + s_random.c;
  uint16_t t_low = static_cast<uint16_t>(t_sum);
  t_sum >>= 16;
  t_sum += a0 * x1;
  t_sum += a1 * x0;
  uint16_t t_middle = static_cast<uint16_t>(t_sum);
  t_sum >>= 16;
  t_sum += a0 * x2 + a1 * x1 + a2 * x0;
  s_random.x[0] = t_low;
  s_random.x[1] = t_middle;
  s_random.x[2] = static_cast<uint16_t>(t_sum);
}

void KySineTableFill() {
  for (int k = 0; k < kKySineTableSize; k++) {
    double t_radians = k * kKyPi / 180.0;
    // The cast cuts toward zero: at 30 degrees sink is 16383. cosk is the distance from full
    // scale, running from 0 at 0 degrees to 32767 at 90, so both fields fit an int16_t.
    Kysinetable[k].sink = static_cast<int16_t>(std::trunc(std::sin(t_radians) * 32767.0));
    Kysinetable[k].cosk = static_cast<int16_t>(32767 - static_cast<int32_t>(std::trunc(std::cos(t_radians) * 32767.0)));
  }
}

}  // namespace

void KyNumericInitialize() {
  KySineTableFill();
  KySystemServices *t_system = KySystemServicesGet();
  uint32_t t_process = t_system != nullptr ? t_system->getprocessid() : 0;
  // Unsigned, so the sum wraps instead of overflowing.
  uint32_t t_seed = static_cast<uint32_t>(time(nullptr)) + t_process + kKyRandomSeedSalt;
  Kyrandomseed = static_cast<int32_t>(t_seed);
  KyRandomSeedWith(Kyrandomseed);
}

void KyRandomSeed() {
  KyRandomSeedWith(Kyrandomseed);
}

// Steps first, then reads the state as a binary fraction with the least significant word
// innermost. The largest state gives 1 - 2^-48, so 1 is not reached.
double KyRandomNext() {
  KyRandomStep();
  // Exact: 48 bits fit a double's mantissa.
  return ((s_random.x[0] * (1.0 / 65536.0) + s_random.x[1]) * (1.0 / 65536.0) + s_random.x[2]) * (1.0 / 65536.0);
}

// Even for the limit 4294967295 the largest product stays about 2^-16 below it, a gap a double can
// hold, so the cut never yields the limit itself.
uint32_t KyRandomInteger(uint32_t p_limit) {
  return static_cast<uint32_t>(KyRandomNext() * p_limit);
}

bool KyRandomFillBytes(size_t p_count, void *r_bytes) {
  KySystemServices *t_system = KySystemServicesGet();
  return t_system != nullptr && t_system->randombytes(p_count, r_bytes);
}

void KyStatisticsAccumulateNumber(int p_function, uint32_t &x_count, double &x_accumulator, double p_x,
                                  double p_parameter) {
  switch (p_function) {
    case kKyStatisticsCounting:
      break;
    case kKyStatisticsAverage:
      x_accumulator += p_x;
      break;
    case kKyStatisticsAverageDeviation:
      x_accumulator += std::fabs(p_x - p_parameter);
      break;
    case kKyStatisticsGeometricMean:
      // The product has to start at 1. Taking the root of each value before multiplying keeps the
      // product small: 2 and 8 with parameter 2 give 1.414 * 2.828 = 4.
      if (x_count == 0) x_accumulator = 1.0;
      x_accumulator *= std::pow(p_x, 1.0 / p_parameter);
      break;
    case kKyStatisticsHarmonicMean:
      x_accumulator += 1.0 / p_x;
      break;
    case kKyStatisticsMax:
      // The first value replaces whatever the accumulator held, so a list of negative numbers gets
      // a negative maximum.
      if (x_count == 0 || p_x > x_accumulator) x_accumulator = p_x;
      break;
    case kKyStatisticsMin:
      if (x_count == 0 || p_x < x_accumulator) x_accumulator = p_x;
      break;
    case kKyStatisticsPopulationStandardDeviation:
    case kKyStatisticsPopulationVariance:
    case kKyStatisticsStandardDeviation:
    case kKyStatisticsVariance:
      x_accumulator += (p_x - p_parameter) * (p_x - p_parameter);
      break;
    case kKyStatisticsSum:
      // The only step that leaves the count alone.
      x_accumulator += p_x;
      return;
    default:
      return;
  }
  x_count += 1;
}

// Copies the pairs below, then the merged pair, then the pairs above. With 1-3 and 10-12 in the
// list, adding 4-9 touches both and leaves 1-12, while adding 5-7 leaves three pairs.
bool KyRangeListInclude(KyRangeListPair *&x_pairs, int32_t &x_count, int32_t p_from, int32_t p_to) {
  if (p_from > p_to) return true;
  int32_t t_count = x_count > 0 ? x_count : 0;
  if (t_count == INT32_MAX) return false;

  KyRangeListPair *t_new;
  if (!KyMemoryNewArray(static_cast<size_t>(t_count) + 1, t_new)) return false;

  // 64-bit, so from - 1 and to + 1 hold at the ends of the 32-bit range.
  int64_t t_from = p_from;
  int64_t t_to = p_to;
  int32_t i = 0;
  int32_t t_made = 0;
  // Pairs that end before the new one and do not touch it.
  while (i < t_count && static_cast<int64_t>(x_pairs[i].to) < t_from - 1) t_new[t_made++] = x_pairs[i++];
  // Only this first pair can begin below the new range: the pairs are sorted, and the later ones
  // start above it.
  if (i < t_count && x_pairs[i].from < t_from) t_from = x_pairs[i].from;
  // Pairs that overlap or touch it from above.
  while (i < t_count && static_cast<int64_t>(x_pairs[i].from) - 1 <= t_to) {
    if (x_pairs[i].to > t_to) t_to = x_pairs[i].to;
    i++;
  }
  t_new[t_made].from = static_cast<int32_t>(t_from);
  t_new[t_made].to = static_cast<int32_t>(t_to);
  t_made++;
  while (i < t_count) t_new[t_made++] = x_pairs[i++];

  // The old array is read until the last pair is copied, so it can be freed only here.
  KyMemoryFree(x_pairs);
  x_pairs = t_new;
  x_count = t_made;
  return true;
}

// Halving works only because the pairs are sorted and disjoint. A count of 0 or less skips the
// loop, so the array is not read.
bool KyRangeListContains(const KyRangeListPair *p_pairs, int32_t p_count, int32_t p_value) {
  int32_t t_low = 0;
  int32_t t_high = p_count;  // exclusive
  while (t_low < t_high) {
    int32_t t_middle = t_low + (t_high - t_low) / 2;
    if (p_value < p_pairs[t_middle].from)
      t_high = t_middle;
    else if (p_value > p_pairs[t_middle].to)
      t_low = t_middle + 1;
    else
      return true;
  }
  return false;
}

uint32_t KyByteSwap32(uint32_t p_value) {
  return (p_value >> 24) | ((p_value >> 8) & 0x0000FF00u) | ((p_value << 8) & 0x00FF0000u) | (p_value << 24);
}

// The mantissa has 64 bits with its integer bit stored, and the exponent is biased by 16383. For
// 44100 the exponent is 0x400E and the high word 0xAC440000, which is scaled by 2^-16 to 0xAC44.
double KyReal80ToDouble(const uint8_t p_bytes[10]) {
  bool t_negative = (p_bytes[0] & 0x80) != 0;
  int t_exponent = ((p_bytes[0] & 0x7F) << 8) | p_bytes[1];
  uint32_t t_high = (static_cast<uint32_t>(p_bytes[2]) << 24) | (static_cast<uint32_t>(p_bytes[3]) << 16) |
                    (static_cast<uint32_t>(p_bytes[4]) << 8) | p_bytes[5];
  uint32_t t_low = (static_cast<uint32_t>(p_bytes[6]) << 24) | (static_cast<uint32_t>(p_bytes[7]) << 16) |
                   (static_cast<uint32_t>(p_bytes[8]) << 8) | p_bytes[9];
  double t_value;
  if (t_exponent == 0 && t_high == 0 && t_low == 0)
    t_value = 0.0;
  else if (t_exponent == 0x7FFF)
    t_value = HUGE_VAL;
  else
    t_value = std::ldexp(static_cast<double>(t_high), t_exponent - 16383 - 31) +
              std::ldexp(static_cast<double>(t_low), t_exponent - 16383 - 63);
  return t_negative ? -t_value : t_value;
}
