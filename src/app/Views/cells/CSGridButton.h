#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/View.h"

class CEIMContact;
namespace gfx {
class Image;
}
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

// The looks of the member grid, by the style number a screen hands both the grid row and its
// places, declared once. Every place is 100 points high and starts at y 0; place j of a row
// starts at firstX + j * placeWidth.
struct ContactGridStyle {
    unsigned style;
    int places;           // places per row
    double placeWidth;
    double firstX;        // x of place 0 in the row
    double avatarX;       // x of the avatar in the place
    gfx::Rect nameFrame;  // the name label in the place
    bool onlineState;     // offline people greyed and the presence mark shown
    bool deleteMark;      // every shown place carries the delete mark
};

inline constexpr ContactGridStyle kContactGridStyles[] = {
    // style, places, width, first x, avatar x, name frame, online state, delete mark
    {1, 9, 72, 6, 12, {2.5, 67, 67, 16}, false, false},   // picker: broadcast receivers
    {2, 9, 72, 6, 12, {2.5, 67, 67, 16}, true, false},    // picker: a new room or new members
    {3, 7, 80, 32, 17, {6.5, 67, 70, 20}, true, false},   // room member list
    {4, 9, 72, 6, 12, {2.5, 67, 67, 16}, false, true},    // broadcast composer
    {5, 7, 80, 32, 12, {2.5, 67, 67, 16}, false, false},  // broadcast recipient list
};

// The row of `style`; an unknown style looks like style 1.
const ContactGridStyle& contactGridStyle(unsigned style);

// The object of the "add" place: one shared marker, told by identity.
const std::shared_ptr<ns::Object>& gridAddPlace();

// One place of the member grid: an avatar button with a name below it, showing a person
// (CEIMContact), a room member (CEIMMUCContact, with the admin mark), the "add" place
// (gridAddPlace()) or a whole company, department or title (CEIMCompany, CEIMDept, CEIMTitle).
//
// A tap anywhere inside a place counts as a tap on its avatar (or, in the delete style, on the
// delete mark where it lies) and calls the handler with the place's object. Company,
// department and title places take no touches; the "add" place's avatar is enabled only while
// the messaging service is logged in.
//
// The place follows its person: a changed photo, presence or login type re-reads the photo
// (greyed for an offline person in the online styles), a changed name shows the new name; a
// photo downloaded later for the person replaces the avatar. These changes may be heard on any
// thread: the picture is read there and the views change on the main thread (at once there,
// queued from elsewhere, and only while the place lives). Everything else: main thread only.
class CSGridButton : public ui::View {
public:
    using Handler = std::function<void(const std::shared_ptr<ns::Object>& object)>;

    // initWithFrame:style:
    CSGridButton(const gfx::Rect& frame, unsigned style);
    ~CSGridButton() override;
    const char* className() const override { return "CSGridButton"; }

    unsigned style() const { return style_; }
    // Set for styles 2 and 3.
    bool onlineStatus() const { return onlineStatus_; }
    const Handler& handler() const { return handler_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    const std::shared_ptr<ns::Object>& object() const { return object_; }
    // Shows the object (see the class comment); null or an object of another kind changes
    // nothing but the person followed.
    void setObject(std::shared_ptr<ns::Object> object);

    const std::shared_ptr<ui::Button>& button() const { return button_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    // Null outside the online styles.
    const std::shared_ptr<ui::ImageView>& maskView() const { return maskView_; }
    // Made on first use.
    const std::shared_ptr<ui::Button>& deleteButton();
    const std::shared_ptr<ui::ImageView>& adminFlag();
    // Without making them.
    bool hasDeleteButton() const { return deleteButton_ != nullptr; }
    bool hasAdminFlag() const { return adminFlag_ != nullptr; }

    // "PhotoName", "OnlineStatus", "LoginType" and "Name".
    static const std::vector<std::string>& observableKeypaths();
    // Observes or stops observing those keys on the place's person (the contact, or the room
    // member's contact; nobody for other objects).
    void registerForKVO();
    void unregisterFromKVO();
    // A change of `keyPath` on `person` (any thread); ignored unless `person` is the place's.
    void observeValueForKeyPath(const std::string& keyPath, const ns::Object* person);
    // A downloaded photo (the record of kContactAvatarDidLoad); moved to the main thread.
    void avatarDidLoad(const std::shared_ptr<ns::Object>& photo);

    // The avatar's and the delete mark's action: the handler with the object.
    void gridButtonClick();

    void layoutSubviews() override;
    std::shared_ptr<ui::View> hitTest(gfx::Point point, const ui::Event* event) override;

private:
    // The person shown: the contact itself or the member's contact; null for other objects.
    std::shared_ptr<CEIMContact> person() const;
    // The avatar and presence mark for `image` read on any thread, applied on the main thread.
    void applyAvatar(gfx::Image image, const std::shared_ptr<CEIMContact>& person, bool withMark);

    bool onlineStatus_;
    Handler handler_;
    std::shared_ptr<ns::Object> object_;
    unsigned style_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> deleteButton_;
    std::shared_ptr<ui::ImageView> adminFlag_;
    std::shared_ptr<ui::ImageView> maskView_;
    mutable std::mutex observedLock_;  // guards observed_ and observations_ (changes come on any thread)
    std::weak_ptr<CEIMContact> observed_;
    std::vector<ns::ObservationToken> observations_;
};
