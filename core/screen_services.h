// KyScreenServices: what the screen and its deferred work need from the
// layers above the core: the object model (delivering messages, object
// rectangles, long ids, the menu bar), the system layer (engine clock,
// sockets) and the text layer (font files). The program registers the one
// implementation at start-up (core/seam.h); tests substitute a fake to
// observe deliveries or to drive time.
//
// Contract (every method is called on the main thread only):
// - gettime: the engine clock in seconds.
// - waitforsockets: sleeps at most p_timeout seconds until an open socket is
//   ready (its readiness dispatched) or one of the descriptors is readable;
//   answers whether anything was.
// - checksockettimeouts: the socket timeout pass at p_now; answers the next
//   socket deadline (0 when there is none).
// - deliver: the object's timer operation: sends a timed message, or
//   performs the engine action of an engine timer; the parameters stay the
//   caller's. The screen saves, resets and restores the per-event settings
//   around it.
// - send: sends a message with at most one text parameter, as the object's
//   message operation does with change-default and send on; answers the
//   status.
// - getdefaultcard: the current card of the default stack, or null.
// - newtextparameters: a new parameter chain holding one or two texts
//   (copied); freeparameters deletes one (only the layer that makes
//   parameters can free them).
// - getlongid: the object's long id as the context's value.
// - getrect / setrect: the object's rectangle, and moving it (controls are
//   moved with their redraw).
// - windowtostackloc / stacktowindowloc: a stack's window and stack
//   coordinates of a point.
// - updatemenubar: rebuilds the menus of the menu bar group's buttons.
// - loadfontfile / unloadfontfile: font files for the text of this process;
//   load answers a handle that unload takes back.
#ifndef KY_CORE_SCREEN_SERVICES_H
#define KY_CORE_SCREEN_SERVICES_H

#include <cstdint>
#include <memory>

#include "core/screen_types.h"

// Handed through: the screen only ever passes objects, stacks and
// parameters back to the layer that made them.
class KyObject;
class KyStack;
class KyParameter;
class KyEvalContext;
struct KyName;

class KyScreenServices {
 public:
  virtual ~KyScreenServices() = default;

  virtual double gettime() = 0;
  virtual bool waitforsockets(double p_timeout, const int *p_descriptors, uint32_t p_count) = 0;
  virtual double checksockettimeouts(double p_now) = 0;

  virtual void deliver(KyObject *p_target, KyName *p_name, KyParameter *p_parameters) = 0;
  virtual uint32_t send(KyObject *p_target, KyName *p_name, const char *p_parameter) = 0;
  virtual KyObject *getdefaultcard() = 0;

  virtual bool newtextparameters(const char *p_first, const char *p_second, KyParameter *&r_parameters) = 0;
  virtual void freeparameters(KyParameter *p_parameters) = 0;
  virtual bool getlongid(KyObject *p_object, KyEvalContext &r_value) = 0;

  virtual KyRectangle getrect(KyObject *p_object) = 0;
  virtual void setrect(KyObject *p_object, const KyRectangle &p_rect) = 0;

  virtual KyPoint windowtostackloc(KyStack *p_stack, KyPoint p_point) = 0;
  virtual KyPoint stacktowindowloc(KyStack *p_stack, KyPoint p_point) = 0;

  virtual void updatemenubar(bool p_flag) = 0;

  virtual bool loadfontfile(const char *p_path, void *&r_handle) = 0;
  virtual bool unloadfontfile(const char *p_path, void *p_handle) = 0;
};

// Owns a parameter chain while the core holds it: frees it through
// freeparameters, since only the layer that makes parameters can.
struct KyParametersFreer {
  void operator()(KyParameter *p_parameters) const;
};
using KyOwnedParameters = std::unique_ptr<KyParameter, KyParametersFreer>;

#endif
