#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Font.h"

namespace gfx {

// Several runs of text, each in its own font, shaped together once (one Pango layout holds
// every run as a paragraph of its own) so that the width of any slice of a run between two
// grapheme boundaries is a difference of positions: the widths of a run's words, characters
// and lines add up exactly. Line breaks inside a run are measured as spaces; bytes that are
// not UTF-8 (and NUL) are measured as "?" so byte offsets stay those of the text given.
//
// Shaped texts are immutable and shared; shape() keeps the recent ones in a cache keyed by the
// texts and fonts, bounded in bytes (a setting), because a table reload measures the same
// bodies again. Safe on any thread.
class ShapedText {
public:
    static constexpr std::size_t kDefaultCacheByteBudget = 8 << 20;

    struct Run {
        std::string_view text;
        Font font;
    };

    // The runs shaped, from the cache when the same texts in the same fonts were shaped before.
    static std::shared_ptr<const ShapedText> shape(std::span<const Run> runs);

    std::size_t runCount() const { return runs_.size(); }
    // Byte offsets of the grapheme boundaries of run `r`, 0 and the run's length included.
    std::span<const std::uint32_t> boundaries(std::size_t r) const { return runs_[r].boundaries; }
    // The width in points of the bytes [from, to) of run `r`; offsets that are not grapheme
    // boundaries count from the next boundary. 0 for an unknown run or an empty range.
    double width(std::size_t r, std::size_t from, std::size_t to) const;
    // The width of the whole run.
    double width(std::size_t r) const;
    // Memory the shaped text holds, by its own estimate.
    std::size_t bytes() const;

    // The cache of shaped texts: its budget in bytes, the bytes it holds, emptying it.
    static void setCacheByteBudget(std::size_t bytes);
    static std::size_t cacheByteBudget();
    static std::size_t cacheBytes();
    static void clearCache();

private:
    struct ShapedRun {
        std::vector<std::uint32_t> boundaries;
        std::vector<double> positions;  // width of the run up to each boundary
    };
    std::vector<ShapedRun> runs_;
};

}  // namespace gfx
