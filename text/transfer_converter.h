// The field layer's side of the transfer boards: text, unicode, rtf, html
// and styledText arrays to and from styles (the pickle of one
// KyStyledText), made through a transient field that is never shown.
//
// Rules kept here:
// - styles that do not unpickle as exactly one holder convert to nothing;
//   unpickling checks them as the stack-file loader does, and the holder
//   carries only paragraphs, so nothing of them runs;
// - a refused RTF, HTML or styledText value gives no styles at all.
//
// Main thread only.
#ifndef KY_TEXT_TRANSFER_CONVERTER_H
#define KY_TEXT_TRANSFER_CONVERTER_H

#include "script/transfer.h"

// The one converter the program installs.
KyTransferConverter *KyFieldTransferConverter();

#endif
