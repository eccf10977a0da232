#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/ui/View.h"

class CEIMBrtMsg;
class CSLabel;
namespace ui {
class Label;
}

// The header of the broadcast detail, 625 points wide: subject, publisher, whether a reply is
// asked for and given, time, and the body in a white rounded box (1 point high without a body).
// Laid out once, when made; afterwards only the reply line follows the broadcast's NcStatus,
// observed from creation until the header goes (changes on other threads are applied on the
// main thread). Main thread only otherwise.
class BrtHeadView : public ui::View {
public:
    static constexpr double kWidth = 625;
    static constexpr double kFontSize = 17;

    BrtHeadView();
    ~BrtHeadView() override;
    const char* className() const override { return "BrtHeadView"; }

    // A header for `brtMsg` (null shows an empty header), laid out.
    static std::shared_ptr<BrtHeadView> initWithObject(std::shared_ptr<CEIMBrtMsg> brtMsg);
    const std::shared_ptr<CEIMBrtMsg>& brtMsg() const { return brtMsg_; }

    const std::shared_ptr<ui::Label>& subjectTitle();
    const std::shared_ptr<ui::Label>& subjectLabel();
    const std::shared_ptr<ui::View>& subjectSeparateView();
    const std::shared_ptr<ui::Label>& publisherTitle();
    const std::shared_ptr<ui::Label>& publisherLabel();
    const std::shared_ptr<ui::View>& publisherSeparateView();
    // Only for a broadcast that asks for a reply (null otherwise).
    const std::shared_ptr<ui::Label>& revertLabel() const { return revertLabel_; }
    const std::shared_ptr<ui::Label>& stampTitle();
    const std::shared_ptr<ui::Label>& stampLabel();
    const std::shared_ptr<ui::View>& stampSeparateView();
    const std::shared_ptr<ui::View>& msgView();
    // The body inside msgView (null without a body).
    const std::shared_ptr<CSLabel>& msgLabel() const { return msgLabel_; }

private:
    void commonInit();
    // The body label for `markup`, sized to its text.
    std::shared_ptr<CSLabel> initmsgLabelWithText(const std::string& markup);
    // The reply line's text and colour for the broadcast's NcStatus.
    void updateRevertLabel();

    std::shared_ptr<CEIMBrtMsg> brtMsg_;
    std::shared_ptr<ui::Label> subjectTitle_, subjectLabel_, publisherTitle_, publisherLabel_, revertLabel_,
        stampTitle_, stampLabel_;
    std::shared_ptr<ui::View> subjectSeparateView_, publisherSeparateView_, stampSeparateView_, msgView_;
    std::shared_ptr<CSLabel> msgLabel_;
    ns::ObservationToken ncStatusToken_;
};
