/*
 * Opens plug-in libraries, keeps one object per opened module in a list, and lets a set of them
 * answer messages by handler name. KyExternalHandlerList::load goes through KyExternalLoad, which
 * opens the module, finds or makes its plug-in, prepares it once and initialises it when its use
 * count is 0; the plug-in then lists its handlers into the set's sorted rows. A message is looked
 * up there by binary search and passed to the row's plug-in. The list head Kyexternals is shared
 * by the loading and shutdown functions, and Kyexternalexecpoint by the call scopes.
 */
#include "objects/externals.h"

#include <dlfcn.h>

#include <cstring>
#include <new>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/seam.h"
#include "objects/libraries.h"
#include "objects/object.h"
#include "objects/url_messages.h"
#include "script/exec_contexts.h"

namespace {

KyExternal *Kyexternals = nullptr;

// The module of a plug-in library: the dispatcher's mapping first, then the
// name; a name with no folder in it is looked for only beside the engine,
// never in the system's library folders, and a relative path also there.
void *OpenModule(const char *p_name) {
  if (p_name == nullptr || *p_name == '\0') return nullptr;
  KyOwnedBlock<char> t_path;
  char *t_mapped = nullptr;
  if (Kydispatcher != nullptr && KySeam<KyLibraryMapping>().mappedpath(p_name, t_mapped) && t_mapped != nullptr &&
      *t_mapped != '\0')
    t_path.reset(t_mapped);
  else {
    KyMemoryFree(t_mapped);
    if (!KyCStringClone(p_name, t_path)) return nullptr;
  }
  void *t_module = nullptr;
  if (strchr(t_path.get(), '/') != nullptr) t_module = dlopen(t_path.get(), RTLD_NOW | RTLD_LOCAL);
  // A relative path gets a second try beside the engine: with the folder /opt/app, x.so is tried
  // only as /opt/app/x.so, and sub/x.so as given first, then as /opt/app/sub/x.so. An absolute
  // path is tried only as given.
  if (t_module == nullptr && t_path.get()[0] != '/') {
    KyOwnedBlock<char> t_folder(KyResourcesFolder());
    char *t_beside = nullptr;
    if (t_folder != nullptr && KyCStringFormat(t_beside, "%s/%s", t_folder.get(), t_path.get()))
      t_module = dlopen(t_beside, RTLD_NOW | RTLD_LOCAL);
    KyMemoryFree(t_beside);
  }
  return t_module;
}

}  // namespace

KyExternal::KyExternal(void *p_module) : m_next(nullptr), m_uses(0), m_module(p_module), m_prepared(false) {}

KyExternal::~KyExternal() {
  if (m_module != nullptr) dlclose(m_module);
}

// A plug-in finalised here stays in the list with its module open, so a later load initialises it
// again without preparing it again.
void KyExternal::release() {
  KY_ASSERT(m_uses > 0);
  if (--m_uses == 0) finalize();
}

KyExternal *KyExternalLoad(const char *p_name) {
  void *t_module = OpenModule(p_name);
  if (t_module == nullptr) return nullptr;

  // dlopen gives the same handle for a library already open, so comparing handles finds the
  // plug-in even when it was loaded under another path.
  KyExternal *t_external = Kyexternals;
  while (t_external != nullptr && t_external->m_module != t_module) t_external = t_external->m_next;
  if (t_external != nullptr) {
    // The list holds the module's first opening.
    dlclose(t_module);
  } else {
    // A library with both exports takes the interface record form, because that export is asked
    // for first.
    if (dlsym(t_module, "KyExternalDescribe") != nullptr)
      t_external = KyExternalCreateInterfaceRecordForm(t_module);
    else if (dlsym(t_module, "getXtable") != nullptr)
      t_external = KyExternalCreateCallbackTableForm(t_module);
    if (t_external == nullptr) {
      dlclose(t_module);
      return nullptr;
    }
    t_external->m_next = Kyexternals;
    Kyexternals = t_external;
    // The plug-in is linked before it is prepared: after a failure it stays in the list, and the
    // next load finds it with m_prepared false instead of preparing it again.
    t_external->m_prepared = t_external->prepare();
  }
  if (!t_external->m_prepared) return nullptr;
  if (t_external->m_uses == 0 && !t_external->initialize()) return nullptr;
  t_external->m_uses++;
  return t_external;
}

// Use counts are not looked at and finalize is not called, so sets have to be destroyed first:
// their destructor releases the plug-ins.
void KyExternalFinalizeAll() {
  while (Kyexternals != nullptr) {
    KyExternal *t_external = Kyexternals;
    Kyexternals = t_external->m_next;
    delete t_external;
  }
}

KyExternal *KyExternalFirst() { return Kyexternals; }

// ---------------------------------------------------------------------------
// Sets

KyExternalHandlerList::KyExternalHandlerList()
    : m_externals(nullptr), m_external_count(0), m_rows(nullptr), m_row_count(0) {}

KyExternalHandlerList::~KyExternalHandlerList() {
  for (uint32_t i = 0; i < m_external_count; i++) m_externals[i]->release();
  for (uint32_t i = 0; i < m_row_count; i++) KyNameRelease(m_rows[i].name);
  KyMemoryFree(m_externals);
  KyMemoryFree(m_rows);
}

// Keys are compared as addresses over the half-open range from t_low to t_high. With row keys 10,
// 20, 30 and 25 sought, the range shrinks to 2..2, and r_index 2 is where insertrow keeps the
// order.
bool KyExternalHandlerList::lookup(KyName *p_name, uint32_t &r_index) const {
  uintptr_t t_key = reinterpret_cast<uintptr_t>(KyNameGetKey(p_name));
  uint32_t t_low = 0;
  uint32_t t_high = m_row_count;
  while (t_low < t_high) {
    uint32_t t_middle = t_low + (t_high - t_low) / 2;
    uintptr_t t_here = reinterpret_cast<uintptr_t>(KyNameGetKey(m_rows[t_middle].name));
    if (t_here == t_key) {
      r_index = t_middle;
      return true;
    }
    if (t_here < t_key)
      t_low = t_middle + 1;
    else
      t_high = t_middle;
  }
  r_index = t_low;
  return false;
}

bool KyExternalHandlerList::insertrow(uint32_t p_at, const Row &p_row) {
  void *t_block = nullptr;
  if (!KyMemoryReallocate(m_rows, sizeof(Row) * (m_row_count + 1), t_block)) return false;
  m_rows = static_cast<Row *>(t_block);
  memmove(m_rows + p_at + 1, m_rows + p_at, sizeof(Row) * (m_row_count - p_at));
  m_rows[p_at] = p_row;
  m_row_count++;
  return true;
}

class KyExternalHandlerList::Adder : public KyExternalHandlerVisitor {
 public:
  explicit Adder(KyExternalHandlerList &x_list) : m_list(x_list) {}
  bool visit(uint32_t, const char *p_name, uint32_t p_index) override {
    KyName *t_name = nullptr;
    // The index is tested before the name is made, so a refused index leaves no name to release; a
    // row keeps only 16 bits of it.
    if (p_index > UINT16_MAX || !KyNameCreateWithCString(p_name, t_name)) return false;
    uint32_t t_at = 0;
    if (m_list.lookup(t_name, t_at)) {
      KyNameRelease(t_name);
      return true;
    }
    // m_external_count is the position the plug-in takes in m_externals once load has listed its
    // handlers; the row takes over t_name.
    Row t_row{t_name, static_cast<uint16_t>(m_list.m_external_count), static_cast<uint16_t>(p_index)};
    if (!m_list.insertrow(t_at, t_row)) {
      KyNameRelease(t_name);
      return false;
    }
    return true;
  }

 private:
  KyExternalHandlerList &m_list;
};

bool KyExternalHandlerList::load(const char *p_name) {
  if (m_external_count >= UINT16_MAX) return false;
  KyExternal *t_external = KyExternalLoad(p_name);
  if (t_external == nullptr) return false;
  Adder t_adder(*this);
  t_external->listhandlers(t_adder);
  void *t_block = nullptr;
  if (KyMemoryReallocate(m_externals, sizeof(KyExternal *) * (m_external_count + 1), t_block)) {
    m_externals = static_cast<KyExternal **>(t_block);
    m_externals[m_external_count++] = t_external;
    return true;
  }
  // Rows of the plug-in that could not join go again.
  uint32_t t_kept = 0;
  for (uint32_t i = 0; i < m_row_count; i++) {
    if (m_rows[i].external == m_external_count)
      KyNameRelease(m_rows[i].name);
    else
      m_rows[t_kept++] = m_rows[i];
  }
  m_row_count = t_kept;
  t_external->release();
  return false;
}

KyExecStatus KyExternalHandlerList::handle(KyObject *p_target, KyHandlerKind p_kind, KyName *p_message,
                                           KyParameter *p_parameters) {
  uint32_t t_index = 0;
  if (!lookup(p_message, t_index)) return kKyExecStatusNotHandled;
  const Row &t_row = m_rows[t_index];
  return m_externals[t_row.external]->handle(p_target, p_kind, t_row.handler, p_parameters);
}

namespace {

bool AppendLine(KyEvalContext &x_context, bool &x_first, const char *p_text) {
  if (!x_first && !x_context.appendchar('\n')) return false;
  x_first = false;
  return x_context.appendcstring(p_text);
}

}  // namespace

bool KyExternalHandlerList::listexternals(KyEvalContext &r_context) const {
  r_context.clear();
  bool t_first = true;
  for (uint32_t i = 0; i < m_external_count; i++)
    if (!AppendLine(r_context, t_first, m_externals[i]->getname())) return false;
  return true;
}

bool KyExternalHandlerList::listhandlers(KyEvalContext &r_context, uint32_t p_type) const {
  r_context.clear();
  bool t_first = true;
  // Rows are in key order, which is by address, so the names do not come out alphabetically.
  for (uint32_t i = 0; i < m_row_count; i++) {
    const Row &t_row = m_rows[i];
    if (m_externals[t_row.external]->gethandlertype(t_row.handler) == p_type &&
        !AppendLine(r_context, t_first, KyNameGetCString(t_row.name)))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Calls

KyEvalContext *Kyexternalexecpoint = nullptr;

// Calls can nest: a handler may run script that calls another plug-in handler, so the earlier
// context is kept in m_saved.
KyExternalCallScope::KyExternalCallScope() : m_saved(Kyexternalexecpoint) { Kyexternalexecpoint = Kycallerexecpoint; }

KyExternalCallScope::~KyExternalCallScope() { Kyexternalexecpoint = m_saved; }
