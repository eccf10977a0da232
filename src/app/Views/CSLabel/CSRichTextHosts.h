#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

class CEIMUserMsg;

// The views of the conversation screens that the rich-text frames meet. The screens implement
// them; the frames only call these operations.

// A message cell (single chat or room). A file frame finds the nearest enclosing view that
// implements this (from its label upwards) and reads the transfer task of the message the cell
// shows; so does a label when a link in it is tapped.
class CSMessageCellHost {
public:
    virtual ~CSMessageCellHost() = default;
    // The message the cell shows; null when it shows none.
    virtual std::shared_ptr<CEIMUserMsg> userInfo() const = 0;
};

// The nearest view, from `view` upwards (the view itself included), that is a message cell;
// null when there is none.
inline CSMessageCellHost* enclosingMessageCell(ui::View* view)
{
    for (; view; view = view->superview()) {
        if (auto* cell = dynamic_cast<CSMessageCellHost*>(view)) return cell;
    }
    return nullptr;
}

// The conversation screen, a view controller. A rich-text label hands it the address of what
// the user tapped: a file path, a location ("Location,<longitude>,<latitude>,<address>"), a
// transfer address ending ",hitToLoad" or ",reload", a web address or a number. The label
// finds it as its nearest view controller and sends only when that controller implements this.
class CSConversationScreenHost {
public:
    virtual ~CSConversationScreenHost() = default;
    virtual void openURL(const std::string& url) = 0;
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
