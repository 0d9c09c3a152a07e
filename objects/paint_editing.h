// KyPaintEditing: what the object layer asks of the image being painted,
// which the image layer keeps. Main thread, script fiber only.
// - toolchanging: the tool is about to change from one to another (never
//   for the same tool): a stroke under way ends, and unless the new tool
//   is select a shown paint selection is dropped into its image.
// - pasteclipboard: with an image being painted and an image on the
//   clipboard, that image floats as a paint selection and the paste is
//   done (true, also when the data cannot be decoded); false otherwise,
//   and the paste goes on as for objects.
#ifndef KY_OBJECTS_PAINT_EDITING_H
#define KY_OBJECTS_PAINT_EDITING_H

#include <cstdint>

class KyPaintEditing {
 public:
  virtual ~KyPaintEditing() = default;
  virtual void toolchanging(uint32_t p_old_tool, uint32_t p_new_tool) = 0;
  virtual bool pasteclipboard() = 0;
};

#endif
