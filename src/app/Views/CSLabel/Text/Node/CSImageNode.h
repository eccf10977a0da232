#pragma once

#include <cstdint>
#include <filesystem>

#include "app/Views/CSLabel/Text/Node/CSElement.h"
#include "platform/graphics/Image.h"

// "img": a picture named by a bundle address ("bundle://…", from the shared picture cache) or
// an absolute file path. Any other address loads nothing (never a path relative to the
// working folder).
//
// A file's picture is not decoded to be measured: setting the address reads only the file's
// header, and the pixels are decoded when image() is first asked for (to be drawn or handed
// to a view). A file above the pixel budget counts as unreadable, so a crafted picture from a
// peer cannot exhaust memory. A picture the decoder refuses (corrupt, too large, too many
// scans) gives no image, so the frame shows the default (broken) picture; the refusal is
// logged once, with the reason and the claimed size only, and remembered for that file (its
// path, file identity, size and modification time), so that redrawing or laying the message
// out again does not decode it again.
class CSImageNode : public CSElement, public CSElementMakers<CSImageNode> {
    CS_ELEMENT_MAKERS(CSImageNode)

public:
    // The default pixel budget of a file's picture (width times height in pixels).
    static constexpr std::uint64_t kDefaultPixelBudget = gfx::Image::kDefaultPixelBudget;

    static std::shared_ptr<CSImageNode> initWithURL(std::string url);

    const std::string& URL() const { return URL_; }
    // Stores the address and loads its picture, unless the address is the current one.
    void setURL(std::string url);

    // The picture (decoded now if it was only measured so far); null when there is none.
    const gfx::Image& image() const;
    void setImage(gfx::Image image);
    // Whether there is a picture, and its size in points, without decoding it. A refused
    // picture still counts, at the size its header claimed: it shows as the default picture.
    bool hasImage() const { return pending_ || refused_ || !image_.isNull(); }
    gfx::Size imageSize() const { return pending_ || refused_ ? pendingSize_ : image_.size(); }
    // The decoder refused the file's picture (now or at an earlier node for the same file).
    bool isRefused() const { return refused_; }

    const gfx::Image& defaultImage() const { return defaultImage_; }
    void setDefaultImage(gfx::Image image) { defaultImage_ = std::move(image); }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    double height() const { return height_; }
    void setHeight(double height) { height_ = height; }
    const std::string& guid() const { return guid_; }
    void setGuid(std::string guid) { guid_ = std::move(guid); }
    double progress() const { return progress_; }
    void setProgress(double progress) { progress_ = progress; }
    double size() const { return size_; }
    void setSize(double size) { size_ = size; }

    // The pixel budget of pictures read from files: the decoder's own (gfx::Image's setting;
    // kDefaultPixelBudget unless set).
    static void setPixelBudget(std::uint64_t pixels);
    static std::uint64_t pixelBudget();

    // "[phrase]" of the emoticon whose file name the picture's file name holds (the last match
    // wins), in the language of the app-wide state; "" when it names none.
    static std::string emoticonPhraseForFileName(std::string_view fileName);

    std::string description() const override { return "(" + URL_ + ")"; }

protected:
    CSImageNode() = default;
    bool appendOuterText(std::string& out) const override;
    bool appendOuterHTML(std::string& out) const override;

private:
    std::string URL_;
    mutable gfx::Image image_;
    mutable bool pending_ = false;  // a file measured but not decoded yet
    mutable bool refused_ = false;  // a file whose picture the decoder refused
    std::filesystem::path pendingPath_;
    gfx::Size pendingSize_;
    gfx::Image defaultImage_;
    double width_ = 0;
    double height_ = 0;
    std::string guid_;
    double progress_ = 0;
    double size_ = 0;
};
