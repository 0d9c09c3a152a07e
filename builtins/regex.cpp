// The wrapper over the regular-expression library.
//
// Stack rules, because scripts run on fibers with stacks as small as 64 KB:
// - the matcher recurses once per nested match step, each step a frame of
//   the size the library reports for itself; the recursion limit of a match
//   is the stack room below the caller, less a margin, in frames;
// - the compiler recurses once per nested group (the library caps nesting at
//   250, but one level takes most of a kilobyte); its stack guard stops it
//   when the room falls under the margin, which fails the compile like any
//   other bad pattern.
#include "builtins/regex.h"

#include <pcre.h>
#include <pthread.h>

#include <climits>
#include <cstring>

#include "builtins/regex_cache.h"
#include "core/memory.h"
#include "platform/host/fiber.h"

char Kyregexerror[kKyRegexErrorSize];

namespace {

// What must stay free below the library's deepest frame.
constexpr uintptr_t kStackMargin = 32768;
// Room assumed when the stack's bounds cannot be learnt.
constexpr uintptr_t kUnknownStackRoom = 262144;
// The library's own default; a runaway pattern meets it within a second.
constexpr uint32_t kMatchLimit = 10000000;
// A matcher frame when the library cannot say (it always can when it
// recurses on the stack; a build that does not only needs the cap).
constexpr uint32_t kAssumedFrameSize = 1024;
// The ovector: two thirds offset pairs, one third the library's work space.
constexpr int kVectorSize = static_cast<int>(kKyRegexPairCount) * 3;
// The first output block of a replacement.
constexpr uint32_t kReplaceFirstBlock = 512;

// The texts of the error classes of a failed compile.
const char *const kClassTexts[] = {
    "internal error",                  // 0
    "invalid repeat counts in {}",     // 1
    "pattern error",                   // 2
    "? * + invalid",                   // 3
    "unbalanced {}",                   // 4
    "unbalanced []",                   // 5
    "collation error - not relevant",  // 6
    "bad class",                       // 7
    "bad escape sequence",             // 8
    "empty expression",                // 9
    "unbalanced ()",                   // 10
    "bad range inside []",             // 11
    "expression too big",              // 12
    "failed to get memory",            // 13
    "bad back reference",              // 14
    "bad argument",                    // 15
    "match failed",                    // 16
};
enum : uint8_t {
  kClassInternal = 0,
  kClassRepeatCounts = 1,
  kClassPattern = 2,
  kClassRepeat = 3,
  kClassBracket = 5,
  kClassCollation = 6,
  kClassClass = 7,
  kClassEscape = 8,
  kClassParenthesis = 10,
  kClassRange = 11,
  kClassSize = 12,
  kClassMemory = 13,
  kClassBackReference = 14,
  kClassArgument = 15,
};

// The class of each compile error code of the library (0 to 85). The class
// comes from the code, never from the offset at which compiling stopped.
const uint8_t kCompileErrorClasses[] = {
    kClassInternal,       // 0 no error
    kClassEscape,         // 1 \ at end of pattern
    kClassEscape,         // 2 \c at end of pattern
    kClassEscape,         // 3 unrecognized character follows \ .
    kClassRepeatCounts,   // 4 numbers out of order in {}
    kClassRepeatCounts,   // 5 number too big in {}
    kClassBracket,        // 6 missing ]
    kClassEscape,         // 7 invalid escape in a class
    kClassRange,          // 8 range out of order
    kClassRepeat,         // 9 nothing to repeat
    kClassInternal,       // 10
    kClassInternal,       // 11 unexpected repeat
    kClassPattern,        // 12 unrecognized character after (?
    kClassClass,          // 13 POSIX class outside a class
    kClassParenthesis,    // 14 missing )
    kClassBackReference,  // 15 reference to a non-existent group
    kClassArgument,       // 16
    kClassArgument,       // 17 unknown option bits
    kClassParenthesis,    // 18 missing ) after a comment
    kClassInternal,       // 19
    kClassSize,           // 20 too large
    kClassMemory,         // 21 failed to get memory
    kClassParenthesis,    // 22 unmatched parentheses
    kClassInternal,       // 23 code overflow
    kClassPattern,        // 24 unrecognized character after (?<
    kClassPattern,        // 25 lookbehind not of fixed length
    kClassPattern,        // 26 malformed number or name after (?(
    kClassPattern,        // 27 condition with more than two branches
    kClassPattern,        // 28 assertion expected after (?(
    kClassPattern,        // 29 (?R not followed by )
    kClassClass,          // 30 unknown POSIX class name
    kClassCollation,      // 31 POSIX collating elements
    kClassArgument,       // 32 no UTF support
    kClassInternal,       // 33
    kClassEscape,         // 34 character value too large
    kClassPattern,        // 35 invalid condition (?(0)
    kClassEscape,         // 36 \C in a lookbehind
    kClassEscape,         // 37 unsupported escapes
    kClassPattern,        // 38 number after (?C too large
    kClassParenthesis,    // 39 closing ) of (?C expected
    kClassPattern,        // 40 recursion could loop for ever
    kClassPattern,        // 41 unrecognized character after (?P
    kClassPattern,        // 42 bad group name
    kClassPattern,        // 43 two groups of one name
    kClassArgument,       // 44 invalid UTF-8
    kClassEscape,         // 45 no property support
    kClassEscape,         // 46 malformed \P or \p
    kClassClass,          // 47 unknown property name
    kClassPattern,        // 48 group name too long
    kClassSize,           // 49 too many named groups
    kClassInternal,       // 50
    kClassEscape,         // 51 octal value above \377
    kClassSize,           // 52 compiling work space overrun
    kClassInternal,       // 53 checked group not found
    kClassPattern,        // 54 DEFINE with more than one branch
    kClassRepeat,         // 55 repeated DEFINE
    kClassArgument,       // 56 inconsistent newline options
    kClassBackReference,  // 57 bad \g
    kClassBackReference,  // 58 reference to group zero
    kClassPattern,        // 59 argument of a verb not allowed
    kClassPattern,        // 60 unknown verb
    kClassPattern,        // 61 number too big
    kClassPattern,        // 62 group name expected
    kClassPattern,        // 63 digit expected after (?+
    kClassBracket,        // 64 ] in JavaScript mode
    kClassPattern,        // 65 two names for one group number
    kClassPattern,        // 66 (*MARK) without an argument
    kClassEscape,         // 67 no Unicode properties
    kClassEscape,         // 68 \c not followed by ASCII
    kClassBackReference,  // 69 bad \k
    kClassInternal,       // 70 unknown opcode
    kClassEscape,         // 71 \N in a class
    kClassSize,           // 72 too many forward references
    kClassEscape,         // 73 surrogate code point
    kClassArgument,       // 74 invalid UTF-16
    kClassPattern,        // 75 verb name too long
    kClassEscape,         // 76 \u value too large
    kClassArgument,       // 77 invalid UTF-32
    kClassArgument,       // 78 UTF disabled
    kClassEscape,         // 79 non-hex character in \x{}
    kClassEscape,         // 80 non-octal character in \o{}
    kClassEscape,         // 81 \o without a brace
    kClassSize,           // 82 groups nested too deeply
    kClassRange,          // 83 invalid range
    kClassPattern,        // 84 group name starting with a digit
    kClassSize,           // 85 groups nested too deeply for the stack
};
constexpr int kCompileErrorCount = static_cast<int>(sizeof(kCompileErrorClasses));

void SetError(const char *p_text) {
  size_t t_length = strlen(p_text);
  if (t_length > kKyRegexErrorSize - 1) t_length = kKyRegexErrorSize - 1;
  memcpy(Kyregexerror, p_text, t_length);
  Kyregexerror[t_length] = '\0';
}

void SetCompileError(int p_code) {
  if (p_code < 0 || p_code >= kCompileErrorCount) {
    SetError("unknown error code");
    return;
  }
  SetError(kClassTexts[kCompileErrorClasses[p_code]]);
}

// The lowest usable address of the calling thread's own stack, learnt once
// per thread (the query reads the process's memory map).
thread_local uintptr_t t_thread_stack_bottom;
thread_local bool t_thread_stack_known;

uintptr_t ThreadStackBottom() {
  if (!t_thread_stack_known) {
    t_thread_stack_known = true;
    pthread_attr_t t_attributes;
    if (pthread_getattr_np(pthread_self(), &t_attributes) == 0) {
      void *t_address = nullptr;
      size_t t_size = 0;
      if (pthread_attr_getstack(&t_attributes, &t_address, &t_size) == 0)
        t_thread_stack_bottom = reinterpret_cast<uintptr_t>(t_address);
      pthread_attr_destroy(&t_attributes);
    }
  }
  return t_thread_stack_bottom;
}

// Bytes of stack between the caller's frame and the bottom of the running
// stack: the fiber's when on one, else the thread's.
__attribute__((noinline)) uintptr_t StackRoom() {
  uintptr_t t_here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  void *t_bottom = nullptr;
  size_t t_size = 0;
  KyFiberGetStack(KyFiberGetCurrent(), t_bottom, t_size);
  uintptr_t t_low = t_bottom != nullptr ? reinterpret_cast<uintptr_t>(t_bottom) : ThreadStackBottom();
  if (t_low == 0) return kUnknownStackRoom;
  return t_here > t_low ? t_here - t_low : 0;
}

int CompileStackGuard() { return StackRoom() < kStackMargin ? 1 : 0; }

uint32_t MatcherFrameSize() {
  static uint32_t s_frame_size;
  if (s_frame_size == 0) {
    // The library's documented query: a negative answer is its frame size.
    int t_answer = pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    s_frame_size = t_answer < 0 && t_answer != PCRE_ERROR_NULL ? static_cast<uint32_t>(-t_answer) : kAssumedFrameSize;
  }
  return s_frame_size;
}

void SetExecError(int p_code) {
  switch (p_code) {
    case PCRE_ERROR_NOMEMORY:
      SetError("failed to get memory");
      break;
    case PCRE_ERROR_NULL:
    case PCRE_ERROR_BADOPTION:
    case PCRE_ERROR_BADMAGIC:
    case PCRE_ERROR_UNKNOWN_OPCODE:
      SetError("bad argument");
      break;
    case PCRE_ERROR_MATCHLIMIT:
      SetError("match limit exceeded");
      break;
    case PCRE_ERROR_RECURSIONLIMIT:
      SetError("recursion limit exceeded");
      break;
    default:
      SetError("internal error");
      break;
  }
}

uint32_t RoundUpToFour(uint64_t p_size) {
  uint64_t t_size = (p_size + 3) & ~static_cast<uint64_t>(3);
  return t_size > UINT32_MAX ? 0 : static_cast<uint32_t>(t_size);
}

// The replacement's output block, grown as the replacement rules say.
struct ReplaceOutput {
  KyOwnedBlock<char[]> block;
  uint32_t capacity = 0;
  uint32_t length = 0;

  // The block at p_size bytes; false (unchanged) when out of memory.
  bool resize(uint32_t p_size) {
    char *t_block;
    if (!KyMemoryReallocate(block.get(), p_size, t_block)) return false;
    // The reallocation freed the old block.
    (void)block.release();
    block.reset(t_block);
    capacity = p_size;
    return true;
  }
  bool reserve(uint64_t p_need) {
    if (p_need <= capacity) return true;
    uint64_t t_want = block == nullptr ? kReplaceFirstBlock : static_cast<uint64_t>(capacity) * 2;
    if (t_want < p_need) t_want = p_need;
    uint32_t t_size = RoundUpToFour(t_want);
    if (t_size == 0 || t_size < p_need) return false;
    return resize(t_size);
  }
  void append(const char *p_bytes, uint32_t p_count) {
    if (p_count == 0) return;
    memcpy(block.get() + length, p_bytes, p_count);
    length += p_count;
  }
};

// Frees a record that a compile has not yet handed out.
struct RecordFreer {
  void operator()(KyRegexRecord *p_record) const { KyRegexFree(p_record); }
};

}  // namespace

KyRegexLimits KyRegexGetLimits() {
  KyRegexLimits t_limits;
  t_limits.match_limit = kMatchLimit;
  uintptr_t t_room = StackRoom();
  uintptr_t t_usable = t_room > kStackMargin ? t_room - kStackMargin : 0;
  uintptr_t t_frames = t_usable / MatcherFrameSize();
  if (t_frames < 1) t_frames = 1;
  if (t_frames > kMatchLimit) t_frames = kMatchLimit;
  t_limits.recursion_limit = static_cast<uint32_t>(t_frames);
  return t_limits;
}

KyRegexRecord *KyRegexCompile(const KyStringSlice &p_pattern, bool p_case_sensitive) {
  // The library reads the pattern as a C string.
  KyStringSlice t_pattern = p_pattern;
  const void *t_nul = t_pattern.length != 0 ? memchr(t_pattern.chars, '\0', t_pattern.length) : nullptr;
  if (t_nul != nullptr) t_pattern.length = static_cast<uint32_t>(static_cast<const char *>(t_nul) - p_pattern.chars);
  int32_t t_options = p_case_sensitive ? 0 : PCRE_CASELESS;

  KyRegexRecord *t_record = KyRegexCacheFind(t_pattern, t_options);
  if (t_record != nullptr) return t_record;

  if (!KyMemoryNew(sizeof(KyRegexRecord), t_record)) {
    SetError("failed to get memory");
    return nullptr;
  }
  std::unique_ptr<KyRegexRecord, RecordFreer> t_owned(t_record);
  if (!KyMemoryAllocate(static_cast<size_t>(t_pattern.length) + 1, t_record->text)) {
    SetError("failed to get memory");
    return nullptr;
  }
  if (t_pattern.length != 0) memcpy(t_record->text, t_pattern.chars, t_pattern.length);
  t_record->text[t_pattern.length] = '\0';
  t_record->length = t_pattern.length;
  t_record->options = t_options;

  pcre_stack_guard = CompileStackGuard;
  int t_code = 0;
  const char *t_message = nullptr;
  int t_offset = 0;
  pcre *t_compiled = pcre_compile2(t_record->text, t_options, &t_code, &t_message, &t_offset, nullptr);
  if (t_compiled == nullptr) {
    SetCompileError(t_code);
    return nullptr;
  }
  t_record->compiled = t_compiled;
  int t_groups = 0;
  if (pcre_fullinfo(t_compiled, nullptr, PCRE_INFO_CAPTURECOUNT, &t_groups) != 0) t_groups = 0;
  t_record->group_count = t_groups;
  for (uint32_t i = 0; i < kKyRegexPairCount; i++) t_record->pairs[i] = KyRegexOffsets{-1, -1};
  // The cache owns it from here.
  KyRegexCacheInsert(t_owned.release());
  return t_record;
}

KyRegexResult KyRegexExec(KyRegexRecord *p_record, const char *p_text, uint32_t p_length) {
  if (p_record == nullptr || p_record->compiled == nullptr || (p_text == nullptr && p_length != 0) ||
      p_length > static_cast<uint32_t>(INT_MAX)) {
    SetError("bad argument");
    return kKyRegexFailed;
  }
  KyRegexLimits t_limits = KyRegexGetLimits();
  pcre_extra t_extra;
  memset(&t_extra, 0, sizeof(t_extra));
  t_extra.flags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  t_extra.match_limit = t_limits.match_limit;
  t_extra.match_limit_recursion = t_limits.recursion_limit;

  int t_vector[kVectorSize];
  int t_count = pcre_exec(static_cast<const pcre *>(p_record->compiled), &t_extra, p_text != nullptr ? p_text : "",
                          static_cast<int>(p_length), 0, 0, t_vector, kVectorSize);
  if (t_count == PCRE_ERROR_NOMATCH) return kKyRegexNoMatch;
  if (t_count < 0) {
    SetExecError(t_count);
    return kKyRegexFailed;
  }
  // No count means more groups took part than the pairs hold.
  uint32_t t_pairs = t_count == 0 ? kKyRegexPairCount : static_cast<uint32_t>(t_count);
  if (t_pairs > kKyRegexPairCount) t_pairs = kKyRegexPairCount;
  for (uint32_t i = 0; i < kKyRegexPairCount; i++) {
    if (i < t_pairs)
      p_record->pairs[i] = KyRegexOffsets{t_vector[2 * i], t_vector[2 * i + 1]};
    else
      p_record->pairs[i] = KyRegexOffsets{-1, -1};
  }
  return kKyRegexMatched;
}

const char *KyRegexGetError() { return Kyregexerror; }

void KyRegexFree(KyRegexRecord *p_record) {
  if (p_record == nullptr) return;
  if (p_record->compiled != nullptr) pcre_free(p_record->compiled);
  KyMemoryFree(p_record->text);
  KyMemoryFree(p_record);
}

bool KyRegexReplace(KyRegexRecord *p_record, const KyStringSlice &p_text, const KyStringSlice &p_replacement,
                    char *&r_output, uint32_t &r_length) {
  r_output = nullptr;
  r_length = 0;
  if (p_text.length == 0) return true;
  bool t_once = p_record != nullptr && p_record->length > 0 && p_record->text[0] == '^';
  ReplaceOutput t_output;
  uint32_t t_position = 0;
  while (t_position < p_text.length) {
    uint32_t t_rest = p_text.length - t_position;
    KyRegexResult t_result = KyRegexExec(p_record, p_text.chars + t_position, t_rest);
    if (t_result == kKyRegexFailed) return false;
    if (t_result == kKyRegexNoMatch) break;
    uint32_t t_start = static_cast<uint32_t>(p_record->pairs[0].start);
    uint32_t t_end = static_cast<uint32_t>(p_record->pairs[0].end);
    if (t_end <= t_start) break;
    uint64_t t_need = static_cast<uint64_t>(t_output.length) + t_start + p_replacement.length + (t_rest - t_end);
    if (!t_output.reserve(t_need)) {
      SetError("failed to get memory");
      return false;
    }
    t_output.append(p_text.chars + t_position, t_start);
    t_output.append(p_replacement.chars, p_replacement.length);
    t_position += t_end;
    if (t_once) break;
  }
  uint32_t t_rest = p_text.length - t_position;
  if (!t_output.reserve(static_cast<uint64_t>(t_output.length) + t_rest)) {
    SetError("failed to get memory");
    return false;
  }
  t_output.append(p_text.chars + t_position, t_rest);
  // Cut to the output; a failure to shrink keeps the larger block.
  if (t_output.length > 0 && t_output.length < t_output.capacity) t_output.resize(t_output.length);
  r_output = t_output.block.release();
  r_length = t_output.length;
  return true;
}
