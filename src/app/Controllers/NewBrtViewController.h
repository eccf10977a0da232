#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Command/BrtCommand.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/ZKUserInfoViewController.h"
#include "platform/foundation/Range.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace ns {
struct Notification;
}
namespace ui {
class Button;
class Label;
class TableViewController;
class TapGestureRecognizer;
}  // namespace ui
class CEIMBrtMsg;
class CEIMContact;
class CSKeyboardPanel;

// Where the body area stands for each state of the keyboard, declared once (the .cpp).
struct NewBrtKeyboardLayout {
    gfx::Rect box;
    gfx::Rect contentTextView;
    gfx::Rect emoticon;
    gfx::Rect caculateInputLabel;
    gfx::Rect feedbackLabel;
    gfx::Rect feedbackButton;
};
enum class NewBrtKeyboardState { Tall = 0, Short = 1, Hidden = 2 };
const NewBrtKeyboardLayout& newBrtKeyboardLayout(NewBrtKeyboardState state);
// Which layout a keyboard of this end frame (screen coordinates) asks for.
NewBrtKeyboardState newBrtKeyboardStateForFrame(const gfx::Rect& keyboardEnd);

// What is left of a body after an input-method entry put it past `limit` UTF-16 units, with the
// caret moved along: the excess goes from just before the caret as far as text stands there,
// the rest from the end; no cut falls inside a surrogate pair, so the result may be one unit
// shorter than `limit`.
struct NewBrtCut {
    std::u16string text;
    std::size_t caret;
};
NewBrtCut newBrtCutToLimit(std::u16string text, std::size_t caret, std::size_t limit);

// The broadcast composer: receivers picked from the directory, a subject, a body of at most
// 500 UTF-16 units with emoticons from the big panel, and the reply request; sent through a
// BrtCommand. Opened for a new broadcast (initWithBrtMsg(nullptr)) or for a failed own
// broadcast, which is edited and sent again under its record (userInfo: that CEIMBrtMsg).
//
// While it lives the app is in big-keyboard mode and the floating quick-action button is
// hidden; both are restored, and "BigKeyboardDidDismiss" posted, once, when the composer goes:
// closed, sent, or its presentation taken down (whatever is pushed on top of it), even while
// something still holds it. While the keyboard or the emoticon panel is up, the body area and
// the form sheet it is presented in move up so that the body stays above it. Main thread only
// ("CSEmoticonDidPicked" may come from any thread and moves to it).
class NewBrtViewController : public ZKUserInfoViewController,
                             public ui::GestureRecognizerDelegate,
                             public ContactPickerControllerDelegate,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public BrtCommandDelegate,
                             public ui::NavigationControllerDelegate,
                             public ui::TextViewDelegate,
                             public ui::TextFieldDelegate {
public:
    static constexpr std::size_t kBodyLimit = 500;
    static constexpr std::size_t kReceiversPerRow = 9;
    static constexpr const char* kClosedNotification = "NewBrtViewControllerClosedNotification";
    static constexpr const char* kWillSendBrtStatusNotification = "kWillSendBrtStatusNotification";

    NewBrtViewController();
    ~NewBrtViewController() override;
    const char* className() const override { return "NewBrtViewController"; }

    // Keeps the broadcast (none for a new one) and starts the receivers from its own.
    void initWithBrtMsg(std::shared_ptr<CEIMBrtMsg> brtMsg);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    const std::shared_ptr<CEIMBrtMsg>& brtMsg() const { return brtMsg_; }
    std::int16_t ncType() const { return ncType_; }
    const std::vector<std::shared_ptr<CEIMContact>>& contacts() const { return contacts_; }
    // Replaces the receivers (a copy), then the names line and the send button.
    void setContacts(const std::vector<std::shared_ptr<CEIMContact>>& contacts);
    const std::shared_ptr<BrtCommand>& command() const { return command_; }

    // Views (built in viewDidLoad).
    const std::shared_ptr<CSKeyboardPanel>& keyboardPanel();
    const std::shared_ptr<ui::Button>& addButton() const { return addButton_; }
    const std::shared_ptr<ui::Label>& caculateInputLabel() const { return caculateInputLabel_; }
    const std::shared_ptr<ui::Label>& caculateMembersLabel() const { return caculateMembersLabel_; }
    const std::shared_ptr<ui::Button>& membersButton() const { return membersButton_; }
    const std::shared_ptr<ui::Label>& membersLabel() const { return membersLabel_; }
    const std::shared_ptr<ui::TextField>& subjectTextField() const { return subjectTextField_; }
    const std::shared_ptr<ui::View>& box() const { return box_; }
    const std::shared_ptr<ui::TextView>& contentTextView() const { return contentTextView_; }
    const std::shared_ptr<ui::Button>& feedbackButton() const { return feedbackButton_; }
    const std::shared_ptr<ui::Label>& feedbackLabel() const { return feedbackLabel_; }
    const std::shared_ptr<ui::Button>& emoticon() const { return emoticon_; }
    // The receivers list while it is pushed.
    std::shared_ptr<ui::TableViewController> membersList() const { return membersList_.lock(); }
    // Whether the composer went (its app-wide state is restored).
    bool isGone() const { return gone_; }

    void reloadRightBarButtonItem();
    void refreshMembersLabel();
    void refreshViewWithContent();
    void addButtonClick();
    void membersButtonClick();
    void goBack();
    void feedbackPressed();
    void emoticonButtonClick();
    void emoticonDidPicked(const ns::Notification& notification);
    // The one-character delete: removes a whole emoticon token ending before the caret and
    // answers false (done here), or answers true (an ordinary delete).
    bool backspace();
    void keyboardWillShow(const ns::Notification& notification);
    void keyboardWillHide(const ns::Notification& notification);
    void tapGestureR();
    void rightBarButtonItemPressed();
    void close();

    // ContactPickerControllerDelegate.
    void contactPickerControllerdidFinishPickingContacts(ContactPickerController& picker,
                                                         const std::vector<std::shared_ptr<CEIMContact>>& contacts) override;
    void contactPickerControllerDidCancel(ContactPickerController&) override {}

    // BrtCommandDelegate.
    std::shared_ptr<CEIMToInfo> tos() override;
    std::string contentOfBrtWithObject(CEIMBrtMsg& message) override;
    std::string subjectOfBrt() override;
    std::int16_t ncTypeOfBrt() override { return ncType_; }

    // Text delegates.
    bool textFieldshouldChangeCharactersInRangereplacementString(ui::TextField& field, ns::Range range,
                                                                 const std::string& text) override;
    bool textViewshouldChangeTextInRangereplacementText(ui::TextView& view, ns::Range range,
                                                        const std::string& text) override;
    void textViewDidChange(ui::TextView& view) override;
    bool textViewShouldBeginEditing(ui::TextView& view) override;
    bool textViewShouldEndEditing(ui::TextView& view) override;

    void navigationControllerwillShowViewControlleranimated(ui::NavigationController& navigation,
                                                            ui::ViewController& controller, bool animated) override;

    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) override;

    // The receivers list.
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 100; }
    double tableViewheightForHeaderInSection(ui::TableView&, int) override { return 0; }
    std::shared_ptr<ui::View> tableViewviewForHeaderInSection(ui::TableView&, int) override;

private:
    std::shared_ptr<NewBrtViewController> self()
    {
        return std::static_pointer_cast<NewBrtViewController>(shared_from_this());
    }
    void addObservers();
    void removeObservers();
    // The controller that holds this one in the end (the sheet's navigation controller).
    const ui::ViewController& outermost() const;
    // A presentation was taken down: when it was this composer's sheet, the composer went.
    void handlePresentationEnded(const ns::Notification& notification);
    void buildViews();
    void applyKeyboardLayout(NewBrtKeyboardState state);
    // Moves the form sheet the composer is presented in above a keyboard of this frame (screen
    // coordinates), or back to the centre without one; nothing when it is not in a form sheet.
    void placeSheet(const std::optional<gfx::Rect>& keyboard);
    // Whether the send button may be pressed for this subject and body.
    bool hasContent(const std::string& subject, const std::string& body) const;
    void setUseSystemKeyboard();
    // Runs once when the composer goes: the app-wide state back, the observers gone; `live`
    // also leaves the navigation controller and the first responder (not while destroyed).
    void goneNow(bool live = true);

    std::shared_ptr<CEIMBrtMsg> brtMsg_;
    std::int16_t ncType_ = 0;
    std::vector<std::shared_ptr<CEIMContact>> contacts_;
    std::shared_ptr<BrtCommand> command_;
    bool gone_ = false;
    bool observing_ = false;

    std::shared_ptr<CSKeyboardPanel> keyboardPanel_;
    std::shared_ptr<ui::Button> addButton_;
    std::shared_ptr<ui::Label> caculateInputLabel_;
    std::shared_ptr<ui::Label> caculateMembersLabel_;
    std::shared_ptr<ui::Button> membersButton_;
    std::shared_ptr<ui::Label> membersLabel_;
    std::shared_ptr<ui::TextField> subjectTextField_;
    std::shared_ptr<ui::View> box_;
    std::shared_ptr<ui::TextView> contentTextView_;
    std::shared_ptr<ui::Button> feedbackButton_;
    std::shared_ptr<ui::Label> feedbackLabel_;
    std::shared_ptr<ui::Button> emoticon_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    std::weak_ptr<ui::TableViewController> membersList_;
};
