// Images in files for several display scales: "name@2x.png" beside
// "name.png". A path is split into base, density suffix and extension; each
// scale's file is found under its canonical name ("@extra-high" for 2x)
// first in the cache and then on disk; and a density-mapped representation
// sends each request to the variant that suits its density, reporting the
// image at its logical size.
#include <cstring>

#include "core/assert.h"
#include "core/cstring.h"
#include "core/memory.h"
#include "graphics/gfx_image.h"
#include "images/image_rep_kinds.h"
#include "services/files.h"

// Row order matters twice: RowOfSuffix takes the first match, and KyImageRepCreateForFile gathers
// variants in this order, which must ascend. The empty second suffix at 1.0 lets a plain
// "name.png" serve as the file of that scale.
const KyImageDensityRow Kyimagedensitytable[kKyImageDensityRowCount] = {
    {0.25f, {"@ultra-low", nullptr}}, {0.5f, {"@extra-low", nullptr}},  {0.75f, {"@low", nullptr}},
    {1.0f, {"@medium", ""}},          {1.5f, {"@high", nullptr}},       {2.0f, {"@extra-high", "@2x"}},
    {4.0f, {"@ultra-high", nullptr}},
};

namespace {

// The first row with a suffix that begins with the text (so "@" alone
// names the first row).
const KyImageDensityRow *RowOfSuffix(const char *p_text, size_t p_length) {
  // The text may be shorter than a suffix but not longer: "@h" gives 1.5, "@extra" gives 0.5
  // because "@extra-low" comes before "@extra-high", and "@2xy" gives null. The length test also
  // keeps the comparison within the suffix.
  for (const KyImageDensityRow &t_row : Kyimagedensitytable)
    for (const char *t_suffix : t_row.suffixes)
      if (t_suffix != nullptr && strlen(t_suffix) >= p_length && KyMemoryEqual(t_suffix, p_text, p_length))
        return &t_row;
  return nullptr;
}

// Floats are compared exactly, so the scale must be one taken from the table; 1.9 finds no row.
const KyImageDensityRow *RowOfScale(float p_scale) {
  for (const KyImageDensityRow &t_row : Kyimagedensitytable)
    if (t_row.scale == p_scale) return &t_row;
  return nullptr;
}

// Searches backwards from just before p_end down to p_start. The path split passes the path's
// length as p_none, an index that no character of the path has.
size_t LastIndexOf(const char *p_path, size_t p_start, size_t p_end, char p_char, size_t p_none) {
  for (size_t i = p_end; i > p_start; i--)
    if (p_path[i - 1] == p_char) return i - 1;
  return p_none;
}

// Pixels over the scale, truncated, but never 0 of an image that has
// pixels: a logical size of 0 would make every scale a division by 0.
uint32_t LogicalLength(uint32_t p_pixels, float p_scale) {
  // 150 pixels at scale 4 give 37.5, cut to 37; 3 pixels give 0.75, cut to 0 and raised to 1
  // below.
  uint32_t t_length = static_cast<uint32_t>(static_cast<double>(p_pixels) / static_cast<double>(p_scale));
  return t_length == 0 ? 1 : t_length;
}

float ScaleOf(uint32_t p_pixels, uint32_t p_logical) {
  return static_cast<float>(static_cast<double>(p_pixels) / static_cast<double>(p_logical));
}

void ReleaseAll(KyImageRep **p_reps, uint32_t p_count) {
  for (uint32_t i = 0; i < p_count; i++) p_reps[i]->release();
}

}  // namespace

bool KyImagePathSplitDensity(const char *p_path, char *&r_base, char *&r_extension, bool &r_has_suffix,
                             float &r_scale) {
  size_t t_length = strlen(p_path);
  size_t t_slash = LastIndexOf(p_path, 0, t_length, '/', t_length);
  size_t t_name = t_slash == t_length ? 0 : t_slash + 1;
  size_t t_extension = LastIndexOf(p_path, t_name, t_length, '.', t_length);
  size_t t_at = LastIndexOf(p_path, t_name, t_extension, '@', t_length);

  const KyImageDensityRow *t_row = nullptr;
  if (t_at != t_length) t_row = RowOfSuffix(p_path + t_at, t_extension - t_at);
  r_has_suffix = t_row != nullptr;
  r_scale = t_row != nullptr ? t_row->scale : 1.0f;
  // An unmatched suffix stays in the base, which then runs up to the extension. Without a dot
  // t_extension is the path's length, so the extension becomes an empty string.
  size_t t_base = t_row != nullptr ? t_at : t_extension;

  char *t_base_copy = nullptr;
  if (!KyCStringCloneSubstring(p_path, static_cast<uint32_t>(t_base), t_base_copy)) return false;
  if (!KyCStringClone(p_path + t_extension, r_extension)) {
    KyMemoryFree(t_base_copy);
    return false;
  }
  // The base is handed out only once both copies exist, so the caller has no string to free after
  // a false.
  r_base = t_base_copy;
  return true;
}

bool KyImageRepCreateForDensity(const char *p_base, const char *p_extension, float p_scale, KyImageRep *&r_rep) {
  const KyImageDensityRow *t_row = RowOfScale(p_scale);
  if (t_row == nullptr) return false;
  char *t_canonical = nullptr;
  if (!KyCStringFormat(t_canonical, "%s%s%s", p_base, t_row->suffixes[0], p_extension)) return false;

  bool t_made = true;
  r_rep = nullptr;
  // Whichever suffix the file on disk has, its representation is keyed by the canonical name, so
  // one lookup covers both spellings and a hit skips the disk.
  if (!KyImageRepCacheFindRetained(t_canonical, r_rep)) {
    // The canonical name first, then the row's other suffixes.
    for (uint32_t i = 0; i < 2 && t_made && r_rep == nullptr && t_row->suffixes[i] != nullptr; i++) {
      char *t_path = nullptr;
      t_made = KyCStringFormat(t_path, "%s%s%s", p_base, t_row->suffixes[i], p_extension);
      if (t_made && KySystemFileExists(t_path, true)) t_made = KyImageRepCreateReferenced(t_path, t_canonical, r_rep);
      KyMemoryFree(t_path);
    }
  }
  KyMemoryFree(t_canonical);
  return t_made;
}

bool KyImageRepCreateForFile(const char *p_path, KyImageRep *&r_rep) {
  char *t_base = nullptr;
  char *t_extension = nullptr;
  bool t_has_suffix;
  float t_scale;
  if (!KyImagePathSplitDensity(p_path, t_base, t_extension, t_has_suffix, t_scale)) return false;

  bool t_made = true;
  r_rep = nullptr;
  if (t_has_suffix) {
    // A path that names a scale itself gets that scale's file alone, with no density mapping
    // around it; r_rep stays null if there is none.
    t_made = KyImageRepCreateForDensity(t_base, t_extension, t_scale, r_rep);
  } else if (!KyImageRepCacheFindRetained(p_path, r_rep)) {
    KyImageRep *t_variants[kKyImageDensityRowCount];
    float t_scales[kKyImageDensityRowCount];
    uint32_t t_count = 0;
    for (uint32_t i = 0; i < kKyImageDensityRowCount && t_made; i++) {
      KyImageRep *t_variant = nullptr;
      t_made = KyImageRepCreateForDensity(t_base, t_extension, Kyimagedensitytable[i].scale, t_variant);
      // A scale without a file is no failure. Found variants are packed at the front, so files for
      // 1 and 2 give t_scales {1, 2} and a count of 2.
      if (t_variant == nullptr) continue;
      t_variants[t_count] = t_variant;
      t_scales[t_count] = Kyimagedensitytable[i].scale;
      t_count += 1;
    }
    if (t_made && t_count != 0) t_made = KyDensityMappedImageRepCreate(p_path, t_variants, t_scales, t_count, r_rep);
    // The mapped representation retains the variants for itself, so the references gathered here
    // are dropped whether or not it was made.
    ReleaseAll(t_variants, t_count);
  }
  KyMemoryFree(t_base);
  KyMemoryFree(t_extension);
  return t_made;
}

// The density-mapped representation.

bool KyDensityMappedImageRepCreate(const char *p_key, KyImageRep *const *p_variants, const float *p_scales,
                                   uint32_t p_count, KyImageRep *&r_rep) {
  KY_ASSERT(p_count != 0);
  KyDensityMappedImageRep *t_rep = KyNew<KyDensityMappedImageRep>();
  if (t_rep == nullptr) return false;
  // If one of these fails, m_count is still 0, so the destructor frees the arrays without
  // releasing entries that were never filled.
  if (!KyCStringClone(p_key, t_rep->m_key) || !KyMemoryNewArray(p_count, t_rep->m_variants) ||
      !KyMemoryNewArray(p_count, t_rep->m_scales)) {
    delete t_rep;
    return false;
  }
  for (uint32_t i = 0; i < p_count; i++) {
    t_rep->m_variants[i] = p_variants[i]->retain();
    t_rep->m_scales[i] = p_scales[i];
  }
  t_rep->m_count = p_count;
  return KyImageRepPublish(t_rep, r_rep);
}

KyDensityMappedImageRep::~KyDensityMappedImageRep() {
  if (m_variants != nullptr) ReleaseAll(m_variants, m_count);
  KyMemoryFree(m_variants);
  KyMemoryFree(m_scales);
  KyMemoryFree(m_key);
}

// The first variant whose scale is at least the density, else the last.
uint32_t KyDensityMappedImageRep::choosevariant(float p_density) const {
  // With scales {1, 2, 4}, density 1.5 moves from 1 to 2 and stays, as 4 is no closer from above;
  // density 3 climbs to 4; density 5 ends at 4, the largest; density 0.5 stays at 1.
  uint32_t t_choice = 0;
  for (uint32_t i = 1; i < m_count; i++) {
    if (m_scales[t_choice] < p_density && m_scales[i] > m_scales[t_choice])
      t_choice = i;
    else if (m_scales[t_choice] > p_density && m_scales[i] < m_scales[t_choice] && m_scales[i] >= p_density)
      t_choice = i;
  }
  return t_choice;
}

KyImageCompression KyDensityMappedImageRep::getcompression() {
  // Compression, frame count and geometry are asked of the same density-1 variant, so the answers
  // describe one file.
  return m_variants[choosevariant(1.0f)]->getcompression();
}

uint32_t KyDensityMappedImageRep::getframecount() { return m_variants[choosevariant(1.0f)]->getframecount(); }

bool KyDensityMappedImageRep::getgeometry(uint32_t &r_width, uint32_t &r_height) {
  uint32_t t_variant = choosevariant(1.0f);
  uint32_t t_width, t_height;
  if (!m_variants[t_variant]->getgeometry(t_width, t_height)) return false;
  // With only a 2x file of 200 by 100 pixels, the logical size is 100 by 50.
  r_width = LogicalLength(t_width, m_scales[t_variant]);
  r_height = LogicalLength(t_height, m_scales[t_variant]);
  return true;
}

void KyDensityMappedImageRep::prepare() {
  // Which variant will be drawn depends on a density not known here, so each one is made ready.
  for (uint32_t i = 0; i < m_count; i++) m_variants[i]->prepare();
}

bool KyDensityMappedImageRep::lockframe(uint32_t p_index, float p_density, KyImageFrame &r_frame) {
  uint32_t t_width, t_height;
  // The logical size comes first: if it can't be had, no variant has been locked and there is no
  // frame to give back.
  if (!getgeometry(t_width, t_height)) return false;
  if (!m_variants[choosevariant(p_density)]->lockframe(p_index, p_density, r_frame)) return false;
  // The scale is measured from the real pixels, not taken from the table, so that image and
  // logical size match exactly: 101 pixels at 2x have logical width 50 and x_scale 2.02.
  r_frame.x_scale = ScaleOf(KyGfxImageGetWidth(r_frame.image), t_width);
  r_frame.y_scale = ScaleOf(KyGfxImageGetHeight(r_frame.image), t_height);
  return true;
}

void KyDensityMappedImageRep::unlockframe(uint32_t, KyImageFrame &x_frame) {
  // lockframe records no variant, so the release works on the frame alone; clearing the pointer
  // keeps the frame from naming an image it no longer holds.
  KyGfxImageRelease(x_frame.image);
  x_frame.image = nullptr;
}

bool KyDensityMappedImageRep::lockbitmapframe(uint32_t p_index, float p_density, KyBitmapFrame *&r_frame) {
  // Only one bitmap frame can be out at a time, as there is room to remember one locked variant; a
  // second request fails until the first is unlocked.
  if (m_bitmap_locked) return false;
  uint32_t t_width, t_height;
  if (!getgeometry(t_width, t_height)) return false;
  uint32_t t_variant = choosevariant(p_density);
  m_bitmap_locked = m_variants[t_variant]->lockbitmapframe(p_index, p_density, r_frame);
  if (!m_bitmap_locked) return false;
  // The unlock call is given no density, so the choice is kept here to send the frame back to the
  // variant it came from.
  m_locked_variant = t_variant;
  r_frame->x_scale = ScaleOf(r_frame->bitmap->width, t_width);
  r_frame->y_scale = ScaleOf(r_frame->bitmap->height, t_height);
  return true;
}

void KyDensityMappedImageRep::unlockbitmapframe(uint32_t p_index, KyBitmapFrame *p_frame) {
  if (!m_bitmap_locked) return;
  m_variants[m_locked_variant]->unlockbitmapframe(p_index, p_frame);
  m_bitmap_locked = false;
}
