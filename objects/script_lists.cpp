/*
 * Changes the script rings in two phases: inserting or disabling leaves old entries linked but
 * marked, and a later purge unlinks and deletes the marked ones.
 */
#include "objects/script_lists.h"

#include "core/memory.h"

bool KyScriptListInsert(KyRing<KyScriptListEntry> &x_list, KyObject *p_object) {
  KyScriptListRemove(x_list, p_object);
  std::unique_ptr<KyScriptListEntry> t_entry = KyMakeOwned<KyScriptListEntry>();
  if (t_entry == nullptr) return false;
  t_entry->object = p_object;
  x_list.prepend(std::move(t_entry));
  return true;
}

void KyScriptListDisableAll(const KyRing<KyScriptListEntry> &p_list) {
  for (KyScriptListEntry *t_entry : p_list) t_entry->disabled = 1;
}

bool KyScriptListPurgeOne(KyRing<KyScriptListEntry> &x_list) {
  // The walk stops once an entry is destroyed, since going on would step from freed memory; the
  // caller starts again at the head.
  for (KyScriptListEntry *t_entry : x_list) {
    if (t_entry->disabled != 0) {
      x_list.destroy(t_entry);
      return true;
    }
  }
  return false;
}

void KyScriptListsPurge() {
  while (KyScriptListPurgeOne(Kybackscripts)) {
  }
  while (KyScriptListPurgeOne(Kyfrontscripts)) {
  }
}
