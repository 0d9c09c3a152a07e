// Variable values. The storage is a tagged union: text storage (buffer,
// capacity, slice, number) for every format but array, a KyArray for array.
// Deep copies are built in a temporary and swapped in, so a source that lies
// inside the destination (a = a, a[1] = a) is read whole before anything of
// the destination is freed.
#include "core/variable_value.h"

#include <cstring>
#include <new>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/object_stream.h"
#include "core/text_watch.h"
#include "core/typed_io.h"

namespace {

const KyStringSlice kEmptyText = {"", 0};

// Half-open test: the start counts as inside, the end does not, so a length of 0 contains nothing.
// The addresses are compared as integers because ordering pointers into unrelated blocks with <
// has no defined result.
bool InRange(const char *p_pointer, const char *p_start, uint32_t p_length) {
  if (p_pointer == nullptr || p_start == nullptr) return false;
  uintptr_t t_pointer = reinterpret_cast<uintptr_t>(p_pointer);
  uintptr_t t_start = reinterpret_cast<uintptr_t>(p_start);
  return t_pointer >= t_start && t_pointer < t_start + p_length;
}

// A key that may point into text about to be freed: copied when it does.
struct SafeKey {
  // The key to use once take has returned true. It points either at the caller's chars or at the
  // copy below, so it must not be used after this object is gone.
  KyStringSlice slice;
  char *copy = nullptr;

  // p_buffer and p_capacity describe the block about to be freed. A key outside it is used as it
  // stands, which avoids an allocation in the usual case; false means the copy could not be
  // allocated.
  bool take(const KyStringSlice &p_key, const char *p_buffer, uint32_t p_capacity) {
    slice = p_key;
    if (p_key.length == 0 || !InRange(p_key.chars, p_buffer, p_capacity)) return true;
    if (!KyMemoryAllocateCopy(p_key.chars, p_key.length, reinterpret_cast<void *&>(copy))) return false;
    slice.chars = copy;
    return true;
  }
  ~SafeKey() { KyMemoryFree(copy); }
};

// The block for text growing to p_needed bytes: rounded up, with as much
// again to spare (half as much past 256 KB) when the text had a block
// already, so a text that keeps growing is copied a bounded number of times
// per byte.
uint64_t GrowthSize(uint64_t p_needed, bool p_had_buffer) {
  // Rounds to the next multiple of 16 above p_needed, so there is at least one spare byte. For 100
  // this gives 112, and 224 when the text had a block; for 300000 it gives 300016, and 450024 with
  // a block.
  uint64_t t_size = (p_needed + 16) & ~static_cast<uint64_t>(15);
  if (p_had_buffer) t_size += t_size < 262140 ? t_size : t_size / 2;
  // Callers store the result in a 32-bit capacity. Needing 0xC0000000 with a block would come to
  // 0x120000018, so the spare is dropped and the exact size is returned.
  if (t_size > 0xFFFFFFF0u) t_size = p_needed;
  return t_size;
}

}  // namespace

// The object is constructed in place inside a KyMemoryAllocate block, so it has to be released
// with KyVariableValueFree and not with delete. r_value is left untouched when the allocation
// fails.
bool KyVariableValueCreate(KyVariableValue *&r_value) {
  void *t_block;
  if (!KyMemoryAllocate(sizeof(KyVariableValue), t_block)) return false;
  r_value = new (t_block) KyVariableValue;
  return true;
}

// Undoes KyVariableValueCreate: the destructor releases the text or table first, then the block
// that held the object goes. Null is accepted and does nothing.
void KyVariableValueFree(KyVariableValue *p_value) {
  if (p_value == nullptr) return;
  p_value->~KyVariableValue();
  KyMemoryFree(p_value);
}

// ---------------------------------------------------------------------------
// Storage

KyVariableValue::KyVariableValue() : m_format(kKyValueFormatEmpty), m_flags(0) {
  m_storage.text.buffer = nullptr;
  m_storage.text.capacity = 0;
  m_storage.text.string = kEmptyText;
  m_storage.text.number = 0;
}

// The one process-wide record of lent text, initially holding none. lend() fills it in when a
// context borrows a value's buffer, and the methods below call KyTextWatchTouch on a buffer before
// they change or release it.
KyTextWatch Kytextwatch = {nullptr, nullptr, 0, nullptr};

KyVariableValue::~KyVariableValue() { freestorage(); }

// Releases whatever the tag says is held and returns the union to an empty text storage. The text
// fields are rewritten even after an array, because other code relies on them being valid whenever
// the format is not array. m_flags is left alone.
void KyVariableValue::freestorage() {
  // Must come before the release, while the buffer pointer can still be read and still names a
  // live block.
  KyTextWatchTouch(getbufferpointer());
  if (m_format == kKyValueFormatArray) {
    m_storage.array.free();
  } else if (m_storage.text.buffer != nullptr) {
    KyMemoryFree(m_storage.text.buffer);
  }
  m_storage.text.buffer = nullptr;
  m_storage.text.capacity = 0;
  m_storage.text.string = kEmptyText;
  m_storage.text.number = 0;
  m_format = kKyValueFormatEmpty;
}

// Points the text storage at a block and a slice without freeing what was there, so callers
// release or detach the old buffer first. The union must already be in its text form. A null
// p_buffer with capacity 0 means the text is borrowed. Neither the format nor the number is set
// here; callers do that afterwards.
void KyVariableValue::settextstorage(char *p_buffer, uint32_t p_capacity, const char *p_chars, uint32_t p_length) {
  KyTextWatchTouch(getbufferpointer());
  KyTextWatchTouch(p_buffer);
  text().buffer = p_buffer;
  text().capacity = p_capacity;
  text().string = KyStringSliceMake(p_length != 0 ? p_chars : "", p_length);
}

// Discards the present contents and constructs an empty KyArray over the text fields. With 0
// buckets no table is created yet, so the call cannot fail. If create fails, the value is already
// an array and its old contents are gone. Any slice into the old text is dead after this call.
bool KyVariableValue::makearray(uint32_t p_buckets) {
  freestorage();
  new (&m_storage.array) KyArray;
  m_format = kKyValueFormatArray;
  return p_buckets == 0 || array().create(p_buckets);
}

// ---------------------------------------------------------------------------
// Queries

bool KyVariableValue::isempty() const {
  // Judged by text, not by number: a number 0 is not empty, and neither is an array without
  // elements. A value with both forms is empty when its text is, whatever its number.
  if (m_format == kKyValueFormatEmpty) return true;
  if (m_format == kKyValueFormatString || m_format == kKyValueFormatBoth) return text().string.length == 0;
  return false;
}

// Reads the value as a number without converting it, unlike tonumber. Empty values and empty text
// give 0 and succeed; other text succeeds only if it parses, with the context deciding whether
// octal notation is honoured.
bool KyVariableValue::getnumber(const KyEvalContext &p_context, double &r_number) const {
  switch (m_format) {
    case kKyValueFormatNumber:
    case kKyValueFormatBoth:
      r_number = text().number;
      return true;
    case kKyValueFormatString:
      if (text().string.length == 0) {
        r_number = 0;
        return true;
      }
      return KyNumberParseReal(text().string, r_number, p_context.getconvertoctals());
    case kKyValueFormatArray:
      // An array reads as 0 but is no number: arithmetic must not replace a
      // nested array by a number.
      r_number = 0;
      return false;
    default:
      r_number = 0;
      return true;
  }
}

// Searches the whole nested tree by address, not by equal contents, and a value counts as
// containing itself. The array operations below use it to find operands that overlap, where
// changing one would disturb the other.
bool KyVariableValue::contains(const KyVariableValue *p_value) const {
  if (p_value == this) return true;
  if (m_format != kKyValueFormatArray) return false;
  const KyArray &t_array = array();
  for (uint32_t i = 0; i < t_array.getcapacity(); i++)
    for (const KyArrayEntry *t_entry = t_array.getbucket(i); t_entry != nullptr; t_entry = t_entry->next)
      if (t_entry->value.contains(p_value)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Setters

void KyVariableValue::destroy() { freestorage(); }

void KyVariableValue::clear() { freestorage(); }

// Differs from clear in the tag: the format becomes string, where clear leaves it empty.
void KyVariableValue::setemptystring() {
  freestorage();
  m_format = kKyValueFormatString;
}

bool KyVariableValue::setnewarray(uint32_t p_buckets) { return makearray(p_buckets); }

// Borrows the chars without copying them, so they must outlive their use here. They must not lie
// in this value's own storage either, since that is freed before the slice is recorded.
void KyVariableValue::setstaticstring(const KyStringSlice &p_slice) {
  freestorage();
  settextstorage(nullptr, 0, p_slice.chars, p_slice.length);
  m_format = kKyValueFormatString;
}

// The number is written last because setstaticstring goes through freestorage, which resets it to
// 0.
void KyVariableValue::setstaticstringandnumber(const KyStringSlice &p_slice, double p_number) {
  setstaticstring(p_slice);
  text().number = p_number;
  m_format = kKyValueFormatBoth;
}

void KyVariableValue::setnumberslow(double p_number) {
  freestorage();
  text().number = p_number;
  m_format = kKyValueFormatNumber;
}

// Takes ownership of p_block, which must come from the KyMemory allocator since freestorage will
// later release it there. The capacity is set to the text length, so no spare room is assumed even
// if the block is larger. A null block gives an empty string.
void KyVariableValue::adoptbuffer(char *p_block, uint32_t p_length) {
  KyTextWatchTouch(getbufferpointer());
  KyTextWatchTouch(p_block);
  // When the block handed in is already this value's own buffer, it is detached first; otherwise
  // freestorage would free the text being adopted.
  if (m_format != kKyValueFormatArray && p_block == text().buffer) text().buffer = nullptr;
  freestorage();
  settextstorage(p_block, p_block != nullptr ? p_length : 0, p_block, p_block != nullptr ? p_length : 0);
  m_format = kKyValueFormatString;
}

// Copies the slice into the own buffer, reusing it when it is large enough. The result is a plain
// string, so any number held before no longer counts. On failure the value becomes an empty string
// and the call returns false.
bool KyVariableValue::setstring(const KyStringSlice &p_slice) {
  KyTextWatchTouch(getbufferpointer());
  if (m_format == kKyValueFormatArray) {
    if (p_slice.length == 0) {
      setemptystring();
      return true;
    }
    // Copied before the array goes: the text may lie inside it.
    char *t_block;
    if (!KyMemoryAllocate(p_slice.length, t_block)) {
      setemptystring();
      return false;
    }
    memcpy(t_block, p_slice.chars, p_slice.length);
    adoptbuffer(t_block, p_slice.length);
    return true;
  }
  TextStorage &t_text = text();
  // A slice lying inside the own buffer can never be longer than the capacity, so it never reaches
  // the reallocation that could move the block from under it.
  if (t_text.capacity < p_slice.length) {
    char *t_block;
    if (!KyMemoryReallocate(t_text.buffer, p_slice.length, t_block)) {
      t_text.string = kEmptyText;
      m_format = kKyValueFormatString;
      return false;
    }
    t_text.buffer = t_block;
    t_text.capacity = p_slice.length;
  }
  // Without a buffer the capacity is 0, so only an empty slice gets this far and there is nothing
  // to copy.
  if (t_text.buffer == nullptr) {
    t_text.string = kEmptyText;
  } else {
    // memmove because the slice may be part of the very buffer it is written to, as when a value
    // is set to a piece of its own text.
    if (p_slice.length != 0) memmove(t_text.buffer, p_slice.chars, p_slice.length);
    t_text.string = KyStringSliceMake(t_text.buffer, p_slice.length);
  }
  m_format = kKyValueFormatString;
  return true;
}

// The text goes first: setstring marks the value as a plain string, and the number and the
// combined format are added once it has succeeded.
bool KyVariableValue::setstringandnumber(const KyStringSlice &p_slice, double p_number) {
  if (!setstring(p_slice)) return false;
  text().number = p_number;
  m_format = kKyValueFormatBoth;
  return true;
}

// Keeps a text beside the number, but the format is number, so the tag does not vouch for that
// text: copyfrom drops it and tostring formats the number afresh. The block has one extra byte for
// the terminator, so "12" takes a capacity of 3 with a length of 2. A null p_text counts as empty.
bool KyVariableValue::setnumberwithtext(const char *p_text, double p_number) {
  uint32_t t_length = p_text != nullptr ? static_cast<uint32_t>(strlen(p_text)) : 0;
  char *t_block;
  // Allocated and filled before freestorage, so p_text may lie in the old buffer, and a failed
  // allocation leaves the value unchanged.
  if (!KyMemoryAllocate(static_cast<size_t>(t_length) + 1, t_block)) return false;
  if (t_length != 0) memcpy(t_block, p_text, t_length);
  t_block[t_length] = '\0';
  freestorage();
  settextstorage(t_block, t_length + 1, t_block, t_length);
  text().number = p_number;
  m_format = kKyValueFormatNumber;
  return true;
}

// Swaps contents by moving the raw bytes of the union, so nothing is allocated and it cannot fail.
// Buffers and tables keep their addresses and merely change owner. m_flags is not swapped: flags
// belong to the variable, not to its contents.
void KyVariableValue::exchange(KyVariableValue &x_other) {
  KyTextWatchTouch(getbufferpointer());
  KyTextWatchTouch(x_other.getbufferpointer());
  if (&x_other == this) return;
  alignas(Storage) unsigned char t_bytes[sizeof(Storage)];
  memcpy(t_bytes, static_cast<void *>(&m_storage), sizeof(Storage));
  memcpy(static_cast<void *>(&m_storage), static_cast<void *>(&x_other.m_storage), sizeof(Storage));
  memcpy(static_cast<void *>(&x_other.m_storage), t_bytes, sizeof(Storage));
  uint8_t t_format = m_format;
  m_format = x_other.m_format;
  x_other.m_format = t_format;
}

// Same as assign, except that the flags of this value are cleared as well, even if the copy then
// fails.
bool KyVariableValue::copy(const KyVariableValue &p_other) {
  m_flags = 0;
  return copyfrom(p_other);
}

// On success the destination owns everything it holds, since borrowed text is copied into a new
// block. If memory runs out, the destination is emptied and false is returned; it does not keep
// its old value. Copying a value to itself does nothing.
bool KyVariableValue::copyfrom(const KyVariableValue &p_other) {
  if (&p_other == this) return true;
  KyVariableValue t_copy;
  switch (p_other.m_format) {
    case kKyValueFormatArray:
      // A fresh temporary holds no buffer, so the array can be constructed over its text fields
      // without releasing anything. The tag is set before the copy so that a half-copied table is
      // freed by the temporary's destructor.
      new (&t_copy.m_storage.array) KyArray;
      t_copy.m_format = kKyValueFormatArray;
      if (!t_copy.array().copy(p_other.array())) {
        freestorage();
        return false;
      }
      break;
    case kKyValueFormatString:
    case kKyValueFormatBoth: {
      KyStringSlice t_source = p_other.text().string;
      if (t_source.length != 0) {
        char *t_block;
        if (!KyMemoryAllocate(t_source.length, t_block)) {
          freestorage();
          return false;
        }
        memcpy(t_block, t_source.chars, t_source.length);
        t_copy.settextstorage(t_block, t_source.length, t_block, t_source.length);
      }
      // A plain string gets 0 here, because its number field may be left over from an earlier
      // format.
      t_copy.text().number = p_other.m_format == kKyValueFormatBoth ? p_other.text().number : 0;
      t_copy.m_format = p_other.m_format;
      break;
    }
    case kKyValueFormatNumber:
      t_copy.text().number = p_other.text().number;
      t_copy.m_format = kKyValueFormatNumber;
      break;
    default:
      break;
  }
  // The old storage goes with the temporary.
  exchange(t_copy);
  return true;
}

bool KyVariableValue::assign(const KyVariableValue &p_other) { return copyfrom(p_other); }

// ---------------------------------------------------------------------------
// Conversions

bool KyVariableValue::tostring(const KyEvalContext &p_context) {
  KyTextWatchTouch(getbufferpointer());
  switch (m_format) {
    case kKyValueFormatEmpty:
      setemptystring();
      return true;
    case kKyValueFormatArray:
      setemptystring();
      return true;
    case kKyValueFormatNumber:
    case kKyValueFormatBoth: {
      // Formatted in a shared scratch block, then kept at its own length: a
      // table of a million numbers must not hold a million 384-byte blocks.
      static char *s_scratch = nullptr;
      static uint32_t s_scratch_capacity = 0;
      TextStorage &t_text = text();
      uint32_t t_length = KyNumberFormat(s_scratch, s_scratch_capacity, t_text.number,
                                         p_context.getnumberformatwidth(), p_context.getnumberformattrailing(),
                                         p_context.getnumberformatforce());
      // Failure is reported by what is left: a value with both forms still has its earlier text
      // and counts as converted, while a bare number has no text to offer and returns false.
      if (t_length == 0) return m_format == kKyValueFormatBoth;  // out of memory: as it was
      // The buffer is replaced only when it is too small, by a block of exactly the formatted
      // length: a 4-character result in a value without a buffer takes 4 bytes. The new block is
      // obtained before the old one is freed, so running out of memory leaves the value intact.
      if (t_text.capacity < t_length) {
        char *t_block;
        if (!KyMemoryAllocate(t_length, t_block)) return m_format == kKyValueFormatBoth;
        KyMemoryFree(t_text.buffer);
        t_text.buffer = t_block;
        t_text.capacity = t_length;
      }
      memcpy(t_text.buffer, s_scratch, t_length);
      t_text.string = KyStringSliceMake(t_text.buffer, t_length);
      m_format = kKyValueFormatBoth;
      return true;
    }
    default:
      return true;
  }
}

// Converts in place. Empty values, empty text and arrays become 0. Text that parses keeps its text
// and gains the number, so it need not be parsed again; text that does not parse is left unchanged
// and gives false.
bool KyVariableValue::tonumber(const KyEvalContext &p_context) {
  switch (m_format) {
    case kKyValueFormatEmpty:
    case kKyValueFormatArray:
      setnumber(0);
      return true;
    case kKyValueFormatString: {
      double t_number = 0;
      if (text().string.length == 0) {
        setnumber(0);
        return true;
      }
      if (!KyNumberParseReal(text().string, t_number, p_context.getconvertoctals())) return false;
      text().number = t_number;
      m_format = kKyValueFormatBoth;
      return true;
    }
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------
// Text buffer access

bool KyVariableValue::appendtext(const KyStringSlice &p_slice) {
  KyTextWatchTouch(getbufferpointer());
  if (!hasstring()) {
    // There is no caller's context here, so numbers are converted with the settings of a
    // default-constructed one. append avoids this by converting with its own context first.
    KyEvalContext t_defaults;
    tostring(t_defaults);
  }
  if (p_slice.length == 0) return true;
  TextStorage &t_text = text();
  uint64_t t_needed = static_cast<uint64_t>(t_text.string.length) + p_slice.length;
  // The sum is taken in 64 bits so that it cannot wrap. The limit also keeps the size from
  // GrowthSize within the 32-bit capacity.
  if (t_needed > 0xFFFF0000u) return false;
  // Having a buffer is not enough: the text may be borrowed while an unused buffer stands beside
  // it, and then the buffer does not hold the text to extend.
  bool t_in_place = t_text.buffer != nullptr && t_text.string.chars == t_text.buffer && t_text.capacity >= t_needed;
  if (t_in_place) {
    memmove(t_text.buffer + t_text.string.length, p_slice.chars, p_slice.length);
  } else {
    // With "abc" borrowed and "de" appended, 5 bytes are needed and a first block of 16 is made.
    // Growing that text to 17 bytes later gives 32 plus 32 to spare, 64 in all.
    uint64_t t_size = GrowthSize(t_needed, t_text.buffer != nullptr);
    char *t_block;
    if (!KyMemoryAllocate(static_cast<size_t>(t_size), t_block)) return false;
    if (t_text.string.length != 0) memcpy(t_block, t_text.string.chars, t_text.string.length);
    memcpy(t_block + t_text.string.length, p_slice.chars, p_slice.length);
    // Freed only after both parts are copied, since the appended slice may come from this same
    // buffer.
    KyMemoryFree(t_text.buffer);
    t_text.buffer = t_block;
    t_text.capacity = static_cast<uint32_t>(t_size);
  }
  t_text.string = KyStringSliceMake(t_text.buffer, static_cast<uint32_t>(t_needed));
  m_format = kKyValueFormatString;
  return true;
}

// Puts a NUL after the text without counting it in the length, for callers that need a C string.
// Borrowed text is brought into an own buffer first. Later changes to the text may overwrite the
// NUL, so call this last.
bool KyVariableValue::terminate() {
  KyTextWatchTouch(getbufferpointer());
  if (!hasstring()) {
    KyEvalContext t_defaults;
    tostring(t_defaults);
  }
  TextStorage &t_text = text();
  if (t_text.buffer != nullptr && t_text.string.chars == t_text.buffer && t_text.capacity > t_text.string.length) {
    t_text.buffer[t_text.string.length] = '\0';
    return true;
  }
  // The literal "" has one byte, its NUL, so a slice of length 1 appends exactly that terminator.
  // Taking 1 off the length afterwards leaves it in the buffer but outside the text.
  if (!appendtext(KyStringSliceMake("", 1))) return false;
  text().string.length -= 1;
  return true;
}

// Gives the caller a writable buffer of at least p_size bytes with the present text at its start.
// r_length is the text length, not the room; bytes beyond it are not initialised. A caller that
// writes its own text there sets the final length with truncate. The pointer lasts until the
// buffer is next replaced or freed.
bool KyVariableValue::reservebuffer(uint32_t p_size, char *&r_buffer, uint32_t &r_length) {
  KyTextWatchTouch(getbufferpointer());
  if (!hasstring()) {
    KyEvalContext t_defaults;
    tostring(t_defaults);
  }
  TextStorage &t_text = text();
  if (t_text.buffer == nullptr) {
    uint32_t t_size = p_size > t_text.string.length ? p_size : t_text.string.length;
    char *t_block;
    // At least one byte is allocated so that the buffer is a real block even for size 0, while the
    // recorded capacity stays 0.
    if (!KyMemoryAllocate(t_size != 0 ? t_size : 1, t_block)) return false;
    if (t_text.string.length != 0) memcpy(t_block, t_text.string.chars, t_text.string.length);
    t_text.buffer = t_block;
    t_text.capacity = t_size;
    t_text.string.chars = t_block;
  } else {
    if (t_text.string.chars != t_text.buffer) {
      // Borrowed text beside an own buffer: bring it in first.
      if (t_text.capacity >= t_text.string.length) {
        // memmove because the borrowed slice may overlap the buffer it is moved into.
        memmove(t_text.buffer, t_text.string.chars, t_text.string.length);
        t_text.string.chars = t_text.buffer;
      } else {
        char *t_block;
        if (!KyMemoryAllocate(t_text.string.length, t_block)) return false;
        memcpy(t_block, t_text.string.chars, t_text.string.length);
        KyMemoryFree(t_text.buffer);
        t_text.buffer = t_block;
        t_text.capacity = t_text.string.length;
        t_text.string.chars = t_block;
      }
    }
    // By now the text is at the start of the own buffer, so the reallocation carries it along and
    // only the pointers need refreshing.
    if (t_text.capacity < p_size) {
      char *t_block;
      if (!KyMemoryReallocate(t_text.buffer, p_size, t_block)) return false;
      t_text.buffer = t_block;
      t_text.capacity = p_size;
      t_text.string.chars = t_block;
    }
  }
  r_buffer = t_text.buffer;
  r_length = t_text.string.length;
  return true;
}

// Makes the first p_length bytes of the own buffer the text and shrinks the block to fit. The
// bound is the capacity, not the old text length, so it can also lengthen the text: after
// reserving 100 bytes and writing 40, truncate(40) makes those 40 the text. Borrowed text is not
// consulted.
bool KyVariableValue::truncate(uint32_t p_length) {
  KyTextWatchTouch(getbufferpointer());
  if (m_format == kKyValueFormatArray) return false;
  TextStorage &t_text = text();
  if (p_length > t_text.capacity) return false;
  // Without a buffer the capacity is 0, so the check above has let through only p_length 0.
  if (t_text.buffer == nullptr) {
    t_text.string = kEmptyText;
    m_format = kKyValueFormatString;
    return true;
  }
  char *t_block;
  if (!KyMemoryReallocate(t_text.buffer, p_length, t_block)) return false;
  t_text.buffer = t_block;
  t_text.capacity = p_length;
  t_text.string = KyStringSliceMake(p_length != 0 ? t_block : "", p_length);
  m_format = kKyValueFormatString;
  return true;
}

// Replaces the bytes from p_start up to but not including p_end. Positions past the end are
// clamped, and a start beyond the end becomes an insertion at p_end. Unlike appendtext it does not
// convert: a value without text gives false. Any number held is dropped.
bool KyVariableValue::replacetext(uint32_t p_start, uint32_t p_end, const KyStringSlice &p_slice) {
  KyTextWatchTouch(getbufferpointer());
  if (!hasstring()) return false;
  TextStorage &t_text = text();
  const uint32_t t_length = t_text.string.length;
  if (p_end > t_length) p_end = t_length;
  if (p_start > p_end) p_start = p_end;
  // Replacing 1 to 3 of "hello" by "XYZ" needs 5 - 2 + 3 = 6 bytes and gives "hXYZlo".
  const uint64_t t_needed = static_cast<uint64_t>(t_length) - (p_end - p_start) + p_slice.length;
  if (t_needed > 0xFFFF0000u) return false;
  // A slice inside the own buffer would move under the memmove.
  bool t_in_place = t_text.buffer != nullptr && t_text.string.chars == t_text.buffer &&
                    t_text.capacity >= t_needed &&
                    (p_slice.length == 0 || !InRange(p_slice.chars, t_text.buffer, t_text.capacity));
  if (t_in_place) {
    char *t_chars = t_text.buffer;
    // The tail moves before the new text is written, since a longer replacement would overwrite
    // its first bytes. In the "hello" example "lo" moves from 3 to 4. With equal lengths the tail
    // is already in place.
    if (p_slice.length != p_end - p_start && p_end != t_length)
      memmove(t_chars + p_start + p_slice.length, t_chars + p_end, t_length - p_end);
    if (p_slice.length != 0) memcpy(t_chars + p_start, p_slice.chars, p_slice.length);
  } else if (t_needed != 0) {
    uint64_t t_size = GrowthSize(t_needed, t_text.buffer != nullptr);
    char *t_block;
    if (!KyMemoryAllocate(static_cast<size_t>(t_size), t_block)) return false;
    if (p_start != 0) memcpy(t_block, t_text.string.chars, p_start);
    if (p_slice.length != 0) memcpy(t_block + p_start, p_slice.chars, p_slice.length);
    if (p_end != t_length) memcpy(t_block + p_start + p_slice.length, t_text.string.chars + p_end, t_length - p_end);
    // The old block is read up to here, for the head, the tail and possibly the slice itself, so
    // it can only be freed now.
    KyMemoryFree(t_text.buffer);
    t_text.buffer = t_block;
    t_text.capacity = static_cast<uint32_t>(t_size);
  }
  t_text.string = t_needed != 0 ? KyStringSliceMake(t_text.buffer, static_cast<uint32_t>(t_needed)) : kEmptyText;
  m_format = kKyValueFormatString;
  return true;
}

// ---------------------------------------------------------------------------
// Transfer to and from an evaluation context

// Only text in the own buffer is lent: static text has no writes to watch.
void KyVariableValue::lend() const {
  // Only one lend is on record at a time: a later one replaces it.
  if (text().buffer == nullptr) return;
  Kytextwatch.lent_buffer = text().buffer;
  Kytextwatch.lent_chars = text().string.chars;
  Kytextwatch.lent_length = text().string.length;
}

// Hands the value to the context. Without p_copy the context borrows the text or the array itself,
// so this value must stay alive and unchanged while the context uses it. With p_copy the context
// gets its own. An empty value arrives as both empty text and 0, so it serves either way.
bool KyVariableValue::fetch(KyEvalContext &r_context, bool p_copy) {
  switch (m_format) {
    case kKyValueFormatEmpty:
      r_context.setstaticsliceandnumber(kEmptyText, 0);
      return true;
    case kKyValueFormatString:
      lend();
      r_context.setstaticslice(text().string);
      // The context first borrows the text and then copies it for itself; false here means that
      // copy failed.
      return !p_copy || r_context.ownstring();
    case kKyValueFormatNumber:
      r_context.setnumber(text().number);
      return true;
    case kKyValueFormatBoth:
      lend();
      r_context.setstaticsliceandnumber(text().string, text().number);
      return !p_copy || r_context.ownstring();
    case kKyValueFormatArray: {
      if (!p_copy) {
        r_context.setarray(this, false);
        return true;
      }
      KyVariableValue *t_copy;
      if (!KyVariableValueCreate(t_copy)) return false;
      if (!t_copy->copyfrom(*this)) {
        KyVariableValueFree(t_copy);
        return false;
      }
      // The new copy is passed with true where the borrowed array above is passed with false: it
      // is handed over to the context and not freed here.
      r_context.setarray(t_copy, true);
      return true;
    }
    default:
      return false;
  }
}

// The opposite of fetch: takes the context's value in its present format. Text and arrays are
// copied, so the context keeps what it holds. Text borrowed from this value's own buffer is
// handled by setstring.
bool KyVariableValue::store(KyEvalContext &p_context) {
  switch (p_context.getformat()) {
    case kKyValueFormatEmpty:
      clear();
      return true;
    case kKyValueFormatString:
      return setstring(p_context.getstring());
    case kKyValueFormatNumber:
      setnumber(p_context.getnumber());
      return true;
    case kKyValueFormatBoth:
      return setstringandnumber(p_context.getstring(), p_context.getnumber());
    case kKyValueFormatArray: {
      KyVariableValue *t_source = p_context.getarray();
      if (t_source == nullptr) {
        clear();
        return true;
      }
      if (t_source == this) return true;
      // copyfrom copies first and frees after, whichever holds the other.
      return assign(*t_source);
    }
    default:
      return false;
  }
}

// Appending an array or an empty value adds nothing and succeeds, though this value has by then
// become text. A number in the context is converted to text there, so the context itself changes.
bool KyVariableValue::append(KyEvalContext &p_context) {
  if (!hasstring()) tostring(p_context);
  KyValueFormat t_format = p_context.getformat();
  if (t_format == kKyValueFormatArray || t_format == kKyValueFormatEmpty) return true;
  if (t_format == kKyValueFormatNumber) p_context.numtostring();
  if (appendtext(p_context.getstring())) return true;
  // The error is added only when no abort is pending, so a run of failing appends reports it once.
  if (!Kyabortrequested) {
    KyExecErrorAdd(kKyErrorOutOfMemory, 0, 0);
    Kyabortrequested = true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Elements

bool KyVariableValue::lookupelement(const KyEvalContext &p_context, const KyStringSlice &p_key,
                                    KyVariableValue *&r_value) {
  KyArrayEntry *t_entry;
  if (!findelement(p_context, p_key, true, t_entry)) return false;
  r_value = &t_entry->value;
  return true;
}

// True with a null r_entry means the key is absent and was not to be added; false means that
// adding failed for lack of memory. Reading a value that is not an array therefore finds nothing
// and leaves the value as it is.
bool KyVariableValue::findelement(const KyEvalContext &p_context, const KyStringSlice &p_key, bool p_add,
                                  KyArrayEntry *&r_entry) {
  if (m_format != kKyValueFormatArray) {
    r_entry = nullptr;
    if (!p_add) return true;
    SafeKey t_key;
    // The key may be a slice of this value's own text, which makearray frees before the lookup
    // uses the key.
    if (!t_key.take(p_key, text().buffer, text().capacity)) return false;
    if (!makearray(8)) return false;
    r_entry = array().lookup(t_key.slice, p_context.getcasesensitive(), true);
    return r_entry != nullptr;
  }
  r_entry = array().lookup(p_key, p_context.getcasesensitive(), p_add);
  return r_entry != nullptr || !p_add;
}

// As findelement, with an integer index for key. There is no key text that could lie in the old
// storage, so no copy is needed.
bool KyVariableValue::lookupindexelement(uint32_t p_index, bool p_add, KyVariableValue *&r_value) {
  r_value = nullptr;
  if (m_format != kKyValueFormatArray) {
    if (!p_add) return true;
    if (!makearray(8)) return false;
  }
  KyArrayEntry *t_entry = array().lookupindex(p_index, p_add);
  if (t_entry == nullptr) return !p_add;
  r_value = &t_entry->value;
  return true;
}

// A missing element, or a value that is not an array, reads as empty text and 0. Nothing is added
// to the table.
bool KyVariableValue::fetchelement(KyEvalContext &r_context, const KyStringSlice &p_key, bool p_copy) {
  if (m_format == kKyValueFormatArray) {
    KyArrayEntry *t_entry = array().lookup(p_key, r_context.getcasesensitive(), false);
    if (t_entry != nullptr) return t_entry->value.fetch(r_context, p_copy);
  }
  r_context.setstaticsliceandnumber(kEmptyText, 0);
  return true;
}

// Unlike fetchelement, leaves the context untouched and returns false when the element is missing.
// False can also mean that the fetch itself failed.
bool KyVariableValue::fetchelementifpresent(KyEvalContext &r_context, const KyStringSlice &p_key, bool p_copy) {
  if (m_format != kKyValueFormatArray) return false;
  KyArrayEntry *t_entry = array().lookup(p_key, r_context.getcasesensitive(), false);
  if (t_entry == nullptr) return false;
  return t_entry->value.fetch(r_context, p_copy);
}

// The element is created before the context's value is copied. For a[1] = a this means that key 1
// is already in the table when it is copied, so the copy has that key too.
bool KyVariableValue::storeelement(KyEvalContext &p_context, const KyStringSlice &p_key) {
  // Turning text into an array frees the text: a context that borrows it
  // takes its own copy first.
  if (m_format != kKyValueFormatArray && p_context.hasborrowedtextin(text().buffer, text().capacity) &&
      !p_context.ownstring())
    return false;
  KyVariableValue *t_element;
  if (!lookupelement(p_context, p_key, t_element)) return false;
  return t_element->store(p_context);
}

// Appends to the element, creating it if missing. As in storeelement, text borrowed from this
// value must be copied before the value turns into an array.
bool KyVariableValue::appendelement(KyEvalContext &p_context, const KyStringSlice &p_key) {
  if (m_format != kKyValueFormatArray && p_context.hasborrowedtextin(text().buffer, text().capacity) &&
      !p_context.ownstring())
    return false;
  KyVariableValue *t_element;
  if (!lookupelement(p_context, p_key, t_element)) return false;
  return t_element->append(p_context);
}

// Removing the last element turns the array into an empty string, so no empty table is left
// behind. p_entry must belong to this array, and pointers to it are dead afterwards.
bool KyVariableValue::removeelement(KyArrayEntry *p_entry) {
  if (m_format != kKyValueFormatArray) return false;
  array().remove(p_entry);
  if (array().getcount() == 0) setemptystring();
  return true;
}

// Returns true whether or not the key was present; false only says that the value is not an array.
bool KyVariableValue::removekey(const KyEvalContext &p_context, const KyStringSlice &p_key) {
  if (m_format != kKyValueFormatArray) return false;
  array().removekey(p_key, p_context.getcasesensitive());
  if (array().getcount() == 0) setemptystring();
  return true;
}

// ---------------------------------------------------------------------------
// Array-valued operations

namespace {

// Replaces the value by text from a combine (null for the empty text).
void AdoptCombined(KyVariableValue &x_value, char *p_text, uint32_t p_length) {
  // A block of length 0 is still a block and has to be freed, since the empty string does not take
  // it over.
  if (p_text == nullptr || p_length == 0) {
    KyMemoryFree(p_text);
    x_value.setemptystring();
  } else {
    x_value.adoptbuffer(p_text, p_length);
  }
}

}  // namespace

// Replaces the array by its elements joined into one text. The text is complete before the table
// is freed, and on failure the value remains an array. A value that is not an array becomes the
// empty string and counts as success.
bool KyVariableValue::combine(char p_element_delimiter, char p_key_delimiter, const KyEvalContext &p_context) {
  if (m_format != kKyValueFormatArray) {
    setemptystring();
    return true;
  }
  char *t_text;
  uint32_t t_length;
  if (!array().combine(p_context, p_element_delimiter, p_key_delimiter, t_text, t_length)) return false;
  AdoptCombined(*this, t_text, t_length);
  return true;
}

bool KyVariableValue::combinebycolumn(char p_column_delimiter, char p_row_delimiter, const KyEvalContext &p_context) {
  if (m_format != kKyValueFormatArray) {
    setemptystring();
    return true;
  }
  char *t_text;
  uint32_t t_length;
  // The table's method takes the row delimiter first, this one the column delimiter first. Both
  // are plain chars, so the compiler would not notice a mix-up.
  if (!array().combinebycolumn(p_context, p_row_delimiter, p_column_delimiter, t_text, t_length)) return false;
  AdoptCombined(*this, t_text, t_length);
  return true;
}

bool KyVariableValue::combineasset(char p_delimiter) {
  if (m_format != kKyValueFormatArray) {
    setemptystring();
    return true;
  }
  char *t_text;
  uint32_t t_length;
  if (!array().combineasset(p_delimiter, t_text, t_length)) return false;
  AdoptCombined(*this, t_text, t_length);
  return true;
}

namespace {

enum SplitKind { kSplitPlain, kSplitColumn, kSplitSet };

}  // namespace

// Common body of the three splits. The value is first converted to text, so splitting an array
// yields the empty string. The table is built in a separate value because t_text points into
// x_value, which must stay unchanged until the split is done. If the split fails, x_value keeps
// its text.
static bool SplitValue(KyVariableValue &x_value, int p_kind, char p_first, char p_second,
                       const KyEvalContext &p_context) {
  x_value.tostring(p_context);
  KyStringSlice t_text = x_value.getstring();
  if (t_text.length == 0) {
    x_value.setemptystring();
    return true;
  }
  KyVariableValue t_result;
  // 0 buckets only sets the format, which cannot fail, so the result is not checked.
  t_result.setnewarray(0);
  KyArray &t_array = *t_result.getarray();
  bool t_done;
  if (p_kind == kSplitPlain)
    t_done = t_array.split(t_text, p_first, p_second);
  else if (p_kind == kSplitColumn)
    t_done = t_array.splitbycolumn(t_text, p_second, p_first);
  else
    t_done = t_array.splitasset(t_text, p_first);
  if (!t_done) return false;
  // The old text goes with the temporary; every value in the table is a copy
  // (the set form borrows only the constant "true").
  x_value.exchange(t_result);
  return true;
}

bool KyVariableValue::split(char p_element_delimiter, char p_key_delimiter, const KyEvalContext &p_context) {
  return SplitValue(*this, kSplitPlain, p_element_delimiter, p_key_delimiter, p_context);
}

bool KyVariableValue::splitbycolumn(char p_column_delimiter, char p_row_delimiter, const KyEvalContext &p_context) {
  return SplitValue(*this, kSplitColumn, p_column_delimiter, p_row_delimiter, p_context);
}

bool KyVariableValue::splitasset(char p_delimiter, const KyEvalContext &p_context) {
  return SplitValue(*this, kSplitSet, p_delimiter, '\0', p_context);
}

// Applies the operator to the elements, either with the single value in the context or, if the
// context holds an array, with that array as right operand. A value that is not an array becomes
// the empty string.
bool KyVariableValue::applytoelements(KyEvalContext &p_context, uint32_t p_operator) {
  if (m_format != kKyValueFormatArray) {
    setemptystring();
    return true;
  }
  KyVariableValue *t_right = p_context.getarray();
  if (t_right == nullptr) return array().applyoperator(p_context, p_operator);
  if (t_right != this && contains(t_right)) {
    // The right operand lies inside this array and may be overwritten by a
    // number part way: work from a copy of it.
    KyVariableValue t_copy;
    if (!t_copy.copyfrom(*t_right)) return false;
    return array().applyoperatorwith(p_context, t_copy.getarray(), 0, p_operator);
  }
  return array().applyoperatorwith(p_context, t_right->getarray(), 0, p_operator);
}

// If either side is not an array the result is the empty string. An array intersected with itself
// is unchanged.
bool KyVariableValue::intersect(const KyVariableValue &p_other, bool p_recursive) {
  if (m_format != kKyValueFormatArray || p_other.m_format != kKyValueFormatArray) {
    setemptystring();
    return true;
  }
  if (&p_other == this) return true;
  // When one array lies inside the other, removing elements here would change or free p_other
  // while it is being read, so a copy of it is used.
  if (contains(&p_other) || p_other.contains(this)) {
    KyVariableValue t_copy;
    if (!t_copy.copyfrom(p_other)) return false;
    array().intersect(t_copy.array(), p_recursive);
    return true;
  }
  array().intersect(p_other.array(), p_recursive);
  return true;
}

// A value that is not an array takes over a copy of p_other if that is an array, and otherwise
// becomes the empty string. An array is unchanged by a p_other that is not one.
bool KyVariableValue::unionwith(const KyVariableValue &p_other, bool p_recursive) {
  if (m_format != kKyValueFormatArray) {
    if (p_other.m_format == kKyValueFormatArray) return copyfrom(p_other);
    setemptystring();
    return true;
  }
  if (p_other.m_format != kKyValueFormatArray || &p_other == this) return true;
  if (contains(&p_other) || p_other.contains(this)) {
    KyVariableValue t_copy;
    if (!t_copy.copyfrom(p_other)) return false;
    return array().unionwith(t_copy.array(), p_recursive);
  }
  return array().unionwith(p_other.array(), p_recursive);
}

// p_other may be this value itself: the result is built apart and exchanged in at the end. If
// p_other is no array, this value becomes the empty string and false is returned; if the
// transposition fails, it keeps its contents.
bool KyVariableValue::transpose(KyVariableValue &p_other) {
  if (p_other.m_format != kKyValueFormatArray) {
    setemptystring();
    return false;
  }
  KyVariableValue t_result;
  t_result.setnewarray(0);
  if (!t_result.array().transpose(p_other.array())) return false;
  exchange(t_result);
  return true;
}

// Either factor may be this value, since both are read to the end before the exchange. A factor
// that is not an array empties this value and gives false; a failed multiplication leaves it
// unchanged.
bool KyVariableValue::matrixmultiply(KyEvalContext &p_context, KyVariableValue &p_a, KyVariableValue &p_b) {
  if (p_a.m_format != kKyValueFormatArray || p_b.m_format != kKyValueFormatArray) {
    setemptystring();
    return false;
  }
  KyVariableValue t_result;
  t_result.setnewarray(0);
  if (!t_result.array().multiply(p_context, p_a.array(), p_b.array())) return false;
  exchange(t_result);
  return true;
}


// ---------------------------------------------------------------------------
// Saved forms and the value encoding

int KyVariableValue::loadarray(KyStream *p_stream, bool p_merge) {
  // A value that is not an array is made one first, so even a load that then fails leaves an array
  // here. The same holds for readarray.
  if (m_format != kKyValueFormatArray) makearray(0);
  return array().loadolder(p_stream, p_merge);
}

int KyVariableValue::savearray(KyStream *p_stream) {
  // A value that is not an array is still written, as a single zero u32, so the stream has
  // something in its place.
  if (m_format != kKyValueFormatArray) return KyStreamWriteUInt32(0, p_stream);
  return array().saveolder(p_stream);
}

int KyVariableValue::readarray(KyObjectInputStream &p_stream, bool p_merge) {
  if (m_format != kKyValueFormatArray) makearray(0);
  return array().read(p_stream, p_merge);
}

// Kind byte, then: 3 a u32 length and the bytes; 4 the double's bits as a
// big-endian u64; 5 the array body of the extended form; 1 and 2 nothing.
int KyVariableValue::encode(KyObjectOutputStream &p_stream) const {
  switch (m_format) {
    case kKyValueFormatString: {
      KyStringSlice t_text = text().string;
      if (t_text.length == 0) return p_stream.writeu8(kKyValueEncodingEmptyString);
      int t_status = p_stream.writeu8(kKyValueEncodingString);
      if (t_status == kKyStreamDone) t_status = p_stream.writeu32(t_text.length);
      if (t_status == kKyStreamDone) t_status = p_stream.write(t_text.chars, t_text.length);
      return t_status;
    }
    case kKyValueFormatBoth:
    case kKyValueFormatNumber: {
      // Empty text together with 0 is what fetch makes of an empty value, so it is encoded as
      // empty again and not as the number 0.
      if (m_format == kKyValueFormatBoth && text().string.length == 0 && text().number == 0)
        return p_stream.writeu8(kKyValueEncodingEmpty);
      uint64_t t_bits;
      memcpy(&t_bits, &text().number, sizeof(t_bits));
      int t_status = p_stream.writeu8(kKyValueEncodingNumber);
      // The low half is passed first and the high half second, and decodedepth puts them together
      // the same way. For 1.0, whose bits are 0x3FF0000000000000, they are 0 and 0x3FF00000.
      if (t_status == kKyStreamDone)
        t_status = p_stream.writeu64(static_cast<uint32_t>(t_bits), static_cast<uint32_t>(t_bits >> 32));
      return t_status;
    }
    case kKyValueFormatArray: {
      int t_status = p_stream.writeu8(kKyValueEncodingArray);
      if (t_status == kKyStreamDone) t_status = array().save(p_stream, false);
      return t_status;
    }
    default:
      return p_stream.writeu8(kKyValueEncodingEmpty);
  }
}

bool KyVariableValue::decodearray(KyObjectInputStream &p_stream) { return decodedepth(p_stream, 0); }

// Reads one kind byte and replaces this value by what follows. p_depth counts the arrays around
// this value and is passed on one higher for each nested array, so the reader can tell how deep it
// is. An unknown kind gives false with the value untouched.
bool KyVariableValue::decodedepth(KyObjectInputStream &p_stream, uint32_t p_depth) {
  uint8_t t_kind;
  if (p_stream.readu8(t_kind) != kKyStreamDone) return false;
  switch (t_kind) {
    case kKyValueEncodingEmpty:
      clear();
      return true;
    case kKyValueEncodingEmptyString:
      setemptystring();
      return true;
    case kKyValueEncodingString: {
      uint32_t t_length;
      if (p_stream.readu32(t_length) != kKyStreamDone) return false;
      if (t_length == 0) {
        setemptystring();
        return true;
      }
      char *t_block = nullptr;
      if (p_stream.readcounted(t_length, t_block) != kKyStreamDone) return false;
      // The block that was read becomes the value's own buffer, so the text is not copied a second
      // time.
      adoptbuffer(t_block, t_length);
      return true;
    }
    case kKyValueEncodingNumber: {
      uint32_t t_low, t_high;
      if (p_stream.readu64(t_low, t_high) != kKyStreamDone) return false;
      uint64_t t_bits = (static_cast<uint64_t>(t_high) << 32) | t_low;
      double t_number;
      memcpy(&t_number, &t_bits, sizeof(t_number));
      setnumber(t_number);
      return true;
    }
    case kKyValueEncodingArray: {
      makearray(0);
      int t_status = array().readnested(p_stream, false, p_depth + 1);
      // An array without elements comes back as an empty value, not as an empty array. The status
      // was taken beforehand, so a failed read is still reported; elements read before the failure
      // stay in the value.
      if (array().getcount() == 0) clear();
      return t_status == kKyStreamDone;
    }
    default:
      return false;
  }
}

// Encodes into a stream that grows in memory and then takes the buffer out of it. r_bytes and
// r_length are set only on success, and the block then belongs to the caller.
bool KyVariableValueEncodeToBytes(const KyVariableValue &p_value, char *&r_bytes, uint32_t &r_length) {
  KyStream *t_stream = KyStreamCreateGrowable();
  if (t_stream == nullptr) return false;
  int t_status;
  {
    // The inner scope ends the output object before the stream beneath it is closed or loses its
    // buffer. The flush must come first, so that bytes still held by the output reach the stream.
    KyObjectOutputStream t_output(t_stream);
    t_status = p_value.encode(t_output);
    if (t_status == kKyStreamDone) t_status = t_output.flush();
  }
  if (t_status != kKyStreamDone) {
    KyStreamClose(t_stream);
    return false;
  }
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  if (KyStreamTakeBuffer(t_stream, t_bytes, t_length) != kKyStreamDone) return false;
  r_bytes = static_cast<char *>(t_bytes);
  r_length = t_length;
  return true;
}

// Reads the encoding straight from the caller's memory, which must stay valid during the call;
// p_bytes may be null if p_length is 0. On false, r_value may already have been changed.
bool KyVariableValueDecodeFromBytes(const void *p_bytes, uint32_t p_length, KyVariableValue &r_value) {
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(p_length != 0 ? static_cast<const char *>(p_bytes) : "", p_length));
  if (t_stream == nullptr) return false;
  bool t_done;
  {
    // Scoped so that the input object is gone before its stream is closed.
    KyObjectInputStream t_input(t_stream, p_length);
    t_done = r_value.decodearray(t_input);
  }
  KyStreamClose(t_stream);
  return t_done;
}
