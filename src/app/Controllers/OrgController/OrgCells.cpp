/*
 * Shows departments and contacts as table rows, in a look chosen by the style number given at
 * construction. Each cell wraps one content view; department rows are painted by hand, contact
 * rows are put together from subviews. A contact enters through the cell's userInfo, which refills
 * the content view and asks for a layout, since frames depend on the texts just set. Photos may
 * come later by notification and are matched to the contact shown. On touch down and touch up a
 * cell asks its delegate first and falls back to normal row handling only when the delegate
 * declines.
 */
#include "app/Controllers/OrgController/OrgCells.h"

#include <algorithm>
#include <cmath>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMTitle.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "KMOObject/KMOMgtPub.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/categories/UIColorAdditions.h"

NS_OBJECT_IMPL(OrgContactCell)

namespace {

// The mark is stored on the contact object itself, so it survives cell reuse and shows in other
// rows that hold the same object.
constexpr const char* kOrgSelectedKey = "selected_key";

// Dividing by 255.0 keeps the fraction: 252 becomes about 0.988, where integer division would give
// 0.
gfx::Color orgRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// The group with id "0" gathers contacts without a department; rows show a localized text for it
// in place of its own name.
bool isNoDeptGroup(const CEIMDept& dept) { return dept.ObjID() == "0"; }

// The stretchable cell background "contact_cell_background_*" (left cap 5, top cap 10).
std::shared_ptr<ui::ImageView> orgCellBackground(const char* name)
{
    auto view = std::make_shared<ui::ImageView>(skinImage(name).stretchable(5, 10));
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    return view;
}

}  // namespace

bool isSelected(const CEIMContact& contact) { return contact.associatedValue(kOrgSelectedKey).boolValue(); }

void setIsSelected(CEIMContact& contact, bool selected) { contact.setAssociatedValue(kOrgSelectedKey, selected); }

// The search starts at the parent, so a cell passed in is not its own answer. The result is a
// plain pointer without ownership, null when the view sits in no cell.
ui::TableViewCell* superCell(const ui::View& view)
{
    for (ui::View* v = view.superview(); v != nullptr; v = v->superview()) {
        if (auto* cell = dynamic_cast<ui::TableViewCell*>(v)) return cell;
    }
    return nullptr;
}

// ---- Department row ------------------------------------------------------------------------

DeptCellView::DeptCellView(const gfx::Rect& frame, unsigned style) : ui::View(frame), style_(style)
{
    setBackgroundColor(orgRgb(252, 252, 252));
}

void DeptCellView::setDept(std::shared_ptr<CEIMDept> dept, std::string name, bool noDeptGroup)
{
    dept_ = std::move(dept);
    name_ = noDeptGroup ? stringWithKey("STR_ORG_NO_DEPT") : std::move(name);
    // Forgets the last touch, so that a reused popover row does not start out in its pressed
    // colour.
    touchPhase_ = -1;
    setNeedsDisplay();
}

void DeptCellView::setDept(std::shared_ptr<CEIMDept> dept)
{
    // Name and group flag are read before the pointer is moved on, because dept is empty
    // afterwards. A null department gives an empty name, and drawRect then paints nothing.
    std::string name = dept ? dept->Name() : std::string();
    const bool noDept = dept && isNoDeptGroup(*dept);
    setDept(std::move(dept), std::move(name), noDept);
}

// Remembers the phase of the first touch for drawRect, which paints a popover row lighter while
// that phase is Began. An empty set keeps the old phase and still redraws.
void DeptCellView::keepPhase(const ui::TouchSet& touches)
{
    if (!touches.empty()) touchPhase_ = static_cast<int>(touches.front()->phase());
    setNeedsDisplay();
}

void DeptCellView::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    keepPhase(touches);
    ui::View::touchesBegan(touches, event);
}

void DeptCellView::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    keepPhase(touches);
    ui::View::touchesEnded(touches, event);
}

void DeptCellView::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event)
{
    keepPhase(touches);
    ui::View::touchesCancelled(touches, event);
}

void drawOrgDeptRow(gfx::Context& context, const CEIMDept& dept, const std::string& name, const gfx::Rect& frame,
                    unsigned style)
{
    // Only an open top-level department gets the highlighted background; deeper ones show that
    // they are open by the arrow alone.
    const bool opened = dept.Level() == 1 && dept.IsExpended();
    context.drawImage(skinImage(opened ? "org_dept_bg_pre" : "org_dept_bg"), frame);
    // Indents 20 points a level, with at least one step: levels 0 and 1 start at 20, level 3 at 60
    // with its name at 84.
    double x = 20.0 * std::max(1, dept.Level());
    const gfx::Image arrow = skinImage(dept.IsExpended() ? "dept_open" : "dept_close");
    // The arrow keeps its natural size and is centred in the row: 12 points high in a 44-point
    // row, it starts 16 below the top.
    context.drawImage(arrow, {x, frame.minY() + (frame.height() - arrow.size().height) / 2, arrow.size().width,
                              arrow.size().height});
    x += 24;
    context.setFillColor(UIColorAdditions::colorWithHexString("4d4d4d"));
    // The width stops short of the count column, also in styles that draw no count. The lower
    // bound of 0 keeps deep indents from giving a negative width.
    gfx::Text::drawAtPoint(context, name, {x, frame.minY() + 12.5}, std::max(0.0, kOrgColumnWidth - x - kContactCountTextWidth),
                           gfx::Font::boldSystemFont(kDeptFontSize), gfx::LineBreakMode::MiddleTruncation);
    if (style != kOrgStyleTree) return;
    const gfx::Font font = gfx::Font::systemFont(kContactCountFontSize);
    context.setFillColor(UIColorAdditions::colorWithHexString("808080"));
    // Online contacts come before the total, as in "3/12". The box below ends at 273 + 45 = 318,
    // and right alignment lines the counts up there from row to row.
    const std::string count = std::to_string(dept.OnlineTotalContactCount()) + "/" + std::to_string(dept.TotalContactCount());
    gfx::Text::drawInRect(context, count, {273, frame.minY() + 14, 45, font.lineHeight()}, font, gfx::LineBreakMode::Clip,
                          gfx::TextAlignment::Right);
}

void DeptCellView::drawRect(gfx::Context& context, const gfx::Rect&)
{
    if (!dept_) return;
    const gfx::Rect b = bounds();
    // The popover has its own dark row, without arrow or count; the other styles share
    // drawOrgDeptRow.
    if (style_ != kOrgStylePopover) {
        drawOrgDeptRow(context, *dept_, name_, b, style_);
        return;
    }
    context.setFillColor(touchPhase_ == static_cast<int>(ui::TouchPhase::Began) ? orgRgb(100, 100, 100) : orgRgb(52, 52, 52));
    context.fillRect(b);
    context.setFillColor(orgRgb(2, 2, 2));
    // Fills the lowest point of the row as a separator; it has to come after the background, which
    // would cover it.
    context.fillRect({0, b.height() - 1, b.width(), 1});
    const double x = 20.0 * std::max(1, dept_->Level());
    context.setFillColor(UIColorAdditions::colorWithHexString("f6f6f6"));
    // Names end at x = 210: level 2 starts at 40 and has 170 points, and from level 11 on the
    // width is held at 0.
    gfx::Text::drawAtPoint(context, name_, {x, 11.5}, std::max(0.0, 210 - x), gfx::Font::boldSystemFont(14),
                           gfx::LineBreakMode::MiddleTruncation);
}

OrgDeptCell::OrgDeptCell(ui::TableViewCellStyle style, std::string reuseIdentifier, unsigned controllerStyle)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    cellView_ = std::make_shared<DeptCellView>(contentView()->bounds(), controllerStyle);
    contentView()->addSubview(cellView_);
}

void OrgDeptCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // Takes the bounds of the whole cell, not of the content view, so the painted row spans the
    // cell even where the content view is narrower.
    cellView_->setFrame(bounds());
}

void OrgDeptCell::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    const auto d = delegate();
    // The delegate gets the point in cell coordinates, and true for a touch going down. If it
    // answers true the touch is used up and the base class never sees it, so normal row handling
    // does not start.
    if (d && !touches.empty() && d->anyDeptIsTouchedAtPointinViewwithStatus(touches.front()->locationInView(this), *this, true)) {
        return;
    }
    ui::TableViewCell::touchesBegan(touches, event);
}

void OrgDeptCell::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    const auto d = delegate();
    // Same question with false for the touch going up. The delegate is asked afresh; its answer to
    // the touch down is not remembered.
    if (d && !touches.empty() && d->anyDeptIsTouchedAtPointinViewwithStatus(touches.front()->locationInView(this), *this, false)) {
        return;
    }
    ui::TableViewCell::touchesEnded(touches, event);
}

// ---- Contact row parts ---------------------------------------------------------------------

OrgImageControl::OrgImageControl(const gfx::Rect& frame) : ui::View(frame)
{
    // Touches pass through the avatar to the views around it; the contact cell finds avatar hits
    // itself by comparing coordinates in insideAvatar.
    setUserInteractionEnabled(false);
    layer().setCornerRadius(5);
    // Without clipping, the rounded corners would not cut the two image views inside.
    setClipsToBounds(true);
    imageView_ = std::make_shared<ui::ImageView>(bounds());
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    maskView_ = std::make_shared<ui::ImageView>(bounds());
    // The order matters: the mask is added second and so lies over the photo.
    addSubview(imageView_);
    addSubview(maskView_);
}

void OrgImageControl::layoutSubviews()
{
    imageView_->setFrame(bounds());
    maskView_->setFrame(bounds());
}

SignatureLabel::SignatureLabel(const gfx::Rect& frame) : ui::Label(frame) { setOpaque(false); }

// Draws with the full bounds instead of the dirty rectangle, so a partial redraw does not shrink
// the pill or shift its text.
void SignatureLabel::drawRect(gfx::Context& context, const gfx::Rect&) { drawTextInRect(context, bounds()); }

void SignatureLabel::drawTextInRect(gfx::Context& context, const gfx::Rect& rect)
{
    // For search results nothing is drawn behind the text (the label is clear).
    if (!forSearch_) {
        context.setFillColor(isHighlighted() && pillWhiteWhenHighlighted_ ? gfx::Color::whiteColor() : orgRgb(247, 247, 247));
        context.beginPath();
        context.addRoundedRect(rect, 3);
        context.fillPath();
    }
    // The insets of 5 at the sides and 2 above and below match the 10 and 4 that
    // signaturePillFrame adds around the text; change both together. The lower bounds cover the
    // empty frame of a hidden label.
    const gfx::Rect inner{rect.origin.x + 5, rect.origin.y + 2, std::max(0.0, rect.width() - 10),
                          std::max(0.0, rect.height() - 4)};
    ui::Label::drawTextInRect(context, inner);
}

gfx::Rect signaturePillFrame(const ui::Label& label)
{
    // A text that wraps takes the whole 115 points; a shorter one its own width.
    const gfx::Size size = gfx::Text::sizeOf(label.text(), label.font(), {115, 38}, gfx::LineBreakMode::TailTruncation);
    const double width = std::min(115.0, gfx::Text::sizeOf(label.text(), label.font()).width);
    // The right edge stays at 314 whatever the text: a width of 60 gives x = 244 and a pill of 70,
    // the full 115 gives x = 189 and a pill of 125.
    return gfx::Rect{304 - width, (kContactViewHeight - size.height - 4) / 2, width + 10, size.height + 4}.integral();
}

// ---- Contact row ---------------------------------------------------------------------------

ContactCellView::ContactCellView(const gfx::Rect& frame, unsigned style) : ui::View(frame), style_(style)
{
    setBackgroundColor(gfx::Color::clearColor());
    imageControl_ = std::make_shared<OrgImageControl>(gfx::Rect{12, 11, 48, 48});
    addSubview(imageControl_);
    const auto makeLabel = [this](double size, const char* hex) {
        auto label = std::make_shared<ui::Label>();
        label->setFont(gfx::Font::systemFont(size));
        label->setTextColor(UIColorAdditions::colorWithHexString(hex));
        // Same colour as the normal state, so the text does not change when the row is
        // highlighted.
        label->setHighlightedTextColor(UIColorAdditions::colorWithHexString(hex));
        label->setBackgroundColor(gfx::Color::clearColor());
        label->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
        addSubview(label);
        return label;
    };
    nameLabel_ = makeLabel(kContactNameFontSize, "232323");
    titleLabel_ = makeLabel(kContactTitleFontSize, "8b8b8b");
    // The signature label exists in the tree style only; code that runs for other styles must test
    // the pointer first.
    if (style_ == kOrgStyleTree) {
        signatureLabel_ = std::make_shared<SignatureLabel>();
        signatureLabel_->setBackgroundColor(gfx::Color::clearColor());
        signatureLabel_->setTextColor(orgRgb(141, 141, 141));
        signatureLabel_->setHighlightedTextColor(orgRgb(141, 141, 141));
        signatureLabel_->setFont(gfx::Font::systemFont(kContactCountFontSize));
        signatureLabel_->setNumberOfLines(2);
        signatureLabel_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
        signatureLabel_->setHidden(true);
        addSubview(signatureLabel_);
    }
    // The view is removed from the centre in its destructor, after which no call starts.
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [this](const ns::Notification& n) { avatarDidLoad(n.object); }, kContactAvatarDidLoad);
}

ContactCellView::~ContactCellView() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

void ContactCellView::setContact(std::shared_ptr<CEIMContact> contact)
{
    contact_ = std::move(contact);
    refreshViewWithContact(contact_);
}

bool ContactCellView::isMarked(const CEIMContact& contact) const
{
    // A test supplied from outside replaces the mark stored on the contact altogether; the two are
    // not combined.
    return selectedTest_ ? selectedTest_(contact) : isSelected(contact);
}

void ContactCellView::refreshViewWithContact(const std::shared_ptr<CEIMContact>& contact)
{
    if (style_ != kOrgStyleTree && checkBox_) {
        checkBox_->setImage(skinImage(contact && isMarked(*contact) ? "checkbox_selected" : "checkbox_nor"));
    }
    // Both images are cleared first, because a reused row would otherwise show the previous
    // contact's photo until a new one is set.
    imageControl_->imageView()->setImage({});
    imageControl_->maskView()->setImage({});
    if (!contact) {
        nameLabel_->setText("");
        titleLabel_->setText("");
        if (signatureLabel_) {
            signatureLabel_->setText("");
            signatureLabel_->setHidden(true);
        }
        setNeedsLayout();
        return;
    }
    // The block holds the image view weakly: a picture arriving after the view is gone is dropped,
    // and a pending load does not keep the view alive.
    const std::weak_ptr<ui::ImageView> avatarView = imageControl_->imageView();
    avatarWithContactwithOnlineStatusavatarBlock(contact, style_ != kOrgStylePickerBare, [avatarView](const gfx::Image& image) {
        if (const auto view = avatarView.lock()) view->setImage(image);
    });
    if (style_ != kOrgStylePickerBare) imageControl_->maskView()->setImage(avatarWithState(*contact));
    nameLabel_->setText(contact->Name());
    const auto title = contact->Title().lock();
    // A title object that is gone is treated like one named "undefined": both show the localized
    // "no title" text.
    const std::string titleName = title ? title->Name() : "undefined";
    titleLabel_->setText(titleName == "undefined" ? stringWithKey("STR_ORG_NO_TITLE") : titleName);

    std::string third;
    // The pill shows the signature normally, but in a search it tells where the contact belongs:
    // the company's short name for a CEIMunContact, the department otherwise. A CEIMunContact
    // without a company leaves it empty and does not fall back to the department.
    if (!searchActive_) {
        third = NSStringAdditions::unescapeHTML(contact->Signature());
    } else if (const auto partner = std::dynamic_pointer_cast<CEIMunContact>(contact)) {
        if (const auto company = partner->Company().lock()) third = company->ShortName();
    } else if (const auto dept = contact->Dept().lock()) {
        third = isNoDeptGroup(*dept) ? stringWithKey("STR_ORG_NO_DEPT") : dept->Name();
    }
    if (signatureLabel_) {
        signatureLabel_->setText(third);
        signatureLabel_->setHidden(third.empty());
    }
    // The pill's frame is measured from its text and the row colour depends on the mark, so both
    // are settled in layoutSubviews.
    setNeedsLayout();
}

void ContactCellView::layoutSubviews()
{
    imageControl_->setFrame({12, (kContactViewHeight - 48) / 2, 48, 48});
    const double x = 12 + 48 + 12;
    // In the tree style the names end at 72 + 125 = 197 to leave room for the pill; the other
    // styles have none and run to 297.
    const double w = style_ == kOrgStyleTree ? 125 : 225;
    nameLabel_->setFrame({x, 18, w, kContactNameFontSize + 3});
    titleLabel_->setFrame({x, 38, w, kContactTitleFontSize + 3});
    if (style_ == kOrgStyleTree) {
        if (signatureLabel_->text().empty()) {
            signatureLabel_->setHidden(true);
            signatureLabel_->setFrame({});
            return;
        }
        signatureLabel_->setFrame(signaturePillFrame(*signatureLabel_));
        signatureLabel_->setHidden(false);
    } else {
        // The colour is set during layout, so a changed mark shows only after a new layout pass,
        // such as the one refreshViewWithContact requests.
        setBackgroundColor(contact_ && isMarked(*contact_) ? orgRgb(230, 240, 250) : orgRgb(250, 250, 250));
    }
}

void ContactCellView::avatarDidLoad(const std::shared_ptr<ns::Object>& object)
{
    const auto photo = std::dynamic_pointer_cast<KMOMgtPubUserPhoto>(object);
    // Ignores photos of other contacts and those without a file. A photo without a jid never
    // matches, since it is compared with an optional that holds a value.
    if (!photo || !contact_ || photo->jid() != std::optional<std::string>(contact_->JID()) || !photo->photoFilePath()) return;
    gfx::Image image = gfx::Image::fromFile(*photo->photoFilePath());
    // A file that cannot be read leaves the current picture in place.
    if (image.isNull()) return;
    // Offline contacts get a tinted photo, except in the bare picker, which shows no online state
    // at all.
    if (style_ != kOrgStylePickerBare && !isOnline(*contact_)) image = UIImageUtils::imageWithGradientTintColor(image, KVAvatarMaskColor());
    imageControl_->imageView()->setImage(image);
}

// ---- Contact cell --------------------------------------------------------------------------

OrgContactCell::OrgContactCell(ui::TableViewCellStyle style, std::string reuseIdentifier, unsigned controllerStyle)
    : CSTableViewCell(style, std::move(reuseIdentifier))
{
    setBackgroundView(orgCellBackground("contact_cell_background_nor"));
    setSelectedBackgroundView(orgCellBackground("contact_cell_background_pre"));
    cellView_ = std::make_shared<ContactCellView>(contentView()->bounds(), controllerStyle);
    contentView()->addSubview(cellView_);
}

std::vector<std::string> OrgContactCell::observableKeypaths() const { return {"userInfo"}; }

void OrgContactCell::updateUIForKeypath(const std::string&)
{
    // A userInfo that is not a contact casts to null, which empties the row instead of leaving the
    // old contact in it.
    if (cellView_) cellView_->setContact(std::dynamic_pointer_cast<CEIMContact>(userInfo()));
}

void OrgContactCell::layoutSubviews()
{
    CSTableViewCell::layoutSubviews();
    const gfx::Rect content = contentView()->bounds();
    // Leaves half a point free at the bottom, where the cell's background image shows through: a
    // content height of 70 gives a view of 69.5.
    cellView_->setFrame({0, 0, content.width(), std::max(0.0, content.height() - 0.5)});
}

bool OrgContactCell::insideAvatar(const ui::TouchSet& touches) const
{
    if (touches.empty()) return false;
    const auto& avatar = cellView_->imageControl();
    // The avatar's frame is in the coordinates of cellView_, its parent, so the touch must be
    // converted to that view and not to the cell.
    return avatar->frame().contains(touches.front()->locationInView(cellView_.get()));
}

void OrgContactCell::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    const auto d = delegate();
    if (d && !touches.empty() && d->anyDeptIsTouchedAtPointinViewwithStatus(touches.front()->locationInView(this), *this, true)) {
        return;
    }
    const unsigned style = cellView_->style();
    // Outside the two picker styles a touch down on the avatar stops here, so the row does not
    // react as if it were pressed. In the pickers the avatar acts like the rest of the row.
    if (insideAvatar(touches) && style != kOrgStylePicker && style != kOrgStylePickerBare) return;
    CSTableViewCell::touchesBegan(touches, event);
}

void OrgContactCell::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    const auto d = delegate();
    if (d && !touches.empty() && d->anyDeptIsTouchedAtPointinViewwithStatus(touches.front()->locationInView(this), *this, false)) {
        return;
    }
    // In the tree style a touch up on the avatar is reported apart from the row and ends here,
    // even without a delegate. The delegate receives indexPath_ as it stands, so it must be kept
    // current when the cell is reused.
    if (insideAvatar(touches) && cellView_->style() == kOrgStyleTree) {
        if (d) d->anyAvatarIsTouchedAtIndexPath(indexPath_);
        return;
    }
    CSTableViewCell::touchesEnded(touches, event);
}
