// Native libraries by name: the dispatcher's library mapping (when one is
// installed) may give a path for the name; a relative name that fails is
// tried once more in the engine's own folder.
//
// Main thread only.
#ifndef KY_OBJECTS_LIBRARIES_H
#define KY_OBJECTS_LIBRARIES_H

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
