/*
 * Turns the bytes of a sound file into a KySound, and a KySound into the form the output device
 * takes. Decoding picks a reader by the tags near the start of the block; the reader fills a
 * SoundLayout with the place and format of the samples, and KySoundDecodeFile checks the result.
 * The samples are then moved to the front of the same block, halved in rate until it fits 16 bits,
 * and the block is trimmed. KySoundConvertForOutput is a separate, later step on a decoded sound.
 */
#include "controls/sound_data.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kRawRate = 11000;
constexpr uint32_t kMaxRate = 65535;

// Where the samples lie in the file and how they are laid out.
struct SoundLayout {
  size_t offset = 0;
  size_t length = 0;
  // The defaults from here on hold wherever a reader leaves a field alone: a raw file counts as
  // one channel of signed 8-bit samples because of them, and an AIFF file stays big-endian linear.
  uint16_t format = kKyAudioFormatLinear;
  uint16_t channels = 1;
  uint16_t sample_size = 1;
  // Wider than the 16-bit rate of KySound, so that a rate such as 96000 survives until
  // KySoundDecodeFile has halved it.
  uint32_t rate = 8000;
};

uint32_t Big32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint16_t Big16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Little32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[1]) << 8) | p[0];
}
uint16_t Little16(const uint8_t *p) { return static_cast<uint16_t>((p[1] << 8) | p[0]); }

// Compares four bytes without a length check, so the caller must know that p_at has four bytes
// left.
bool Is(const uint8_t *p_at, const char *p_tag) { return memcmp(p_at, p_tag, 4) == 0; }

// The samples from p_offset, at most p_length of them, cut at the end.
void TakeSamples(size_t p_size, size_t p_offset, uint64_t p_length, SoundLayout &x_layout) {
  x_layout.offset = p_offset;
  // Needs p_offset <= p_size, or the unsigned subtraction wraps. The readers establish this before
  // they call.
  const size_t t_left = p_size - p_offset;
  x_layout.length = p_length < t_left ? static_cast<size_t>(p_length) : t_left;
}

bool ReadSnd(const uint8_t *p_bytes, size_t p_size, SoundLayout &r_layout) {
  if (p_size < 24) return false;
  const uint32_t t_offset = Big32(p_bytes + 4);
  // Keeps p_size - t_offset below from wrapping. An offset equal to the size passes and gives an
  // empty sound.
  if (t_offset > p_size) return false;
  r_layout.rate = Big32(p_bytes + 16);
  const uint32_t t_channels = Big32(p_bytes + 20);
  // The field has 32 bits but the layout keeps 16; without the upper limit, 65537 channels would
  // be cut to 1 and accepted.
  if (t_channels == 0 || t_channels > 0xFFFF) return false;
  r_layout.channels = static_cast<uint16_t>(t_channels);
  switch (Big32(p_bytes + 12)) {
    case 0:
    case 1: r_layout.format = kKyAudioFormatMuLaw; r_layout.sample_size = 1; break;
    case 2: r_layout.sample_size = 1; break;
    case 3: r_layout.sample_size = 2; break;
    case 4: r_layout.sample_size = 3; break;
    case 5: r_layout.sample_size = 4; break;
    default: break;
  }
  // The length field at byte 8 is not consulted: the samples run from the offset to the end of the
  // file.
  TakeSamples(p_size, t_offset, p_size - t_offset, r_layout);
  return true;
}

// The 80-bit extended number of an AIFF rate, truncated toward zero.
uint32_t ExtendedToRate(const uint8_t *p) {
  // The exponent bias is 16383, and a further 63 is taken off because the mantissa is read as a
  // whole number with its leading bit at 2^63. For 44100 the exponent bytes are 40 0E, giving
  // 16398 - 16383 - 63 = -48, and the mantissa is 44100 * 2^48, so ldexp returns 44100.
  const int t_exponent = ((p[0] & 0x7F) << 8 | p[1]) - 16383 - 63;
  uint64_t t_mantissa = 0;
  for (int i = 0; i < 8; i++) t_mantissa = t_mantissa << 8 | p[2 + i];
  // A negative or zero rate becomes 0, which KySoundDecodeFile refuses.
  if ((p[0] & 0x80) != 0 || t_mantissa == 0) return 0;
  const double t_value = std::ldexp(static_cast<double>(t_mantissa), t_exponent);
  // Capped before the cast, because converting a double beyond the range of uint32_t is undefined.
  return t_value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(t_value);
}

bool ReadAiff(const uint8_t *p_bytes, size_t p_size, SoundLayout &r_layout) {
  // The first chunk follows the 12 bytes of form tag, length and type.
  size_t t_at = 12;
  while (t_at <= p_size && p_size - t_at >= 8) {
    const uint32_t t_length = Big32(p_bytes + t_at + 4);
    const size_t t_room = p_size - t_at - 8;
    if (Is(p_bytes + t_at, "COMM")) {
      // Both limits matter: the chunk must claim the 18 bytes read here, and the file must really
      // hold them.
      if (t_length < 18 || t_room < 18) return false;
      r_layout.channels = Big16(p_bytes + t_at + 8);
      r_layout.sample_size = static_cast<uint16_t>(Big16(p_bytes + t_at + 14) / 8);
      r_layout.rate = ExtendedToRate(p_bytes + t_at + 16);
    } else if (Is(p_bytes + t_at, "SSND")) {
      if (t_length < 8 || t_room < 8) return false;
      // Skips the 8-byte chunk header and the two 4-byte fields that open SSND, hence 16 from the
      // chunk start and 8 off its length.
      TakeSamples(p_size, t_at + 16, t_length - 8u, r_layout);
      return true;
    }
    // An odd chunk is followed by a pad byte: length 5 advances 8 + 5 + 1 = 14.
    t_at += 8 + static_cast<uint64_t>(t_length) + (t_length & 1);
  }
  return false;
}

// The chunk of that id from p_at on; false when the walk leaves the file.
bool FindRiffChunk(const uint8_t *p_bytes, size_t p_size, uint64_t p_at, const char *p_id, size_t &r_at,
                   uint32_t &r_length) {
  // Written as a subtraction so that no sum can overflow. A chunk that is found therefore has its
  // 8-byte header inside the file, which ReadWave relies on when it subtracts; r_at points at that
  // header, not at the data.
  while (p_at <= p_size && p_size - p_at >= 8) {
    const uint32_t t_length = Little32(p_bytes + p_at + 4);
    if (Is(p_bytes + p_at, p_id)) {
      r_at = static_cast<size_t>(p_at);
      r_length = t_length;
      return true;
    }
    p_at += 8 + static_cast<uint64_t>(t_length) + (t_length & 1);
  }
  return false;
}

bool ReadWave(const uint8_t *p_bytes, size_t p_size, SoundLayout &r_layout) {
  size_t t_fmt = 0;
  uint32_t t_fmt_length = 0;
  if (!FindRiffChunk(p_bytes, p_size, 12, "fmt ", t_fmt, t_fmt_length)) return false;
  if (t_fmt_length < 16 || p_size - t_fmt - 8 < 16) return false;
  // WAVE samples already have the output layout, unsigned at 8 bits and signed little-endian
  // above, so KySoundConvertForOutput leaves them untouched.
  r_layout.format = kKyAudioFormatOutput;
  r_layout.channels = Little16(p_bytes + t_fmt + 10);
  r_layout.rate = Little32(p_bytes + t_fmt + 12);
  r_layout.sample_size = static_cast<uint16_t>(Little16(p_bytes + t_fmt + 22) / 8);
  size_t t_data = 0;
  uint32_t t_data_length = 0;
  // The search resumes just after the padded "fmt " chunk, so a "data" chunk placed before it is
  // not found.
  if (!FindRiffChunk(p_bytes, p_size, t_fmt + 8 + static_cast<uint64_t>(t_fmt_length) + (t_fmt_length & 1), "data",
                     t_data, t_data_length))
    return false;
  TakeSamples(p_size, t_data + 8, t_data_length, r_layout);
  return true;
}

bool ReadLayout(const uint8_t *p_bytes, size_t p_size, SoundLayout &r_layout) {
  // The size tests come first because Is reads four bytes unchecked. Once a tag matches, its
  // reader's refusal is final; the file does not fall back to raw samples.
  if (p_size >= 4 && Is(p_bytes, ".snd")) return ReadSnd(p_bytes, p_size, r_layout);
  if (p_size >= 12 && Is(p_bytes, "RIFF") && Is(p_bytes + 8, "WAVE")) return ReadWave(p_bytes, p_size, r_layout);
  if ((p_size >= 4 && Is(p_bytes, "FORM")) || (p_size >= 12 && Is(p_bytes + 8, "AIFF")))
    return ReadAiff(p_bytes, p_size, r_layout);
  r_layout.rate = kRawRate;
  TakeSamples(p_size, 0, p_size, r_layout);
  return true;
}

// Packs a 16-bit linear value into sign, 3-bit exponent and 4-bit mantissa, all inverted. For 1000
// the biased magnitude is 1132, whose top bit 0x400 gives exponent 3; 1132 >> 6 is 17, so the
// mantissa is 1 and the byte is ~0x31 = 0xCE. KySoundMuLawToLinear turns that back into 988.
uint8_t LinearToMuLaw(int32_t p_value) {
  constexpr int32_t kBias = 0x84;
  constexpr int32_t kClip = 32635;
  const uint8_t t_sign = p_value < 0 ? 0x80 : 0;
  int32_t t_magnitude = p_value < 0 ? -p_value : p_value;
  // With the bias added, the largest magnitude is 32767, so the top bit is at 0x4000 or lower,
  // where the search starts.
  if (t_magnitude > kClip) t_magnitude = kClip;
  t_magnitude += kBias;
  int t_exponent = 7;
  for (int32_t t_mask = 0x4000; (t_magnitude & t_mask) == 0 && t_exponent > 0; t_mask >>= 1) t_exponent--;
  const int t_mantissa = (t_magnitude >> (t_exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(t_sign | (t_exponent << 4) | t_mantissa));
}

// Returns a signed value at the sample's own width, except that mu-law expands to 16 bits. p_size
// must be 1 to 4 for linear and output samples.
int32_t ReadSample(const uint8_t *p, uint16_t p_format, uint16_t p_size) {
  if (p_format == kKyAudioFormatMuLaw) return KySoundMuLawToLinear(p[0]);
  if (p_format == kKyAudioFormatOutput && p_size == 1) return static_cast<int32_t>(p[0]) - 128;
  uint32_t t_value = 0;
  for (uint16_t i = 0; i < p_size; i++) {
    const uint8_t t_byte = p_format == kKyAudioFormatLinear ? p[i] : p[p_size - 1 - i];
    t_value = t_value << 8 | t_byte;
  }
  // Moves the sample's sign bit to bit 31 and back to extend the sign: little-endian FE FF FF
  // assembles to 0xFFFFFE and comes out as -2.
  const int t_shift = 32 - 8 * p_size;
  return static_cast<int32_t>(t_value << t_shift) >> t_shift;
}

void WriteSample(uint8_t *p, uint16_t p_format, uint16_t p_size, int32_t p_value) {
  if (p_format == kKyAudioFormatMuLaw) {
    p[0] = LinearToMuLaw(p_value);
    return;
  }
  if (p_format == kKyAudioFormatOutput && p_size == 1) {
    p[0] = static_cast<uint8_t>(p_value + 128);
    return;
  }
  const uint32_t t_value = static_cast<uint32_t>(p_value);
  for (uint16_t i = 0; i < p_size; i++) {
    const uint8_t t_byte = static_cast<uint8_t>(t_value >> (8 * i));
    if (p_format == kKyAudioFormatLinear)
      p[p_size - 1 - i] = t_byte;
    else
      p[i] = t_byte;
  }
}

// Halves the rate in place: frame i becomes the mean of frames 2i and 2i+1
// (a last odd frame stays as it is). Answers the new byte count.
size_t HalveRate(uint8_t *x_samples, size_t p_size, uint16_t p_format, uint16_t p_channels, uint16_t p_sample_size) {
  const size_t t_frame = static_cast<size_t>(p_channels) * p_sample_size;
  // p_channels and p_sample_size must not be zero. A partial frame at the end is dropped by the
  // division.
  const size_t t_frames = p_size / t_frame;
  const size_t t_out = (t_frames + 1) / 2;
  for (size_t i = 0; i < t_out; i++) {
    const uint8_t *t_first = x_samples + 2 * i * t_frame;
    const uint8_t *t_second = 2 * i + 1 < t_frames ? t_first + t_frame : t_first;
    // Working forward in place is sound: output frame i never lies beyond input frame 2i, so
    // frames still to be read are intact.
    uint8_t *t_to = x_samples + i * t_frame;
    for (uint16_t c = 0; c < p_channels; c++) {
      const size_t t_offset = static_cast<size_t>(c) * p_sample_size;
      // Summed in 64 bits, since two 4-byte samples can exceed int32_t.
      const int64_t t_sum = static_cast<int64_t>(ReadSample(t_first + t_offset, p_format, p_sample_size)) +
                            ReadSample(t_second + t_offset, p_format, p_sample_size);
      WriteSample(t_to + t_offset, p_format, p_sample_size, static_cast<int32_t>(t_sum / 2));
    }
  }
  return t_out * t_frame;
}

}  // namespace

int16_t KySoundMuLawToLinear(uint8_t p_byte) {
  const uint8_t t_byte = static_cast<uint8_t>(~p_byte);
  // Reverses LinearToMuLaw: the bias goes in before the shift and comes off after it, so results
  // lie between -32124 and 32124.
  int32_t t_value = ((t_byte & 0x0F) << 3) + 0x84;
  t_value <<= (t_byte & 0x70) >> 4;
  return static_cast<int16_t>((t_byte & 0x80) != 0 ? 0x84 - t_value : t_value - 0x84);
}

bool KySound::copyfrom(const KySound &p_source) {
  void *t_copy = nullptr;
  // The copy is made before any field changes, so a failed allocation leaves this sound as it was.
  if (p_source.samples != nullptr && !KyMemoryAllocateCopy(p_source.samples.get(), p_source.size, t_copy))
    return false;
  samples.reset(static_cast<uint8_t *>(t_copy));
  size = p_source.samples != nullptr ? p_source.size : 0;
  format = p_source.format;
  channels = p_source.channels;
  sample_size = p_source.sample_size;
  rate = p_source.rate;
  return true;
}

// Drops the samples but keeps format, channels and rate.
void KySound::clear() {
  samples.reset();
  size = 0;
}

double KySound::duration() const {
  // The cast makes the whole product floating point, so it cannot overflow an integer. At 22050
  // Hz, 2 bytes and 2 channels it is 88200 bytes a second.
  const double t_bytes_per_second = static_cast<double>(rate) * sample_size * channels;
  return t_bytes_per_second > 0 ? size / t_bytes_per_second : 0.0;
}

bool KySoundDecodeFile(KyOwnedBlock<uint8_t> p_block, size_t p_size, KySound &r_sound) {
  if (p_block == nullptr || p_size == 0 || p_size > UINT32_MAX) return false;
  SoundLayout t_layout;
  if (!ReadLayout(p_block.get(), p_size, t_layout)) return false;
  // Later steps depend on this: HalveRate divides by the frame size, and ReadSample shifts by 32 -
  // 8 * size. A sample of fewer than 8 bits was divided down to 0 and is refused here.
  if (t_layout.channels == 0 || t_layout.sample_size == 0 || t_layout.sample_size > 4 || t_layout.rate == 0)
    return false;
  if (t_layout.format == kKyAudioFormatMuLaw) t_layout.sample_size = 1;
  uint8_t *t_bytes = p_block.get();
  size_t t_length = t_layout.length;
  if (t_layout.offset != 0) memmove(t_bytes, t_bytes + t_layout.offset, t_length);
  // 192000 takes two passes, to 96000 and then 48000; the final cast to 16 bits then loses
  // nothing.
  while (t_layout.rate > kMaxRate) {
    t_length = HalveRate(t_bytes, t_length, t_layout.format, t_layout.channels, t_layout.sample_size);
    t_layout.rate /= 2;
  }
  // A file with no samples still succeeds, but yields an empty sound.
  if (t_length == 0) {
    p_block.reset();
  } else if (t_length < p_size) {
    void *t_trimmed = nullptr;
    // If shrinking fails, the larger block is kept; the size recorded below is right either way.
    if (KyMemoryReallocate(p_block.get(), t_length, t_trimmed)) {
      // Gives up the old pointer without freeing it, because the reallocation has already dealt
      // with that block.
      p_block.release();
      p_block.reset(static_cast<uint8_t *>(t_trimmed));
    }
  }
  r_sound.samples = std::move(p_block);
  r_sound.size = static_cast<uint32_t>(t_length);
  r_sound.format = t_layout.format;
  r_sound.channels = t_layout.channels;
  r_sound.sample_size = t_layout.sample_size;
  r_sound.rate = static_cast<uint16_t>(t_layout.rate);
  return true;
}

bool KySoundConvertForOutput(KySound &x_sound, KySound &r_kept) {
  if (x_sound.format == kKyAudioFormatOutput || x_sound.samples == nullptr) {
    x_sound.format = kKyAudioFormatOutput;
    return true;
  }
  uint8_t *t_bytes = x_sound.samples.get();
  if (x_sound.format == kKyAudioFormatMuLaw) {
    uint8_t *t_converted = nullptr;
    // Allocated before anything is moved, so failure leaves both sounds unchanged.
    if (!KyMemoryAllocate(x_sound.size, t_converted)) return false;
    // Keeps the high byte of the 16-bit value and shifts it to unsigned: 988 gives 3 + 128 = 131,
    // and -988 gives 252 + 128, which wraps to 124.
    for (uint32_t i = 0; i < x_sound.size; i++)
      t_converted[i] = static_cast<uint8_t>((static_cast<uint16_t>(KySoundMuLawToLinear(t_bytes[i])) >> 8) + 128);
    r_kept.samples = std::move(x_sound.samples);
    r_kept.size = x_sound.size;
    r_kept.format = x_sound.format;
    r_kept.channels = x_sound.channels;
    r_kept.sample_size = x_sound.sample_size;
    r_kept.rate = x_sound.rate;
    x_sound.samples.reset(t_converted);
    x_sound.sample_size = 1;
  } else if (x_sound.sample_size == 1) {
    // Subtracting 128 modulo 256 maps signed to unsigned: -1, stored as 255, becomes 127.
    for (uint32_t i = 0; i < x_sound.size; i++) t_bytes[i] = static_cast<uint8_t>(t_bytes[i] - 128);
  } else {
    // Each sample reversed: big-endian to little-endian at any width.
    const uint16_t t_width = x_sound.sample_size;
    for (uint32_t t_at = 0; t_at + t_width <= x_sound.size; t_at += t_width) {
      for (uint16_t i = 0; i < t_width / 2; i++) {
        const uint8_t t_byte = t_bytes[t_at + i];
        t_bytes[t_at + i] = t_bytes[t_at + t_width - 1 - i];
        t_bytes[t_at + t_width - 1 - i] = t_byte;
      }
    }
  }
  x_sound.format = kKyAudioFormatOutput;
  return true;
}
