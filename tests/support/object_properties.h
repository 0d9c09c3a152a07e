// Setting and reading an object's property as a script would, for tests:
// the value goes in as text and comes back as text ("<error>" when the
// property could not be read).
#ifndef KY_TESTS_SUPPORT_OBJECT_PROPERTIES_H
#define KY_TESTS_SUPPORT_OBJECT_PROPERTIES_H

#include <string>

#include "core/eval_context.h"
#include "objects/object.h"

inline KyExecStatus KyTestSetProperty(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value,
                                      uint32_t p_part_id = 0) {
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  return p_object->setprop(p_part_id, p_which, t_value, false);
}

inline std::string KyTestGetProperty(KyObject *p_object, KyPropertyCode p_which, uint32_t p_part_id = 0) {
  KyEvalContext t_value;
  if (p_object->getprop(p_part_id, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
    return "<error>";
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

#endif
