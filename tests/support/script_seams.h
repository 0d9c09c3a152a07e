// The script language's interfaces to the layers above it (the object
// model, the chunks' object walk, the sound recorder, the build mode's
// properties), installed the way engine start-up installs them.
// KyScriptHarness calls this; tests without a harness that run scripts
// against objects call it in their set-up. Installing again is harmless.
#ifndef KY_TESTS_SUPPORT_SCRIPT_SEAMS_H
#define KY_TESTS_SUPPORT_SCRIPT_SEAMS_H

void KyTestInstallScriptSeams();

#endif
