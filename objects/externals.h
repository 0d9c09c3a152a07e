// Plug-in libraries: native libraries that add commands and functions.
//
// A library is loaded by name, recognised by its exports as one of two
// forms (include/ky_external.h), prepared once, initialised on its first use
// and finalised when its last use ends. Every plug-in ever made stays in one
// list until KyExternalFinalizeAll; a set (KyExternalHandlerList, one per
// stack with externals and one for the dispatcher) holds a use of each of
// its plug-ins and maps handler names to them.
//
// Invariants:
// - a module is in the list of plug-ins at most once;
// - a plug-in whose preparation failed is never initialised, and every later
//   load of its library is refused;
// - a set's rows stay sorted by their name's key (case-folded names share
//   one), the first plug-in to bring a name keeping it.
//
// Main thread only.
#ifndef KY_OBJECTS_EXTERNALS_H
#define KY_OBJECTS_EXTERNALS_H

#include <cstdint>

#include "script/exec_status.h"
#include "script/handler.h"

class KyEvalContext;
class KyObject;
class KyParameter;
struct KyName;

// Execution error of a plug-in handler that failed; its token is the
// handler's text.
enum : uint16_t { kKyErrorExternalHandler = 634 };

// The handler types of a plug-in.
enum : uint32_t { kKyExternalCommand = 1, kKyExternalFunction = 2 };

// What a plug-in lists its handlers to; visit answers false to stop.
class KyExternalHandlerVisitor {
 public:
  virtual ~KyExternalHandlerVisitor() = default;
  virtual bool visit(uint32_t p_type, const char *p_name, uint32_t p_index) = 0;
};

class KyExternal {
 public:
  explicit KyExternal(void *p_module);
  // Unloads the module.
  virtual ~KyExternal();
  KyExternal(const KyExternal &) = delete;
  KyExternal &operator=(const KyExternal &) = delete;

  virtual const char *getname() const = 0;
  virtual uint32_t gethandlertype(uint32_t p_index) const = 0;
  // True when the table ended, false when the visitor stopped.
  virtual bool listhandlers(KyExternalHandlerVisitor &p_visitor) const = 0;
  // Not handled (10) when the handler is of the other kind than the call;
  // else normal, pass or error.
  virtual KyExecStatus handle(KyObject *p_target, KyHandlerKind p_kind, uint32_t p_index,
                              KyParameter *p_parameters) = 0;
  virtual bool prepare() = 0;
  virtual bool initialize() = 0;
  virtual void finalize() = 0;

  void *getmodule() const { return m_module; }
  KyExternal *getnext() const { return m_next; }
  uint32_t getusecount() const { return m_uses; }

  // One use less; the last one finalises.
  void release();

 private:
  friend KyExternal *KyExternalLoad(const char *p_name);
  friend void KyExternalFinalizeAll();
  KyExternal *m_next;
  uint32_t m_uses;
  void *m_module;
  bool m_prepared;
};

// The plug-in of the library p_name with one more use, or null: the library
// is not found, is no plug-in, failed its preparation before, or its first
// use failed to initialise. A name without "/" is looked for only through
// the dispatcher's library mapping and beside the engine.
KyExternal *KyExternalLoad(const char *p_name);
// Engine shutdown: destroys every plug-in, unloading its module.
void KyExternalFinalizeAll();
// The newest plug-in made (the head of the list), or null.
KyExternal *KyExternalFirst();

// The two forms, made by KyExternalLoad from a module's exports.
KyExternal *KyExternalCreateCallbackTableForm(void *p_module);
KyExternal *KyExternalCreateInterfaceRecordForm(void *p_module);

class KyExternalHandlerList {
 public:
  KyExternalHandlerList();
  // Releases a use of each plug-in and every row's name.
  ~KyExternalHandlerList();
  KyExternalHandlerList(const KyExternalHandlerList &) = delete;
  KyExternalHandlerList &operator=(const KyExternalHandlerList &) = delete;

  bool isempty() const { return m_row_count == 0; }
  // Adds the library's plug-in and those of its handlers whose names are not
  // in the set yet; false when it cannot be loaded.
  bool load(const char *p_name);
  // Found: r_index is the row; else the insertion point.
  bool lookup(KyName *p_name, uint32_t &r_index) const;
  // Not handled (10) when no plug-in of the set has the name.
  KyExecStatus handle(KyObject *p_target, KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters);
  // The plug-ins' names, one a line, in load order.
  bool listexternals(KyEvalContext &r_context) const;
  // The names of the handlers of that type, one a line, in row order.
  bool listhandlers(KyEvalContext &r_context, uint32_t p_type) const;

 private:
  struct Row {
    KyName *name;
    uint16_t external;
    uint16_t handler;
  };
  class Adder;
  bool insertrow(uint32_t p_at, const Row &p_row);

  KyExternal **m_externals;
  uint32_t m_external_count;
  Row *m_rows;
  uint32_t m_row_count;
};

// The context of the handler that called the running plug-in handler; null
// when no plug-in handler runs (initialising, finalising, a wait callback),
// and the callbacks that read it then answer a failure.
extern KyEvalContext *Kyexternalexecpoint;

// Around one call of a plug-in handler: the caller's context becomes
// Kyexternalexecpoint, and the previous one comes back.
class KyExternalCallScope {
 public:
  KyExternalCallScope();
  ~KyExternalCallScope();
  KyExternalCallScope(const KyExternalCallScope &) = delete;
  KyExternalCallScope &operator=(const KyExternalCallScope &) = delete;

 private:
  KyEvalContext *m_saved;
};

#endif
