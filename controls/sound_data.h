// The samples an audio clip keeps, and the sound files they come from:
// Sun/NeXT ".snd", AIFF, WAVE, or anything else taken as raw 8-bit data.
//
// Rules kept here:
// - every header field is read inside the file: a chunk or a data offset
//   that lies past the end refuses the file, and a sample chunk that runs
//   past it keeps the bytes that are there;
// - WAVE chunks start at even offsets (an odd chunk is followed by a pad
//   byte, as RIFF says); "data" is looked for only after "fmt ";
// - the rate is kept in 16 bits: a rate above 65,535 is halved, by
//   averaging each pair of frames, until it fits;
// - a sample is 1 to 4 bytes and a frame has at least one channel; a header
//   that says otherwise refuses the file.
#ifndef KY_CONTROLS_SOUND_DATA_H
#define KY_CONTROLS_SOUND_DATA_H

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

// How the samples are laid out.
enum KyAudioFormat : uint16_t {
  // Signed samples, most significant byte first.
  kKyAudioFormatLinear = 0,
  // One G.711 mu-law byte a sample.
  kKyAudioFormatMuLaw = 1,
  // As the device takes them: unsigned 8-bit, or signed little-endian.
  kKyAudioFormatOutput = 2,
};

struct KySound {
  KyOwnedBlock<uint8_t> samples;
  uint32_t size = 0;
  uint16_t format = kKyAudioFormatLinear;
  uint16_t channels = 1;
  uint16_t sample_size = 1;
  uint16_t rate = 8000;

  bool empty() const { return samples == nullptr; }
  // A copy of the samples and format; false when out of memory.
  bool copyfrom(const KySound &p_source);
  void clear();
  // Seconds the samples last; 0 when the format cannot be played.
  double duration() const;
};

// Reads the sound file in the block (taken, whatever the answer) into the
// sound: its samples and format; false when the file is refused.
bool KySoundDecodeFile(KyOwnedBlock<uint8_t> p_block, size_t p_size, KySound &r_sound);

// Makes the samples ready for output (format 2). Mu-law samples become
// 8-bit ones and the imported sound is moved into r_kept; linear ones are
// converted in place (8-bit made unsigned, wider samples byte-reversed).
// False when out of memory (the sound is then as it was).
bool KySoundConvertForOutput(KySound &x_sound, KySound &r_kept);

// The 16-bit linear value of a mu-law byte.
int16_t KySoundMuLawToLinear(uint8_t p_byte);

#endif
