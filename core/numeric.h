// The engine's numeric utilities: the pseudo-random generator behind random(),
// the "any" ordinal and the randomSeed property; the per-value step of the
// statistics functions; sorted page-range lists; the sine table of oval
// outlines; and three conversions (32-bit byte swap, the 80-bit extended real
// of sound files, cryptographic random bytes).
//
// The generator is the 48-bit linear congruential generator of POSIX drand48
// (X = a * X + c mod 2^48, a = 0x5DEECE66D, c = 0xB), computed on 16-bit
// words and seeded as srand48 does, so a given seed draws the same sequence
// here as the C library would: scripts that set randomSeed rely on that.
#ifndef KY_CORE_NUMERIC_H
#define KY_CORE_NUMERIC_H

#include <cstddef>
#include <cstdint>

// The last seed (the randomSeed property).
extern int32_t Kyrandomseed;

// Fills the sine table and seeds the generator from the time and process id.
void KyNumericInitialize();
// Reseeds from Kyrandomseed (after a script set randomSeed).
void KyRandomSeed();
// The next value in [0, 1).
double KyRandomNext();
// trunc(KyRandomNext() * n): 0 <= r < n for n >= 1; 0 for n = 0.
uint32_t KyRandomInteger(uint32_t p_limit);
// Bytes from the system's cryptographic provider; false when it is not
// available.
bool KyRandomFillBytes(size_t p_count, void *r_bytes);

// The statistics functions, by their function codes.
enum KyStatisticsFunction {
  kKyStatisticsCounting = 0,
  kKyStatisticsAverage = 6,  // arithmeticMean, mean, avg
  kKyStatisticsAverageDeviation = 10,
  kKyStatisticsGeometricMean = 80,
  kKyStatisticsHarmonicMean = 83,
  kKyStatisticsMax = 113,
  kKyStatisticsMedian = 117,
  kKyStatisticsMin = 122,
  kKyStatisticsPopulationStandardDeviation = 155,
  kKyStatisticsPopulationVariance = 156,
  kKyStatisticsStandardDeviation = 194,
  kKyStatisticsVariance = 195,
  kKyStatisticsSum = 202,
};

// One step of a statistics function with value x, for every function but the
// median (which stores into sort records; see KyStatisticsAccumulate).
// p_parameter is the mean for the deviation and variance functions and the
// number of values for the geometric mean. A value is the first when the
// count is 0. Unknown codes do nothing.
void KyStatisticsAccumulateNumber(int p_function, uint32_t &x_count, double &x_accumulator, double p_x,
                                  double p_parameter);

// One step of a statistics function. For the median, x becomes the number of
// sort record [count]; the records are the sort's own (any record type with a
// double `number`), so this one is a template over them.
template <typename SortRecord>
inline void KyStatisticsAccumulate(int p_function, uint32_t &x_count, double &x_accumulator, double p_x,
                                   double p_parameter, SortRecord *x_records) {
  if (p_function == kKyStatisticsMedian) {
    if (x_records != nullptr) x_records[x_count].number = p_x;
    x_count += 1;
    return;
  }
  KyStatisticsAccumulateNumber(p_function, x_count, x_accumulator, p_x, p_parameter);
}

// The sine table: for k = 0 ... 90 degrees, sink = trunc(sin(k) * 32767) and
// cosk = 32767 - trunc(cos(k) * 32767). Filled by KyNumericInitialize.
struct KySineEntry {
  int16_t sink;
  int16_t cosk;
};
constexpr int kKySineTableSize = 91;
extern KySineEntry Kysinetable[kKySineTableSize];

// Page ranges: pairs sorted by from, each from <= to, no two overlapping or
// touching (a pair's to + 1 is below the next pair's from). A count of 0 or
// less means no pairs (the printer keeps -1 and -2 for "current" and
// "selection").
struct KyRangeListPair {
  int32_t from;
  int32_t to;
};
struct KyRangeList {
  KyRangeListPair *pairs;  // owned, KyMemoryFree
  int32_t count;
};

// Adds [from, to], merging every pair it overlaps or touches. The list is
// rebuilt in a new array that replaces the old one. False only when out of
// memory, with the list as it was. A range whose from is above its to holds
// no value and leaves the list as it is.
bool KyRangeListInclude(KyRangeListPair *&x_pairs, int32_t &x_count, int32_t p_from, int32_t p_to);
// True when some pair has from <= value <= to (binary search).
bool KyRangeListContains(const KyRangeListPair *p_pairs, int32_t p_count, int32_t p_value);

uint32_t KyByteSwap32(uint32_t p_value);
// A big-endian IEEE 754 80-bit extended real (the sample rate of AIFF files).
double KyReal80ToDouble(const uint8_t p_bytes[10]);

#endif
