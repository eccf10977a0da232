#pragma once

#include "platform/graphics/Geometry.h"

namespace ui {
class View;
}

// The view that shows a document (the rich-text label). The document hands it to its picture
// and file frames, which place their overlay views on it, shifted by its content inset; the
// document itself calls nothing on it.
class CSText;
class CSTextDelegate {
public:
    virtual ~CSTextDelegate() = default;
    // The view overlays are added to; null when there is none.
    virtual ui::View* textHostView() = 0;
    // Where the document's origin lies inside that view.
    virtual gfx::EdgeInsets textContentInset() const { return {}; }
    // The document's drawing has changed (a picture arrived): the view draws it again. The
    // default does nothing.
    virtual void styledTextNeedsDisplay(CSText& text) { (void)text; }
};
