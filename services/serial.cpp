/*
 * Turns a text control string into terminal settings and puts an open terminal device into raw
 * mode with them. Parsing and applying are separate steps that share no state: the parser fills a
 * KySerialSettings, and the apply step edits a termios in memory without touching a device. The
 * set-up function joins them, reading the device state, changing it and writing it back, then
 * raising or dropping modem lines and finally making reads return at once. The string is parsed in
 * full before the device is touched, so a malformed one changes nothing on the port.
 */
#include "services/serial.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "core/string_slice.h"

// Names neither dtr nor rts, so a port set up from it gets no modem line calls.
const char *const kKySerialDefaultControl = "baud=9600 parity=N data=8 stop=1";

namespace {

struct BaudRow {
  uint32_t rate;
  speed_t code;
};

// The B constants are driver codes that need not equal the rate, so a number has to be looked up
// here. A rate missing from the table is refused by the parser.
const BaudRow kBaudRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Leaves r_code untouched when the rate is unknown, so a caller's preset value survives.
bool BaudCode(uint32_t p_rate, speed_t &r_code) {
  for (const BaudRow &t_row : kBaudRates) {
    if (t_row.rate == p_rate) {
      r_code = t_row.code;
      return true;
    }
  }
  return false;
}

bool IsBlank(char p_char) { return p_char == ' ' || p_char == '\t' || p_char == '\r' || p_char == '\n'; }

// The lengths are compared first because p_chars is a slice of the control string with no
// terminator of its own; this also stops a prefix such as "dat" from matching "data".
bool Equals(const char *p_chars, uint32_t p_length, const char *p_word) {
  uint32_t t_length = static_cast<uint32_t>(strlen(p_word));
  return t_length == p_length && KyMemoryCompareCaseless(p_chars, p_word, p_length) == 0;
}

// Accepts digits only, with no sign or blank. Nine digits give at most 999999999, which fits in 32
// bits, whereas ten could overflow. r_value is written only on success.
bool ParseDecimal(const char *p_chars, uint32_t p_length, uint32_t &r_value) {
  if (p_length == 0 || p_length > 9) return false;
  uint32_t t_value = 0;
  for (uint32_t i = 0; i < p_length; i++) {
    if (p_chars[i] < '0' || p_chars[i] > '9') return false;
    t_value = t_value * 10 + static_cast<uint32_t>(p_chars[i] - '0');
  }
  r_value = t_value;
  return true;
}

// on, off, and for the modem lines hs (handshake) and tg (toggle).
bool ParseSwitch(const char *p_value, uint32_t p_length, bool p_line, bool p_rts, KySerialSettings &x_settings,
                 int8_t &r_switch) {
  if (Equals(p_value, p_length, "on")) {
    r_switch = 1;
    return true;
  }
  if (Equals(p_value, p_length, "off")) {
    r_switch = 0;
    return true;
  }
  if (!p_line) return false;
  if (Equals(p_value, p_length, "hs")) {
    // RTS handshaking is the driver's RTS/CTS flow control; DTR handshaking
    // has no driver counterpart, so the line is simply raised.
    if (p_rts) x_settings.ctsflow = 1;
    // Stored just as "on" is, so the set-up raises the line.
    r_switch = 1;
    return true;
  }
  if (p_rts && Equals(p_value, p_length, "tg")) {
    r_switch = 1;
    return true;
  }
  return false;
}

// Handles one word, writing into settings the parser still holds privately. A repeated key
// overwrites the earlier value, so order matters: "octs=off rts=hs" ends with ctsflow 1, "rts=hs
// octs=off" with 0.
bool ParseWord(const char *p_key, uint32_t p_key_length, const char *p_value, uint32_t p_value_length,
               KySerialSettings &x_settings) {
  uint32_t t_number;
  if (Equals(p_key, p_key_length, "baud")) {
    speed_t t_code;
    if (!ParseDecimal(p_value, p_value_length, t_number) || !BaudCode(t_number, t_code)) return false;
    x_settings.hasbaud = true;
    x_settings.baud = t_number;
    return true;
  }
  if (Equals(p_key, p_key_length, "parity")) {
    if (p_value_length != 1) return false;
    // Adding 32 lowers an ASCII capital: 'E' is 69 and becomes 101, 'e'.
    char t_parity = p_value[0] >= 'A' && p_value[0] <= 'Z' ? static_cast<char>(p_value[0] + 32) : p_value[0];
    // strchr would also match a zero byte, but a word ends before the terminator, so none arrives
    // here.
    if (strchr("neoms", t_parity) == nullptr) return false;
    x_settings.parity = t_parity;
    return true;
  }
  if (Equals(p_key, p_key_length, "data")) {
    if (!ParseDecimal(p_value, p_value_length, t_number) || t_number < 5 || t_number > 8) return false;
    x_settings.databits = static_cast<uint8_t>(t_number);
    return true;
  }
  if (Equals(p_key, p_key_length, "stop")) {
    if (Equals(p_value, p_value_length, "1")) {
      x_settings.stopbits = 1;
      return true;
    }
    if (Equals(p_value, p_value_length, "2") || Equals(p_value, p_value_length, "1.5")) {
      x_settings.stopbits = 2;
      return true;
    }
    return false;
  }
  if (Equals(p_key, p_key_length, "xon")) return ParseSwitch(p_value, p_value_length, false, false, x_settings, x_settings.xon);
  if (Equals(p_key, p_key_length, "octs"))
    return ParseSwitch(p_value, p_value_length, false, false, x_settings, x_settings.ctsflow);
  if (Equals(p_key, p_key_length, "dtr")) return ParseSwitch(p_value, p_value_length, true, false, x_settings, x_settings.dtr);
  if (Equals(p_key, p_key_length, "rts")) return ParseSwitch(p_value, p_value_length, true, true, x_settings, x_settings.rts);
  if (Equals(p_key, p_key_length, "to")) {
    // The value is checked and then dropped, so "to=maybe" still makes the string invalid.
    int8_t t_ignored;
    return ParseSwitch(p_value, p_value_length, false, false, x_settings, t_ignored);
  }
  if (Equals(p_key, p_key_length, "odsr") || Equals(p_key, p_key_length, "idsr"))
    return Equals(p_value, p_value_length, "off");
  return false;
}

}  // namespace

// Null or blank text is valid and yields settings with nothing given. r_settings is written only
// when every word was accepted.
bool KySerialControlParse(const char *p_control, KySerialSettings &r_settings) {
  KySerialSettings t_settings;
  memset(&t_settings, 0, sizeof(t_settings));
  // Zero means "off" for these four, so "not given" needs its own value.
  t_settings.xon = t_settings.ctsflow = t_settings.dtr = t_settings.rts = -1;
  const char *t_cursor = p_control != nullptr ? p_control : "";
  for (;;) {
    while (IsBlank(*t_cursor)) t_cursor++;
    if (*t_cursor == '\0') break;
    const char *t_word = t_cursor;
    while (*t_cursor != '\0' && !IsBlank(*t_cursor)) t_cursor++;
    // Splits at the first '='. For "data=8" the key length is 4 and the value length 6 - 4 - 1 =
    // 1. Blanks around the sign fail, since "baud" alone has no '='.
    const char *t_equals = static_cast<const char *>(memchr(t_word, '=', static_cast<size_t>(t_cursor - t_word)));
    if (t_equals == nullptr) return false;
    uint32_t t_key_length = static_cast<uint32_t>(t_equals - t_word);
    uint32_t t_value_length = static_cast<uint32_t>(t_cursor - t_equals - 1);
    if (!ParseWord(t_word, t_key_length, t_equals + 1, t_value_length, t_settings)) return false;
  }
  r_settings = t_settings;
  return true;
}

bool KySerialSettingsApply(const KySerialSettings &p_settings, struct termios &x_state) {
  // Bytes pass unchanged: no line editing, echo, signals or translation.
  cfmakeraw(&x_state);
  // Raw mode must come before the settings below: cfmakeraw selects eight data bits and clears
  // PARENB and IXON, which would undo them.
  x_state.c_cflag |= CLOCAL | CREAD;
  if (p_settings.hasbaud) {
    speed_t t_code = B9600;
    BaudCode(p_settings.baud, t_code);
    if (cfsetispeed(&x_state, t_code) != 0 || cfsetospeed(&x_state, t_code) != 0)
      return false;
  }
  if (p_settings.databits != 0) {
    static const tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    // Needs databits within 5 to 8, as the parser ensures; 8 picks index 3, CS8. The old size bits
    // are cleared first because CSIZE is a multi-bit field.
    x_state.c_cflag = (x_state.c_cflag & ~CSIZE) | kSizes[p_settings.databits - 5];
  }
  // With CMSPAR set the parity bit is constant, and PARODD chooses mark (set) or space (clear).
  // Each case therefore settles all three flags, whatever the port had before.
  switch (p_settings.parity) {
    case 'n':
      x_state.c_cflag &= ~(PARENB | PARODD | CMSPAR);
      break;
    case 'e':
      x_state.c_cflag = (x_state.c_cflag & ~(PARODD | CMSPAR)) | PARENB;
      break;
    case 'o':
      x_state.c_cflag = (x_state.c_cflag & ~CMSPAR) | PARENB | PARODD;
      break;
    case 'm':
      x_state.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 's':
      x_state.c_cflag = (x_state.c_cflag & ~PARODD) | PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (p_settings.stopbits == 1) x_state.c_cflag &= ~CSTOPB;
  if (p_settings.stopbits == 2) x_state.c_cflag |= CSTOPB;
  if (p_settings.xon == 1) x_state.c_iflag |= IXON | IXOFF;
  if (p_settings.xon == 0) x_state.c_iflag &= ~(IXON | IXOFF);
  if (p_settings.ctsflow == 1) x_state.c_cflag |= CRTSCTS;
  if (p_settings.ctsflow == 0) x_state.c_cflag &= ~CRTSCTS;
  return true;
}

KySerialSetUpStatus KySerialPortSetUp(int p_handle, const char *p_control) {
  KySerialSettings t_settings;
  if (!KySerialControlParse(p_control != nullptr ? p_control : kKySerialDefaultControl, t_settings)) {
    // Parsing sets no error number, so one is supplied for callers that read errno after a
    // failure.
    errno = EINVAL;
    return kKySerialSetUpStateFailed;
  }
  struct termios t_state;
  if (tcgetattr(p_handle, &t_state) != 0) return kKySerialSetUpStateFailed;

  if (!KySerialSettingsApply(t_settings, t_state)) return kKySerialSetUpStateFailed;
  if (tcsetattr(p_handle, TCSANOW, &t_state) != 0) return kKySerialSetUpStateFailed;

  // Modem lines are best effort: a port without them (a pseudo-terminal, a
  // bare three-wire adapter) still works.
  int t_lines = 0;
  if (t_settings.dtr != -1) t_lines |= TIOCM_DTR;
  if (t_settings.rts != -1) t_lines |= TIOCM_RTS;
  if (t_lines != 0) {
    // TIOCMBIS and TIOCMBIC change just the bits passed, so a line not named keeps its level.
    // "dtr=on rts=off" gives t_raise DTR and t_drop RTS.
    int t_raise = 0, t_drop = 0;
    if (t_settings.dtr == 1) t_raise |= TIOCM_DTR;
    if (t_settings.dtr == 0) t_drop |= TIOCM_DTR;
    if (t_settings.rts == 1) t_raise |= TIOCM_RTS;
    if (t_settings.rts == 0) t_drop |= TIOCM_RTS;
    // Keeps a failed modem line call, which is ignored, from showing up in errno.
    int t_saved = errno;
    if (t_raise != 0) ioctl(p_handle, TIOCMBIS, &t_raise);
    if (t_drop != 0) ioctl(p_handle, TIOCMBIC, &t_drop);
    errno = t_saved;
  }

  // Reads take what has arrived and never wait.
  if (tcgetattr(p_handle, &t_state) != 0) return kKySerialSetUpTimeoutsFailed;
  // With both at zero, read returns 0 when nothing has arrived. A failure in this last stage has
  // its own status, and the line settings are already in force by then.
  t_state.c_cc[VMIN] = 0;
  t_state.c_cc[VTIME] = 0;
  if (tcsetattr(p_handle, TCSANOW, &t_state) != 0) return kKySerialSetUpTimeoutsFailed;
  return kKySerialSetUpDone;
}
