/*
 * Exercises the secure-mode mask, Kysecuritymask, through the functions that disallow, test and
 * check categories. A table ties each category to its functions and error number, so one loop can
 * disallow a category and hold every other row against it; the later tests spell out particular
 * masks and sequences. Failed checks leave their trace in the shared Kyexecerrors list, which is
 * read back as text. Mask, list and ignore flag are globals, so the fixture resets them before
 * each test; disallowing only adds bits.
 */
#include "services/security.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error_list.h"
#include "support/test_text.h"

namespace {

class SecurityTest : public ::testing::Test {
 protected:
  // The lists must exist before Kyexecerrors is used on the next line; a fatal failure here also
  // keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(KyErrorListsCreate());
    Kyexecerrors->clear();
    Kyerrorsignored = false;
    Kysecuritymask = 0;  // what the globals' reset leaves
  }
  void TearDown() override {
    Kysecuritymask = 0;
    KyErrorListsDestroy();
  }

  static std::string Errors() {
    KyStringSlice t_text = Kyexecerrors->gettext();
    return std::string(t_text.chars, t_text.length);
  }
};

using CheckFunction = bool (*)(uint16_t, uint16_t);
using CanFunction = bool (*)();

struct CategoryRow {
  KySecurityCategory category;
  CanFunction can;      // null: no named test
  CheckFunction check;  // null: the callers test the bit themselves
  uint16_t error;
};

// The error is read only where check is set, so rows without a check carry 0 as filler.
const CategoryRow kRows[kKySecurityCategoryCount] = {
    {kKySecurityDisk, KySecureModeCanAccessDisk, KySecureModeCheckDisk, 679},
    {kKySecurityNetwork, KySecureModeCanAccessNetwork, KySecureModeCheckNetwork, 680},
    {kKySecurityProcess, nullptr, nullptr, 0},
    {kKySecurityRegistryRead, nullptr, nullptr, 0},
    {kKySecurityRegistryWrite, nullptr, nullptr, 0},
    {kKySecurityPrinting, KySecureModeCanPrint, KySecureModeCheckPrinting, 684},
    {kKySecurityPrivacy, nullptr, nullptr, 0},
    {kKySecurityAppleScript, KySecureModeCanUseAppleScript, KySecureModeCheckAppleScript, 696},
    {kKySecurityDoAlternate, KySecureModeCanDoAlternate, KySecureModeCheckDoAlternate, 697},
    {kKySecurityExternal, KySecureModeCanLoadExternals, nullptr, 0},
};

// Taking away one category at a time: exactly that category's tests fail,
// and a failed check reports its own number at the caller's place.
TEST_F(SecurityTest, EachCategoryGuardsOnlyItsOwnTests) {
  for (const CategoryRow &t_disallowed : kRows) {
    SCOPED_TRACE("category " + std::to_string(t_disallowed.category));
    Kysecuritymask = 0;
    Kyexecerrors->clear();
    KySecureModeDisallow(KySecurityBit(t_disallowed.category));
    // A category's value is its bit position, not its mask.
    EXPECT_EQ(Kysecuritymask, 1u << t_disallowed.category);

    for (const CategoryRow &t_row : kRows) {
      bool t_allowed = t_row.category != t_disallowed.category;
      EXPECT_EQ(KySecureModeIsAllowed(t_row.category), t_allowed);
      if (t_row.can != nullptr) {
        EXPECT_EQ(t_row.can(), t_allowed);
      }
      if (t_row.check != nullptr) {
        EXPECT_EQ(t_row.check(12, 34), t_allowed);
      }
    }
    // Of all the checks just called only the disallowed one may report, so disk leaves the single
    // line "679,12,34". A category without a check must leave the list empty.
    std::string t_expected = t_disallowed.check != nullptr ? std::to_string(t_disallowed.error) + ",12,34" : "";
    EXPECT_EQ(Errors(), t_expected);
  }
}

TEST_F(SecurityTest, EverythingDisallowedFailsEveryCheckAtTheCallersPlace) {
  KySecureModeDisallow(kKySecurityAllCategories);  // what "-f" does
  // Ten categories fill bits 0 to 9: 2^10 - 1 = 1023.
  EXPECT_EQ(Kysecuritymask, 1023u);
  EXPECT_FALSE(KySecureModeCheckDisk(3, 1));
  EXPECT_FALSE(KySecureModeCheckNetwork(4, 2));
  EXPECT_FALSE(KySecureModeCheckPrinting(5, 3));
  EXPECT_FALSE(KySecureModeCheckAppleScript(6, 4));
  EXPECT_FALSE(KySecureModeCheckDoAlternate(7, 5));
  EXPECT_EQ(Errors(), ErrorList({{kKyErrorDiskDisallowed, 3, 1},
                                 {kKyErrorNetworkDisallowed, 4, 2},
                                 {kKyErrorPrintingDisallowed, 5, 3},
                                 {kKyErrorAppleScriptDisallowed, 6, 4},
                                 {kKyErrorDoAlternateDisallowed, 7, 5}}));
  // The location is that of the first error, 3,1 from the disk check, although four more were
  // added after it.
  uint16_t t_line, t_column;
  Kyexecerrors->getlocation(t_line, t_column);
  EXPECT_EQ(t_line, 3);
  EXPECT_EQ(t_column, 1);
}

TEST_F(SecurityTest, NetworkAloneLeavesDiskWorking) {
  KySecureModeDisallow(KySecurityBit(kKySecurityNetwork));
  EXPECT_TRUE(KySecureModeCheckDisk(1, 1));
  EXPECT_FALSE(KySecureModeCheckNetwork(2, 9));
  EXPECT_EQ(Errors(), ErrorLine(kKyErrorNetworkDisallowed, 2, 9));
}

TEST_F(SecurityTest, TheMaskOnlyGainsBits) {
  KySecureModeDisallow(KySecurityBit(kKySecurityPrinting));
  KySecureModeDisallow(KySecurityBit(kKySecurityDisk));
  // Disk is bit 0 and printing bit 5: 0x01 + 0x20 = 0x21. The second call has to keep the first
  // one's bit.
  EXPECT_EQ(Kysecuritymask, 0x21u);
  KySecureModeDisallow(0);
  EXPECT_EQ(Kysecuritymask, 0x21u);
  // Bits beyond the ten categories are not categories.
  KySecureModeDisallow(0xfffffc00u);
  // 0xfffffc00 covers bits 10 to 31, which must be dropped rather than stored.
  EXPECT_EQ(Kysecuritymask, 0x21u);
  KySecureModeDisallow(kKySecurityAllCategories);
  KySecureModeDisallow(KySecurityBit(kKySecurityDisk));
  EXPECT_EQ(Kysecuritymask, kKySecurityAllCategories);
}

TEST_F(SecurityTest, SuppressedErrorsStillFailTheCheck) {
  KySecureModeDisallow(KySecurityBit(kKySecurityDisk));
  Kyerrorsignored = true;
  EXPECT_FALSE(KySecureModeCheckDisk(1, 2));
  // Put back here because TearDown resets only the mask. The check answered false although nothing
  // was recorded.
  Kyerrorsignored = false;
  EXPECT_EQ(Errors(), "");
}

}  // namespace
