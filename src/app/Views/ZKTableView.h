#pragma once

#include "platform/ui/TableView.h"

// A table that hands the touches reaching its own touch handlers (those on its empty area below
// the last row, and those its rows pass up) to its next responder instead of handling them, so
// that a screen behind it with a text field can end editing when the user touches the list.
// Its rows are therefore not selected by taps; drags scroll it and the controls in the cells
// take their touches as in any table. Held by std::shared_ptr; main thread only.
class ZKTableView : public ui::TableView {
public:
    using ui::TableView::TableView;
    const char* className() const override { return "ZKTableView"; }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;
};
