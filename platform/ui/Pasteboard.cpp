/*
 * Routes plain text to the installed backend and keeps the other types in a map. Without a
 * backend, plain text lives in the map too.
 */
#include "platform/ui/Pasteboard.h"

namespace ui {

Pasteboard& Pasteboard::generalPasteboard()
{
    static auto* board = new Pasteboard();  // kept until exit, like the system's
    return *board;
}

void Pasteboard::setValueforPasteboardType(std::string value, std::string_view type)
{
    // Cleared before the backend branch, so new plain text also drops values of other types held
    // here.
    items_.clear();
    if (backend_ && type == kTypeUTF8PlainText) {
        backend_->setText(value);
        return;
    }
    items_.emplace(std::string(type), std::move(value));
}

std::optional<std::string> Pasteboard::valueForPasteboardType(std::string_view type) const
{
    if (backend_ && type == kTypeUTF8PlainText) return backend_->text();
    // The map's transparent comparator lets a string_view be looked up without building a string.
    auto it = items_.find(type);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Pasteboard::pasteboardTypes() const
{
    std::vector<std::string> types;
    for (const auto& [type, value] : items_) types.push_back(type);
    if (backend_ && backend_->text()) types.emplace_back(kTypeUTF8PlainText);
    return types;
}

}  // namespace ui
