// One sound device that plays one PCM buffer at a time: our stand-in for a
// wave output device, over ALSA.
//
// The caller's samples are sent by a writer thread of the output's own;
// the main thread starts, polls and stops it. Ownership and threads:
// - the samples are borrowed from start until stop returns; the caller
//   keeps them unchanged and alive for that long;
// - the writer thread alone touches the PCM handle between start and stop;
//   stop joins it before the handle is closed, so the handle is closed
//   once, on the main thread;
// - the done flag is written by the writer (release) and read by the poll
//   (acquire); a looping buffer is never done, only stopped;
// - the writer does not run ahead of the wall clock by more than a fraction
//   of a second, so a device that takes data faster than it plays (a file
//   or a null device) still receives a loop at the rate it is heard;
// - the gain (65536 is unity) scales the samples as they are sent; a new
//   gain applies from the next block of about a tenth of a second.
//
// The device is the PCM named by QOR_SOUND_DEVICE, else "default".
#ifndef KY_PLATFORM_HOST_PCM_OUTPUT_H
#define KY_PLATFORM_HOST_PCM_OUTPUT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

struct _snd_pcm;

struct KyPcmFormat {
  uint16_t channels;
  uint32_t rate;
  // 1 unsigned 8-bit; 2, 3 and 4 signed little-endian.
  uint16_t sample_bytes;
};

class KyPcmOutput {
 public:
  static constexpr uint32_t kUnityGain = 65536;

  KyPcmOutput() = default;
  KyPcmOutput(const KyPcmOutput &) = delete;
  KyPcmOutput &operator=(const KyPcmOutput &) = delete;
  ~KyPcmOutput() { stop(); }

  // Opens the device and starts sending; false (nothing open) when the
  // device or the format is refused.
  bool start(const KyPcmFormat &p_format, const uint8_t *p_samples, size_t p_size, bool p_looping,
             uint32_t p_gain);
  bool isopen() const { return m_pcm != nullptr; }
  // Every byte was sent and the device drained (never while looping).
  bool isdone() const { return m_done.load(std::memory_order_acquire); }
  // Ends the sound at once and closes the device; nothing when none is open.
  void stop();
  void setgain(uint32_t p_gain) { m_gain.store(p_gain, std::memory_order_relaxed); }

  // The device name in use: QOR_SOUND_DEVICE or "default".
  static const char *devicename();

 private:
  void run();
  bool sendscaled(const uint8_t *p_bytes, size_t p_frames, uint32_t p_gain);
  bool sendframes(const uint8_t *p_bytes, size_t p_frames);

  _snd_pcm *m_pcm = nullptr;
  std::thread m_writer;
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_stop{false};
  KyPcmFormat m_format = {1, 8000, 1};
  const uint8_t *m_samples = nullptr;
  size_t m_size = 0;
  bool m_looping = false;
  std::atomic<uint32_t> m_gain{kUnityGain};
};

#endif
