// The media commands through packed installers, with the sound device an
// ALSA file device over a null one (a configuration the test writes): the
// samples each kind of sound file reaches the device as, "playStopped" no
// sooner than the sound lasts on the engine clock, looping, a device that
// cannot open, a clip imported, played, saved and read back, and the
// errors and results of play, start and stop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/installer_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every script waits for "playStopped" this way: a generous cap, no timing.
const char kScriptEnd[] =
    "on waitStopped\n"
    "  repeat with i = 1 to 600\n"
    "    if gStopped is not empty then exit repeat\n"
    "    wait 50 milliseconds with messages\n"
    "  end repeat\n"
    "end waitStopped\n"
    "on playStopped p\n"
    "  global gStopped, gStart\n"
    "  put p & \",\" & (the milliseconds - gStart) into gStopped\n"
    "end playStopped\n";

// Both globals are declared at the top of the script, above the handlers, so startUp and
// waitStopped share them without declaring them again. The body has to fill gStart before it plays
// anything, because playStopped subtracts it. waitStopped is a handler the body may call, and it
// ends as soon as gStopped holds text.
std::string Script(const std::string &p_body) {
  return "script \"Media\"\nglobal gStopped, gStart\non startUp\n" + p_body + "\nend startUp\n" + kScriptEnd;
}

// Appends the high byte first, as the .snd and AIFF headers need: 8000 goes in as 00 00 1F 40. The
// counter is signed because the loop ends when it drops below zero.
void Big32(Bytes &x_bytes, uint32_t p_value) {
  for (int i = 3; i >= 0; i--) x_bytes.push_back(static_cast<uint8_t>(p_value >> (8 * i)));
}
// Appends the low byte first, for the RIFF headers: 8000 goes in as 40 1F 00 00.
void Little32(Bytes &x_bytes, uint32_t p_value) {
  for (int i = 0; i < 4; i++) x_bytes.push_back(static_cast<uint8_t>(p_value >> (8 * i)));
}
// Adds the characters without the closing zero, so a four-letter tag takes exactly four bytes.
// Text with a zero inside would be cut there.
void Put(Bytes &x_bytes, const char *p_text) { x_bytes.insert(x_bytes.end(), p_text, p_text + strlen(p_text)); }

// Gives each test a folder of its own and points ALSA at a configuration inside it. The settings
// travel as environment variables, so a test that wants another device has to set it before it
// runs its installer.
class MediaCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_media_commands_XXXXXX";
    // mkdtemp writes the final name over the X's, which is why the template is a local array and
    // m_folder is copied from it only afterwards.
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_output = m_folder + "/out.raw";
    const std::string t_config = m_folder + "/asound.conf";
    // The default device copies what it is given to out.raw and passes it to a null slave, so no
    // hardware is needed. The stream is a temporary: it closes at the end of this statement, and
    // the file is complete before ALSA is told of it.
    std::ofstream(t_config) << "pcm.!default { type file slave.pcm { type null } file \"" << m_output
                            << "\" format \"raw\" }\npcm.broken { type hw card 99 }\n";
    setenv("ALSA_CONFIG_PATH", t_config.c_str(), 1);
    // A value left in the environment of whoever runs the tests would otherwise pick another
    // device, and out.raw would stay empty.
    unsetenv("QOR_SOUND_DEVICE");
  }
  void TearDown() override {
    // The variables belong to the whole process, so they are cleared here; the path would
    // otherwise go on naming a file in a folder that is about to be removed.
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("QOR_SOUND_DEVICE");
    RemoveTree(m_folder);
  }

  std::string file(const std::string &p_name, const Bytes &p_bytes) {
    const std::string t_path = m_folder + "/" + p_name;
    // Binary mode keeps the bytes as given, and the temporary stream is flushed and closed at the
    // end of the statement, so the path returned names a finished file.
    std::ofstream(t_path, std::ios::binary).write(reinterpret_cast<const char *>(p_bytes.data()),
                                                  static_cast<std::streamsize>(p_bytes.size()));
    return t_path;
  }
  // A missing file reads as no bytes, the same as an empty one. The tests that expect silence
  // count on that, since the device may not have been opened at all.
  Bytes output() {
    std::ifstream t_file(m_output, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(t_file), {});
  }
  // The milliseconds from play to "playStopped" the script printed after
  // "stopped <name>,".
  static long Elapsed(const std::string &p_out, const std::string &p_name) {
    const std::string t_mark = "stopped " + p_name + ",";
    const size_t t_at = p_out.find(t_mark);
    // The number is read up to the first character that is no digit, so "stopped bell.snd,215"
    // gives 215. A missing mark gives -1, which fails every lower bound the tests compare it with.
    return t_at == std::string::npos ? -1 : atol(p_out.c_str() + t_at + t_mark.size());
  }

  std::string m_folder;
  std::string m_output;
};

// 800 frames of 8 kHz mono: a tenth of a second.
Bytes Ramp(size_t p_count, uint8_t p_step) {
  Bytes t_bytes;
  // The product is cut to its low byte, so the ramp wraps: with a step of 7, index 36 gives 252
  // and index 37 gives 3.
  for (size_t i = 0; i < p_count; i++) t_bytes.push_back(static_cast<uint8_t>(i * p_step));
  return t_bytes;
}

TEST_F(MediaCommandsTest, EachSoundFileReachesTheDeviceAsItsSamples) {
  // mu-law bytes: the device gets the high byte of each linear value plus
  // 128 (0xFF silence -> 0x80, 0x00 -> 0x02, 0x80 -> 0xFD).
  Bytes t_snd;
  Put(t_snd, ".snd");
  // The five fields are the data offset (24, the tag and these fields), the length, the encoding
  // (1 is mu-law), the rate and the channel count. The length is 0, yet 1600 bytes must be heard,
  // so the samples have to be taken up to the end of the file.
  for (uint32_t t_field : {24u, 0u, 1u, 8000u, 1u}) Big32(t_snd, t_field);
  Bytes t_mulaw;
  // 400 groups of 4 make 1600 one-byte frames, which at 8000 a second last the 200 milliseconds
  // given in the table.
  for (int i = 0; i < 400; i++) t_mulaw.insert(t_mulaw.end(), {0xFF, 0x00, 0x80, 0xFF});
  t_snd.insert(t_snd.end(), t_mulaw.begin(), t_mulaw.end());
  Bytes t_heard_mulaw;
  for (int i = 0; i < 400; i++) t_heard_mulaw.insert(t_heard_mulaw.end(), {0x80, 0x02, 0xFD, 0x80});

  // A 16-bit AIFF: big-endian samples reach the device little-endian.
  const Bytes t_pcm = Ramp(1600, 7);
  Bytes t_aiff;
  Put(t_aiff, "FORM");
  Big32(t_aiff, 0);
  Put(t_aiff, "AIFFCOMM");
  Big32(t_aiff, 18);
  // One channel, 0x320 = 800 frames, 16 bits, then the rate as an 80-bit float: exponent 0x400B -
  // 0x3FFF = 12 and mantissa 0xFA / 0x80 = 1.953125, so 1.953125 * 4096 = 8000.
  t_aiff.insert(t_aiff.end(), {0, 1, 0, 0, 3, 0x20, 0, 16, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});  // 8000 Hz
  Put(t_aiff, "SSND");
  // The chunk's size counts the two zero words that follow (offset and block size) as well as the
  // samples: 1600 + 8 = 1608.
  Big32(t_aiff, static_cast<uint32_t>(t_pcm.size() + 8));
  Big32(t_aiff, 0);
  Big32(t_aiff, 0);
  t_aiff.insert(t_aiff.end(), t_pcm.begin(), t_pcm.end());
  Bytes t_swapped = t_pcm;
  // Exchanges the two bytes of each sample, so the first pair 0, 7 is expected at the device as 7,
  // 0.
  for (size_t i = 0; i + 1 < t_swapped.size(); i += 2) std::swap(t_swapped[i], t_swapped[i + 1]);

  // A WAVE with an odd chunk before its data: the samples as they are.
  Bytes t_wave;
  Put(t_wave, "RIFF");
  Little32(t_wave, 0);
  Put(t_wave, "WAVEfmt ");
  Little32(t_wave, 16);
  // PCM, one channel, 0x1F40 = 8000 frames a second, 0x3E80 = 16000 bytes a second, 2 bytes a
  // frame, 16 bits.
  t_wave.insert(t_wave.end(), {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0});
  Put(t_wave, "LIST");
  // The size says 3 but four bytes follow, as RIFF pads chunks to an even length. A reader that
  // skips just 3 lands on the pad byte and misses the "data" tag.
  Little32(t_wave, 3);
  t_wave.insert(t_wave.end(), {'a', 'b', 'c', 0});
  Put(t_wave, "data");
  Little32(t_wave, static_cast<uint32_t>(t_pcm.size()));
  t_wave.insert(t_wave.end(), t_pcm.begin(), t_pcm.end());

  // The milliseconds are the sound's own length, frames over rate: 1600 bytes of 16-bit mono are
  // 800 frames, and 800 / 8000 is 100.
  const struct {
    const char *name;
    Bytes file;
    Bytes heard;
    long milliseconds;
  } kCases[] = {
      {"bell.snd", t_snd, t_heard_mulaw, 200},
      {"ramp.aiff", t_aiff, t_swapped, 100},
      {"ramp.wav", t_wave, t_pcm, 100},
  };
  for (const auto &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    const std::string t_path = file(t_case.name, t_case.file);
    // The clip is played by its file's name, which the import must therefore have given it. The
    // clock is read before the play command, so the measured time can be longer than the sound but
    // not shorter.
    const ProcessOutcome t_run = RunInstallerScript(Script(
        "  import audioClip from file \"" + t_path + "\"\n"
        "  put the milliseconds into gStart\n"
        "  play audioClip \"" + t_case.name + "\"\n"
        "  put \"playing\" && the sound\n"
        "  waitStopped\n"
        "  put \"stopped\" && gStopped\n"
        "  put \"after\" && the sound\n"));
    ASSERT_EQ(t_run.status, 0) << t_run.err;
    EXPECT_NE(t_run.out.find("playing " + std::string(t_case.name)), std::string::npos) << t_run.out;
    EXPECT_NE(t_run.out.find("after done"), std::string::npos) << t_run.out;
    // Only a lower bound, because a busy machine may deliver the message late.
    EXPECT_GE(Elapsed(t_run.out, t_case.name), t_case.milliseconds) << t_run.out;
    // All cases share one out.raw, so this exact match also needs each run to start the file
    // afresh.
    EXPECT_EQ(output(), t_case.heard);
  }
}

TEST_F(MediaCommandsTest, ALoopingSoundRepeatsUntilStopped) {
  const Bytes t_pcm = Ramp(800, 3);
  Bytes t_snd;
  Put(t_snd, ".snd");
  // Encoding 2 is signed 8-bit linear, so the 800 bytes are one pass of a tenth of a second.
  for (uint32_t t_field : {24u, 0u, 2u, 8000u, 1u}) Big32(t_snd, t_field);
  t_snd.insert(t_snd.end(), t_pcm.begin(), t_pcm.end());
  const std::string t_path = file("loop.snd", t_snd);
  // The script watches out.raw grow to 2400 bytes, three passes of 800, before it stops the sound.
  // It reads gStopped straight after "play stop" with no wait between, so playStopped has to
  // arrive while the stop command runs.
  const ProcessOutcome t_run = RunInstallerScript(Script(
      "  put the milliseconds into gStart\n"
      "  play \"" + t_path + "\" looping\n"
      "  repeat with i = 1 to 600\n"
      "    if the length of URL (\"binfile:" + m_output + "\") >= 2400 then exit repeat\n"
      "    wait 50 milliseconds with messages\n"
      "  end repeat\n"
      "  put \"still\" && the sound\n"
      "  play stop\n"
      "  put \"stopped\" && gStopped\n"
      "  put \"after\" && the sound\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_NE(t_run.out.find("still loop.snd"), std::string::npos) << t_run.out;
  EXPECT_NE(t_run.out.find("stopped loop.snd,"), std::string::npos) << t_run.out;
  EXPECT_NE(t_run.out.find("after done"), std::string::npos) << t_run.out;
  // Whole repeats of the 8-bit samples made unsigned, the last one perhaps
  // cut by the stop.
  const Bytes t_written = output();
  // Fewer than three passes would not show a loop, and on an empty file the comparison below would
  // pass without checking anything.
  ASSERT_GE(t_written.size(), 2400u);
  // The index wraps at 800, so byte 801 is compared with sample 1: 3 becomes 131 once made
  // unsigned.
  for (size_t i = 0; i < t_written.size(); i++)
    ASSERT_EQ(t_written[i], static_cast<uint8_t>(t_pcm[i % t_pcm.size()] - 128)) << i;
}

TEST_F(MediaCommandsTest, ADeviceThatCannotOpenStillEndsTheSoundOnTime) {
  // Names the "broken" entry of the configuration, which asks for hardware card 99.
  setenv("QOR_SOUND_DEVICE", "broken", 1);
  Bytes t_wave;
  Put(t_wave, "RIFF");
  Little32(t_wave, 0);
  Put(t_wave, "WAVEfmt ");
  Little32(t_wave, 16);
  // 8-bit mono at 8000 bytes a second, so the 2400 bytes of data last 300 milliseconds, the bound
  // checked below.
  t_wave.insert(t_wave.end(), {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0});
  Put(t_wave, "data");
  Little32(t_wave, 2400);
  const Bytes t_samples = Ramp(2400, 1);
  t_wave.insert(t_wave.end(), t_samples.begin(), t_samples.end());
  const std::string t_path = file("quiet.wav", t_wave);
  const ProcessOutcome t_run = RunInstallerScript(Script(
      "  put the milliseconds into gStart\n"
      "  play \"" + t_path + "\"\n"
      "  waitStopped\n"
      "  put \"stopped\" && gStopped\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_GE(Elapsed(t_run.out, "quiet.wav"), 300) << t_run.out;
  // The default device must not step in for the broken one, or its file would hold samples.
  EXPECT_TRUE(output().empty());
}

TEST_F(MediaCommandsTest, AnImportedClipIsPlayedSavedAndReadBack) {
  Bytes t_wave;
  Put(t_wave, "RIFF");
  Little32(t_wave, 0);
  Put(t_wave, "WAVEfmt ");
  Little32(t_wave, 16);
  // Two channels of 16 bits at 0x5622 = 22050 frames a second, which makes 4 bytes a frame and
  // 0x15888 = 88200 bytes a second.
  t_wave.insert(t_wave.end(), {1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0});
  Put(t_wave, "data");
  Little32(t_wave, 4000);
  const Bytes t_samples = Ramp(4000, 5);
  t_wave.insert(t_wave.end(), t_samples.begin(), t_samples.end());
  const std::string t_path = file("stereo.wav", t_wave);
  const std::string t_movie = file("intro.mov", {'m', 'o', 'o', 'v', 0, 1, 2});
  const std::string t_stack = m_folder + "/sounds.ky";
  // The stack is deleted from memory before "go" opens the saved file, so the answers after it
  // come from what was written. The clip is played and stopped before the save.
  const ProcessOutcome t_run = RunInstallerScript(Script(
      "  create stack \"Sounds\"\n"
      "  set the defaultStack to \"Sounds\"\n"
      "  import audioClip from file \"" + t_path + "\"\n"
      "  set the playLoudness of audioClip \"stereo.wav\" to 50\n"
      "  import videoClip from file \"" + t_movie + "\"\n"
      "  set the frameRate of videoClip 1 to 24\n"
      "  set the scale of videoClip 1 to 0.5\n"
      "  play audioClip 1 looping\n"
      "  play stop\n"
      "  save stack \"Sounds\" as \"" + t_stack + "\"\n"
      "  put \"saved\" && the result\n"
      "  delete stack \"Sounds\"\n"
      "  go stack \"" + t_stack + "\"\n"
      "  put the number of audioClips of stack \"Sounds\"\n"
      "  put the short name of audioClip 1 of stack \"Sounds\"\n"
      "  put the size of audioClip 1 of stack \"Sounds\"\n"
      "  put the playLoudness of audioClip 1 of stack \"Sounds\"\n"
      "  put the id of audioClip 1 of stack \"Sounds\" is an integer\n"
      "  put the short name of videoClip 1 of stack \"Sounds\" && the size of videoClip 1 of stack \"Sounds\"\n"
      "  put the frameRate of videoClip 1 of stack \"Sounds\" && the scale of videoClip 1 of stack \"Sounds\"\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  // The blank after "saved" is an empty result. The sizes are 4000, the samples without the WAVE
  // header, and 7, every byte of the movie file. The scale returns as 0.499992, so it is stored
  // with less precision than the 0.5 that was set.
  EXPECT_EQ(t_run.out, "saved \n1\nstereo.wav\n4000\n50\ntrue\nintro.mov 7\n24 0.499992\n");
}

TEST_F(MediaCommandsTest, PrepareReadiesAClipWithoutSoundingIt) {
  Bytes t_snd;
  Put(t_snd, ".snd");
  for (uint32_t t_field : {24u, 0u, 2u, 8000u, 1u}) Big32(t_snd, t_field);
  const Bytes t_pcm = Ramp(800, 3);
  t_snd.insert(t_snd.end(), t_pcm.begin(), t_pcm.end());
  const std::string t_path = file("ready.snd", t_snd);
  // The wait is three times the clip's 100 milliseconds, so had "prepare" started it, playStopped
  // would have filled gStopped by then.
  const ProcessOutcome t_run = RunInstallerScript(Script(
      "  import audioClip from file \"" + t_path + "\"\n"
      "  prepare audioClip \"ready.snd\"\n"
      "  put the sound\n"
      "  wait 300 milliseconds with messages\n"
      "  put \"heard\" && gStopped\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "done\nheard \n");
  EXPECT_TRUE(output().empty());
}

TEST_F(MediaCommandsTest, ErrorsAndResultsOfTheMediaCommands) {
  Bytes t_bad;
  Put(t_bad, "RIFF");
  Little32(t_bad, 0);
  // There is no "fmt " chunk before the data, so nothing says how to read the two samples.
  Put(t_bad, "WAVEdata");
  Little32(t_bad, 2);
  t_bad.insert(t_bad.end(), {1, 2});
  const std::string t_damaged = file("damaged.wav", t_bad);
  const std::string t_movie = file("movie.mov", {'m', 'o', 'o', 'v'});
  // Each expected text is a piece to be found in the output. In the damaged file's line the two
  // blanks after "caught" mean the error arrives with empty text while the result carries the
  // reason; a missing file sets the result without "caught" being asked for.
  const struct {
    std::string line;
    std::string expected;
  } kCases[] = {
      {"play \"" + m_folder + "/none.wav\"", "result no data in audioClip"},
      {"play \"" + t_damaged + "\"", "caught  result error reading audioClip"},
      {"play pause videoClip \"ghost\"", "result videoClip is not playing"},
      {"play video \"" + t_movie + "\"", "result could not open video player"},
      {"play videoClip \"" + m_folder + "/none.mov\"", "result no data in videoClip"},
      {"start session", "caught 749,"},
      {"stop session", "caught 749,"},
      {"stop using \"noSuchStack\"", "caught 575,"},
      {"start using \"noSuchStack\"", "caught 568,"},
      {"start editing group \"none\"", "568,"},
  };
  for (const auto &t_case : kCases) {
    SCOPED_TRACE(t_case.line);
    // Each line gets a run of its own, so the result it prints cannot be left over from the case
    // before.
    const ProcessOutcome t_run = RunInstallerScript(Script(
        "  try\n"
        "    " + t_case.line + "\n"
        "  catch e\n"
        "    put \"caught\" && e & \" \" after tOut\n"
        "  end try\n"
        "  put \"result\" && the result after tOut\n"
        "  put tOut\n"));
    ASSERT_EQ(t_run.status, 0) << t_run.err;
    EXPECT_NE(t_run.out.find(t_case.expected), std::string::npos) << t_run.out;
  }
}

TEST_F(MediaCommandsTest, StartEditingNeedsAStackThatCanChange) {
  // The group is made before the stack is locked. The same command is tried twice, so the refusal,
  // whose code 569 is the first item of the error, can be due only to cantModify.
  const ProcessOutcome t_run = RunInstallerScript(Script(
      "  create stack \"Locked\"\n"
      "  set the defaultStack to \"Locked\"\n"
      "  create button \"b\"\n"
      "  group button \"b\"\n"
      "  set the cantModify of stack \"Locked\" to true\n"
      "  try\n"
      "    start editing group 1\n"
      "  catch e\n"
      "    put item 1 of e\n"
      "  end try\n"
      "  set the cantModify of stack \"Locked\" to false\n"
      "  start editing group 1\n"
      "  put the editBackground\n"
      "  stop editing\n"
      "  put the editBackground\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "569\ntrue\nfalse\n");
}

}  // namespace
