// What the group's files (objects/group*.cpp) share: walking the children
// ring, telling a group among controls, rectangles clamped to the record's
// coordinate range, and the label text the geometry and the drawing measure.
//
// A children ring is circular, bottom layer first: each member's next names
// it as its previous, and every member's parent is the group. ChildRingHolds
// checks both so the code that relinks the ring can assert them.
#ifndef KY_OBJECTS_GROUP_INTERNAL_H
#define KY_OBJECTS_GROUP_INTERNAL_H

#include <cstdint>

#include "core/geometry.h"
#include "objects/group.h"

namespace ky_group {

inline KyControl *NextChild(KyControl *p_control) { return static_cast<KyControl *>(p_control->next()); }
inline KyControl *PreviousChild(KyControl *p_control) { return static_cast<KyControl *>(p_control->previous()); }

// Calls p_do on each child in order; the ring may be empty.
template <typename Do>
void ForEachChild(KyControl *p_children, Do p_do) {
  if (p_children == nullptr) return;
  KyControl *t_child = p_children;
  do {
    p_do(t_child);
    t_child = NextChild(t_child);
  } while (t_child != p_children);
}

// True when p_group's children form a closed ring whose members all have
// p_group as their parent. Walks the ring: for assertions.
inline bool ChildRingHolds(KyGroup *p_group) {
  KyControl *t_first = p_group->peekchildren();
  if (t_first == nullptr) return true;
  KyControl *t_child = t_first;
  do {
    if (t_child->getparent() != p_group || PreviousChild(NextChild(t_child)) != t_child) return false;
    t_child = NextChild(t_child);
  } while (t_child != t_first);
  return true;
}

// A focus or mouse reference of p_group names one of its children or
// nothing.
inline bool IsChildOrNull(KyGroup *p_group, KyControl *p_child) {
  return p_child == nullptr || p_child->getparent() == p_group;
}

inline bool IsGroup(KyObject *p_object) { return p_object != nullptr && p_object->gettype() == kKyObjectTypeGroup; }
inline KyGroup *AsGroup(KyObject *p_object) { return IsGroup(p_object) ? static_cast<KyGroup *>(p_object) : nullptr; }

inline bool RectsEqual(const KyRectangle &p_a, const KyRectangle &p_b) {
  return p_a.x == p_b.x && p_a.y == p_b.y && p_a.width == p_b.width && p_a.height == p_b.height;
}

inline uint16_t ClampSize(int32_t p_size) {
  if (p_size < 0) return 0;
  if (p_size > 65535) return 65535;
  return static_cast<uint16_t>(p_size);
}

inline int16_t ClampCoordinate(int32_t p_value) {
  if (p_value < -32768) return -32768;
  if (p_value > 32767) return 32767;
  return static_cast<int16_t>(p_value);
}

inline KyRectangle MakeRect(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  KyRectangle t_rect;
  t_rect.x = ClampCoordinate(p_x);
  t_rect.y = ClampCoordinate(p_y);
  t_rect.width = ClampSize(p_width);
  t_rect.height = ClampSize(p_height);
  return t_rect;
}

// Text of the group's label or name for drawing.
struct LabelText {
  const char *chars;
  uint32_t length;
  bool unicode;
};

// The label if it has one, else the name; empty when neither is set.
LabelText ShownLabel(KyGroup *p_group);

// The label font's ascent and height, and the width of the text: measured
// when a font record exists, else taken from the effective text height.
void LabelMetrics(KyGroup *p_group, const LabelText &p_text, int16_t &r_ascent, int16_t &r_height,
                  int16_t &r_width);

}  // namespace ky_group

#endif
