// Our stand-in for the system registry: a tree of keys holding typed values,
// kept in one file under the user's configuration folder.
//
// Where: $QOR_REGISTRY_FOLDER when set, else $XDG_CONFIG_HOME/qor (an
// absolute XDG_CONFIG_HOME only), else $HOME/.config/qor; the file is
// "registry" in that folder. KyRegistryStoreSetFolder overrides all of them
// (tests point it at a temporary folder).
//
// How it is used: open a snapshot, look and change, commit, close. A snapshot
// opened for writing holds an exclusive lock (flock on "registry.lock" beside
// the file) from open to close, so read-modify-write cycles of two processes
// never interleave. Readers take no lock: the file is only ever replaced
// whole, by rename, so a reader sees the old or the new file, never a mix.
// A commit writes a temporary file in the same folder, fsyncs it, renames it
// over the store and fsyncs the folder; a crash at any point leaves either
// the old store or the new one. Closing without a commit drops the changes.
//
// File format, version 1, every integer big-endian:
//   "KyRg"               4 bytes, the tag
//   u32 version          1
//   u32 body length      bytes after this 16-byte header
//   u32 body checksum    FNV-1a (32-bit) of the body
//   body:
//     u32 root count, then one key record per root, named as scripts name it
//     key record: u16 name length, name bytes,
//                 u32 value count, then per value: u16 name length, name bytes,
//                     u32 type code, u32 data length, data bytes,
//                 u32 subkey count, then the subkey records,
//                 in ascending caseless order of their names.
// A file that is damaged or of another version is never overwritten: every
// operation on it fails with kKyRegistryStoreErrorUnreadable, so that a
// newer program's store survives an older program.
//
// Names compare without regard to case (the native character table), keep
// the case they were created with, and never contain "\" or NUL. Values are
// raw bytes with a type code the store does not interpret.
//
// Status codes: 0 done, else an errno value (ENOENT missing, EINVAL bad path,
// ENAMETOOLONG, ENOTEMPTY, ENOMEM, EBADF for a change to a read-only
// snapshot, or what the file system answered).
//
// Main thread only.
#ifndef KY_PLATFORM_HOST_REGISTRY_STORE_H
#define KY_PLATFORM_HOST_REGISTRY_STORE_H

#include <cerrno>
#include <cstdint>

enum KyRegistryStoreRoot : uint32_t {
  kKyRegistryStoreClassesRoot,
  kKyRegistryStoreCurrentUser,
  kKyRegistryStoreLocalMachine,
  kKyRegistryStoreUsers,
  kKyRegistryStorePerformanceData,
  kKyRegistryStoreCurrentConfig,
  kKyRegistryStoreDynamicData,
  kKyRegistryStoreRootCount,
};

enum : int {
  kKyRegistryStoreErrorUnreadable = EILSEQ,
};

enum : uint32_t {
  kKyRegistryStoreVersion = 1,
  kKyRegistryStoreMaxKeyName = 255,
  kKyRegistryStoreMaxValueName = 16383,
  kKyRegistryStoreMaxDepth = 512,  // levels of keys below a root
};

struct KyRegistryStore;
struct KyRegistryStoreKey;

// "HKEY_CURRENT_USER" and the like: the root's name in the file.
const char *KyRegistryStoreRootName(KyRegistryStoreRoot p_root);

// The folder of the store: a copy of p_folder, or back to the environment's
// choice with null.
void KyRegistryStoreSetFolder(const char *p_folder);
// The folder in use (owned here, valid until the next call); null when no
// home folder can be found.
const char *KyRegistryStoreGetFolder();

// Fault injection, in builds with KY_FAULT_INJECTION: while set, every
// commit is cut short after the temporary file is complete and flushed,
// just before it would replace the store (a write that never finished).
void KyRegistryStoreFailCommits(bool p_fail);

// Loads a snapshot. For writing, the folder is created and the lock taken
// first. A missing file is an empty store.
int KyRegistryStoreOpen(bool p_for_writing, KyRegistryStore *&r_store);
// Writes the snapshot's changes, if any, atomically. On failure the file is as
// it was and the snapshot keeps its changes (until closed).
int KyRegistryStoreCommit(KyRegistryStore *p_store);
// Frees the snapshot and releases the lock; null does nothing.
void KyRegistryStoreClose(KyRegistryStore *p_store);

KyRegistryStoreKey *KyRegistryStoreGetRoot(KyRegistryStore *p_store, KyRegistryStoreRoot p_root);

// Keys at a path of names separated by "\" below a key; an empty path is the
// key itself, one trailing "\" is ignored, and an empty name elsewhere in
// the path is EINVAL.
int KyRegistryStoreFindKey(KyRegistryStoreKey *p_parent, const char *p_path, uint32_t p_length,
                           KyRegistryStoreKey *&r_key);
// Finds or creates every key along the path.
int KyRegistryStoreCreateKey(KyRegistryStore *p_store, KyRegistryStoreKey *p_parent, const char *p_path,
                             uint32_t p_length, KyRegistryStoreKey *&r_key);
// Removes one direct subkey by name; ENOTEMPTY when it has subkeys itself.
int KyRegistryStoreDeleteSubkey(KyRegistryStore *p_store, KyRegistryStoreKey *p_parent, const char *p_name,
                                uint32_t p_length);

const char *KyRegistryStoreKeyGetName(const KyRegistryStoreKey *p_key);
KyRegistryStoreKey *KyRegistryStoreKeyGetParent(const KyRegistryStoreKey *p_key);
// Subkeys in ascending caseless order of their names.
uint32_t KyRegistryStoreKeyCountSubkeys(const KyRegistryStoreKey *p_key);
KyRegistryStoreKey *KyRegistryStoreKeyGetSubkey(const KyRegistryStoreKey *p_key, uint32_t p_index);

// The data is borrowed from the snapshot, valid until it changes or closes.
int KyRegistryStoreQueryValue(const KyRegistryStoreKey *p_key, const char *p_name, uint32_t p_length, uint32_t &r_type,
                              const uint8_t *&r_data, uint32_t &r_data_length);
int KyRegistryStoreSetValue(KyRegistryStore *p_store, KyRegistryStoreKey *p_key, const char *p_name, uint32_t p_length,
                            uint32_t p_type, const void *p_data, uint32_t p_data_length);
int KyRegistryStoreDeleteValue(KyRegistryStore *p_store, KyRegistryStoreKey *p_key, const char *p_name,
                               uint32_t p_length);

#endif
