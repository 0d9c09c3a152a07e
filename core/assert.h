// KY_ASSERT states an invariant the code relies on. It is checked in builds
// with KY_ASSERTIONS (the test and fuzz builds) and compiled out otherwise;
// the condition is then not evaluated, so it must have no side effects.
// A failed check names the condition and its place on standard error and
// aborts: an invariant that does not hold is a programming error, never an
// answer to hand to a script.
#ifndef KY_CORE_ASSERT_H
#define KY_CORE_ASSERT_H

[[noreturn]] void KyAssertFailed(const char *p_condition, const char *p_file, int p_line);

#if defined(KY_ASSERTIONS)
#define KY_ASSERT(p_condition) ((p_condition) ? (void)0 : KyAssertFailed(#p_condition, __FILE__, __LINE__))
#else
#define KY_ASSERT(p_condition) ((void)sizeof(!(p_condition)))
#endif

// True in builds that check KY_ASSERT.
constexpr bool KyAssertionsEnabled() {
#if defined(KY_ASSERTIONS)
  return true;
#else
  return false;
#endif
}

#endif
