// Serial ports: the control string of the serialControlString property and
// the set-up of a terminal device from it.
//
// The control string is a list of "key=value" words separated by blanks,
// keys and values caseless:
//   baud   a rate the terminal driver knows (110 ... 4000000)
//   parity n(one), e(ven), o(dd), m(ark), s(pace)
//   data   5, 6, 7 or 8 bits
//   stop   1, 1.5 or 2 (1.5 and 2 both ask for the long stop, as the line
//          hardware gives 1.5 bits with 5 data bits)
//   xon    on/off: software flow control both ways
//   octs   on/off: hardware flow control (RTS/CTS); "rts=hs" asks the same
//   rts    on/off/hs/tg, dtr on/off/hs: the modem lines after set-up
//   to     on/off: accepted; reads never wait here whatever it says
//   odsr, idsr  only "off": the terminal driver has no DSR flow control
// A word that is not one of these, or a value out of range, makes the whole
// string invalid.
#ifndef KY_SERVICES_SERIAL_H
#define KY_SERVICES_SERIAL_H

#include <termios.h>

#include <cstdint>

// What a control string asks for; fields not named keep the port's state.
struct KySerialSettings {
  bool hasbaud;
  uint32_t baud;
  char parity;  // 0 when not given, else 'n', 'e', 'o', 'm' or 's'
  uint8_t databits;  // 0 when not given
  uint8_t stopbits;  // 0 when not given, 1 or 2 (1.5 reads as 2)
  int8_t xon;        // -1 not given, 0 off, 1 on
  int8_t ctsflow;    // -1 not given, 0 off, 1 on
  int8_t dtr;        // -1 not given, 0 off, 1 on
  int8_t rts;        // -1 not given, 0 off, 1 on
};

bool KySerialControlParse(const char *p_control, KySerialSettings &r_settings);
// Raw mode (bytes pass unchanged, the receiver on, modem control lines
// ignored) with the settings applied; false when the rate cannot be set.
bool KySerialSettingsApply(const KySerialSettings &p_settings, struct termios &x_state);

enum KySerialSetUpStatus {
  kKySerialSetUpDone = 0,
  kKySerialSetUpStateFailed = 1,     // "SetCommState error"
  kKySerialSetUpTimeoutsFailed = 2,  // "SetCommTimeouts error"
};
// Puts the terminal into raw mode with the settings of the control string
// (null: the default string), then makes reads return at once with what
// has arrived. The error number is left as the failing call set it.
KySerialSetUpStatus KySerialPortSetUp(int p_handle, const char *p_control);

// The default serialControlString.
extern const char *const kKySerialDefaultControl;

#endif
