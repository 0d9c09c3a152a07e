// What the object model asks of the layers above it, through interfaces it
// owns. The program installs one implementation of each at start-up (once:
// a second install is a programming error); each lives until the process
// ends.
#ifndef KY_OBJECTS_OBJECT_SEAMS_H
#define KY_OBJECTS_OBJECT_SEAMS_H

#include "script/exec_status.h"
#include "script/keyword_codes.h"

class KyEvalContext;
class KyObject;
class KyStack;
struct KyStream;

// KyModeObjectProperties: the build mode's say in an object property, asked
// before the object answers it itself.
//
// Contract: getobjectproperty answers kKyExecStatusNotHandled to let the
// object go on with its own handling; kKyExecStatusNormal with the value
// in r_value; anything else is the property's failure. Main thread only.
// While none is installed every property is not handled.
class KyModeObjectProperties {
 public:
  virtual ~KyModeObjectProperties() = default;
  virtual KyExecStatus getobjectproperty(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &r_value) = 0;
};

KyModeObjectProperties *KyModeObjectPropertiesGet();
void KyModeObjectPropertiesInstall(KyModeObjectProperties *p_properties);

// KyStackImporter: converts a stack file of another program's format into a
// stack, asked when a file is not one of this runtime's.
//
// Contract: p_stream stands at the start of the file and is left there
// unless the import succeeds. import answers kKyStackImportDone with the new
// stack (which takes over p_file_name, a block of the core memory helpers);
// kKyStackImportNotMine when the file is not of its format; or
// kKyStackImportUnavailable when it is but cannot be converted, with the
// reason in the result. On failure p_file_name stays the caller's and
// r_stack is null. Main thread only. While none is installed no file is of
// its format.
enum : int {
  kKyStackImportDone = 0,
  kKyStackImportNotMine = 1,
  kKyStackImportUnavailable = 2,
};

class KyStackImporter {
 public:
  virtual ~KyStackImporter() = default;
  virtual int import(char *p_file_name, KyStream *p_stream, KyStack *&r_stack) = 0;
};

KyStackImporter *KyStackImporterGet();
void KyStackImporterInstall(KyStackImporter *p_importer);

#endif
