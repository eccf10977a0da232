#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// Where the pasteboard's plain text really lives: the desktop's clipboard while a desktop
// window is open (DesktopWindow installs it), the process's own store otherwise.
class PasteboardBackend {
public:
    virtual ~PasteboardBackend() = default;
    virtual std::optional<std::string> text() = 0;
    virtual void setText(const std::string& text) = 0;
};

// The general pasteboard: one item of typed values. UTF-8 plain text (type
// "public.utf8-plain-text") goes to the backend when one is installed; other types stay in
// the process. Setting a value replaces the whole item. Main thread only.
class Pasteboard {
public:
    static constexpr std::string_view kTypeUTF8PlainText = "public.utf8-plain-text";

    static Pasteboard& generalPasteboard();

    // The plain text, if any.
    std::optional<std::string> string() const { return valueForPasteboardType(kTypeUTF8PlainText); }
    void setString(std::string text) { setValueforPasteboardType(std::move(text), kTypeUTF8PlainText); }
    void setValueforPasteboardType(std::string value, std::string_view type);
    std::optional<std::string> valueForPasteboardType(std::string_view type) const;
    std::vector<std::string> pasteboardTypes() const;

    // Null: the process's own store (what was there stays).
    void setBackend(std::shared_ptr<PasteboardBackend> backend) { backend_ = std::move(backend); }
    const std::shared_ptr<PasteboardBackend>& backend() const { return backend_; }
    // Empties the process's store (between tests).
    void clear() { items_.clear(); }

private:
    Pasteboard() = default;
    std::map<std::string, std::string, std::less<>> items_;
    std::shared_ptr<PasteboardBackend> backend_;
};

}  // namespace ui
