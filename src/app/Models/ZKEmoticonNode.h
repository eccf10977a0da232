#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/graphics/Geometry.h"

namespace gfx {
class Context;
class Image;
}  // namespace gfx
namespace ui {
class ImageView;
class Label;
class View;
}  // namespace ui

// One built-in emoticon: its identifier (the code messages carry), its picture file under
// "Resource/Face" and its phrase in simplified and traditional Chinese, plus the layout and
// highlight state that the emoticon grid page showing it last gave it.
//
// The four texts never change after creation (the table is read once and shared by every
// thread). The layout state (frame, bounds, view, highlight) is written and read on the main
// thread only; since every panel shows the same emoticon objects, a page that lays them out
// overwrites what another page set.
class ZKEmoticonNode : public ns::Object {
public:
    const char* className() const override { return "ZKEmoticonNode"; }

    static std::shared_ptr<ZKEmoticonNode> nodeWithIDfileNamephrase_CNphrase_TW(std::string faceID, std::string fileName,
                                                                                 std::string phrase_CN,
                                                                                 std::string phrase_TW);

    const std::string& faceID() const { return faceID_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& phrase_CN() const { return phrase_CN_; }
    // Empty when the table's element had none.
    const std::string& phrase_TW() const { return phrase_TW_; }
    // The phrase of the app-wide language at the moment of the call: the simplified one for
    // language type 1, the traditional one for any other.
    const std::string& phrase() const;

    // The picture "Resource/Face/<fileName>" of the bundle (cached by the image lookup); null
    // when missing.
    gfx::Image image() const;

    // --- Layout state given by a grid page. Main thread only.
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    const gfx::Rect& frame() const { return frame_; }
    void setFrame(const gfx::Rect& frame) { frame_ = frame; }
    // The drawing offset and size; its origin is added to the frame's when drawing.
    const gfx::Rect& bounds() const { return bounds_; }
    void setBounds(const gfx::Rect& bounds) { bounds_ = bounds; }
    // The page that laid the emoticon out last, held weakly: the page holds its emoticons.
    std::shared_ptr<ui::View> view() const { return view_.lock(); }
    void setView(const std::shared_ptr<ui::View>& view) { view_ = view; }

    // Draws the picture in (frame x + bounds x, frame y + bounds y, frame width, frame height).
    void draw(gfx::Context& context) const;
    // Draws the picture scaled into `rect`; nothing when the picture is missing. The highlight
    // does not change the drawing.
    void drawInRect(gfx::Context& context, const gfx::Rect& rect) const;

    // Fills the preview bubble: the label shows `phrase`; the image view shows the picture in
    // (25, 21, 30, 30), or (17, 15, 46, 46) while the big keyboard is up.
    void setPreviewImageViewpreviewPhraseLabel(ui::ImageView& imageView, ui::Label& label) const;

private:
    std::string faceID_;
    std::string fileName_;
    std::string phrase_CN_;
    std::string phrase_TW_;
    bool highlighted_ = false;
    gfx::Rect frame_;
    gfx::Rect bounds_;
    std::weak_ptr<ui::View> view_;
};
