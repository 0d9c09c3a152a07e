// KyVariableValue: the value of a variable, of an array element and, in the
// array form, behind an evaluation context. It is empty, a string, a number,
// both (string and number describe the same value) or an array.
//
// Invariants:
// - the string is valid for string and both, the number for number and both;
// - the characters lie in the own buffer, or are borrowed (text someone else
//   keeps alive), or are the shared empty C string when the length is 0;
// - a fresh value is empty with no buffer and flags 0; a copy never carries
//   the flags over;
// - every setter frees what the value owned first (setstring reuses a buffer
//   that is large enough). Stores and assignments copy their source before
//   freeing anything, so a value may be stored into itself or into one of
//   its own elements.
//
// Main thread only.
#ifndef KY_CORE_VARIABLE_VALUE_H
#define KY_CORE_VARIABLE_VALUE_H

#include <cstdint>

#include "core/array.h"
#include "core/assert.h"
#include "core/eval_context.h"
#include "core/numeric.h"
#include "core/string_slice.h"

class KyObjectInputStream;
class KyObjectOutputStream;
struct KyStream;

// The flags byte, read and written only by the plug-in interface.
enum : uint8_t {
  kKyValueFlagTemporary = 0x01,
  kKyValueFlagCounted = 0x02,
};

// Execution error of a failed append.
enum : uint16_t {
  kKyErrorOutOfMemory = 1,
};

// Kind bytes of the value encoding.
enum : uint8_t {
  kKyValueEncodingEmpty = 1,
  kKyValueEncodingEmptyString = 2,
  kKyValueEncodingString = 3,
  kKyValueEncodingNumber = 4,
  kKyValueEncodingArray = 5,
};

class KyVariableValue {
 public:
  KyVariableValue();
  // Frees the storage (destroy).
  ~KyVariableValue();
  KyVariableValue(const KyVariableValue &) = delete;
  KyVariableValue &operator=(const KyVariableValue &) = delete;

  KyValueFormat getformat() const { return static_cast<KyValueFormat>(m_format); }
  uint8_t getflags() const { return m_flags; }
  void setflags(uint8_t p_flags) { m_flags = p_flags; }
  // The storage as it stands, without conversion. getstring is valid for
  // string and both (empty for an empty value), getrawnumber for number and
  // both; an array has neither. getarray is for array (null otherwise).
  KyStringSlice getstring() const { return text().string; }
  double getrawnumber() const { return text().number; }
  KyArray *getarray() { return m_format == kKyValueFormatArray ? &m_storage.array : nullptr; }
  const KyArray *getarray() const { return m_format == kKyValueFormatArray ? &m_storage.array : nullptr; }
  const char *getbufferpointer() const {
    return m_format == kKyValueFormatArray ? nullptr : m_storage.text.buffer;
  }
  uint32_t getcapacity() const { return m_format == kKyValueFormatArray ? 0 : m_storage.text.capacity; }

  // Queries.
  bool isempty() const;
  bool isarray() const { return m_format == kKyValueFormatArray; }
  bool hasstring() const { return m_format == kKyValueFormatString || m_format == kKyValueFormatBoth; }
  bool hasnumber() const { return m_format == kKyValueFormatNumber || m_format == kKyValueFormatBoth; }
  bool getnumber(const KyEvalContext &p_context, double &r_number) const;
  // True when p_value is this value or lies somewhere inside it.
  bool contains(const KyVariableValue *p_value) const;

  // Setters. Those answering bool fail only when out of memory.
  void destroy();
  void clear();
  void setemptystring();
  bool setnewarray(uint32_t p_buckets);
  void setstaticstring(const KyStringSlice &p_slice);
  void setstaticstringandnumber(const KyStringSlice &p_slice, double p_number);
  void setnumber(double p_number) {
    // A number over a number: nothing to free (counters, sums).
    if (m_format == kKyValueFormatNumber && m_storage.text.buffer == nullptr) {
      m_storage.text.number = p_number;
      return;
    }
    setnumberslow(p_number);
  }
  void adoptbuffer(char *p_block, uint32_t p_length);
  bool setstring(const KyStringSlice &p_slice);
  bool setstringandnumber(const KyStringSlice &p_slice, double p_number);
  bool setnumberwithtext(const char *p_text, double p_number);
  void exchange(KyVariableValue &x_other);
  // copy: the flags are cleared, then copyfrom. copyfrom: a deep copy; out of
  // memory leaves the value empty. assign: the same over whatever the value
  // held. All three tolerate a source that lies inside this value.
  bool copy(const KyVariableValue &p_other);
  bool copyfrom(const KyVariableValue &p_other);
  bool assign(const KyVariableValue &p_other);

  // Conversions in place.
  bool tostring(const KyEvalContext &p_context);
  bool tonumber(const KyEvalContext &p_context);

  // Text buffer access (the plug-in interface).
  bool appendtext(const KyStringSlice &p_slice);
  bool terminate();
  bool reservebuffer(uint32_t p_size, char *&r_buffer, uint32_t &r_length);
  bool truncate(uint32_t p_length);
  // The bytes [p_start, p_end) of the text (string or both) become the
  // slice and the value a string: in place when the text starts the own
  // buffer and the result fits it, else in one new block with room to grow.
  // The slice may lie anywhere, in this value's text too. False when out of
  // memory or when the value holds no text, and the value is then as it
  // was.
  bool replacetext(uint32_t p_start, uint32_t p_end, const KyStringSlice &p_slice);

  // Transfer to and from an evaluation context.
  bool fetch(KyEvalContext &r_context, bool p_copy);
  bool store(KyEvalContext &p_context);
  bool append(KyEvalContext &p_context);

  // Elements: keys are caseless unless the context's caseSensitive is set.
  bool lookupelement(const KyEvalContext &p_context, const KyStringSlice &p_key, KyVariableValue *&r_value);
  bool findelement(const KyEvalContext &p_context, const KyStringSlice &p_key, bool p_add,
                   KyArrayEntry *&r_entry);
  bool lookupindexelement(uint32_t p_index, bool p_add, KyVariableValue *&r_value);
  bool fetchelement(KyEvalContext &r_context, const KyStringSlice &p_key, bool p_copy);
  bool fetchelementifpresent(KyEvalContext &r_context, const KyStringSlice &p_key, bool p_copy);
  bool storeelement(KyEvalContext &p_context, const KyStringSlice &p_key);
  bool appendelement(KyEvalContext &p_context, const KyStringSlice &p_key);
  bool removeelement(KyArrayEntry *p_entry);
  bool removekey(const KyEvalContext &p_context, const KyStringSlice &p_key);

  // Array-valued operations (the work is KyArray's).
  bool combine(char p_element_delimiter, char p_key_delimiter, const KyEvalContext &p_context);
  bool combinebycolumn(char p_column_delimiter, char p_row_delimiter, const KyEvalContext &p_context);
  bool combineasset(char p_delimiter);
  bool split(char p_element_delimiter, char p_key_delimiter, const KyEvalContext &p_context);
  bool splitbycolumn(char p_column_delimiter, char p_row_delimiter, const KyEvalContext &p_context);
  bool splitasset(char p_delimiter, const KyEvalContext &p_context);
  bool applytoelements(KyEvalContext &p_context, uint32_t p_operator);
  bool intersect(const KyVariableValue &p_other, bool p_recursive);
  // "union" is a reserved word of the language this is written in.
  bool unionwith(const KyVariableValue &p_other, bool p_recursive);
  bool transpose(KyVariableValue &p_other);
  bool matrixmultiply(KyEvalContext &p_context, KyVariableValue &p_a, KyVariableValue &p_b);
  // Saved forms; stream statuses (0 done, 2 error, 3 end of data).
  int loadarray(KyStream *p_stream, bool p_merge);
  int savearray(KyStream *p_stream);
  int readarray(KyObjectInputStream &p_stream, bool p_merge);

  // The value encoding behind arrayEncode and arrayDecode.
  int encode(KyObjectOutputStream &p_stream) const;
  bool decodearray(KyObjectInputStream &p_stream);

 private:
  void setnumberslow(double p_number);
  void freestorage();
  // Names the own buffer as the text lent out last (core/text_watch.h).
  void lend() const;
  void settextstorage(char *p_buffer, uint32_t p_capacity, const char *p_chars, uint32_t p_length);
  bool makearray(uint32_t p_buckets);
  bool decodedepth(KyObjectInputStream &p_stream, uint32_t p_depth);
  friend class KyArray;

  struct TextStorage {
    char *buffer;
    uint32_t capacity;
    KyStringSlice string;
    double number;
  };
  union Storage {
    Storage() : text() {}
    ~Storage() {}
    TextStorage text;
    KyArray array;
  };

  uint8_t m_format;
  uint8_t m_flags;
  Storage m_storage;

  // The active member of the storage: the text for every format but array.
  TextStorage &text() {
    KY_ASSERT(m_format != kKyValueFormatArray);
    return m_storage.text;
  }
  const TextStorage &text() const {
    KY_ASSERT(m_format != kKyValueFormatArray);
    return m_storage.text;
  }
  KyArray &array() {
    KY_ASSERT(m_format == kKyValueFormatArray);
    return m_storage.array;
  }
  const KyArray &array() const {
    KY_ASSERT(m_format == kKyValueFormatArray);
    return m_storage.array;
  }
};

// One table entry: a block of this header followed by the key and a NUL.
struct KyArrayEntry {
  KyArrayEntry *next;
  uint32_t hash;
  uint32_t keylength;
  uint32_t order;  // when its key was first added; the saved forms follow it
  KyVariableValue value;

  char *getkeychars() { return reinterpret_cast<char *>(this + 1); }
  const char *getkeychars() const { return reinterpret_cast<const char *>(this + 1); }
  KyStringSlice getkey() const { return KyStringSliceMake(getkeychars(), keylength); }
};

// A value record of its own (the array of an evaluation context, a
// temporary of the plug-in interface). False when out of memory.
bool KyVariableValueCreate(KyVariableValue *&r_value);
// Frees the storage and the record; null allowed.
void KyVariableValueFree(KyVariableValue *p_value);

// arrayEncode: the value's encoding as a new block from the core memory
// helpers. False when out of memory (or the value cannot be written).
bool KyVariableValueEncodeToBytes(const KyVariableValue &p_value, char *&r_bytes, uint32_t &r_length);
// arrayDecode: false for malformed input, with r_value holding whatever part
// was set. Never reads beyond the bytes.
bool KyVariableValueDecodeFromBytes(const void *p_bytes, uint32_t p_length, KyVariableValue &r_value);

template <typename SortRecord>
bool KyArray::accumulate(int p_function, uint32_t &x_count, double &x_accumulator, double p_parameter,
                         SortRecord *x_records, const KyEvalContext &p_context) {
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = nextentry(t_bucket, t_entry)) {
    double t_number;
    if (t_entry->value.isarray() || !t_entry->value.getnumber(p_context, t_number)) return false;
    KyStatisticsAccumulate(p_function, x_count, x_accumulator, t_number, p_parameter, x_records);
  }
  return true;
}

#endif
