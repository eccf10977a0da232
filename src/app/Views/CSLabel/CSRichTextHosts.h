#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

class CEIMSUCMsg;

// The views of the conversation screens that the rich-text frames meet. The screens implement
// them; the frames only call these operations.

// A single-chat message cell. A file frame finds the nearest enclosing view that implements this
// (from its label upwards) and reads the transfer task of the message the cell shows.
class CSMessageCellHost {
public:
    virtual ~CSMessageCellHost() = default;
    // The message the cell shows; null when it shows none.
    virtual std::shared_ptr<CEIMSUCMsg> userInfo() const = 0;
};

// The picture view a picture frame with a transfer id places over its label: the picture and
// the transfer's progress on top of it.
class CSPictureOverlayView : public ui::View {
public:
    virtual void setGuid(const std::string& guid) = 0;
    virtual void setImage(const gfx::Image& image) = 0;
    // The value of the view's progress bar, 0 to 1.
    virtual void setProgress(double progress) = 0;
};

// The thin progress bar a file frame places under its file's name.
class CSProgressOverlayView : public ui::View {
public:
    virtual void setGuid(const std::string& guid) = 0;
    virtual void setProgressBarBackground(const gfx::Image& image) = 0;
    virtual void setLighterProgress(const gfx::Image& image) = 0;
    // 0 to 1.
    virtual void setProgressValue(double value) = 0;
};
