// Script arrays and number text: the hot paths of every script that keeps
// data in arrays or does arithmetic on text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/memory.h"
#include "core/number_text.h"

namespace {

// Times array insertion, array lookup, number formatting and number parsing. The two array
// benchmarks share one list of a million keys, built on first use and outside the timed loops, and
// pass the keys to the array as slices over that list's strings. The lookup benchmark fills its
// array before timing starts, so its loop only searches.
constexpr uint32_t kKeys = 1000000;

std::vector<std::string> MakeKeys() {
  std::vector<std::string> t_keys;
  t_keys.reserve(kKeys);
  char t_text[32];
  for (uint32_t i = 0; i < kKeys; i++) {
    // The product wraps at 32 bits, and since the multiplier is odd no two values of i give the
    // same key. For i = 2 it is 5308871522 - 4294967296, so the key is key1013904226.
    snprintf(t_text, sizeof(t_text), "key%u", i * 2654435761u);
    t_keys.emplace_back(t_text);
  }
  return t_keys;
}

const std::vector<std::string> &Keys() {
  static const std::vector<std::string> t_keys = MakeKeys();
  return t_keys;
}

KyStringSlice Slice(const std::string &p_text) {
  return KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size()));
}

void BM_ArrayInsertMillion(benchmark::State &state) {
  const std::vector<std::string> &t_keys = Keys();
  for (auto _ : state) {
    KyArray t_array(8);
    // The array starts empty in each iteration, so the timing covers filling it from nothing as
    // well as free() below.
    for (const std::string &t_key : t_keys) t_array.lookup(Slice(t_key), false, true)->value.setnumber(1);
    benchmark::DoNotOptimize(t_array.getcount());
    t_array.free();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_ArrayInsertMillion)->Unit(benchmark::kMillisecond);

void BM_ArrayLookupMillion(benchmark::State &state) {
  const std::vector<std::string> &t_keys = Keys();
  KyArray t_array(8);
  for (const std::string &t_key : t_keys) t_array.lookup(Slice(t_key), false, true);
  for (auto _ : state) {
    uint32_t t_found = 0;
    for (const std::string &t_key : t_keys) t_found += t_array.lookup(Slice(t_key), false, false) != nullptr;
    benchmark::DoNotOptimize(t_found);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  t_array.free();
}
BENCHMARK(BM_ArrayLookupMillion)->Unit(benchmark::kMillisecond);

void BM_NumberToText(benchmark::State &state) {
  char *t_buffer = nullptr;
  uint32_t t_capacity = 0;
  double t_value = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(KyNumberFormat(t_buffer, t_capacity, t_value, 8, 6, 0));
    t_value += 1.37;
  }
  KyMemoryFree(t_buffer);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberToText);

void BM_TextToNumber(benchmark::State &state) {
  const char *t_texts[] = {"12345", "-3.25", "0x1F", "1e10", " 42 ", "0.333333"};
  uint32_t i = 0;
  for (auto _ : state) {
    double t_value;
    // The 6 must match the number of texts above; i keeps counting across iterations, so the texts
    // take turns.
    const char *t_text = t_texts[i++ % 6];
    benchmark::DoNotOptimize(KyNumberParseReal(KyStringSliceFromCString(t_text), t_value, false));
    benchmark::DoNotOptimize(t_value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextToNumber);

}  // namespace

BENCHMARK_MAIN();
