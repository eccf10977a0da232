/*
 * Keeps a two-line title in step with two contacts, the peer and the signed-in user. A change
 * reported by either one passes through updateUIForKeypath, which moves to the main queue, and on
 * to apply, which writes the texts afresh from contact_ and me_ and lays both lines out. A
 * notification therefore carries only its key path, not a value. Each token list belongs to the
 * contact stored beside it and has to be handed back to that same contact before the pointer
 * changes.
 */
#include "app/Views/ZKTitleView.h"

#include <cmath>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMLocContact.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Label.h"

namespace {

constexpr std::int32_t kTitleStrangerType = 9;

// The presence line of a contact logged in from a phone or tablet, by its kind.
const char* titleMobileKey(std::int32_t mobileType)
{
    // A kind outside 0 to 8 gives null, which onlineStatusText turns into an empty presence line.
    switch (mobileType) {
    case 2: return "STR_PUBLIC_iPhone_Online";
    case 3:
    case 7: return "STR_PUBLIC_Android_Online";
    case 4:
    case 5: return "STR_PUBLIC_WP_Online";
    case 6: return "STR_PUBLIC_iPad_Online";
    case 0:
    case 1:
    case 8: return "STR_PUBLIC_Mobile_Online";
    default: return nullptr;
    }
}

// The presence line of a contact logged in from a desktop, by its presence code.
const char* titleDesktopKey(std::int32_t onlineStatus)
{
    // Code 22 falls in the away range, while 24 matches nothing and gives null. Null also keeps
    // the contact's own presence text off the line, since onlineStatusText looks at that text only
    // once a key is found.
    if (onlineStatus == 10 || onlineStatus == 100) return "STR_PUBLIC_Online";
    if (onlineStatus >= 20 && onlineStatus <= 23) return "STR_PUBLIC_Away";
    if (onlineStatus == 30 || onlineStatus == 31) return "STR_PUBLIC_Busy";
    return nullptr;
}

}  // namespace

std::shared_ptr<ZKTitleView> ZKTitleView::viewWithContact(const std::shared_ptr<CEIMContact>& contact)
{
    auto view = std::make_shared<ZKTitleView>(gfx::Rect(0, 0, 100, kHeight));
    // The setters take weak_from_this for their observers, so they can run only once a shared_ptr
    // owns the view; called from the constructor, they would register callbacks that find no view.
    // The presence line stays blank after setContact and gets its text in setMe.
    view->setContact(contact);
    view->setMe(KovaltService::sharedKovaltService().curContact());
    return view;
}

ZKTitleView::ZKTitleView(const gfx::Rect& frame) : ui::View(frame) {}

ZKTitleView::~ZKTitleView()
{
    if (contact_) for (const auto& token : contactTokens_) contact_->removeObserver(token);
    if (me_) for (const auto& token : meTokens_) me_->removeObserver(token);
}

const std::shared_ptr<ui::Label>& ZKTitleView::textLabel()
{
    if (!textLabel_) {
        textLabel_ = std::make_shared<ui::Label>();
        textLabel_->setTextAlignment(gfx::TextAlignment::Center);
        textLabel_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
        textLabel_->setTextColor(gfx::Color::blackColor());
        textLabel_->setFont(gfx::Font::systemFont(17));
        textLabel_->setBackgroundColor(gfx::Color::clearColor());
        addSubview(textLabel_);
    }
    return textLabel_;
}

const std::shared_ptr<ui::Label>& ZKTitleView::detailLabel()
{
    if (!detailLabel_) {
        detailLabel_ = std::make_shared<ui::Label>();
        detailLabel_->setTextAlignment(gfx::TextAlignment::Center);
        detailLabel_->setTextColor(gfx::Color::blackColor());
        detailLabel_->setFont(gfx::Font::systemFont(11));
        detailLabel_->setBackgroundColor(gfx::Color::clearColor());
        addSubview(detailLabel_);
    }
    return detailLabel_;
}

const std::vector<std::string>& ZKTitleView::observableKeypaths()
{
    static const std::vector<std::string> paths = {"me.OnlineStatus",    "contact.Status",
                                                   "contact.PushStatus", "contact.OnlineStatus",
                                                   "contact.Name",       "contact.UdefOnlineStatus",
                                                   "contact.LoginType"};
    return paths;
}

void ZKTitleView::observe(const std::shared_ptr<CEIMContact>& contact, std::vector<ns::ObservationToken>& tokens,
                          const std::string& prefix)
{
    if (!contact) return;
    // A strong pointer in the callback would let the contact keep the view alive while the view
    // keeps the contact.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    for (const std::string& path : observableKeypaths()) {
        // With the prefix "me." only "me.OnlineStatus" passes, and it is registered on the contact
        // as "OnlineStatus"; the callback still gets the full path, which apply needs to tell a
        // name change from the rest.
        if (path.rfind(prefix, 0) != 0) continue;
        tokens.push_back(contact->addObserver(path.substr(prefix.size()), ns::ObserveNew, [weak, path](const ns::Change&) {
            if (const auto self = std::static_pointer_cast<ZKTitleView>(weak.lock())) self->updateUIForKeypath(path);
        }));
    }
}

void ZKTitleView::setContact(std::shared_ptr<CEIMContact> contact)
{
    if (contact_) for (const auto& token : contactTokens_) contact_->removeObserver(token);
    contactTokens_.clear();
    contact_ = std::move(contact);
    observe(contact_, contactTokens_, "contact.");
    // Runs at once, not through the main queue, so the title is current when the setter returns. A
    // path other than "contact.Name" rewrites both lines, so this one stands for a full redraw.
    apply("contact.Status");
}

void ZKTitleView::setMe(std::shared_ptr<CEIMContact> me)
{
    if (me_) for (const auto& token : meTokens_) me_->removeObserver(token);
    meTokens_.clear();
    me_ = std::move(me);
    observe(me_, meTokens_, "me.");
    apply("me.OnlineStatus");
}

void ZKTitleView::updateUIForKeypath(const std::string& keyPath)
{
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::mainQueue().async([weak, keyPath] {
        if (const auto self = std::static_pointer_cast<ZKTitleView>(weak.lock())) self->apply(keyPath);
    });
}

void ZKTitleView::setNameLine()
{
    if (!contact_) return;
    textLabel()->setText(contact_->Type() == kTitleStrangerType ? stringWithKey("STR_PUBLIC_Stranger") : contact_->Name());
}

void ZKTitleView::apply(const std::string& keyPath)
{
    if (keyPath == "contact.Name") {
        setNameLine();
    } else {
        setNameLine();
        updateOnlineStatusText();
    }
    layout();
}

std::string ZKTitleView::onlineStatusText() const
{
    // While the signed-in user is offline the peer's presence is left blank, so a change of me_
    // alone can empty or fill the line.
    if (!contact_ || !me_ || !isOnline(*me_)) return {};
    const CEIMContact& peer = *contact_;
    if (!isOnline(peer)) {
        return stringWithKey(peer.PushStatus() == 1 && peer.Status() == kContactStatusActive
                                 ? "STR_PUBLIC_ReciveMsgOffline"
                                 : "STR_PUBLIC_AlreadyOffline");
    }
    const char* key = nullptr;
    switch (peer.LoginType()) {
    case 2: key = titleMobileKey(peer.LoginMobileType()); break;
    case 3: key = "STR_PUBLIC_Web_Online"; break;
    case 1:
    case 4:
        key = titleDesktopKey(peer.OnlineStatus());
        // With login type 1 and code 21, an own text of "Lunch" is shown as it is, and without one
        // the away string is; a phone or web login does not show the own text.
        if (key && !peer.UdefOnlineStatus().empty()) return peer.UdefOnlineStatus();
        break;
    default: break;
    }
    return key ? stringWithKey(key) : std::string();
}

void ZKTitleView::updateOnlineStatusText() { detailLabel()->setText(onlineStatusText()); }

void ZKTitleView::layout()
{
    const auto& name = textLabel();
    const auto& presence = detailLabel();
    const double sample = gfx::Text::sizeOf(kSampleText, name->font()).width;
    setFrame({frame().minX(), frame().minY(), sample + kWidthBeyondSample, kHeight});
    const double width = bounds().width();
    const bool hasName = !name->text().empty();
    const bool hasPresence = !presence->text().empty();
    if (!hasName && !hasPresence) return;
    const auto placeName = [&](double y) {
        name->sizeToFit();
        const double nameWidth = name->frame().width();
        // The label was just measured at its natural width. With a sample of 100 the view is 180
        // wide: a name of 60 starts at 60 and is centred, while one of 130 starts at 40 and is cut
        // to 100, leaving 40 on either side.
        const double left = nameWidth > sample ? 40 : std::floor(width / 2 - nameWidth / 2);
        name->setFrame({left, y, std::min(sample, nameWidth), name->font().lineHeight()});
    };
    if (hasName && hasPresence) {
        placeName(5);
        presence->setFrame({0, name->frame().maxY(), width, presence->font().lineHeight()});
    } else if (hasName) {
        placeName(std::floor(kHeight / 2 - name->font().lineHeight() / 2));
        presence->setFrame({});
    } else {
        name->setFrame({});
        presence->setFrame({0, (kHeight - presence->font().lineHeight()) / 2, width, presence->font().lineHeight()});
    }
}
