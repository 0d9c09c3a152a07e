// The X11 selection targets that stand for the engine's transfer types,
// and the conversions between a target's bytes and an engine item.
//
// Rules kept here:
// - text goes out as UTF-8 (UTF8_STRING, text/plain;charset=utf-8,
//   text/plain) and as Latin-1 (STRING, TEXT), characters Latin-1 lacks
//   becoming "?"; lines end in LF both ways (a CR before LF is dropped on
//   reading);
// - files go out as text/uri-list (file URIs of the UTF-8 paths, each
//   byte outside the unreserved set percent-encoded, CR LF between) and as
//   the plain path list; on reading only local file URIs count;
// - images go out only under the target their bytes' signature names;
// - the two private targets carry the engine's own bytes: an object pickle
//   and a pickled styled-text holder, untrusted when they arrive and read
//   by the same checked loaders as any other;
// - of the targets a foreign owner offers, objects come with an image when
//   there is one; else the best text and a file list; else the best image:
//   at most two entries, and text wins over an image.
//
// Main thread only.
#ifndef KY_PLATFORM_WINDOWS_CLIPBOARD_FORMATS_H
#define KY_PLATFORM_WINDOWS_CLIPBOARD_FORMATS_H

#include <X11/Xlib.h>

#include <cstdint>

#include "script/transfer.h"

enum KyX11Target : uint32_t {
  kKyX11TargetUtf8String,
  kKyX11TargetTextPlainUtf8,
  kKyX11TargetTextPlain,
  kKyX11TargetString,
  kKyX11TargetText,
  kKyX11TargetHtml,
  kKyX11TargetRtf,
  kKyX11TargetPng,
  kKyX11TargetGif,
  kKyX11TargetJpeg,
  kKyX11TargetUriList,
  kKyX11TargetObjects,
  kKyX11TargetStyles,
  kKyX11TargetCount,
};

// The atoms of the targets, interned once for the display.
struct KyX11TargetAtoms {
  Atom atoms[kKyX11TargetCount];
};
void KyX11TargetAtomsInit(Display *p_display, KyX11TargetAtoms &r_atoms);
// The target an atom names, or kKyX11TargetCount.
KyX11Target KyX11TargetOf(const KyX11TargetAtoms &p_atoms, Atom p_atom);

// The targets an item of the type is offered under, in order; the count
// written (at most kKyX11TargetCount).
uint32_t KyX11TargetsForItem(KyTransferType p_type, const KySharedData *p_item, KyX11Target *r_targets);

// The item's bytes under the target: a new shared string, or null when it
// cannot be made.
KySharedData *KyX11RenderTarget(KyTransferType p_type, KySharedData *p_item, KyX11Target p_target);

// A foreign target's bytes as an item of the type the target stands for
// (r_type), or null.
KySharedData *KyX11ParseTarget(KyX11Target p_target, const uint8_t *p_bytes, uint32_t p_length,
                               KyTransferType &r_type);

// What a foreign owner's targets give: at most two {type, target} entries.
struct KyX11Entry {
  KyTransferType type;
  KyX11Target target;
};
uint32_t KyX11ClassifyTargets(const KyX11TargetAtoms &p_atoms, const Atom *p_targets, uint32_t p_count,
                              KyX11Entry r_entries[2]);

#endif
