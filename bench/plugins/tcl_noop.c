/* The Tcl peer of the plug-in no-ops: a command that does nothing. */
#include <tcl.h>

static int Noop(ClientData p_data, Tcl_Interp *p_interp, int p_count, Tcl_Obj *const p_args[]) {
  (void)p_data;
  (void)p_interp;
  (void)p_count;
  (void)p_args;
  return TCL_OK;
}

int Tclnoop_Init(Tcl_Interp *p_interp) {
  Tcl_CreateObjCommand(p_interp, "noop", Noop, NULL, NULL);
  return TCL_OK;
}
