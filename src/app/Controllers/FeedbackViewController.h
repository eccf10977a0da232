#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace net {
struct CarrierInfo;
}
namespace ui {
class Label;
class TapGestureRecognizer;
}  // namespace ui
class KMOPubDeviceInfo;

// The feedback page of the settings sheet: a text view for a free text and a send button. A
// send goes to the management site through the management service, with a description of the
// device, its network and its carrier. No network, a text of nothing but blanks and line feeds,
// a refused send (no management login) and a failed one each show their own HUD and leave the
// page with its text; a send the site accepted (transport and reply code 0) closes the whole
// settings sheet. Main thread only (the service's answer is moved to the main queue).
class FeedbackViewController : public ui::ViewController,
                               public ui::TextViewDelegate,
                               public ui::GestureRecognizerDelegate {
public:
    // The application version every feedback reports.
    static constexpr const char* kAppVersion = "2.1.1";

    FeedbackViewController();
    ~FeedbackViewController() override;
    const char* className() const override { return "FeedbackViewController"; }

    void viewDidLoad() override;

    // The send button.
    void commitFeedback();
    // Sends `content` (already trimmed) with the device record.
    void commitFeedbackContent(const std::string& content);
    // A tap on the page outside the text view: the keyboard closes.
    void tapGestureR();

    const std::shared_ptr<ui::TextView>& feedbackTextField() const { return feedbackTextField_; }
    const std::shared_ptr<ui::Label>& placeholderLabel() const { return placeholderLabel_; }

    // The device record of a feedback: the device's model and system version, the maker, the
    // network type ("wifi", "3G" or none), the screen in pixels and the carrier.
    static std::shared_ptr<KMOPubDeviceInfo> deviceInfo();
    // The string key naming the carrier of a Chinese SIM (country "cn", code "460"); none for
    // other SIMs, an unknown network code or no SIM.
    static std::optional<std::string> carrierKey(const net::CarrierInfo& carrier);

    void textViewDidBeginEditing(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView& textView) override;

    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) override;

private:
    // The failure picture and text on the global HUD, hidden after 1.5 s.
    static void showFailed();
    void fadePlaceholder(double alpha);

    std::shared_ptr<ui::TextView> feedbackTextField_;
    std::shared_ptr<ui::Label> placeholderLabel_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
};
