#pragma once

#include "app/Views/CSLabel/Text/Frame/CSFrame.h"

class CSTextDelegate;

// What picture, file and location frames share: a hit test on their own bounds and the label
// they place their overlay views on.
class CSMediaFrame : public CSFrame {
public:
    // The hosting label; not owned (the label owns the document that owns this frame, and
    // clears itself from the document before it goes).
    CSTextDelegate* label() const { return label_; }
    void setLabel(CSTextDelegate* label) { label_ = label; }

protected:
    using CSFrame::CSFrame;
    std::shared_ptr<CSFrame> hitSelf(gfx::Point point) override;

private:
    CSTextDelegate* label_ = nullptr;
};
