#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Views/cells/CSGridButton.h"
#include "platform/ui/TableViewCell.h"

// One row of the member grid: up to a row's worth of places (CSGridButton) side by side, in the
// grid style a screen hands it (kContactGridStyles). A screen cuts its list into rows itself (row
// r holds the objects r*n ... r*n + n - 1 for n places per row); objects beyond the row's n are
// not shown. A tap on a place calls the row's handler with that place's object.
//
// Places are made when first needed and reused on every refresh: a shorter list hides the places
// it does not fill. Held by std::shared_ptr; main thread only.
class ContactGridCell : public ui::TableViewCell {
public:
    using Handler = CSGridButton::Handler;

    // initWithStyle:reuseIdentifier: the first argument is the grid style.
    ContactGridCell(unsigned style, std::string reuseIdentifier);
    const char* className() const override { return "ContactGridCell"; }

    unsigned style() const { return style_; }
    void setStyle(unsigned style) { style_ = style; }
    const std::shared_ptr<ui::View>& BGView() const { return BGView_; }
    // Keeps the view behind the places (adding it to the content view when it has no
    // superview yet).
    void setBGView(std::shared_ptr<ui::View> view);
    const std::vector<std::shared_ptr<ns::Object>>& contacts() const { return contacts_; }
    // Keeps the row's objects, in place order, and refreshes the places.
    void setContacts(std::vector<std::shared_ptr<ns::Object>> contacts);
    const Handler& handler() const { return handler_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    const std::vector<std::shared_ptr<CSGridButton>>& gridsArr() const { return gridsArr_; }

    // Shows each object in its place and hides the places left over.
    void refreshGrids();

private:
    unsigned style_;
    std::shared_ptr<ui::View> BGView_;
    std::vector<std::shared_ptr<ns::Object>> contacts_;
    Handler handler_;
    std::vector<std::shared_ptr<CSGridButton>> gridsArr_;
};
