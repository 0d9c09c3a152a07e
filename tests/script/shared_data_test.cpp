/*
 * Creates byte records from string slices and follows their reference count through retain and
 * release. A new record holds one reference and its own copy of the bytes, and whoever retains it
 * owes one release.
 */
#include "script/shared_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SharedDataTest, CreateCopiesTheBytes) {
  // The explicit 5 keeps the bytes behind the embedded zero; built from the bare literal, the
  // string would end at "ab".
  std::string t_source("ab\0cd", 5);
  KySharedData *t_data = KySharedDataCreate(KyStringSliceMake(t_source.data(), 5));
  ASSERT_NE(t_data, nullptr);
  EXPECT_EQ(t_data->references, 1u);
  ASSERT_EQ(t_data->length, 5u);
  EXPECT_NE(t_data->bytes, t_source.data());
  t_source[0] = 'z';
  KyStringSlice t_slice = KySharedDataGetSlice(*t_data);
  EXPECT_EQ(std::string(t_slice.chars, t_slice.length), std::string("ab\0cd", 5));
  // One release frees record and bytes; the sanitizer reports what is left.
  KySharedDataRelease(t_data);
}

TEST(SharedDataTest, EmptySliceGivesAnEmptyRecord) {
  KySharedData *t_data = KySharedDataCreate(KyStringSliceMake(nullptr, 0));
  ASSERT_NE(t_data, nullptr);
  EXPECT_EQ(t_data->references, 1u);
  EXPECT_EQ(t_data->length, 0u);
  KySharedDataRelease(t_data);
}

TEST(SharedDataTest, EveryHolderReleasesOnce) {
  KySharedData *t_data = KySharedDataCreate(KyStringSliceMake("xyz", 3));
  ASSERT_NE(t_data, nullptr);
  EXPECT_EQ(KySharedDataRetain(t_data), t_data);
  EXPECT_EQ(t_data->references, 2u);
  KySharedDataRelease(t_data);
  ASSERT_EQ(t_data->references, 1u);
  EXPECT_EQ(std::string(t_data->bytes, t_data->length), "xyz");
  KySharedDataRelease(t_data);

  // Null goes straight through both calls, so holders need no check of their own.
  EXPECT_EQ(KySharedDataRetain(nullptr), nullptr);
  KySharedDataRelease(nullptr);
}

}  // namespace
