#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Views/CSLabel/Text/Node/CSAudioNode.h"
#include "app/Views/CSLabel/Text/Node/CSFileNode.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "app/Views/CSLabel/Text/Node/CSLinkNode.h"
#include "app/Views/CSLabel/Text/Node/CSLocationNode.h"
#include "app/Views/CSLabel/Text/Node/CSTextNode.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"

class CSFrame;
class CSStyleSheet;

namespace richtext_test {

// One frame of a laid-out chain, flattened in chain order (children after their box).
struct FrameInfo {
    std::string kind;  // "text", "box", "inline", "image", "file", "location", "frame"
    gfx::Rect bounds;
    std::string text;  // a text frame's text
    int depth = 0;     // 0 for top-level frames
    CSFrame* frame = nullptr;
};
std::vector<FrameInfo> flatten(const std::shared_ptr<CSFrame>& root);
// The frames of one kind.
std::vector<FrameInfo> framesOfKind(const std::vector<FrameInfo>& frames, std::string_view kind);

// Installs a style sheet as the global sheet for the test's life, then puts the earlier back.
class ScopedStyleSheet {
public:
    explicit ScopedStyleSheet(std::shared_ptr<CSStyleSheet> sheet);
    ~ScopedStyleSheet();

private:
    std::shared_ptr<CSStyleSheet> previous_;
};

std::string number(double v);

// A compact dump of a chain: "text" for a text node, KIND.class[fields]{children} for an
// element, nodes separated by one space.
std::string dump(const std::shared_ptr<CSNode>& head);

// Writes a PNG of width x height pixels in one colour.
void writePng(const std::filesystem::path& path, int width, int height,
              gfx::Color color = gfx::Color::redColor());

// A throw-away data root and bundle for the test's life (the previous ones come back after).
class ScopedDataRoot {
public:
    ScopedDataRoot();
    ~ScopedDataRoot();
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& bundle() const { return bundle_; }

private:
    kvtest::TempDir temp_;
    std::filesystem::path root_;
    std::filesystem::path bundle_;
};

}  // namespace richtext_test
