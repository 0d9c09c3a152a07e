// The script language's interfaces to the layers above it (the object
// model, the sound recorder, the build mode's properties), installed the way
// engine start-up installs them. Tests that run scripts against objects call
// this in their set-up; installing again is harmless.
#ifndef KY_TESTS_SUPPORT_SCRIPT_SEAMS_H
#define KY_TESTS_SUPPORT_SCRIPT_SEAMS_H

void KyTestInstallScriptSeams();

#endif
