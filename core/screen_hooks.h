// What the screen and its deferred work need from the subsystems above the
// core: the object model (delivering messages, object rectangles, long ids),
// variables (the result and msg), the system layer (engine clock, sockets)
// and the redraw. Those subsystems fill their members in at start-up; the
// record is plain data, zero until then, so it needs no constructor.
//
// Every caller states what happens while a member is still null: paths that
// cannot work without it fail plainly (a diagnostic, a false answer), never
// with a fake success. Tests install their own members to observe or to
// drive time.
#ifndef KY_CORE_SCREEN_HOOKS_H
#define KY_CORE_SCREEN_HOOKS_H

#include <cstdint>
#include <memory>

#include "core/screen_types.h"

class KyObject;
class KyStack;
class KyParameter;
class KyEvalContext;
struct KyName;

struct KyScreenHooks {
  // The engine clock in seconds. Null: KySystemGetTime.
  double (*gettime)();
  // Sleeps at most p_timeout seconds until an open socket is ready (its
  // readiness dispatched) or one of the descriptors is readable; answers
  // whether anything was. Null: a poll on the descriptors alone.
  bool (*waitforsockets)(double p_timeout, const int *p_descriptors, uint32_t p_count);
  // The socket timeout pass at p_now; answers the next socket deadline.
  // Null: no sockets, so no deadline.
  double (*checksockettimeouts)(double p_now);

  // Kyquit is set. Null: never.
  bool (*isquitting)();
  // lockMessages is set. Null: never.
  bool (*aremessageslocked)();

  // The object's timer operation: sends a timed message, or performs the
  // engine action of an engine timer. The screen saves, resets and restores
  // the per-event settings around it. Takes neither the name nor the
  // parameters. Null: the message is reported on standard error and
  // dropped.
  void (*deliver)(KyObject *p_target, KyName *p_name, KyParameter *p_parameters);
  // Sends a message with at most one text parameter, as the object's message
  // operation does with change-default and send on; answers the status.
  // Null: nothing is sent and the answer is 0 (error).
  uint32_t (*send)(KyObject *p_target, KyName *p_name, const char *p_parameter);
  // The current card of the default stack, or null. Null: none.
  KyObject *(*getdefaultcard)();

  // A new parameter chain holding one or two texts (copied). Null: false.
  bool (*newtextparameters)(const char *p_first, const char *p_second, KyParameter *&r_parameters);
  // Deletes a parameter chain. Only the layer that makes parameters can free
  // them, so it installs both.
  void (*freeparameters)(KyParameter *p_parameters);
  // The object's long id as the context's value. Null: false.
  bool (*getlongid)(KyObject *p_object, KyEvalContext &r_value);

  // The object's rectangle, and moving it: controls through their
  // set-rectangle-and-invalidate, other objects through setrect.
  KyRectangle (*getrect)(KyObject *p_object);
  void (*setrect)(KyObject *p_object, const KyRectangle &p_rect);

  // Kyredrawpending, and redrawing the dirty regions. Null: no redraw.
  bool (*isredrawpending)();
  void (*redrawupdatescreen)();

  // A stack's window and stack coordinates. Null: the point unchanged.
  KyPoint (*windowtostackloc)(KyStack *p_stack, KyPoint p_point);
  KyPoint (*stacktowindowloc)(KyStack *p_stack, KyPoint p_point);

  // Rebuilds the menus of the menu bar group's buttons. Null: no menu bar.
  void (*updatemenubar)(bool p_flag);

  // Puts a text into the result (Kyresult). Null: false.
  bool (*setresult)(const char *p_text);
  // Stores into msg (replacing or appending) and synchronises the message
  // box; answers whether the store succeeded. Null: false.
  bool (*putmsg)(KyEvalContext &p_context, const char *p_chars, uint32_t p_length, bool p_append);

  // Font files for the text of this process: load answers a handle that
  // unload takes back. Null: false (no font files can be loaded).
  bool (*loadfontfile)(const char *p_path, void *&r_handle);
  bool (*unloadfontfile)(const char *p_path, void *p_handle);
};

extern KyScreenHooks Kyscreenhooks;

// Owns a parameter chain while the core holds it: frees it through
// freeparameters, since only the layer that makes parameters can.
struct KyParametersFreer {
  void operator()(KyParameter *p_parameters) const;
};
using KyOwnedParameters = std::unique_ptr<KyParameter, KyParametersFreer>;

#endif
