#pragma once

#include "app/Views/CSLabel/Text/Node/CSElement.h"

// "audio": a voice clip. `URL` is the clip's file or one of the placeholders "wait" (not
// downloaded) and "loading"; `recv` is true for a received clip (the default).
class CSAudioNode : public CSElement, public CSElementMakers<CSAudioNode> {
    CS_ELEMENT_MAKERS(CSAudioNode)

public:
    static std::shared_ptr<CSAudioNode> initWithURL(std::string url);

    const std::string& URL() const { return URL_; }
    void setURL(std::string url)
    {
        if (url != URL_) URL_ = std::move(url);
    }
    const std::string& guid() const { return guid_; }
    void setGuid(std::string guid) { guid_ = std::move(guid); }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    double height() const { return height_; }
    void setHeight(double height) { height_ = height; }
    // The clip's duration in seconds (the markup's attribute is spelt "lenght").
    double lenght() const { return lenght_; }
    void setLenght(double lenght) { lenght_ = lenght; }
    bool isRecv() const { return recv_; }
    void setRecv(bool recv) { recv_ = recv; }

    std::string description() const override { return "(" + URL_ + ")"; }

protected:
    CSAudioNode() = default;
    bool appendOuterHTML(std::string& out) const override;

private:
    std::string URL_;
    std::string guid_;
    double width_ = 0;
    double height_ = 0;
    double lenght_ = 0;
    bool recv_ = true;
};
