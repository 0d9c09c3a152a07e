#include "objects/script_lists.h"

#include "core/memory.h"

bool KyScriptListInsert(KyScriptListEntry *&x_list, KyObject *p_object) {
  KyScriptListRemove(x_list, p_object);
  KyScriptListEntry *t_entry = KyNew<KyScriptListEntry>();
  if (t_entry == nullptr) return false;
  t_entry->object = p_object;
  t_entry->insertto(x_list);
  return true;
}

void KyScriptListDisableAll(KyScriptListEntry *p_list) {
  if (p_list == nullptr) return;
  KyScriptListEntry *t_entry = p_list;
  do {
    t_entry->disabled = 1;
    t_entry = static_cast<KyScriptListEntry *>(t_entry->next());
  } while (t_entry != p_list);
}

bool KyScriptListPurgeOne(KyScriptListEntry *&x_list) {
  if (x_list == nullptr) return false;
  KyScriptListEntry *t_entry = x_list;
  do {
    if (t_entry->disabled != 0) {
      delete t_entry->remove(x_list);
      return true;
    }
    t_entry = static_cast<KyScriptListEntry *>(t_entry->next());
  } while (t_entry != x_list);
  return false;
}

void KyScriptListsPurge() {
  while (KyScriptListPurgeOne(Kybackscripts)) {
  }
  while (KyScriptListPurgeOne(Kyfrontscripts)) {
  }
}
