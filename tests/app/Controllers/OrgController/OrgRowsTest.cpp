// The directory rows: department rows drawn by level, state and style, contact rows with their
// title, signature pill and selected mark, avatar taps by style, and photos arriving late.
#include <gtest/gtest.h>

#include "EIMObject/CEIMunCompany.h"
#include "KMOObject/KMOMgtPub.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Touch.h"
#include "tests/app/Controllers/OrgController/OrgTreeFixture.h"

namespace {

using orgtest::OrgTree;
using Names = std::vector<std::string>;

// Packs the pixel into 0xRRGGBB and drops alpha, so expectations can be written as the hex colours
// that the fixture's skins are defined with.
std::uint32_t orgPixel(const gfx::Image& image, double x, double y)
{
    // Point coordinates serve directly as pixel indices, since the fixture sets the screen scale
    // to 1; a fractional coordinate is cut off, not rounded.
    const gfx::Color c = image.pixel(static_cast<int>(x), static_cast<int>(y));
    // Adding 0.5 before the cast rounds to the nearest step. Without it, a component stored as
    // 52/255 that multiplies back to just under 52 would read as 51.
    const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
    return byte(c.red()) << 16 | byte(c.green()) << 8 | byte(c.blue());
}

// Draws the row on its own, outside a window, at the tree's 328 by 44 size whatever the style.
// Popover rows rendered here are only compared with each other, so their real size does not
// matter.
gfx::Image renderRow(const std::shared_ptr<CEIMDept>& dept, unsigned style)
{
    auto view = std::make_shared<DeptCellView>(gfx::Rect{0, 0, 328, 44}, style);
    view->setDept(dept);
    return ui::Renderer::renderView(*view);
}

class OrgRows : public OrgTree {};

// (level, expanded) -> the background and the arrow where the level puts it, the name after it.
TEST_F(OrgRows, DepartmentRowsShowLevelAndState)
{
    struct Case {
        const char* name;
        int level;
        bool expanded;
        std::uint32_t background;
        std::uint32_t arrow;
    };
    // Only an open level 1 row gets the highlighted background; an open level 3 row keeps the
    // plain one. The arrow follows the open state alone: red for dept_open, green for dept_close.
    const Case cases[] = {
        {"level 1 open", 1, true, 0x80c0ff, 0xff0000},
        {"level 1 closed", 1, false, 0xd0d0d0, 0x00c000},
        {"level 3 open", 3, true, 0xd0d0d0, 0xff0000},
        {"level 3 closed", 3, false, 0xd0d0d0, 0x00c000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dept = std::make_shared<CEIMLocDept>();
        dept->setObjID("x");
        dept->setName("Sales");
        dept->setLevel(c.level);
        dept->setIsExpended(c.expanded);
        const gfx::Image image = renderRow(dept, kOrgStyleTree);
        // Each level indents by 20 points, which puts the arrow at 20 for level 1 and at 60 for
        // level 3.
        const double arrowX = 20.0 * c.level;
        EXPECT_EQ(orgPixel(image, 3, 3), c.background);
        // These samples bracket the 16 point arrow at the row's mid-height. For level 1, x 19 must
        // still be background, while 21 and 35 must lie inside an arrow that spans 20 to 36.
        EXPECT_EQ(orgPixel(image, arrowX - 1, 22), c.background);
        EXPECT_EQ(orgPixel(image, arrowX + 1, 22), c.arrow);
        EXPECT_EQ(orgPixel(image, arrowX + 15, 22), c.arrow);
        // The name starts 24 points after the arrow.
        int firstInk = -1;
        // Scans column by column from the arrow's right edge for the first pixel that is not
        // background. The y range stays inside the row, so its top and bottom edges cannot be
        // mistaken for text.
        for (int x = static_cast<int>(arrowX) + 16; x < 200 && firstInk < 0; ++x) {
            for (int y = 10; y < 34; ++y) {
                if (orgPixel(image, x, y) != c.background) {
                    firstInk = x;
                    break;
                }
            }
        }
        // If no text is drawn, firstInk stays -1 and fails here. For level 1 the accepted columns
        // are 44 to 47; the slack allows for the blank margin at the left of the first glyph.
        EXPECT_GE(firstInk, arrowX + 24);
        EXPECT_LE(firstInk, arrowX + 27);
    }
}

// In the popover a row darkens to RGB(100, 100, 100) while touched and returns to RGB(52, 52, 52)
// when the touch ends or is cancelled; the group without a department reads as its text.
TEST_F(OrgRows, PopoverRowsLightUpWhilePressed)
{
    auto dept = std::make_shared<CEIMLocDept>();
    dept->setObjID("x");
    dept->setName("Sales");
    auto view = std::make_shared<DeptCellView>(gfx::Rect{0, 0, 215, 40}, kOrgStylePopover);
    view->setDept(dept);
    window_->addSubview(view);
    auto& app = ui::Application::shared();
    // The same view goes through both endings, so the first check of the second pass also shows
    // that the row was left in its normal state.
    for (const auto end : {ui::TouchPhase::Ended, ui::TouchPhase::Cancelled}) {
        EXPECT_EQ(orgPixel(ui::Renderer::renderView(*view), 200, 5), 0x343434u);
        app.sendTouch(ui::TouchPhase::Began, {200, 5});
        EXPECT_EQ(orgPixel(ui::Renderer::renderView(*view), 200, 5), 0x646464u);
        app.sendTouch(end, {200, 5});
        EXPECT_EQ(orgPixel(ui::Renderer::renderView(*view), 200, 5), 0x343434u);
        // The last of the 40 pixel rows is a darker separator line.
        EXPECT_EQ(orgPixel(ui::Renderer::renderView(*view), 200, 39), 0x020202u);
    }
    auto group = std::make_shared<CEIMLocDept>();
    // The ID "0" marks the group without a department, and its own name must not appear on the
    // row.
    group->setObjID("0");
    group->setName("ignored");
    auto named = std::make_shared<CEIMLocDept>();
    named->setObjID("y");
    named->setName(stringWithKey("STR_ORG_NO_DEPT"));
    // Comparing whole renders proves that the same text is drawn without depending on the font.
    // The second department has an ordinary ID and carries the expected text as its real name.
    EXPECT_EQ(renderRow(group, kOrgStylePopover).pngData(), renderRow(named, kOrgStylePopover).pngData());
    EXPECT_EQ(renderRow(group, kOrgStyleTree).pngData(), renderRow(named, kOrgStyleTree).pngData());
}

// (style, title, signature, search) -> the texts shown and where the signature pill stands.
TEST_F(OrgRows, ContactRowsShowTitleAndSignature)
{
    const std::string longText = "a signature of many words that wraps onto a second line and more";
    struct Case {
        const char* name;
        unsigned style;
        const char* title;  // null: no title
        std::string signature;
        bool search;
        std::string titleShown;
        std::string third;      // the signature label's text; "-" when there is no label
        bool wide;              // the pill takes the whole 125 points
    };
    const std::string noTitle = stringWithKey("STR_ORG_NO_TITLE");
    // A title that is literally "undefined" counts as missing. An empty signature still has a
    // label, only hidden, whereas a picker row has no label at all.
    const Case cases[] = {
        {"titled, short signature", kOrgStyleTree, "Engineer", "hi", false, "Engineer", "hi", false},
        {"title undefined", kOrgStyleTree, "undefined", "", false, noTitle, "", false},
        {"no title at all", kOrgStyleTree, nullptr, "", false, noTitle, "", false},
        {"escaped signature", kOrgStyleTree, "T", "&lt;b&gt;", false, "T", "<b>", false},
        {"wide signature", kOrgStyleTree, "T", longText, false, "T", longText, true},
        {"search shows the department", kOrgStyleTree, "T", "hi", true, "T", "Sales", false},
        {"picker row", kOrgStylePicker, "T", "hi", false, "T", "-", false},
    };
    auto sales = addDept(nullptr, "Sales");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto person = addColleague("p", "Pat");
        person->setDept(sales);
        person->setSignature(c.signature);
        // Declared outside the if so that the title object lives until the end of the case,
        // whether or not the contact keeps it alive.
        std::shared_ptr<CEIMTitle> title;
        if (c.title) {
            title = std::make_shared<CEIMTitle>();
            title->setName(c.title);
            person->setTitle(title);
        }
        auto view = std::make_shared<ContactCellView>(gfx::Rect{0, 0, 328, 69.5}, c.style);
        // Set before the contact, because under search the third text is the department's name
        // instead of the signature.
        view->setSearchDisplayControllerIsActive(c.search);
        view->setContact(person);
        view->layoutIfNeeded();
        EXPECT_EQ(view->nameLabel()->text(), "Pat");
        // The name starts at 72, which is the avatar's left edge 12 plus its width 48 plus a gap
        // of 12. Picker rows have no pill and give the name 100 points more.
        EXPECT_EQ(view->nameLabel()->frame(), (gfx::Rect{72, 18, c.style == kOrgStyleTree ? 125.0 : 225.0, 17}));
        EXPECT_EQ(view->titleLabel()->text(), c.titleShown);
        EXPECT_EQ(view->imageControl()->frame(), (gfx::Rect{12, 11, 48, 48}));
        // The label pointer is null here, so the pill checks below have to be skipped.
        if (c.third == "-") {
            EXPECT_FALSE(view->signatureLabel());
            continue;
        }
        const auto& pill = view->signatureLabel();
        EXPECT_EQ(pill->text(), c.third);
        EXPECT_EQ(pill->isHidden(), c.third.empty());
        if (c.third.empty()) {
            EXPECT_TRUE(pill->frame().isEmpty());
        }
        if (c.wide) {
            EXPECT_EQ(pill->frame().width(), 125);
            // 314 is the row width 328 less a right margin of 14.
            EXPECT_EQ(pill->frame().maxX(), 314);
            EXPECT_GT(pill->frame().height(), pill->font().lineHeight() + 4);  // two lines
            // However long the text, it may take at most 38 points of height, with the same 4
            // points of padding as above and 1 of tolerance.
            EXPECT_LE(pill->frame().height(), 38 + 4 + 1);
        } else if (!c.third.empty()) {
            // A narrower pill also ends 14 points before the row's edge.
            EXPECT_LT(pill->frame().width(), 125);
            // This pill's width depends on the measured text, so its edge is allowed to be up to a
            // point off.
            EXPECT_NEAR(pill->frame().maxX(), 314, 1);
        }
    }
    // A partner's row under search shows the partner company's short name; "0" reads as its text.
    auto partner = std::make_shared<CEIMunContact>();
    auto other = std::make_shared<CEIMunCompany>();
    other->setShortName("Acme");
    partner->setCompany(other);
    // The fixture gives a department named "0" the ID "0" as well, which makes it the group
    // without a department.
    auto none = addDept(nullptr, "0");
    auto loner = addColleague("l", "Lone");
    loner->setDept(none);
    // The first entry spells out the pair type because the element type cannot be deduced from the
    // bare braces of the second.
    for (const auto& [who, shown] : {std::pair<std::shared_ptr<CEIMContact>, std::string>{partner, "Acme"},
                                     {loner, stringWithKey("STR_ORG_NO_DEPT")}}) {
        auto view = std::make_shared<ContactCellView>(gfx::Rect{0, 0, 328, 69.5}, kOrgStyleTree);
        view->setSearchDisplayControllerIsActive(true);
        view->setContact(who);
        // No layout pass runs in this loop, so the text must already be in place once setContact
        // returns.
        EXPECT_EQ(view->signatureLabel()->text(), shown);
    }
}

// The selected mark lives on the contact object: picker rows tint with it, a copy starts clear.
TEST_F(OrgRows, SelectedMarkBelongsToTheObject)
{
    auto person = addColleague("s", "Sam");
    EXPECT_FALSE(isSelected(*person));
    setIsSelected(*person, true);
    EXPECT_TRUE(isSelected(*person));
    // The original is marked at this point, so the check would fail if copying carried the mark
    // along.
    EXPECT_FALSE(isSelected(*std::dynamic_pointer_cast<CEIMContact>(person->copy())));
    for (const bool selected : {true, false}) {
        setIsSelected(*person, selected);
        auto view = std::make_shared<ContactCellView>(gfx::Rect{0, 0, 328, 69.5}, kOrgStylePicker);
        auto box = std::make_shared<ui::ImageView>();
        view->setCheckBox(box);
        view->setContact(person);
        view->layoutIfNeeded();
        EXPECT_EQ(view->backgroundColor(), selected ? gfx::Color::rgb(230 / 255.0, 240 / 255.0, 250 / 255.0)
                                                    : gfx::Color::rgb(250 / 255.0, 250 / 255.0, 250 / 255.0));
        // Compares the identity of the surfaces, not their pixels, so skinImage has to return the
        // same surface for a repeated name.
        EXPECT_EQ(box->image().surface(), skinImage(selected ? "checkbox_selected" : "checkbox_nor").surface());
    }
}

// (style) -> an avatar tap reaches the tree as the avatar and never selects (10), or selects the
// row like any other tap (11, 12).
TEST_F(OrgRows, AvatarTapsByStyle)
{
    struct Case {
        unsigned style;
        Names avatars, contacts;
    };
    const Case cases[] = {
        {kOrgStyleTree, {"A.1"}, {}},
        {kOrgStylePicker, {}, {"A.1"}},
        {kOrgStylePickerBare, {}, {"A.1"}},
    };
    const auto a = addDept(nullptr, "A");
    addContacts(a, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // A fresh listener keeps names from the previous style out of this case. It must exist
        // before makeTree, which hands it to the tree as its delegate.
        listener_ = std::make_shared<orgtest::OrgListener>();
        makeTree(c.style);
        // x 36 is the avatar's centre, 12 + 24. y is 135: the table's top at 56, the 44 point
        // department row, then 35 into the contact row of 69.5.
        ui::Application::shared().tap({36, 56 + 44 + 35});
        EXPECT_EQ(listener_->avatars, c.avatars);
        EXPECT_EQ(listener_->contacts, c.contacts);
        // Row 0 is department A, open by default, so its contact is row 1.
        const auto cell = org_->orgTableView()->cellForRowAtIndexPath({0, 1});
        const auto row = std::dynamic_pointer_cast<OrgContactCell>(cell);
        ASSERT_TRUE(row);
        EXPECT_EQ(superCell(*row->cellView()), row.get());
        // makeTree adds a new table and header to the same window on each pass; the old ones would
        // otherwise stay there beside them.
        org_->orgTableView()->removeFromSuperview();
        org_->orgHeaderView()->removeFromSuperview();
    }
}

// A downloaded photo replaces the avatar of its own contact's row only: grey-tinted for an
// offline contact outside style 12, as it is in style 12; an unreadable file changes nothing.
TEST_F(OrgRows, LatePhotosReachTheirRow)
{
    listtest::writePng(photoFolder() / "late.png", 0x2244aa, 30);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // any case loads it.
    std::ofstream(photoFolder() / "broken.png") << "not a picture";
    // Stands in for a finished download by posting the notice with a record of whose photo it is
    // and where the file lies.
    const auto photo = [&](const std::string& jid, const std::string& file) {
        auto record = std::make_shared<KMOMgtPubUserPhoto>();
        record->setjid(jid);
        record->setphotoFilePath((photoFolder() / file).string());
        ns::NotificationCenter::defaultCenter().postNotificationName(kContactAvatarDidLoad, record);
    };
    struct Case {
        const char* name;
        unsigned style;
        bool online;
        std::string jid;
        std::string file;
        std::optional<std::uint32_t> middle;  // nullopt: tinted (not the photo's colour)
        bool changed;
    };
    const Case cases[] = {
        {"offline in style 11", kOrgStylePicker, false, "x@c1", "late.png", std::nullopt, true},
        {"offline in style 12", kOrgStylePickerBare, false, "x@c1", "late.png", 0x2244aa, true},
        {"online in the tree", kOrgStyleTree, true, "x@c1", "late.png", 0x2244aa, true},
        {"someone else's photo", kOrgStylePicker, true, "y@c1", "late.png", std::nullopt, false},
        {"unreadable file", kOrgStylePicker, true, "x@c1", "broken.png", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto person = addColleague("x", "Xena");
        person->setJID("");  // no download of its own
        setOnline(*person, c.online);
        auto view = std::make_shared<ContactCellView>(gfx::Rect{0, 0, 328, 69.5}, c.style);
        view->setContact(person);
        // Given back after setContact, so the row can match the notice only by reading the
        // contact's current JID.
        person->setJID("x@c1");
        const gfx::Image before = view->imageControl()->imageView()->image();
        photo(c.jid, c.file);
        // Read straight after the post with no queue drained, so the row must have handled the
        // notice by then.
        const gfx::Image after = view->imageControl()->imageView()->image();
        // A replaced avatar has a different surface even when it is tinted, so this detects the
        // change regardless of colour.
        EXPECT_EQ(after.surface() != before.surface(), c.changed);
        if (!c.changed) continue;
        if (c.middle) {
            EXPECT_EQ(listtest::middle(after), *c.middle);
        } else {
            // Checks only that the photo's own colour is gone, not which shade the tint yields.
            EXPECT_NE(listtest::middle(after), 0x2244aau);
        }
    }
}

}  // namespace
