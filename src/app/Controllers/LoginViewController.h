#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ActivityIndicatorView;
class GestureRecognizerDelegate;
class Button;
class ImageView;
class Label;
}  // namespace ui
namespace gfx {
class Image;
}
class KMOMgtPubUser;

// The screen on which the user logs in: it prefills the newest management login record, checks
// what was typed, picks the saved record or a new one, hands it to the application delegate and
// shows a spinner page until the delegate replaces the screen (success) or sends a message
// (failure). Main thread only.
class LoginViewController : public ui::ViewController, public ui::TextFieldDelegate {
public:
    LoginViewController();
    ~LoginViewController() override;
    const char* className() const override { return "LoginViewController"; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The login action (the button, the password field's return key).
    void login();
    // A message in the strip above the panel; brings page 1 back when the spinner shows.
    void showPromptViewWithString(const std::string& text);
    // Back to page 1 with the button, when the spinner page shows.
    void resetUI();
    // Presents the server-address form (the picture's double tap).
    void doubleTap();

    // Where login() hands its record (the application delegate's login when none is set).
    using LoginHandler = std::function<void(const std::shared_ptr<KMOMgtPubUser>& record)>;
    void setLoginHandler(LoginHandler handler) { loginHandler_ = std::move(handler); }

    // The picture for a JID: "<JID>.jpeg" in its photo folder, else "<JID>.jpg", else the
    // default portrait. A JID that is not a safe file name gives the default portrait.
    static gfx::Image pictureForJID(const std::string& jid);

    // ---- text field delegate ----
    bool textFieldshouldChangeCharactersInRangereplacementString(ui::TextField& field, ns::Range range,
                                                                 const std::string& text) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    // ---- parts, for the tour and the tests ----
    const std::shared_ptr<ui::TextField>& accountTextField() const { return accountTextField_; }
    const std::shared_ptr<ui::TextField>& passwordTextField() const { return passwordTextField_; }
    const std::shared_ptr<ui::Button>& loginButton() const { return loginButton_; }
    const std::shared_ptr<ui::ImageView>& portraitView() const { return portraitView_; }
    const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<ui::Label>& promptLabel() const { return promptLabel_; }
    bool isSpinnerPageShowing() const;
    bool isEdited() const { return isEdited_; }

private:
    void switchPage(const std::string& title);
    void handOver(const std::shared_ptr<KMOMgtPubUser>& record);
    void setPicture(const gfx::Image& image);
    void keyboardWillShow(double duration, double width, double height);
    void keyboardWillHide(double duration);

    std::vector<std::shared_ptr<KMOMgtPubUser>> historyLoginArr_;
    std::shared_ptr<ui::View> backgroundView_;
    std::shared_ptr<ui::View> slideBGView_;
    std::shared_ptr<ui::ImageView> portraitView_;
    std::shared_ptr<ui::Button> loginButton_;
    std::shared_ptr<ui::Label> accountLabel_;
    std::shared_ptr<ui::Label> passwordLabel_;
    std::shared_ptr<ui::TextField> accountTextField_;
    std::shared_ptr<ui::TextField> passwordTextField_;
    std::shared_ptr<ui::View> promptView_;
    std::shared_ptr<ui::ImageView> promptImageView_;
    std::shared_ptr<ui::Label> promptLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::shared_ptr<ui::GestureRecognizerDelegate> filter_;
    LoginHandler loginHandler_;
    bool isEdited_ = false;
};
