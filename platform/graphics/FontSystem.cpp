#include "platform/graphics/FontSystem.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/BuiltInFontsConf.h"

// The font machinery lives as long as the process, and fontconfig stores its patterns with
// offset-encoded pointers the leak checker cannot follow, so their caches would be reported as
// leaks at exit; sanitizer builds tell the checker so (GCC says it builds with the address
// sanitizer through __SANITIZE_ADDRESS__, clang, which builds the fuzz harnesses, through
// __has_feature).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_FONTS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KV_FONTS_UNDER_ASAN)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\n";
}
#endif
// Pango matches fonts on a thread of its own and hands the result over through GLib's locks,
// which ThreadSanitizer cannot see inside the uninstrumented libraries: what they share among
// themselves is theirs to guard.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libglib-2.0.so\nrace:libfontconfig.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\n"
           "race:libpangocairo-1.0.so\n";
}
#endif

namespace gfx {

namespace {

// Our own configuration: the file in the bundle when there is one, else the copy of it built
// into the program (the same folders and the same bold, italic and emoji rules).
FcConfig* loadConfig(std::filesystem::path* loadedFrom)
{
    FcConfig* config = FcConfigCreate();
    bool loaded = false;
    if (auto path = ns::Bundle::mainBundle()->pathForResource("fonts.conf", {}, "fonts")) {
        if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path->c_str()), FcTrue)) {
            *loadedFrom = *path;
            loaded = true;
        } else {
            FcConfigDestroy(config);
            config = FcConfigCreate();
        }
    }
    if (!loaded) FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kBuiltInFontsConf), FcTrue);
    FcConfigBuildFonts(config);
    return config;
}

}  // namespace

FontSystem& FontSystem::instance()
{
    static FontSystem* system = new FontSystem();  // lives for the whole process
    return *system;
}

FontSystem::FontSystem()
{
    // The font map reads the current configuration, so ours is made current before it exists.
    FcConfig* config = loadConfig(&configFile_);
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current-configuration slot keeps its own reference

    fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!fontMap_) fontMap_ = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap_), 72.0);
    context_ = pango_font_map_create_context(fontMap_);

    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    // Light hinting fits horizontal stems and the baseline to the pixel grid (vertically only),
    // so small text and CJK strokes are crisp; with metrics unhinted, widths do not change.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    PangoLanguage* language = pango_language_from_string("zh-cn");
    pango_context_set_language(context_, language);
}

void FontSystem::forEachCluster(PangoLayout* layout,
                                const std::function<void(std::size_t, std::size_t, double)>& visit)
{
    // The glyph strings are read directly: each glyph's advance goes to the cluster its log
    // cluster names (a cluster of several glyphs is visited once per glyph). Asking the layout's
    // iterator for every cluster's extents would cost several times the shaping itself.
    std::size_t lineNumber = 0;
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next, ++lineNumber) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        for (GSList* r = line->runs; r; r = r->next) {
            auto* run = static_cast<PangoGlyphItem*>(r->data);
            const PangoGlyphString* glyphs = run->glyphs;
            const int offset = run->item->offset;
            for (int i = 0; i < glyphs->num_glyphs; ++i) {
                visit(lineNumber, static_cast<std::size_t>(offset + glyphs->log_clusters[i]),
                      static_cast<double>(glyphs->glyphs[i].geometry.width) / PANGO_SCALE);
            }
        }
    }
}

}  // namespace gfx
