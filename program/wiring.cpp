#include "program/wiring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/dates.h"
#include "builtins/query_functions.h"
#include "builtins/random_bytes.h"
#include "builtins/statement_classes.h"
#include "builtins/text_functions.h"
#include "controls/audio.h"
#include "controls/audio_clip.h"
#include "controls/button.h"
#include "controls/button_accelerators.h"
#include "controls/button_menu_hooks.h"
#include "controls/scrollbar.h"
#include "images/image_paint.h"
#include "core/color_names.h"
#include "core/cursors.h"
#include "core/event_loop.h"
#include "core/paths.h"
#include "core/redraw.h"
#include "core/screen_services.h"
#include "core/seam.h"
#include "core/system_services.h"
#include "images/image.h"
#include "images/image_list.h"
#include "import/hypercard/hypercard_import.h"
#include "installer/mode_hooks.h"
#include "installer/mode_seams.h"
#include "objects/chunk_object_resolver.h"
#include "objects/dispatcher.h"
#include "objects/menu_stack.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/object_hooks.h"
#include "objects/object_record.h"
#include "objects/object_seams.h"
#include "objects/parent_script.h"
#include "objects/script_lists.h"
#include "objects/script_object_model.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/tools.h"
#include "objects/tooltip.h"
#include "platform/windows/object_window_events.h"
#include "platform/windows/printing/custom_printer.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/window_events.h"
#include "program/button_fonts.h"
#include "program/button_menu_fields.h"
#include "program/clip_maker.h"
#include "program/control_maker.h"
#include "program/seams/event_loop_services.h"
#include "program/seams/library_mapping.h"
#include "program/seams/program_seams.h"
#include "program/seams/screen_services.h"
#include "program/seams/socket_services.h"
#include "program/single_instance.h"
#include "script/global_settings.h"
#include "script/transfer.h"
#include "script/variable_services.h"
#include "services/charsets.h"
#include "services/sockets.h"
#include "services/system.h"
#include "text/field.h"
#include "text/field_chunk_services.h"
#include "text/field_seams.h"
#include "text/font.h"
#include "text/fonts.h"
#include "text/object_fonts.h"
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
      case kKyHyperCardImportFailed: return kKyStackImportUnavailable;
      default: return kKyStackImportNotMine;
    }
  }
};

// The tooltip window measures and draws its text in the text layer's fonts.
class TooltipFonts : public KyTooltipFonts {
 public:
  bool create(KyName *p_face, uint16_t p_size, uint16_t p_style, KyFont *&r_font) override {
    return KyFontCreate(p_face, p_style, p_size, r_font);
  }
  void release(KyFont *p_font) override { KyFontRelease(p_font); }
  uint16_t ascent(KyFont *p_font) override { return KyFontGetAscent(p_font); }
  uint16_t descent(KyFont *p_font) override { return KyFontGetDescent(p_font); }
  int32_t measure(KyFont *p_font, const uint16_t *p_text, uint32_t p_length) override {
    return KyFontMeasureText(p_font, reinterpret_cast<const char *>(p_text), p_length * 2, true,
                             KyGfxAffineTransformMakeIdentity());
  }
};

SystemServices s_system_services;
TooltipFonts s_tooltip_fonts;
KyProgramControlMaker s_control_maker;
KyProgramClipMaker s_clip_maker;
KyAudioClipVolume s_sound_volume;
KyScrollbarClass s_scrollbars;
KyButtonHiliteServices s_button_hilites;
KyFieldDropServices s_field_drops;
KyFieldSearchServices s_field_search;
KyFieldParagraphServices s_field_paragraphs;
KyProgramButtonFonts s_button_fonts;
KyStackFontTable s_font_table;
KyStyledTextHolderMaker s_styled_text_holders;
KyTextObjectFonts s_object_fonts;
KyImagePatterns s_object_patterns;
KyButtonAccelerators s_accelerator_buttons;
KyProgramLibraryMapping s_library_mapping;
KyFieldChunkServices s_field_chunk_services;
KyButtonChunkEntry s_button_chunk_entry;
KyBuiltinDateServices s_date_services;
KyObjectToolChoice s_tool_choice;
KyImagePaintEditing s_paint_editing;
KyMessagePathCalls s_script_calls;
KyParentScriptSeams s_parent_scripts;
KyProgramSocketServices s_socket_services;
KyProgramButtonMenuServices s_button_menu_services;
KyTextLayerFonts s_draw_text_fonts;
// Printers for the destination words of "open printing to".
KyCustomPrinterDestinations s_printer_destinations;
KyButtonMenuItems s_button_menu_items;
KyFieldMenuItems s_field_menu_items;
KyModeQueries s_mode_queries;
KyModeTooltips s_mode_tooltips;
KyProgramStartupHandover s_startup_handover;
ModeObjectProperties s_mode_object_properties;
HyperCardImporter s_hypercard_importer;
KyProgramScreenServices s_screen_services;
KyProgramEventLoopServices s_event_loop_services;
KyProgramRedrawServices s_redraw_services;
KyProgramUrlServices s_url_services;
KyScriptVariableServices s_variable_services;
KyScriptVariableFinder s_variable_finder;
KyProgramStackScreenPlacement s_stack_screen_placement;
KyProgramBitmapPixels s_bitmap_pixels;
KyProgramBoardTypes s_board_types;

}  // namespace

// GCC names AddressSanitizer by a macro; clang 14 only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KY_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(KY_ADDRESS_SANITIZER)
// Fontconfig keeps its pattern caches for the life of the process without a
// pointer the leak checker can see; they are its, not ours. Here because
// every sanitized program, the runtime and each test, links the wiring.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Quiet about it: scripts' standard error is what tests compare.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
#endif
#if defined(KY_ADDRESS_SANITIZER)
// Every undefined behaviour found stops the program, the recoverable ones
// too, unless the run's own options say otherwise (they are read first).
extern "C" const char *__ubsan_default_options() {
  const char *t_options = getenv("UBSAN_OPTIONS");
  return t_options != nullptr && strstr(t_options, "halt_on_error") != nullptr ? "" : "halt_on_error=1";
}
#endif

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
  return SeamRegistered<KySystemServices>("KySystemServices", r_missing) &&
         SeamRegistered<KyModeObjectProperties>("KyModeObjectProperties", r_missing) &&
         SeamRegistered<KyStackImporter>("KyStackImporter", r_missing) &&
         SeamRegistered<KyPrinterDestinations>("KyPrinterDestinations", r_missing) &&
         SeamRegistered<KyScreenServices>("KyScreenServices", r_missing) &&
         SeamRegistered<KyEventLoopServices>("KyEventLoopServices", r_missing) &&
         SeamRegistered<KyRedrawServices>("KyRedrawServices", r_missing) &&
         SeamRegistered<KyUrlServices>("KyUrlServices", r_missing) &&
         SeamRegistered<KyVariableServices>("KyVariableServices", r_missing) &&
         SeamRegistered<KyVariableFinder>("KyVariableFinder", r_missing) &&
         SeamRegistered<KyStackScreenPlacement>("KyStackScreenPlacement", r_missing) &&
         SeamRegistered<KyBitmapPixels>("KyBitmapPixels", r_missing) &&
         SeamRegistered<KyBoardTypes>("KyBoardTypes", r_missing) &&
         SeamRegistered<KyWindowEventSink>("KyWindowEventSink", r_missing) &&
         SeamRegistered<KyStackWindowPlatform>("KyStackWindowPlatform", r_missing) &&
         SeamRegistered<KyScriptCalls>("KyScriptCalls", r_missing) &&
         SeamRegistered<KyBehaviorLocals>("KyBehaviorLocals", r_missing) &&
         SeamRegistered<KyBehaviorSlots>("KyBehaviorSlots", r_missing) &&
         SeamRegistered<KyDateServices>("KyDateServices", r_missing) &&
         SeamRegistered<KyToolChoice>("KyToolChoice", r_missing) &&
         SeamRegistered<KyPaintEditing>("KyPaintEditing", r_missing) &&
         SeamRegistered<KyTransferConverter>("KyTransferConverter", r_missing) &&
         SeamRegistered<KyChunkFieldServices>("KyChunkFieldServices", r_missing) &&
         SeamRegistered<KyChunkButtonEntry>("KyChunkButtonEntry", r_missing) &&
         SeamRegistered<KyControlMaker>("KyControlMaker", r_missing) &&
         SeamRegistered<KyClipMaker>("KyClipMaker", r_missing) &&
         SeamRegistered<KySoundVolume>("KySoundVolume", r_missing) &&
         SeamRegistered<KyScrollbarServices>("KyScrollbarServices", r_missing) &&
         SeamRegistered<KyButtonHilites>("KyButtonHilites", r_missing) &&
         SeamRegistered<KyFieldDropTarget>("KyFieldDropTarget", r_missing) &&
         SeamRegistered<KyFieldSearch>("KyFieldSearch", r_missing) &&
         SeamRegistered<KyCardDataParagraphs>("KyCardDataParagraphs", r_missing) &&
         SeamRegistered<KyStyledTextHolders>("KyStyledTextHolders", r_missing) &&
         SeamRegistered<KyAcceleratorButtons>("KyAcceleratorButtons", r_missing) &&
         SeamRegistered<KyMenuItemButtons>("KyMenuItemButtons", r_missing) &&
         SeamRegistered<KyMenuItemFields>("KyMenuItemFields", r_missing) &&
         SeamRegistered<KyObjectFonts>("KyObjectFonts", r_missing) &&
         SeamRegistered<KyRecordFontTable>("KyRecordFontTable", r_missing) &&
         SeamRegistered<KyButtonFonts>("KyButtonFonts", r_missing) &&
         SeamRegistered<KyButtonMenuServices>("KyButtonMenuServices", r_missing) &&
         SeamRegistered<KyTooltipFonts>("KyTooltipFonts", r_missing) &&
         SeamRegistered<KyDrawTextFonts>("KyDrawTextFonts", r_missing) &&
         SeamRegistered<KyObjectPatterns>("KyObjectPatterns", r_missing) &&
         SeamRegistered<KyImageCursorMaker>("KyImageCursorMaker", r_missing) &&
         SeamRegistered<KyQueryModeServices>("KyQueryModeServices", r_missing) &&
         SeamRegistered<KyTooltipModeListener>("KyTooltipModeListener", r_missing) &&
         SeamRegistered<KySocketServices>("KySocketServices", r_missing) &&
         SeamRegistered<KyStartupHandover>("KyStartupHandover", r_missing) &&
         SeamRegistered<KyLibraryMapping>("KyLibraryMapping", r_missing) &&
         SeamRegistered<KyStatementFactory>("KyStatementFactory", r_missing);
}

void KyProgramWire() {
  static bool s_wired = false;
  if (s_wired) return;
  s_wired = true;

  // Services the core and the object model ask for.
  KySystemServicesInstall(&s_system_services);
  KyModeObjectPropertiesInstall(&s_mode_object_properties);
  KyStackImporterInstall(&s_hypercard_importer);
  // The screen, the event loop, the update pass, the url containers and the
  // variables ask of the layers above the core.
  KySeamRegister<KyScreenServices>(&s_screen_services);
  KySeamRegister<KyEventLoopServices>(&s_event_loop_services);
  KySeamRegister<KyRedrawServices>(&s_redraw_services);
  KySeamRegister<KyUrlServices>(&s_url_services);
  KySeamRegister<KyVariableServices>(&s_variable_services);
  KySeamRegister<KyVariableFinder>(&s_variable_finder);
  // Menus and palettes opened from an object are placed on the screen through
  // its stack; screen pixels are read from the screen's snapshots; the boards
  // tell their types.
  KySeamRegister<KyStackScreenPlacement>(&s_stack_screen_placement);
  KySeamRegister<KyBitmapPixels>(&s_bitmap_pixels);
  KySeamRegister<KyBoardTypes>(&s_board_types);
  // Window input of the X11 screen reaches the stacks; stack windows over X11
  // (without an opened display they do nothing).
  KySeamRegister<KyWindowEventSink>(KyObjectWindowEvents());
  KySeamRegister<KyStackWindowPlatform>(KyX11StackWindowsGet());
  // Scripts: command and function calls travel the message path; behaviors
  // lend their locals; dates, the tool and the styled text conversions come
  // from above.
  KySeamRegister<KyScriptCalls>(&s_script_calls);
  KySeamRegister<KyBehaviorLocals>(&s_parent_scripts);
  KySeamRegister<KyBehaviorSlots>(&s_parent_scripts);
  KySeamRegister<KyDateServices>(&s_date_services);
  KySeamRegister<KyToolChoice>(&s_tool_choice);
  KySeamRegister<KyPaintEditing>(&s_paint_editing);
  KySeamRegister<KyTransferConverter>(KyFieldTransferConverter());
  KySeamRegister<KyChunkFieldServices>(&s_field_chunk_services);
  KySeamRegister<KyChunkButtonEntry>(&s_button_chunk_entry);
  // The control classes the object layer reaches up to.
  KySeamRegister<KyControlMaker>(&s_control_maker);
  KySeamRegister<KyClipMaker>(&s_clip_maker);
  KySeamRegister<KySoundVolume>(&s_sound_volume);
  KySeamRegister<KyScrollbarServices>(&s_scrollbars);
  KySeamRegister<KyButtonHilites>(&s_button_hilites);
  KySeamRegister<KyFieldDropTarget>(&s_field_drops);
  KySeamRegister<KyFieldSearch>(&s_field_search);
  KySeamRegister<KyCardDataParagraphs>(&s_field_paragraphs);
  KySeamRegister<KyStyledTextHolders>(&s_styled_text_holders);
  KySeamRegister<KyAcceleratorButtons>(&s_accelerator_buttons);
  KySeamRegister<KyMenuItemButtons>(&s_button_menu_items);
  KySeamRegister<KyMenuItemFields>(&s_field_menu_items);
  // Fonts: objects, stack font tables, buttons, button menus, tooltips and
  // drawn text measure in the text layer's records; patterns from images are
  // not built.
  KySeamRegister<KyObjectFonts>(&s_object_fonts);
  KySeamRegister<KyRecordFontTable>(&s_font_table);
  KySeamRegister<KyButtonFonts>(&s_button_fonts);
  KySeamRegister<KyButtonMenuServices>(&s_button_menu_services);
  KySeamRegister<KyTooltipFonts>(&s_tooltip_fonts);
  KySeamRegister<KyDrawTextFonts>(&s_draw_text_fonts);
  KySeamRegister<KyObjectPatterns>(&s_object_patterns);
  // Cursors made from images for the cursor properties.
  KySeamRegister<KyImageCursorMaker>(KyImageCursorMakerGet());
  // The build mode: queries, tooltips, sockets' hosts, the hand-over of a
  // second start, and library names.
  KySeamRegister<KyQueryModeServices>(&s_mode_queries);
  KySeamRegister<KyTooltipModeListener>(&s_mode_tooltips);
  KySeamRegister<KySocketServices>(&s_socket_services);
  KySeamRegister<KyStartupHandover>(&s_startup_handover);
  KySeamRegister<KyLibraryMapping>(&s_library_mapping);
  KySeamRegister<KyPrinterDestinations>(&s_printer_destinations);

  // The classes of the built-in commands and functions, and the script
  // language's model of objects, before any script is parsed.
  KySeamRegister<KyStatementFactory>(&KyBuiltinStatements());
  KyBuiltinsRegister();
  KyObjectsInstallScriptModel();
  KyChunkObjectResolverInstall();
  KyAudioInstallScriptRecorder();
  KyModeInstallScriptProperties();

  // A seam left unregistered is a programming error in every build: stop
  // here, naming it, before any script can reach it.
  const char *t_missing;
  if (!KyProgramSeamsRegistered(t_missing)) {
    fprintf(stderr, "KyProgramWire: seam %s is not registered\n", t_missing);
    abort();
  }
}
