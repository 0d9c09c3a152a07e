#include "program/seams/screen_services.h"

#include "controls/button.h"
#include "graphics/gfx_font.h"
#include "objects/chunk_object_resolver.h"
#include "objects/control.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/object_props.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/expression.h"
#include "script/global_settings.h"
#include "services/sockets.h"
#include "services/system.h"

double KyProgramScreenServices::gettime() { return static_cast<double>(KySystemGetTime()); }

bool KyProgramScreenServices::waitforsockets(double p_timeout, const int *p_descriptors, uint32_t p_count) {
  return KySocketsWait(p_timeout, p_descriptors, p_count);
}

double KyProgramScreenServices::checksockettimeouts(double p_now) { return KySocketCheckTimeouts(p_now); }

void KyProgramScreenServices::deliver(KyObject *p_target, KyName *p_name, KyParameter *p_parameters) {
  p_target->timer(p_name, p_parameters);
}

uint32_t KyProgramScreenServices::send(KyObject *p_target, KyName *p_name, const char *p_parameter) {
  return KyMessagePathSendText(p_target, p_name, p_parameter);
}

// Where shutDown, shutDownRequest and signal messages go.
KyObject *KyProgramScreenServices::getdefaultcard() {
  return Kydefaultstack != nullptr ? Kydefaultstack->getcurrentcard() : nullptr;
}

bool KyProgramScreenServices::newtextparameters(const char *p_first, const char *p_second,
                                                KyParameter *&r_parameters) {
  return KyMessagePathNewTextParameters(p_first, p_second, r_parameters);
}

void KyProgramScreenServices::freeparameters(KyParameter *p_parameters) { KyParameterFreeList(p_parameters); }

bool KyProgramScreenServices::getlongid(KyObject *p_object, KyEvalContext &r_value) {
  return KyObjectGetNameProp(p_object, kKyPropertyLongId, r_value);
}

KyRectangle KyProgramScreenServices::getrect(KyObject *p_object) { return p_object->getrect(); }

// A control is moved with its redraw, anything else only takes its new
// rectangle.
void KyProgramScreenServices::setrect(KyObject *p_object, const KyRectangle &p_rect) {
  if (p_object->gettype() >= kKyObjectTypeGroup)
    static_cast<KyControl *>(p_object)->setrectandinvalidate(p_rect, true);
  else
    p_object->setrect(p_rect);
}

KyPoint KyProgramScreenServices::windowtostackloc(KyStack *p_stack, KyPoint p_point) {
  return p_stack->windowtostackloc(p_point);
}

KyPoint KyProgramScreenServices::stacktowindowloc(KyStack *p_stack, KyPoint p_point) {
  return p_stack->stacktowindowloc(p_point);
}

// The bar is a group drawn in its stack here, with no system bar to hand
// it to: its buttons' menus are built again from their texts, which also
// renews the accelerators they give.
void KyProgramScreenServices::updatemenubar(bool) { KyButtonsRebuildMenus(KyMenuBarInUse()); }

bool KyProgramScreenServices::loadfontfile(const char *p_path, void *&r_handle) {
  return KyPlatformFontFileLoad(p_path, r_handle);
}

bool KyProgramScreenServices::unloadfontfile(const char *p_path, void *p_handle) {
  return KyPlatformFontFileUnload(p_path, p_handle);
}
