// Capsules made in a test with the capsule writer, section by section.
#ifndef KY_TESTS_SUPPORT_CAPSULE_STEPS_H
#define KY_TESTS_SUPPORT_CAPSULE_STEPS_H

#include <cstdint>
#include <string>
#include <vector>

// A step of a capsule: a section, or (type kCapsuleChecksumHere) a checksum
// of everything before it.
const uint32_t kCapsuleChecksumHere = 0xFFFFFFFFu;
struct CapsuleStep {
  uint32_t type;
  std::string bytes;
};

// The finished capsule; a writer failure fails the running test.
std::string CapsuleOf(const std::vector<CapsuleStep> &p_steps, int p_level = 9);
// The ".project" section that holds the whole capsule.
std::string ProjectSectionOf(const std::string &p_capsule);

#endif  // KY_TESTS_SUPPORT_CAPSULE_STEPS_H
