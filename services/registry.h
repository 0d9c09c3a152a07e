// Registry access for scripts (queryRegistry, setRegistry, deleteRegistry,
// listRegistry) and for the system layer's settings, over the file-backed
// store of platform/host/registry_store.h.
//
// A key is one text: a root name, "\", the key path and, for values, "\" and
// the value name. Root names compare caselessly. Outcomes a script may test
// go into the result (Kyresult): "no key", "bad key", "bad key specified",
// "can't find key", "can't create key", "can't set value", "can't delete
// value", "could not delete key"; set and delete also answer "false".
//
// Values travel as raw bytes in an evaluation context: a string without its
// terminating NUL, a dword as its four little-endian bytes.
//
// Every operation opens its own snapshot of the store and, when it changed
// something, commits it before answering: an operation is all or nothing,
// and two programs sharing the store never lose each other's changes.
//
// Main thread only.
#ifndef KY_SERVICES_REGISTRY_H
#define KY_SERVICES_REGISTRY_H

#include <cstdint>

#include "platform/host/registry_store.h"

class KyEvalContext;

// Which view of the local machine a root asks for. The store has one tree for
// every view (no 32-bit redirection exists here), so the view is kept only
// for what scripts see.
enum KyRegistryView : uint8_t {
  kKyRegistryViewDefault,
  kKyRegistryView32,
  kKyRegistryView64,
};

struct KyRegistryRootEntry {
  const char *name;
  KyRegistryStoreRoot root;
  KyRegistryView view;
};

enum : uint32_t {
  kKyRegistryRootCount = 9,
  kKyRegistryTypeCount = 11,
};

extern const KyRegistryRootEntry KyRegistryRoots[kKyRegistryRootCount];

// The value type codes, as scripts name them through KyRegistryTypes.
enum : uint32_t {
  kKyRegistryTypeNone = 0,
  kKyRegistryTypeString = 1,
  kKyRegistryTypeExpandString = 2,
  kKyRegistryTypeBinary = 3,
  kKyRegistryTypeDword = 4,
  kKyRegistryTypeDwordBigEndian = 5,
  kKyRegistryTypeLink = 6,
  kKyRegistryTypeMultiString = 7,
  kKyRegistryTypeResourceList = 8,
};

struct KyRegistryTypeEntry {
  const char *name;
  uint32_t type;
};

extern const KyRegistryTypeEntry KyRegistryTypes[kKyRegistryTypeCount];

// Answer of KyRegistryDeleteTree for an empty path: a root is never deleted.
enum : int {
  kKyRegistryErrorBadKey = 1010,
};

// The row whose name equals the counted text caselessly; null when none.
const KyRegistryRootEntry *KyRegistryFindRoot(const char *p_name, uint32_t p_length);
// The first type name of that code (4 is "dword", 1 "string"); null when none.
const char *KyRegistryTypeName(uint32_t p_type);
// The code of a whole type name, caselessly; false when none matches.
bool KyRegistryTypeCode(const char *p_name, uint32_t &r_type);

// The context holds the key text and receives the value's data. With
// r_type_name, it is set to the value's type name when the value was read
// and its type is known, else to null.
void KyRegistryQueryValue(KyEvalContext &x_context, const char **r_type_name);
// Writes the context's data (empty data deletes the value) with the named
// type (null or unknown: string). The context becomes "true" or "false".
void KyRegistrySetValue(const char *p_key, KyEvalContext &x_context, const char *p_type_name);
// Deletes the key after the root with all its subkeys; "true" or "false".
void KyRegistryDeleteKey(const char *p_key, KyEvalContext &x_context);
// The context holds a root name, optionally "\" and a key path, and receives
// the names of the key's subkeys, one per line.
void KyRegistryListKeys(KyEvalContext &x_context);
// Deletes the key at the path below the parent, subkeys first. 0, or the
// store's error code; an empty or missing path (or one naming the parent
// itself) is kKyRegistryErrorBadKey.
int KyRegistryDeleteTree(KyRegistryStore *p_store, KyRegistryStoreKey *p_parent, const char *p_path);

#endif
