#pragma once

#include "app/Views/CSLabel/Text/Frame/CSMediaFrame.h"

class CSLocationNode;

// A location bubble: the location icon, a title by the location's type and the address (up to
// three lines), in the context's fill colour. Positions are in the document's coordinates;
// widths follow the rectangle.
class CSLocationFrame : public CSMediaFrame {
public:
    static std::shared_ptr<CSLocationFrame> initWithElementnode(const std::shared_ptr<CSElement>& element,
                                                                std::shared_ptr<CSLocationNode> node);

    const std::shared_ptr<CSLocationNode>& locationNode() const { return locationNode_; }

    void drawInRect(gfx::Context& context, const gfx::Rect& rect) override;

    // The key of the title for a location type; empty for none.
    static std::string_view titleKeyForType(int type);

protected:
    CSLocationFrame(const std::shared_ptr<CSElement>& element, std::shared_ptr<CSLocationNode> node);

private:
    std::shared_ptr<CSLocationNode> locationNode_;
};
