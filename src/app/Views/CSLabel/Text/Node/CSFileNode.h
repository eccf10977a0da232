#pragma once

#include "app/Views/CSLabel/Text/Node/CSElement.h"

namespace gfx {
class Image;
}

// "file": a file transfer's placeholder. `size` is the human-readable size text.
class CSFileNode : public CSElement, public CSElementMakers<CSFileNode> {
    CS_ELEMENT_MAKERS(CSFileNode)

public:
    const std::string& guid() const { return guid_; }
    void setGuid(std::string guid) { guid_ = std::move(guid); }
    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string name) { fileName_ = std::move(name); }
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    const std::string& size() const { return size_; }
    void setSize(std::string size) { size_ = std::move(size); }
    double progress() const { return progress_; }
    void setProgress(double progress) { progress_ = progress; }

    // The extension of the file name, without the dot; "" when there is none.
    std::string pathExtension() const;
    // The file-type icon of the extension (the application's icons); null for none.
    gfx::Image thumbnail() const;

    std::string description() const override { return "CSFileNode description"; }

protected:
    CSFileNode() = default;
    bool appendOuterHTML(std::string& out) const override;

private:
    std::string guid_;
    std::string fileName_;
    std::string filePath_;
    std::string size_;
    double progress_ = 0;
};
