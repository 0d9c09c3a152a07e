// Writes a picture as an 8-bit RGB PNG, for tests that keep what they drew
// for a person to look at.
#ifndef KY_TESTS_SUPPORT_PNG_WRITE_H
#define KY_TESTS_SUPPORT_PNG_WRITE_H

#include <cstdint>
#include <functional>

// p_pixel answers 0xRRGGBB for each point; false when the file could not be
// written.
bool KyWriteRgbPng(const char *p_path, uint32_t p_width, uint32_t p_height,
                   const std::function<uint32_t(uint32_t p_x, uint32_t p_y)> &p_pixel);

#endif
