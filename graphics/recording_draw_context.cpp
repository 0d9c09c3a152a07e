/*
 * Turns drawing calls into a tree of marks kept in memory and plays the tree back later. A drawing
 * call takes the current fill, stroke and clip, builds a mark in arena memory and appends it to
 * the innermost open group; the constructor opens the root group, so there is one to append to.
 * Fill, stroke and background records are shared between marks and copied only when changed after
 * a mark has used them. Playback walks the root's children in recorded order: a mark is either
 * drawn directly or, failing that, composited as a picture of its area made by replaying the tree
 * from the start up to that mark. Allocation failures set m_failed and drop the mark concerned, so
 * recording carries on without it. Groups must be closed with end, and lockgfxcontext must be
 * paired with unlockgfxcontext.
 */
#include "graphics/recording_draw_context.h"

#include <cstring>
#include <new>

#include "core/assert.h"
#include "core/color_names.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_draw_context.h"
#include "graphics/gfx_image.h"

namespace {

const KyColor kBlack = {0x000000, 0, 0, 0, kKyColorFlagsAll};
const KyColor kWhite = {0xFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, kKyColorFlagsAll};
const KyColor kGray = {0x808080, 0x8080, 0x8080, 0x8080, kKyColorFlagsAll};

// Arena pages are a whole multiple of this size, so many small marks share one block of memory.
const uint32_t kArenaPageSize = 4096;
// A group that has full opacity and one of these two inks can be merged into its parent by begin.
const uint8_t kInkSrcCopy = 3;
const uint8_t kInkBlendSrcOver = 29;

bool IsEmpty(const KyRectangle &p_rect) { return p_rect.width == 0 || p_rect.height == 0; }

// Compares the three channels only, so colors that differ just in their pixel value or flags count
// as the same.
bool SameRgb(const KyColor &p_a, const KyColor &p_b) {
  return p_a.red == p_b.red && p_a.green == p_b.green && p_a.blue == p_b.blue;
}

// Points of a path up to its end command.
uint32_t PathPointCount(const uint8_t *p_commands, uint32_t &r_command_count) {
  uint32_t t_points = 0;
  uint32_t i = 0;
  for (; p_commands[i] != kKyVectorPathEnd; i++) {
    switch (p_commands[i]) {
      case kKyVectorPathMove:
      case kKyVectorPathLine: t_points += 1; break;
      case kKyVectorPathCubic: t_points += 3; break;
      case kKyVectorPathQuadratic: t_points += 2; break;
      // Other commands take no points but still count as commands.
      default: break;
    }
  }
  // The end command is counted too, so a copy of this many bytes is itself terminated.
  r_command_count = i + 1;
  return t_points;
}

}  // namespace

// Gives the area that a group's effects may touch, by growing the bounds on all sides by the
// largest reach among the effects present. One common reach is used whatever direction a shadow
// falls in, so the result can be larger than needed but covers either side. Without effects the
// bounds come back unchanged.
KyRectangle KyRecordedEffectsArea(const KyBitmapEffects *p_effects, const KyRectangle &p_bounds) {
  if (p_effects == nullptr) return p_bounds;
  int32_t t_reach = 0;
  for (uint32_t i = 0; i < kKyBitmapEffectTypeCount; i++) {
    if ((p_effects->present & (1u << i)) == 0) continue;
    const KyBitmapEffect &t_effect = p_effects->effects[i];
    // The size sits in bits 7 to 14, so parameters of 0x280 give 5. A drop shadow of that size at
    // distance 10 reaches 15, and the bounds then grow by 15 on each side.
    int32_t t_size = (t_effect.parameters >> 7) & 0xFF;
    int32_t t_distance = i == kKyBitmapEffectTypeDropShadow ? static_cast<int32_t>(t_effect.distance & 0x7FFF) : 0;
    if (t_size + t_distance > t_reach) t_reach = t_size + t_distance;
  }
  return KyRectangleInset(p_bounds, -t_reach);
}

// Header at the start of a page; blocks are handed out from the bytes after it. Single blocks are
// not given back: pages live until the destructor frees the whole chain.
struct KyRecordingDrawContext::ArenaPage {
  ArenaPage *older;
  uint8_t *free;
  uint32_t left;
};

// One open group on the stack of groups. It is separate heap memory, freed by end, while the
// recorded group it points to stays in the arena for playback.
struct KyRecordingDrawContext::GroupLevel {
  GroupLevel *next;
  // Number of begin calls made at this level that opened no group of their own; end uses these up
  // before it closes the level.
  uint32_t nested;
  KyRecordedGroup *group;
};

// The clip is set before the root is pushed because newmark stamps it on the root group, and
// resetclip later reads it back from there. The root is kept in m_root as the starting point for
// playback and is not itself in a list of children.
KyRecordingDrawContext::KyRecordingDrawContext(const KyRectangle &p_clip) : m_clip(p_clip) {
  // The root group: every mark belongs to one.
  if (!pushgroup(true, nullptr, p_clip)) m_failed = true;
  if (m_groups != nullptr) m_root = m_groups->group;
}

// Patterns and images are counted references held by records inside the arena, so they are
// released through the fill and image chains before the pages go. Freeing the pages first would
// leave those chains pointing into freed memory. Destructors of the marks themselves are not run.
KyRecordingDrawContext::~KyRecordingDrawContext() {
  while (m_groups != nullptr) {
    GroupLevel *t_level = m_groups;
    m_groups = t_level->next;
    KyMemoryFree(t_level);
  }
  for (KyRecordedFill *t_fill = m_fills; t_fill != nullptr; t_fill = t_fill->older)
    KyGfxPatternRelease(t_fill->pattern);
  for (KyRecordedImage *t_image = m_images; t_image != nullptr; t_image = t_image->older_image)
    KyGfxImageRelease(t_image->image.image);
  KyMemoryFree(m_clips);
  while (m_arena != nullptr) {
    ArenaPage *t_page = m_arena;
    m_arena = t_page->older;
    KyMemoryFree(t_page);
  }
}

// Returns zeroed memory that lasts as long as the recorder, or null with m_failed set. Callers
// rely on the zeroing: fields they do not set, such as list links, patterns and dash counts, start
// as null or 0.
void *KyRecordingDrawContext::allocate(uint32_t p_size) {
  // Rounding up to 8 keeps the next block aligned; 13 bytes take 16.
  uint32_t t_size = (p_size + 7u) & ~7u;
  if (m_arena == nullptr || m_arena->left < t_size) {
    uint32_t t_head = (sizeof(ArenaPage) + 7u) & ~7u;
    // A request larger than a page gets a page of its own size. With a header of 24 bytes, 5000
    // bytes need 5024, which rounds up to 8192. Whatever was left in the previous page is not used
    // again.
    uint32_t t_page_size = (t_size + t_head + kArenaPageSize - 1) / kArenaPageSize * kArenaPageSize;
    ArenaPage *t_page = static_cast<ArenaPage *>(KyMemoryMalloc(t_page_size));
    if (t_page == nullptr) {
      m_failed = true;
      return nullptr;
    }
    t_page->older = m_arena;
    t_page->free = reinterpret_cast<uint8_t *>(t_page) + t_head;
    t_page->left = t_page_size - t_head;
    m_arena = t_page;
  }
  void *t_block = m_arena->free;
  m_arena->free += t_size;
  m_arena->left -= t_size;
  memset(t_block, 0, t_size);
  return t_block;
}

// Copies caller data into the arena with one extra zero byte, so copied strings are terminated.
// Since at least one byte is asked for, an empty input still gives a non-null pointer, and null
// means only that memory ran out.
char *KyRecordingDrawContext::copybytes(const void *p_bytes, uint32_t p_length) {
  char *t_copy = static_cast<char *>(allocate(p_length + 1));
  if (t_copy != nullptr && p_length > 0) memcpy(t_copy, p_bytes, p_length);
  return t_copy;
}

// Builds a mark of the given type and stamps it with the clip in force now, so later clip changes
// do not affect it. The mark is not yet in the tree: the caller fills it in and then calls append,
// and one abandoned before that is simply never played.
template <typename T>
T *KyRecordingDrawContext::newmark(uint32_t p_kind) {
  void *t_block = allocate(sizeof(T));
  if (t_block == nullptr) return nullptr;
  T *t_mark = new (t_block) T();
  t_mark->kind = p_kind;
  t_mark->clip = m_clip;
  return t_mark;
}

// Makes a fill record as a copy of p_from, or as a plain one in p_default when there is none to
// copy. A copied pattern pointer needs a reference of its own, because the destructor releases the
// pattern of each record in the chain.
KyRecordedFill *KyRecordingDrawContext::newfillstate(const KyRecordedFill *p_from, const KyColor &p_default) {
  KyRecordedFill *t_fill = static_cast<KyRecordedFill *>(allocate(sizeof(KyRecordedFill)));
  if (t_fill == nullptr) return nullptr;
  if (p_from != nullptr) {
    *t_fill = *p_from;
    KyGfxPatternRetain(t_fill->pattern);
  } else {
    t_fill->color = p_default;
  }
  // This also replaces the link that came along with the copied record; left as copied, it would
  // skip records in between and their patterns would not be released.
  t_fill->older = m_fills;
  m_fills = t_fill;
  return t_fill;
}

// Returns a stroke record that may be changed. A record already used by a mark must keep its
// values for playback, so it is copied first; one that no mark uses is changed in place. Several
// style changes in a row therefore cost one record.
KyRecordedStroke *KyRecordingDrawContext::writablestroke() {
  if (m_stroke != nullptr && !m_stroke_in_use) return m_stroke;
  KyRecordedStroke *t_stroke = static_cast<KyRecordedStroke *>(allocate(sizeof(KyRecordedStroke)));
  if (t_stroke == nullptr) return nullptr;
  if (m_stroke != nullptr) {
    *t_stroke = *m_stroke;
  } else {
    t_stroke->cap = kKyLineCapButt;
    t_stroke->join = kKyLineJoinBevel;
    t_stroke->miter_limit = 10.0;
  }
  m_stroke = t_stroke;
  m_stroke_in_use = false;
  return t_stroke;
}

// Same scheme as for strokes. After setting red, filling a rectangle and setting blue, the
// rectangle still points to the red record and blue goes into a new copy.
KyRecordedFill *KyRecordingDrawContext::writablefill() {
  if (m_fill != nullptr && !m_fill_in_use) return m_fill;
  KyRecordedFill *t_fill = newfillstate(m_fill, getblackcolor());
  if (t_fill == nullptr) return nullptr;
  m_fill = t_fill;
  m_fill_in_use = false;
  return t_fill;
}

// The background has its own record and in-use flag, as only opaque text refers to it; it starts
// out white.
KyRecordedFill *KyRecordingDrawContext::writablebackground() {
  if (m_background != nullptr && !m_background_in_use) return m_background;
  KyRecordedFill *t_fill = newfillstate(m_background, getwhitecolor());
  if (t_fill == nullptr) return nullptr;
  m_background = t_fill;
  m_background_in_use = false;
  return t_fill;
}

// Makes a mark that carries the current fill and, if p_stroked, the current stroke. Playback tells
// outlines from filled shapes by whether the stroke is null, so p_stroked must be right. Default
// records are created here if no setter has made them yet.
template <typename T>
T *KyRecordingDrawContext::newshape(uint32_t p_kind, bool p_stroked) {
  if (p_stroked && m_stroke == nullptr && writablestroke() == nullptr) return nullptr;
  if (m_fill == nullptr && writablefill() == nullptr) return nullptr;
  T *t_mark = newmark<T>(p_kind);
  if (t_mark == nullptr) return nullptr;
  if (p_stroked) {
    t_mark->stroke = m_stroke;
    m_stroke_in_use = true;
  }
  t_mark->fill = m_fill;
  // From here on the next change of fill must go into a copy. The flag is set only once a mark
  // holds the record.
  m_fill_in_use = true;
  return t_mark;
}

// Links the mark at the end of the innermost open group, which makes recorded order the drawing
// order. While the root is being pushed there is no open group, so it is left unlinked.
void KyRecordingDrawContext::append(KyRecordedMark *p_mark) {
  if (m_groups == nullptr) return;
  KyRecordedGroup *t_group = m_groups->group;
  p_mark->previous = t_group->last;
  if (t_group->last != nullptr)
    t_group->last->next = p_mark;
  else
    t_group->first = p_mark;
  t_group->last = p_mark;
}

// ---------------------------------------------------------------------------
// State

const KyColor &KyRecordingDrawContext::getblackcolor() { return kBlack; }
const KyColor &KyRecordingDrawContext::getwhitecolor() { return kWhite; }
const KyColor &KyRecordingDrawContext::getgraycolor() { return kGray; }
const KyColor &KyRecordingDrawContext::getbackgroundcolor() { return Kyscreenbackgroundcolor; }

void KyRecordingDrawContext::setforecolor(const KyColor &p_color) {
  // With no record yet, black counts as already set, because a new fill record starts out black.
  if (m_fill != nullptr ? SameRgb(m_fill->color, p_color) : SameRgb(kBlack, p_color)) return;
  KyRecordedFill *t_fill = writablefill();
  if (t_fill != nullptr) t_fill->color = p_color;
}

void KyRecordingDrawContext::setbackcolor(const KyColor &p_color) {
  if (m_background != nullptr && SameRgb(m_background->color, p_color)) return;
  KyRecordedFill *t_fill = writablebackground();
  if (t_fill != nullptr) t_fill->color = p_color;
}

void KyRecordingDrawContext::setfillmode(uint32_t p_mode, KyGfxPattern *p_pattern, int16_t p_x, int16_t p_y) {
  // Tiling without a pattern falls back to a solid fill, and the origin is cleared so that the
  // comparison below can recognize it as unchanged.
  if (p_mode == kKyFillModeTiled && p_pattern == nullptr) {
    p_mode = kKyFillModeSolid;
    p_x = p_y = 0;
  }
  if (m_fill != nullptr ? m_fill->mode == static_cast<int16_t>(p_mode) && m_fill->pattern == p_pattern &&
                              m_fill->origin_x == p_x && m_fill->origin_y == p_y
                        : p_mode == kKyFillModeSolid && p_pattern == nullptr && p_x == 0 && p_y == 0)
    return;
  KyRecordedFill *t_fill = writablefill();
  if (t_fill == nullptr) return;
  t_fill->mode = static_cast<int16_t>(p_mode);
  KyGfxPattern *t_old = t_fill->pattern;
  // The new pattern is retained before the old one is released. When only the origin changes both
  // are the same pattern, and releasing first could destroy it.
  t_fill->pattern = KyGfxPatternRetain(p_mode == kKyFillModeTiled ? p_pattern : nullptr);
  KyGfxPatternRelease(t_old);
  t_fill->origin_x = p_x;
  t_fill->origin_y = p_y;
}

uint32_t KyRecordingDrawContext::getfillmode() { return m_fill != nullptr ? m_fill->mode : 0; }

void KyRecordingDrawContext::setstrokestyle(uint16_t p_width, uint32_t p_style, uint32_t p_cap, uint32_t p_join) {
  if (m_stroke != nullptr && m_stroke->width == static_cast<int16_t>(p_width) &&
      m_stroke->style == static_cast<int16_t>(p_style) && m_stroke->cap == static_cast<int16_t>(p_cap) &&
      m_stroke->join == static_cast<int16_t>(p_join))
    return;
  KyRecordedStroke *t_stroke = writablestroke();
  if (t_stroke == nullptr) return;
  t_stroke->width = static_cast<int16_t>(p_width);
  t_stroke->style = static_cast<int16_t>(p_style);
  t_stroke->cap = static_cast<int16_t>(p_cap);
  t_stroke->join = static_cast<int16_t>(p_join);
}

KyStrokeStyle KyRecordingDrawContext::getstrokestyle() {
  // These match the cap and join that writablestroke gives a new record.
  if (m_stroke == nullptr) return {0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel};
  return {static_cast<uint16_t>(m_stroke->width), static_cast<uint32_t>(m_stroke->style),
          static_cast<uint32_t>(m_stroke->cap), static_cast<uint32_t>(m_stroke->join)};
}

void KyRecordingDrawContext::setmiterlimit(float p_limit) {
  if (m_stroke != nullptr && m_stroke->miter_limit == p_limit) return;
  KyRecordedStroke *t_stroke = writablestroke();
  if (t_stroke != nullptr) t_stroke->miter_limit = p_limit;
}

float KyRecordingDrawContext::getmiterlimit() {
  return m_stroke != nullptr ? static_cast<float>(m_stroke->miter_limit) : 0.0f;
}

// Stores a private copy of the dash lengths. If the copy cannot be made, the previous dashes stay
// in force.
void KyRecordingDrawContext::setdashes(uint16_t p_offset, const uint8_t *p_lengths, uint8_t p_count) {
  KyRecordedStroke *t_stroke = writablestroke();
  if (t_stroke == nullptr) return;
  // Dashes of no length at all draw a solid line.
  uint32_t t_total = 0;
  for (uint8_t i = 0; i < p_count; i++) t_total += p_lengths[i];
  // Lengths of 0, 0 add up to 0 and are stored as no dashes, which replaymark turns into a solid
  // line style.
  if (t_total == 0) p_count = 0;
  uint8_t *t_lengths = nullptr;
  if (p_count > 0) {
    t_lengths = reinterpret_cast<uint8_t *>(copybytes(p_lengths, p_count));
    if (t_lengths == nullptr) return;
  }
  t_stroke->dashes = t_lengths;
  t_stroke->dash_count = p_count;
  t_stroke->dash_offset = static_cast<int16_t>(p_offset);
}

void KyRecordingDrawContext::setgradient(const KyGradientFill *p_gradient) {
  // The stored gradient is the recorder's own copy, so a caller's record does not match it by
  // address and is copied again on each call. That way changes made to the record between calls
  // are picked up.
  if (m_fill != nullptr && m_fill->gradient == p_gradient) return;
  if (m_fill == nullptr && p_gradient == nullptr) return;
  KyRecordedFill *t_fill = writablefill();
  if (t_fill == nullptr) return;
  // A gradient with no kind or no stops is treated as no gradient, and the fill goes back to its
  // color and mode.
  if (p_gradient == nullptr || (p_gradient->flags & kKyGradientFillKindMask) == 0 || p_gradient->stop_count == 0) {
    t_fill->gradient = nullptr;
    return;
  }
  // The caller's record may change once the call returns: keep a copy.
  KyGradientFill *t_copy = static_cast<KyGradientFill *>(allocate(sizeof(KyGradientFill)));
  KyGradientStop *t_ramp =
      static_cast<KyGradientStop *>(allocate(sizeof(KyGradientStop) * p_gradient->stop_count));
  // If either part is missing the fill keeps the gradient it had, so a record never points to a
  // half-made one.
  if (t_copy == nullptr || t_ramp == nullptr) return;
  *t_copy = *p_gradient;
  memcpy(t_ramp, p_gradient->ramp, sizeof(KyGradientStop) * p_gradient->stop_count);
  // The structure copy still points to the caller's stops, so it is redirected to the copied ones.
  t_copy->ramp = t_ramp;
  t_fill->gradient = t_copy;
}

// The clip can only shrink here; widening it again takes restore or resetclip.
void KyRecordingDrawContext::cliprect(const KyRectangle &p_rect) { m_clip = KyRectangleIntersect(m_clip, p_rect); }

// Goes back to the clip the innermost open group was recorded with, not to that of the whole
// recording, unless only the root is open.
void KyRecordingDrawContext::resetclip() {
  if (m_groups != nullptr) m_clip = m_groups->group->clip;
}

void KyRecordingDrawContext::save() {
  // The array grows one entry at a time but does not shrink on restore, so repeated save and
  // restore at the same depth allocate nothing.
  if (m_clip_count == m_clip_capacity) {
    uint32_t t_capacity = m_clip_capacity + 1;
    KyRectangle *t_clips = nullptr;
    if (!KyMemoryReallocate(m_clips, sizeof(KyRectangle) * t_capacity, t_clips)) {
      m_failed = true;
      return;
    }
    m_clips = t_clips;
    m_clip_capacity = t_capacity;
  }
  m_clips[m_clip_count++] = m_clip;
}

void KyRecordingDrawContext::restore() {
  // A restore with nothing saved leaves the clip alone.
  if (m_clip_count > 0) m_clip = m_clips[--m_clip_count];
}

// ---------------------------------------------------------------------------
// Groups

bool KyRecordingDrawContext::pushgroup(bool p_with_mark, const KyBitmapEffects *p_effects,
                                       const KyRectangle &p_bounds) {
  GroupLevel *t_level = static_cast<GroupLevel *>(KyMemoryMalloc(sizeof(GroupLevel)));
  KyRecordedGroup *t_group = t_level != nullptr && p_with_mark ? newmark<KyRecordedGroup>(kKyRecordedMarkGroup)
                                                               : nullptr;
  if (t_level == nullptr || t_group == nullptr) {
    KyMemoryFree(t_level);
    m_failed = true;
    return false;
  }
  t_group->opacity = m_opacity;
  t_group->ink = m_ink;
  t_group->bounds = p_bounds;
  if (p_effects != nullptr) {
    t_group->effects = static_cast<KyBitmapEffects *>(allocate(sizeof(KyBitmapEffects)));
    if (t_group->effects == nullptr) {
      KyMemoryFree(t_level);
      return false;
    }
    *t_group->effects = *p_effects;
  }
  // The group must be appended while its parent is still the innermost level; once m_groups is
  // switched it would become a child of itself.
  append(t_group);
  t_level->next = m_groups;
  t_level->nested = 0;
  t_level->group = t_group;
  m_groups = t_level;
  return true;
}

// Opens a group only where it makes a difference. A request that is not isolated, at opacity 255
// with one of the two plain inks, inside a group without effects, is merely counted in nested. A
// failed push is counted the same way, so the caller can call end in either case.
bool KyRecordingDrawContext::begin(bool p_isolated) {
  bool t_trivial = !p_isolated && m_opacity == 255 && (m_ink == kInkSrcCopy || m_ink == kInkBlendSrcOver) &&
                   m_groups != nullptr && m_groups->group->effects == nullptr;
  if (t_trivial || !pushgroup(true, nullptr, m_clip)) {
    if (m_groups != nullptr) m_groups->nested++;
  }
  return true;
}

bool KyRecordingDrawContext::beginwitheffects(const KyBitmapEffects *p_effects, const KyRectangle &p_rect) {
  // The caller gives the bounds of the content; the area adds the room for the effects and is cut
  // to the clip. If nothing of it shows, the result is false, no group is open and end must not be
  // called.
  KyRectangle t_area = KyRectangleIntersect(KyRecordedEffectsArea(p_effects, p_rect), m_clip);
  if (IsEmpty(t_area)) return false;
  // The group keeps the bounds without the added room, since playback works out the effects area
  // from them again.
  if (!pushgroup(true, p_effects, p_rect)) {
    if (m_groups != nullptr) m_groups->nested++;
    return true;
  }
  m_clip = t_area;
  return true;
}

void KyRecordingDrawContext::end() {
  if (m_groups == nullptr) return;
  // If the inner of two begins was only counted, nested is 1: the first end takes it back to 0 and
  // the second one closes the level.
  if (m_groups->nested > 0) {
    m_groups->nested--;
    return;
  }
  // The root group stays.
  if (m_groups->next == nullptr) return;
  GroupLevel *t_level = m_groups;
  m_groups = t_level->next;
  KyMemoryFree(t_level);
}

// ---------------------------------------------------------------------------
// Marks

void KyRecordingDrawContext::recordrect(const KyRectangle &p_rect, bool p_inside, bool p_stroked) {
  KyRecordedRectangle *t_mark = newshape<KyRecordedRectangle>(kKyRecordedMarkRectangle, p_stroked);
  if (t_mark == nullptr) return;
  t_mark->rect = p_rect;
  t_mark->inside = p_inside ? 1 : 0;
  append(t_mark);
}

void KyRecordingDrawContext::recordpolygon(const KyPoint *p_points, uint16_t p_count, bool p_closed,
                                           bool p_stroked) {
  KyRecordedPolygon *t_mark = newshape<KyRecordedPolygon>(kKyRecordedMarkPolygon, p_stroked);
  if (t_mark == nullptr) return;
  t_mark->points = reinterpret_cast<KyPoint *>(copybytes(p_points, sizeof(KyPoint) * p_count));
  // Null here means that memory ran out, not that there were no points; a polygon of no points is
  // still recorded.
  if (t_mark->points == nullptr) return;
  t_mark->count = p_count;
  t_mark->closed = p_closed ? 1 : 0;
  append(t_mark);
}

void KyRecordingDrawContext::fillrect(const KyRectangle &p_rect, bool p_inside) { recordrect(p_rect, p_inside, false); }

// Makes a separate mark per rectangle, and these all share the same fill record.
void KyRecordingDrawContext::fillrects(const KyRectangle *p_rects, uint16_t p_count) {
  for (uint16_t i = 0; i < p_count; i++) fillrect(p_rects[i], false);
}

void KyRecordingDrawContext::fillpolygon(const KyPoint *p_points, uint16_t p_count) {
  recordpolygon(p_points, p_count, true, false);
}

void KyRecordingDrawContext::drawlines(const KyPoint *p_points, uint16_t p_count, bool p_closed) {
  recordpolygon(p_points, p_count, p_closed, true);
}

void KyRecordingDrawContext::drawrect(const KyRectangle &p_rect, bool p_inside) { recordrect(p_rect, p_inside, true); }

void KyRecordingDrawContext::drawroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) {
  KyRecordedRoundRect *t_mark = newshape<KyRecordedRoundRect>(kKyRecordedMarkRoundRect, true);
  if (t_mark == nullptr) return;
  t_mark->rect = p_rect;
  t_mark->radius = p_radius;
  t_mark->inside = p_inside ? 1 : 0;
  append(t_mark);
}

void KyRecordingDrawContext::fillroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) {
  KyRecordedRoundRect *t_mark = newshape<KyRecordedRoundRect>(kKyRecordedMarkRoundRect, false);
  if (t_mark == nullptr) return;
  t_mark->rect = p_rect;
  t_mark->radius = p_radius;
  t_mark->inside = p_inside ? 1 : 0;
  append(t_mark);
}

namespace {

// Fills in the fields common to the arc calls. The flag for a sector is what separates drawsector
// from drawarc on playback, as both are stroked and use the same kind of mark.
template <typename T>
void SetArc(T *p_mark, const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, uint8_t p_flags,
            bool p_inside) {
  p_mark->rect = p_rect;
  p_mark->start = p_start;
  p_mark->angle = p_angle;
  p_mark->flags = p_flags;
  p_mark->inside = p_inside ? 1 : 0;
}

}  // namespace

void KyRecordingDrawContext::drawarc(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) {
  KyRecordedArc *t_mark = newshape<KyRecordedArc>(kKyRecordedMarkArc, true);
  if (t_mark == nullptr) return;
  SetArc(t_mark, p_rect, p_start, p_angle, 0, p_inside);
  append(t_mark);
}

void KyRecordingDrawContext::drawsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle,
                                        bool p_inside) {
  KyRecordedArc *t_mark = newshape<KyRecordedArc>(kKyRecordedMarkArc, true);
  if (t_mark == nullptr) return;
  SetArc(t_mark, p_rect, p_start, p_angle, kKyRecordedArcSector, p_inside);
  append(t_mark);
}

void KyRecordingDrawContext::fillsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle,
                                        bool p_inside) {
  KyRecordedArc *t_mark = newshape<KyRecordedArc>(kKyRecordedMarkArc, false);
  if (t_mark == nullptr) return;
  SetArc(t_mark, p_rect, p_start, p_angle, kKyRecordedArcSector, p_inside);
  append(t_mark);
}

void KyRecordingDrawContext::drawline(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2) {
  KyRecordedLine *t_mark = newshape<KyRecordedLine>(kKyRecordedMarkLine, true);
  if (t_mark == nullptr) return;
  t_mark->x1 = p_x1;
  t_mark->y1 = p_y1;
  t_mark->x2 = p_x2;
  t_mark->y2 = p_y2;
  append(t_mark);
}

void KyRecordingDrawContext::drawsegments(const KySegment *p_segments, uint16_t p_count) {
  for (uint16_t i = 0; i < p_count; i++)
    drawline(p_segments[i].x1, p_segments[i].y1, p_segments[i].x2, p_segments[i].y2);
}

void KyRecordingDrawContext::drawtext(int16_t p_x, int16_t p_y, const char *p_text, uint32_t p_length,
                                      KyFont *p_font, bool p_opaque, bool p_unicode) {
  // The background record must exist before the mark is built, because a null background on the
  // mark means transparent text.
  if (p_opaque && m_background == nullptr && writablebackground() == nullptr) return;
  KyRecordedText *t_mark = newshape<KyRecordedText>(kKyRecordedMarkText, false);
  if (t_mark == nullptr) return;
  t_mark->text = copybytes(p_text, p_length);
  if (t_mark->text == nullptr) return;
  if (p_opaque) {
    t_mark->background = m_background;
    m_background_in_use = true;
  }
  // The font is stored as a plain pointer and no reference is taken here, so it has to stay valid
  // until playback is over.
  t_mark->font = p_font;
  t_mark->x = p_x;
  t_mark->y = p_y;
  t_mark->length = p_length;
  t_mark->unicode = p_unicode ? 1 : 0;
  append(t_mark);
}

void KyRecordingDrawContext::recordpath(const KyVectorPath &p_path, bool p_stroked, bool p_even_odd) {
  KyRecordedPath *t_mark = newshape<KyRecordedPath>(kKyRecordedMarkPath, p_stroked);
  if (t_mark == nullptr) return;
  uint32_t t_commands;
  uint32_t t_points = PathPointCount(p_path.commands, t_commands);
  t_mark->commands = reinterpret_cast<uint8_t *>(copybytes(p_path.commands, t_commands));
  // Each point is two 32-bit values, so 5 points take 40 bytes.
  t_mark->points = reinterpret_cast<int32_t *>(copybytes(p_path.points, t_points * 2 * sizeof(int32_t)));
  if (t_mark->commands == nullptr || t_mark->points == nullptr) return;
  t_mark->even_odd = p_even_odd ? 1 : 0;
  append(t_mark);
}

void KyRecordingDrawContext::strokepath(const KyVectorPath &p_path) { recordpath(p_path, true, false); }

void KyRecordingDrawContext::fillpath(const KyVectorPath &p_path, bool p_even_odd) {
  recordpath(p_path, false, p_even_odd);
}

void KyRecordingDrawContext::drawimage(const KyImageDescriptor &p_image, int16_t p_sx, int16_t p_sy, uint16_t p_sw,
                                       uint16_t p_sh, int16_t p_dx, int16_t p_dy) {
  if (p_image.image == nullptr) return;
  // An opaque image at full opacity with the copying ink can be a plain mark. Otherwise it goes
  // into a group of its own, which carries the opacity and ink, as the image mark has no fields
  // for them.
  bool t_group = !(KyGfxImageIsOpaque(p_image.image) && m_ink == kInkSrcCopy && m_opacity == 255);
  KyRectangle t_saved = m_clip;
  // Narrowing the clip first makes both the group and the mark cover just the image's rectangle.
  // The size is that of the source part, so there is no scaling here.
  m_clip = KyRectangleIntersect(m_clip, {p_dx, p_dy, p_sw, p_sh});
  if (t_group) begin(true);
  KyRecordedImage *t_mark = newmark<KyRecordedImage>(kKyRecordedMarkImage);
  if (t_mark != nullptr) {
    t_mark->image = p_image;
    // The recorder takes its own reference, so the caller may release the image at once; the chain
    // through older_image is how the destructor finds it.
    t_mark->image.image = KyGfxImageRetain(p_image.image);
    t_mark->sx = p_sx;
    t_mark->sy = p_sy;
    t_mark->width = p_sw;
    t_mark->height = p_sh;
    t_mark->dx = p_dx;
    t_mark->dy = p_dy;
    t_mark->older_image = m_images;
    m_images = t_mark;
    append(t_mark);
  }
  if (t_group) end();
  m_clip = t_saved;
}

// Hands out a bitmap context the size of the clip for drawing that has no mark of its own;
// unlockgfxcontext turns the result into an image mark. On false there is nothing to unlock.
bool KyRecordingDrawContext::lockgfxcontext(KyGfxContext *&r_context) {
  if (IsEmpty(m_clip)) return false;
  KyGfxContext *t_context = nullptr;
  if (!KyGfxContextCreate(m_clip.width, m_clip.height, true, t_context)) {
    m_failed = true;
    return false;
  }
  // The new pixels start clear.
  KyGfxContextSetBlendMode(t_context, kKyGfxBlendModeClear);
  KyGfxContextAddRectangle(t_context, {0, 0, static_cast<float>(m_clip.width), static_cast<float>(m_clip.height)});
  KyGfxContextFill(t_context);
  KyGfxContextSetBlendMode(t_context, kKyGfxBlendModeSourceOver);
  // Lets the caller go on using the recording's coordinates. With a clip at 100, 50 the point 100,
  // 50 lands on pixel 0, 0.
  KyGfxContextTranslateCTM(t_context, -m_clip.x, -m_clip.y);
  // Unlocking needs this very clip to place the image, even if the clip is changed in the
  // meantime.
  save();
  r_context = t_context;
  return true;
}

void KyRecordingDrawContext::unlockgfxcontext(KyGfxContext *p_context) {
  // Must come first: the size and position passed to drawimage below are those of the clip at the
  // time of the lock.
  restore();
  KyGfxImage *t_image = nullptr;
  // The picture is taken before the context is released, and the context is released whether or
  // not that worked.
  bool t_made = KyGfxContextIsValid(p_context) && KyGfxContextCopyImage(p_context, t_image);
  KyGfxContextRelease(p_context);
  if (!t_made) {
    m_failed = true;
    return;
  }
  KyImageDescriptor t_descriptor{};
  t_descriptor.x_scale = t_descriptor.y_scale = 1.0f;
  t_descriptor.image = t_image;
  drawimage(t_descriptor, 0, 0, m_clip.width, m_clip.height, m_clip.x, m_clip.y);
  // The image mark holds its own reference by now, so the one from the copy is given up.
  KyGfxImageRelease(t_image);
}

void KyRecordingDrawContext::drawpicture(const uint8_t *p_data, uint32_t p_length, bool, const KyRectangle &p_rect) {
  KyRecordedPicture *t_mark = newmark<KyRecordedPicture>(kKyRecordedMarkPicture);
  if (t_mark == nullptr) return;
  // Kept whatever the caller asked: the bytes are played after it returns.
  t_mark->data = reinterpret_cast<uint8_t *>(copybytes(p_data, p_length));
  if (t_mark->data == nullptr) return;
  t_mark->length = p_length;
  t_mark->rect = p_rect;
  append(t_mark);
}

// Records a name with a one by one area at the point. Replaying it into a picture draws nothing,
// as replaymark has no case for this kind. The name must not be null.
void KyRecordingDrawContext::addnamedpoint(const char *p_name, const KyPoint &p_point) {
  KyRecordedNamedPoint *t_mark = newmark<KyRecordedNamedPoint>(kKyRecordedMarkNamedPoint);
  if (t_mark == nullptr) return;
  t_mark->name = copybytes(p_name, static_cast<uint32_t>(strlen(p_name)));
  if (t_mark->name == nullptr) return;
  t_mark->area = {p_point.x, p_point.y, 1, 1};
  append(t_mark);
}

bool KyRecordingDrawContext::drawtheme(uint32_t p_kind, const KyThemeItem &p_item) {
  // Theme items are recorded only inside a group below the root. Elsewhere the result is false and
  // nothing is recorded; a begin that was merely counted does not make such a group.
  if (m_groups == nullptr || m_groups->next == nullptr) return false;
  KyRecordedTheme *t_mark = newmark<KyRecordedTheme>(kKyRecordedMarkTheme);
  if (t_mark == nullptr) return false;
  t_mark->draw_kind = p_kind;
  t_mark->item = p_item;
  append(t_mark);
  return true;
}

// ---------------------------------------------------------------------------
// Playback

void KyRecordingDrawContext::play() {
  if (m_root != nullptr) playchildren(m_root);
}

void KyRecordingDrawContext::playchildren(const KyRecordedGroup *p_group) {
  for (const KyRecordedMark *t_mark = p_group->first; t_mark != nullptr; t_mark = t_mark->next)
    playmark(t_mark, p_group);
}

// Draws a mark directly if candrawmark allows it. If not, the mark's area is rendered as a picture
// that includes whatever lies beneath, since blending and effects depend on it.
void KyRecordingDrawContext::playmark(const KyRecordedMark *p_mark, const KyRecordedGroup *p_parent) {
  if (candrawmark(p_mark)) {
    drawmark(p_mark);
    return;
  }
  KyRectangle t_area = p_mark->clip;
  if (p_mark->kind == kKyRecordedMarkGroup) {
    const KyRecordedGroup *t_group = static_cast<const KyRecordedGroup *>(p_mark);
    // A group with effects needs only the part of its clip that the effects can reach, which keeps
    // the picture small.
    if (t_group->effects != nullptr)
      t_area = KyRectangleIntersect(KyRecordedEffectsArea(t_group->effects, t_group->bounds), p_mark->clip);
  }
  if (IsEmpty(t_area)) return;
  KyGfxContext *t_library = nullptr;
  uint32_t t_state = 0;
  // The inner block ends the drawing context's life before endcomposite runs. That call is made
  // even when begincomposite fails, with a state of 0.
  if (begincomposite(t_area, t_library)) {
    KyGfxDrawContext t_context(t_library);
    t_context.beginreplay();
    // Everything under the mark in its area, then the mark itself: the
    // picture replaces that part of the page.
    for (const KyRecordedMark *t_under = m_root->first; t_under != nullptr; t_under = t_under->next) {
      if (replaymark(&t_context, t_under, p_mark, t_area)) break;
    }
    (void)p_parent;
    t_state = t_context.getreplaystate();
  }
  endcomposite(t_state);
}

// Draws one mark and its children into p_target, cut to p_area, and returns true once p_stop has
// been drawn so that callers stop there. Marks outside the area are skipped. If p_stop is a group,
// all its children are drawn before the walk stops.
bool KyRecordingDrawContext::replaymark(KyDrawContext *p_target, const KyRecordedMark *p_mark,
                                        const KyRecordedMark *p_stop, const KyRectangle &p_area) {
  KyRectangle t_clip = KyRectangleIntersect(p_mark->clip, p_area);
  if (IsEmpty(t_clip)) return false;
  bool t_stop = p_mark == p_stop;
  if (p_mark->kind == kKyRecordedMarkGroup) {
    const KyRecordedGroup *t_group = static_cast<const KyRecordedGroup *>(p_mark);
    // Opacity and ink apply to the group as a whole, so they are set before it is opened and put
    // back to plain values for its children.
    p_target->setopacity(t_group->opacity);
    p_target->setink(t_group->ink);
    p_target->setclip(t_clip);
    if (t_group->effects == nullptr)
      p_target->begin(true);
    else if (!p_target->beginwitheffects(t_group->effects, t_group->bounds))
      return t_stop;
    p_target->setopacity(255);
    p_target->setink(kInkBlendSrcOver);
    bool t_found = false;
    for (const KyRecordedMark *t_child = t_group->first; t_child != nullptr && !t_found; t_child = t_child->next)
      t_found = replaymark(p_target, t_child, p_stop, p_area);
    // Also reached when the stop mark was found inside: its later siblings are left out, but the
    // group must still be closed to reach the picture.
    p_target->end();
    return t_stop || t_found;
  }
  const KyRecordedStroke *t_stroke = p_mark->stroke;
  const KyRecordedFill *t_fill = p_mark->fill;
  // Marks without a stroke or fill, such as images and pictures, leave the target's settings as
  // they were.
  if (t_stroke != nullptr) {
    p_target->setdashes(t_stroke->dash_offset, t_stroke->dashes, static_cast<uint8_t>(t_stroke->dash_count));
    // The line style follows from the dash count, so a stroke is replayed as dashed exactly when
    // it has dash lengths.
    p_target->setstrokestyle(t_stroke->width, t_stroke->dash_count > 0 ? kKyLineStyleDashed : kKyLineStyleSolid,
                             t_stroke->cap, t_stroke->join);
  }
  if (t_fill != nullptr) {
    p_target->setforecolor(t_fill->color);
    p_target->setfillmode(t_fill->mode, t_fill->pattern, t_fill->origin_x, t_fill->origin_y);
    p_target->setgradient(t_fill->gradient);
  }
  // Antialiasing is switched for each mark, on for gradient fills and off otherwise, so it does
  // not carry over from the mark before.
  p_target->setantialiased(t_fill != nullptr && t_fill->gradient != nullptr);
  p_target->setclip(t_clip);
  bool t_stroked = t_stroke != nullptr;
  switch (p_mark->kind) {
    case kKyRecordedMarkLine: {
      const KyRecordedLine *t_line = static_cast<const KyRecordedLine *>(p_mark);
      p_target->drawline(t_line->x1, t_line->y1, t_line->x2, t_line->y2);
      break;
    }
    case kKyRecordedMarkPolygon: {
      const KyRecordedPolygon *t_polygon = static_cast<const KyRecordedPolygon *>(p_mark);
      if (t_stroked)
        p_target->drawlines(t_polygon->points, t_polygon->count, t_polygon->closed != 0);
      else
        p_target->fillpolygon(t_polygon->points, t_polygon->count);
      break;
    }
    case kKyRecordedMarkText: {
      const KyRecordedText *t_text = static_cast<const KyRecordedText *>(p_mark);
      if (t_text->background != nullptr) p_target->setbackcolor(t_text->background->color);
      p_target->drawtext(t_text->x, t_text->y, t_text->text, t_text->length, t_text->font,
                         t_text->background != nullptr, t_text->unicode != 0);
      break;
    }
    case kKyRecordedMarkRectangle: {
      const KyRecordedRectangle *t_rect = static_cast<const KyRecordedRectangle *>(p_mark);
      if (t_stroked)
        p_target->drawrect(t_rect->rect, t_rect->inside != 0);
      else
        p_target->fillrect(t_rect->rect, t_rect->inside != 0);
      break;
    }
    case kKyRecordedMarkRoundRect: {
      const KyRecordedRoundRect *t_rect = static_cast<const KyRecordedRoundRect *>(p_mark);
      if (t_stroked)
        p_target->drawroundrect(t_rect->rect, t_rect->radius, t_rect->inside != 0);
      else
        p_target->fillroundrect(t_rect->rect, t_rect->radius, t_rect->inside != 0);
      break;
    }
    case kKyRecordedMarkArc: {
      const KyRecordedArc *t_arc = static_cast<const KyRecordedArc *>(p_mark);
      // The missing stroke is tested first: fillsector is the only call that records an arc
      // without one, so the flag matters just for stroked arcs.
      if (!t_stroked)
        p_target->fillsector(t_arc->rect, t_arc->start, t_arc->angle, t_arc->inside != 0);
      else if (t_arc->flags & kKyRecordedArcSector)
        p_target->drawsector(t_arc->rect, t_arc->start, t_arc->angle, t_arc->inside != 0);
      else
        p_target->drawarc(t_arc->rect, t_arc->start, t_arc->angle, t_arc->inside != 0);
      break;
    }
    case kKyRecordedMarkImage: {
      const KyRecordedImage *t_image = static_cast<const KyRecordedImage *>(p_mark);
      p_target->drawimage(t_image->image, t_image->sx, t_image->sy, t_image->width, t_image->height, t_image->dx,
                          t_image->dy);
      break;
    }
    case kKyRecordedMarkPicture: {
      const KyRecordedPicture *t_picture = static_cast<const KyRecordedPicture *>(p_mark);
      p_target->drawpicture(t_picture->data, t_picture->length, false, t_picture->rect);
      break;
    }
    case kKyRecordedMarkTheme: {
      const KyRecordedTheme *t_theme = static_cast<const KyRecordedTheme *>(p_mark);
      p_target->drawtheme(t_theme->draw_kind, t_theme->item);
      break;
    }
    case kKyRecordedMarkPath: {
      const KyRecordedPath *t_path = static_cast<const KyRecordedPath *>(p_mark);
      KyVectorPath t_vector = {1, t_path->commands, t_path->points};
      if (t_stroked)
        p_target->strokepath(t_vector);
      else
        p_target->fillpath(t_vector, t_path->even_odd != 0);
      break;
    }
    default: break;
  }
  return t_stop;
}
