#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/View.h"

class CEIMContact;
namespace ui {
class Label;
}

// The title of a single chat in the navigation bar: the peer's name on the first line, its
// presence on the second (as seen by the signed-in user), kept current by observing both
// contacts. Changes may be reported on any thread; the lines are redrawn on the main queue.
class ZKTitleView : public ui::View {
public:
    static constexpr double kWidthBeyondSample = 80;
    static constexpr double kHeight = 44;
    // The text whose width bounds the name line.
    static constexpr const char* kSampleText = "五个字点点点";

    // A title for `contact`, the signed-in user (the service's current contact) as `me`.
    static std::shared_ptr<ZKTitleView> viewWithContact(const std::shared_ptr<CEIMContact>& contact);
    explicit ZKTitleView(const gfx::Rect& frame);
    ~ZKTitleView() override;
    const char* className() const override { return "ZKTitleView"; }

    const std::shared_ptr<ui::Label>& textLabel();
    const std::shared_ptr<ui::Label>& detailLabel();
    const std::shared_ptr<CEIMContact>& contact() const { return contact_; }
    void setContact(std::shared_ptr<CEIMContact> contact);
    const std::shared_ptr<CEIMContact>& me() const { return me_; }
    void setMe(std::shared_ptr<CEIMContact> me);

    // The key paths redrawn: "me.OnlineStatus" and the contact's status, push status, presence,
    // name, own presence text and login type.
    static const std::vector<std::string>& observableKeypaths();
    // Redraws for a change of `keyPath`, on the main queue.
    void updateUIForKeypath(const std::string& keyPath);
    // The presence line's text.
    std::string onlineStatusText() const;
    void updateOnlineStatusText();
    void layout();

private:
    void observe(const std::shared_ptr<CEIMContact>& contact, std::vector<ns::ObservationToken>& tokens,
                 const std::string& prefix);
    void apply(const std::string& keyPath);
    void setNameLine();

    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Label> detailLabel_;
    std::shared_ptr<CEIMContact> contact_;
    std::shared_ptr<CEIMContact> me_;
    std::vector<ns::ObservationToken> contactTokens_;
    std::vector<ns::ObservationToken> meTokens_;
};
