#pragma once

#include "app/Views/CSLabel/Text/Frame/CSMediaFrame.h"

class CSFileNode;
class CSProgressOverlayView;
class CSStyle;

// The bubble of a file message (198 x 40): the file-type icon, the name, the extension, the
// size, the transfer status of the message cell's task and a progress bar placed over the
// label while the file moves. Positions are in the document's coordinates: a file message is
// one file frame at the document's origin.
class CSFileFrame : public CSMediaFrame {
public:
    static std::shared_ptr<CSFileFrame> initWithElementnode(const std::shared_ptr<CSElement>& element,
                                                            std::shared_ptr<CSFileNode> node);
    // Removes the progress bar from the label.
    ~CSFileFrame() override;

    const std::shared_ptr<CSFileNode>& fileNode() const { return fileNode_; }
    const std::shared_ptr<CSStyle>& style() const { return style_; }
    void setStyle(std::shared_ptr<CSStyle> style) { style_ = std::move(style); }
    // The progress bar, made and placed on first use; null without a label or a maker.
    const std::shared_ptr<CSProgressOverlayView>& progressBar();

    void drawInRect(gfx::Context& context, const gfx::Rect& rect) override;
    void drawContent(gfx::Context& context, const gfx::Rect& rect);
    // Shows the bar at the node's progress while it is between 0 and 1, else hides it.
    void drawProgressBar(const gfx::Rect& rect);

    // The status text drawn: by the transfer task of the message in the nearest enclosing
    // message cell; empty outside a cell, without a task or for a status that shows none.
    std::string statusText() const;

    // The key of the status text for a transfer task's status; empty for none.
    static std::string_view statusKeyForTaskStatus(int status);

protected:
    CSFileFrame(const std::shared_ptr<CSElement>& element, std::shared_ptr<CSFileNode> node);

private:
    // The status key of the task of the message in the nearest enclosing message cell.
    std::string_view statusKey() const;

    std::shared_ptr<CSFileNode> fileNode_;
    std::shared_ptr<CSStyle> style_;
    std::shared_ptr<CSProgressOverlayView> progressBar_;
};
