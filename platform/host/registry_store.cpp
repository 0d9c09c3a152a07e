/*
 * Keeps a tree of registry keys and values in one file, which is loaded whole into memory. Opening
 * picks the folder, takes an exclusive lock when writing, then checks and parses the file; lookups
 * and edits work on the tree alone. Edits mark the store dirty, a commit serialises the tree and
 * replaces the file, and closing frees the tree and releases the lock, dropping what was not
 * committed. Operations that can fail answer 0 or an error number. The chosen folder is held in
 * file-wide variables without a lock of their own.
 */
#include "platform/host/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/charclass.h"
#include "platform/host/host_memory.h"
#include "platform/host/program_path.h"

// ---------------------------------------------------------------------------
// Records

struct KyRegistryStoreValue {
  char *name;
  uint32_t name_length;
  uint32_t type;
  // Owned by the value. At least one byte is allocated even for empty data, so null can only mean
  // a failed allocation.
  uint8_t *data;
  uint32_t data_length;
};

// A key owns its name, subkeys and values. Subkeys are allocated one by one, so a key's address
// holds while the pointer array grows or shifts; values lie in the array itself and move with it.
struct KyRegistryStoreKey {
  char *name;  // NUL-terminated
  uint32_t name_length;
  // Null for a root, which is what ends the climb in DepthOf.
  KyRegistryStoreKey *parent;
  KyRegistryStoreKey **subkeys;  // ascending caseless order
  uint32_t subkey_count;
  uint32_t subkey_capacity;
  KyRegistryStoreValue *values;  // in the order they were first set
  uint32_t value_count;
  uint32_t value_capacity;
};

struct KyRegistryStore {
  // Held by value and without a name of their own, so they are emptied with FreeKeyContents and
  // not passed to FreeKey.
  KyRegistryStoreKey roots[kKyRegistryStoreRootCount];
  bool writable;
  // Set by each change to the tree and cleared by a successful commit.
  bool dirty;
  int lock_descriptor;  // -1 for read-only snapshots
};

namespace {

// Indexed by KyRegistryStoreRoot. The same names are written to the file and looked up when it is
// read, so renaming one makes ParseStore refuse existing files.
const char *const kRootNames[kKyRegistryStoreRootCount] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

const char kTag[4] = {'K', 'y', 'R', 'g'};
// Four fields of 4 bytes: tag, version, body length and checksum.
const uint32_t kHeaderSize = 16;
// A store is a settings file; anything this large is not one of ours.
const uint32_t kMaxFileSize = 256u * 1024 * 1024;

char *Sfolder = nullptr;       // the folder override
char *Sfolderinuse = nullptr;  // what KyRegistryStoreGetFolder last answered
bool Sfailcommits = false;  // fault injection

// Caseless order of names through the native character table.
int CompareNames(const char *p_left, uint32_t p_left_length, const char *p_right, uint32_t p_right_length) {
  uint32_t t_count = p_left_length < p_right_length ? p_left_length : p_right_length;
  for (uint32_t i = 0; i < t_count; i++) {
    uint8_t a = KyCharFold(uint8_t(p_left[i]));
    uint8_t b = KyCharFold(uint8_t(p_right[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  // When the common part is equal the shorter name goes first, so "Soft" comes before "Software".
  if (p_left_length == p_right_length) return 0;
  return p_left_length < p_right_length ? -1 : 1;
}

// The source needs no terminator, as with a name inside a path or in the file's bytes; the copy
// gets one so that it also serves as a C string.
char *CopyName(const char *p_name, uint32_t p_length) {
  char *t_copy = static_cast<char *>(KyHostMalloc(size_t(p_length) + 1));
  if (t_copy == nullptr) return nullptr;
  memcpy(t_copy, p_name, p_length);
  t_copy[p_length] = '\0';
  return t_copy;
}

void FreeKeyContents(KyRegistryStoreKey &x_key);

// Frees the key with everything below it. The parent's array still holds the pointer afterwards,
// so the caller has to take it out.
void FreeKey(KyRegistryStoreKey *p_key) {
  if (p_key == nullptr) return;
  FreeKeyContents(*p_key);
  KyHostFree(p_key);
}

// Calls itself through FreeKey for each subkey; the depth limit kept by WalkPath and ReadKeyBody
// bounds the recursion.
void FreeKeyContents(KyRegistryStoreKey &x_key) {
  for (uint32_t i = 0; i < x_key.subkey_count; i++) FreeKey(x_key.subkeys[i]);
  KyHostFree(x_key.subkeys);
  for (uint32_t i = 0; i < x_key.value_count; i++) {
    KyHostFree(x_key.values[i].name);
    KyHostFree(x_key.values[i].data);
  }
  KyHostFree(x_key.values);
  KyHostFree(x_key.name);
  // Leaves a valid empty key with null pointers and zero counts, so a second call would find
  // nothing to free.
  memset(&x_key, 0, sizeof(x_key));
}

// Binary search of a key's subkeys: true with the index when found, else
// false with the index where it would go.
bool LocateSubkey(const KyRegistryStoreKey *p_key, const char *p_name, uint32_t p_length, uint32_t &r_index) {
  // With subkeys A, C and E, a search for D compares C, then E, and ends with both bounds at 2,
  // the index at which D has to go.
  uint32_t t_low = 0, t_high = p_key->subkey_count;
  while (t_low < t_high) {
    uint32_t t_middle = t_low + (t_high - t_low) / 2;
    const KyRegistryStoreKey *t_subkey = p_key->subkeys[t_middle];
    int t_order = CompareNames(t_subkey->name, t_subkey->name_length, p_name, p_length);
    if (t_order == 0) {
      r_index = t_middle;
      return true;
    }
    if (t_order < 0)
      t_low = t_middle + 1;
    else
      t_high = t_middle;
  }
  r_index = t_low;
  return false;
}

// Values are not sorted, so the search is linear. A miss leaves r_index unset, since new values
// simply go at the end.
bool LocateValue(const KyRegistryStoreKey *p_key, const char *p_name, uint32_t p_length, uint32_t &r_index) {
  for (uint32_t i = 0; i < p_key->value_count; i++) {
    if (CompareNames(p_key->values[i].name, p_key->values[i].name_length, p_name, p_length) == 0) {
      r_index = i;
      return true;
    }
  }
  return false;
}

// Counts the steps up to the root: a root has depth 0, its direct subkeys 1.
uint32_t DepthOf(const KyRegistryStoreKey *p_key) {
  uint32_t t_depth = 0;
  for (; p_key->parent != nullptr; p_key = p_key->parent) t_depth += 1;
  return t_depth;
}

// The backslash separates names in a path and NUL ends the stored string, so a key's name can hold
// neither and cannot be empty.
bool IsValidKeyName(const char *p_name, uint32_t p_length) {
  if (p_length == 0 || p_length > kKyRegistryStoreMaxKeyName) return false;
  for (uint32_t i = 0; i < p_length; i++)
    if (p_name[i] == '\\' || p_name[i] == '\0') return false;
  return true;
}

// Unlike a key's name, a value's name may be empty or hold backslashes. The length is tested first
// so that memchr is not called for an empty name, whose pointer may be null.
bool IsValidValueName(const char *p_name, uint32_t p_length) {
  if (p_length > kKyRegistryStoreMaxValueName) return false;
  return p_length == 0 || memchr(p_name, '\0', p_length) == nullptr;
}

// Makes an empty subkey at a known insertion index.
int InsertSubkey(KyRegistryStoreKey *p_parent, uint32_t p_index, const char *p_name, uint32_t p_length,
                 KyRegistryStoreKey *&r_key) {
  // The key is linked in only after every allocation has succeeded. ENOMEM therefore leaves the
  // parent's subkeys as they were, at most with a larger array.
  if (p_parent->subkey_count == p_parent->subkey_capacity) {
    uint32_t t_capacity = p_parent->subkey_capacity == 0 ? 4 : p_parent->subkey_capacity * 2;
    void *t_grown = KyHostRealloc(p_parent->subkeys, sizeof(KyRegistryStoreKey *) * t_capacity);
    if (t_grown == nullptr) return ENOMEM;
    p_parent->subkeys = static_cast<KyRegistryStoreKey **>(t_grown);
    p_parent->subkey_capacity = t_capacity;
  }
  KyRegistryStoreKey *t_key = static_cast<KyRegistryStoreKey *>(KyHostCalloc(1, sizeof(KyRegistryStoreKey)));
  if (t_key == nullptr) return ENOMEM;
  t_key->name = CopyName(p_name, p_length);
  if (t_key->name == nullptr) {
    KyHostFree(t_key);
    return ENOMEM;
  }
  t_key->name_length = p_length;
  t_key->parent = p_parent;
  // Makes room while keeping the order: inserting at index 1 among 3 subkeys moves two pointers
  // up.
  memmove(p_parent->subkeys + p_index + 1, p_parent->subkeys + p_index,
          sizeof(KyRegistryStoreKey *) * (p_parent->subkey_count - p_index));
  p_parent->subkeys[p_index] = t_key;
  p_parent->subkey_count += 1;
  r_key = t_key;
  return 0;
}

// Does not look for an existing value of that name; callers rule that out with LocateValue first,
// or the key would hold twins.
int AppendValue(KyRegistryStoreKey *p_key, const char *p_name, uint32_t p_length, uint32_t p_type, const void *p_data,
                uint32_t p_data_length) {
  if (p_key->value_count == p_key->value_capacity) {
    uint32_t t_capacity = p_key->value_capacity == 0 ? 4 : p_key->value_capacity * 2;
    void *t_grown = KyHostRealloc(p_key->values, sizeof(KyRegistryStoreValue) * t_capacity);
    if (t_grown == nullptr) return ENOMEM;
    p_key->values = static_cast<KyRegistryStoreValue *>(t_grown);
    p_key->value_capacity = t_capacity;
  }
  KyRegistryStoreValue t_value;
  t_value.name = CopyName(p_name, p_length);
  t_value.name_length = p_length;
  t_value.type = p_type;
  t_value.data_length = p_data_length;
  t_value.data = static_cast<uint8_t *>(KyHostMalloc(p_data_length == 0 ? 1 : p_data_length));
  // Either allocation may have succeeded alone; both are freed, and freeing null does nothing.
  if (t_value.name == nullptr || t_value.data == nullptr) {
    KyHostFree(t_value.name);
    KyHostFree(t_value.data);
    return ENOMEM;
  }
  if (p_data_length != 0) memcpy(t_value.data, p_data, p_data_length);
  // The array's copy takes over both blocks, so t_value must not free them.
  p_key->values[p_key->value_count++] = t_value;
  return 0;
}

// ---------------------------------------------------------------------------
// Where the store lives

char *ChooseFolder() {
  // The override comes first, then QOR_REGISTRY_FOLDER, XDG_CONFIG_HOME and the home folder. Each
  // way out gives a new string or null, so the caller frees the answer whatever its source.
  if (Sfolder != nullptr) return CopyName(Sfolder, uint32_t(strlen(Sfolder)));
  const char *t_explicit = getenv("QOR_REGISTRY_FOLDER");
  if (t_explicit != nullptr && t_explicit[0] != '\0') return CopyName(t_explicit, uint32_t(strlen(t_explicit)));
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  const char *t_config = getenv("XDG_CONFIG_HOME");
  if (t_config != nullptr && t_config[0] == '/') return KyHostJoinPath(t_config, "qor");
  const char *t_home = getenv("HOME");
  if (t_home == nullptr || t_home[0] == '\0') {
    // Without a usable HOME, the password entry of the real user gives the home folder.
    struct passwd *t_entry = getpwuid(getuid());
    t_home = t_entry != nullptr ? t_entry->pw_dir : nullptr;
  }
  if (t_home == nullptr || t_home[0] == '\0') return nullptr;
  return KyHostJoinPath(t_home, ".config/qor");
}

// mkdir -p, private to the user for the folders it makes.
int MakeFolders(const char *p_folder) {
  char *t_path = CopyName(p_folder, uint32_t(strlen(p_folder)));
  if (t_path == nullptr) return ENOMEM;
  int t_error = 0;
  // For "/a/b" the loop makes "/a" and then "/a/b", cutting the copy short at each slash. It
  // starts at the second character so that a leading slash does not give an empty path.
  for (char *t_at = t_path + 1;; t_at++) {
    if (*t_at != '/' && *t_at != '\0') continue;
    char t_saved = *t_at;
    *t_at = '\0';
    // EEXIST is expected for folders already there. It is also the answer when a plain file has
    // the name, which the stat at the end tells apart for the last folder.
    if (mkdir(t_path, 0700) != 0 && errno != EEXIST) t_error = errno;
    *t_at = t_saved;
    if (t_error != 0 || t_saved == '\0') break;
  }
  KyHostFree(t_path);
  if (t_error != 0) return t_error;
  struct stat t_status;
  if (stat(p_folder, &t_status) != 0) return errno;
  return S_ISDIR(t_status.st_mode) ? 0 : ENOTDIR;
}

// ---------------------------------------------------------------------------
// Reading the file

struct Reader {
  const uint8_t *bytes;
  uint32_t length;
  uint32_t at;

  bool take(uint32_t p_count, const uint8_t *&r_bytes) {
    // at never passes length, so this subtraction cannot wrap, while at + p_count could with a
    // large count from the file.
    if (length - at < p_count) return false;
    // Points into the file's bytes without copying, so what is to outlive them must be copied, as
    // AppendValue and InsertSubkey do.
    r_bytes = bytes + at;
    at += p_count;
    return true;
  }
  bool u16(uint32_t &r_value) {
    const uint8_t *t_bytes;
    if (!take(2, t_bytes)) return false;
    // Numbers are stored with the high byte first, whatever the machine's own order: 01 02 reads
    // as 258.
    r_value = (uint32_t(t_bytes[0]) << 8) | t_bytes[1];
    return true;
  }
  bool u32(uint32_t &r_value) {
    const uint8_t *t_bytes;
    if (!take(4, t_bytes)) return false;
    r_value = (uint32_t(t_bytes[0]) << 24) | (uint32_t(t_bytes[1]) << 16) | (uint32_t(t_bytes[2]) << 8) | t_bytes[3];
    return true;
  }
};

// The 32-bit FNV-1a hash, whose multiplication is meant to wrap. Reading and writing share it, so
// changing it makes existing files unreadable.
uint32_t Checksum(const uint8_t *p_bytes, uint32_t p_length) {
  uint32_t t_hash = 2166136261u;
  for (uint32_t i = 0; i < p_length; i++) {
    t_hash ^= p_bytes[i];
    t_hash *= 16777619u;
  }
  return t_hash;
}

// Fills x_key (name already set) from a record's values and subkeys. Any
// inconsistency is kKyRegistryStoreErrorUnreadable.
int ReadKeyBody(Reader &x_reader, KyRegistryStoreKey &x_key, uint32_t p_depth) {
  // A body is the value count, then for each value its name length, name, type, data length and
  // data, then the subkey count and for each subkey its name and its own body. WriteKey must keep
  // to the same layout.
  const int kBad = kKyRegistryStoreErrorUnreadable;
  uint32_t t_value_count;
  if (!x_reader.u32(t_value_count)) return kBad;
  // The count from the file is not used to size anything; one that is too large runs out of bytes
  // in the reader and is refused.
  for (uint32_t i = 0; i < t_value_count; i++) {
    uint32_t t_name_length, t_type, t_data_length;
    const uint8_t *t_name, *t_data;
    if (!x_reader.u16(t_name_length) || !x_reader.take(t_name_length, t_name) || !x_reader.u32(t_type) ||
        !x_reader.u32(t_data_length) || !x_reader.take(t_data_length, t_data))
      return kBad;
    uint32_t t_existing;
    // Twins are found caselessly, so a key holding both "Size" and "size" is refused.
    if (!IsValidValueName(reinterpret_cast<const char *>(t_name), t_name_length) ||
        LocateValue(&x_key, reinterpret_cast<const char *>(t_name), t_name_length, t_existing))
      return kBad;
    int t_error =
        AppendValue(&x_key, reinterpret_cast<const char *>(t_name), t_name_length, t_type, t_data, t_data_length);
    if (t_error != 0) return t_error;
  }

  uint32_t t_subkey_count;
  if (!x_reader.u32(t_subkey_count)) return kBad;
  // A key at the greatest depth may exist but have no subkeys, which also limits how deep this
  // function calls itself.
  if (t_subkey_count != 0 && p_depth >= kKyRegistryStoreMaxDepth) return kBad;
  for (uint32_t i = 0; i < t_subkey_count; i++) {
    uint32_t t_name_length;
    const uint8_t *t_name;
    if (!x_reader.u16(t_name_length) || !x_reader.take(t_name_length, t_name)) return kBad;
    const char *t_chars = reinterpret_cast<const char *>(t_name);
    if (!IsValidKeyName(t_chars, t_name_length)) return kBad;
    // Names arrive in strictly ascending order, which also rules out twins.
    if (x_key.subkey_count != 0) {
      const KyRegistryStoreKey *t_last = x_key.subkeys[x_key.subkey_count - 1];
      if (CompareNames(t_last->name, t_last->name_length, t_chars, t_name_length) >= 0) return kBad;
    }
    KyRegistryStoreKey *t_subkey;
    // Appending keeps the array sorted, as the order was just checked, and LocateSubkey depends on
    // that order.
    int t_error = InsertSubkey(&x_key, x_key.subkey_count, t_chars, t_name_length, t_subkey);
    if (t_error == 0) t_error = ReadKeyBody(x_reader, *t_subkey, p_depth + 1);
    // The subkey is already linked to its parent, so after a failure the partial tree is still
    // freed by KyRegistryStoreClose.
    if (t_error != 0) return t_error;
  }
  return 0;
}

int ParseStore(const uint8_t *p_bytes, uint32_t p_length, KyRegistryStore &x_store) {
  const int kBad = kKyRegistryStoreErrorUnreadable;
  Reader t_header = {p_bytes, p_length, 0};
  const uint8_t *t_tag;
  uint32_t t_version, t_body_length, t_checksum;
  // Keeps the subtraction of the header size below from wrapping.
  if (p_length < kHeaderSize) return kBad;
  if (!t_header.take(4, t_tag) || memcmp(t_tag, kTag, 4) != 0) return kBad;
  if (!t_header.u32(t_version) || t_version != kKyRegistryStoreVersion) return kBad;
  if (!t_header.u32(t_body_length) || !t_header.u32(t_checksum)) return kBad;
  if (t_body_length != p_length - kHeaderSize) return kBad;
  if (Checksum(p_bytes + kHeaderSize, t_body_length) != t_checksum) return kBad;

  Reader t_reader = {p_bytes + kHeaderSize, t_body_length, 0};
  uint32_t t_root_count;
  if (!t_reader.u32(t_root_count) || t_root_count > kKyRegistryStoreRootCount) return kBad;
  // A root absent from the file stays empty, but one that occurs twice is refused, since its
  // second body would be read into a key already filled.
  bool t_seen[kKyRegistryStoreRootCount] = {};
  for (uint32_t i = 0; i < t_root_count; i++) {
    uint32_t t_name_length;
    const uint8_t *t_name;
    if (!t_reader.u16(t_name_length) || !t_reader.take(t_name_length, t_name)) return kBad;
    uint32_t t_root = 0;
    while (t_root < kKyRegistryStoreRootCount &&
           CompareNames(kRootNames[t_root], uint32_t(strlen(kRootNames[t_root])),
                        reinterpret_cast<const char *>(t_name), t_name_length) != 0)
      t_root += 1;
    if (t_root == kKyRegistryStoreRootCount || t_seen[t_root]) return kBad;
    t_seen[t_root] = true;
    int t_error = ReadKeyBody(t_reader, x_store.roots[t_root], 0);
    if (t_error != 0) return t_error;
  }
  // Bytes left over after the last root make the file unreadable too.
  return t_reader.at == t_reader.length ? 0 : kBad;
}

// Reads the whole store file; a missing file leaves the snapshot empty.
int LoadStore(const char *p_path, KyRegistryStore &x_store) {
  int t_descriptor = open(p_path, O_RDONLY | O_CLOEXEC);
  if (t_descriptor < 0) return errno == ENOENT ? 0 : errno;

  int t_error = 0;
  uint8_t *t_bytes = nullptr;
  struct stat t_status;
  // The upper size limit also means that the later conversions to 32 bits lose nothing.
  if (fstat(t_descriptor, &t_status) != 0)
    t_error = errno;
  else if (!S_ISREG(t_status.st_mode) || t_status.st_size < off_t(kHeaderSize) ||
           t_status.st_size > off_t(kMaxFileSize))
    t_error = kKyRegistryStoreErrorUnreadable;
  else if ((t_bytes = static_cast<uint8_t *>(KyHostMalloc(size_t(t_status.st_size)))) == nullptr)
    t_error = ENOMEM;

  uint32_t t_length = 0;
  // A read may give fewer bytes than asked, so the loop goes on until the size reported by fstat
  // is filled. That size is looked at only while t_error is 0, so only when fstat succeeded.
  while (t_error == 0 && t_length < uint32_t(t_status.st_size)) {
    ssize_t t_count = read(t_descriptor, t_bytes + t_length, size_t(t_status.st_size) - t_length);
    if (t_count < 0 && errno == EINTR) continue;
    if (t_count < 0)
      t_error = errno;
    else if (t_count == 0)
      t_error = kKyRegistryStoreErrorUnreadable;  // shorter than it said
    else
      t_length += uint32_t(t_count);
  }
  close(t_descriptor);

  if (t_error == 0) t_error = ParseStore(t_bytes, t_length, x_store);
  // The tree has copies of all names and data, so the file's bytes can go whether or not parsing
  // succeeded.
  KyHostFree(t_bytes);
  return t_error;
}

// ---------------------------------------------------------------------------
// Writing the file

struct Writer {
  // A growing output buffer. Once failed is set later calls do nothing, so the code that fills it
  // needs to test only once at the end; the buffer still has to be freed then.
  uint8_t *bytes;
  uint32_t length;
  uint32_t capacity;
  bool failed;

  void put(const void *p_bytes, uint32_t p_count) {
    if (failed) return;
    if (capacity - length < p_count) {
      // 64 bits keep the doubling from wrapping. An empty buffer asked for 10000 bytes goes from
      // 4096 over 8192 to 16384.
      uint64_t t_capacity = capacity == 0 ? 4096 : capacity;
      while (t_capacity - length < p_count) t_capacity *= 2;
      // The limit is the one LoadStore applies, so no store is written that would be too large to
      // read back.
      void *t_grown = t_capacity > kMaxFileSize ? nullptr : KyHostRealloc(bytes, size_t(t_capacity));
      if (t_grown == nullptr) {
        failed = true;
        return;
      }
      bytes = static_cast<uint8_t *>(t_grown);
      capacity = uint32_t(t_capacity);
    }
    if (p_count != 0) memcpy(bytes + length, p_bytes, p_count);
    length += p_count;
  }
  void u16(uint32_t p_value) {
    uint8_t t_bytes[2] = {uint8_t(p_value >> 8), uint8_t(p_value)};
    put(t_bytes, 2);
  }
  void u32(uint32_t p_value) {
    uint8_t t_bytes[4] = {uint8_t(p_value >> 24), uint8_t(p_value >> 16), uint8_t(p_value >> 8), uint8_t(p_value)};
    put(t_bytes, 4);
  }
  // Overwrites four bytes that were already put, so p_at + 4 must lie within length.
  void patch32(uint32_t p_at, uint32_t p_value) {
    if (failed) return;
    uint8_t t_bytes[4] = {uint8_t(p_value >> 24), uint8_t(p_value >> 16), uint8_t(p_value >> 8), uint8_t(p_value)};
    memcpy(bytes + p_at, t_bytes, 4);
  }
};

// The name is passed in because a root's key has none; its name comes from kRootNames.
void WriteKey(Writer &x_writer, const KyRegistryStoreKey &p_key, const char *p_name, uint32_t p_name_length) {
  // Name lengths take two bytes in the file, so the name limits must stay below 65536.
  x_writer.u16(p_name_length);
  x_writer.put(p_name, p_name_length);
  x_writer.u32(p_key.value_count);
  for (uint32_t i = 0; i < p_key.value_count; i++) {
    const KyRegistryStoreValue &t_value = p_key.values[i];
    x_writer.u16(t_value.name_length);
    x_writer.put(t_value.name, t_value.name_length);
    x_writer.u32(t_value.type);
    x_writer.u32(t_value.data_length);
    x_writer.put(t_value.data, t_value.data_length);
  }
  x_writer.u32(p_key.subkey_count);
  // Array order is the strictly ascending order that ReadKeyBody insists on.
  for (uint32_t i = 0; i < p_key.subkey_count; i++)
    WriteKey(x_writer, *p_key.subkeys[i], p_key.subkeys[i]->name, p_key.subkeys[i]->name_length);
}

bool SerializeStore(const KyRegistryStore &p_store, Writer &x_writer) {
  x_writer.put(kTag, 4);
  x_writer.u32(kKyRegistryStoreVersion);
  x_writer.u32(0);  // body length and checksum, filled in below
  x_writer.u32(0);
  x_writer.u32(kKyRegistryStoreRootCount);
  for (uint32_t i = 0; i < kKyRegistryStoreRootCount; i++)
    WriteKey(x_writer, p_store.roots[i], kRootNames[i], uint32_t(strlen(kRootNames[i])));
  // Tested before the buffer is used: after a failure it may be null, or shorter than the header.
  if (x_writer.failed) return false;
  uint32_t t_body_length = x_writer.length - kHeaderSize;
  // Offsets 8 and 12 lie just behind the tag and the version, where the two zeros were put.
  x_writer.patch32(8, t_body_length);
  x_writer.patch32(12, Checksum(x_writer.bytes + kHeaderSize, t_body_length));
  return true;
}

// Repeats after partial writes and interrupted calls, so 0 means that every byte was handed to the
// system.
int WriteAll(int p_descriptor, const uint8_t *p_bytes, uint32_t p_length) {
  uint32_t t_done = 0;
  while (t_done < p_length) {
    ssize_t t_count = write(p_descriptor, p_bytes + t_done, p_length - t_done);
    if (t_count < 0 && errno == EINTR) continue;
    if (t_count < 0) return errno;
    t_done += uint32_t(t_count);
  }
  return 0;
}

// Temporary file, fsync, rename, fsync of the folder: the store file is
// always either the old one or the new one.
int ReplaceFile(const char *p_folder, const char *p_path, const uint8_t *p_bytes, uint32_t p_length) {
  // Made in the store's own folder because a rename only works within one file system. mkstemp
  // then replaces the X's in this string, which so becomes the real name.
  char *t_temporary = KyHostJoinPath(p_folder, "registry.XXXXXX");
  if (t_temporary == nullptr) return ENOMEM;
  int t_descriptor = mkstemp(t_temporary);
  if (t_descriptor < 0) {
    int t_error = errno;
    KyHostFree(t_temporary);
    return t_error;
  }

  int t_error = WriteAll(t_descriptor, p_bytes, p_length);
  // The contents must be on disk before the rename, or a crash could leave the store's name on an
  // incomplete file.
  if (t_error == 0 && fsync(t_descriptor) != 0) t_error = errno;
  if (close(t_descriptor) != 0 && t_error == 0) t_error = errno;
#if defined(KY_FAULT_INJECTION)
  // Fails after the data is written but before the rename, so the old store stays in place.
  if (t_error == 0 && Sfailcommits) t_error = EIO;
#endif
  if (t_error == 0 && rename(t_temporary, p_path) != 0) t_error = errno;
  if (t_error != 0) {
    unlink(t_temporary);
    KyHostFree(t_temporary);
    return t_error;
  }
  KyHostFree(t_temporary);

  // Makes the rename itself durable; the data is safe either way.
  int t_folder = open(p_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Errors from here on are not reported, since the store file has already been replaced.
  if (t_folder >= 0) {
    fsync(t_folder);
    close(t_folder);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

const char *KyRegistryStoreRootName(KyRegistryStoreRoot p_root) {
  return p_root < kKyRegistryStoreRootCount ? kRootNames[p_root] : nullptr;
}

void KyRegistryStoreSetFolder(const char *p_folder) {
  KyHostFree(Sfolder);
  Sfolder = p_folder != nullptr ? CopyName(p_folder, uint32_t(strlen(p_folder))) : nullptr;
}

// The answer stays owned by this file and lasts only until the next call, which opening and
// committing a store also make.
const char *KyRegistryStoreGetFolder() {
  KyHostFree(Sfolderinuse);
  Sfolderinuse = ChooseFolder();
  return Sfolderinuse;
}

// The flag has an effect only in builds with KY_FAULT_INJECTION.
void KyRegistryStoreFailCommits(bool p_fail) { Sfailcommits = p_fail; }

// Readers take no lock: a commit swaps the file by rename, so they see either the old store or the
// new one whole. A writer holds the lock from open to close, so its load, edits and commit do not
// mix with another writer's.
int KyRegistryStoreOpen(bool p_for_writing, KyRegistryStore *&r_store) {
  const char *t_folder = KyRegistryStoreGetFolder();
  if (t_folder == nullptr) return ENOENT;
  char *t_path = KyHostJoinPath(t_folder, "registry");
  KyRegistryStore *t_store = static_cast<KyRegistryStore *>(KyHostCalloc(1, sizeof(KyRegistryStore)));
  if (t_path == nullptr || t_store == nullptr) {
    KyHostFree(t_path);
    KyHostFree(t_store);
    return ENOMEM;
  }
  t_store->writable = p_for_writing;
  // Must be set before a failure can reach KyRegistryStoreClose: the 0 left by calloc is a real
  // descriptor, which would be closed.
  t_store->lock_descriptor = -1;

  int t_error = 0;
  if (p_for_writing) {
    t_error = MakeFolders(t_folder);
    // The lock needs a file of its own, because flock holds on to the opened file and each commit
    // puts a new file under the store's name.
    char *t_lock_path = t_error == 0 ? KyHostJoinPath(t_folder, "registry.lock") : nullptr;
    if (t_error == 0 && t_lock_path == nullptr) t_error = ENOMEM;
    if (t_error == 0) {
      t_store->lock_descriptor = open(t_lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (t_store->lock_descriptor < 0) t_error = errno;
    }
    // Waits until another writer closes its store. Only an interrupted wait is repeated; any other
    // error ends the loop through t_error.
    while (t_error == 0 && flock(t_store->lock_descriptor, LOCK_EX) != 0)
      if (errno != EINTR) t_error = errno;
    KyHostFree(t_lock_path);
  }
  // A writer loads only once it has the lock, so it starts from the last commit of the writer
  // before it.
  if (t_error == 0) t_error = LoadStore(t_path, *t_store);
  KyHostFree(t_path);

  if (t_error != 0) {
    // Frees whatever was parsed and gives back the lock; r_store is left unset.
    KyRegistryStoreClose(t_store);
    return t_error;
  }
  r_store = t_store;
  return 0;
}

int KyRegistryStoreCommit(KyRegistryStore *p_store) {
  if (!p_store->writable) return EBADF;
  if (!p_store->dirty) return 0;
  // The folder is chosen afresh, so the override and the environment must be the same as at
  // opening for the commit to replace the file that was read.
  const char *t_folder = KyRegistryStoreGetFolder();
  if (t_folder == nullptr) return ENOENT;
  char *t_path = KyHostJoinPath(t_folder, "registry");
  if (t_path == nullptr) return ENOMEM;

  Writer t_writer = {nullptr, 0, 0, false};
  // A failed serialisation is reported as ENOMEM, also when the size limit was the cause.
  int t_error =
      SerializeStore(*p_store, t_writer) ? ReplaceFile(t_folder, t_path, t_writer.bytes, t_writer.length) : ENOMEM;
  KyHostFree(t_writer.bytes);
  KyHostFree(t_path);
  // After a failure the store stays dirty, so the commit can be tried again.
  if (t_error == 0) p_store->dirty = false;
  return t_error;
}

// Key pointers, names and value data obtained from the store are dead after this.
void KyRegistryStoreClose(KyRegistryStore *p_store) {
  if (p_store == nullptr) return;
  for (uint32_t i = 0; i < kKyRegistryStoreRootCount; i++) FreeKeyContents(p_store->roots[i]);
  // Closing the descriptor releases the lock.
  if (p_store->lock_descriptor >= 0) close(p_store->lock_descriptor);
  KyHostFree(p_store);
}

KyRegistryStoreKey *KyRegistryStoreGetRoot(KyRegistryStore *p_store, KyRegistryStoreRoot p_root) {
  return p_root < kKyRegistryStoreRootCount ? &p_store->roots[p_root] : nullptr;
}

namespace {

// Walks a path, creating missing keys when asked.
int WalkPath(KyRegistryStore *p_store, KyRegistryStoreKey *p_parent, const char *p_path, uint32_t p_length,
             bool p_create, KyRegistryStoreKey *&r_key) {
  // One backslash at the end is ignored, so "Soft\" means "Soft". An empty path, or a lone
  // backslash, answers the parent itself.
  if (p_length != 0 && p_path[p_length - 1] == '\\') p_length -= 1;
  // A second "\" at the end would leave an empty last name.
  if (p_length != 0 && p_path[p_length - 1] == '\\') return EINVAL;
  KyRegistryStoreKey *t_key = p_parent;
  uint32_t t_at = 0;
  while (t_at < p_length) {
    uint32_t t_end = t_at;
    while (t_end < p_length && p_path[t_end] != '\\') t_end += 1;
    const char *t_name = p_path + t_at;
    uint32_t t_name_length = t_end - t_at;
    // Tested apart from the other name rules so that a long name gets its own error;
    // IsValidKeyName would turn it into EINVAL.
    if (t_name_length > kKyRegistryStoreMaxKeyName) return ENAMETOOLONG;
    // Also catches the empty names that a leading or doubled backslash gives.
    if (!IsValidKeyName(t_name, t_name_length)) return EINVAL;

    uint32_t t_index;
    if (LocateSubkey(t_key, t_name, t_name_length, t_index)) {
      t_key = t_key->subkeys[t_index];
    } else {
      if (!p_create) return ENOENT;
      // The same limit as in ReadKeyBody, so that a committed tree can be read back.
      if (DepthOf(t_key) >= kKyRegistryStoreMaxDepth) return ENAMETOOLONG;
      // t_key is both the parent, passed by value, and the result; InsertSubkey works from its own
      // copy of the parent, so the overwrite does not disturb it.
      int t_error = InsertSubkey(t_key, t_index, t_name, t_name_length, t_key);
      if (t_error != 0) return t_error;
      // Set for each new key at once: when a later name in the path fails, the keys made before it
      // stay in the tree.
      p_store->dirty = true;
    }
    // Steps over the separator. After the last name this is p_length + 1, which ends the loop.
    t_at = t_end + 1;
  }
  r_key = t_key;
  return 0;
}

}  // namespace

int KyRegistryStoreFindKey(KyRegistryStoreKey *p_parent, const char *p_path, uint32_t p_length,
                           KyRegistryStoreKey *&r_key) {
  // The store can be null because the walk touches it only when it creates a key.
  return WalkPath(nullptr, p_parent, p_path, p_length, false, r_key);
}

int KyRegistryStoreCreateKey(KyRegistryStore *p_store, KyRegistryStoreKey *p_parent, const char *p_path,
                             uint32_t p_length, KyRegistryStoreKey *&r_key) {
  if (!p_store->writable) return EBADF;
  return WalkPath(p_store, p_parent, p_path, p_length, true, r_key);
}

// Takes a single name, not a path, and refuses a key that still has subkeys. The key's values go
// with it, and pointers to it are dead afterwards.
int KyRegistryStoreDeleteSubkey(KyRegistryStore *p_store, KyRegistryStoreKey *p_parent, const char *p_name,
                                uint32_t p_length) {
  if (!p_store->writable) return EBADF;
  uint32_t t_index;
  if (!LocateSubkey(p_parent, p_name, p_length, t_index)) return ENOENT;
  KyRegistryStoreKey *t_key = p_parent->subkeys[t_index];
  if (t_key->subkey_count != 0) return ENOTEMPTY;
  FreeKey(t_key);
  // Closes the gap over the freed pointer: deleting index 1 of 4 moves two pointers down.
  memmove(p_parent->subkeys + t_index, p_parent->subkeys + t_index + 1,
          sizeof(KyRegistryStoreKey *) * (p_parent->subkey_count - t_index - 1));
  p_parent->subkey_count -= 1;
  p_store->dirty = true;
  return 0;
}

// Null for a root, whose name KyRegistryStoreRootName gives instead.
const char *KyRegistryStoreKeyGetName(const KyRegistryStoreKey *p_key) { return p_key->name; }

KyRegistryStoreKey *KyRegistryStoreKeyGetParent(const KyRegistryStoreKey *p_key) { return p_key->parent; }

uint32_t KyRegistryStoreKeyCountSubkeys(const KyRegistryStoreKey *p_key) { return p_key->subkey_count; }

// Indexes follow the caseless order and shift when a subkey is added or deleted, which matters to
// a caller that changes the key while listing it.
KyRegistryStoreKey *KyRegistryStoreKeyGetSubkey(const KyRegistryStoreKey *p_key, uint32_t p_index) {
  return p_index < p_key->subkey_count ? p_key->subkeys[p_index] : nullptr;
}

// r_data points into the tree and is not a copy: it lasts until the value is set again or deleted,
// or its key or store goes. On ENOENT the results are left as they were.
int KyRegistryStoreQueryValue(const KyRegistryStoreKey *p_key, const char *p_name, uint32_t p_length, uint32_t &r_type,
                              const uint8_t *&r_data, uint32_t &r_data_length) {
  uint32_t t_index;
  if (!LocateValue(p_key, p_name, p_length, t_index)) return ENOENT;
  r_type = p_key->values[t_index].type;
  r_data = p_key->values[t_index].data;
  r_data_length = p_key->values[t_index].data_length;
  return 0;
}

int KyRegistryStoreSetValue(KyRegistryStore *p_store, KyRegistryStoreKey *p_key, const char *p_name, uint32_t p_length,
                            uint32_t p_type, const void *p_data, uint32_t p_data_length) {
  if (!p_store->writable) return EBADF;
  if (p_length > kKyRegistryStoreMaxValueName) return ENAMETOOLONG;
  if (!IsValidValueName(p_name, p_length)) return EINVAL;

  uint32_t t_index;
  if (!LocateValue(p_key, p_name, p_length, t_index)) {
    int t_error = AppendValue(p_key, p_name, p_length, p_type, p_data, p_data_length);
    if (t_error == 0) p_store->dirty = true;
    return t_error;
  }
  // Replaced in place, so the value keeps its place and its name's case.
  KyRegistryStoreValue &t_value = p_key->values[t_index];
  // The new block is filled before the old one is freed, so ENOMEM leaves the old value whole and
  // p_data may even point into it.
  uint8_t *t_data = static_cast<uint8_t *>(KyHostMalloc(p_data_length == 0 ? 1 : p_data_length));
  if (t_data == nullptr) return ENOMEM;
  if (p_data_length != 0) memcpy(t_data, p_data, p_data_length);
  KyHostFree(t_value.data);
  t_value.data = t_data;
  t_value.data_length = p_data_length;
  t_value.type = p_type;
  p_store->dirty = true;
  return 0;
}

int KyRegistryStoreDeleteValue(KyRegistryStore *p_store, KyRegistryStoreKey *p_key, const char *p_name,
                               uint32_t p_length) {
  if (!p_store->writable) return EBADF;
  uint32_t t_index;
  if (!LocateValue(p_key, p_name, p_length, t_index)) return ENOENT;
  KyHostFree(p_key->values[t_index].name);
  KyHostFree(p_key->values[t_index].data);
  // Moves the later values down by one, which keeps them in the order they were first set.
  memmove(p_key->values + t_index, p_key->values + t_index + 1,
          sizeof(KyRegistryStoreValue) * (p_key->value_count - t_index - 1));
  p_key->value_count -= 1;
  p_store->dirty = true;
  return 0;
}
