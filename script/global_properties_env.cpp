// Global settings of locks, cursors, stacks, tools, the environment and
// timing.
#include <cstdio>

#include "core/cstring.h"
#include "core/cursors.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "core/pending.h"
#include "core/screen.h"
#include "core/variable.h"
#include "core/redraw.h"
#include "core/seam.h"
#include "platform/host/network_interfaces.h"
#include "script/debugger.h"
#include "script/global_properties.h"
#include "script/global_properties_rows.h"
#include "script/global_settings.h"
#include "script/object_model.h"
#include "services/files.h"
#include "services/security.h"
#include "services/system.h"

// Reads and writes the script-visible settings for locks, cursors, stacks, tools, security,
// folders, output and timing. A getter puts its answer into the request's context and a setter
// takes the new value from it; false means the request failed. Values live in the globals defined
// here, in state shared with the rest of the engine such as Kysecuritymask and Kyidlerate, or
// behind the object model and the screen, which may be null. Setters such as those for the cursor,
// the stack file version and the security permissions check the whole value before they change
// anything. KyGlobalEnvironmentReset frees the owned text and handle and puts defaults back.
bool Kylockcolormap = false;
bool Kyusermodify = true;
uint16_t Kyuserlevel = 8;
bool Kyallowinterrupts = true;
// The KyOwnedBlock settings own their text: reset() frees it, and a null block stands for no text.
KyOwnedBlock<char> Kyhcimportstat;
KyOwnedBlock<char> Kyscripttextfont;
uint16_t Kyscripttextsize = 0;
uint32_t Kyqorruntimebehaviour = 0;
// Null, or the dotted IPv4 text that KyGlobalSetDefaultNetworkInterface accepted. Code that writes
// it by another route skips that check.
KyOwnedBlock<char> Kydefaultnetworkinterface;
bool Kyhideconsolewindows = false;
// Zero means no cursor is set, and KyGlobalGetCursor reads it back as empty rather than as 0.
uint32_t Kydefaultcursor = 0;
// An owned handle, not a bare object pointer. Whoever replaces or clears it has to release the old
// handle through the object model, as the setter and the reset do.
KyObjectHandle *Kydefaultmenubar = nullptr;
uint16_t Kyqtidlerate = 50;
uint16_t Kyblinkrate = 600;
uint16_t Kyrepeatrate = 50;
uint16_t Kyrepeatdelay = 250;
uint16_t Kytypingrate = 100;
uint16_t Kyeffectrate = 2000;
uint16_t Kydoubleclickinterval = 250;
uint16_t Kydoubleclickdelta = 4;
uint16_t Kyextendkey = 0;
uint16_t Kytooltipdelay = 500;
// Held in seconds, while scripts read and write milliseconds: the default of 10.0 reads as 10000.
double Kysockettimeoutinterval = 10.0;
bool Kytwelvehourtime = true;
bool Kyprivatecolors = false;
bool Kydontusens = false;
bool Kydontuseqt = false;
bool Kydontuseqteffects = false;
bool Kylongwindowtitles = false;
bool Kyblindtyping = false;
bool Kypowerkeys = false;
bool Kynavigationarrows = true;
bool Kytextarrows = true;
bool Kypointerfocus = false;
bool Kyraisemenus = true;
bool Kyactivatepalettes = true;
bool Kyhidepalettes = false;
bool Kyraisepalettes = true;
bool Kyscreensharedmemory = true;
bool Kyscreenvcsharedmemory = true;
bool Kybufferhiddenimages = false;
bool Kyemacskeybindings = false;
bool Kyallowinlineinput = true;
bool Kyhidebackdrop = false;
bool Kyallowdatagrambroadcasts = false;
bool Kyproportionalthumbs = true;
bool Kyraisewindows = false;

namespace {

// Error codes of this group.
enum : uint16_t {
  kErrorCursorNotNumber = 450,
  kErrorCursorNoImage = 451,
  kErrorNoStack = 454,
  kErrorNoMenuBarGroup = 455,
  kErrorBadStackFileVersion = 632,
  kErrorBadPermission = 695,
  kErrorBadProcessType = 698,
  kErrorProcessTypeRefused = 699,
  kErrorBadStackLimit = 719,
  kErrorBadErrorMode = 738,
  kErrorBadEncoding = 739,
  kErrorBadLineEndings = 740,
  kErrorBadInterface = 742,
  kErrorBadLifetime = 751,
  kErrorIdleRate = 424,
  kErrorSocketTimeout = 461,
};

// Cursor ids: below 29 the built-in cursors; 6 is busy, which steps
// through the eight busy cursors each time it is set.
enum : uint32_t {
  kCursorBusy = 6,
  kCursorBuiltInLimit = 29,
  kBusyCursorCount = 8,
};
// Position in the busy cursor cycle, from 0 to 7. It moves on when a script sets cursor 6 and goes
// back to 0 in the reset.
uint32_t s_busy_step = 0;

// The stack whose cursors a change of cursor settles: the mouse stack,
// else the default stack.
KyStack *CursorStack() { return Kymousestack != nullptr ? Kymousestack : KyScriptObjects().defaultstack(); }

// Reports a failure to the script through the result variable instead of raising an error. Without
// a result variable the text is dropped.
void SetResult(const char *p_text) {
  if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(p_text));
}

// A null object is a valid answer here and reads as empty, so callers can pass the outcome of a
// lookup straight in.
bool ReadLongName(KyGlobalRequest &x_request, KyObject *p_object) {
  if (p_object == nullptr) {
    x_request.context.clear();
    return true;
  }
  return KyScriptObjects().getname(p_object, kKyPropertyLongName, x_request.context);
}

// Comma-separated words of a list, each trimmed of blanks; false from the
// callback stops.
template <typename Each>
bool ForEachListWord(const KyStringSlice &p_text, Each p_each) {
  // The bound is inclusive, so the loop also runs when the start equals the length. Empty text
  // therefore gives one empty word, and "a," gives "a" and then an empty word; callbacks must
  // expect length 0.
  uint32_t t_start = 0;
  while (t_start <= p_text.length) {
    uint32_t t_end = t_start;
    while (t_end < p_text.length && p_text.chars[t_end] != ',') t_end++;
    // Trimming moves both ends inward and stops when they meet, so a word made of blanks becomes
    // an empty slice. The slice points into the caller's text and is not null-terminated.
    uint32_t t_first = t_start;
    uint32_t t_last = t_end;
    while (t_first < t_last && (p_text.chars[t_first] == ' ' || p_text.chars[t_first] == '\t')) t_first++;
    while (t_last > t_first && (p_text.chars[t_last - 1] == ' ' || p_text.chars[t_last - 1] == '\t')) t_last--;
    if (!p_each(KyStringSliceMake(p_text.chars + t_first, t_last - t_first))) return false;
    t_start = t_end + 1;
  }
  return true;
}

// The index of a name is the number of its bit in the security mask. Adding or reordering names
// without the matching change to the category bits would make scripts report and drop the wrong
// permissions.
const char *const kSecurityCategoryNames[kKySecurityCategoryCount] = {
    "disk",     "network", "process",     "registryRead", "registryWrite",
    "printing", "privacy", "applescript", "doalternate",  "external"};


}  // namespace

// ---------------------------------------------------------------------------
// Locks and cursors

bool KyGlobalSetLockCursor(KyGlobalRequest &) {
  // Nothing is read from the request: the handler acts on Kylockcursor as it stands when called,
  // so the flag must already hold its new value. The cursor is reset only when the lock is off.
  if (!Kylockcursor) KyGlobalResetCursor();
  return true;
}

bool KyGlobalSetLockErrorDialogs(KyGlobalRequest &x_request) {
  // The flag itself is not touched here. What is kept is the object whose script made the request,
  // taken from the context.
  Kyerrorreportobject = x_request.context.getobject();
  return true;
}

bool KyGlobalSetLockMenus(KyGlobalRequest &) {
  if (Kyscreen != nullptr) Kyscreen->updatemenubar(true);
  return true;
}

bool KyGlobalGetLockMoves(KyGlobalRequest &x_request) {
  // Without a screen nothing can be locked, so the answer is false. The setter treats the same
  // situation as a property that is not available.
  x_request.context.setboolean(Kyscreen != nullptr && Kyscreen->getlockmoves());
  return true;
}

bool KyGlobalSetLockMoves(KyGlobalRequest &x_request) {
  bool t_flag;
  if (!KyGlobalGetBoolean(x_request, t_flag)) return false;
  if (Kyscreen == nullptr) return KyGlobalNotAvailable(x_request, true);
  Kyscreen->setlockmoves(t_flag);
  return true;
}

bool KyGlobalGetLockScreen(KyGlobalRequest &x_request) {
  x_request.context.setboolean(KyRedrawIsScreenLocked());
  return true;
}

bool KyGlobalSetLockScreen(KyGlobalRequest &x_request) {
  bool t_flag;
  if (!KyGlobalGetBoolean(x_request, t_flag)) return false;
  // Locking and unlocking go through the redraw module, so the getter asks that module too and no
  // copy of the state is kept here. The unlock is the variant that also deals with effects.
  if (t_flag)
    KyRedrawLockScreen();
  else
    KyRedrawUnlockScreenWithEffects();
  return true;
}

bool KyGlobalGetCursor(KyGlobalRequest &x_request) {
  // One pair of handlers serves two properties: the request's code picks between the script's
  // cursor and the default cursor.
  uint32_t t_id = x_request.code == kKyPropertyCursor ? Kyscriptcursor : Kydefaultcursor;
  if (t_id == 0)
    x_request.context.clear();
  else
    x_request.context.setuintnumber(t_id);
  return true;
}

// The new cursor is checked, made and stored before the display is reset, and the old image cursor
// is freed last. Freeing it earlier could pull it away while it is still on screen.
bool KyGlobalSetCursor(KyGlobalRequest &x_request) {
  uint32_t t_id;
  if (!KyGlobalGetUInt32(x_request, kErrorCursorNotNumber, t_id)) return false;
  // The remainder wraps the step round the eight cursors: after 7 comes 0.
  if (t_id == kCursorBusy) s_busy_step = (s_busy_step + 1) % kBusyCursorCount;
  // 29 is the system's special cursor when no image has that id.
  if (t_id > kCursorBuiltInLimit && !KyScriptObjects().stackhasimage(CursorStack(), t_id)) {
    KyGlobalErrorWithValue(x_request, kErrorCursorNoImage);
    return false;
  }
  // An image's id shows a cursor made from it; the one made before goes.
  KyCursor *&t_image_cursor = x_request.code == kKyPropertyCursor ? Kyscriptimagecursor : Kydefaultimagecursor;
  // Stays null for a built-in id, which clears the slot and so drops the image cursor of the
  // previous setting.
  KyCursor *t_made = nullptr;
  if (t_id > kCursorBuiltInLimit) t_made = KySeam<KyImageCursorMaker>().makecursor(CursorStack(), t_id);
  KyCursor *t_old = t_image_cursor;
  t_image_cursor = t_made;
  if (x_request.code == kKyPropertyCursor)
    Kyscriptcursor = t_id;
  else
    Kydefaultcursor = t_id;
  // Has to come after both the slot and the id are stored, because the reset shows what those
  // globals say.
  KyGlobalResetCursor();
  if (t_old != nullptr && Kyscreen != nullptr) Kyscreen->freecursor(t_old);
  return true;
}

// ---------------------------------------------------------------------------
// Stacks, tools and environment

KyStack *KyGlobalFindStack(const KyStringSlice &p_name) {
  // The search starts from the default stack, which may be null at this point; the same name can
  // therefore depend on which stack is the default.
  KyScriptObjectModel &t_objects = KyScriptObjects();
  return t_objects.findstack(t_objects.defaultstack(), p_name);
}

bool KyGlobalGetDefaultStack(KyGlobalRequest &x_request) {
  KyScriptObjectModel &t_objects = KyScriptObjects();
  // Having no default stack is a normal state and reads as empty, whereas the edit background
  // handlers below report the property as not available.
  if (t_objects.defaultstack() == nullptr) {
    x_request.context.clear();
    return true;
  }
  return t_objects.getstackprop(t_objects.defaultstack(), kKyPropertyName, x_request.context, x_request.effective);
}

bool KyGlobalSetDefaultStack(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  // The name is resolved before anything changes, so an unknown stack raises an error and leaves
  // the old default in place.
  KyStack *t_stack = KyGlobalFindStack(t_text);
  if (t_stack == nullptr) {
    KyGlobalErrorWithValue(x_request, kErrorNoStack);
    return false;
  }
  KyScriptObjects().setdefaultstack(t_stack);
  return true;
}

bool KyGlobalGetEditBackground(KyGlobalRequest &x_request) {
  KyScriptObjectModel &t_objects = KyScriptObjects();
  if (t_objects.defaultstack() == nullptr) return KyGlobalNotAvailable(x_request, false);
  // The default stack holds the value. The request's own code is passed on, so this handler works
  // for whichever stack property is routed to it.
  return t_objects.getstackprop(t_objects.defaultstack(), x_request.code, x_request.context, x_request.effective);
}

bool KyGlobalSetEditBackground(KyGlobalRequest &x_request) {
  KyScriptObjectModel &t_objects = KyScriptObjects();
  if (t_objects.defaultstack() == nullptr) return KyGlobalNotAvailable(x_request, true);
  return t_objects.setstackprop(t_objects.defaultstack(), x_request.code, x_request.context, x_request.effective);
}

bool KyGlobalGetDefaultFolder(KyGlobalRequest &x_request) {
  // The disk permission is checked before the folder is looked up, since the path itself is
  // information that a restricted script may not have.
  if (!KySecureModeCheckDisk(x_request.line, x_request.column)) return false;
  // The block frees the path when the handler returns, so the value needs its own copy of the
  // text.
  KyOwnedBlock<char> t_folder(KySystemGetCurrentFolder());
  if (t_folder == nullptr) {
    x_request.context.clear();
    return true;
  }
  return x_request.context.copycstring(t_folder.get());
}

bool KyGlobalSetDefaultFolder(KyGlobalRequest &x_request) {
  if (!KySecureModeCheckDisk(x_request.line, x_request.column)) return false;
  const char *t_path = x_request.context.getcstring();
  // A folder that can't be opened is not a script error: the script goes on and finds the message
  // in the result. Only the refused disk permission above makes the handler return false.
  if (t_path == nullptr || !KySystemSetCurrentFolder(t_path)) SetResult("can't open directory");
  return true;
}

bool KyGlobalGetTool(KyGlobalRequest &x_request) {
  // A tool number outside the name table falls back to the name of tool 0, which keeps the lookup
  // within its range.
  const char *t_name = Kytool < kKyToolCount ? KyToolGetName(Kytool) : KyToolGetName(0);
  return x_request.context.setformat("%s tool", t_name);
}

// The tool the value names becomes the current tool, with everything a
// change of tool brings.
bool KyGlobalSetTool(KyGlobalRequest &x_request) {
  return KySeam<KyToolChoice>().choose(x_request.context, 0, x_request.line, x_request.column);
}

// The boolean is read straight into the global, with no step of its own between parsing and
// storing.
bool KyGlobalSetUserModify(KyGlobalRequest &x_request) { return KyGlobalGetBoolean(x_request, Kyusermodify); }

bool KyGlobalGetStackFileVersion(KyGlobalRequest &x_request) {
  uint32_t t_version = Kystackfileversion;
  // The version is held as major * 1000 + minor * 100 + point * 10. The point digit is printed
  // only when it isn't zero: 5500 gives "5.5" and 5020 gives "5.0.2".
  uint32_t t_tens = (t_version / 10) % 10;
  if (t_tens != 0)
    return x_request.context.setformat("%u.%u.%u", t_version / 1000, (t_version / 100) % 10, t_tens);
  return x_request.context.setformat("%u.%u", t_version / 1000, (t_version / 100) % 10);
}

bool KyGlobalSetStackFileVersion(KyGlobalRequest &x_request) {
  const char *t_text = x_request.context.getcstring();
  unsigned t_major = 0, t_minor = 0, t_point = 0;
  // The count tells how many numbers were read. Two are enough, as the point part then stays 0:
  // "2.4" gives 2400, the lowest version accepted. A lone "5" is refused.
  int t_count = t_text != nullptr ? sscanf(t_text, "%u.%u.%u", &t_major, &t_minor, &t_point) : 0;
  // Worked out in 64 bits so that huge parts can't wrap round into the accepted range before the
  // test below.
  uint64_t t_version = uint64_t{t_major} * 1000 + uint64_t{t_minor} * 100 + uint64_t{t_point} * 10;
  if (t_count < 2 || t_version < 2400 || t_version > 5500) {
    KyGlobalErrorWithValue(x_request, kErrorBadStackFileVersion);
    return false;
  }
  Kystackfileversion = static_cast<uint32_t>(t_version);
  return true;
}

bool KyGlobalGetSecureMode(KyGlobalRequest &x_request) {
  // A set bit in the mask means the category is disallowed. Secure mode is reported only when
  // every category is; with one still allowed the answer is false.
  x_request.context.setboolean((Kysecuritymask & kKySecurityAllCategories) == kKySecurityAllCategories);
  return true;
}

// The value is not looked at, so setting this property to anything, even false, disallows all
// categories. Kynofiles is raised along with the mask.
bool KyGlobalSetSecureMode(KyGlobalRequest &) {
  KySecureModeDisallow(kKySecurityAllCategories);
  Kynofiles = true;
  return true;
}

namespace {

// Walks the bits from the lowest up, so the list comes out in table order whatever order a script
// used. A mask with bits 0 and 2 gives "disk,process", and a zero mask gives empty text.
bool ListCategories(KyEvalContext &x_context, uint32_t p_mask) {
  x_context.clear();
  bool t_first = true;
  for (uint32_t i = 0; i < kKySecurityCategoryCount; i++) {
    if ((p_mask & (1u << i)) == 0) continue;
    if (!x_context.concatcstring(kSecurityCategoryNames[i], kKyConcatDelimiterComma, t_first)) return false;
    t_first = false;
  }
  return true;
}

}  // namespace

bool KyGlobalGetSecurityCategories(KyGlobalRequest &x_request) {
  return ListCategories(x_request.context, kKySecurityAllCategories);
}

bool KyGlobalGetSecurityPermissions(KyGlobalRequest &x_request) {
  // The mask records what is disallowed, so its complement is what is still permitted. The outer
  // mask keeps bits beyond the known categories out of the list.
  return ListCategories(x_request.context, kKySecurityAllCategories & ~Kysecuritymask);
}

bool KyGlobalSetSecurityPermissions(KyGlobalRequest &x_request) {
  uint32_t t_named = 0;
  bool t_known = ForEachListWord(KyGlobalValueText(x_request.context), [&](const KyStringSlice &p_word) {
    // An empty word is passed over rather than refused, so empty text names nothing and ends up
    // disallowing every category.
    if (p_word.length == 0) return true;
    for (uint32_t i = 0; i < kKySecurityCategoryCount; i++) {
      if (p_word.isequalto(KyStringSliceFromCString(kSecurityCategoryNames[i]))) {
        t_named |= 1u << i;
        return true;
      }
    }
    // One unknown word stops the walk and fails the whole request. The permissions are untouched
    // then, as they change only after the list has been read to its end.
    return false;
  });
  if (!t_known) {
    KyGlobalErrorWithValue(x_request, kErrorBadPermission);
    return false;
  }
  // The list states what to keep; the rest is disallowed. Naming a category that is already
  // disallowed doesn't give it back: "disk,network" passes the other eight to be disallowed and
  // makes no request for these two.
  KySecureModeDisallow(kKySecurityAllCategories & ~t_named);
  return true;
}

bool KyGlobalGetStackLimit(KyGlobalRequest &x_request) {
  // The two sizes differ between a change of the limit and the making of the new fiber. The
  // effective form shows the size in use, the plain form the size asked for.
  x_request.context.setuintnumber(x_request.effective ? Kyfiberstacksize : Kyrequestedfiberstacksize);
  return true;
}

// The event loop sees the request differ from the fiber's size and makes
// the script fiber anew at the end of its iteration.
bool KyGlobalSetStackLimit(KyGlobalRequest &x_request) {
  uint32_t t_size;
  if (!KyGlobalGetUInt32(x_request, kErrorBadStackLimit, t_size)) return false;
  Kyrequestedfiberstacksize = t_size;
  return true;
}

bool KyGlobalGetRecursionLimit(KyGlobalRequest &x_request) {
  x_request.context.setuintnumber(Kyrecursionlimit);
  return true;
}

bool KyGlobalSetRecursionLimit(KyGlobalRequest &x_request) {
  uint32_t t_limit;
  if (!KyGlobalGetUInt32(x_request, kKyErrorGlobalNotNumber, t_limit)) return false;
  // Kept in 64 bits because the tripled depth below can exceed 32 bits.
  uint64_t t_wanted = t_limit < kKyFiberCommitSize ? kKyFiberCommitSize : t_limit;
  // Never below what running code already uses, with room to return.
  if (Kystackbase != nullptr) {
    // The address of a local marks roughly where the stack is now, and its distance from the base
    // is the depth in use. The subtraction is ordered by size, so it works whichever way the stack
    // grows. At a depth of 100000 bytes a limit of 200000 is raised to 300000.
    char t_here;
    uintptr_t t_base = reinterpret_cast<uintptr_t>(Kystackbase);
    uintptr_t t_now = reinterpret_cast<uintptr_t>(&t_here);
    uint64_t t_depth = t_base > t_now ? t_base - t_now : t_now - t_base;
    if (t_wanted < 3 * t_depth) t_wanted = 3 * t_depth;
  }
  // One commit size of the fiber stays free above the limit. The first test prevents the unsigned
  // subtraction from wrapping for a small fiber. This cap comes last, so it wins over both
  // minimums.
  if (Kyfiberstacksize > kKyFiberCommitSize && t_wanted > Kyfiberstacksize - kKyFiberCommitSize)
    t_wanted = Kyfiberstacksize - kKyFiberCommitSize;
  Kyrecursionlimit = static_cast<uint32_t>(t_wanted);
  return true;
}

bool KyGlobalGetRecentCards(KyGlobalRequest &x_request) {
  // The request's code chooses how cards are listed: by short name for recentNames, otherwise by
  // long id.
  KyPropertyCode t_which = x_request.code == kKyPropertyRecentNames ? kKyPropertyShortName : kKyPropertyLongId;
  return KyScriptObjects().recentcards(t_which, x_request.context);
}

// Menu bars are not shown yet: the one in use is the default menu bar.
bool KyGlobalGetMenuBar(KyGlobalRequest &x_request) { return KyGlobalGetDefaultMenuBar(x_request); }

bool KyGlobalGetDefaultMenuBar(KyGlobalRequest &x_request) {
  // The handle is turned back into an object on each read. If that yields null, the property reads
  // as empty, just as with no menu bar set.
  return ReadLongName(x_request,
                      Kydefaultmenubar != nullptr ? KyScriptObjects().handleobject(Kydefaultmenubar) : nullptr);
}

bool KyGlobalSetDefaultMenuBar(KyGlobalRequest &x_request) {
  KyScriptObjectModel &t_objects = KyScriptObjects();
  KyObject *t_group = nullptr;
  // The value is tried first as the name of a group in the default stack. Without a default stack
  // this step is skipped and the value can still match as an object reference.
  if (t_objects.defaultstack() != nullptr) {
    KyName *t_name = nullptr;
    if (KyNameCreateWithSlice(KyGlobalValueText(x_request.context), t_name)) {
      t_group = t_objects.findgroup(t_objects.defaultstack(), t_name);
      // The name is needed only for the search and is released at once, whether or not a group was
      // found.
      KyNameRelease(t_name);
    }
  }
  if (t_group == nullptr) {
    // The second try reads the value as a reference to an object. It may resolve to something
    // other than a group, which is turned down as if nothing had been found.
    t_group = KyDebugResolveObject(x_request.context);
    if (t_group != nullptr && !t_objects.isgroup(t_group)) t_group = nullptr;
  }
  if (t_group == nullptr) {
    KyGlobalErrorWithValue(x_request, kErrorNoMenuBarGroup);
    return false;
  }
  // The new handle is taken before the old one is released. A failure here keeps the old menu bar,
  // and choosing the same group again never leaves it without a handle.
  KyObjectHandle *t_handle = t_objects.gethandle(t_group);
  if (t_handle == nullptr) return false;
  if (Kydefaultmenubar != nullptr) t_objects.releasehandle(Kydefaultmenubar);
  Kydefaultmenubar = t_handle;
  if (Kyscreen != nullptr) Kyscreen->updatemenubar(true);
  return true;
}

bool KyGlobalGetAddress(KyGlobalRequest &x_request) {
  return x_request.context.copycstring(KySystemGetAddress());
}

bool KyGlobalGetStacksInUse(KyGlobalRequest &x_request) {
  x_request.context.clear();
  bool t_first = true;
  KyScriptObjectModel &t_objects = KyScriptObjects();
  // Runs from the last stack in use to the first, so the newest entry of that list leads. Counting
  // down to 1 and using i - 1 keeps the unsigned index from wrapping below 0.
  for (uint16_t i = t_objects.stacksinusecount(); i > 0; i--) {
    KyStack *t_stack = t_objects.stackinuse(i - 1);
    KyName *t_name = t_stack != nullptr ? t_objects.stackname(t_stack) : nullptr;
    // A stack without a name still gets a line, an empty one, so line numbers keep matching the
    // positions in the list.
    if (!x_request.context.concatcstring(t_name != nullptr ? KyNameGetCString(t_name) : "",
                                         kKyConcatDelimiterLineFeed, t_first))
      return false;
    t_first = false;
  }
  return true;
}

namespace {

// State carried through the visitor's untyped pointer. The context is borrowed from the request
// and must outlive the visit.
struct AddressLines {
  KyEvalContext *context;
  bool first;
};

// Called once per address; returning false tells the visitor that the list could not grow. The
// first flag is cleared only after a successful append, which keeps a delimiter from leading the
// list.
bool AppendAddressLine(const char *p_address, void *p_lines) {
  AddressLines &t_lines = *static_cast<AddressLines *>(p_lines);
  if (!t_lines.context->concatcstring(p_address, kKyConcatDelimiterLineFeed, t_lines.first)) return false;
  t_lines.first = false;
  return true;
}

}  // namespace

// Every IPv4 address of the machine's interfaces, one a line.
bool KyGlobalGetNetworkInterfaces(KyGlobalRequest &x_request) {
  x_request.context.clear();
  AddressLines t_lines = {&x_request.context, true};
  // A visit that fails leaves no partial list: the lines gathered so far are cleared, and the
  // script sees empty text without an error.
  if (!KyHostVisitNetworkAddresses(AppendAddressLine, &t_lines)) x_request.context.clear();
  return true;
}

// The loaded font files come with the window system's services.
bool KyGlobalGetFontFilesInUse(KyGlobalRequest &x_request) { return KyGlobalNotAvailable(x_request, false); }

bool KyGlobalSetDefaultNetworkInterface(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  // Empty text skips the check and is passed on to clear the setting.
  if (t_text.length != 0) {
    uint32_t t_parts = 0;
    bool t_good = true;
    // Four dot-separated decimal parts, each 0-255.
    uint32_t t_value = 0, t_digits = 0;
    for (uint32_t i = 0; t_good && i <= t_text.length; i++) {
      char t_char = i < t_text.length ? t_text.chars[i] : '.';
      if (t_char >= '0' && t_char <= '9') {
        t_value = t_value * 10 + static_cast<uint32_t>(t_char - '0');
        // Stopping at three digits and at 255 also keeps the sum from overflowing: "256" fails on
        // its value and "0001" on its fourth digit.
        t_good = ++t_digits <= 3 && t_value <= 255;
      } else if (t_char == '.') {
        // A dot must follow at least one digit, which refuses "1..2.3" as well as a leading or
        // trailing dot.
        t_good = t_digits != 0;
        t_parts++;
        t_value = 0;
        t_digits = 0;
      } else {
        t_good = false;
      }
    }
    if (!t_good || t_parts != 4) {
      KyGlobalErrorWithValue(x_request, kErrorBadInterface);
      return false;
    }
  }
  return KyGlobalStoreText(x_request, Kydefaultnetworkinterface, true);
}

bool KyGlobalGetSpecialFolder(KyGlobalRequest &x_request) {
  static const char *const kWords[] = {"engine", "temporary", "documents", "desktop", "home"};
  // The words must stand in the order of the property codes that start at kKyPropertyEngine. A
  // code below that one becomes a very large unsigned index, fails the range test and reads as
  // empty.
  uint32_t t_index = static_cast<uint32_t>(x_request.code - kKyPropertyEngine);
  KyOwnedBlock<char> t_path(t_index < 5 ? KySystemSpecialFolderPath(KyStringSliceFromCString(kWords[t_index]))
                                         : nullptr);
  if (t_path == nullptr) {
    x_request.context.clear();
    return true;
  }
  return x_request.context.copycstring(t_path.get());
}

bool KyGlobalGetUrlResponse(KyGlobalRequest &x_request) {
  if (Kyurlresult == nullptr) {
    x_request.context.clear();
    return true;
  }
  // The variable is fetched only when it exists; before there is any response to hold, the
  // property reads as empty.
  Kyurlresult->getvalue().fetch(x_request.context, false);
  return true;
}

bool KyGlobalGetProcessType(KyGlobalRequest &x_request) {
  x_request.context.setstaticcstring(KySystemGetProcessType() ? "foreground" : "background");
  return true;
}

bool KyGlobalSetProcessType(KyGlobalRequest &x_request) {
  bool t_foreground;
  if (KyGlobalValueIs(x_request.context, "foreground")) {
    t_foreground = true;
  } else if (KyGlobalValueIs(x_request.context, "background")) {
    t_foreground = false;
  } else {
    KyGlobalErrorWithValue(x_request, kErrorBadProcessType);
    return false;
  }
  // Two failures are kept apart: an unknown word is reported with its value, while a refusal by
  // the system has an error code of its own.
  if (!KySystemSetProcessType(t_foreground)) {
    KyGlobalError(x_request, kErrorProcessTypeRefused);
    return false;
  }
  return true;
}

bool KyGlobalSetErrorMode(KyGlobalRequest &x_request) {
  // The word is checked against the three known modes and nothing is stored here.
  if (KyGlobalValueIs(x_request.context, "inline") || KyGlobalValueIs(x_request.context, "stderr") ||
      KyGlobalValueIs(x_request.context, "quiet"))
    return true;
  KyGlobalErrorWithValue(x_request, kErrorBadErrorMode);
  return false;
}

bool KyGlobalGetOutputTextEncoding(KyGlobalRequest &x_request) {
  x_request.context.setstaticcstring("windows-1252");
  return true;
}

bool KyGlobalSetOutputTextEncoding(KyGlobalRequest &x_request) {
  static const char *const kNames[] = {"windows", "windows-1252", "native",     "mac",  "macroman",
                                       "macintosh", "linux",      "iso-8859-1", "utf8", "utf-8"};
  for (const char *t_name : kNames)
    if (KyGlobalValueIs(x_request.context, t_name)) return true;
  KyGlobalErrorWithValue(x_request, kErrorBadEncoding);
  return false;
}

bool KyGlobalGetOutputLineEndings(KyGlobalRequest &x_request) {
  x_request.context.setstaticcstring("crlf");
  return true;
}

bool KyGlobalSetOutputLineEndings(KyGlobalRequest &x_request) {
  if (KyGlobalValueIs(x_request.context, "lf") || KyGlobalValueIs(x_request.context, "cr") ||
      KyGlobalValueIs(x_request.context, "crlf"))
    return true;
  KyGlobalErrorWithValue(x_request, kErrorBadLineEndings);
  return false;
}

bool KyGlobalGetSessionLifetime(KyGlobalRequest &x_request) {
  x_request.context.setuintnumber(0);
  return true;
}

bool KyGlobalSetSessionLifetime(KyGlobalRequest &x_request) {
  double t_number;
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  // The number has to parse and must not be negative; zero is accepted. It is checked only, and
  // the getter answers 0.
  if (!KyNumberParseReal(t_text, t_number, false) || t_number < 0) {
    KyGlobalErrorWithValue(x_request, kErrorBadLifetime);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Timing

bool KyGlobalGetIdleTicks(KyGlobalRequest &x_request) {
  // Kyidlerate is in milliseconds and a tick is a sixtieth of a second: a rate of 200 reads as 12
  // ticks. The integer division drops any fraction.
  x_request.context.setuintnumber(Kyidlerate * 60 / 1000);
  return true;
}

bool KyGlobalSetIdleTicks(KyGlobalRequest &x_request) {
  uint16_t t_ticks;
  if (!KyGlobalGetUInt16(x_request, kErrorIdleRate, t_ticks)) return false;
  // Widened to 32 bits first, as 65535 ticks times 1000 would not fit in 16. 12 ticks give 200
  // milliseconds, and 0 ticks are raised to a rate of 1 so that it is never zero.
  uint32_t t_rate = uint32_t{t_ticks} * 1000 / 60;
  Kyidlerate = t_rate < 1 ? 1 : t_rate;
  return true;
}

bool KyGlobalGetSocketTimeout(KyGlobalRequest &x_request) {
  x_request.context.setnumber(Kysockettimeoutinterval * 1000.0);
  return true;
}

bool KyGlobalSetSocketTimeout(KyGlobalRequest &x_request) {
  double t_milliseconds;
  if (!KyGlobalGetReal(x_request, kErrorSocketTimeout, t_milliseconds)) return false;
  // Written as a negated comparison so that a value that is not a number, for which every
  // comparison is false, also becomes 1 millisecond.
  if (!(t_milliseconds >= 1.0)) t_milliseconds = 1.0;
  Kysockettimeoutinterval = t_milliseconds / 1000.0;
  return true;
}

// The value given is ignored: setting the property seeds the generator afresh.
bool KyGlobalSetRandomSeed(KyGlobalRequest &) {
  KyRandomSeed();
  return true;
}

bool KyGlobalGetDialogData(KyGlobalRequest &x_request) {
  if (Kydialogdata == nullptr) {
    x_request.context.clear();
    return true;
  }
  Kydialogdata->getvalue().fetch(x_request.context, false);
  return true;
}

bool KyGlobalSetDialogData(KyGlobalRequest &x_request) {
  // Reading without the variable gives empty text, but writing has nowhere to put the value and is
  // reported as not available.
  if (Kydialogdata == nullptr) return KyGlobalNotAvailable(x_request, true);
  return Kydialogdata->setvalue(x_request.context, true);
}

// The defaults repeat the initial values at the top of the file, so change both together. The
// object model has to be alive still, because the menu bar's handle is released through it.
void KyGlobalEnvironmentReset() {
  Kyhcimportstat.reset();
  Kyscripttextfont.reset();
  Kydefaultnetworkinterface.reset();
  if (Kydefaultmenubar != nullptr) KyScriptObjects().releasehandle(Kydefaultmenubar);
  Kydefaultmenubar = nullptr;
  Kylockcolormap = false;
  Kyusermodify = true;
  Kyuserlevel = 8;
  Kyallowinterrupts = true;
  Kyscripttextsize = 0;
  Kyqorruntimebehaviour = 0;
  Kyhideconsolewindows = false;
  Kydefaultcursor = 0;
  Kyqtidlerate = 50;
  Kyblinkrate = 600;
  Kyrepeatrate = 50;
  Kyrepeatdelay = 250;
  Kytypingrate = 100;
  Kyeffectrate = 2000;
  Kydoubleclickinterval = 250;
  Kydoubleclickdelta = 4;
  Kyextendkey = 0;
  Kytooltipdelay = 500;
  Kysockettimeoutinterval = 10.0;
  s_busy_step = 0;
}
