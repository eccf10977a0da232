/*
 * Shows a notice's subject, publisher and date stacked above a separator line. initWithObject
 * stores the message and copies its texts into labels, but frames are set only by
 * rotateToOrientation, which must run before the header has its size. Labels and separator are
 * created and added by their accessors on first use, from either step.
 */
#include "app/Views/ZKExtHeadView.h"

#include <limits>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMMsgBase.h"
#include "app/Models/CEIMMsgBase+ZKHelpers.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"

namespace {

std::shared_ptr<ui::Label> extHeadLabel(const gfx::Font& font)
{
    auto label = std::make_shared<ui::Label>();
    label->setFont(font);
    label->setTextColor(gfx::Color::blackColor());
    label->setBackgroundColor(gfx::Color::clearColor());
    return label;
}

}  // namespace

std::shared_ptr<ZKExtHeadView> ZKExtHeadView::initWithObject(std::shared_ptr<CEIMMsgBase> message)
{
    auto head = std::make_shared<ZKExtHeadView>();
    // Stored before commonInit, which reads the texts from it.
    head->userInfo_ = std::move(message);
    head->commonInit();
    return head;
}

void ZKExtHeadView::commonInit()
{
    // Without a message no label is created here; the layout then makes the ones it places.
    if (userInfo_) {
        textLabel()->setText(subject(*userInfo_).value_or(""));
        detailLabel()->setText(publisher(*userInfo_).value_or(""));
        stampLabel()->setText(date(*userInfo_).value_or(""));
    }
    setBackgroundColor(gfx::Color::clearColor());
}

const std::shared_ptr<ui::Label>& ZKExtHeadView::textLabel()
{
    if (!textLabel_) {
        textLabel_ = extHeadLabel(gfx::Font::boldSystemFont(16));
        textLabel_->setNumberOfLines(0);
        addSubview(textLabel_);
    }
    return textLabel_;
}

const std::shared_ptr<ui::Label>& ZKExtHeadView::detailLabel()
{
    if (!detailLabel_) {
        detailLabel_ = extHeadLabel(gfx::Font::systemFont(15));
        addSubview(detailLabel_);
    }
    return detailLabel_;
}

const std::shared_ptr<ui::Label>& ZKExtHeadView::stampLabel()
{
    if (!stampLabel_) {
        stampLabel_ = extHeadLabel(gfx::Font::systemFont(15));
        addSubview(stampLabel_);
    }
    return stampLabel_;
}

const std::shared_ptr<ui::View>& ZKExtHeadView::separateView()
{
    if (!separateView_) {
        separateView_ = std::make_shared<ui::View>();
        separateView_->setBackgroundColor(gfx::Color::grayColor());
        addSubview(separateView_);
    }
    return separateView_;
}

void ZKExtHeadView::rotateToOrientation(int)
{
    const auto& subjectLabel = textLabel();
    // The height is left unbounded so that the subject can wrap within 585 points and report the
    // full height it needs.
    const gfx::Size fitting = subjectLabel->sizeThatFits({kHeadTextWidth, std::numeric_limits<double>::max()});
    subjectLabel->setFrame({kHeadLeft, kHeadTop, fitting.width, fitting.height});
    // y carries the top of the next line. With a subject 40 high and lines of 18, a broadcast has
    // its publisher at 58, its time at 84 and the separator at 110; otherwise the time moves up to
    // 58 and the separator to 84.
    double y = subjectLabel->frame().maxY() + kHeadGap;
    // Only a broadcast names its publisher; the line of any other notice keeps a zero frame.
    if (std::dynamic_pointer_cast<CEIMBrtMsg>(userInfo_)) {
        const auto& publisherLabel = detailLabel();
        publisherLabel->setFrame({kHeadLeft, y, kHeadTextWidth, publisherLabel->font().lineHeight()});
        y = publisherLabel->frame().maxY() + kHeadGap;
    }
    const auto& timeLabel = stampLabel();
    timeLabel->setFrame({kHeadLeft, y, kHeadTextWidth, timeLabel->font().lineHeight()});
    const auto& line = separateView();
    line->setFrame({kHeadLeft, timeLabel->frame().maxY() + kHeadGap, kHeadTextWidth, 1});
    // Set last, since the height comes from the separator's bottom edge: 111 or 85 in the example
    // above.
    setFrame({0, 0, kHeadWidth, line->frame().maxY()});
}
