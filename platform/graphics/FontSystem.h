#pragma once

// The process's text machinery: one fontconfig configuration (the pinned font set), one Pango
// font map and one measuring context. Internal to the drawing layer: Font and Text use it, no
// one else includes Pango.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoLayout PangoLayout;

namespace gfx {

class FontSystem {
public:
    // The single instance, set up on first use: loads "fonts/fonts.conf" from the main bundle
    // (else the copy of that file built into the program) as the process's fontconfig
    // configuration, then makes the Pango font map at 72 dpi (a font size in points is that many
    // pixels at scale 1) with metrics unhinted, so that widths are linear in the size and
    // additive; outlines get light vertical hinting only.
    static FontSystem& instance();

    // Pango is not thread-safe: hold this while using context() or any layout made from it.
    std::mutex& mutex() { return mutex_; }
    PangoContext* context() const { return context_; }
    PangoFontMap* fontMap() const { return fontMap_; }

    // Calls `visit` with the line number, the byte index in the layout's text and the advance in
    // points of every glyph cluster of the layout, line by line. Summing the advances of a
    // range of clusters gives the range's width on its line, so the parts of a line add up to
    // the line. Call with the lock held.
    static void forEachCluster(PangoLayout* layout,
                               const std::function<void(std::size_t line, std::size_t index, double advance)>& visit);

    // The configuration file that was loaded; empty when the built-in one is in use.
    const std::filesystem::path& configFile() const { return configFile_; }
    // The family every font resolves to.
    static constexpr const char* kFamily = "WenQuanYi Micro Hei";

private:
    FontSystem();

    std::mutex mutex_;
    PangoFontMap* fontMap_ = nullptr;
    PangoContext* context_ = nullptr;
    std::filesystem::path configFile_;
};

}  // namespace gfx
