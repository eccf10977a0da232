/*
 * Looks a style up in the cache first, then in the table that the sheet class returns from
 * selectors(), and caches what it builds. The process-wide sheet is kept apart behind a mutex; the
 * style cache has no lock.
 */
#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"

#include <mutex>

#include "app/Views/CSLabel/Style/CSStyle.h"
#include "app/Views/CSLabel/Stylesheet/CSDefaultStyleSheet.h"

namespace {

struct GlobalSheet {
    std::mutex mutex;
    std::shared_ptr<CSStyleSheet> sheet;
};

GlobalSheet& globalSheet()
{
    static GlobalSheet global;
    return global;
}

}  // namespace

std::shared_ptr<CSStyleSheet> CSStyleSheet::globalStyleSheet()
{
    GlobalSheet& global = globalSheet();
    std::lock_guard lock(global.mutex);
    if (!global.sheet) global.sheet = std::make_shared<CSDefaultStyleSheet>();
    return global.sheet;
}

void CSStyleSheet::setGlobalStyleSheet(std::shared_ptr<CSStyleSheet> sheet)
{
    GlobalSheet& global = globalSheet();
    // Declared outside the inner block so that it outlives the lock: a sheet destructor that asked
    // for the global sheet would otherwise block on the held mutex. After a null sheet is set, the
    // next globalStyleSheet() makes a default one.
    std::shared_ptr<CSStyleSheet> old;
    {
        std::lock_guard lock(global.mutex);
        old = std::move(global.sheet);
        global.sheet = std::move(sheet);
    }
    // `old` goes here, outside the lock.
}

std::span<const CSStyleSheet::Selector> CSStyleSheet::selectors() const
{
    return {};
}

std::string CSStyleSheet::keyForSelectorState(std::string_view name, int state)
{
    std::string key(name);
    // "linkText:" with state 1 gives "linkText:1"; with state 0 it stays "linkText:".
    if (state != 0) key += std::to_string(state);
    return key;
}

std::shared_ptr<CSStyle> CSStyleSheet::styleWithSelector(std::string_view name)
{
    return styleWithSelectorforState(name, 0);
}

std::shared_ptr<CSStyle> CSStyleSheet::styleWithSelectorforState(std::string_view name, int state)
{
    std::string key = keyForSelectorState(name, state);
    if (styles_) {
        if (auto it = styles_->find(key); it != styles_->end()) return it->second;
    }
    for (const Selector& selector : selectors()) {
        if (selector.name != name) continue;
        std::shared_ptr<CSStyle> style = selector.make(*this, selector.takesState ? state : 0);
        // A null result is not cached, so the operation runs again on the next request.
        if (!style) return nullptr;
        if (!styles_) styles_.emplace();
        // The key keeps the caller's state even if the operation ignores it: "linkHighlighted" at
        // state 1 is stored as "linkHighlighted1", separate from "linkHighlighted".
        styles_->emplace(std::move(key), style);
        return style;
    }
    return nullptr;
}

void CSStyleSheet::freeMemory()
{
    // Chains already handed out live on through their shared pointers.
    styles_.reset();
}

void CSStyleSheet::didReceiveMemoryWarning()
{
    freeMemory();
}

bool CSStyleSheet::hasCachedStyleForKey(std::string_view key) const
{
    return styles_ && styles_->count(std::string(key)) > 0;
}
