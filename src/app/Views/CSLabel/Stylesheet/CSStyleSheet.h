#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/Object.h"
#include "platform/ui/MemoryWarningObserver.h"

class CSStyle;

// Maps a selector name and a control state (0 normal, 1 highlighted) to a style chain, built
// by the sheet's own style operations and cached until memory runs low. Only the names in the
// sheet class's selector table answer: any other name (one from markup, say) gives no style
// and caches nothing. Main thread only, except the global sheet's reference (any thread).
class CSStyleSheet : public ns::Object {
public:
    // One style operation of a sheet class.
    struct Selector {
        std::string_view name;
        std::shared_ptr<CSStyle> (*make)(const CSStyleSheet& sheet, int state);
        bool takesState;  // the operation reads the state (its name ends in ":")
    };

    CSStyleSheet() = default;
    const char* className() const override { return "CSStyleSheet"; }

    // The shared sheet; a default sheet is made on first use.
    static std::shared_ptr<CSStyleSheet> globalStyleSheet();
    static void setGlobalStyleSheet(std::shared_ptr<CSStyleSheet> sheet);

    std::shared_ptr<CSStyle> styleWithSelector(std::string_view name);
    std::shared_ptr<CSStyle> styleWithSelectorforState(std::string_view name, int state);

    // Drops the cache.
    void freeMemory();
    void didReceiveMemoryWarning();

    // The cache key of a name and state: the name for state 0, else the name and the state's
    // digits. Whether a style is cached under a key, and how many are (tests, diagnostics).
    static std::string keyForSelectorState(std::string_view name, int state);
    bool hasCachedStyleForKey(std::string_view key) const;
    std::size_t cachedStyleCount() const { return styles_ ? styles_->size() : 0; }

protected:
    // The sheet class's style operations; the base sheet has none.
    virtual std::span<const Selector> selectors() const;

private:
    std::optional<std::unordered_map<std::string, std::shared_ptr<CSStyle>>> styles_;
    ui::MemoryWarningObserver memoryWarnings_{[this] { didReceiveMemoryWarning(); }};  // last: ends first
};
