#pragma once

// Stand-ins for the conversation screens' views that the rich-text frames meet: the picture
// view and the progress bar placed over a label, the single-chat message cell, a label that
// hosts a document, and the conversation screen a label hands addresses to. Header only: each
// records what it is given, nothing more.

#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMSUCMsg.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/CSRichTextHosts.h"
#include "app/Views/CSLabel/Text/CSTextDelegate.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace kvfake {

class FakePictureView : public CSPictureOverlayView {
public:
    void setGuid(const std::string& guid) override { this->guid = guid; }
    void setImage(const gfx::Image& image) override { this->image = image; }
    void setProgress(double progress) override { this->progress = progress; }

    std::string guid;
    gfx::Image image;
    double progress = -1;
};

class FakeProgressBar : public CSProgressOverlayView {
public:
    void setGuid(const std::string& guid) override { this->guid = guid; }
    void setProgressBarBackground(const gfx::Image& image) override { background = image; }
    void setLighterProgress(const gfx::Image& image) override { bar = image; }
    void setProgressValue(double value) override { progressValue = value; }

    std::string guid;
    gfx::Image background, bar;
    double progressValue = -1;
};

// A message cell showing `message`.
class FakeMessageCell : public ui::View, public CSMessageCellHost {
public:
    std::shared_ptr<CEIMUserMsg> userInfo() const override { return message; }
    std::shared_ptr<CEIMSUCMsg> message;
};

// A label: a view that hosts a document at a content inset.
class FakeTextHost : public ui::View, public CSTextDelegate {
public:
    ui::View* textHostView() override { return this; }
    gfx::EdgeInsets textContentInset() const override { return inset; }
    gfx::EdgeInsets inset;
};

// A conversation screen: every address a label hands it, in order.
class FakeConversationScreen : public ui::ViewController, public CSConversationScreenHost {
public:
    void openURL(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

// Installs the two view makers for the test's life; every view made is kept in order.
class ScopedOverlayViews {
public:
    ScopedOverlayViews()
        : makers_({.pictureView =
                       [this] {
                           pictures.push_back(std::make_shared<FakePictureView>());
                           return pictures.back();
                       },
                   .progressBar =
                       [this] {
                           bars.push_back(std::make_shared<FakeProgressBar>());
                           return bars.back();
                       }})
    {
    }

    std::vector<std::shared_ptr<FakePictureView>> pictures;
    std::vector<std::shared_ptr<FakeProgressBar>> bars;

private:
    ScopedRichTextViewMakers makers_;
};

// Text lookups answered by `lookup` for the test's life; the other hooks stay.
class ScopedRichTextStrings {
public:
    explicit ScopedRichTextStrings(std::function<std::string(std::string_view)> lookup)
        : hooks_([&] {
              CSRichTextHooks hooks = *richTextHooks();
              hooks.stringWithKey = std::move(lookup);
              return hooks;
          }())
    {
    }

private:
    ScopedRichTextHooks hooks_;
};

}  // namespace kvfake
