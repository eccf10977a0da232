#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gfx {

// An sRGB colour with alpha, each component in [0, 1] (clamped when made). Plain value, safe on
// any thread.
class Color {
public:
    // Opaque black.
    constexpr Color() = default;

    static Color rgb(double red, double green, double blue, double alpha = 1.0);
    // A grey: `white` 0 is black, 1 is white.
    static Color white(double white, double alpha = 1.0);
    // The opaque colour 0xRRGGBB (higher bits ignored).
    static Color fromHex(std::uint32_t rgb);
    // "RRGGBB" or "#RRGGBB" (either case) as an opaque colour, "RRGGBBAA" or "#RRGGBBAA" with
    // alpha; nullopt for anything else.
    static std::optional<Color> fromHexString(std::string_view text);

    // The toolkit's named colours.
    static Color blackColor() { return white(0); }
    static Color darkGrayColor() { return white(1.0 / 3); }
    static Color grayColor() { return white(0.5); }
    static Color lightGrayColor() { return white(2.0 / 3); }
    static Color whiteColor() { return white(1); }
    static Color clearColor() { return white(0, 0); }
    static Color redColor() { return rgb(1, 0, 0); }
    static Color greenColor() { return rgb(0, 1, 0); }
    static Color blueColor() { return rgb(0, 0, 1); }
    static Color cyanColor() { return rgb(0, 1, 1); }
    static Color yellowColor() { return rgb(1, 1, 0); }
    static Color magentaColor() { return rgb(1, 0, 1); }
    static Color orangeColor() { return rgb(1, 0.5, 0); }
    static Color purpleColor() { return rgb(0.5, 0, 0.5); }
    static Color brownColor() { return rgb(0.6, 0.4, 0.2); }

    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }

    // The same colour with another alpha.
    Color withAlpha(double alpha) const;
    // 0xRRGGBB of the rounded components.
    std::uint32_t hex() const;

    friend bool operator==(const Color&, const Color&) = default;

private:
    constexpr Color(double r, double g, double b, double a) : r_(r), g_(g), b_(b), a_(a) {}

    double r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};

}  // namespace gfx
