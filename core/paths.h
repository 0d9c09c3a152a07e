// Paths and URL containers.
//
// Paths inside the engine use "/" as separator. The platform form here uses
// "/" too, so KyPathToNative and KyPathFromNative leave a path as it is;
// KyPathExchangeSeparators is the exchange a "\" platform would make.
//
// URLs are what scripts put into and get from url containers ("get url x",
// "put y into url x"): "file:" and "binfile:" are read and written here, as
// text (line endings converted) or byte for byte, through the system layer's
// whole-file operations, which apply the disk security category and the
// path encoding; "resfile:" answers "not supported"; any other URL is handed
// to scripts through the getURL and putURL messages (objects/url_messages.h).
//
// Main thread only.
#ifndef KY_CORE_PATHS_H
#define KY_CORE_PATHS_H

#include <cstdint>

#include "core/string_slice.h"

class KyEvalContext;
class KyObject;

// In place; null allowed.
void KyPathToNative(char *x_path);
void KyPathFromNative(char *x_path);
// Every "/" becomes "\" and every "\" becomes "/".
void KyPathExchangeSeparators(char *x_path);
// Folds "/../" (with the component before it), "/./" and doubled "/" (a
// leading "//" stays), in place; null allowed.
void KyPathResolveParents(char *x_path);
// Copies p_source, NUL included, down to x_destination (which lies at or
// before it in the same string).
void KyCStringMoveDown(char *x_destination, const char *p_source);

// A scheme of two or more letters, digits, "+", "-" or "." (a letter
// first), a ":" and at least one byte after it.
bool KyUrlIsValid(const KyStringSlice &p_url);

// Replaces the context's value (the URL) by the URL's content. The URL
// messages go to the context's object. Outcomes are in the result.
void KyUrlGet(KyEvalContext &x_context);
// Stores the data context's value at the URL of p_url (whose object
// receives the putURL message for a non-local URL).
void KyUrlPut(KyEvalContext &p_url, KyEvalContext &p_data);

// KyUrlServices: what the url containers need of the layers above: the
// system layer's whole-file reads and writes, and the URL messages. The
// program registers the one implementation (core/seam.h). Main thread only.
// - readfile: replaces the context's value (the path) by the file's
//   content, as text or byte for byte; outcomes are in the result.
// - writefile: writes the data at the path; outcomes are in the result.
// - notsupported: "resfile:"; the result says it is not supported.
// - sendget / sendput: send getURL or putURL to the object (null: the
//   default stack).
class KyUrlServices {
 public:
  virtual ~KyUrlServices() = default;
  virtual void readfile(KyEvalContext &x_context, bool p_binary) = 0;
  virtual void writefile(const KyStringSlice &p_path, KyEvalContext &p_data, bool p_binary) = 0;
  virtual void notsupported() = 0;
  virtual void sendget(KyObject *p_object, const KyStringSlice &p_url) = 0;
  virtual void sendput(KyObject *p_object, const KyStringSlice &p_data, const KyStringSlice &p_url) = 0;
};

#endif
