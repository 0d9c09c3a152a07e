/*
 * Decides whether scripts may still use a guarded power by testing one shared bit mask,
 * Kysecuritymask. The named tests all end in KySecureModeIsAllowed, so the rule sits in one place;
 * the checking forms reach it through Check, which pairs the category with its error number.
 */
#include "services/security.h"

#include "core/error_add.h"
#include "core/error_list.h"

namespace {

bool Check(KySecurityCategory p_category, uint16_t p_error, uint16_t p_line, uint16_t p_column) {
  if (KySecureModeIsAllowed(p_category)) return true;
  KyExecErrorAdd(p_error, p_line, p_column);
  return false;
}

}  // namespace

// The mask drops unknown bits: 0x801 adds only bit 0, the disk category.
void KySecureModeDisallow(uint32_t p_categories) { Kysecuritymask |= p_categories & kKySecurityAllCategories; }

// The range test runs first, so an unknown category is refused and never reaches the shift, which
// is undefined from 32 up. With a mask of 0x3, network (bit value 2) is refused and process (bit
// value 4) is allowed.
bool KySecureModeIsAllowed(KySecurityCategory p_category) {
  return p_category < kKySecurityCategoryCount && (Kysecuritymask & KySecurityBit(p_category)) == 0;
}

bool KySecureModeCanAccessDisk() { return KySecureModeIsAllowed(kKySecurityDisk); }
bool KySecureModeCanAccessNetwork() { return KySecureModeIsAllowed(kKySecurityNetwork); }
bool KySecureModeCanPrint() { return KySecureModeIsAllowed(kKySecurityPrinting); }
bool KySecureModeCanUseAppleScript() { return KySecureModeIsAllowed(kKySecurityAppleScript); }
bool KySecureModeCanDoAlternate() { return KySecureModeIsAllowed(kKySecurityDoAlternate); }
bool KySecureModeCanLoadExternals() { return KySecureModeIsAllowed(kKySecurityExternal); }

bool KySecureModeCheckDisk(uint16_t p_line, uint16_t p_column) {
  return Check(kKySecurityDisk, kKyErrorDiskDisallowed, p_line, p_column);
}

bool KySecureModeCheckNetwork(uint16_t p_line, uint16_t p_column) {
  return Check(kKySecurityNetwork, kKyErrorNetworkDisallowed, p_line, p_column);
}

bool KySecureModeCheckPrinting(uint16_t p_line, uint16_t p_column) {
  return Check(kKySecurityPrinting, kKyErrorPrintingDisallowed, p_line, p_column);
}

bool KySecureModeCheckAppleScript(uint16_t p_line, uint16_t p_column) {
  return Check(kKySecurityAppleScript, kKyErrorAppleScriptDisallowed, p_line, p_column);
}

bool KySecureModeCheckDoAlternate(uint16_t p_line, uint16_t p_column) {
  return Check(kKySecurityDoAlternate, kKyErrorDoAlternateDisallowed, p_line, p_column);
}
