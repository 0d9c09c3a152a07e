// The name table.
//
// Invariants:
// - A bucket chain is a sequence of groups; a group is a key followed
//   directly by its variants (records whose key is that key). New keys go to
//   the head of their chain, new variants directly behind their key.
// - Every record of a group shares the key's caseless hash, so a group always
//   lives in one bucket and moves between buckets as a whole.
// - A variant holds one reference on its key, so a key outlives its variants
//   and is never unlinked while a variant still follows it.
// - Kynamecount counts keys; the empty name is a key like any other.
#include "core/names.h"

#include "core/cstring.h"
#include "core/memory.h"
#include "platform/host/charclass.h"

struct KyName {
  uint32_t references;
  KyName *next;
  KyName *key;
  char *chars;
  uint32_t length;
  uint32_t hash;
};

KyName **Kynamebuckets;
uint32_t Kynamecapacity;
uint32_t Kynamecount;
KyName *Kyemptyname;

#define KY_NAME(identifier, text) KyName *Kyname_##identifier;
#include "core/names.def"
#undef KY_NAME

namespace {

constexpr uint32_t kInitialCapacity = 1024;

struct PredefinedName {
  KyName **slot;
  const char *text;
};

const PredefinedName kPredefinedNames[] = {
#define KY_NAME(identifier, text) {&Kyname_##identifier, text},
#include "core/names.def"
#undef KY_NAME
};

static_assert(sizeof(kPredefinedNames) / sizeof(kPredefinedNames[0]) == kKyPredefinedNameCount,
              "one slot per predefined name");
static_assert(kKyPredefinedNameCount == 174, "the engine relies on exactly these names");

// Length 0 may come with a null pointer; the byte helpers are not asked then.
bool CharsEqualCaseless(const char *p_left, const char *p_right, uint32_t p_length) {
  return p_length == 0 || KyMemoryCompareCaseless(p_left, p_right, p_length) == 0;
}

bool CharsEqualExact(const char *p_left, const char *p_right, uint32_t p_length) {
  return p_length == 0 || KyMemoryEqual(p_left, p_right, p_length);
}

KyName *&BucketOf(uint32_t p_hash) { return Kynamebuckets[p_hash & (Kynamecapacity - 1)]; }

// The last record of the group that p_key starts.
KyName *GroupEnd(KyName *p_key) {
  KyName *t_last = p_key;
  while (t_last->next != nullptr && t_last->next->key == p_key) t_last = t_last->next;
  return t_last;
}

KyName *FindKey(uint32_t p_hash, const char *p_chars, uint32_t p_length) {
  for (KyName *t_key = BucketOf(p_hash); t_key != nullptr; t_key = GroupEnd(t_key)->next)
    if (t_key->hash == p_hash && t_key->length == p_length && CharsEqualCaseless(t_key->chars, p_chars, p_length))
      return t_key;
  return nullptr;
}

KyName *FindInGroup(KyName *p_key, const char *p_chars, uint32_t p_length) {
  for (KyName *t_name = p_key; t_name != nullptr && t_name->key == p_key; t_name = t_name->next)
    if (t_name->length == p_length && CharsEqualExact(t_name->chars, p_chars, p_length)) return t_name;
  return nullptr;
}

KyName *Find(const char *p_chars, uint32_t p_length, bool p_caseless) {
  if (Kynamebuckets == nullptr) return nullptr;
  KyName *t_key = FindKey(KyNameComputeHash(p_chars, p_length), p_chars, p_length);
  if (t_key == nullptr || p_caseless) return t_key;
  return FindInGroup(t_key, p_chars, p_length);
}

// Groups that now hash to the upper half move there as a whole; those that
// stay keep their place in the chain.
bool Grow() {
  uint32_t t_old_capacity = Kynamecapacity;
  if (t_old_capacity > UINT32_MAX / 2) return false;
  uint32_t t_new_capacity = t_old_capacity * 2;
  KyName **t_buckets;
  if (!KyMemoryReallocate(Kynamebuckets, t_new_capacity * sizeof(KyName *), t_buckets)) return false;
  KyMemoryClear(t_buckets + t_old_capacity, t_old_capacity * sizeof(KyName *));
  Kynamebuckets = t_buckets;
  Kynamecapacity = t_new_capacity;

  for (uint32_t i = 0; i < t_old_capacity; i++) {
    KyName **t_link = &Kynamebuckets[i];
    while (*t_link != nullptr) {
      KyName *t_key = *t_link;
      KyName *t_last = GroupEnd(t_key);
      uint32_t t_target = t_key->hash & (t_new_capacity - 1);
      if (t_target == i) {
        t_link = &t_last->next;
        continue;
      }
      *t_link = t_last->next;
      t_last->next = Kynamebuckets[t_target];
      Kynamebuckets[t_target] = t_key;
    }
  }
  return true;
}

void Shrink() {
  uint32_t t_half = Kynamecapacity / 2;
  for (uint32_t i = t_half; i < Kynamecapacity; i++) {
    while (Kynamebuckets[i] != nullptr) {
      KyName *t_key = Kynamebuckets[i];
      KyName *t_last = GroupEnd(t_key);
      Kynamebuckets[i] = t_last->next;
      KyName *&t_target = Kynamebuckets[t_key->hash & (t_half - 1)];
      t_last->next = t_target;
      t_target = t_key;
    }
  }
  // Every group now lies in the lower half; should the smaller block not be
  // had, the larger one serves as well.
  KyName **t_buckets;
  if (KyMemoryReallocate(Kynamebuckets, t_half * sizeof(KyName *), t_buckets)) Kynamebuckets = t_buckets;
  Kynamecapacity = t_half;
}

// Answers false when the record is not in the current table: a name that
// outlived its table (held past KyNameTableFinalize) must not touch the next
// one.
bool Unlink(KyName *p_name) {
  if (Kynamebuckets == nullptr) return false;
  KyName **t_link = &BucketOf(p_name->hash);
  while (*t_link != nullptr && *t_link != p_name) t_link = &(*t_link)->next;
  if (*t_link == nullptr) return false;
  *t_link = p_name->next;
  return true;
}

bool MakeRecord(const char *p_chars, uint32_t p_length, uint32_t p_hash, KyName *&r_name) {
  KyName *t_block;
  if (!KyMemoryNew(sizeof(KyName), t_block)) return false;
  KyOwnedBlock<KyName> t_name(t_block);
  char *t_chars;
  if (!KyMemoryAllocate(size_t(p_length) + 1, t_chars)) return false;
  if (p_length != 0) KyMemoryCopy(t_chars, p_chars, p_length);
  t_chars[p_length] = '\0';
  t_name->references = 1;
  t_name->chars = t_chars;
  t_name->length = p_length;
  t_name->hash = p_hash;
  // From here its references own it: the last release frees it.
  r_name = t_name.release();
  return true;
}

void FreeRecord(KyName *p_name) {
  if (p_name == Kyemptyname) Kyemptyname = nullptr;
  KyMemoryFree(p_name->chars);
  KyMemoryFree(p_name);
}

}  // namespace

uint32_t KyNameComputeHash(const char *p_chars, uint32_t p_length) {
  uint32_t t_hash = 0;
  // KyCharFold lowers exactly the bytes the native table flags as upper case.
  for (uint32_t i = 0; i < p_length; i++) t_hash = t_hash * 9 + KyCharFold(uint8_t(p_chars[i]));
  return t_hash;
}

bool KyNameCreateWithChars(const char *p_chars, uint32_t p_length, KyName *&r_name) {
  if (p_length == 0 && Kyemptyname != nullptr) {
    Kyemptyname->references++;
    r_name = Kyemptyname;
    return true;
  }
  // Creating before the table exists is a caller's fault; refuse it rather
  // than index a missing array.
  if (Kynamebuckets == nullptr) return false;

  uint32_t t_hash = KyNameComputeHash(p_chars, p_length);
  KyName *t_key = FindKey(t_hash, p_chars, p_length);
  if (t_key != nullptr) {
    KyName *t_found = FindInGroup(t_key, p_chars, p_length);
    if (t_found != nullptr) {
      t_found->references++;
      r_name = t_found;
      return true;
    }
  }

  KyName *t_name;
  if (!MakeRecord(p_chars, p_length, t_hash, t_name)) return false;

  if (t_key != nullptr) {
    t_name->key = t_key;
    t_name->next = t_key->next;
    t_key->next = t_name;
    t_key->references++;
  } else {
    if (Kynamecount >= Kynamecapacity && !Grow()) {
      FreeRecord(t_name);
      return false;
    }
    KyName *&t_head = BucketOf(t_hash);
    t_name->key = t_name;
    t_name->next = t_head;
    t_head = t_name;
    Kynamecount++;
  }
  r_name = t_name;
  return true;
}

bool KyNameCreateWithCString(const char *p_string, KyName *&r_name) {
  return KyNameCreateWithChars(p_string, KyCStringLength(p_string), r_name);
}

bool KyNameCreateWithSlice(const KyStringSlice &p_slice, KyName *&r_name) {
  return KyNameCreateWithChars(p_slice.chars, p_slice.length, r_name);
}

KyName *KyNameLookupWithChars(const char *p_chars, uint32_t p_length, bool p_caseless) {
  return Find(p_chars, p_length, p_caseless);
}

KyName *KyNameLookupWithCString(const char *p_string, bool p_caseless) {
  return Find(p_string, KyCStringLength(p_string), p_caseless);
}

KyName *KyNameLookupWithSlice(const KyStringSlice &p_slice, bool p_caseless) {
  return Find(p_slice.chars, p_slice.length, p_caseless);
}

bool KyNameRetain(KyName *p_name, KyName *&r_name) {
  if (p_name != nullptr) p_name->references++;
  r_name = p_name;
  return true;
}

void KyNameRelease(KyName *p_name) {
  if (p_name == nullptr) return;
  if (--p_name->references != 0) return;

  bool t_was_linked = Unlink(p_name);
  if (p_name->key == p_name) {
    if (t_was_linked) {
      Kynamecount--;
      if (Kynamecapacity > kInitialCapacity && Kynamecount * 16 / Kynamecapacity < 5) Shrink();
    }
  } else {
    KyNameRelease(p_name->key);
  }
  FreeRecord(p_name);
}

KyName *KyNameGetKey(KyName *p_name) { return p_name->key; }

const char *KyNameGetCString(KyName *p_name) { return p_name->chars; }

// The terminating NUL answers for every index past the text.
char KyNameGetCharAtIndex(KyName *p_name, uint32_t p_index) {
  return p_index < p_name->length ? p_name->chars[p_index] : '\0';
}

bool KyNameIsEmpty(KyName *p_name) { return p_name->length == 0; }

KyStringSlice KyNameGetSlice(KyName *p_name) { return KyStringSliceMake(p_name->chars, p_name->length); }

uint32_t KyNameGetLength(KyName *p_name) { return p_name->length; }

uint32_t KyNameGetHash(KyName *p_name) { return p_name->hash; }

uint32_t KyNameGetReferenceCount(KyName *p_name) { return p_name->references; }

KyName *KyNameGetNextInChain(KyName *p_name) { return p_name->next; }

bool KyNameIsEqualTo(KyName *p_left, KyName *p_right, bool p_caseless) {
  if (p_left == p_right) return true;
  return p_caseless && p_left != nullptr && p_right != nullptr && p_left->key == p_right->key;
}

bool KyNameIsEqualToCString(KyName *p_name, const char *p_string) {
  uint32_t t_length = KyCStringLength(p_string);
  return p_name->length == t_length && CharsEqualCaseless(p_name->chars, p_string, t_length);
}

bool KyNameIsEqualToSlice(KyName *p_name, const KyStringSlice &p_slice) {
  return p_name->length == p_slice.length && CharsEqualCaseless(p_name->chars, p_slice.chars, p_slice.length);
}

bool KyNameTableInitialize() {
  // A second initialisation keeps the live table: starting a fresh bucket
  // array would strand every name still linked into the old one.
  if (Kynamebuckets != nullptr) {
    if (Kyemptyname != nullptr) Kyemptyname->references++;
    return true;
  }
  KyName **t_buckets;
  if (!KyMemoryNewArray(kInitialCapacity, t_buckets)) return false;
  Kynamebuckets = t_buckets;
  Kynamecapacity = kInitialCapacity;
  Kynamecount = 0;
  if (Kyemptyname != nullptr) {
    Kyemptyname->references++;
    return true;
  }
  KyName *t_empty;
  if (!KyNameCreateWithChars(nullptr, 0, t_empty)) {
    KyMemoryFree(Kynamebuckets);
    Kynamebuckets = nullptr;
    Kynamecapacity = 0;
    return false;
  }
  Kyemptyname = t_empty;
  return true;
}

void KyNameTableFinalize() {
  KyNameRelease(Kyemptyname);
  Kyemptyname = nullptr;
  // Names still held elsewhere stay allocated: the process is ending.
  KyMemoryFree(Kynamebuckets);
  Kynamebuckets = nullptr;
  Kynamecapacity = 0;
  Kynamecount = 0;
}

bool KyNamesInitialize() {
  for (uint32_t i = 0; i < kKyPredefinedNameCount; i++) {
    if (!KyNameCreateWithCString(kPredefinedNames[i].text, *kPredefinedNames[i].slot)) {
      for (uint32_t j = 0; j < i; j++) {
        KyNameRelease(*kPredefinedNames[j].slot);
        *kPredefinedNames[j].slot = nullptr;
      }
      return false;
    }
  }
  return true;
}

void KyNamesFinalize() {
  for (const PredefinedName &t_entry : kPredefinedNames) {
    KyNameRelease(*t_entry.slot);
    *t_entry.slot = nullptr;
  }
}

KyName *KyNamesGetPredefined(uint32_t p_index) {
  return p_index < kKyPredefinedNameCount ? *kPredefinedNames[p_index].slot : nullptr;
}
