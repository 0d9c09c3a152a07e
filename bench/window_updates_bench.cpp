// Stack window updates under an Xvfb server the benchmark starts itself:
// updates a second of a whole 1280x800 stack window and of a 100x100 dirty
// region of it, each rendered by the stack (a fill of the region) into the
// window's backing and put on the window, with MIT-SHM and without it. The
// floor beside each is bare Xlib putting an already drawn image of the same
// size the same way (XShmPutImage or XPutImage, then XSync).
//
// Optional argument: seconds each measure runs in all (default 5).
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"

#include "core/names.h"
#include "core/screen.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_region.h"
#include "graphics/stack_surface.h"
#include "objects/stack.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/window_surface.h"
#include "platform/windows/windows_screen.h"
#include "program/wiring.h"
#include "support/xvfb_display.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

// Times the same two updates, a full window and a 100x100 part, once through the engine and once
// through plain Xlib, and prints the medians with their ratio. main starts the server, opens the
// screen and runs five rounds for each of the two transfer modes. In a round the engine goes
// first, because the floor copies the path the engine's backing turned out to use. Both sides
// build their window, time it and take it down again within the round, so no window outlives its
// measure.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// Fills what it is asked to draw with a colour that changes every render,
// so every update writes every pixel it covers.
class FillingStack : public KyStack {
 public:
  // Locks and fills the bounding rectangle of the region. When the lock fails nothing is drawn and
  // the shade stays as it was.
  void renderview(KyStackSurface &p_surface, const KyGfxRegion *p_region) override {
    KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(p_region);
    KyGfxContext *t_context = nullptr;
    KyGfxIntegerRectangle t_part;
    if (!p_surface.lockgraphics(t_bounds.x, t_bounds.y, t_bounds.width, t_bounds.height, t_context, t_part)) return;
    // 37 is odd, so the shade runs through all 256 values before one repeats: 0, 37, 74 and so on
    // to 222, then 259 & 0xFF = 3.
    m_shade = (m_shade + 37) & 0xFF;
    KyGfxContextSetFillRGBAColor(t_context, m_shade / 255.0f, 0.5f, 1.0f - m_shade / 255.0f, 1.0f);
    KyGfxContextBeginPath(t_context);
    KyGfxContextAddRectangle(t_context, KyGfxRectangleFromIntegerRectangle(t_bounds));
    KyGfxContextFill(t_context);
    p_surface.unlockgraphics(t_part, t_context);
  }

 private:
  uint32_t m_shade = 0;
};

// Runs the step in batches of eight so that reading the clock adds little to the cost. At least
// one batch runs, however short the time. The rate divides by the time really taken: eight steps
// of 10 ms against a limit of 0.05 s give 8 / 0.08 = 100 a second.
template <typename F>
double PerSecond(double p_seconds, F p_step) {
  uint32_t t_count = 0;
  auto t_start = std::chrono::steady_clock::now();
  do {
    for (int i = 0; i < 8; i++) p_step();
    t_count += 8;
  } while (BenchSeconds(t_start) < p_seconds);
  return t_count / BenchSeconds(t_start);
}

// Updates a second. Both stay 0 when the window or the display could not be had.
struct Figures {
  double full;
  double dirty;
};

// r_used_shm is written only once the window exists; if createwindow fails it keeps the caller's
// value.
Figures EngineUpdates(KyWindowsScreen &p_screen, bool p_shm, double p_seconds, bool &r_used_shm) {
  KyWindowBackingSetSharedMemory(p_shm);
  FillingStack t_stack;
  t_stack.setmode(kKyStackModeToplevel);
  t_stack.setrect(KyRectangle{0, 0, kWidth, kHeight});
  Figures t_figures = {0, 0};
  KyX11StackWindows *t_windows = KyX11StackWindowsGet();
  if (!t_stack.createwindow()) return t_figures;
  Window t_window = t_windows->getxwindow(t_stack);
  Display *t_display = p_screen.getxdisplay();
  XMapWindow(t_display, t_window);
  XSync(t_display, False);
  // Gives the screen time to deal with the events of the mapping before the clock starts.
  p_screen.wait(0.2, true, false);
  // Asks the backing what it uses, since shared memory can be refused even when p_shm is true.
  r_used_shm = t_windows->getbacking(t_stack)->usessharedmemory();
  KyGfxRegion *t_full = nullptr, *t_dirty = nullptr;
  KyGfxRegionCreate(t_full);
  KyGfxRegionSetRect(t_full, {0, 0, kWidth, kHeight});
  KyGfxRegionCreate(t_dirty);
  // Covers x 600 to 699 and y 350 to 449, the same rectangle the floor puts.
  KyGfxRegionSetRect(t_dirty, {600, 350, 100, 100});
  t_figures.full = PerSecond(p_seconds, [&] { t_stack.updatewindowregion(t_full); });
  t_figures.dirty = PerSecond(p_seconds, [&] { t_stack.updatewindowregion(t_dirty); });
  KyGfxRegionDestroy(t_full);
  KyGfxRegionDestroy(t_dirty);
  // The record pointer is fetched first and deleted last, after the X window is gone. The stack's
  // pointer is then cleared so that its destructor does not meet a deleted record.
  KyWindow t_record = t_stack.getwindowrecord();
  t_windows->destroywindowparts(t_stack);
  p_screen.forgetwindow(t_window);
  XDestroyWindow(t_display, t_window);
  delete t_record;
  t_stack.setwindow(nullptr);
  return t_figures;
}

// Bare Xlib: an image drawn once, put again and again.
Figures FloorUpdates(bool p_shm, double p_seconds) {
  Figures t_figures = {0, 0};
  // A connection of its own, so the engine's queued requests and events stay out of the floor. A
  // null name means the display named in the environment.
  Display *t_display = XOpenDisplay(nullptr);
  if (t_display == nullptr) return t_figures;
  int t_screen = DefaultScreen(t_display);
  Visual *t_visual = DefaultVisual(t_display, t_screen);
  int t_depth = DefaultDepth(t_display, t_screen);
  Window t_window = XCreateSimpleWindow(t_display, RootWindow(t_display, t_screen), 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(t_display, t_window);
  XSync(t_display, False);
  GC t_gc = XCreateGC(t_display, t_window, 0, nullptr);
  XShmSegmentInfo t_segment = {};
  XImage *t_image = nullptr;
  std::vector<char> t_plain;
  if (p_shm) {
    t_image = XShmCreateImage(t_display, t_visual, unsigned(t_depth), ZPixmap, nullptr, &t_segment, kWidth, kHeight);
    // XShmCreateImage allocates no pixels, so the segment is sized from the line length it chose:
    // at 4 bytes a pixel, 1280 * 4 * 800 = 4,096,000 bytes.
    t_segment.shmid = shmget(IPC_PRIVATE, size_t(t_image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    t_segment.shmaddr = t_image->data = static_cast<char *>(shmat(t_segment.shmid, nullptr, 0));
    XShmAttach(t_display, &t_segment);
    // The server must have attached before the segment is marked for removal. Once marked, the
    // memory lasts until the last attachment goes, so it cannot outlive the processes.
    XSync(t_display, False);
    shmctl(t_segment.shmid, IPC_RMID, nullptr);
  } else {
    t_plain.assign(size_t(kWidth) * kHeight * 4, 0);
    t_image = XCreateImage(t_display, t_visual, unsigned(t_depth), ZPixmap, 0, t_plain.data(), kWidth, kHeight, 32,
                           kWidth * 4);
  }
  memset(t_image->data, 0x5A, size_t(t_image->bytes_per_line) * kHeight);
  auto t_put = [&](int p_x, int p_y, int p_width, int p_height) {
    if (p_shm)
      XShmPutImage(t_display, t_window, t_gc, t_image, p_x, p_y, p_x, p_y, p_width, p_height, False);
    else
      XPutImage(t_display, t_window, t_gc, t_image, p_x, p_y, p_x, p_y, p_width, p_height);
    // Waits until the server has handled the put; without it the loop would count requests queued,
    // not updates done.
    XSync(t_display, False);
  };
  t_figures.full = PerSecond(p_seconds, [&] { t_put(0, 0, kWidth, kHeight); });
  t_figures.dirty = PerSecond(p_seconds, [&] { t_put(600, 350, 100, 100); });
  if (p_shm) {
    // The server lets go of the segment before this process unmaps it.
    XShmDetach(t_display, &t_segment);
    XSync(t_display, False);
    shmdt(t_segment.shmaddr);
  }
  // XDestroyImage would free the pixels too, but they belong to the vector or to the shared
  // segment.
  t_image->data = nullptr;
  XDestroyImage(t_image);
  XFreeGC(t_display, t_gc);
  XDestroyWindow(t_display, t_window);
  XCloseDisplay(t_display);
  return t_figures;
}

}  // namespace

// Sorts its own copy. Five values give index 2, the middle one; an even count gives the upper of
// the two middle values.
double Median(std::vector<double> p_values) {
  std::sort(p_values.begin(), p_values.end());
  return p_values.empty() ? 0 : p_values[p_values.size() / 2];
}

int main(int argc, char **argv) {
  // Text that is not a number gives 0 and falls back to 5. The time is split over the rounds: 5 s
  // is 1 s a round for each measure, about 40 s for the two modes.
  double t_seconds = argc > 1 ? atof(argv[1]) : 5.0;
  if (t_seconds <= 0) t_seconds = 5.0;
  KyXvfbDisplay t_server;
  if (!t_server.start()) {
    fprintf(stderr, "%s\n", t_server.error().c_str());
    return 1;
  }
  KyNameTableInitialize();
  KyNamesInitialize();
  KyProgramWire();
  KyWindowsScreen t_screen;
  if (!t_screen.open()) return 1;
  // The global is put back before main returns, so it does not point at the destroyed local
  // screen.
  KyScreen *t_saved = Kyscreen;
  Kyscreen = &t_screen;
  // The machine is shared: five rounds, each engine measure beside a bare
  // one, and the medians.
  constexpr int kRounds = 5;
  printf("stack window updates a second, %dx%d window, under Xvfb (medians of %d rounds)\n", kWidth, kHeight,
         kRounds);
  printf("%-34s %12s %12s %8s\n", "", "engine", "bare Xlib", "ratio");
  const bool t_modes[2] = {true, false};
  for (bool t_shm : t_modes) {
    bool t_used_shm = false;
    std::vector<double> t_engine_full, t_engine_dirty, t_floor_full, t_floor_dirty;
    for (int t_round = 0; t_round < kRounds; t_round++) {
      Figures t_engine = EngineUpdates(t_screen, t_shm, t_seconds / kRounds, t_used_shm);
      // Like is compared with like: if the engine was refused shared memory, the floor uses
      // XPutImage as well.
      Figures t_floor = FloorUpdates(t_shm && t_used_shm, t_seconds / kRounds);
      t_engine_full.push_back(t_engine.full);
      t_engine_dirty.push_back(t_engine.dirty);
      t_floor_full.push_back(t_floor.full);
      t_floor_dirty.push_back(t_floor.dirty);
    }
    double t_full = Median(t_engine_full), t_dirty = Median(t_engine_dirty);
    double t_bare_full = Median(t_floor_full), t_bare_dirty = Median(t_floor_dirty);
    const char *t_how = t_shm ? (t_used_shm ? "MIT-SHM" : "MIT-SHM refused, XPutImage") : "XPutImage";
    printf("full window, %-21s %12.1f %12.1f %8.2f\n", t_how, t_full, t_bare_full,
           t_bare_full > 0 ? t_full / t_bare_full : 0);
    printf("100x100 region, %-18s %12.1f %12.1f %8.2f\n", t_how, t_dirty, t_bare_dirty,
           t_bare_dirty > 0 ? t_dirty / t_bare_dirty : 0);
  }
  Kyscreen = t_saved;
  // The last mode left shared memory off.
  KyWindowBackingSetSharedMemory(true);
  return 0;
}
