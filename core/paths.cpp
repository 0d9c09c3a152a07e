// Path forms and folding, and the url containers' get and put.
//
// Rules kept here:
// - a scheme prefix is recognised caselessly and only when text follows it,
//   so "file:" alone is no file and falls through to the URL test;
// - a local URL's path goes to the system layer as it stands (no shell, no
//   expansion), which checks the disk security category and converts the
//   name to the system's encoding;
// - a non-local URL is never fetched here: scripts do it through getURL and
//   putURL, and Kyurlresult carries a get's answer back.

#include "core/paths.h"

#include <cstring>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/seam.h"
#include "core/variable.h"


namespace {

// The platform's separator: "/" here, so the native form is the engine's.
const char kHostSeparator = '/';

enum UrlScheme : uint8_t {
  kSchemeOther = 0,
  kSchemeFile = 1,
  kSchemeBinfile = 2,
  kSchemeResfile = 3,
};

struct SchemePrefix {
  const char *text;
  uint32_t length;
  UrlScheme scheme;
};

const SchemePrefix kLocalSchemes[] = {
    {"file:", 5, kSchemeFile},
    {"binfile:", 8, kSchemeBinfile},
    {"resfile:", 8, kSchemeResfile},
};

bool IsAsciiLetter(char p_char) { return (p_char >= 'a' && p_char <= 'z') || (p_char >= 'A' && p_char <= 'Z'); }

bool IsSchemeChar(char p_char) {
  return IsAsciiLetter(p_char) || (p_char >= '0' && p_char <= '9') || p_char == '+' || p_char == '-' ||
         p_char == '.';
}

UrlScheme SchemeOf(const KyStringSlice &p_url, uint32_t &r_prefix_length) {
  r_prefix_length = 0;
  for (const SchemePrefix &t_prefix : kLocalSchemes) {
    if (p_url.length > t_prefix.length && KyCStringEqualPrefixCaseless(p_url.chars, t_prefix.text, t_prefix.length)) {
      r_prefix_length = t_prefix.length;
      return t_prefix.scheme;
    }
  }
  return kSchemeOther;
}

void SetResultText(const KyStringSlice &p_text) {
  if (Kyresult == nullptr) return;
  // Copied: the text the result holds must not lean on the caller's.
  if (!Kyresult->getvalue().setstring(p_text)) Kyresult->clear();
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths

void KyPathExchangeSeparators(char *x_path) {
  if (x_path == nullptr) return;
  for (char *t_char = x_path; *t_char != '\0'; t_char++) {
    if (*t_char == '/')
      *t_char = '\\';
    else if (*t_char == '\\')
      *t_char = '/';
  }
}

void KyPathToNative(char *x_path) {
  if (kHostSeparator == '\\') KyPathExchangeSeparators(x_path);
}

void KyPathFromNative(char *x_path) {
  if (kHostSeparator == '\\') KyPathExchangeSeparators(x_path);
}

void KyCStringMoveDown(char *x_destination, const char *p_source) {
  memmove(x_destination, p_source, strlen(p_source) + 1);
}

void KyPathResolveParents(char *x_path) {
  if (x_path == nullptr) return;
  size_t i = 0;
  while (x_path[i] != '\0') {
    char *t_at = x_path + i;
    if (t_at[0] == '/' && t_at[1] == '.' && t_at[2] == '.' && t_at[3] == '/') {
      // Back to the "/" that starts the component before, or the start.
      size_t t_start = i;
      while (t_start > 0 && x_path[t_start - 1] != '/') t_start--;
      t_start = t_start > 0 ? t_start - 1 : 0;
      KyCStringMoveDown(x_path + t_start, t_at + 3);
      i = t_start;
    } else if (t_at[0] == '/' && t_at[1] == '.' && t_at[2] == '/') {
      KyCStringMoveDown(t_at, t_at + 2);
    } else if (t_at[0] == '/' && t_at[1] == '/' && i != 0) {
      KyCStringMoveDown(t_at, t_at + 1);
    } else {
      i++;
    }
  }
}

// ---------------------------------------------------------------------------
// URLs

bool KyUrlIsValid(const KyStringSlice &p_url) {
  if (p_url.length == 0 || p_url.chars == nullptr || !IsAsciiLetter(p_url.chars[0])) return false;
  uint32_t i = 1;
  while (i < p_url.length && IsSchemeChar(p_url.chars[i])) i++;
  return i < p_url.length && p_url.chars[i] == ':' && i >= 2 && i + 1 < p_url.length;
}

void KyUrlGet(KyEvalContext &x_context) {
  if (!x_context.ensurestring()) {
    x_context.clear();
    SetResultText(KyStringSliceFromCString("invalid URL: "));
    return;
  }
  KyStringSlice t_url = x_context.getstring();
  uint32_t t_prefix;
  UrlScheme t_scheme = SchemeOf(t_url, t_prefix);
  switch (t_scheme) {
    case kSchemeFile:
    case kSchemeBinfile:
      x_context.tail(t_prefix);
      KySeam<KyUrlServices>().readfile(x_context, t_scheme == kSchemeBinfile);
      return;
    case kSchemeResfile:
      x_context.clear();
      KySeam<KyUrlServices>().notsupported();
      return;
    case kSchemeOther:
      break;
  }

  if (!KyUrlIsValid(t_url)) {
    char *t_message = nullptr;
    bool t_made = KyCStringFormat(t_message, "invalid URL: %.*s", static_cast<int>(t_url.length), t_url.chars);
    KyOwnedBlock<char> t_owned_message(t_message);
    x_context.clear();
    SetResultText(t_made ? KyStringSliceFromCString(t_message) : KyStringSliceFromCString("invalid URL: "));
    return;
  }

  // The URL stays valid while the context does not change.
  KyEvalContext t_url_copy;
  if (!t_url_copy.copyslice(t_url)) {
    x_context.clear();
    return;
  }
  // A handler that does not answer must not leave an earlier answer.
  if (Kyurlresult != nullptr) Kyurlresult->clear();
  KySeam<KyUrlServices>().sendget(x_context.getobject(), t_url_copy.getstring());
  x_context.clear();
  if (Kyurlresult != nullptr) Kyurlresult->getvalue().fetch(x_context, false);
}

void KyUrlPut(KyEvalContext &p_url, KyEvalContext &p_data) {
  if (!p_url.ensurestring()) return;
  KyStringSlice t_url = p_url.getstring();
  uint32_t t_prefix;
  UrlScheme t_scheme = SchemeOf(t_url, t_prefix);
  switch (t_scheme) {
    case kSchemeFile:
    case kSchemeBinfile: {
      KyStringSlice t_path = KyStringSliceMake(t_url.chars + t_prefix, t_url.length - t_prefix);
      KySeam<KyUrlServices>().writefile(t_path, p_data, t_scheme == kSchemeBinfile);
      return;
    }
    case kSchemeResfile:
      KySeam<KyUrlServices>().notsupported();
      return;
    case kSchemeOther:
      break;
  }
  KyStringSlice t_data = KyStringSlice{};
  if (p_data.getformat() != kKyValueFormatArray && p_data.ensurestring()) t_data = p_data.getstring();
  KySeam<KyUrlServices>().sendput(p_url.getobject(), t_data, t_url);
}
