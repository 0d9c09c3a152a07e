// A test's menu bar: the group becomes the default menu bar while the guard
// lives, so menu chunks, create menu and the accelerators find it.
#ifndef KY_TESTS_SUPPORT_MENU_BAR_OVERRIDE_H
#define KY_TESTS_SUPPORT_MENU_BAR_OVERRIDE_H

#include "objects/object.h"
#include "script/global_properties.h"

class KyMenuBarOverride {
 public:
  explicit KyMenuBarOverride(KyObject *p_group) : m_saved(Kydefaultmenubar) {
    Kydefaultmenubar = p_group != nullptr ? p_group->gethandle() : nullptr;
  }
  ~KyMenuBarOverride() {
    if (Kydefaultmenubar != nullptr) KyObjectHandleRelease(Kydefaultmenubar);
    Kydefaultmenubar = m_saved;
  }
  KyMenuBarOverride(const KyMenuBarOverride &) = delete;
  KyMenuBarOverride &operator=(const KyMenuBarOverride &) = delete;

 private:
  KyObjectHandle *m_saved;
};

#endif
