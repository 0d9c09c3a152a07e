// KyArray: the associative array of the script language, a chained hash
// table from text keys to KyVariableValues. Arrays nest: an element may hold
// an array.
//
// Rules the table keeps:
// - hash h = h * 9 + byte over the key, each byte lowered by the native
//   caseless table (platform/host/charclass.h), in 32-bit arithmetic, so keys
//   that differ only in case share a chain;
// - the bucket is hash & (capacity - 1); tables made here and by growth have
//   a power of two (transpose and multiply results start with their entry
//   count, any number, and the mask still applies);
// - new entries go to the FRONT of their chain; iteration runs from bucket 0
//   upward and along each chain from its head;
// - an entry is added after doubling when the count before it exceeds the
//   capacity (8 buckets hold 9 entries; the 10th doubles to 16);
// - the extents of matrix-like keys (one integer, or integers joined by
//   commas) are kept as keys arrive and recomputed lazily after removals.
// - reading a saved form keeps one entry per key, compared exactly: a
//   later entry of a key replaces the earlier one, or the one already there
//   when merging, and takes its place;
// - the saved forms write the entries in the order their keys were first
//   added, not in bucket order, so what is written does not depend on how
//   the table was sized or how often it was read, and a saved form reads and
//   saves back to the same bytes.
//
// Main thread only.
#ifndef KY_CORE_ARRAY_H
#define KY_CORE_ARRAY_H

#include <cstdint>

#include "core/memory.h"
#include "core/string_slice.h"

class KyVariableValue;
class KyEvalContext;
struct KySortRecord;
class KyObjectInputStream;
class KyObjectOutputStream;
struct KyArrayEntry;
struct KyStream;

// Matrix states when there are no extents.
enum : uint8_t {
  kKyArrayNotMatrix = 0,        // keys are no matrix indices (or not determined)
  kKyArrayRecomputeExtents = 1, // extents must be rebuilt from all keys
  kKyArrayBuildExtents = 2,     // no keys yet: extents grow as keys arrive
};

// Execution errors of the element-wise arithmetic.
enum : uint16_t {
  kKyErrorDivisionByZero = 153,
  kKyErrorArithmeticOverflow = 303,
};

// Operator codes the element-wise arithmetic knows; any other code divides.
enum : uint32_t {
  kKyArrayOperatorTimes = 6,
  kKyArrayOperatorDivide = 7,
  kKyArrayOperatorDiv = 8,
  kKyArrayOperatorMod = 9,
  kKyArrayOperatorPlus = 10,
  kKyArrayOperatorMinus = 11,
  kKyArrayOperatorWrap = 27,
};

struct KyArrayExtent {
  int32_t from;
  int32_t to;
};

class KyArray {
 public:
  // No buckets yet, matrix state 2 (KyArray::initempty).
  KyArray();
  // n buckets (0 allowed). When the buckets cannot be allocated the table
  // has none; create reports that.
  explicit KyArray(uint32_t p_buckets);
  KyArray(const KyArray &) = delete;
  KyArray &operator=(const KyArray &) = delete;
  // No destructor: a table is freed explicitly (free), since it lives in the
  // storage of a KyVariableValue.

  // Frees nothing; makes a fresh table of n buckets. False when out of memory
  // (the table then has no buckets).
  bool create(uint32_t p_buckets);
  void initempty();
  // Takes over the other's table (this one must hold nothing); the other is
  // left with no buckets, no extents and state 0.
  void move(KyArray &x_other);

  // The entry of the key, or null. With p_add a missing key is added with an
  // empty value; null then means out of memory.
  KyArrayEntry *lookup(const KyStringSlice &p_key, bool p_exact, bool p_add);
  KyArrayEntry *lookupindex(uint32_t p_index, bool p_add);
  void removekey(const KyStringSlice &p_key, bool p_exact);
  void remove(KyArrayEntry *p_entry);
  // Frees every entry (nested arrays too), the buckets and the extents; the
  // table is then empty with no buckets, state 2.
  void free();
  // Deep copy into this table, which must hold nothing. Out of memory frees
  // the partial copy and answers false.
  bool copy(const KyArray &p_other);

  uint32_t getcapacity() const { return m_capacity; }
  uint32_t getcount() const { return m_count; }
  uint32_t getkeybytes() const { return m_key_bytes; }
  uint8_t getmatrixstate() const { return m_matrix_state; }
  bool hasextents() const { return m_extents != nullptr; }
  // Dimensions while extents exist, else 0.
  uint32_t getdimensions() const { return m_extents != nullptr ? m_matrix_state : 0; }
  // Pair d (0-based) of the extents; d must be below getdimensions().
  const KyArrayExtent &getextent(uint32_t p_dimension) const { return m_extents[p_dimension]; }
  KyArrayEntry *getbucket(uint32_t p_index) const { return m_buckets[p_index]; }

  bool isnumeric();
  bool isvector();
  void recomputeextents();
  void addkeytoextents(const KyStringSlice &p_key);
  // to - from + 1 of dimension d (0-based); 0 without extents or when d is
  // not below the dimension count.
  uint32_t extent(uint32_t p_dimension) const;
  bool listextents(KyEvalContext &r_context);
  bool listkeys(KyEvalContext &r_context) const;
  // At most p_max key texts (NUL-terminated), bucket order; answers how many.
  uint32_t listentries(const char **r_keys, uint32_t p_max) const;

  // Iteration. nextentry: start with bucket index 0 and a null entry.
  KyArrayEntry *nextentry(uint32_t &x_bucket, KyArrayEntry *p_previous) const;
  KyArrayEntry *nextbucket(KyArrayEntry *p_previous) const;
  // With p_index_order (a one-dimensional matrix, see isnumeric) the entry
  // whose key is from + counter; else bucket and chain order. A number
  // element gets its text before it is handed out.
  KyArrayEntry *nextelement(uint32_t &x_counter, KyArrayEntry *p_previous, bool p_index_order,
                            const KyEvalContext &p_context);

  bool hasarrays() const;

  // The extended saved form (custom property sets, the value encoding).
  uint32_t measure(bool p_arrays_only) const;
  int save(KyObjectOutputStream &p_stream, bool p_arrays_only) const;
  int read(KyObjectInputStream &p_stream, bool p_merge);
  // read at a nesting depth; deeper than kKyArrayMaxDepth fails with 2.
  int readnested(KyObjectInputStream &p_stream, bool p_merge, uint32_t p_depth);
  // The older saved form (custom properties of the stack record).
  int saveolder(KyStream *p_stream) const;
  int loadolder(KyStream *p_stream, bool p_merge);

  // Element-wise arithmetic with the context's array or number;
  // kKyErrorDivisionByZero and kKyErrorArithmeticOverflow are added as execution errors.
  bool applyoperator(KyEvalContext &p_context, uint32_t p_operator);
  // The same with the right operand given: the other table when there is
  // one, else the number.
  bool applyoperatorwith(const KyEvalContext &p_context, const KyArray *p_other, double p_number,
                         uint32_t p_operator);
  void intersect(const KyArray &p_other, bool p_recursive);
  // "union" is a reserved word of the language this is written in.
  bool unionwith(const KyArray &p_other, bool p_recursive);
  // These build this table, which must hold nothing; false on non-matrix
  // input or out of memory, with this table then holding nothing.
  bool transpose(KyArray &p_source);
  bool multiply(KyEvalContext &p_context, KyArray &p_a, KyArray &p_b);

  // These build this table, which must hold nothing; false when out of memory.
  bool split(const KyStringSlice &p_text, char p_element_delimiter, char p_key_delimiter);
  bool splitbycolumn(const KyStringSlice &p_text, char p_row_delimiter, char p_column_delimiter);
  bool splitasset(const KyStringSlice &p_text, char p_delimiter);
  // The text is a new block from the core memory helpers (null when empty).
  bool combine(const KyEvalContext &p_context, char p_element_delimiter, char p_key_delimiter, char *&r_text,
               uint32_t &r_length);
  bool combinebycolumn(const KyEvalContext &p_context, char p_row_delimiter, char p_column_delimiter,
                       char *&r_text, uint32_t &r_length);
  bool combineasset(char p_delimiter, char *&r_text, uint32_t &r_length) const;

  // Statistics: KyStatisticsAccumulate (core/numeric.h) over every element,
  // bucket order; each element must be a number (under the context's
  // convertOctals), else false. The records are the median's sort records.
  template <typename SortRecord>
  bool accumulate(int p_function, uint32_t &x_count, double &x_accumulator, double p_parameter,
                  SortRecord *x_records, const KyEvalContext &p_context);

  // Frees the extents; the state becomes p_state.
  void dropextents(uint8_t p_state);
  // Doubles (p_buckets 0) or rehashes into p_buckets chains.
  bool grow(uint32_t p_buckets);

 private:
  bool allocatebuckets(uint32_t p_buckets);
  void pushentry(KyArrayEntry *p_entry);
  // Adds an entry read from a saved form; one of a key already here
  // (exactly) replaces that entry. False when out of memory, the entry then
  // still the caller's.
  bool adoptentry(KyArrayEntry *p_entry);
  void afterremoval();
  // The next insertion number; when they run out the entries are numbered
  // afresh in their order. False when out of memory.
  bool takeorder(uint32_t &r_order);
  // Every entry as a record whose payload is the entry, sorted by key bytes
  // or in insertion order: a new block, null when there are none. False
  // when out of memory.
  bool sortedentries(bool p_by_key, KyOwnedBlock<KySortRecord[]> &r_records, uint32_t &r_count) const;

  KyArrayEntry **m_buckets;
  uint32_t m_capacity;
  uint32_t m_count;
  uint32_t m_key_bytes;
  uint32_t m_next_order;
  uint8_t m_matrix_state;
  KyArrayExtent *m_extents;
};

// The hash of a key (the caseless rule of the table).
uint32_t KyArrayComputeHash(const char *p_chars, uint32_t p_length);

// Hostile saved data cannot nest deeper than this.
constexpr uint32_t kKyArrayMaxDepth = 1000;

// The properties that setting from an array sets first, in this order; every
// other key follows as a property word (not kKyPropertyId, nor one of these).
struct KyArrayPropertyKey {
  const char *key;
  uint16_t code;
};
constexpr uint32_t kKyArrayPropertyOrderCount = 30;
extern const KyArrayPropertyKey Kyarraypropertyorder[kKyArrayPropertyOrderCount];


// KyVariableValue holds a KyArray in its storage and KyArrayEntry holds a
// KyVariableValue, so the value header completes this one.
#include "core/variable_value.h"

#endif
