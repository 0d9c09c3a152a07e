// Fibers over ucontext, with stacks of our own mapping.
//
// Switching: the switcher records itself as the previous fiber and the target
// as current before the jump, so the code that runs next (a fresh fiber's
// trampoline, or the return from an earlier switch) knows both ends. The
// sanitizer is told the target's stack before the jump and confirms the
// arrival after it; the thread's own stack bounds are learnt from that
// confirmation, since only the sanitizer knows them exactly.
//
// ThreadSanitizer keeps its own record of each fiber and is told the same
// way which one runs.
//
// Since every switch is announced, the sanitizer's own stand-in for
// swapcontext (which warns on standard error that it cannot follow switches)
// is passed by for the C library's; instead each fresh stack is cleared of
// poison that frames of an earlier stack at the same addresses left behind.
#include "platform/host/fiber.h"
#include "platform/host/host_memory.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define KY_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KY_FIBER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define KY_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KY_FIBER_TSAN 1
#endif
#endif

#ifdef KY_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

#ifdef KY_FIBER_ASAN
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

struct KyFiber {
  ucontext_t context;
  KyFiberRoutine routine;
  void *parameter;
  // The whole mapping (guard page included); null for the thread's fiber.
  void *mapping;
  size_t mapping_size;
  // The usable stack; for the thread's fiber what the sanitizer reported.
  const void *stack_bottom;
  size_t stack_size;
  // The thread sanitizer's record of this fiber.
  void *tsan_fiber;
  bool is_thread;
};

namespace {

thread_local KyFiber *t_current;
thread_local KyFiber *t_previous;
thread_local KyFiber *t_thread_fiber;

size_t PageSize() {
  long t_size = sysconf(_SC_PAGESIZE);
  return t_size > 0 ? static_cast<size_t>(t_size) : 4096;
}

#ifdef KY_FIBER_ASAN
typedef int (*SwapContextFunction)(ucontext_t *, const ucontext_t *);

SwapContextFunction LibrarySwapContext() {
  static SwapContextFunction s_function;
  if (s_function == nullptr) {
    void *t_library = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (t_library != nullptr) {
      s_function = reinterpret_cast<SwapContextFunction>(dlsym(t_library, "swapcontext"));
      // The C library stays loaded: everything depends on it.
      dlclose(t_library);
    }
    if (s_function == nullptr) s_function = swapcontext;
  }
  return s_function;
}
#endif

#ifdef KY_FIBER_ASAN
int SwapContext(ucontext_t *p_save, const ucontext_t *p_resume) { return LibrarySwapContext()(p_save, p_resume); }
#endif

void ClearStackPoison(const void *p_bottom, size_t p_size) {
#ifdef KY_FIBER_ASAN
  __asan_unpoison_memory_region(p_bottom, p_size);
#else
  (void)p_bottom;
  (void)p_size;
#endif
}

void StartSwitch(KyFiber *p_to, void **p_fake_stack) {
#ifdef KY_FIBER_ASAN
  __sanitizer_start_switch_fiber(p_fake_stack, p_to->stack_bottom, p_to->stack_size);
#else
  (void)p_to;
  (void)p_fake_stack;
#endif
}

void FinishSwitch(void *p_fake_stack) {
#ifdef KY_FIBER_ASAN
  const void *t_from_bottom = nullptr;
  size_t t_from_size = 0;
  __sanitizer_finish_switch_fiber(p_fake_stack, &t_from_bottom, &t_from_size);
  if (t_previous != nullptr && t_previous->is_thread && t_previous->stack_size == 0) {
    t_previous->stack_bottom = t_from_bottom;
    t_previous->stack_size = t_from_size;
  }
#else
  (void)p_fake_stack;
#endif
}

void Trampoline() {
  FinishSwitch(nullptr);
  KyFiber *t_self = t_current;
  t_self->routine(t_self->parameter);
  // The routine should have left for good; carry on with the thread's fiber.
  fprintf(stderr, "KyFiber: ERROR fiber routine returned\n");
  if (t_thread_fiber == nullptr || t_thread_fiber == t_self) abort();
  KyFiberExitTo(t_thread_fiber);
}

}  // namespace

KyFiber *KyFiberConvertThread() {
  if (t_thread_fiber != nullptr) return nullptr;
  KyFiber *t_fiber = static_cast<KyFiber *>(KyHostCalloc(1, sizeof(KyFiber)));
  if (t_fiber == nullptr) return nullptr;
  t_fiber->is_thread = true;
#ifdef KY_FIBER_TSAN
  t_fiber->tsan_fiber = __tsan_get_current_fiber();
#endif
  t_thread_fiber = t_fiber;
  t_current = t_fiber;
  return t_fiber;
}

void KyFiberConvertToThread() {
  if (t_thread_fiber == nullptr || t_current != t_thread_fiber) return;
  KyHostFree(t_thread_fiber);
  t_thread_fiber = nullptr;
  t_current = nullptr;
  t_previous = nullptr;
}

KyFiber *KyFiberCreate(size_t p_commit, size_t p_reserve, KyFiberRoutine p_routine, void *p_parameter) {
  if (p_routine == nullptr) return nullptr;
  size_t t_page = PageSize();
  size_t t_reserve = p_reserve;
  if (t_reserve == 0)
    t_reserve = kKyFiberDefaultReserve;
  else if (t_reserve <= p_commit && p_commit <= SIZE_MAX - kKyFiberDefaultReserve)
    t_reserve = (p_commit + kKyFiberDefaultReserve - 1) / kKyFiberDefaultReserve * kKyFiberDefaultReserve;
  if (t_reserve > SIZE_MAX - 2 * t_page) return nullptr;
  t_reserve = (t_reserve + t_page - 1) / t_page * t_page;
  size_t t_mapping_size = t_reserve + t_page;

  KyFiber *t_fiber = static_cast<KyFiber *>(KyHostCalloc(1, sizeof(KyFiber)));
  if (t_fiber == nullptr) return nullptr;
  void *t_mapping = mmap(nullptr, t_mapping_size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (t_mapping == MAP_FAILED) {
    KyHostFree(t_fiber);
    return nullptr;
  }
  // Stacks grow down, so the guard goes at the lowest address.
  if (mprotect(t_mapping, t_page, PROT_NONE) != 0 || getcontext(&t_fiber->context) != 0) {
    munmap(t_mapping, t_mapping_size);
    KyHostFree(t_fiber);
    return nullptr;
  }
  t_fiber->routine = p_routine;
  t_fiber->parameter = p_parameter;
  t_fiber->mapping = t_mapping;
  t_fiber->mapping_size = t_mapping_size;
  t_fiber->stack_bottom = static_cast<char *>(t_mapping) + t_page;
  t_fiber->stack_size = t_reserve;
  t_fiber->context.uc_stack.ss_sp = static_cast<char *>(t_mapping) + t_page;
  t_fiber->context.uc_stack.ss_size = t_reserve;
  t_fiber->context.uc_link = nullptr;
  ClearStackPoison(t_fiber->stack_bottom, t_fiber->stack_size);
#ifdef KY_FIBER_TSAN
  t_fiber->tsan_fiber = __tsan_create_fiber(0);
#endif
  makecontext(&t_fiber->context, Trampoline, 0);
  return t_fiber;
}

void KyFiberDelete(KyFiber *p_fiber) {
  if (p_fiber == nullptr) return;
  if (p_fiber == t_current || p_fiber->is_thread) {
    fprintf(stderr, "KyFiber: ERROR tried to delete the running fiber\n");
    return;
  }
  ClearStackPoison(p_fiber->stack_bottom, p_fiber->stack_size);
#ifdef KY_FIBER_TSAN
  __tsan_destroy_fiber(p_fiber->tsan_fiber);
#endif
  munmap(p_fiber->mapping, p_fiber->mapping_size);
  KyHostFree(p_fiber);
}

void KyFiberSwitch(KyFiber *p_fiber) {
  KyFiber *t_from = t_current;
  if (p_fiber == nullptr || t_from == nullptr || p_fiber == t_from) return;
  t_previous = t_from;
  t_current = p_fiber;
  void *t_fake_stack = nullptr;
  StartSwitch(p_fiber, &t_fake_stack);
#if defined(KY_FIBER_ASAN)
  SwapContext(&t_from->context, &p_fiber->context);
#elif defined(KY_FIBER_TSAN)
  // Told right at the jump: a return in between would be booked against
  // the other fiber's call stack.
  __tsan_switch_to_fiber(p_fiber->tsan_fiber, 0);
  swapcontext(&t_from->context, &p_fiber->context);
#else
  swapcontext(&t_from->context, &p_fiber->context);
#endif
  FinishSwitch(t_fake_stack);
}

void KyFiberExitTo(KyFiber *p_fiber) {
  if (p_fiber == nullptr) abort();
  KyFiber *t_from = t_current;
  t_previous = t_from;
  t_current = p_fiber;
  StartSwitch(p_fiber, nullptr);
#ifdef KY_FIBER_TSAN
  __tsan_switch_to_fiber(p_fiber->tsan_fiber, 0);
#endif
  setcontext(&p_fiber->context);
  // setcontext returns only when the context is unusable.
  abort();
}

KyFiber *KyFiberGetCurrent() { return t_current; }

void KyFiberGetStack(KyFiber *p_fiber, void *&r_bottom, size_t &r_size) {
  if (p_fiber == nullptr || p_fiber->is_thread) {
    r_bottom = nullptr;
    r_size = 0;
    return;
  }
  r_bottom = const_cast<void *>(p_fiber->stack_bottom);
  r_size = p_fiber->stack_size;
}
