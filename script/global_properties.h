// The global settings of the runtime read and written as properties without
// a target ("the idleRate", "set the printMargins to ..."). KyProperty calls
// these for every code that KyGlobalPropertyIsGlobal accepts and that has no
// target; the handler-local settings (numberFormat, the delimiters ...) stay
// with KyProperty.
//
// Every setting is a global of the runtime named Ky plus its keyword
// (Kyidlerate ...) or an operation of the part that owns it (screen,
// printer, boards). Settings of parts that do not exist yet store and
// answer their values and take effect when those parts arrive.
//
// Failure: a failed set adds its error code (and, where the setting says,
// the value) to Kyexecerrors at p_line/p_column and leaves the setting as
// it was; a failed read leaves the context unchanged. Both return false.
//
// Main thread (script fiber) only.
#ifndef KY_SCRIPT_GLOBAL_PROPERTIES_H
#define KY_SCRIPT_GLOBAL_PROPERTIES_H

#include <cstdint>

#include "core/memory.h"
#include "core/screen_types.h"
#include "script/keyword_codes.h"

class KyEvalContext;
class KyObject;
class KyObjectHandle;
struct KyName;

// True for every code of the catalogue, including those that are global or
// of an object.
bool KyGlobalPropertyIsGlobal(uint16_t p_code);
// True for the codes that act on an object when the expression has a
// target and on the global setting when it has none.
bool KyGlobalPropertyIsGlobalOrObject(uint16_t p_code);

// Reads the setting into x_context. p_key is the optional [key] (null when
// none), p_effective the "effective" flag.
bool KyGlobalPropertyGet(KyPropertyCode p_code, KyEvalContext &x_context, KyName *p_key, bool p_effective,
                         uint16_t p_line, uint16_t p_column);
// Writes x_context's value to the setting.
bool KyGlobalPropertySet(KyPropertyCode p_code, KyEvalContext &x_context, KyName *p_key, bool p_effective,
                         uint16_t p_line, uint16_t p_column);

// Gives every setting of this catalogue its starting value and frees the
// texts it holds (engine start and shutdown, tests). Settings that live in
// other parts (Kyidlerate, Kylockmessages ...) keep their own starting
// values.
void KyGlobalPropertiesReset();

// Settings that no other part keeps. Until their subsystems arrive they only
// store and answer what scripts set.
extern bool Kylockcolormap;
extern bool Kyusermodify;
extern uint16_t Kyuserlevel;
extern bool Kyallowinterrupts;
extern KyOwnedBlock<char> Kyhcimportstat;
extern KyOwnedBlock<char> Kyscripttextfont;
extern uint16_t Kyscripttextsize;
extern uint32_t Kyqorruntimebehaviour;
extern KyOwnedBlock<char> Kydefaultnetworkinterface;
extern bool Kyhideconsolewindows;
extern uint32_t Kydefaultcursor;
// A weak handle: the group may be deleted while it is the default.
extern KyObjectHandle *Kydefaultmenubar;
// Timing and input (milliseconds, pixels).
extern uint16_t Kyqtidlerate;
extern uint16_t Kyblinkrate;
extern uint16_t Kyrepeatrate;
extern uint16_t Kyrepeatdelay;
extern uint16_t Kytypingrate;
extern uint16_t Kyeffectrate;
extern uint16_t Kydoubleclickinterval;
extern uint16_t Kydoubleclickdelta;
extern uint16_t Kyextendkey;
extern uint16_t Kytooltipdelay;
// Seconds.
extern double Kysockettimeoutinterval;
// Flags of the window system, fields and menus.
extern bool Kytwelvehourtime;
extern bool Kyprivatecolors;
extern bool Kydontusens;
extern bool Kydontuseqt;
extern bool Kydontuseqteffects;
extern bool Kylongwindowtitles;
extern bool Kyblindtyping;
extern bool Kypowerkeys;
extern bool Kynavigationarrows;
extern bool Kytextarrows;
extern bool Kypointerfocus;
extern bool Kyraisemenus;
extern bool Kyactivatepalettes;
extern bool Kyhidepalettes;
extern bool Kyraisepalettes;
extern bool Kyscreensharedmemory;
extern bool Kyscreenvcsharedmemory;
extern bool Kybufferhiddenimages;
extern bool Kyemacskeybindings;
extern bool Kyallowinlineinput;
extern bool Kyhidebackdrop;
extern bool Kyallowdatagrambroadcasts;
extern bool Kyproportionalthumbs;
extern bool Kyraisewindows;
// Look, screen and sound.
extern double Kyscreengamma;
extern KyOwnedBlock<char> Kybackdrop;
extern KyRectangle Kywindowboundingrect;
extern KyColor Kylinkcolor;
extern KyColor Kylinkhilitecolor;
extern KyColor Kylinkvisitedcolor;
extern bool Kyunderlinelinks;
// True: a drag selects the objects it intersects; false: those it surrounds.
extern bool Kyselectintersect;
extern double Kypixelscale;
extern bool Kyusepixelscaling;
extern uint16_t Kyplayloudness;
extern uint16_t Kysoundchannel;
extern uint16_t Kyjpegquality;
// "png", "jpeg", "gif" or "rle".
extern const char *Kypaintcompression;
extern KyOwnedBlock<char> Kyiconmenu;
extern KyOwnedBlock<char> Kystatusiconmenu;
extern KyOwnedBlock<char> Kystatusicontooltip;
extern uint32_t Kystatusicon;
extern uint32_t Kyicon;
// The paint tools.
extern uint32_t Kybrush;
extern uint32_t Kyeraser;
extern uint32_t Kyspray;
extern KyColor Kybrushcolor;
extern KyColor Kypencolor;
// Pattern ids: built-in patterns are stored as id + 136; 0 none.
extern uint32_t Kybrushpattern;
extern uint32_t Kypenpattern;
extern uint16_t Kylinesize;
extern bool Kyfilled;
extern bool Kyroundends;
extern uint16_t Kypolysides;
extern uint16_t Kystartangle;
extern uint16_t Kyarcangle;
extern uint16_t Kyroundradius;
extern bool Kymultiple;
extern uint16_t Kymultispace;
extern uint16_t Kyslices;
// The dash lengths (Kyndashes of them; null when none).
extern KyOwnedBlock<uint16_t[]> Kydashes;
extern uint16_t Kyndashes;
// Drag and drop.
extern uint16_t Kydragdelta;
extern bool Kyacceptdrop;
extern uint32_t Kyallowabledragactions;
extern uint32_t Kydragimage;
extern KyPoint Kydragimageoffset;
// Networking.
extern KyOwnedBlock<char> Kyhttpheaders;
extern KyOwnedBlock<char> Kyftpproxyhost;
extern uint16_t Kyftpproxyport;
extern KyOwnedBlock<char> Kysslcertificates;
// Recording.
extern double Kyrecordrate;
extern uint16_t Kyrecordchannels;
extern uint16_t Kyrecordsamplesize;
extern char Kyrecordcompression[5];
extern char Kyrecordinput[5];
// 13 aiff, 14 wave, 15 ulaw, anything else movie.
extern uint16_t Kyrecordformat;

#endif
