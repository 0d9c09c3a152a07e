// The object model's side of the script language's interface to it
// (script/object_model.h).
#ifndef KY_OBJECTS_SCRIPT_OBJECT_MODEL_H
#define KY_OBJECTS_SCRIPT_OBJECT_MODEL_H

// Installs the object model for the script language. Once, at engine
// start-up.
void KyObjectsInstallScriptModel();

#endif
