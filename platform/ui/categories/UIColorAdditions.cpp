/*
 * Builds colours from hex text, hex numbers and HSV values, and derives lighter or darker ones.
 * The derived colours go from RGB to HSV, have their parts scaled, and come back through
 * colorWithHSV with the alpha kept. Hue is in degrees.
 */
#include "platform/ui/categories/UIColorAdditions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace UIColorAdditions {

namespace {

int hexDigit(char c)
{
    // Knows upper case only; colorWithHexString converts its text before any digit is read.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hexadecimal number at the start of `pair` (digits up to the first other character).
unsigned readHex(std::string_view pair)
{
    unsigned n = 0;
    for (char c : pair) {
        const int d = hexDigit(c);
        // Bad digits are no error: "1G" gives 1 and "G1" gives 0.
        if (d < 0) break;
        n = n * 16 + static_cast<unsigned>(d);
    }
    return n;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

gfx::Color colorWithHexString(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (s.size() < 6) return gfx::Color::clearColor();
    if (s.starts_with("0X")) s.erase(0, 2);
    if (s.starts_with("#")) s.erase(0, 1);
    // Checked again now that the prefix is gone: "0x1234" passes the first test but has four
    // digits left, so it gives the clear colour. "#FF8000" leaves three pairs, 255, 128 and 0.
    if (s.size() != 6) return gfx::Color::clearColor();
    const std::string_view v(s);
    return gfx::Color::fromHex((readHex(v.substr(0, 2)) << 16) | (readHex(v.substr(2, 2)) << 8) |
                               readHex(v.substr(4, 2)));
}

gfx::Color colorWithHex(std::uint32_t hex) { return gfx::Color::fromHex(hex); }

void RGBtoHSV(float r, float g, float b, float* h, float* s, float* v)
{
    const float mn = std::min({r, g, b});
    const float mx = std::max({r, g, b});
    *v = mx;
    const float delta = mx - mn;
    // Black gets hue -1. HSVtoRGB returns early on zero saturation, so that hue never reaches its
    // sector arithmetic.
    if (mx == 0) {
        *s = 0;
        *h = -1;
        return;
    }
    *s = delta / mx;
    if (delta == 0) {
        *h = 0;  // a grey has no hue; 0 rather than the quotient's NaN
        return;
    }
    if (r == mx) {
        *h = (g - b) / delta;
    } else if (g == mx) {
        *h = 2 + (b - r) / delta;
    } else {
        *h = 4 + (r - g) / delta;
    }
    *h *= 60;
    // Hues just below red come out negative: (1, 0, 0.5) gives -0.5, then -30, then 330.
    if (*h < 0) *h += 360;
}

void HSVtoRGB(float* r, float* g, float* b, float h, float s, float v)
{
    if (s == 0) {
        *r = *g = *b = v;
        return;
    }
    h /= 60;
    // The 60-degree sector, 0 to 5 for a hue from 0 up to but not including 360, with f the
    // position inside it. Hue 30 with s and v at 1 gives i = 0, f = 0.5, t = 0.5 and p = 0, so (1,
    // 0.5, 0).
    const int i = static_cast<int>(std::floor(h));
    const float f = h - static_cast<float>(i);
    const float p = v * (1 - s);
    const float q = v * (1 - s * f);
    const float t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: *r = v; *g = t; *b = p; break;
    case 1: *r = q; *g = v; *b = p; break;
    case 2: *r = p; *g = v; *b = t; break;
    case 3: *r = p; *g = q; *b = v; break;
    case 4: *r = t; *g = p; *b = v; break;
    default: *r = v; *g = p; *b = q; break;
    }
}

gfx::Color colorWithHSV(float h, float s, float v, float alpha)
{
    float r = 0, g = 0, b = 0;
    HSVtoRGB(&r, &g, &b, h, s, v);
    return gfx::Color::rgb(r, g, b, alpha);
}

namespace {

struct Hsv {
    float h = 0, s = 0, v = 0;
};

Hsv toHSV(const gfx::Color& c)
{
    Hsv hsv;
    RGBtoHSV(static_cast<float>(c.red()), static_cast<float>(c.green()), static_cast<float>(c.blue()), &hsv.h,
             &hsv.s, &hsv.v);
    return hsv;
}

}  // namespace

gfx::Color multiplyHue(const gfx::Color& color, float hd, float sd, float vd)
{
    const Hsv hsv = toHSV(color);
    return colorWithHSV(hsv.h * hd, hsv.s * sd, hsv.v * vd, static_cast<float>(color.alpha()));
}

// Less saturation and more value: (0.5, 0, 0) becomes s = 0.4, v = 0.6, so (0.6, 0.36, 0.36).
gfx::Color highlight(const gfx::Color& color) { return multiplyHue(color, 1, 0.4f, 1.2f); }
gfx::Color shadow(const gfx::Color& color) { return multiplyHue(color, 1, 0.6f, 0.6f); }

// Gives -1 for black and 0 for other greys.
float hue(const gfx::Color& color) { return toHSV(color).h; }
float saturation(const gfx::Color& color) { return toHSV(color).s; }
float value(const gfx::Color& color) { return toHSV(color).v; }

}  // namespace UIColorAdditions
