/*
 * Makes colours from components, greys and hex values and turns them back into hex; incoming
 * components pass through clamp01 on the way, so each rounded byte in hex() stays within its own
 * eight bits.
 */
#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {

// NaN is tested first because std::clamp would hand it back unchanged.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Color Color::rgb(double red, double green, double blue, double alpha)
{
    return Color(clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha));
}

Color Color::white(double w, double alpha) { return rgb(w, w, w, alpha); }

Color Color::fromHex(std::uint32_t v)
{
    return rgb(((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0);
}

std::optional<Color> Color::fromHexString(std::string_view text)
{
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    if (text.size() == 6) return fromHex(v);
    // With eight digits the alpha is the low byte: "11223380" gives colour 0x112233 and alpha 128
    // / 255, about 0.502.
    return fromHex(v >> 8).withAlpha((v & 0xff) / 255.0);
}

Color Color::withAlpha(double alpha) const { return Color(r_, g_, b_, clamp01(alpha)); }

std::uint32_t Color::hex() const
{
    // Rounds to nearest: 0.5 becomes 127.5 and then 128.
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    return (byte(r_) << 16) | (byte(g_) << 8) | byte(b_);
}

}  // namespace gfx
