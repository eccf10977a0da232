/*
 * Paints the band behind the emoticons and hosts the paged grid, which it fills from the shared
 * emoticon manager as soon as it is built. The size switch is read at construction for the grid's
 * first frame, and again at each layout and draw.
 */
#include "app/Views/Emoticons/ZKEmoticonsPopupView.h"

#include "app/GlobalCore/GlobalCore.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Views/Emoticons/ZKEmoticonMode.h"
#include "app/Views/Emoticons/ZKEmoticonScrollView.h"
#include "platform/graphics/Context.h"

ZKEmoticonsPopupView::ZKEmoticonsPopupView(const gfx::Rect& frame) : ui::View(frame)
{
    setBackgroundColor(gfx::Color::white(225.0 / 255));
    setOpaque(true);
    const bool big = GlobalCore::sharedInstance().isBigKeyboard();
    // The big grid sizes its scroll view from this frame, so it must not be empty; the normal one
    // takes its scroll size from the column and gets its place at layout.
    emoticonsScrollView_ =
        ZKEmoticonScrollView::initWithFrame(big ? gfx::Rect{0, 1, 1024, bounds().size.height} : gfx::Rect{});
    addSubview(emoticonsScrollView_);
    setEmoticonNodes();
}

void ZKEmoticonsPopupView::setEmoticonNodes(const std::vector<std::shared_ptr<ZKEmoticonNode>>&)
{
    emoticonsScrollView_->setEmoticonNodes(ZKEmoticonManager::sharedInstance().emoticons());
}

void ZKEmoticonsPopupView::layoutSubviews()
{
    ui::View::layoutSubviews();
    emoticonsScrollView_->setFrame(currentEmoticonMode().pagedGridFrame);
}

void ZKEmoticonsPopupView::drawRect(gfx::Context& context, const gfx::Rect&)
{
    const double length = currentEmoticonMode().separatorLength;
    // Lines one point wide on whole rows, drawn as filled rows so that none blurs into the next.
    context.save();
    // Rows 1 and 2 lie under the paged grid, which starts at y 1, and show through its clear
    // background.
    const std::pair<double, gfx::Color> lines[] = {
        {0, gfx::Color::white(59.0 / 255)}, {1, gfx::Color::white(154.0 / 255)}, {2, gfx::Color::white(1)}};
    for (const auto& [y, color] : lines) {
        context.setFillColor(color);
        context.fillRect({0, y, length, 1});
    }
    context.restore();
}
