#include "app/Views/cells/ZKMsgCell.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Models/CEIMMUCRoom+CEIMMUCRoomUtils.h"
#include "app/Models/CEIMMsgBase+ZKHelpers.h"
#include "app/Models/CEIMRecentMsg+CEIMRecentMsgUtils.h"
#include "app/Models/CEIMSUCMsg+Helpers.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/categories/UIColorAdditions.h"

NS_OBJECT_IMPL(ZKMsgCell)

namespace {

constexpr double kMsgRowMargin = 17;
constexpr double kMsgRowAvatarSide = 50;
constexpr double kMsgRowNameWidth = 180;
constexpr double kMsgRowPreviewHeight = 18;
constexpr std::int32_t kMsgRowMemoType = 401;
// The colour of a received broadcast's preview while it waits for the user's reply.
constexpr std::uint32_t kMsgRowAwaitingReply = 0xff6222;

// The room notices after which a room row is filled again.
constexpr const char* kMsgRowRoomNotices[] = {
    "kReceiveMemberListForMucRoom", "kUpdateExitMucRoomNotification", "kFailToEnterRoomMemberList"};

gfx::Color msgRowRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }
gfx::Color msgRowNameColor() { return msgRowRgb(35, 35, 35); }
gfx::Color msgRowPreviewColor() { return msgRowRgb(139, 139, 139); }

std::shared_ptr<ui::ImageView> msgRowBackground(const char* name)
{
    auto view = std::make_shared<ui::ImageView>(skinImage(name).stretchable(3, 0));
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    return view;
}

// The room a notice names: a room object's RoomID, a member notice's roomID; none otherwise.
std::optional<std::string> msgRowNoticeRoom(const ns::Notification& notification)
{
    if (const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(notification.object)) return room->RoomID();
    if (const auto info = std::dynamic_pointer_cast<CEIMUIMUCInfo>(notification.object)) return info->roomID;
    return std::nullopt;
}

// The state a message shows: its transfer task decides when it has one, else its own Status
// when the user sent it (`anyDirection`: whatever its direction).
std::int32_t msgRowStateOf(const CEIMUserMsg& msg, bool anyDirection)
{
    if (const auto& task = msg.FTTask()) return statusOfTask(*task, msg.MsgSubType());
    if (anyDirection || msg.MsgSubType() == kMsgSubTypeSent) return msg.Status();
    return kMsgStatusRead;
}

std::string msgRowCountText(std::uint32_t count) { return count < 100 ? fmt::format("{}", count) : "99+"; }

}  // namespace

ZKMsgCell::ZKMsgCell(ui::TableViewCellStyle, std::string reuseIdentifier)
    : CSTableViewCell(ui::TableViewCellStyle::Subtitle, std::move(reuseIdentifier))
{
    addObservers();
    const auto& name = textLabel();
    name->setFont(gfx::Font::systemFont(17));
    name->setTextColor(msgRowNameColor());
    name->setHighlightedTextColor(msgRowNameColor());
    name->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
    name->setNumberOfLines(1);
    name->setBackgroundColor(gfx::Color::clearColor());
    const auto& caption = detailTextLabel();
    caption->setFont(gfx::Font::boldSystemFont(12));
    caption->setTextColor(msgRowNameColor());
    caption->setHighlightedTextColor(msgRowNameColor());
    caption->setBackgroundColor(gfx::Color::clearColor());
    imageView()->layer().setCornerRadius(3);
    imageView()->setClipsToBounds(true);
    imageView()->setContentMode(ui::ContentMode::ScaleToFill);
    setBackgroundView(msgRowBackground("msg_cell_background_nor"));
    setSelectedBackgroundView(msgRowBackground("msg_cell_background_pre"));
    contentView()->setClipsToBounds(true);
}

ZKMsgCell::~ZKMsgCell() { removeObservers(); }

void ZKMsgCell::addObservers()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    // The row goes away on the main thread; the handlers run there and hold it weakly.
    center.addObserver(
        this,
        [this](const ns::Notification& n) {
            const std::weak_ptr<ns::Object> weak = weak_from_this();
            dispatch::onMain([weak, photo = n.object] {
                if (const auto cell = std::static_pointer_cast<ZKMsgCell>(weak.lock())) cell->avatarDidLoad(photo);
            });
        },
        kContactAvatarDidLoad);
    for (const char* name : kMsgRowRoomNotices) {
        observers_.push_back(center.addObserverForName(name, nullptr, [this](const ns::Notification& n) {
            const auto roomId = msgRowNoticeRoom(n);
            if (!roomId) return;
            const std::weak_ptr<ns::Object> weak = weak_from_this();
            dispatch::mainQueue().async([weak, roomId] {
                const auto cell = std::static_pointer_cast<ZKMsgCell>(weak.lock());
                if (!cell) return;
                if (const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(cell->userInfo()); room && room->RoomID() == *roomId)
                    cell->refreshViewWithRoom(room);
            });
        }));
    }
}

void ZKMsgCell::removeObservers()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    for (const auto& token : observers_) center.removeObserver(token);
    observers_.clear();
    center.removeObserver(this);
}

// ---- Parts ----------------------------------------------------------------------------------

const std::shared_ptr<ui::ImageView>& ZKMsgCell::statusView()
{
    if (!statusView_) {
        statusView_ = std::make_shared<ui::ImageView>();
        contentView()->addSubview(statusView_);
    }
    return statusView_;
}

const std::shared_ptr<ui::Label>& ZKMsgCell::stampLabel()
{
    if (!stampLabel_) {
        stampLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
        stampLabel_->setFont(gfx::Font::systemFont(16));
        stampLabel_->setTextColor(msgRowRgb(87, 87, 87));
        stampLabel_->setHighlightedTextColor(msgRowRgb(87, 87, 87));
        stampLabel_->setTextAlignment(gfx::TextAlignment::Right);
        stampLabel_->setBackgroundColor(gfx::Color::clearColor());
        contentView()->addSubview(stampLabel_);
    }
    return stampLabel_;
}

const std::shared_ptr<ui::ImageView>& ZKMsgCell::badge()
{
    if (!badge_) {
        const gfx::Image dot = skinImage("msg_cell_badge");
        const gfx::Size size = dot.size();
        badge_ = std::make_shared<ui::ImageView>(dot.stretchable(int(size.width / 2), int(size.height / 2)));
        badge_->setFrame({0, 0, size.width, size.height});
        badge_->setHidden(true);
        contentView()->addSubview(badge_);
    }
    return badge_;
}

const std::shared_ptr<CSLabel>& ZKMsgCell::contentLabel()
{
    if (!contentLabel_) {
        contentLabel_ = std::make_shared<CSLabel>(gfx::Rect{0, 0, 0, 24});
        contentLabel_->setFont(gfx::Font::systemFont(15));
        contentLabel_->setUserInteractionEnabled(false);
        contentLabel_->setBackgroundColor(gfx::Color::clearColor());
        contentLabel_->setTextColor(msgRowPreviewColor());
        contentLabel_->setHighlightedTextColor(msgRowPreviewColor());
        contentLabel_->setContentMode(ui::ContentMode::Left);
        contentView()->addSubview(contentLabel_);
    }
    return contentLabel_;
}

const std::shared_ptr<ui::ActivityIndicatorView>& ZKMsgCell::activity()
{
    if (!activity_) {
        activity_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        activity_->setHidesWhenStopped(true);
        contentView()->addSubview(activity_);
    }
    return activity_;
}

const std::shared_ptr<ui::ImageView>& ZKMsgCell::stateImageView()
{
    if (!stateImageView_) {
        stateImageView_ = std::make_shared<ui::ImageView>(skinImage("sendMsgFailed"));
        contentView()->addSubview(stateImageView_);
    }
    return stateImageView_;
}

const std::shared_ptr<ui::ImageView>& ZKMsgCell::mucBadge()
{
    if (!mucBadge_) {
        mucBadge_ = std::make_shared<ui::ImageView>(skinImage("muc_unreadCount").stretchable(9, 9));
        contentView()->addSubview(mucBadge_);
    }
    return mucBadge_;
}

const std::shared_ptr<ui::Label>& ZKMsgCell::mucBadgeCountLabel()
{
    if (!mucBadgeCountLabel_) {
        mucBadgeCountLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
        mucBadgeCountLabel_->setFont(gfx::Font::systemFont(12));
        mucBadgeCountLabel_->setBackgroundColor(gfx::Color::clearColor());
        mucBadgeCountLabel_->setTextAlignment(gfx::TextAlignment::Center);
        mucBadgeCountLabel_->setTextColor(gfx::Color::white(1));
        contentView()->insertSubviewAbove(mucBadgeCountLabel_, mucBadge().get());
    }
    return mucBadgeCountLabel_;
}

// ---- Filling ----------------------------------------------------------------------------------

std::int32_t ZKMsgCell::msgType() const
{
    const auto msg = std::dynamic_pointer_cast<CEIMMsgBase>(userInfo());
    return msg ? msg->MsgType() : 0;
}

std::int32_t ZKMsgCell::status() const
{
    const auto& object = userInfo();
    if (const auto chat = std::dynamic_pointer_cast<CEIMSUCMsg>(object)) return msgRowStateOf(*chat, false);
    if (const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(object)) {
        if (room->Status() != kRoomStatusIn) return kMsgStatusRead;
        const auto last = lastMessage(*room);
        return last ? msgRowStateOf(*last, true) : 0;
    }
    if (const auto msg = std::dynamic_pointer_cast<CEIMMsgBase>(object)) return msg->Status();
    return 0;
}

void ZKMsgCell::showPreview(const std::string& markup)
{
    auto text = CSText::textFromXHTMLlineBreaksURLs(markup, true, false);
    if (text) text->setOneLine(true);
    contentLabel()->setText(std::move(text));
    contentLabel()->setHidden(false);
}

void ZKMsgCell::showSendingState(std::int32_t state)
{
    if (state == kMsgStatusFailed) {
        activity()->stopAnimating();
        stateImageView()->setHidden(false);
    } else if (state == kMsgStatusSending) {
        activity()->startAnimating();
        stateImageView()->setHidden(true);
    } else {
        activity()->stopAnimating();
        stateImageView()->setHidden(true);
    }
}

void ZKMsgCell::setObject(std::shared_ptr<ns::Object> object)
{
    CSTableViewCell::setObject(std::move(object));
    const auto& current = userInfo();
    if (const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(current)) return refreshViewWithRoom(room);
    const auto msg = std::dynamic_pointer_cast<CEIMMsgBase>(current);
    if (msg && (std::dynamic_pointer_cast<CEIMUserMsg>(msg) || std::dynamic_pointer_cast<CEIMSysMsg>(msg))) {
        imageView()->setImage(imageInMsgList(*msg));
        statusView()->setImage(stateImageInMsgList(*msg));
        stampLabel()->setHidden(false);
        stampLabel()->setText(stampInMsgList(*msg).value_or(""));
        showPreview(detailText(*msg).value_or(""));
        if (msg->MsgType() == kMsgTypeSUC) {
            textLabel()->setText(text(*msg).value_or(""));
            showSendingState(msg->Status());
        } else {
            const auto sys = std::dynamic_pointer_cast<CEIMSysMsg>(msg);
            if (std::dynamic_pointer_cast<CEIMBrtMsg>(msg)) {
                detailTextLabel()->setText(stringWithKey("STR_Broadcast_Title"));
            } else if (sys) {
                detailTextLabel()->setText(
                    stringWithKey(sys->SysMsgType() == kMsgRowMemoType ? "STR_Memo_Title" : "STR_PUBLIC_NewSysMsg"));
            }
            if (const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(msg)) {
                textLabel()->setText(brt->FromName());
            } else if (sys) {
                textLabel()->setText(subject(*sys).value_or(""));
            }
            showSendingState(0);
        }
    }
    setNeedsLayout();
}

void ZKMsgCell::refreshViewWithRoom(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room) return;
    imageView()->setImage(image(*room));
    statusView()->setImage({});
    textLabel()->setText(membersNameDescription(*room));
    detailTextLabel()->setText(stamp(*room));
    if (stampLabel_) stampLabel_->setHidden(true);
    mucBadgeCountLabel()->setText(msgRowCountText(unReadMessageCount(*room)));
    if (const auto last = lastMessage(*room)) {
        showPreview(fmt::format("{}:{}", last->FromName(), detailTextWithMsg(*last)));
    } else {
        contentLabel()->setText(nullptr);
        contentLabel()->setHidden(true);
    }
    showSendingState(status());
    setNeedsLayout();
}

void ZKMsgCell::updateUIForKeypath(const std::string&) { setNeedsLayout(); }

void ZKMsgCell::avatarDidLoad(const std::shared_ptr<ns::Object>& object)
{
    const auto chat = std::dynamic_pointer_cast<CEIMSUCMsg>(userInfo());
    if (!chat || chat->MsgType() != kMsgTypeSUC) return;
    const auto photo = std::dynamic_pointer_cast<KMOMgtPubUserPhoto>(object);
    if (!photo) {
        imageView()->setImage(imageInMsgList(*chat));
        return;
    }
    const auto peer = contact(*chat);
    if (!peer || photo->jid() != std::optional<std::string>(peer->JID()) || !photo->photoFilePath()) return;
    // Only a file of the signed-in user's photo folder is read, whatever path the record names.
    const auto file = photoFileIn(signedInPhotoDirectory(), std::filesystem::path(*photo->photoFilePath()).filename().string());
    if (!file) return;
    gfx::Image picture = gfx::Image::fromFile(*file);
    if (picture.isNull()) return;
    if (!isOnline(*peer)) picture = UIImageUtils::imageWithGradientTintColor(picture, KVAvatarMaskColor());
    imageView()->setImage(picture);
}

// ---- Layout -------------------------------------------------------------------------------------

void ZKMsgCell::placeSendingState(std::int32_t state, double& x)
{
    const double nameBottom = textLabel()->frame().maxY();
    if (state == kMsgStatusFailed) {
        activity()->stopAnimating();
        const gfx::Size icon = stateImageView()->image().size();
        stateImageView()->setFrame({x, nameBottom + 2, icon.width, icon.height});
        stateImageView()->setHidden(false);
        x += icon.width + kMsgRowMargin;
    } else if (state == kMsgStatusSending) {
        const auto& spinner = activity();
        spinner->sizeToFit();
        const gfx::Size size = spinner->bounds().size;
        spinner->startAnimating();
        spinner->setCenter({x + size.width / 2, nameBottom + 1 + size.height / 2});
        stateImageView()->setHidden(true);
        x += size.width + kMsgRowMargin;
    } else {
        activity()->stopAnimating();
        stateImageView()->setHidden(true);
    }
}

void ZKMsgCell::placeCount()
{
    const auto& label = mucBadgeCountLabel();
    const auto& background = mucBadge();
    label->sizeToFit();
    const gfx::Size text = label->bounds().size;
    const gfx::Size picture = skinImage("muc_unreadCount").size();
    const double width = std::max(text.width + 6, picture.width);
    const double height = std::max(text.height, picture.height);
    const gfx::Rect avatar = imageView()->frame();
    background->setFrame({avatar.maxX() - 0.6 * width, avatar.minY() - 0.4 * height, width, height});
    background->setHidden(false);
    label->setCenter(background->center());
    label->setHidden(false);
    contentView()->bringSubviewToFront(background.get());
    contentView()->bringSubviewToFront(label.get());
}

void ZKMsgCell::layoutSubviews()
{
    CSTableViewCell::layoutSubviews();
    const auto& preview = contentLabel();
    preview->setTextColor(msgRowPreviewColor());
    preview->setHighlightedTextColor(msgRowPreviewColor());
    mucBadge()->setHidden(true);
    mucBadgeCountLabel()->setHidden(true);
    if (captionLine_) captionLine_->setHidden(true);

    const gfx::Rect box = contentView()->bounds();
    const double H = box.height();
    const double W = box.width();
    const double R = box.maxX();
    const auto& name = textLabel();
    const double nameLine = name->font().lineHeight();
    const auto& object = userInfo();
    const auto msg = std::dynamic_pointer_cast<CEIMMsgBase>(object);
    const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(object);
    const bool messageRow = msg && (std::dynamic_pointer_cast<CEIMUserMsg>(msg) || std::dynamic_pointer_cast<CEIMSysMsg>(msg));

    if (messageRow) {
        const std::int32_t type = msg->MsgType();
        double x = 0;
        if (type == kMsgTypeSUC || type == kMsgTypeMUC) {
            imageView()->setFrame({kMsgRowMargin, (H - kMsgRowAvatarSide) / 2, kMsgRowAvatarSide, kMsgRowAvatarSide});
            x = imageView()->frame().maxX() + 12;
            name->setFrame({x, kMsgRowMargin, kMsgRowNameWidth, nameLine});
            detailTextLabel()->setHidden(true);
            placeSendingState(status(), x);
        } else {
            imageView()->setFrame({kMsgRowMargin, (H - kMsgRowAvatarSide) / 2 + 5, kMsgRowAvatarSide, kMsgRowAvatarSide});
            const gfx::Rect avatar = imageView()->frame();
            const auto& caption = detailTextLabel();
            const double captionLine = caption->font().lineHeight();
            caption->setHidden(false);
            caption->setFrame({avatar.minX(), avatar.minY() - captionLine - 2, kMsgRowAvatarSide, captionLine});
            if (!captionLine_) {
                captionLine_ = std::make_shared<ui::View>();
                captionLine_->setBackgroundColor(msgRowNameColor());
                contentView()->addSubview(captionLine_);
            }
            captionLine_->setFrame({avatar.minX(), avatar.minY() - 1, avatar.width(), 1});
            captionLine_->setHidden(false);
            x = avatar.maxX() + 12;
            name->setFrame({x, kMsgRowMargin, kMsgRowNameWidth, nameLine});
            activity()->stopAnimating();
            stateImageView()->setHidden(true);
            if (type == kMsgTypeBrt) placeSendingState(status(), x);
        }
        preview->sizeToFit();
        preview->setFrame({x, name->frame().maxY() + 2, W - x - kMsgRowMargin, kMsgRowPreviewHeight});
        preview->setNeedsDisplay();

        const auto& stamp = stampLabel();
        const double stampLine = stamp->font().lineHeight();
        const double w = gfx::Text::sizeOf(stamp->text(), stamp->font()).width;
        stamp->setFrame({R - kMsgRowMargin - w, name->frame().minY() + std::floor(nameLine / 2 - stampLine / 2), w, stampLine});
        gfx::Rect nameFrame = name->frame();
        nameFrame.size.width = W - (R - stamp->frame().minX()) - nameFrame.minX() - 10;
        name->setFrame(nameFrame);

        const auto& dot = badge();
        dot->setHidden(true);
        const gfx::Rect avatar = imageView()->frame();
        if (const auto chat = std::dynamic_pointer_cast<CEIMSUCMsg>(msg)) {
            const std::uint32_t unread = unreadMsgCount(*chat);
            mucBadgeCountLabel()->setText(msgRowCountText(unread));
            if (unread != 0) placeCount();
        } else {
            bool shown = false;
            if (const auto sys = std::dynamic_pointer_cast<CEIMSysMsg>(msg)) shown = sys->Status() == kMsgStatusUnread;
            const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(msg);
            if (brt) shown = brt->Status() == kMsgStatusUnread || unreadReplyBroadcastMessageCount(*brt) != 0;
            if (shown) {
                const gfx::Size size = dot->image().size();
                dot->setFrame({avatar.maxX() - 0.6 * size.width, avatar.minY() - 0.4 * size.width, size.width, size.height});
                dot->setHidden(false);
                contentView()->bringSubviewToFront(dot.get());
            }
            if (brt && brt->BrtType() == kBrtReceived && brt->NcType() == kNcTypeAsksReply && brt->NcStatus() == kNcNotReplied) {
                const auto me = KovaltService::sharedKovaltService().curContact();
                if (!me || brt->FromJID() != me->JID()) {
                    preview->setTextColor(gfx::Color::fromHex(kMsgRowAwaitingReply));
                    preview->setHighlightedTextColor(gfx::Color::fromHex(kMsgRowAwaitingReply));
                }
            }
        }
    } else if (room) {
        imageView()->setFrame({kMsgRowMargin, (H - kMsgRowAvatarSide) / 2, kMsgRowAvatarSide, kMsgRowAvatarSide});
        const auto& caption = detailTextLabel();
        caption->setHidden(false);
        caption->setFont(gfx::Font::systemFont(16));
        caption->sizeToFit();
        gfx::Rect captionFrame = caption->frame();
        captionFrame.origin.x = W - kMsgRowMargin - captionFrame.width();
        captionFrame.origin.y = std::floor(nameLine / 2 + kMsgRowMargin) - captionFrame.height() / 2;
        caption->setFrame(captionFrame);
        double x = imageView()->frame().maxX() + 12;
        name->setFrame({x, kMsgRowMargin, captionFrame.minX() - kMsgRowMargin - x, nameLine});
        placeSendingState(status(), x);
        preview->sizeToFit();
        preview->setFrame({x, name->frame().maxY() + 2, W - x - kMsgRowMargin, kMsgRowPreviewHeight});
        preview->setNeedsDisplay();
        badge()->setHidden(true);
        if (unReadMessageCount(*room) != 0) placeCount();
    } else {
        return;
    }
    const auto& overlay = statusView();
    overlay->setFrame(overlay->image().isNull() ? gfx::Rect{} : imageView()->frame());
}
