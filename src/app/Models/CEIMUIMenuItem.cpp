#include "app/Models/CEIMUIMenuItem.h"

#include "KovaltService/ServicePath.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"

CEIMUIMenuItem::~CEIMUIMenuItem() { stopObserving(); }

std::shared_ptr<CEIMUIMenuItem> CEIMUIMenuItem::itemWithImagehightlighttextdetail(gfx::Image image,
                                                                                  gfx::Image hightlight,
                                                                                  std::string text, std::string detail)
{
    return itemWithImagehightlighttextdetailuserInfo(std::move(image), std::move(hightlight), std::move(text),
                                                     std::move(detail), nullptr);
}

std::shared_ptr<CEIMUIMenuItem> CEIMUIMenuItem::itemWithImagehightlighttextdetailuserInfo(
    gfx::Image image, gfx::Image hightlight, std::string text, std::string detail, std::shared_ptr<ns::Object> userInfo)
{
    auto item = std::make_shared<CEIMUIMenuItem>();
    item->image = std::move(image);
    item->hightlightImage = std::move(hightlight);
    item->text = std::move(text);
    item->detail = std::move(detail);
    item->setUserInfo(std::move(userInfo));
    return item;
}

void CEIMUIMenuItem::setUserInfo(std::shared_ptr<ns::Object> userInfo)
{
    stopObserving();
    userInfo_ = std::move(userInfo);
    if (!userInfo_) return;
    // A change may come from any thread; the entry is updated on the main thread, and not at all
    // once it is gone.
    const auto follow = [weak = std::weak_ptr<CEIMUIMenuItem>(
                             std::static_pointer_cast<CEIMUIMenuItem>(shared_from_this()))](void (CEIMUIMenuItem::*handle)()) {
        return [weak, handle](const ns::Change&) {
            dispatch::onMain([weak, handle] {
                if (const auto self = weak.lock()) (self.get()->*handle)();
            });
        };
    };
    photoObservation_ = userInfo_->addObserver("UserPhotoFilePath", ns::ObserveNew, follow(&CEIMUIMenuItem::handlePhotoChange));
    nameObservation_ = userInfo_->addObserver("Name", ns::ObserveNew, follow(&CEIMUIMenuItem::handleNameChange));
}

void CEIMUIMenuItem::stopObserving()
{
    if (userInfo_) {
        if (photoObservation_) userInfo_->removeObserver(photoObservation_);
        if (nameObservation_) userInfo_->removeObserver(nameObservation_);
    }
    photoObservation_.reset();
    nameObservation_.reset();
}

void CEIMUIMenuItem::handlePhotoChange()
{
    if (!userInfo_) return;
    // The JID names a folder and the photo path a file in it: either one that could leave the
    // photo folder reads nothing.
    const std::string file = userInfo_->valueForKey("UserPhotoFilePath").stringValue();
    gfx::Image picture;
    if (ns::FileManager::isSafePathComponent(file)) {
        const auto folder = KSUserPhotoDirectory(userInfo_->valueForKey("JID").stringValue());
        if (!folder.empty()) picture = gfx::Image::fromFile(folder / file);
    }
    image = picture;
    hightlightImage = picture;
}

void CEIMUIMenuItem::handleNameChange()
{
    if (userInfo_) text = userInfo_->valueForKey("Name").stringValue();
}
