// KyImageList: one pattern for each image object that some object's colour
// slot names, and how many uses it has. The first use makes the pattern
// (KyImage::createpattern); the last release drops it. Main thread only.
//
// KyImagePatterns is the objects' way to it (their KyObjectPatterns seam):
// it hands out the pattern as the graphics library tiles it, made once for
// a pattern and shared by all its users.
#ifndef KY_IMAGES_IMAGE_LIST_H
#define KY_IMAGES_IMAGE_LIST_H

#include <cstdint>

#include "core/list_node.h"
#include "objects/object_hooks.h"

class KyImage;
class KyObject;
class KyObjectHandle;
struct KyGfxPattern;
struct KyPattern;

class KyImageListNode : public KyListNode {
 public:
  explicit KyImageListNode(KyObjectHandle *p_handle);
  ~KyImageListNode() override;
  KyImageListNode(const KyImageListNode &) = delete;
  KyImageListNode &operator=(const KyImageListNode &) = delete;

  bool isfor(KyImage *p_image) const;

  KyObjectHandle *handle;  // one count held; the image the pattern is of
  KyPattern *pattern;      // owned reference, or null
  KyGfxPattern *tile;      // owned reference, or null: made on first hand-out
  uint32_t uses;
};

class KyImageList {
 public:
  KyImageList() = default;
  KyImageList(const KyImageList &) = delete;
  KyImageList &operator=(const KyImageList &) = delete;

  // The pattern of the image of that id as the object sees it, one more
  // use; null when there is no such image or no pattern could be made (no
  // use is counted then, so the next request tries again).
  KyPattern *getpattern(uint32_t p_id, KyObject *p_object);
  // One use less of a pattern getpattern answered, and the caller's pointer
  // nulled; a pattern no node holds is left alone.
  void releasepattern(KyPattern *&x_pattern);
  void clear();

  KyImageListNode *findpattern(const KyPattern *p_pattern) const;
  KyImageListNode *findtile(const KyGfxPattern *p_tile) const;
  uint32_t getcount() const;

 private:
  KyImageListNode *find(KyImage *p_image) const;
  void drop(KyImageListNode *p_node);

  KyImageListNode *m_head = nullptr;
};

extern KyImageList Kypatterns;

class KyImagePatterns : public KyObjectPatterns {
 public:
  KyGfxPattern *get(uint32_t p_id, KyObject *p_object) override;
  void release(KyGfxPattern *p_pattern) override;
};

#endif
