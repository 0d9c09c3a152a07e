// The query functions: what the user is doing (the pointer, keys, the last
// click, the selection, the target), what the machine and the runtime are,
// the registry, and what objects, stacks, the screen and the message queue
// hold.
//
// Functions without parameters share one class per group, which answers by
// the code it was made for; the others have a class each. Every answer comes
// from a global of the runtime or from the screen interface (Kyscreen), so
// a windowing screen answers through the same code as the windowless one.
// A function whose answer needs a subsystem this build lacks (fields,
// buttons, players, sockets) answers its empty value while there is nothing
// of that kind, and fails with kKyErrorNotAvailable otherwise: never a
// made-up value.
//
// Main thread only.
#ifndef KY_BUILTINS_QUERY_FUNCTIONS_H
#define KY_BUILTINS_QUERY_FUNCTIONS_H

#include <cstdint>

#include "objects/interface_state.h"

// Execution errors.
enum : uint16_t {
  kKyErrorFunctionMouseButton = 323,
  kKyErrorFunctionAborted = 624,
  kKyErrorFunctionSelectedObject = 525,
  kKyErrorFunctionFlushEvents = 212,
  kKyErrorFunctionHasMemory = 244,
  kKyErrorFunctionRegistryKey = 468,
  kKyErrorFunctionRegistryType = 677,
  kKyErrorFunctionRegistryParameter = 537,
  kKyErrorFunctionResourceParameter = 509,
  kKyErrorFunctionTextHeightSum = 590,
  kKyErrorFunctionWithinObject = 627,
  kKyErrorFunctionWithinPoint = 628,
  kKyErrorFunctionIntersectObject = 267,
  kKyErrorFunctionIntersectBadThreshold = 747,
  kKyErrorFunctionIntersectThresholdWord = 748,
  kKyErrorFunctionControlAtLoc = 777,
  kKyErrorFunctionGlobalLoc = 225,
  kKyErrorFunctionLocalLoc = 290,
  kKyErrorFunctionTopStack = 598,
  kKyErrorFunctionSpecialFolder = 553,
  kKyErrorFunctionLongPath = 295,
  kKyErrorFunctionShortPath = 542,
  kKyErrorFunctionAliasReference = 13,
  kKyErrorFunctionDrives = 178,
  kKyErrorFunctionDriverNames = 177,
};

// KyQueryModeServices: what the build mode answers to the query functions.
// Main thread only.
// - environment: the environment function's text (a static string).
// - resourcesfolder: the "resources" special folder's path into r_value;
//   false on failure.
class KyEvalContext;
class KyQueryModeServices {
 public:
  virtual ~KyQueryModeServices() = default;
  virtual const char *environment() = 0;
  virtual bool resourcesfolder(KyEvalContext &r_value) = 0;
};

void KyInterfaceFunctionsRegister();
void KySystemFunctionsRegister();
void KyRegistryFunctionsRegister();
void KyObjectFunctionsRegister();
void KyFontFunctionsRegister();

#endif
