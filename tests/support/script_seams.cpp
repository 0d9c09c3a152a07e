/*
 * Delegates to one installer per subsystem and keeps no state itself, so a set-up needs just this
 * call.
 */
#include "support/script_seams.h"

#include "controls/audio.h"
#include "installer/mode_hooks.h"
#include "objects/chunk_object_resolver.h"
#include "objects/script_object_model.h"

void KyTestInstallScriptSeams() {
  KyObjectsInstallScriptModel();
  KyChunkObjectResolverInstall();
  KyAudioInstallScriptRecorder();
  KyModeInstallScriptProperties();
}
