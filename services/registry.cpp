/*
 * Turns a script's key text into calls on the registry store and puts the outcome into the
 * evaluation context, the result and the stored error number. The text is split at backslashes:
 * what precedes the first picks a row of KyRegistryRoots, the rest is a path and, for values, a
 * value name. Querying and listing copy the text out of the context first, because the answer goes
 * into that same context, then read through OpenForReading. Setting and deleting get the key
 * separately, open the store for writing, and must commit before closing. Keys and data are used
 * only while their store is open.
 */
#include "services/registry.h"

#include <cstring>

#include "core/eval_context.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/string_slice.h"
#include "core/variable.h"

// The _32 and _64 rows name the same store root as the plain one, so a value set under
// HKEY_LOCAL_MACHINE_32 is read back under HKEY_LOCAL_MACHINE. The rows must fill
// kKyRegistryRootCount: a missing one would leave a null name for the strlen in
// KyRegistryFindRoot.
const KyRegistryRootEntry KyRegistryRoots[kKyRegistryRootCount] = {
    {"HKEY_CLASSES_ROOT", kKyRegistryStoreClassesRoot, kKyRegistryViewDefault},
    {"HKEY_CURRENT_USER", kKyRegistryStoreCurrentUser, kKyRegistryViewDefault},
    {"HKEY_LOCAL_MACHINE", kKyRegistryStoreLocalMachine, kKyRegistryViewDefault},
    {"HKEY_LOCAL_MACHINE_32", kKyRegistryStoreLocalMachine, kKyRegistryView32},
    {"HKEY_LOCAL_MACHINE_64", kKyRegistryStoreLocalMachine, kKyRegistryView64},
    {"HKEY_USERS", kKyRegistryStoreUsers, kKyRegistryViewDefault},
    {"HKEY_PERFORMANCE_DATA", kKyRegistryStorePerformanceData, kKyRegistryViewDefault},
    {"HKEY_CURRENT_CONFIG", kKyRegistryStoreCurrentConfig, kKyRegistryViewDefault},
    {"HKEY_DYN_DATA", kKyRegistryStoreDynamicData, kKyRegistryViewDefault},
};

// Querying reports the first name of a code, so the order matters.
const KyRegistryTypeEntry KyRegistryTypes[kKyRegistryTypeCount] = {
    {"binary", kKyRegistryTypeBinary},
    {"dword", kKyRegistryTypeDword},
    {"dwordlittleendian", kKyRegistryTypeDword},
    {"dwordbigendian", kKyRegistryTypeDwordBigEndian},
    {"expandsz", kKyRegistryTypeExpandString},
    {"link", kKyRegistryTypeLink},
    {"multisz", kKyRegistryTypeMultiString},
    {"none", kKyRegistryTypeNone},
    {"resourcelist", kKyRegistryTypeResourceList},
    {"string", kKyRegistryTypeString},
    {"sz", kKyRegistryTypeString},
};

namespace {

// Offset of the first backslash within the counted text. On false r_offset is left as it was, so
// callers either preset it or don't read it.
bool FindFirst(const char *p_text, uint32_t p_length, uint32_t &r_offset) {
  const void *t_found = memchr(p_text, '\\', p_length);
  if (t_found == nullptr) return false;
  r_offset = uint32_t(static_cast<const char *>(t_found) - p_text);
  return true;
}

// The index runs one above the position tested, so the unsigned counter stops at 0 without
// wrapping, and an empty text answers false at once.
bool FindLast(const char *p_text, uint32_t p_length, uint32_t &r_offset) {
  for (uint32_t i = p_length; i > 0; i--) {
    if (p_text[i - 1] == '\\') {
      r_offset = i - 1;
      return true;
    }
  }
  return false;
}

// The context's text as an owned copy (the context is emptied before its
// answer goes in). False when out of memory.
bool CopyContextText(KyEvalContext &p_context, char *&r_text, uint32_t &r_length) {
  KyStringSlice t_text = p_context.getstring();
  void *t_copy;
  // One byte more than the text, so even an empty text yields a block of its own, ending in NUL.
  if (!KyMemoryAllocate(size_t(t_text.length) + 1, t_copy)) return false;
  if (t_text.length != 0) memcpy(t_copy, t_text.chars, t_text.length);
  static_cast<char *>(t_copy)[t_text.length] = '\0';
  r_text = static_cast<char *>(t_copy);
  r_length = t_text.length;
  return true;
}

// The key a query names, taken out of the context; when it cannot be copied
// the result says so and the caller returns.
bool TakeKeyText(KyEvalContext &x_context, KyOwnedBlock<char> &r_text, uint32_t &r_length) {
  char *t_text = nullptr;
  bool t_copied = CopyContextText(x_context, t_text, r_length);
  // Emptied whether or not the copy worked, so a query or listing that fails later answers with
  // empty text instead of echoing the key. It must follow the copy, which reads the context.
  x_context.clear();
  if (!t_copied) KyResultSetText("bad key");
  if (t_copied) r_text.reset(t_text);
  return t_copied;
}

// Opens the key at the path below a root in a read-only snapshot.
bool OpenForReading(const KyRegistryRootEntry *p_root, const char *p_path, uint32_t p_length, KyRegistryStore *&r_store,
                    KyRegistryStoreKey *&r_key) {
  // Accepts a null root, which lets callers pass on the answer of KyRegistryFindRoot unchecked; an
  // unknown root and a missing path then end in the same "bad key".
  if (p_root == nullptr) return false;
  KyRegistryStore *t_store;
  if (KyRegistryStoreOpen(false, t_store) != 0) return false;
  KyRegistryStoreKey *t_root = KyRegistryStoreGetRoot(t_store, p_root->root);
  if (KyRegistryStoreFindKey(t_root, p_path, p_length, r_key) != 0) {
    KyRegistryStoreClose(t_store);
    return false;
  }
  // On success the caller owns the store and has to close it, after its last use of r_key. On
  // failure it is already closed and r_store is untouched.
  r_store = t_store;
  return true;
}

// Types whose trailing NULs are padding to a script. Others must keep theirs: a dword of 1 is the
// bytes 1, 0, 0, 0 and would shrink to a single byte if trimmed.
bool IsStringType(uint32_t p_type) {
  return p_type == kKyRegistryTypeString || p_type == kKyRegistryTypeExpandString ||
         p_type == kKyRegistryTypeMultiString;
}

}  // namespace

const KyRegistryRootEntry *KyRegistryFindRoot(const char *p_name, uint32_t p_length) {
  for (const KyRegistryRootEntry &t_entry : KyRegistryRoots) {
    uint32_t t_length = uint32_t(strlen(t_entry.name));
    // Lengths are compared first, so "HKEY_LOCAL_MACHINE" (18) can't match the start of
    // "HKEY_LOCAL_MACHINE_32" (21), and the comparison stays inside the table's name.
    if (t_length == p_length && KyMemoryCompareCaseless(t_entry.name, p_name, p_length) == 0) return &t_entry;
  }
  return nullptr;
}

// Aliases do not survive a round trip: a value set as "sz" reports "string", and
// "dwordlittleendian" reports "dword".
const char *KyRegistryTypeName(uint32_t p_type) {
  for (const KyRegistryTypeEntry &t_entry : KyRegistryTypes)
    if (t_entry.type == p_type) return t_entry.name;
  return nullptr;
}

// r_type is written only on a match, and a null name counts as unknown.
bool KyRegistryTypeCode(const char *p_name, uint32_t &r_type) {
  if (p_name == nullptr) return false;
  for (const KyRegistryTypeEntry &t_entry : KyRegistryTypes) {
    if (KyCStringIsEqualToCaseless(t_entry.name, p_name)) {
      r_type = t_entry.type;
      return true;
    }
  }
  return false;
}

void KyRegistryQueryValue(KyEvalContext &x_context, const char **r_type_name) {
  // Set before anything can fail, so each early return leaves the type name null.
  if (r_type_name != nullptr) *r_type_name = nullptr;
  KyOwnedBlock<char> t_owned_text;
  uint32_t t_length;
  if (!TakeKeyText(x_context, t_owned_text, t_length)) return;
  const char *t_text = t_owned_text.get();

  uint32_t t_first = 0, t_last = 0;
  if (!FindFirst(t_text, t_length, t_first)) {
    KyResultSetText("no key");
    return;
  }
  // Can't fail here, since a first backslash was found. For "HKEY_USERS\a\b" the offsets are 10
  // and 12: the path is 12 - 10 - 1 = 1 character, "a", and the value name is "b". For
  // "HKEY_USERS\v" both are 10, so the path is empty and "v" is a value of the root itself.
  FindLast(t_text, t_length, t_last);

  const KyRegistryRootEntry *t_root = KyRegistryFindRoot(t_text, t_first);
  // The path lies between the first and the last "\"; none when they are the
  // same one. Every view reads the one tree the store has.
  uint32_t t_path_length = t_last > t_first ? t_last - t_first - 1 : 0;
  KyRegistryStore *t_store;
  KyRegistryStoreKey *t_key;
  if (!OpenForReading(t_root, t_text + t_first + 1, t_path_length, t_store, t_key)) {
    KyResultSetText("bad key");
    return;
  }

  uint32_t t_type, t_data_length;
  const uint8_t *t_data;
  int t_error =
      KyRegistryStoreQueryValue(t_key, t_text + t_last + 1, t_length - t_last - 1, t_type, t_data, t_data_length);
  // Only now, as the path and the value name pointed into this block; t_text must not be used
  // below.
  t_owned_text.reset();
  if (t_error != 0) {
    KyRegistryStoreClose(t_store);
    KyResultSetText("can't find key");
    // Last, so that no later library call overwrites it.
    KyErrnoStore(t_error);
    return;
  }

  // A string stored as "ab" and NUL is cut from 3 bytes to 2. A multi-string of "a", NUL, "b",
  // NUL, NUL is cut from 5 to 3 and then given one NUL back, making 4.
  uint32_t t_keep = t_data_length;
  if (IsStringType(t_type)) {
    while (t_keep > 0 && t_data[t_keep - 1] == '\0') t_keep -= 1;
    // A multi-string ends its list with a NUL that scripts rely on.
    if (t_type == kKyRegistryTypeMultiString && t_keep < t_data_length) t_keep += 1;
  }
  // Empty data needs no copy, as TakeKeyText already emptied the context. The copy comes before
  // the close because t_data was handed out by the open store.
  bool t_stored = t_keep == 0 || x_context.copybytes(t_data, t_keep);
  KyRegistryStoreClose(t_store);
  if (!t_stored) {
    KyResultSetText("can't find key");
    return;
  }

  if (r_type_name != nullptr) *r_type_name = KyRegistryTypeName(t_type);
  KyResultClear();
}

void KyRegistrySetValue(const char *p_key, KyEvalContext &x_context, const char *p_type_name) {
  uint32_t t_length = uint32_t(strlen(p_key));
  uint32_t t_first;
  const KyRegistryRootEntry *t_root = nullptr;
  if (FindFirst(p_key, t_length, t_first)) t_root = KyRegistryFindRoot(p_key, t_first);
  if (t_root == nullptr) {
    KyResultSetText("bad key");
    x_context.setboolean(false);
    return;
  }

  const char *t_rest = p_key + t_first + 1;
  uint32_t t_rest_length = t_length - t_first - 1;
  uint32_t t_last;
  // The last backslash is sought after the root's own, so a value directly below a root, such as
  // "HKEY_USERS\v", is refused here although a query accepts that form. For "HKEY_USERS\a\b" the
  // rest is "a\b", t_last is 1 and the value name "b".
  if (!FindLast(t_rest, t_rest_length, t_last)) {
    KyResultSetText("bad key specified");
    x_context.setboolean(false);
    return;
  }
  const char *t_value_name = t_rest + t_last + 1;
  uint32_t t_value_name_length = t_rest_length - t_last - 1;

  // Writing always goes to the default view, which is the only tree here.
  KyRegistryStore *t_store = nullptr;
  KyRegistryStoreKey *t_key = nullptr;
  int t_error = KyRegistryStoreOpen(true, t_store);
  if (t_error == 0)
    t_error = KyRegistryStoreCreateKey(t_store, KyRegistryStoreGetRoot(t_store, t_root->root), t_rest, t_last, t_key);
  // Leaves without a commit, so parts of the path created before the failure don't reach the
  // shared store.
  if (t_error != 0) {
    KyRegistryStoreClose(t_store);
    KyResultSetText("can't create key");
    x_context.setboolean(false);
    KyErrnoStore(t_error);
    return;
  }

  // Read from the context, which therefore must not receive its "true" or "false" until the value
  // has been stored.
  KyStringSlice t_data = x_context.getstring();
  uint32_t t_data_length = t_data.length;
  const char *t_failure;
  if (t_data.length != 0) {
    t_failure = "can't set value";
    uint32_t t_type = kKyRegistryTypeString;
    if (p_type_name != nullptr && !KyRegistryTypeCode(p_type_name, t_type)) t_type = kKyRegistryTypeString;
    if (t_type == kKyRegistryTypeString) {
      // Plain strings are stored with their terminating NUL; the other text
      // types carry exactly the bytes given.
      char *t_bytes;
      if (!KyMemoryAllocate(size_t(t_data.length) + 1, t_bytes)) {
        t_error = ENOMEM;
      } else {
        KyOwnedBlock<char> t_owned_bytes(t_bytes);
        memcpy(t_bytes, t_data.chars, t_data.length);
        t_bytes[t_data.length] = '\0';
        // The length counts the NUL, so "ab" is stored as 3 bytes; KyRegistryQueryValue trims it
        // again.
        t_error = KyRegistryStoreSetValue(t_store, t_key, t_value_name, t_value_name_length, t_type, t_bytes,
                                          t_data.length + 1);
      }
    } else {
      t_error = KyRegistryStoreSetValue(t_store, t_key, t_value_name, t_value_name_length, t_type, t_data.chars,
                                        t_data.length);
    }
  } else {
    t_failure = "can't delete value";
    t_error = KyRegistryStoreDeleteValue(t_store, t_key, t_value_name, t_value_name_length);
  }

  // Committed even when the value could not be changed: the key made on the
  // way stays made, as it would on a live registry.
  int t_commit_error = KyRegistryStoreCommit(t_store);
  KyRegistryStoreClose(t_store);
  // The value's own error wins over the commit's. A commit that fails after a good change is
  // reported with the same t_failure text.
  if (t_error == 0) t_error = t_commit_error;
  if (t_error != 0) {
    KyResultSetText(t_failure);
    x_context.setboolean(false);
    KyErrnoStore(t_error);
    return;
  }
  KyResultClear();
  x_context.setboolean(true);
  // Deleting a value reports the system's answer even when it succeeded.
  if (t_data_length == 0) KyErrnoStore(0);
}

int KyRegistryDeleteTree(KyRegistryStore *p_store, KyRegistryStoreKey *p_parent, const char *p_path) {
  if (p_path == nullptr || p_path[0] == '\0') return kKyRegistryErrorBadKey;
  KyRegistryStoreKey *t_key;
  int t_error = KyRegistryStoreFindKey(p_parent, p_path, uint32_t(strlen(p_path)), t_key);
  if (t_error != 0) return t_error;
  // The direct owner, which for a path of several parts is not p_parent: with "a\b" it is "a", and
  // "b" is deleted from it.
  KyRegistryStoreKey *t_owner = KyRegistryStoreKeyGetParent(t_key);
  // A path such as "\" names the parent itself; a root is never deleted.
  if (t_key == p_parent || t_owner == nullptr) return kKyRegistryErrorBadKey;

  // Takes subkey 0 each time and counts afresh, because every successful round removes one. An
  // error part way leaves earlier subkeys gone from this snapshot, so the caller must not commit
  // then.
  while (KyRegistryStoreKeyCountSubkeys(t_key) != 0) {
    t_error = KyRegistryDeleteTree(p_store, t_key, KyRegistryStoreKeyGetName(KyRegistryStoreKeyGetSubkey(t_key, 0)));
    if (t_error != 0) return t_error;
  }
  const char *t_name = KyRegistryStoreKeyGetName(t_key);
  return KyRegistryStoreDeleteSubkey(p_store, t_owner, t_name, uint32_t(strlen(t_name)));
}

void KyRegistryDeleteKey(const char *p_key, KyEvalContext &x_context) {
  uint32_t t_length = uint32_t(strlen(p_key));
  uint32_t t_first;
  if (!FindFirst(p_key, t_length, t_first)) {
    KyResultSetText("no key");
    x_context.setboolean(false);
    return;
  }
  const KyRegistryRootEntry *t_root = KyRegistryFindRoot(p_key, t_first);
  if (t_root == nullptr) {
    KyResultSetText("bad key");
    x_context.setboolean(false);
    return;
  }

  KyRegistryStore *t_store = nullptr;
  int t_error = KyRegistryStoreOpen(true, t_store);
  if (t_error == 0)
    t_error = KyRegistryDeleteTree(t_store, KyRegistryStoreGetRoot(t_store, t_root->root), p_key + t_first + 1);
  // Committed only when the whole tree went, so a failed deletion leaves the stored registry as it
  // was.
  if (t_error == 0) t_error = KyRegistryStoreCommit(t_store);
  KyRegistryStoreClose(t_store);
  if (t_error != 0) {
    KyResultSetText("could not delete key");
    x_context.setboolean(false);
  } else {
    KyResultClear();
    x_context.setboolean(true);
  }
  // Reached on success too, storing 0; the "no key" and "bad key" returns above leave the number
  // alone.
  KyErrnoStore(t_error);
}

void KyRegistryListKeys(KyEvalContext &x_context) {
  KyOwnedBlock<char> t_owned_text;
  uint32_t t_length;
  if (!TakeKeyText(x_context, t_owned_text, t_length)) return;
  const char *t_text = t_owned_text.get();

  uint32_t t_first;
  // Without a backslash the whole text is the root name and the path is empty, so "HKEY_USERS"
  // lists the subkeys of the root itself.
  if (!FindFirst(t_text, t_length, t_first)) t_first = t_length;
  const char *t_path = t_first < t_length ? t_text + t_first + 1 : t_text + t_length;
  uint32_t t_path_length = t_first < t_length ? t_length - t_first - 1 : 0;

  KyRegistryStore *t_store;
  KyRegistryStoreKey *t_key;
  if (!OpenForReading(KyRegistryFindRoot(t_text, t_first), t_path, t_path_length, t_store, t_key)) {
    KyResultSetText("bad key");
    return;
  }
  t_owned_text.reset();

  uint32_t t_count = KyRegistryStoreKeyCountSubkeys(t_key);
  for (uint32_t i = 0; i < t_count; i++) {
    const char *t_name = KyRegistryStoreKeyGetName(KyRegistryStoreKeyGetSubkey(t_key, i));
    if (!x_context.concatcstring(t_name, kKyConcatDelimiterLineFeed, i == 0)) break;
  }
  // Closed after the loop, since the names are read from the store's keys.
  KyRegistryStoreClose(t_store);
}
