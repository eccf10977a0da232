#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

class ZKEmoticonNode;
class ZKEmoticonScrollView;

// The grid area of an emoticon panel: a light grey band with three separator lines along its
// top, holding the paged grid of the whole emoticon table. Main thread only.
class ZKEmoticonsPopupView : public ui::View {
public:
    explicit ZKEmoticonsPopupView(const gfx::Rect& frame);
    const char* className() const override { return "ZKEmoticonsPopupView"; }

    // Hands the whole emoticon table to the paged grid (the argument is not read: there is one
    // table).
    void setEmoticonNodes(const std::vector<std::shared_ptr<ZKEmoticonNode>>& ignored = {});
    void emoticonsCategoryChanged() { setEmoticonNodes(); }

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

    const std::shared_ptr<ZKEmoticonScrollView>& emoticonsScrollView() const { return emoticonsScrollView_; }

private:
    std::shared_ptr<ZKEmoticonScrollView> emoticonsScrollView_;
};
