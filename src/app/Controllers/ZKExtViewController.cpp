/*
 * Shows one message as a page: a head view as the table's header and a single fixed cell holding
 * the body text. viewDidLoad builds both from the object in userInfo, picks the title by the
 * message's type and marks the message read. The cell's height is worked out once, when the body
 * label is laid out, and the table's row height is read back from the cell's frame.
 */
#include "app/Controllers/ZKExtViewController.h"

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/ZKExtHeadView.h"
#include "app/Views/ZKTableView.h"
#include "platform/graphics/Font.h"

namespace {

// A memo: a system message of this type is titled as a memo.
constexpr std::int32_t kExtMemoType = 401;

}  // namespace

ZKExtViewController::ZKExtViewController() = default;

ZKExtViewController::~ZKExtViewController() = default;

void ZKExtViewController::viewDidLoad()
{
    ZKComposeViewController::viewDidLoad();
    const auto message = userInfo().objectAs<CEIMMsgBase>();
    headView_ = ZKExtHeadView::initWithObject(message);
    headView_->rotateToOrientation(interfaceOrientation());
    tableView()->setTableHeaderView(headView_);
    initContentWithText(message ? std::string_view(message->Msg()) : std::string_view());

    // Both casts give null for a null message or one of another type; the title is then left alone
    // and nothing is marked read.
    const auto broadcast = std::dynamic_pointer_cast<CEIMBrtMsg>(message);
    const auto notice = std::dynamic_pointer_cast<CEIMSysMsg>(message);
    if (broadcast) {
        setTitle(stringWithKey("STR_Broadcast_Title"));
    } else if (notice) {
        setTitle(stringWithKey(notice->SysMsgType() == kExtMemoType ? "STR_Memo_Title" : "STR_PUBLIC_NewSysMsg"));
    }
    if (broadcast) setRead(broadcast);
    if (notice) setRead(notice);
}

// Made once and kept, not taken from the table's reuse queue, because initContentWithText fills it
// before the table asks for rows and the height is read from this same cell.
const std::shared_ptr<ui::TableViewCell>& ZKExtViewController::content()
{
    if (!content_) {
        content_ = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "content");
        content_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        content_->setBackgroundColor(gfx::Color::clearColor());
    }
    return content_;
}

// Adds a new label at each call and removes none, so it is meant to run once per screen, as
// viewDidLoad does.
void ZKExtViewController::initContentWithText(std::string_view text)
{
    auto label = std::make_shared<CSLabel>(gfx::Rect{0, 0, kBodyWidth, 0});
    label->setContentInset({kBodyInsetTopBottom, kBodyInsetSides, kBodyInsetTopBottom, kBodyInsetSides});
    label->setTextColor(gfx::Color::rgb(74 / 255.0, 74 / 255.0, 74 / 255.0));
    label->setFont(gfx::Font::systemFont(15));
    label->setBackgroundColor(gfx::Color::clearColor());

    // A broadcast's text becomes rich text (emoticons, pictures, files, links); any other
    // message's text is only escaped, so that whatever markup it holds shows as typed.
    std::string markup;
    if (!text.empty()) {
        const auto message = userInfo().objectAs<CEIMMsgBase>();
        if (const auto userMsg = std::dynamic_pointer_cast<CEIMUserMsg>(message)) {
            // When the translation gives nothing, the markup is empty and the body shows no text.
            markup = translateWithMsg(text, *userMsg).value_or("");
        } else {
            markup = translateWithSysMsg(text, message.get());
        }
    }
    label->setText(CSText::textFromXHTMLlineBreaksURLs(markup, true, false));
    (void)label->sizeThatFits({0, 0});

    const auto& cell = content();
    cell->contentView()->addSubview(label);
    const gfx::Rect frame = cell->frame();
    cell->setFrame({frame.origin.x, frame.origin.y, frame.width(), label->frame().maxY() + kBodyBottomGap});
}

// Replaces the base's fitting above an input bar: the table takes the view's whole size and goes
// behind its other subviews.
void ZKExtViewController::tableViewAutoSize()
{
    const auto& root = view();
    const auto& table = tableView();
    table->setFrame({0, 0, root->bounds().width(), root->bounds().height()});
    root->sendSubviewToBack(table.get());
}

int ZKExtViewController::tableViewnumberOfRowsInSection(ui::TableView&, int) { return 1; }

double ZKExtViewController::tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    // Valid once initContentWithText has run, as that is where the cell gets its height: the
    // label's bottom edge plus kBodyBottomGap.
    return content()->frame().height();
}

std::shared_ptr<ui::TableViewCell> ZKExtViewController::tableViewcellForRowAtIndexPath(ui::TableView&,
                                                                                      const ui::IndexPath&)
{
    return content();
}
