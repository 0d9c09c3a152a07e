#include "program/wiring.h"

#include <cstdio>
#include <cstdlib>

#include "builtins/builtins.h"
#include "builtins/dates.h"
#include "builtins/query_functions.h"
#include "builtins/socket_commands.h"
#include "builtins/text_functions.h"
#include "builtins/random_bytes.h"
#include "controls/audio.h"
#include "controls/button.h"
#include "controls/button_menu_hooks.h"
#include "program/button_menu_fields.h"
#include "controls/scrollbar.h"
#include "core/color_names.h"
#include "graphics/gfx_font.h"
#include "core/event_loop.h"
#include "core/install_hook.h"
#include "core/paths.h"
#include "core/redraw.h"
#include "core/screen_hooks.h"
#include "core/seam.h"
#include "core/system_services.h"
#include "graphics/bitmap.h"
#include "import/hypercard/hypercard_import.h"
#include "installer/mode_hooks.h"
#include "installer/mode_seams.h"
#include "objects/control.h"
#include "objects/chunk_object_resolver.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/object_props.h"
#include "objects/object_hooks.h"
#include "objects/object_seams.h"
#include "objects/parent_script.h"
#include "objects/script_lists.h"
#include "objects/script_object_model.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/stack_cursor.h"
#include "objects/stack_list.h"
#include "objects/stack_open.h"
#include "objects/stack_update.h"
#include "objects/tools.h"
#include "objects/menu_stack.h"
#include "objects/text_styles.h"
#include "objects/tooltip.h"
#include "objects/url_messages.h"
#include "platform/windows/object_window_events.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/window_events.h"
#include "program/seams/library_mapping.h"
#include "program/seams/socket_services.h"
#include "program/single_instance.h"
#include "script/debugger.h"
#include "script/global_settings.h"
#include "script/handler.h"
#include "script/property.h"
#include "script/operators.h"
#include "script/transfer.h"
#include "objects/object_record.h"
#include "services/charsets.h"
#include "services/sockets.h"
#include "services/engine_services.h"
#include "services/files.h"
#include "services/system.h"
#include "text/font.h"
#include "text/fonts.h"
#include "text/field.h"
#include "text/field_chunk_services.h"
#include "text/styled_text.h"
#include "text/transfer_converter.h"

namespace {

class SystemServices : public KySystemServices {
 public:
  long double gettime() override { return KySystemGetTime(); }
  uint32_t getprocessid() override { return KySystemGetProcessId(); }
  bool randombytes(size_t p_count, void *r_bytes) override { return KyRandomGetBytes(p_count, r_bytes); }
  bool setenv(const char *p_name, const char *p_value) override { return KySystemSetEnv(p_name, p_value); }
  bool unsetenv(const char *p_name) override { return KySystemUnsetEnv(p_name); }
  uint32_t nativetounicode(const char *p_bytes, uint32_t p_length, uint16_t *r_units, uint32_t p_capacity,
                           uint8_t p_charset) override {
    return KySystemNativeToUnicode(p_bytes, p_length, r_units, p_capacity, p_charset);
  }
  uint32_t unicodetonative(const uint16_t *p_units, uint32_t p_length, char *r_bytes, uint32_t p_capacity,
                           uint8_t p_charset) override {
    return KySystemUnicodeToNative(p_units, p_length, r_bytes, p_capacity, p_charset);
  }
};

class ModeObjectProperties : public KyModeObjectProperties {
 public:
  KyExecStatus getobjectproperty(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &r_value) override {
    return KyModeGetObjectProperty(p_object, p_which, r_value);
  }
};

class HyperCardImporter : public KyStackImporter {
 public:
  int import(char *p_file_name, KyStream *p_stream, KyStack *&r_stack) override {
    switch (KyHyperCardImport(p_file_name, p_stream, r_stack)) {
      case kKyHyperCardImportDone: return kKyStackImportDone;
      case kKyHyperCardImportUnavailable: return kKyStackImportUnavailable;
      default: return kKyStackImportNotMine;
    }
  }
};

SystemServices s_system_services;
KyProgramLibraryMapping s_library_mapping;
KyFieldChunkServices s_field_chunk_services;
KyButtonChunkEntry s_button_chunk_entry;
KyBuiltinDateServices s_date_services;
KyObjectToolChoice s_tool_choice;
KyMessagePathCalls s_script_calls;
KyParentScriptSeams s_parent_scripts;
KyProgramSocketServices s_socket_services;
KyProgramButtonMenuServices s_button_menu_services;
KyTextLayerFonts s_draw_text_fonts;
KyButtonMenuItems s_button_menu_items;
KyFieldMenuItems s_field_menu_items;
KyModeQueries s_mode_queries;
KyModeTooltips s_mode_tooltips;
KyProgramStartupHandover s_startup_handover;
ModeObjectProperties s_mode_object_properties;
HyperCardImporter s_hypercard_importer;

// A lookup still to answer keeps the program running as a socket does.
uint16_t OpenSocketCount() { return KySocketsPendingCount(); }
void StopPollTimer() { KySystemSetPollTimer(0); }
void RestoreDefaultStack() { Kydefaultstack = Kyhomestack; }

// Where shutDown, shutDownRequest and signal messages go.
KyObject *DefaultCard() { return Kydefaultstack != nullptr ? Kydefaultstack->getcurrentcard() : nullptr; }

// Moving objects: a control is moved with its redraw, anything else only
// takes its new rectangle.
KyRectangle ObjectRect(KyObject *p_object) { return p_object->getrect(); }
void SetObjectRect(KyObject *p_object, const KyRectangle &p_rect) {
  if (p_object->gettype() >= kKyObjectTypeGroup)
    static_cast<KyControl *>(p_object)->setrectandinvalidate(p_rect, true);
  else
    p_object->setrect(p_rect);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its pattern caches for the life of the process without a
// pointer the leak checker can see; they are its, not ours. Here because
// every sanitized program, the runtime and each test, links the wiring.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Quiet about it: scripts' standard error is what tests compare.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
#endif

// The keys of the clipboardData and the dragData: the board's own types.
static bool QueryBoardTypes(KyPropertyCode p_board, uint32_t *r_types, uint32_t p_max, uint32_t &r_count) {
  KyTransferData *t_board =
      p_board == kKyPropertyDragData ? static_cast<KyTransferData *>(Kydragdata) : Kyclipboarddata;
  if (t_board == nullptr || !t_board->lock()) return false;
  const KyTransferType *t_types;
  uint32_t t_count;
  bool t_queried = t_board->querytypes(t_types, t_count);
  r_count = 0;
  for (uint32_t i = 0; t_queried && i < t_count && i < p_max; i++) r_types[r_count++] = t_types[i];
  t_board->unlock();
  return t_queried;
}

// The seams the program registers, each checked at start-up. Every seam a
// lower layer owns is named here, so one the wiring forgets stops the start.
template <typename T>
static bool SeamRegistered(const char *p_name, const char *&r_missing) {
  if (KySeamIsRegistered<T>()) return true;
  r_missing = p_name;
  return false;
}

bool KyProgramSeamsRegistered(const char *&r_missing) {
  r_missing = nullptr;
  // One line a seam: SeamRegistered<KyFooServices>("KyFooServices", r_missing) &&
  return SeamRegistered<KyLibraryMapping>("KyLibraryMapping", r_missing) &&
         SeamRegistered<KyChunkFieldServices>("KyChunkFieldServices", r_missing) &&
         SeamRegistered<KyChunkButtonEntry>("KyChunkButtonEntry", r_missing) &&
         SeamRegistered<KyDateServices>("KyDateServices", r_missing) &&
         SeamRegistered<KyToolChoice>("KyToolChoice", r_missing) &&
         SeamRegistered<KyScriptCalls>("KyScriptCalls", r_missing) &&
         SeamRegistered<KyBehaviorLocals>("KyBehaviorLocals", r_missing) &&
         SeamRegistered<KyBehaviorSlots>("KyBehaviorSlots", r_missing) &&
         SeamRegistered<KySocketServices>("KySocketServices", r_missing) &&
         SeamRegistered<KyButtonMenuServices>("KyButtonMenuServices", r_missing) &&
         SeamRegistered<KyDrawTextFonts>("KyDrawTextFonts", r_missing) &&
         SeamRegistered<KyMenuItemButtons>("KyMenuItemButtons", r_missing) &&
         SeamRegistered<KyMenuItemFields>("KyMenuItemFields", r_missing) &&
         SeamRegistered<KyQueryModeServices>("KyQueryModeServices", r_missing) &&
         SeamRegistered<KyTooltipModeListener>("KyTooltipModeListener", r_missing) &&
         SeamRegistered<KyStartupHandover>("KyStartupHandover", r_missing) &&
         true;
}

void KyProgramWire() {
  static bool s_wired = false;
  if (s_wired) return;
  s_wired = true;

  // Services the core and the object model ask for.
  KySystemServicesInstall(&s_system_services);
  KyModeObjectPropertiesInstall(&s_mode_object_properties);
  KyStackImporterInstall(&s_hypercard_importer);
  KySeamRegister<KyLibraryMapping>(&s_library_mapping);
  KySeamRegister<KyChunkFieldServices>(&s_field_chunk_services);
  KySeamRegister<KyChunkButtonEntry>(&s_button_chunk_entry);
  KySeamRegister<KyDateServices>(&s_date_services);
  KySeamRegister<KyToolChoice>(&s_tool_choice);
  KySeamRegister<KyScriptCalls>(&s_script_calls);
  KySeamRegister<KyBehaviorLocals>(&s_parent_scripts);
  KySeamRegister<KyBehaviorSlots>(&s_parent_scripts);
  KySeamRegister<KySocketServices>(&s_socket_services);
  KySeamRegister<KyButtonMenuServices>(&s_button_menu_services);
  KySeamRegister<KyDrawTextFonts>(&s_draw_text_fonts);
  KySeamRegister<KyMenuItemButtons>(&s_button_menu_items);
  KySeamRegister<KyMenuItemFields>(&s_field_menu_items);
  KySeamRegister<KyQueryModeServices>(&s_mode_queries);
  KySeamRegister<KyTooltipModeListener>(&s_mode_tooltips);
  KySeamRegister<KyStartupHandover>(&s_startup_handover);

  // The factories' tables of command classes, and the script language's
  // hooks into the values, before any script is parsed.
  KyBuiltinsRegister();
  KyHandlerInstallHooks();
  KyMessagePathInstallHooks();
  KyObjectPropertiesInstallHooks();
  KyDebuggerInstallHooks();
  KyObjectsInstallScriptModel();
  KyChunkObjectResolverInstall();
  KyAudioInstallScriptRecorder();
  KyModeInstallScriptProperties();
  KyStackInstallObjectHooks();
  KyStackCardsInstallHooks();
  KyControlInstallRecordHooks();
  KyFontTableInstallRecordHooks();
  // Control records by tag: the classes this build has.
  KyFieldInstallHooks();
  KyFieldInstallChunkHooks();
  KyFieldInstallDragHooks();
  // Styled text on the transfer boards: the holder's pickle and the
  // conversions of the text kinds through it.
  KyInstallHook(Kyobjectrecordhooks.newstyledtext, &KyStyledTextNew);
  KyInstallHook(Kytransferconverter, KyFieldTransferConverter());
  KyInstallHook(Kygroupcontrolhooks.newcontrolfortag, [](uint8_t p_tag, KyObject *p_parent) -> KyControl * {
    if (p_tag == kKyScrollbarRecordTag) return KyScrollbarNew(p_parent);
    if (p_tag == kKyButtonRecordTag) return KyButtonNew(p_parent);
    return p_tag == kKyFieldRecordTag ? KyFieldNew(p_parent) : nullptr;
  });
  KyScrollbarInstallHooks();
  KyButtonInstallInputHooks();
  // Font files: loaded into fontconfig by every screen, then every stack
  // draws its text again.
  KyInstallHook(Kyscreenhooks.loadfontfile, &KyPlatformFontFileLoad);
  KyInstallHook(Kyscreenhooks.unloadfontfile, &KyPlatformFontFileUnload);
  KyInstallHook(Kyfontfilesredrawhook, []() { KyRedrawDirtyAllStacks(); });
  // Screen pixels are read from the screen's snapshots.
  KyInstallHook(Kybitmapreadpixelhook, [](KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint32_t &r_pixel) {
    return KyBitmapReadPixel(p_bitmap, p_x, p_y, r_pixel);
  });
  KyInstallHook(Kybitmapfreehook, &KyBitmapDestroy);

  // The event loop.
  KyInstallHook(Kyeventloophooks.destroydeleted, &KyObjectsDestroyDeleted);
  KyInstallHook(Kyeventloophooks.hasopenstacks, &KyStacksAnyOpen);
  KyInstallHook(Kyeventloophooks.opensocketcount, &OpenSocketCount);
  KyInstallHook(Kyeventloophooks.stoppolltimer, &StopPollTimer);
  KyInstallHook(Kyeventloophooks.restoredefaultstack, &RestoreDefaultStack);
  KyInstallHook(Kyeventloophooks.purgescriptlists, &KyScriptListsPurge);
  KyEventLoopInstallScreenHooks();
  // The url containers.
  KyInstallHook(Kyurlhooks.readfile, &KySystemReadUrlFile);
  KyInstallHook(Kyurlhooks.writefile, &KySystemWriteUrlFile);
  KyInstallHook(Kyurlhooks.notsupported, &KySystemNotSupported);
  KyInstallHook(Kyurlhooks.sendget, &KyUrlContainerSendGet);
  KyInstallHook(Kyurlhooks.sendput, &KyUrlContainerSendPut);
  // The windowless screen's wait.
  KyInstallHook(Kyscreenhooks.waitforsockets, &KySocketsWait);
  KyInstallHook(Kyscreenhooks.checksockettimeouts, &KySocketCheckTimeouts);
  KyInstallHook(Kyobjecthooks.closesockets, &KySocketCloseForObject);
  // The selection and undo lists serve the pointer tool and the commands.
  KySelectionInstallHooks();
  KyStackCursorsInstallHooks();
  // The tooltip window measures and draws its text with the text layer's
  // fonts.
  KyTooltipInstallHooks();
  KyInstallHook(Kytooltipfonts.create, [](KyName *p_face, uint16_t p_size, uint16_t p_flags, KyFont *&r_font) {
    return KyFontCreate(p_face, p_flags, p_size, r_font);
  });
  KyInstallHook(Kytooltipfonts.release, &KyFontRelease);
  // Button labels are measured and drawn in the text layer's fonts.
  KyInstallHook(Kybuttonfonts.create, [](KyName *p_face, uint16_t p_style, uint16_t p_size, KyFont *&r_font) {
    return KyFontCreate(p_face, KyTextStyleToFontFlags(p_style), p_size, r_font);
  });
  KyInstallHook(Kybuttonfonts.release, &KyFontRelease);
  KyInstallHook(Kytooltipfonts.ascent, [](KyFont *p_font) { return KyFontGetAscent(p_font); });
  KyInstallHook(Kytooltipfonts.descent, [](KyFont *p_font) { return KyFontGetDescent(p_font); });
  KyInstallHook(Kytooltipfonts.measure, [](KyFont *p_font, const uint16_t *p_text, uint32_t p_length) {
    return KyFontMeasureText(p_font, reinterpret_cast<const char *>(p_text), p_length * 2, true,
                             KyGfxAffineTransformMakeIdentity());
  });
  // The messages the screen and quit send, and moving objects.
  KyInstallHook(Kyscreenhooks.getdefaultcard, &DefaultCard);
  KyInstallHook(Kyscreenhooks.getrect, &ObjectRect);
  KyInstallHook(Kyscreenhooks.setrect, &SetObjectRect);
  // A second start of a single-instance program hands over to the first.
  // Window input of the X11 screen reaches the stacks.
  KyInstallHook(Kywindowevents, KyObjectWindowEvents());
  // Stack windows over X11; without an opened display it does nothing.
  KyInstallHook(Kystackwindowplatform, static_cast<KyStackWindowPlatform *>(KyX11StackWindowsGet()));
  // Modal stacks disable the windows they block; sheets know their owner.
  KyInstallHook(Kystacklisthooks.enablewindow, [](KyStack *p_stack, bool p_on) { p_stack->enablewindow(p_on); });
  KyInstallHook(Kystacklisthooks.getowner, [](KyStack *p_stack) { return p_stack->getowner(); });
  // The tool choice and the build mode's answers to the query functions.
  // The update pass redraws the open stacks; the screen maps window points.
  KyInstallHook(Kyredrawhooks.dirtyallstacks, &KyStacksDirtyAll);
  KyInstallHook(Kyredrawhooks.updatestacks, &KyStacksUpdateWindows);
  KyInstallHook(Kyscreenhooks.windowtostackloc,
                [](KyStack *p_stack, KyPoint p_point) { return p_stack->windowtostackloc(p_point); });
  KyInstallHook(Kyscreenhooks.stacktowindowloc,
                [](KyStack *p_stack, KyPoint p_point) { return p_stack->stacktowindowloc(p_point); });

  KyInstallHook(Kyboardquerytypes, &QueryBoardTypes);
  KyInstallHook(Kycontrolhooks.dragging, []() { return Kydispatcher != nullptr && Kydispatcher->isdragging(); });
  KyInstallHook(Kycontrolhooks.draghastext, []() { return Kydragdata != nullptr && Kydragdata->hastext(); });

  // A seam left unregistered is a programming error in every build: stop
  // here, naming it, before any script can reach it.
  const char *t_missing;
  if (!KyProgramSeamsRegistered(t_missing)) {
    fprintf(stderr, "KyProgramWire: seam %s is not registered\n", t_missing);
    abort();
  }
}
