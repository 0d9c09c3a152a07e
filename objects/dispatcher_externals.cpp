// The dispatcher's global set of plug-ins, which answers the messages that
// reach the end of the message path.
#include <new>

#include "objects/dispatcher.h"
#include "objects/externals.h"
#include "services/security.h"

bool KyDispatcher::loadexternal(const char *p_name) {
  if (!KySecureModeCanLoadExternals()) return false;
  if (m_externals == nullptr) {
    m_externals = new (std::nothrow) KyExternalHandlerList();
    if (m_externals == nullptr) return false;
  }
  bool t_loaded = m_externals->load(p_name);
  if (m_externals->isempty()) {
    delete m_externals;
    m_externals = nullptr;
  }
  return t_loaded;
}
