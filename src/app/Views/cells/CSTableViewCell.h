#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

// The row height the list cells report unless they compute their own.
inline constexpr double kDefaultRowHeight = 44.0;

#define CSTableViewCell_FIELDS(F) \
    F(std::shared_ptr<ns::Object>, userInfo, {}, ns::Share | ns::Observed) /* the bound model object */

// The base of the list cells that show one model object, `userInfo`, and redraw themselves when
// a watched property of it changes, on whatever thread the change is made.
//
// A subclass lists the key paths it shows in observableKeypaths ("userInfo.Status",
// "userInfo.SenderContact.PhotoName") and redraws in updateUIForKeypath. The cell observes
// itself through its own `userInfo` field, so binding another object with setObject re-binds
// every key path by itself: the new object's values are heard at once, the old object's changes
// no longer. A change made on the main thread runs updateUIForKeypath before the setter that
// made it returns; a change made on any other thread is queued to the main thread without
// waiting (the cell may have gone by then: nothing runs).
//
// Cells are made with make<Cell>(): a virtual call inside a constructor would reach this base
// class, so the factory registers the observations right after construction, still before any
// object is bound. The registration hears each key path once at once (its initial value, with
// `userInfo` still null): updateUIForKeypath must cope with views that are not made yet.
//
// Each cell class declares itself with NS_OBJECT (or NS_FIELDS), which names it: its name is its
// reuse identifier, so every cell class has a reuse pool of its own. Held by std::shared_ptr;
// main thread only, except for the changes of the bound object.
class CSTableViewCell : public ui::TableViewCell {
    NS_FIELDS(CSTableViewCell, ui::TableViewCell, CSTableViewCell_FIELDS)

public:
    CSTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~CSTableViewCell() override;

    // A new cell of class Cell (made with `style` and Cell's own identifier), its observations
    // registered.
    template <class Cell, class... Args>
    static std::shared_ptr<Cell> make(ui::TableViewCellStyle style, Args&&... args)
    {
        auto cell = std::make_shared<Cell>(style, cellIdentifier<Cell>(), std::forward<Args>(args)...);
        cell->registerForKVO();
        return cell;
    }
    // A cell of class Cell from the table's pool, or a new one; then bound to `object`.
    template <class Cell>
    static std::shared_ptr<Cell> dequeueOrMake(ui::TableView& table, const std::shared_ptr<ns::Object>& object,
                                               ui::TableViewCellStyle style = ui::TableViewCellStyle::Default)
    {
        auto cell = std::dynamic_pointer_cast<Cell>(table.dequeueReusableCellWithIdentifier(cellIdentifier<Cell>()));
        if (!cell) cell = make<Cell>(style);
        cell->setObject(object);
        return cell;
    }

    // The reuse identifier of a cell class: its declared name.
    template <class Cell>
    static std::string cellIdentifier()
    {
        return Cell::classInfo().name;
    }
    // The row height of a row showing `object`: kDefaultRowHeight; cell classes that size
    // themselves by their object declare their own.
    static double tableViewrowHeightForObject(ui::TableView& tableView, const std::shared_ptr<ns::Object>& object);

    // Binds the cell to `object` (null unbinds) and asks for a layout.
    void setObject(std::shared_ptr<ns::Object> object);

    // The key paths the cell watches, relative to the cell; none in the base.
    virtual std::vector<std::string> observableKeypaths() const { return {}; }
    // Redraws what shows the property at `keyPath`; main thread. The base does nothing.
    virtual void updateUIForKeypath(const std::string& keyPath) { (void)keyPath; }

    // Observes each key path of observableKeypaths (new values, an initial call). Called once,
    // by make(); a second call does nothing.
    void registerForKVO();
    // Stops every observation (the destructor does it too).
    void unregisterFromKVO();

private:
    // One change heard on any thread: updateUIForKeypath of the cell, if it still lives, on the
    // main thread, at once there or queued from elsewhere.
    static void observeValueForKeyPath(const std::weak_ptr<ns::Object>& cell, const std::string& keyPath);

    std::vector<ns::ObservationToken> observations_;
    bool registered_ = false;
};
