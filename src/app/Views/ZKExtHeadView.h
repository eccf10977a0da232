#pragma once

#include <memory>

#include "app/Views/ZKView.h"

namespace ui {
class Label;
}
class CEIMMsgBase;

// The header of a notice's detail: the subject in bold over as many lines as it needs, the
// publisher line (broadcasts only), the time line and a thin grey separator, 20 points in from
// the left and 585 points wide; the header itself is 625 points wide and ends at the separator.
// Its texts are the message's display answers (subject, publisher, date). The layout is the same
// in every orientation. Main thread only.
class ZKExtHeadView : public ZKView {
public:
    static constexpr double kHeadWidth = 625;
    static constexpr double kHeadTextWidth = 585;
    static constexpr double kHeadLeft = 20;
    static constexpr double kHeadTop = 10;
    static constexpr double kHeadGap = 8;

    using ZKView::ZKView;
    const char* className() const override { return "ZKExtHeadView"; }

    // A header showing `message` (null: empty texts); laid out by rotateToOrientation.
    static std::shared_ptr<ZKExtHeadView> initWithObject(std::shared_ptr<CEIMMsgBase> message);
    // The labels' texts from the message, a clear background.
    void commonInit();
    // Lays the header out; the orientation is not used.
    void rotateToOrientation(int orientation) override;

    // Made on first use and added to the header.
    const std::shared_ptr<ui::Label>& textLabel();
    const std::shared_ptr<ui::Label>& detailLabel();
    const std::shared_ptr<ui::Label>& stampLabel();
    const std::shared_ptr<ui::View>& separateView();
    const std::shared_ptr<CEIMMsgBase>& userInfo() const { return userInfo_; }

private:
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Label> detailLabel_;
    std::shared_ptr<ui::Label> stampLabel_;
    std::shared_ptr<ui::View> separateView_;
    std::shared_ptr<CEIMMsgBase> userInfo_;
};
