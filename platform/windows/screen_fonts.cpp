// Fonts by character set and fonts loaded from files, through fontconfig.
//
// A face's character set is the engine's number for the script the face
// is made for: Latin when the face covers the Latin-1 letters, else the
// first language of the table it supports. Asking for a face in a
// character set keeps the face when it supports the set's language and
// otherwise answers the face fontconfig chooses for that language.
//
// Fonts loaded from files are for this process only (fontconfig's
// application fonts): a script never installs fonts for other programs,
// so the all-programs form is private as well. Unloading rebuilds the
// application font set from the files still loaded.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>

#include <cstring>

#include "core/cstring.h"
#include "core/memory.h"
#include "platform/windows/windows_screen.h"

namespace {

// Face names as the system takes them: at most 31 characters, up to the
// first comma.
const size_t kMostFaceLength = 31;

struct CharsetLanguage {
  uint8_t charset;
  const char *language;
};

// The engine's character sets (core/charsets.h) as fontconfig languages,
// in the order a face's own set is decided.
const CharsetLanguage kCharsetLanguages[] = {
    {2, "ja"},  {4, "ko"},  {3, "zh-tw"}, {13, "zh-cn"}, {5, "ar"},  {6, "he"},  {12, "el"},  {7, "ru"},
    {14, "th"}, {8, "tr"},  {9, "bg"},    {10, "uk"},    {11, "pl"}, {15, "vi"}, {16, "lt"},
};

void CutFace(const char *p_face, char (&r_face)[kMostFaceLength + 1]) {
  size_t t_length = 0;
  if (p_face != nullptr)
    while (t_length < kMostFaceLength && p_face[t_length] != '\0' && p_face[t_length] != ',') t_length++;
  if (t_length != 0) memcpy(r_face, p_face, t_length);
  r_face[t_length] = '\0';
}

const char *LanguageOf(uint8_t p_charset) {
  for (const CharsetLanguage &t_row : kCharsetLanguages)
    if (t_row.charset == p_charset) return t_row.language;
  return nullptr;
}

// The best font for the family and language (either may be absent); null
// when fontconfig finds none. The caller destroys it.
FcPattern *MatchFont(const char *p_family, const char *p_language) {
  FcPattern *t_pattern = FcPatternCreate();
  if (t_pattern == nullptr) return nullptr;
  if (p_family != nullptr && *p_family != '\0')
    FcPatternAddString(t_pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(p_family));
  if (p_language != nullptr) FcPatternAddString(t_pattern, FC_LANG, reinterpret_cast<const FcChar8 *>(p_language));
  FcConfigSubstitute(nullptr, t_pattern, FcMatchPattern);
  FcDefaultSubstitute(t_pattern);
  FcResult t_result;
  FcPattern *t_match = FcFontMatch(nullptr, t_pattern, &t_result);
  FcPatternDestroy(t_pattern);
  return t_match;
}

bool CoversLatin(FcPattern *p_font) {
  FcCharSet *t_set = nullptr;
  if (FcPatternGetCharSet(p_font, FC_CHARSET, 0, &t_set) != FcResultMatch) return false;
  static const FcChar32 kProbes[] = {'A', 'Z', 'a', 'z', 0xC0, 0xE9, 0xFF};
  for (FcChar32 t_probe : kProbes)
    if (!FcCharSetHasChar(t_set, t_probe)) return false;
  return true;
}

bool SupportsLanguage(FcPattern *p_font, const char *p_language) {
  FcLangSet *t_languages = nullptr;
  if (FcPatternGetLangSet(p_font, FC_LANG, 0, &t_languages) != FcResultMatch) return false;
  return FcLangSetHasLang(t_languages, reinterpret_cast<const FcChar8 *>(p_language)) != FcLangDifferentLang;
}

bool IsFile(const char *p_path) {
  struct stat t_status;
  return p_path != nullptr && stat(p_path, &t_status) == 0 && S_ISREG(t_status.st_mode);
}

// Text drawn from now on sees the changed font set.
void FontsChanged() {
  PangoFontMap *t_map = pango_cairo_font_map_get_default();
  if (t_map != nullptr && PANGO_IS_FC_FONT_MAP(t_map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(t_map));
}

}  // namespace

void KyWindowsFontFilesFinalize(KyWindowsServices &x_services) {
  if (x_services.font_file_count != 0) {
    FcConfigAppFontClear(FcConfigGetCurrent());
    FontsChanged();
  }
  x_services.font_files.reset();
  x_services.font_file_count = 0;
}

uint8_t KyWindowsScreen::getfontcharset(const char *p_face) {
  char t_face[kMostFaceLength + 1];
  CutFace(p_face, t_face);
  FcPattern *t_font = MatchFont(t_face, nullptr);
  if (t_font == nullptr) return 0;
  uint8_t t_charset = 0;
  if (!CoversLatin(t_font)) {
    for (const CharsetLanguage &t_row : kCharsetLanguages) {
      if (!SupportsLanguage(t_font, t_row.language)) continue;
      t_charset = t_row.charset;
      break;
    }
  }
  FcPatternDestroy(t_font);
  return t_charset;
}

char *KyWindowsScreen::getfontforcharset(uint8_t p_charset, const char *p_face) {
  char t_face[kMostFaceLength + 1];
  CutFace(p_face, t_face);
  const char *t_language = LanguageOf(p_charset);
  FcPattern *t_font = MatchFont(t_face, nullptr);
  if (t_font != nullptr && t_language != nullptr && !SupportsLanguage(t_font, t_language)) {
    FcPatternDestroy(t_font);
    t_font = MatchFont(nullptr, t_language);
  }
  char *t_chosen;
  if (!KyMemoryNewArray(kMostFaceLength + 1, t_chosen)) {
    if (t_font != nullptr) FcPatternDestroy(t_font);
    return nullptr;
  }
  FcChar8 *t_family = nullptr;
  const char *t_answer = t_face;
  if (t_font != nullptr && FcPatternGetString(t_font, FC_FAMILY, 0, &t_family) == FcResultMatch)
    t_answer = reinterpret_cast<const char *>(t_family);
  size_t t_length = strnlen(t_answer, kMostFaceLength);
  memcpy(t_chosen, t_answer, t_length);
  t_chosen[t_length] = '\0';
  if (t_font != nullptr) FcPatternDestroy(t_font);
  return t_chosen;
}

bool KyWindowsScreen::loadfont(const char *p_path, bool, void *&r_handle) {
  if (!IsFile(p_path)) return false;
  char *t_copy = nullptr;
  if (!KyCStringClone(p_path, t_copy)) return false;
  KyOwnedBlock<char> t_owned(t_copy);
  const uint32_t t_count = m_services.font_file_count;
  std::unique_ptr<KyOwnedBlock<char>[]> t_files(KyNewArray<KyOwnedBlock<char>>(size_t{t_count} + 1));
  if (t_files == nullptr) return false;
  for (uint32_t i = 0; i < t_count; i++) t_files[i] = std::move(m_services.font_files[i]);
  m_services.font_files = std::move(t_files);
  if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8 *>(p_path))) return false;
  m_services.font_files[m_services.font_file_count++] = std::move(t_owned);
  FontsChanged();
  r_handle = nullptr;
  return true;
}

bool KyWindowsScreen::unloadfont(const char *p_path, bool, void *) {
  if (p_path == nullptr) return false;
  uint32_t t_index = 0;
  while (t_index < m_services.font_file_count && strcmp(m_services.font_files[t_index].get(), p_path) != 0) t_index++;
  if (t_index == m_services.font_file_count) return false;
  // The unloaded path is freed as the later ones move down over it.
  for (uint32_t i = t_index + 1; i < m_services.font_file_count; i++)
    m_services.font_files[i - 1] = std::move(m_services.font_files[i]);
  m_services.font_files[--m_services.font_file_count].reset();
  FcConfig *t_config = FcConfigGetCurrent();
  FcConfigAppFontClear(t_config);
  for (uint32_t i = 0; i < m_services.font_file_count; i++)
    FcConfigAppFontAddFile(t_config, reinterpret_cast<const FcChar8 *>(m_services.font_files[i].get()));
  FontsChanged();
  return true;
}
