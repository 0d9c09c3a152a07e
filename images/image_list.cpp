/*
 * Shares one pattern, and one tile made from it, among the objects that use the same image. The
 * nodes form a ring, each tying an image's handle to its pattern, its tile and a use count.
 * KyImagePatterns::get counts a use through getpattern and makes the tile on first need; release
 * finds the node by that tile and gives the use back. Each successful get therefore needs one
 * release, and the last one deletes the node with what it holds.
 */
#include "images/image_list.h"

#include "core/memory.h"
#include "graphics/affine_transform.h"
#include "graphics/gfx_image.h"
#include "images/image.h"
#include "images/pattern.h"
#include "objects/object.h"
#include "objects/stack.h"

KyImageList Kypatterns;

KyImageListNode::KyImageListNode(KyObjectHandle *p_handle)
    : handle(p_handle), pattern(nullptr), tile(nullptr), uses(0) {}

KyImageListNode::~KyImageListNode() {
  if (tile != nullptr) KyGfxPatternRelease(tile);
  KyPatternRelease(pattern);
  KyObjectHandleRelease(handle);
}

bool KyImageListNode::isfor(KyImage *p_image) const {
  // The handle outlives its image, so existence is asked before the object is fetched; a node
  // whose image is gone matches nothing.
  return handle->exists() && handle->get() == static_cast<KyObject *>(p_image);
}

namespace {

// The first node of the ring that p_match takes, or null.
template <typename Match>
KyImageListNode *FindNode(KyImageListNode *p_head, Match p_match) {
  KyImageListNode *t_node = p_head;
  if (t_node == nullptr) return nullptr;
  // Tested at the bottom because the ring ends where it starts: a test at the top would stop at
  // the head at once.
  do {
    if (p_match(t_node)) return t_node;
    t_node = static_cast<KyImageListNode *>(t_node->next());
  } while (t_node != p_head);
  return nullptr;
}

}  // namespace

KyImageListNode *KyImageList::find(KyImage *p_image) const {
  return FindNode(m_head, [p_image](KyImageListNode *p_node) { return p_node->isfor(p_image); });
}

KyImageListNode *KyImageList::findpattern(const KyPattern *p_pattern) const {
  // A node may hold no pattern yet, so a null argument would otherwise match it; findtile guards
  // against the same.
  if (p_pattern == nullptr) return nullptr;
  return FindNode(m_head, [p_pattern](KyImageListNode *p_node) { return p_node->pattern == p_pattern; });
}

KyImageListNode *KyImageList::findtile(const KyGfxPattern *p_tile) const {
  if (p_tile == nullptr) return nullptr;
  return FindNode(m_head, [p_tile](KyImageListNode *p_node) { return p_node->tile == p_tile; });
}

uint32_t KyImageList::getcount() const {
  uint32_t t_count = 0;
  // The match refuses every node, so the walk goes round the whole ring.
  FindNode(m_head, [&t_count](KyImageListNode *) {
    t_count++;
    return false;
  });
  return t_count;
}

void KyImageList::drop(KyImageListNode *p_node) {
  // Unlinked before it is deleted, with m_head passed along so that the head can move on when this
  // node was the head.
  p_node->remove(m_head);
  delete p_node;
}

KyPattern *KyImageList::getpattern(uint32_t p_id, KyObject *p_object) {
  KyObject *t_found = p_object->resolveimagebyid(p_id);
  if (t_found == nullptr || t_found->gettype() != kKyObjectTypeImage) return nullptr;
  KyImage *t_image = static_cast<KyImage *>(t_found);
  KyImageListNode *t_node = find(t_image);
  if (t_node == nullptr) {
    KyObjectHandle *t_handle = t_image->gethandle();
    if (t_handle == nullptr) return nullptr;
    t_node = KyNew<KyImageListNode>(t_handle);
    if (t_node == nullptr) {
      // No node was made to own the handle, so its count is given back here.
      KyObjectHandleRelease(t_handle);
      return nullptr;
    }
    t_node->appendto(m_head);
  }
  if (t_node->uses == 0 && !t_image->createpattern(t_node->pattern)) {
    // No use is counted for a pattern that was not made: nobody will
    // release it, and the next request tries again.
    drop(t_node);
    return nullptr;
  }
  t_node->uses++;
  return t_node->pattern;
}

void KyImageList::releasepattern(KyPattern *&x_pattern) {
  KyImageListNode *t_node = findpattern(x_pattern);
  if (t_node == nullptr) return;
  x_pattern = nullptr;
  // Two uses need two releases: 2 becomes 1 and the node stays, 1 becomes 0 and it goes.
  if (--t_node->uses == 0) drop(t_node);
}

// Nodes go whatever uses they still have; a release that comes later finds no node and does
// nothing.
void KyImageList::clear() {
  while (m_head != nullptr) drop(m_head);
}

KyGfxPattern *KyImagePatterns::get(uint32_t p_id, KyObject *p_object) {
  KyPattern *t_pattern = Kypatterns.getpattern(p_id, p_object);
  if (t_pattern == nullptr) return nullptr;
  KyImageListNode *t_node = Kypatterns.findpattern(t_pattern);
  if (t_node->tile == nullptr) {
    // Tiled at the scale of the stack the object is shown in.
    KyStack *t_stack = p_object->getstack();
    const float t_scale = t_stack != nullptr ? t_stack->getdevicescale() : 1.0f;
    KyGfxImage *t_image = nullptr;
    KyGfxAffineTransform t_transform{};
    if (KyPatternLockImage(t_pattern, KyGfxAffineTransformMakeScale(t_scale, t_scale), t_image, t_transform)) {
      uint32_t t_filter = 0;
      KyPatternGetScale(t_pattern, t_filter);
      // Success is judged by the tile below, which covers a failed lock and a failed creation
      // alike. Later users get this same tile, at the scale of the first.
      KyGfxPatternCreate(t_image, t_transform, t_filter, t_node->tile);
      KyPatternUnlockImage(t_pattern, t_image);
    }
  }
  if (t_node->tile == nullptr) {
    // Gives back the use counted above, since a caller that gets null will not release anything.
    Kypatterns.releasepattern(t_pattern);
    return nullptr;
  }
  return t_node->tile;
}

void KyImagePatterns::release(KyGfxPattern *p_tile) {
  KyImageListNode *t_node = Kypatterns.findtile(p_tile);
  if (t_node == nullptr) return;
  // A copy, because releasepattern nulls the pointer it is given: passing the node's own field
  // would lose the pattern while the node still needs it.
  KyPattern *t_pattern = t_node->pattern;
  Kypatterns.releasepattern(t_pattern);
}
