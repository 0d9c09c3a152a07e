// Audio and video clips as objects: their records written, read and
// written again byte for byte, what the properties store, and the one
// sound device as the clips share it (an ALSA file device over a null one,
// set up by the test).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controls/audio_clip.h"
#include "controls/video_clip.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "script/global_settings.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"
#include "support/stream_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

KyExecStatus Set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  return p_object->setprop(0, p_which, t_value, false);
}

std::string Get(KyObject *p_object, KyPropertyCode p_which) {
  KyEvalContext t_value;
  if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
    return "<error>";
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

Bytes Record(KyObject *p_clip) {
  int t_status = kKyStreamError;
  Bytes t_record = StreamBytes([&](KyStream *p_stream) { return p_clip->save(p_stream, false, false); }, t_status);
  EXPECT_EQ(t_status, kKyStreamDone);
  return t_record;
}

// A clip of that kind read from the record, its tag skipped as readers do.
template <typename Clip>
std::unique_ptr<Clip> Read(const Bytes &p_record) {
  const Bytes t_body(p_record.begin() + 1, p_record.end());
  KyStream *t_stream = StreamOnBytes(t_body);
  std::unique_ptr<Clip> t_clip(KyNew<Clip>());
  EXPECT_EQ(t_clip->load(t_stream, "5.5"), kKyStreamDone);
  KyStreamClose(t_stream);
  return t_clip;
}

uint16_t Big16At(const Bytes &p_bytes, size_t p_at) { return static_cast<uint16_t>(p_bytes[p_at] << 8 | p_bytes[p_at + 1]); }

Bytes Snd(uint32_t p_encoding, const Bytes &p_samples) {
  Bytes t_file = {'.', 's', 'n', 'd', 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(p_encoding),
                  0, 0, 0x1F, 0x40, 0, 0, 0, 1};
  t_file.insert(t_file.end(), p_samples.begin(), p_samples.end());
  return t_file;
}

class ClipRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kystackfileversion = 5500;
    Kyswapbytes = true;
  }
  KyScriptHarness m_harness;
};

TEST_F(ClipRecordTest, AudioClipRecordsSurviveARoundTripByteForByte) {
  KyAudioClip t_clip;
  const Bytes t_mulaw = Snd(1, {0xFF, 0x00, 0x80, 0x7F});
  ASSERT_TRUE(t_clip.import("/some/folder/bell.au", t_mulaw.data(), t_mulaw.size()));
  EXPECT_STREQ(KyNameGetCString(t_clip.getname()), "bell.au");
  const Bytes t_plain = Record(&t_clip);
  ASSERT_EQ(Set(&t_clip, kKyPropertyPlayLoudness, "40"), kKyExecStatusNormal);
  ASSERT_EQ(Set(&t_clip, kKyPropertyPlayDestination, "EXTERNAL"), kKyExecStatusNormal);
  const Bytes t_loud = Record(&t_clip);
  // The loudness field comes last, before the (empty) property sets.
  EXPECT_EQ(t_loud.size(), t_plain.size() + 2);
  for (const Bytes &t_record : {t_plain, t_loud}) {
    std::unique_ptr<KyAudioClip> t_read = Read<KyAudioClip>(t_record);
    EXPECT_EQ(Record(t_read.get()), t_record);
    EXPECT_EQ(t_read->getsound().format, kKyAudioFormatMuLaw);
    EXPECT_EQ(t_read->getsound().size, 4u);
  }
  std::unique_ptr<KyAudioClip> t_read = Read<KyAudioClip>(t_loud);
  EXPECT_EQ(Get(t_read.get(), kKyPropertyPlayLoudness), "40");
  EXPECT_EQ(Get(t_read.get(), kKyPropertyPlayDestination), "external");

  // Converted for the device, the clip still saves the mu-law it imported.
  ASSERT_TRUE(t_clip.prepare());
  EXPECT_EQ(t_clip.getsound().format, kKyAudioFormatOutput);
  EXPECT_EQ(Record(&t_clip), t_loud);
  // A copy takes the imported sound.
  KyAudioClip t_copy(t_clip);
  EXPECT_EQ(t_copy.getsound().format, kKyAudioFormatMuLaw);
}

TEST_F(ClipRecordTest, LinearSamplesAreSavedAsConvertedOncePrepared) {
  KyAudioClip t_clip;
  const Bytes t_file = Snd(3, {0x12, 0x34, 0xAB, 0xCD});
  ASSERT_TRUE(t_clip.import("pcm.snd", t_file.data(), t_file.size()));
  ASSERT_TRUE(t_clip.prepare());
  const Bytes t_record = Record(&t_clip);
  // The samples as the device takes them, then format 2 and 2-byte samples.
  const Bytes t_swapped = {0x34, 0x12, 0xCD, 0xAB};
  const auto t_at = std::search(t_record.begin(), t_record.end(), t_swapped.begin(), t_swapped.end());
  ASSERT_NE(t_at, t_record.end());
  const size_t t_fields = static_cast<size_t>(t_at - t_record.begin()) + 4;
  ASSERT_GE(t_record.size(), t_fields + 8);
  EXPECT_EQ(Big16At(t_record, t_fields), kKyAudioFormatOutput);
  EXPECT_EQ(Big16At(t_record, t_fields + 4), 2);
  EXPECT_EQ(Record(Read<KyAudioClip>(t_record).get()), t_record);
}

TEST_F(ClipRecordTest, PlayLoudnessIsClampedAndNeedsANumber) {
  KyAudioClip t_clip;
  const struct {
    const char *value, *stored;
  } kCases[] = {{"-5", "0"}, {"300", "100"}, {"0", "0"}, {"73", "73"}};
  for (const auto &t_case : kCases) {
    ASSERT_EQ(Set(&t_clip, kKyPropertyPlayLoudness, t_case.value), kKyExecStatusNormal);
    EXPECT_EQ(Get(&t_clip, kKyPropertyPlayLoudness), t_case.stored) << t_case.value;
  }
  EXPECT_EQ(Set(&t_clip, kKyPropertyPlayLoudness, "loud"), kKyExecStatusError);
  EXPECT_EQ(Set(&t_clip, kKyPropertyPlayLoudness, "100"), kKyExecStatusNormal);
  EXPECT_FALSE(t_clip.getflag(kKyAudioClipFlagLoudness));
}

TEST_F(ClipRecordTest, VideoClipRecordsKeepBytesFrameRateAndScale) {
  KyVideoClip t_clip;
  ASSERT_EQ(Set(&t_clip, kKyPropertyText, std::string("mov\0ie", 6)), kKyExecStatusNormal);
  EXPECT_EQ(Get(&t_clip, kKyPropertySize), "6");
  const Bytes t_bare = Record(&t_clip);

  // An empty frame rate is not saved; 24 is, and reads back.
  ASSERT_EQ(Set(&t_clip, kKyPropertyFrameRate, ""), kKyExecStatusNormal);
  EXPECT_EQ(Record(&t_clip), t_bare);
  ASSERT_EQ(Set(&t_clip, kKyPropertyFrameRate, "24"), kKyExecStatusNormal);
  // A scale of 0.5 is stored as 32767 and reads back a little under.
  ASSERT_EQ(Set(&t_clip, kKyPropertyScale, "0.5"), kKyExecStatusNormal);
  const Bytes t_full = Record(&t_clip);
  ASSERT_EQ(t_full.size(), t_bare.size() + 6);
  const Bytes t_tail(t_full.end() - 6, t_full.end());
  EXPECT_EQ(t_tail, (Bytes{0, 24, 0, 0, 0x7F, 0xFF}));

  std::unique_ptr<KyVideoClip> t_read = Read<KyVideoClip>(t_full);
  EXPECT_EQ(Record(t_read.get()), t_full);
  EXPECT_EQ(Get(t_read.get(), kKyPropertyFrameRate), "24");
  EXPECT_NEAR(t_read->getscale(), 32767.0 / 65535.0, 1e-12);
  EXPECT_EQ(Get(t_read.get(), kKyPropertyText), std::string("mov\0ie", 6));
  EXPECT_EQ(Record(Read<KyVideoClip>(t_bare).get()), t_bare);

  EXPECT_EQ(Set(&t_clip, kKyPropertyFrameRate, "fast"), kKyExecStatusError);
  EXPECT_EQ(Set(&t_clip, kKyPropertyScale, "big"), kKyExecStatusError);
  EXPECT_EQ(Set(&t_clip, kKyPropertyDontRefresh, "maybe"), kKyExecStatusError);

  // Emptied, the clip has no data field.
  ASSERT_EQ(Set(&t_clip, kKyPropertyText, ""), kKyExecStatusNormal);
  EXPECT_EQ(Get(&t_clip, kKyPropertySize), "0");
  EXPECT_EQ(t_clip.writetempfile(), nullptr);
}

TEST_F(ClipRecordTest, AVideoClipWritesItsBytesToATemporaryFile) {
  KyVideoClip t_clip;
  ASSERT_EQ(Set(&t_clip, kKyPropertyText, "frames"), kKyExecStatusNormal);
  char *t_path = t_clip.writetempfile();
  ASSERT_NE(t_path, nullptr);
  std::ifstream t_file(t_path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(t_file), {}), "frames");
  unlink(t_path);
  KyMemoryFree(t_path);
}

// The device: an ALSA configuration of the test's own that writes what is
// played to a file.
class SoundDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_sound_device_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_output = m_folder + "/out.raw";
    const std::string t_config = m_folder + "/asound.conf";
    std::ofstream(t_config) << "pcm.!default { type file slave.pcm { type null } file \"" << m_output
                            << "\" format \"raw\" }\npcm.broken { type hw card 99 }\n";
    setenv("ALSA_CONFIG_PATH", t_config.c_str(), 1);
    unsetenv("QOR_SOUND_DEVICE");
  }
  void TearDown() override {
    unsetenv("QOR_SOUND_DEVICE");
    RemoveTree(m_folder);
  }
  // Polls the clip until its sound is over, as its timer would (a generous
  // cap, no timing).
  static void PlayOut(KyAudioClip &x_clip) {
    for (int i = 0; i < 3000 && x_clip.play(); i++) usleep(10000);
  }
  Bytes output() {
    std::ifstream t_file(m_output, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(t_file), {});
  }

  KyScriptHarness m_harness;
  std::string m_folder;
  std::string m_output;
};

TEST_F(SoundDeviceTest, ASecondClipFindsTheDeviceBusyAndOpensNoOther) {
  const Bytes t_first = Snd(2, Bytes(800, 0x05));
  const Bytes t_second = Snd(2, Bytes(800, 0x7A));
  KyAudioClip t_a;
  KyAudioClip t_b;
  ASSERT_TRUE(t_a.import("a", t_first.data(), t_first.size()));
  ASSERT_TRUE(t_b.import("b", t_second.data(), t_second.size()));
  ASSERT_TRUE(t_a.opendevice());
  // Busy while a plays: the answer is true, and nothing of b reaches the
  // device.
  EXPECT_TRUE(t_b.opendevice());
  PlayOut(t_a);
  t_b.stop();
  const Bytes t_written = output();
  ASSERT_EQ(t_written.size(), 800u);
  for (uint8_t t_byte : t_written) ASSERT_EQ(t_byte, 0x85);
}

TEST_F(SoundDeviceTest, ADeviceThatCannotOpenLeavesNothingToClose) {
  const Bytes t_file = Snd(2, Bytes(80, 0x01));
  KyAudioClip t_clip;
  ASSERT_TRUE(t_clip.import("a", t_file.data(), t_file.size()));
  setenv("QOR_SOUND_DEVICE", "broken", 1);
  EXPECT_FALSE(t_clip.opendevice());
  t_clip.stop();
  t_clip.stop();
  unsetenv("QOR_SOUND_DEVICE");
  // The device id was cleared: the next open is a fresh one that plays.
  ASSERT_TRUE(t_clip.opendevice());
  PlayOut(t_clip);
  EXPECT_EQ(output().size(), 80u);
}

TEST_F(SoundDeviceTest, ANewLoudnessIsHeardWhileTheClipPlays) {
  const Bytes t_file = Snd(2, Bytes(800, 0x40));
  KyAudioClip t_clip;
  ASSERT_TRUE(t_clip.import("a", t_file.data(), t_file.size()));
  KyAudioClip::setlooping(true);
  ASSERT_TRUE(t_clip.opendevice());
  // Waits (a generous cap) until the device has written p_size bytes.
  auto t_reach = [&](size_t p_size) {
    for (int i = 0; i < 3000 && output().size() < p_size; i++) usleep(10000);
    return output().size() >= p_size;
  };
  ASSERT_TRUE(t_reach(1600));
  ASSERT_EQ(Set(&t_clip, kKyPropertyPlayLoudness, "0"), kKyExecStatusNormal);
  const size_t t_changed = output().size();
  // Well past what the device had been sent before the change.
  ASSERT_TRUE(t_reach(t_changed + 16000));
  Bytes t_written = output();
  EXPECT_EQ(t_written.front(), 0xC0);
  for (size_t i = t_written.size() - 800; i < t_written.size(); i++) ASSERT_EQ(t_written[i], 0x80) << i;

  // Loud again, then the overall playLoudness halves it: 0x40 becomes 0x20.
  ASSERT_EQ(Set(&t_clip, kKyPropertyPlayLoudness, "100"), kKyExecStatusNormal);
  ASSERT_TRUE(m_harness.load("on quieter\n  set the playLoudness to 50\nend quieter\n"));
  ASSERT_EQ(m_harness.call("quieter").status, kKyExecStatusNormal);
  const size_t t_halved = output().size();
  ASSERT_TRUE(t_reach(t_halved + 16000));
  t_clip.stop();
  KyAudioClip::setlooping(false);
  ASSERT_TRUE(m_harness.load("on louder\n  set the playLoudness to 100\nend louder\n"));
  m_harness.call("louder");
  t_written = output();
  for (size_t i = t_written.size() - 800; i < t_written.size(); i++) ASSERT_EQ(t_written[i], 0xA0) << i;
}

}  // namespace
