// Shared byte strings.
#include "script/shared_data.h"

#include "core/memory.h"

KySharedData *KySharedDataCreate(const KyStringSlice &p_slice) {
  // One block for the record and its bytes, so a failed allocation leaves
  // nothing behind and one free releases both.
  void *t_block;
  if (!KyMemoryAllocate(sizeof(KySharedData) + p_slice.length, t_block)) return nullptr;
  KySharedData *t_data = static_cast<KySharedData *>(t_block);
  t_data->references = 1;
  t_data->bytes = reinterpret_cast<char *>(t_data + 1);
  t_data->length = p_slice.length;
  if (p_slice.length != 0) KyMemoryCopy(t_data->bytes, p_slice.chars, p_slice.length);
  return t_data;
}

KySharedData *KySharedDataRetain(KySharedData *p_data) {
  if (p_data != nullptr) p_data->references++;
  return p_data;
}

void KySharedDataRelease(KySharedData *p_data) {
  if (p_data == nullptr || p_data->references == 0) return;
  if (--p_data->references == 0) KyMemoryFree(p_data);
}
