/*
 * Builds the header of a broadcast from a fixed layout table and keeps its reply line current.
 * initWithObject makes the view, has commonInit fill in the texts and place the parts, and then
 * starts observing NcStatus. Parts are created on first use by their accessors, and their frames
 * depend on one another: the subject's height moves what stands below it, and the bottom of the
 * body box gives the header's own height. A later status change goes through updateRevertLabel,
 * which alters text and colour but no frame.
 */
#include "app/Views/BrtHeadView.h"

#include <algorithm>
#include <cmath>

#include "EIMObject/CEIMBrtMsg.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/CEIMBrtMsg+Helpers.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// Where a part of the header stands: its y is measured from the top of the header or from the
// bottom of the part named.
enum class BrtHeadAnchor { Top, Subject, Publisher, Stamp, StampRule };
// A part's height: fixed, the font's line height, or the part's own content.
enum class BrtHeadHeight { Fixed, Line, Content };

// One row of the layout table. Since `dy` counts from the bottom of the anchor, a row holds no
// absolute y unless its anchor is Top.
struct BrtHeadPlace {
    const char* part;
    double x;
    BrtHeadAnchor anchor;
    double dy;
    double width;
    BrtHeadHeight heightKind;
    double height;  // the fixed height, or the least content height
    // Text colour for a label, background colour for another view; null keeps the colour the part
    // already has.
    const char* colour;
};

// The header's layout, in the order the parts are placed (each anchor is placed before the
// parts that hang from it).
constexpr BrtHeadPlace kBrtHeadLayout[] = {
    {"subjectTitle", 0, BrtHeadAnchor::Top, 14, 75, BrtHeadHeight::Fixed, 20, "000000"},
    {"subjectLabel", 90, BrtHeadAnchor::Top, 14, 500, BrtHeadHeight::Content, 20, "4d4d4d"},
    {"subjectSeparateView", 85, BrtHeadAnchor::Subject, 14, 510, BrtHeadHeight::Fixed, 1, "cacaca"},
    {"publisherTitle", 0, BrtHeadAnchor::Subject, 28, 75, BrtHeadHeight::Line, 0, "000000"},
    {"publisherLabel", 90, BrtHeadAnchor::Subject, 28, 130, BrtHeadHeight::Line, 0, "4d4d4d"},
    {"revertLabel", 265, BrtHeadAnchor::Subject, 28, 80, BrtHeadHeight::Line, 0, nullptr},
    {"publisherSeparateView", 85, BrtHeadAnchor::Publisher, 14, 250, BrtHeadHeight::Fixed, 1, "cacaca"},
    {"stampTitle", 350, BrtHeadAnchor::Subject, 28, 80, BrtHeadHeight::Line, 0, "000000"},
    {"stampLabel", 440, BrtHeadAnchor::Subject, 28, 150, BrtHeadHeight::Line, 0, "4d4d4d"},
    {"stampSeparateView", 430, BrtHeadAnchor::Stamp, 14, 160, BrtHeadHeight::Fixed, 1, "cacaca"},
    {"msgView", 18, BrtHeadAnchor::StampRule, 24, 593, BrtHeadHeight::Content, 1, nullptr},
};

// The reply line by NcStatus: asked and not given yet (0), or given.
struct BrtHeadRevertLook {
    const char* key;
    const char* colour;
};
constexpr BrtHeadRevertLook kBrtHeadNeedsReply{"STR_Broadcast_NeedResponce", "#ff6222"};
constexpr BrtHeadRevertLook kBrtHeadReplied{"STR_Broadcast_Responce", "aeaeae"};

constexpr double kBrtHeadBodyWidth = 595;
constexpr gfx::EdgeInsets kBrtHeadBodyInsets{.top = 6, .left = 20, .bottom = 10, .right = 20};

gfx::Color brtHeadColour(const char* hex) { return UIColorAdditions::colorWithHexString(hex); }

// The label is returned without a parent; the caller has to add it to the header.
std::shared_ptr<ui::Label> brtHeadLabel(gfx::TextAlignment alignment)
{
    auto label = std::make_shared<ui::Label>();
    label->setFont(gfx::Font::systemFont(BrtHeadView::kFontSize));
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setTextAlignment(alignment);
    return label;
}

}  // namespace

BrtHeadView::BrtHeadView() = default;

BrtHeadView::~BrtHeadView()
{
    // The token is empty when the header was made without a broadcast, so there is nothing to
    // remove then.
    if (brtMsg_ && ncStatusToken_) brtMsg_->removeObserver(ncStatusToken_);
}

std::shared_ptr<BrtHeadView> BrtHeadView::initWithObject(std::shared_ptr<CEIMBrtMsg> brtMsg)
{
    // The observer is added here and not in the constructor because weak_from_this() works only
    // once a shared_ptr owns the header.
    auto header = std::make_shared<BrtHeadView>();
    header->brtMsg_ = std::move(brtMsg);
    header->commonInit();
    if (header->brtMsg_) {
        const std::weak_ptr<ns::Object> weak = header->weak_from_this();
        // The callback holds the header weakly, so observing does not keep it alive. The pointer
        // is locked only after the hop to the main thread, so a header that has gone in the
        // meantime is simply skipped.
        header->ncStatusToken_ = header->brtMsg_->addObserver("NcStatus", ns::ObserveNew | ns::ObserveOld, [weak](const ns::Change&) {
            dispatch::onMain([weak] {
                if (const auto self = std::static_pointer_cast<BrtHeadView>(weak.lock())) self->updateRevertLabel();
            });
        });
    }
    return header;
}

// Defines an accessor that makes its label on the first call, adds it to the header and returns
// the same one afterwards. The first call therefore also decides the label's place among the
// subviews.
#define BRT_HEAD_LAZY_LABEL(name, alignment)                        \
    const std::shared_ptr<ui::Label>& BrtHeadView::name()           \
    {                                                               \
        if (!name##_) {                                             \
            name##_ = brtHeadLabel(gfx::TextAlignment::alignment);  \
            addSubview(name##_);                                    \
        }                                                           \
        return name##_;                                             \
    }
// The same for a plain view, used for the separator lines; their colour comes from the layout
// table.
#define BRT_HEAD_LAZY_VIEW(name)                          \
    const std::shared_ptr<ui::View>& BrtHeadView::name()  \
    {                                                     \
        if (!name##_) {                                   \
            name##_ = std::make_shared<ui::View>();       \
            addSubview(name##_);                          \
        }                                                 \
        return name##_;                                   \
    }

// Titles are right-aligned so that they end next to their values: the subject title ends at x = 75
// and its text starts at 90.
BRT_HEAD_LAZY_LABEL(subjectTitle, Right)
BRT_HEAD_LAZY_LABEL(subjectLabel, Left)
BRT_HEAD_LAZY_LABEL(publisherTitle, Right)
BRT_HEAD_LAZY_LABEL(publisherLabel, Left)
BRT_HEAD_LAZY_LABEL(stampTitle, Right)
BRT_HEAD_LAZY_LABEL(stampLabel, Left)
BRT_HEAD_LAZY_VIEW(subjectSeparateView)
BRT_HEAD_LAZY_VIEW(publisherSeparateView)
BRT_HEAD_LAZY_VIEW(stampSeparateView)

#undef BRT_HEAD_LAZY_LABEL
#undef BRT_HEAD_LAZY_VIEW

const std::shared_ptr<ui::View>& BrtHeadView::msgView()
{
    // The box gets its colours here because its row in the layout table has none.
    if (!msgView_) {
        msgView_ = std::make_shared<ui::View>();
        msgView_->setBackgroundColor(gfx::Color::whiteColor());
        msgView_->layer().setCornerRadius(5);
        msgView_->layer().setBorderWidth(1);
        msgView_->layer().setBorderColor(gfx::Color::rgb(200.0 / 255, 200.0 / 255, 200.0 / 255));
        addSubview(msgView_);
    }
    return msgView_;
}

std::shared_ptr<CSLabel> BrtHeadView::initmsgLabelWithText(const std::string& markup)
{
    // The label starts with height 0 and gets its real height from the measuring call below, which
    // must follow the insets, font and text. commonInit later reads that height from the frame to
    // size the box.
    auto label = std::make_shared<CSLabel>(gfx::Rect{0, 0, kBrtHeadBodyWidth, 0});
    label->setContentInset(kBrtHeadBodyInsets);
    label->setTextColor(brtHeadColour("4d4d4d"));
    label->setFont(gfx::Font::systemFont(kFontSize));
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setText(CSText::textFromXHTMLlineBreaksURLs(markup, true, false));
    // The label takes the size of its text itself.
    (void)label->sizeThatFits({kBrtHeadBodyWidth, 0});
    return label;
}

void BrtHeadView::updateRevertLabel()
{
    // Safe to call for a broadcast that asks for no reply: revertLabel_ is null then and nothing
    // happens.
    if (!brtMsg_ || brtMsg_->NcType() != kNcTypeAsksReply || !revertLabel_) return;
    // Any status other than kNcNotReplied counts as replied.
    const BrtHeadRevertLook& look = brtMsg_->NcStatus() == kNcNotReplied ? kBrtHeadNeedsReply : kBrtHeadReplied;
    revertLabel_->setText(stringWithKey(look.key));
    revertLabel_->setTextColor(brtHeadColour(look.colour));
}

void BrtHeadView::commonInit()
{
    const gfx::Font font = gfx::Font::systemFont(kFontSize);
    const double line = font.lineHeight();
    const bool asksReply = brtMsg_ && brtMsg_->NcType() == kNcTypeAsksReply;

    subjectTitle()->setText(stringWithKey("STR_NewBroadcast_subject"));
    subjectLabel()->setText(brtMsg_ ? CEIMBrtMsgHelpers::subject(*brtMsg_).value_or("") : std::string());
    // 0 lifts the limit on lines, so a long subject wraps and the label grows with it.
    subjectLabel()->setNumberOfLines(0);
    publisherTitle()->setText(stringWithKey("STR_NewBroadcast_publisher"));
    publisherLabel()->setText(brtMsg_ ? brtMsg_->FromName() : std::string());
    stampTitle()->setText(stringWithKey("STR_NewBroadcast_date"));
    stampLabel()->setText(brtMsg_ && brtMsg_->Stamp() ? dateWithString(*brtMsg_->Stamp()) : std::string());
    if (asksReply) {
        // revertLabel_ must be set before updateRevertLabel(), which returns early while it is
        // null.
        revertLabel_ = brtHeadLabel(gfx::TextAlignment::Left);
        addSubview(revertLabel_);
        updateRevertLabel();
    }
    // With an empty message msgLabel_ stays null, and the box later keeps the least height from
    // its row. A translation that yields nothing still makes a label, with empty text.
    if (brtMsg_ && !brtMsg_->Msg().empty()) {
        msgLabel_ = initmsgLabelWithText(translateWithMsg(brtMsg_->Msg(), *brtMsg_).value_or(""));
        msgView()->addSubview(msgLabel_);
    }

    // Finds the view for a table row. A name not tested here falls through to msgView, so a new
    // row in the table needs its own test. The result is null only for revertLabel, when no reply
    // is asked for.
    const auto partNamed = [&](std::string_view part) -> ui::View* {
        if (part == "subjectTitle") return subjectTitle().get();
        if (part == "subjectLabel") return subjectLabel().get();
        if (part == "subjectSeparateView") return subjectSeparateView().get();
        if (part == "publisherTitle") return publisherTitle().get();
        if (part == "publisherLabel") return publisherLabel().get();
        if (part == "revertLabel") return revertLabel_.get();
        if (part == "publisherSeparateView") return publisherSeparateView().get();
        if (part == "stampTitle") return stampTitle().get();
        if (part == "stampLabel") return stampLabel().get();
        if (part == "stampSeparateView") return stampSeparateView().get();
        return msgView().get();
    };
    // Reads the anchor's current frame, so the anchor must have been placed by an earlier row;
    // otherwise its bottom is still that of an unplaced view.
    const auto bottomOf = [&](BrtHeadAnchor anchor) {
        switch (anchor) {
        case BrtHeadAnchor::Top: return 0.0;
        case BrtHeadAnchor::Subject: return subjectLabel()->frame().maxY();
        case BrtHeadAnchor::Publisher: return publisherLabel()->frame().maxY();
        case BrtHeadAnchor::Stamp: return stampLabel()->frame().maxY();
        case BrtHeadAnchor::StampRule: return stampSeparateView()->frame().maxY();
        }
        return 0.0;
    };
    // Example with a one-line subject 20 high and a line height of 20: the subject ends at 14 + 20
    // = 34, its rule stands at 48 and the publisher and time rows at 62. The time row ends at 82,
    // its rule covers 96 to 97, and the box starts at 97 + 24 = 121. Without a body the box is 1
    // high, so the header is 122 high.
    for (const BrtHeadPlace& place : kBrtHeadLayout) {
        ui::View* view = partNamed(place.part);
        if (!view) continue;
        double height = place.height;
        if (place.heightKind == BrtHeadHeight::Line) {
            height = line;
        } else if (place.heightKind == BrtHeadHeight::Content) {
            if (view == subjectLabel_.get()) {
                // 1e6 stands for unlimited height; the width alone makes the subject wrap. An
                // empty or short subject still takes 20.
                height = std::max(place.height, subjectLabel_->sizeThatFits({place.width, 1e6}).height);
            } else if (msgLabel_) {
                height = msgLabel_->frame().height();
            }
        }
        gfx::Rect frame{place.x, bottomOf(place.anchor) + place.dy, place.width, height};
        // A measured text height can be fractional. Rounding the subject gives the rows below a
        // whole starting point: a height of 40.6 becomes 41, so the subject ends at 55 and the
        // publisher row starts at 83.
        if (view == subjectLabel_.get() || view == subjectSeparateView_.get()) {
            frame = {std::round(frame.minX()), std::round(frame.minY()), std::round(frame.width()), std::round(frame.height())};
        }
        view->setFrame(frame);
        // Skipping here keeps the reply line's colour from updateRevertLabel() and the white of
        // the box.
        if (!place.colour) continue;
        // Labels are views too, so the cast decides whether the colour goes to the text or to the
        // background.
        if (auto* label = dynamic_cast<ui::Label*>(view)) label->setTextColor(brtHeadColour(place.colour));
        else view->setBackgroundColor(brtHeadColour(place.colour));
    }
    // The box is the last row placed, so its bottom is final here.
    setFrame({0, 0, kWidth, msgView()->frame().maxY()});
}
