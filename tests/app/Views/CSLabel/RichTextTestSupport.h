#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Views/CSLabel/Text/Node/CSAudioNode.h"
#include "app/Views/CSLabel/Text/Node/CSFileNode.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "app/Views/CSLabel/Text/Node/CSLinkNode.h"
#include "app/Views/CSLabel/Text/Node/CSLocationNode.h"
#include "app/Views/CSLabel/Text/Node/CSTextNode.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"

namespace richtext_test {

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
