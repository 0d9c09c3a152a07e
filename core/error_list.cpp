/*
 * Collects script errors as text lines in one growing buffer per list, and creates and destroys
 * the parse and execution lists behind the two global pointers. Adding formats the numbers,
 * appends them with the token through appendbytes, which grows the buffer by way of reserve, and
 * rolls the length back if memory runs out. After a change pointview aims the view at the buffer
 * again, because growing can move it. The globals are null until KyErrorListsCreate has run and
 * again after KyErrorListsDestroy.
 */
#include "core/error_list.h"

#include <cstdio>
#include <memory>

#include "core/memory.h"
#include "core/names.h"

KyErrorList *Kyparseerrors = nullptr;
KyErrorList *Kyexecerrors = nullptr;
// The owners of the two lists; the globals above borrow them.
static std::unique_ptr<KyErrorList> s_parse_errors;
static std::unique_ptr<KyErrorList> s_exec_errors;
bool Kyerrorsignored = false;
KyObject *Kyerrorobject = nullptr;

namespace {

constexpr uint16_t kMaximumCountBeforeDrop = 1024;
constexpr uint32_t kMinimumCapacity = 64;

// The bytes of a token that go into a line: up to its first LF. A NUL ends it
// too, since the text is a C string and must not stop in the middle.
uint32_t TokenLength(const KyStringSlice &p_token) {
  uint32_t t_length = 0;
  while (t_length < p_token.length) {
    char t_char = p_token.chars[t_length];
    if (t_char == '\n' || t_char == '\0') break;
    t_length++;
  }
  return t_length;
}

}  // namespace

KyErrorList::KyErrorList()
    : m_view(KyStringSliceMake("", 0)),
      m_length(0),
      m_capacity(0),
      m_first_line(0),
      m_first_column(0),
      m_count(0),
      m_frozen(false) {}

KyErrorList::~KyErrorList() = default;

void KyErrorList::pointview() { m_view = KyStringSliceMake(m_text != nullptr ? m_text.get() : "", m_length); }

// Capacity must stay above the text length, not equal to it, so that the closing NUL fits. From 64
// it doubles: a length of 64 gives 128, a length of 200 gives 256. The arithmetic is 64-bit so
// that doubling cannot wrap before it is cut to the 32-bit limit.
bool KyErrorList::reserve(uint32_t p_length) {
  if (p_length < m_capacity) return true;
  uint64_t t_capacity = m_capacity < kMinimumCapacity ? kMinimumCapacity : m_capacity;
  while (t_capacity <= p_length) t_capacity *= 2;
  if (t_capacity > UINT32_MAX) t_capacity = UINT32_MAX;
  if (t_capacity <= p_length) return false;
  if (!KyMemoryReallocate(m_text, static_cast<size_t>(t_capacity))) return false;
  m_capacity = static_cast<uint32_t>(t_capacity);
  return true;
}

bool KyErrorList::appendbytes(const char *p_bytes, uint32_t p_count) {
  // Keeps m_length + p_count + 1 within 32 bits; a wrapped sum would pass reserve and the copy
  // would run past the buffer.
  if (p_count > UINT32_MAX - 1 - m_length) return false;
  if (!reserve(m_length + p_count)) return false;
  KyMemoryCopy(m_text.get() + m_length, p_bytes, p_count);
  m_length += p_count;
  m_text[m_length] = '\0';
  return true;
}

void KyErrorList::add(uint16_t p_code, uint16_t p_line, uint16_t p_column, const KyStringSlice &p_token) {
  if (Kyerrorsignored || m_frozen) return;

  if (p_line != 0 && m_first_line == 0) {
    m_first_line = p_line;
    m_first_column = p_column;
  }

  if (m_count > kMaximumCountBeforeDrop) return;

  // Room for the longest prefix: an LF and 65535,65535,65535 take 18 characters and a NUL.
  char t_numbers[32];
  int t_numbers_length = snprintf(t_numbers, sizeof(t_numbers), "%s%u,%u,%u", m_length != 0 ? "\n" : "",
                                  static_cast<unsigned>(p_code), static_cast<unsigned>(p_line),
                                  static_cast<unsigned>(p_column));
  uint32_t t_token_length = p_token.length != 0 ? TokenLength(p_token) : 0;

  // The line goes in whole or not at all, so an allocation failure cannot
  // leave half an entry behind.
  uint32_t t_old_length = m_length;
  bool t_done = appendbytes(t_numbers, static_cast<uint32_t>(t_numbers_length));
  // The comma depends on the token's full length, so a token that starts with LF still gets one
  // and the line ends in it, as in "5,1,2,".
  if (t_done && p_token.length != 0) t_done = appendbytes(",", 1) && appendbytes(p_token.chars, t_token_length);
  if (!t_done) {
    m_length = t_old_length;
    if (m_text != nullptr) m_text[m_length] = '\0';
    pointview();
    return;
  }
  m_count++;
  pointview();
}

void KyErrorList::addsimple(uint16_t p_code, uint16_t p_line, uint16_t p_column) {
  add(p_code, p_line, p_column, KyStringSliceMake("", 0));
}

void KyErrorList::addnumber(uint16_t p_code, uint16_t p_line, uint16_t p_column, uint32_t p_number) {
  char t_buffer[16];
  int t_length = snprintf(t_buffer, sizeof(t_buffer), "%u", static_cast<unsigned>(p_number));
  add(p_code, p_line, p_column, KyStringSliceMake(t_buffer, static_cast<uint32_t>(t_length)));
}

void KyErrorList::addname(uint16_t p_code, uint16_t p_line, uint16_t p_column, KyName *p_name) {
  add(p_code, p_line, p_column, p_name != nullptr ? KyNameGetSlice(p_name) : KyStringSliceMake("", 0));
}

void KyErrorList::appendlist(const KyErrorList &p_other) {
  if (Kyerrorsignored || m_frozen || p_other.m_length == 0) return;
  uint32_t t_old_length = m_length;
  bool t_done;
  if (&p_other == this) {
    // Growing the buffer would move the text being copied.
    uint32_t t_other_length = m_length;
    // Room for the text twice with an LF between: "abc" needs 3 + 1 + 3 = 7 bytes, and reserve
    // keeps a place for the NUL.
    t_done = reserve(2 * t_other_length + 1);
    if (t_done) {
      m_text[m_length++] = '\n';
      KyMemoryCopy(m_text.get() + m_length, m_text.get(), t_other_length);
      m_length += t_other_length;
      m_text[m_length] = '\0';
    }
  } else {
    t_done = (m_length == 0 || appendbytes("\n", 1)) && appendbytes(p_other.m_text.get(), p_other.m_length);
  }
  if (!t_done) {
    m_length = t_old_length;
    if (m_text != nullptr) m_text[m_length] = '\0';
  }
  pointview();
}

KyStringSlice KyErrorList::gettext() {
  if (!m_frozen) pointview();
  return m_view;
}

bool KyErrorList::settext(const KyStringSlice &p_text, bool p_frozen) {
  KyOwnedBlock<char[]> t_text;
  uint32_t t_capacity = 0;
  if (p_text.length != 0) {
    if (p_text.length == UINT32_MAX) return false;
    char *t_block;
    if (!KyMemoryAllocate(static_cast<size_t>(p_text.length) + 1, t_block)) return false;
    t_text.reset(t_block);
    KyMemoryCopy(t_block, p_text.chars, p_text.length);
    t_block[p_text.length] = '\0';
    t_capacity = p_text.length + 1;
  }
  // The copy is complete before the old block is released here, so p_text may be a slice of this
  // list's own text, and a failed allocation has changed nothing.
  m_text = std::move(t_text);
  m_length = p_text.length;
  m_capacity = t_capacity;
  m_frozen = p_frozen;
  // Always repointed: the old text is gone, and while frozen the view must
  // already show the new text.
  pointview();
  return true;
}

void KyErrorList::clear() {
  m_length = 0;
  if (m_text != nullptr) m_text[0] = '\0';
  m_first_line = 0;
  m_first_column = 0;
  m_count = 0;
  m_frozen = false;
  pointview();
  // The error object goes with the execution list, so clearing the parse list leaves it alone.
  if (this == Kyexecerrors) Kyerrorobject = nullptr;
}

void KyErrorList::getlocation(uint16_t &r_line, uint16_t &r_column) const {
  r_line = m_first_line;
  r_column = m_first_column;
}

bool KyErrorListsCreate() {
  std::unique_ptr<KyErrorList> t_parse = s_parse_errors == nullptr ? KyMakeOwned<KyErrorList>() : nullptr;
  std::unique_ptr<KyErrorList> t_exec = s_exec_errors == nullptr ? KyMakeOwned<KyErrorList>() : nullptr;
  // Both lists are made before either is stored, so running out of memory frees the one that was
  // made and leaves the globals untouched.
  if ((s_parse_errors == nullptr && t_parse == nullptr) || (s_exec_errors == nullptr && t_exec == nullptr))
    return false;
  if (t_parse != nullptr) s_parse_errors = std::move(t_parse);
  if (t_exec != nullptr) s_exec_errors = std::move(t_exec);
  Kyparseerrors = s_parse_errors.get();
  Kyexecerrors = s_exec_errors.get();
  return true;
}

void KyErrorListsDestroy() {
  // The global goes null before its list is freed, so it does not point at freed memory, and the
  // helpers in error_add.h do nothing afterwards.
  Kyparseerrors = nullptr;
  s_parse_errors.reset();
  Kyexecerrors = nullptr;
  s_exec_errors.reset();
  Kyerrorobject = nullptr;
}
