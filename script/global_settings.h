// Global settings that the catalogue of global properties stores and later
// parts (objects, controls, images) read or count. They are plain values:
// storing one has no effect of its own, so they live here, below every part
// that reads them, rather than behind an interface.
//
// Main thread only, except where a setting says otherwise.
#ifndef KY_SCRIPT_GLOBAL_SETTINGS_H
#define KY_SCRIPT_GLOBAL_SETTINGS_H

#include <cstdint>

#include "core/screen_types.h"

// Objects: invisible objects are drawn (showInvisibles).
extern bool Kyshowinvisibles;
// Controls inside groups may be moved by setting their layer.
extern bool Kyrelayergroupedcontrols;
// The selectGroupedControls property: off, the pointer tool selects a group
// as a whole.
extern bool Kyselectgroupedcontrols;
// Every handler run is reported with "messageHandled".
extern bool Kymessagemessages;
// Objects and shapes are sized from their centre (centered).
extern bool Kycentered;
// The selection handles' colour.
extern KyColor Kyselectionhandlecolor;
// Drag and drop: the action (0 none, 2 copy).
extern uint32_t Kydragaction;
// The current tool (1 browse).
extern uint32_t Kytool;
// The tool before the last change of Kytool.
extern uint32_t Kyoldtool;
// The 27 tool names by index ("undefined", "browse", ... "text"); null past
// the table.
enum : uint32_t { kKyToolCount = 27 };
const char *KyToolGetName(uint32_t p_index);
// The first row, from index 0 on, whose first three bytes equal the text's
// caselessly ("bro" is browse, never browser); kKyToolCount for a text of
// two bytes or less or one that matches no row.
uint32_t KyToolLookup(const char *p_chars, uint32_t p_length);

// KyToolChoice: choosing a tool with all its effects (the cursor, the
// selection, the stacks' modes), which the object model owns. Main thread
// only.
// - choose: the tool p_index, or for 0 the one the context's text names
//   (the name is then put into the context); false after adding error 61
//   at the line and column.
class KyEvalContext;
class KyToolChoice {
 public:
  virtual ~KyToolChoice() = default;
  virtual bool choose(KyEvalContext &x_context, uint32_t p_index, uint16_t p_line, uint16_t p_column) = 0;
};
// The file version stacks are written as (the stackFileVersion property).
extern uint32_t Kystackfileversion;

// A sound recording is in progress.
extern bool Kyrecording;

enum : uint32_t {
  kKyImageCacheDefaultLimit = 0x10000000,  // 256 MiB
};
// Bytes of decoded image frames in the image cache (images/image_rep.h),
// counted in 64 bits so that many large frames cannot wrap it; read and
// changed under Kyimagereplock (core/threads.h), since drawing on the
// worker thread decodes too.
extern uint64_t Kyimagecacheusage;
// The image cache's budget; any unsigned 32-bit value is kept as it is.
extern uint32_t Kyimagecachelimit;

#endif
