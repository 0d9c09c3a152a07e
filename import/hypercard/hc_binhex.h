// The wrappers a HyperCard stack travels in: MacBinary and BinHex 4.0.
#ifndef KY_IMPORT_HYPERCARD_HC_BINHEX_H
#define KY_IMPORT_HYPERCARD_HC_BINHEX_H

#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "import/hypercard/hc_view.h"

// The file's forks, its stored name and type, as views into the input (or
// into the decoded bytes for BinHex).
struct KyHyperCardForks {
  KyHcView data;
  KyHcView resources;
  char name[256] = {0};
  char type[5] = {0};
};

// Whether the first bytes of a file have the form of a HyperCard stack:
// "STAK" at 4, MacBinary of type STAK, or BinHex framing.
bool KyHyperCardHasStackForm(const KyHcView &p_head);

// A MacBinary file: bytes 0, 74 and 82 are zero.
bool KyHyperCardIsMacBinary(const KyHcView &p_input);
bool KyHyperCardMacBinaryForks(const KyHcView &p_input, KyHyperCardForks &r_forks);

// BinHex 4.0: the text "BinHex" (or "(This file must be converted") within
// the first 255 bytes, then ":", then the encoded file up to the next ":".
// r_decoded receives the decoded bytes and the forks point into them. False when the framing is missing or the
// header does not fit the decoded bytes.
bool KyHyperCardBinHexForks(const KyHcView &p_input, KyOwnedBlock<uint8_t> &r_decoded, KyHyperCardForks &r_forks);
// The six-bit and run-length decoding alone, from p_text up to a ":" or its
// end; CR and LF are skipped. False when out of memory or on a character
// outside the alphabet.
bool KyHyperCardBinHexDecode(const uint8_t *p_text, size_t p_length, KyOwnedBlock<uint8_t> &r_bytes, size_t &r_count);

#endif
