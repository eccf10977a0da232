#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/graphics/Image.h"

// A menu entry that follows its contact: `userInfo` is any object answering the keys "JID",
// "Name" and "UserPhotoFilePath" by key-value coding (a CEIMLoginInfo, for one). While the entry
// lives it observes that object: a new "Name" becomes `text`, a new "UserPhotoFilePath" makes
// `image` and `hightlightImage` the picture of that name in the photo folder of the object's JID
// (none when the JID or the name could leave that folder, or nothing can be read). The changes
// are applied on the main thread, at once when the change is made there, else queued.
// Read and written on the main thread.
class CEIMUIMenuItem : public ns::Object {
public:
    ~CEIMUIMenuItem() override;
    const char* className() const override { return "CEIMUIMenuItem"; }

    static std::shared_ptr<CEIMUIMenuItem> itemWithImagehightlighttextdetail(gfx::Image image, gfx::Image hightlight,
                                                                             std::string text, std::string detail);
    static std::shared_ptr<CEIMUIMenuItem> itemWithImagehightlighttextdetailuserInfo(gfx::Image image,
                                                                                     gfx::Image hightlight,
                                                                                     std::string text,
                                                                                     std::string detail,
                                                                                     std::shared_ptr<ns::Object> userInfo);

    const std::shared_ptr<ns::Object>& userInfo() const { return userInfo_; }
    // Follows `userInfo` from now on (and no longer the object it replaces).
    void setUserInfo(std::shared_ptr<ns::Object> userInfo);

    gfx::Image image;
    gfx::Image hightlightImage;
    std::string text;
    std::string detail;

private:
    void stopObserving();
    void handlePhotoChange();
    void handleNameChange();

    std::shared_ptr<ns::Object> userInfo_;
    ns::ObservationToken photoObservation_;
    ns::ObservationToken nameObservation_;
};
