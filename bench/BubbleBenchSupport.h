// What the message-bubble benchmarks share: the deterministic generator and word lists their
// bodies are written from, small PNG files for their bundles, and the raw Pango baseline.
#pragma once

#include <pango/pangocairo.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/FontSystem.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ShapedText.h"
#include "platform/graphics/Text.h"
#include "platform/graphics/TextCache.h"

namespace bubblebench {

// A small deterministic generator (the same bodies on every run).
struct Lcg {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    std::uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

inline const char* const kCjk[] = {"你", "好", "我", "们", "明", "天", "开", "会", "报", "告", "项", "目", "进",
                                   "度", "请", "查", "收", "文", "件", "谢", "的", "是", "在", "了", "，", "。"};
inline const char* const kWords[] = {"the", "meeting", "is", "moved", "to", "room", "please", "check", "report",
                                     "draft", "version", "thanks", "see", "you", "at", "ten", "ok", "sure"};

// Empties every measuring cache, as before the first bubbles a process lays out.
inline void emptyCaches()
{
    gfx::Text::cache().clear();
    gfx::ShapedText::clearCache();
}

// A PNG of one colour.
inline void writePng(const std::filesystem::path& path, int width, int height, gfx::Color color)
{
    const auto data = gfx::Image::filled(width, height, color).pngData();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The baseline: each text that `textOf` gives for an item (null to skip it) laid out in its own
// Pango layout in `font`, `width` points wide with word-char wrapping. Answers the sum of the
// sizes, so that nothing is optimised away.
template <class Items, class TextOf>
double rawPangoLayout(const Items& items, const gfx::Font& font, double width, TextOf textOf)
{
    gfx::FontSystem& system = gfx::FontSystem::instance();
    PangoFontDescription* desc = font.makeDescription();
    double total = 0;
    {
        std::lock_guard lock(system.mutex());
        for (const auto& item : items) {
            const std::string* text = textOf(item);
            if (!text) continue;
            PangoLayout* layout = pango_layout_new(system.context());
            pango_layout_set_font_description(layout, desc);
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_text(layout, text->data(), static_cast<int>(text->size()));
            int w = 0, h = 0;
            pango_layout_get_size(layout, &w, &h);
            total += w + h;
            g_object_unref(layout);
        }
    }
    pango_font_description_free(desc);
    return total;
}

}  // namespace bubblebench
