// Sound files as the audio clip reads them, made byte by byte here: the
// three headers, raw data, and the damaged and unusual files (data before
// fmt, truncation, a rate above 16 bits, odd chunks), then the conversion
// the device needs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/sound_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The length comes from strlen, so the terminating zero is not written: a four-letter id adds
// exactly four bytes, as the headers need. The text must not hold a zero byte itself.
void Put(Bytes &x_bytes, const char *p_text) { x_bytes.insert(x_bytes.end(), p_text, p_text + strlen(p_text)); }
void Big32(Bytes &x_bytes, uint32_t p_value) {
  for (int i = 3; i >= 0; i--) x_bytes.push_back(static_cast<uint8_t>(p_value >> (8 * i)));
}
void Big16(Bytes &x_bytes, uint16_t p_value) {
  x_bytes.push_back(static_cast<uint8_t>(p_value >> 8));
  x_bytes.push_back(static_cast<uint8_t>(p_value));
}
void Little32(Bytes &x_bytes, uint32_t p_value) {
  for (int i = 0; i < 4; i++) x_bytes.push_back(static_cast<uint8_t>(p_value >> (8 * i)));
}
void Little16(Bytes &x_bytes, uint16_t p_value) {
  x_bytes.push_back(static_cast<uint8_t>(p_value));
  x_bytes.push_back(static_cast<uint8_t>(p_value >> 8));
}
void Append(Bytes &x_bytes, const Bytes &p_more) { x_bytes.insert(x_bytes.end(), p_more.begin(), p_more.end()); }

// The default offset of 28 is the header as written here: ".snd", five 32-bit fields and the four
// annotation bytes. p_offset only changes the field and adds no padding, so 32 turns the first
// four bytes of p_samples into header, and 4000 points past the end. The size field still counts
// all of p_samples.
Bytes Snd(uint32_t p_encoding, uint32_t p_rate, uint32_t p_channels, const Bytes &p_samples, uint32_t p_offset = 28) {
  Bytes t_file;
  Put(t_file, ".snd");
  Big32(t_file, p_offset);
  Big32(t_file, static_cast<uint32_t>(p_samples.size()));
  Big32(t_file, p_encoding);
  Big32(t_file, p_rate);
  Big32(t_file, p_channels);
  Big32(t_file, 0);  // the annotation, four bytes
  Append(t_file, p_samples);
  return t_file;
}

// 44100 as an 80-bit extended number.
const Bytes kExtended44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};

// The FORM size and the frame count are left at zero, yet the tests expect the samples back, so
// the decoder must find them through the SSND chunk. p_before goes in whole ahead of COMM and must
// bring its own chunk header and padding.
Bytes Aiff(uint16_t p_channels, uint16_t p_bits, const Bytes &p_rate, const Bytes &p_samples, const Bytes &p_before = {}) {
  Bytes t_file;
  Put(t_file, "FORM");
  Big32(t_file, 0);
  Put(t_file, "AIFF");
  Append(t_file, p_before);
  Put(t_file, "COMM");
  // 18 is two bytes of channels, four of frame count, two of bits and ten of rate, so p_rate must
  // be exactly ten bytes long.
  Big32(t_file, 18);
  Big16(t_file, p_channels);
  Big32(t_file, 0);
  Big16(t_file, p_bits);
  Append(t_file, p_rate);
  Put(t_file, "SSND");
  // The extra 8 covers the two zero words that stand between the chunk header and the samples and
  // count as part of the chunk.
  Big32(t_file, static_cast<uint32_t>(p_samples.size() + 8));
  Big32(t_file, 0);
  Big32(t_file, 0);
  Append(t_file, p_samples);
  return t_file;
}

// The pad byte keeps the next chunk on an even offset but is not counted in the size: three bytes
// of data give a size of 3 and a chunk of 12 bytes.
Bytes WaveChunk(const char *p_id, const Bytes &p_data) {
  Bytes t_chunk;
  Put(t_chunk, p_id);
  Little32(t_chunk, static_cast<uint32_t>(p_data.size()));
  Append(t_chunk, p_data);
  if (p_data.size() % 2 != 0) t_chunk.push_back(0);
  return t_chunk;
}

Bytes Fmt(uint16_t p_channels, uint32_t p_rate, uint16_t p_bits) {
  Bytes t_fmt;
  Little16(t_fmt, 1);
  Little16(t_fmt, p_channels);
  Little32(t_fmt, p_rate);
  // Bytes per second, then bytes per frame: two channels at 11025 and 16 bits give 44100 and 4.
  Little32(t_fmt, p_rate * p_channels * (p_bits / 8));
  Little16(t_fmt, static_cast<uint16_t>(p_channels * (p_bits / 8)));
  Little16(t_fmt, p_bits);
  return t_fmt;
}

Bytes Wave(const std::vector<Bytes> &p_chunks) {
  Bytes t_file;
  Put(t_file, "RIFF");
  Little32(t_file, 0);
  Put(t_file, "WAVE");
  for (const Bytes &t_chunk : p_chunks) Append(t_file, t_chunk);
  return t_file;
}

// The decoder takes ownership of its block, so the bytes are copied into one from KyMemoryAllocate
// and handed over. The block is asked for at exactly the file's size, with no slack behind the
// last byte.
bool Decode(const Bytes &p_file, KySound &r_sound) {
  uint8_t *t_block = nullptr;
  if (!KyMemoryAllocate(p_file.size(), t_block)) return false;
  memcpy(t_block, p_file.data(), p_file.size());
  return KySoundDecodeFile(KyOwnedBlock<uint8_t>(t_block), p_file.size(), r_sound);
}

Bytes SamplesOf(const KySound &p_sound) {
  return p_sound.samples == nullptr ? Bytes() : Bytes(p_sound.samples.get(), p_sound.samples.get() + p_sound.size);
}

// The tables fill this by position, so the field order matters. sample_size is in bytes, not bits,
// and the 16-bit rate holds at most 65535.
struct Layout {
  uint16_t format, channels, sample_size, rate;
};

void ExpectSound(const KySound &p_sound, const Layout &p_layout, const Bytes &p_samples) {
  EXPECT_EQ(p_sound.format, p_layout.format);
  EXPECT_EQ(p_sound.channels, p_layout.channels);
  EXPECT_EQ(p_sound.sample_size, p_layout.sample_size);
  EXPECT_EQ(p_sound.rate, p_layout.rate);
  EXPECT_EQ(SamplesOf(p_sound), p_samples);
}

// Eight bytes make whole frames of one, two or four bytes, but not of three, so the 24-bit case
// brings six of its own. The values all differ, so a lost or swapped byte shows.
const Bytes kSamples = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};

TEST(SoundDataTest, EachFileKindGivesItsSamplesAndLayout) {
  struct Case {
    const char *what;
    Bytes file;
    Layout layout;
    Bytes samples;
  };
  const Bytes t_list = {'a', 'b', 'c'};  // an odd chunk before the samples
  // Built by hand because WaveChunk writes its size low byte first, while AIFF wants it high byte
  // first. The last zero is padding outside the size of 3.
  Bytes t_name;
  Put(t_name, "NAME");
  Big32(t_name, 3);
  Append(t_name, t_list);
  t_name.push_back(0);
  const Case kCases[] = {
      {"mu-law .snd", Snd(1, 8000, 1, kSamples), {kKyAudioFormatMuLaw, 1, 1, 8000}, kSamples},
      {"16-bit .snd, stereo", Snd(3, 22050, 2, kSamples), {kKyAudioFormatLinear, 2, 2, 22050}, kSamples},
      {"24-bit .snd", Snd(4, 8000, 1, {1, 2, 3, 4, 5, 6}), {kKyAudioFormatLinear, 1, 3, 8000}, {1, 2, 3, 4, 5, 6}},
      {".snd with a longer header", Snd(2, 8000, 1, {0, 0, 0, 0, 9, 8}, 32), {kKyAudioFormatLinear, 1, 1, 8000}, {9, 8}},
      {"16-bit AIFF", Aiff(1, 16, kExtended44100, kSamples), {kKyAudioFormatLinear, 1, 2, 44100}, kSamples},
      {"AIFF with an odd chunk first", Aiff(1, 8, kExtended44100, kSamples, t_name),
       {kKyAudioFormatLinear, 1, 1, 44100}, kSamples},
      {"16-bit WAVE", Wave({WaveChunk("fmt ", Fmt(2, 11025, 16)), WaveChunk("data", kSamples)}),
       {kKyAudioFormatOutput, 2, 2, 11025}, kSamples},
      {"WAVE with an odd chunk between", Wave({WaveChunk("fmt ", Fmt(1, 8000, 8)), WaveChunk("LIST", t_list),
                                               WaveChunk("data", kSamples)}),
       {kKyAudioFormatOutput, 1, 1, 8000}, kSamples},
      {"WAVE with an odd fmt chunk", Wave({WaveChunk("fmt ", [] { Bytes f = Fmt(1, 8000, 8); f.push_back(0); return f; }()),
                                           WaveChunk("data", kSamples)}),
       {kKyAudioFormatOutput, 1, 1, 8000}, kSamples},
      {"anything else is raw", {1, 2, 3}, {kKyAudioFormatLinear, 1, 1, 11000}, {1, 2, 3}},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.what);
    KySound t_sound;
    // ASSERT stops here on a refusal, as there would be no decoded sound to compare.
    ASSERT_TRUE(Decode(t_case.file, t_sound));
    ExpectSound(t_sound, t_case.layout, t_case.samples);
  }
}

TEST(SoundDataTest, DamagedFilesAreRefusedWithoutReadingPastTheEnd) {
  const Bytes t_wave = Wave({WaveChunk("fmt ", Fmt(1, 8000, 8)), WaveChunk("data", kSamples)});
  // The RIFF header takes 12 bytes and the chunk header 8, leaving 10 of the 16 fmt bytes, so the
  // bits field is missing.
  Bytes t_fmt_cut(t_wave.begin(), t_wave.begin() + 12 + 8 + 10);
  const Bytes t_snd = Snd(1, 8000, 1, {});
  const Bytes t_aiff = Aiff(1, 8, kExtended44100, {});
  Bytes t_huge_chunk = Wave({});
  Put(t_huge_chunk, "JUNK");
  // The chunk's data would start at byte 20, and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits. A bounds
  // check on such a sum would pass, so the size has to be compared with the bytes that are left.
  Little32(t_huge_chunk, 0xFFFFFFF0u);
  Bytes t_no_ssnd;
  Put(t_no_ssnd, "FORM");
  Big32(t_no_ssnd, 0);
  Put(t_no_ssnd, "AIFF");
  Put(t_no_ssnd, "COMM");
  Big32(t_no_ssnd, 0xFFFFFF00u);
  // The .snd cut at 20 bytes ends just before the channel count. Dropping 16 bytes from an AIFF
  // without samples removes the whole SSND chunk: id, size and two words.
  const struct {
    const char *what;
    Bytes file;
  } kCases[] = {
      {"data before fmt", Wave({WaveChunk("data", kSamples), WaveChunk("fmt ", Fmt(1, 8000, 8))})},
      {"WAVE cut inside fmt", t_fmt_cut},
      {"WAVE chunk running far past the end", t_huge_chunk},
      {"WAVE without data", Wave({WaveChunk("fmt ", Fmt(1, 8000, 8))})},
      {"WAVE of no channels", Wave({WaveChunk("fmt ", Fmt(0, 8000, 8)), WaveChunk("data", kSamples)})},
      {"WAVE of 40-bit samples", Wave({WaveChunk("fmt ", Fmt(1, 8000, 40)), WaveChunk("data", kSamples)})},
      {".snd header cut", Bytes(t_snd.begin(), t_snd.begin() + 20)},
      {".snd data offset past the end", Snd(1, 8000, 1, kSamples, 4000)},
      {"AIFF whose COMM runs past the end", t_no_ssnd},
      {"AIFF without SSND", Bytes(t_aiff.begin(), t_aiff.end() - 16)},
  };
  for (const auto &t_case : kCases) {
    SCOPED_TRACE(t_case.what);
    KySound t_sound;
    EXPECT_FALSE(Decode(t_case.file, t_sound));
  }
  KySound t_empty;
  EXPECT_FALSE(KySoundDecodeFile(nullptr, 0, t_empty));
}

TEST(SoundDataTest, SamplesCutShortKeepWhatIsThere) {
  Bytes t_wave = Wave({WaveChunk("fmt ", Fmt(1, 8000, 8)), WaveChunk("data", kSamples)});
  // The data chunk still claims eight bytes but five remain, and each is a whole 8-bit mono frame.
  t_wave.resize(t_wave.size() - 3);
  Bytes t_aiff = Aiff(1, 16, kExtended44100, kSamples);
  // Six bytes remain, three whole 16-bit samples, while the SSND size still counts eight.
  t_aiff.resize(t_aiff.size() - 2);
  for (const Bytes &t_file : {t_wave, t_aiff}) {
    KySound t_sound;
    ASSERT_TRUE(Decode(t_file, t_sound));
    EXPECT_EQ(t_sound.size, t_file == t_wave ? 5u : 6u);
  }
}

TEST(SoundDataTest, ARateAbove16BitsIsHalvedByAveragingFramePairs) {
  // 96 kHz, 16-bit stereo: frames (100, -100), (300, -300), (1001, 7),
  // (-3, 3) and a last odd frame (50, 60).
  Bytes t_samples;
  for (int16_t t_value : {100, -100, 300, -300, 1001, 7, -3, 3, 50, 60})
    Little16(t_samples, static_cast<uint16_t>(t_value));
  KySound t_sound;
  ASSERT_TRUE(Decode(Wave({WaveChunk("fmt ", Fmt(2, 96000, 16)), WaveChunk("data", t_samples)}), t_sound));
  EXPECT_EQ(t_sound.rate, 48000);
  Bytes t_expected;
  // Each channel is averaged on its own: (100 + 300) / 2 = 200 on the left, (-100 - 300) / 2 =
  // -200 on the right, then (1001 - 3) / 2 = 499 and (7 + 3) / 2 = 5. The fifth frame has no
  // partner and passes unchanged.
  for (int16_t t_value : {200, -200, 499, 5, 50, 60}) Little16(t_expected, static_cast<uint16_t>(t_value));
  EXPECT_EQ(SamplesOf(t_sound), t_expected);

  // 192 kHz big-endian 8-bit mono halves twice: four frames a frame.
  KySound t_twice;
  // One halving gives 96000, still above 65535, so a second follows: 10, 20, 30, 40 become 15, 35
  // and then 25. As signed bytes the 0x80 samples are -128, and a pair sums to -256, which needs
  // more than eight bits.
  ASSERT_TRUE(Decode(Snd(2, 192000, 1, {10, 20, 30, 40, 0x80, 0x80, 0x80, 0x80}), t_twice));
  EXPECT_EQ(t_twice.rate, 48000);
  EXPECT_EQ(SamplesOf(t_twice), (Bytes{25, 0x80}));
}

TEST(SoundDataTest, OutputConversionKeepsMuLawAndReversesWideSamples) {
  // mu-law 0xFF is 0, 0x00 is -32124 and 0x80 is 32124: their high bytes
  // plus 128.
  KySound t_mulaw;
  ASSERT_TRUE(Decode(Snd(1, 8000, 1, {0xFF, 0x00, 0x80}), t_mulaw));
  KySound t_kept;
  // The first sound is converted in place, and for mu-law the second receives the original samples
  // and format.
  ASSERT_TRUE(KySoundConvertForOutput(t_mulaw, t_kept));
  EXPECT_EQ(t_mulaw.format, kKyAudioFormatOutput);
  // -32124 is 0x8284, so 0x82 plus 0x80 leaves 0x02 in a byte; 32124 is 0x7D7C and gives 0xFD.
  EXPECT_EQ(SamplesOf(t_mulaw), (Bytes{0x80, 0x02, 0xFD}));
  EXPECT_EQ(t_kept.format, kKyAudioFormatMuLaw);
  EXPECT_EQ(SamplesOf(t_kept), (Bytes{0xFF, 0x00, 0x80}));

  // One-byte samples shift by 128, so 0x7F becomes 0xFF and 0x80 becomes 0. Wider ones have their
  // bytes reversed within each sample, while the samples keep their order.
  const struct {
    uint32_t encoding;
    Bytes in, out;
  } kLinear[] = {
      {2, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0xFF, 0x00, 0x7F}},
      {3, {0x12, 0x34, 0xAB, 0xCD}, {0x34, 0x12, 0xCD, 0xAB}},
      {4, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x03, 0x02, 0x01, 0x06, 0x05, 0x04}},
      {5, {0x01, 0x02, 0x03, 0x04}, {0x04, 0x03, 0x02, 0x01}},
  };
  for (const auto &t_case : kLinear) {
    SCOPED_TRACE(t_case.encoding);
    KySound t_sound;
    ASSERT_TRUE(Decode(Snd(t_case.encoding, 8000, 1, t_case.in), t_sound));
    KySound t_none;
    ASSERT_TRUE(KySoundConvertForOutput(t_sound, t_none));
    EXPECT_EQ(SamplesOf(t_sound), t_case.out);
    // For these linear encodings the second sound stays empty, since an original is handed back
    // only for mu-law.
    EXPECT_TRUE(t_none.empty());
  }
}

}  // namespace
