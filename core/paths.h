// Paths, URL containers and native libraries.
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
// Libraries are loaded by name: the dispatcher's library mapping (when one
// is installed) may give a path for the name; a relative name that fails is
// tried once more in the engine's own folder.
//
// Main thread only.
#ifndef KY_CORE_PATHS_H
#define KY_CORE_PATHS_H

#include <cstdint>

#include "core/string_slice.h"

class KyEvalContext;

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

// Native libraries. Load answers the handle or null.
void *KyLibraryLoad(const char *p_name);
void KyLibraryUnload(void *p_handle);
void *KyLibraryGetSymbol(void *p_handle, const char *p_symbol);

// The dispatcher's library mapping: the path mapped to the name (caseless),
// a new string the caller frees, or false when the name is not mapped or
// its value is empty. Null: no mapping exists.
struct KyLibraryHooks {
  bool (*mappedpath)(const char *p_name, char *&r_path);
};
extern KyLibraryHooks Kylibraryhooks;

#endif
