#pragma once

#include <cstdint>
#include <string_view>

#include "platform/graphics/Color.h"

// Colours from hexadecimal texts and values, and HSV arithmetic on colours. Any thread.
namespace UIColorAdditions {

// The screens' main way to make colours: white space and line ends trimmed, upper-cased,
// then a leading "0X" and a leading "#" removed in turn; exactly six hexadecimal digits give
// RRGGBB with alpha 1, anything else (fewer than six characters first) the clear colour. A
// pair with a character that is not a hexadecimal digit reads the digits before it (none: 0).
gfx::Color colorWithHexString(std::string_view text);
// Red from bits 16-23, green 8-15, blue 0-7, each over 255; alpha 1.
gfx::Color colorWithHex(std::uint32_t hex);
// From hue in degrees (0...360), saturation and value (0...1), by HSVtoRGB.
gfx::Color colorWithHSV(float hue, float saturation, float value, float alpha);
// The colour with its hue, saturation and value multiplied by the factors (alpha kept).
gfx::Color multiplyHue(const gfx::Color& color, float hue, float saturation, float value);
gfx::Color highlight(const gfx::Color& color);  // multiplyHue 1, 0.4, 1.2
gfx::Color shadow(const gfx::Color& color);     // multiplyHue 1, 0.6, 0.6
float hue(const gfx::Color& color);
float saturation(const gfx::Color& color);
float value(const gfx::Color& color);

// The hexcone conversions in single precision. Black gives saturation 0 and hue -1; another
// grey (no spread between the components) gives saturation 0 and hue 0.
void RGBtoHSV(float r, float g, float b, float* h, float* s, float* v);
// Saturation 0 gives grey at the value; otherwise the sector is floor(hue / 60).
void HSVtoRGB(float* r, float* g, float* b, float h, float s, float v);

}  // namespace UIColorAdditions
