/*
 * Drives the capsule writer through the steps in list order and copies what it makes into ordinary
 * strings. The result can go on to ProjectSectionOf, which wraps a whole capsule as a project
 * section. Writer calls are checked with EXPECT_TRUE, so a failure marks the test but does not
 * stop the function.
 */
#include "support/capsule_steps.h"

#include <gtest/gtest.h>

#include "core/memory.h"
#include "installer/capsule_writer.h"

std::string CapsuleOf(const std::vector<CapsuleStep> &p_steps, int p_level) {
  KyCapsuleWriter *t_writer = nullptr;
  EXPECT_TRUE(KyCapsuleWriterCreate(t_writer));
  for (const CapsuleStep &t_step : p_steps) {
    if (t_step.type == kCapsuleChecksumHere)
      EXPECT_TRUE(KyCapsuleWriterAddChecksum(t_writer));
    else
      EXPECT_TRUE(KyCapsuleWriterAddSection(t_writer, t_step.type, t_step.bytes.data(),
                                            static_cast<uint32_t>(t_step.bytes.size())));
  }
  KyOwnedBlock<uint8_t> t_bytes;
  uint32_t t_length = 0;
  EXPECT_TRUE(KyCapsuleWriterFinish(t_writer, p_level, t_bytes, t_length));
  // The length is passed explicitly because a capsule may hold zero bytes, which would end a C
  // string early.
  std::string t_capsule(reinterpret_cast<char *>(t_bytes.get()), t_length);
  t_bytes.reset();
  KyCapsuleWriterDestroy(t_writer);
  return t_capsule;
}

std::string ProjectSectionOf(const std::string &p_capsule) {
  KyOwnedBlock<uint8_t> t_section;
  uint32_t t_length = 0;
  EXPECT_TRUE(KyCapsuleMakeProjectSection(reinterpret_cast<const uint8_t *>(p_capsule.data()),
                                          static_cast<uint32_t>(p_capsule.size()), t_section, t_length));
  std::string t_bytes(reinterpret_cast<char *>(t_section.get()), t_length);
  t_section.reset();
  return t_bytes;
}
