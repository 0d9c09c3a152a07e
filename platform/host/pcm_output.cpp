/*
 * Plays one PCM buffer through ALSA from a writer thread. Starting opens and configures the
 * device, notes the borrowed samples and launches the thread, which sends the buffer in chunks,
 * paced by the steady clock and scaled when the gain is not unity, until the data ends, a write
 * fails or a stop is asked. Three atomics link the threads: stop and gain go to the writer, done
 * comes back.
 */
#include "platform/host/pcm_output.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Frames sent in one write, and how far ahead of the clock the writer may be.
constexpr size_t kChunkFrames = 4096;
constexpr double kLeadSeconds = 0.25;
constexpr unsigned kLatencyMicroseconds = 200000;

// ALSA reports refused devices on standard error by default; a refused
// device is an answer here, not a message for the user.
void QuietErrors(const char *, int, const char *, int, const char *, ...) {}

snd_pcm_format_t AlsaFormat(uint16_t p_sample_bytes) {
  switch (p_sample_bytes) {
    case 1: return SND_PCM_FORMAT_U8;
    case 2: return SND_PCM_FORMAT_S16_LE;
    case 3: return SND_PCM_FORMAT_S24_3LE;
    case 4: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

// Widens a sample to a signed number centred on zero, so that a gain is a plain multiplication.
// Unsigned 8-bit samples have their midpoint of 128 moved to 0; WriteSample moves it back.
int32_t ReadSample(const uint8_t *p_bytes, uint16_t p_size) {
  switch (p_size) {
    case 1: return static_cast<int32_t>(p_bytes[0]) - 128;
    case 2: return static_cast<int16_t>(p_bytes[0] | (p_bytes[1] << 8));
    // Shifting the 24 bits to the top and back copies the sign down: FF FF FF becomes FFFFFF00 and
    // then -1.
    case 3: return static_cast<int32_t>(static_cast<uint32_t>(p_bytes[0] | (p_bytes[1] << 8) | (p_bytes[2] << 16)) << 8) >> 8;
    default:
      return static_cast<int32_t>(static_cast<uint32_t>(p_bytes[0]) | (static_cast<uint32_t>(p_bytes[1]) << 8) |
                                  (static_cast<uint32_t>(p_bytes[2]) << 16) | (static_cast<uint32_t>(p_bytes[3]) << 24));
  }
}

void WriteSample(uint8_t *p_bytes, uint16_t p_size, int32_t p_value) {
  const uint32_t t_value = static_cast<uint32_t>(p_size == 1 ? p_value + 128 : p_value);
  for (uint16_t i = 0; i < p_size; i++) p_bytes[i] = static_cast<uint8_t>(t_value >> (8 * i));
}

}  // namespace

const char *KyPcmOutput::devicename() {
  const char *t_name = getenv("QOR_SOUND_DEVICE");
  return t_name != nullptr && *t_name != '\0' ? t_name : "default";
}

bool KyPcmOutput::start(const KyPcmFormat &p_format, const uint8_t *p_samples, size_t p_size, bool p_looping,
                        uint32_t p_gain) {
  // An earlier writer must be joined first, since assigning to a std::thread that is still
  // joinable ends the program.
  stop();
  const snd_pcm_format_t t_format = AlsaFormat(p_format.sample_bytes);
  if (t_format == SND_PCM_FORMAT_UNKNOWN || p_format.channels == 0 || p_format.rate == 0) return false;
  // The ALSA error handler is global to the process, so setting it once is enough.
  static bool s_quiet = false;
  if (!s_quiet) {
    snd_lib_error_set_handler(QuietErrors);
    s_quiet = true;
  }
  snd_pcm_t *t_pcm = nullptr;
  if (snd_pcm_open(&t_pcm, devicename(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  // The 1 allows ALSA to resample in software, so a rate the hardware lacks need not be refused.
  if (snd_pcm_set_params(t_pcm, t_format, SND_PCM_ACCESS_RW_INTERLEAVED, p_format.channels, p_format.rate, 1,
                         kLatencyMicroseconds) < 0) {
    snd_pcm_close(t_pcm);
    return false;
  }
  m_pcm = t_pcm;
  m_format = p_format;
  m_samples = p_samples;
  m_size = p_size;
  m_looping = p_looping;
  // Relaxed stores suffice here: creating the thread below makes everything written before it
  // visible to the writer.
  m_gain.store(p_gain, std::memory_order_relaxed);
  m_done.store(false, std::memory_order_relaxed);
  m_stop.store(false, std::memory_order_relaxed);
  m_writer = std::thread([this] { run(); });
  return true;
}

void KyPcmOutput::stop() {
  if (m_pcm == nullptr) return;
  m_stop.store(true, std::memory_order_release);
  if (m_writer.joinable()) m_writer.join();
  snd_pcm_close(m_pcm);
  m_pcm = nullptr;
  m_samples = nullptr;
  m_size = 0;
}

// Writer thread.
void KyPcmOutput::run() {
  const size_t t_frame_bytes = static_cast<size_t>(m_format.channels) * m_format.sample_bytes;
  // Only whole frames are sent: with 2 channels of 2 bytes, 1003 bytes give 250 frames and the
  // last 3 bytes are left out.
  const size_t t_frames = t_frame_bytes != 0 ? m_size / t_frame_bytes : 0;
  const auto t_began = std::chrono::steady_clock::now();
  // Runs on across the passes of a looping buffer, so the pace does not start afresh at each
  // repeat.
  uint64_t t_sent = 0;
  bool t_failed = false;
  do {
    for (size_t t_at = 0; t_at < t_frames && !t_failed; t_at += kChunkFrames) {
      if (m_stop.load(std::memory_order_acquire)) break;
      // Keep pace with what has been heard.
      const double t_ahead = static_cast<double>(t_sent) / m_format.rate -
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - t_began).count();
      // At 8000 frames a second a chunk lasts 0.512 s. If the device takes it at once, the writer
      // is 0.512 s ahead and sleeps about 0.262 s.
      if (t_ahead > kLeadSeconds)
        std::this_thread::sleep_for(std::chrono::duration<double>(t_ahead - kLeadSeconds));
      const size_t t_count = t_frames - t_at < kChunkFrames ? t_frames - t_at : kChunkFrames;
      const uint8_t *t_bytes = m_samples + t_at * t_frame_bytes;
      const uint32_t t_gain = m_gain.load(std::memory_order_relaxed);
      t_failed = !(t_gain == kUnityGain ? sendframes(t_bytes, t_count) : sendscaled(t_bytes, t_count, t_gain));
      t_sent += t_count;
    }
  } while (m_looping && t_frames != 0 && !t_failed && !m_stop.load(std::memory_order_acquire));
  // Drop discards what the device still holds, so a stopped sound is cut off; drain waits until
  // the rest has been played.
  if (m_stop.load(std::memory_order_acquire))
    snd_pcm_drop(m_pcm);
  else
    snd_pcm_drain(m_pcm);
  // Set on each way out of the loop, also after a failed write, so a poll does not wait for a
  // sound that has ended early.
  m_done.store(true, std::memory_order_release);
}

bool KyPcmOutput::sendscaled(const uint8_t *p_bytes, size_t p_frames, uint32_t p_gain) {
  const size_t t_samples = p_frames * m_format.channels;
  const uint16_t t_size = m_format.sample_bytes;
  std::vector<uint8_t> t_scaled(t_samples * t_size);
  for (size_t i = 0; i < t_samples; i++) {
    // The product needs 64 bits for wide samples. A gain of 32768 turns a sample of 1000 into 500.
    const int64_t t_value = static_cast<int64_t>(ReadSample(p_bytes + i * t_size, t_size)) * p_gain;
    WriteSample(t_scaled.data() + i * t_size, t_size, static_cast<int32_t>(t_value / static_cast<int64_t>(kUnityGain)));
  }
  return sendframes(t_scaled.data(), p_frames);
}

bool KyPcmOutput::sendframes(const uint8_t *p_bytes, size_t p_frames) {
  const size_t t_frame_bytes = static_cast<size_t>(m_format.channels) * m_format.sample_bytes;
  while (p_frames != 0) {
    // A stop answers true, since false means that the device failed; run looks at the flag itself.
    if (m_stop.load(std::memory_order_acquire)) return true;
    const snd_pcm_sframes_t t_written = snd_pcm_writei(m_pcm, p_bytes, p_frames);
    if (t_written < 0) {
      // An underrun or a suspend is recovered; anything else ends the sound.
      if (snd_pcm_recover(m_pcm, static_cast<int>(t_written), 1) < 0) return false;
      continue;
    }
    p_bytes += static_cast<size_t>(t_written) * t_frame_bytes;
    p_frames -= static_cast<size_t>(t_written);
  }
  return true;
}
