// Native libraries by name: the dispatcher's library mapping may give a path
// for the name; a relative name that fails is tried once more in the
// engine's own folder.
//
// Main thread only.
#ifndef KY_OBJECTS_LIBRARIES_H
#define KY_OBJECTS_LIBRARIES_H

// Native libraries. Load answers the handle or null.
void *KyLibraryLoad(const char *p_name);
void KyLibraryUnload(void *p_handle);
void *KyLibraryGetSymbol(void *p_handle, const char *p_symbol);

// KyLibraryMapping: the dispatcher's mapping of library names to paths,
// kept above the object model. Asked only while a dispatcher exists; main
// thread only.
// - mappedpath: the path mapped to the name (caseless) as a new string the
//   caller frees; false when the name is not mapped or its value is empty.
class KyLibraryMapping {
 public:
  virtual ~KyLibraryMapping() = default;
  virtual bool mappedpath(const char *p_name, char *&r_path) = 0;
};

#endif
