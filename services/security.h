// Security categories: the powers a host can take away from scripts, and the
// tests the runtime makes before it touches a guarded resource.
//
// Kysecuritymask holds one bit per category, set when the category is
// disallowed. Bits are only ever added while the program runs ("-f", the
// no-files environment variable, secureMode, securityPermissions); nothing
// here clears one. The globals' reset at engine start puts it to 0.
//
// "Can" tests only answer. "Check" tests add the category's execution error
// at the caller's line and column when it is disallowed, and the caller then
// returns the error status.
//
// Main thread only.
#ifndef KY_SERVICES_SECURITY_H
#define KY_SERVICES_SECURITY_H

#include <cstdint>

#include "core/engine_start.h"

enum KySecurityCategory : uint32_t {
  kKySecurityDisk = 0,
  kKySecurityNetwork = 1,
  kKySecurityProcess = 2,
  kKySecurityRegistryRead = 3,
  kKySecurityRegistryWrite = 4,
  kKySecurityPrinting = 5,
  kKySecurityPrivacy = 6,
  kKySecurityAppleScript = 7,
  kKySecurityDoAlternate = 8,
  kKySecurityExternal = 9,
  kKySecurityCategoryCount = 10,
};

enum : uint32_t {
  kKySecurityAllCategories = (1u << kKySecurityCategoryCount) - 1,
};

// Execution errors of a failed check (process: tested where processes start).
enum : uint16_t {
  kKyErrorDiskDisallowed = 679,
  kKyErrorNetworkDisallowed = 680,
  kKyErrorProcessDisallowed = 681,
  kKyErrorPrintingDisallowed = 684,
  kKyErrorAppleScriptDisallowed = 696,
  kKyErrorDoAlternateDisallowed = 697,
};

// Kysecuritymask (the mask of disallowed categories) and Kynofiles (the
// no-files flag) are settings of the engine start, declared with it.

inline uint32_t KySecurityBit(KySecurityCategory p_category) { return 1u << p_category; }

// Takes categories away (bits outside the ten are ignored); never gives any
// back.
void KySecureModeDisallow(uint32_t p_categories);
// Whether a category is allowed, for the categories without a named test.
bool KySecureModeIsAllowed(KySecurityCategory p_category);

bool KySecureModeCanAccessDisk();
bool KySecureModeCanAccessNetwork();
bool KySecureModeCanPrint();
bool KySecureModeCanUseAppleScript();
bool KySecureModeCanDoAlternate();
bool KySecureModeCanLoadExternals();

bool KySecureModeCheckDisk(uint16_t p_line, uint16_t p_column);
bool KySecureModeCheckNetwork(uint16_t p_line, uint16_t p_column);
bool KySecureModeCheckPrinting(uint16_t p_line, uint16_t p_column);
bool KySecureModeCheckAppleScript(uint16_t p_line, uint16_t p_column);
bool KySecureModeCheckDoAlternate(uint16_t p_line, uint16_t p_column);

#endif
