#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {
class Image;
}
class CSPictureOverlayView;
class CSProgressOverlayView;
#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

// What the rich-text engine reads of the application above it: the emoticon table, the
// language of the app-wide state, the text lookup by key, the file-type icons and the makers of
// the views that frames place over a label (CSRichTextHosts.h). The
// application installs its own at start-up; until then each has a plain default (no
// emoticons, language 1, the bundle's string table, no icons). A test installs others for
// its own duration with ScopedRichTextHooks.

// One entry of the emoticon table.
struct CSEmoticon {
    std::string faceID;
    std::string fileName;
    std::string phrase_CN;
    std::string phrase_TW;
};

// The emoticon table in table order, with the patterns made from it on first use (any thread;
// the patterns belong to this table, so installing another table gives fresh patterns).
class CSEmoticonTable {
public:
    CSEmoticonTable() = default;
    explicit CSEmoticonTable(std::vector<CSEmoticon> entries);
    ~CSEmoticonTable();
    CSEmoticonTable(const CSEmoticonTable&) = delete;
    CSEmoticonTable& operator=(const CSEmoticonTable&) = delete;

    const std::vector<CSEmoticon>& entries() const { return entries_; }

    // The pattern that finds any emoticon's file name in a picture's file name: the names in
    // table order, each matched literally, as alternatives. Null when no entry has a name.
    const icu::RegexPattern* fileNamePattern() const;

private:
    struct Patterns;
    const Patterns& patterns() const;

    std::vector<CSEmoticon> entries_;
    mutable std::unique_ptr<Patterns> patterns_;
    mutable std::once_flag patternsOnce_;
};

struct CSRichTextHooks {
    std::shared_ptr<const CSEmoticonTable> emoticons;
    // The language type of the app-wide state: 1 simplified Chinese, 2 traditional, 3 English.
    std::function<int()> lanType;
    // The user-visible text of a key (the key itself when there is none).
    std::function<std::string(std::string_view key)> stringWithKey;
    // The file-type icon of a file-name extension; a null image for none.
    std::function<gfx::Image(std::string_view extension)> thumbnail;
};

// The hooks in force (the defaults until some are installed). Fields left empty in an
// installed set fall back to their defaults. Any thread.
std::shared_ptr<const CSRichTextHooks> richTextHooks();
void installRichTextHooks(CSRichTextHooks hooks);

// Convenience readers of the hooks in force.
std::shared_ptr<const CSEmoticonTable> richTextEmoticons();  // never null
int richTextLanType();
std::string richTextString(std::string_view key);
gfx::Image richTextThumbnail(std::string_view extension);

// Installs hooks for the life of the object and puts the earlier ones back afterwards.
class ScopedRichTextHooks {
public:
    explicit ScopedRichTextHooks(CSRichTextHooks hooks);
    ~ScopedRichTextHooks();
    ScopedRichTextHooks(const ScopedRichTextHooks&) = delete;
    ScopedRichTextHooks& operator=(const ScopedRichTextHooks&) = delete;

private:
    std::shared_ptr<const CSRichTextHooks> previous_;
};

// The makers of the views that frames place over a label, installed by the conversation
// screens like the hooks above; until then none, and nothing is placed.
struct CSRichTextViewMakers {
    // A new picture view for a picture frame with a transfer id.
    std::function<std::shared_ptr<CSPictureOverlayView>()> pictureView;
    // A new progress bar for a file frame.
    std::function<std::shared_ptr<CSProgressOverlayView>()> progressBar;
};

void installRichTextViewMakers(CSRichTextViewMakers makers);
// A new view from the makers in force; null without a maker. Main thread.
std::shared_ptr<CSPictureOverlayView> richTextPictureView();
std::shared_ptr<CSProgressOverlayView> richTextProgressBar();

// Installs view makers for the life of the object and puts the earlier ones back afterwards.
class ScopedRichTextViewMakers {
public:
    explicit ScopedRichTextViewMakers(CSRichTextViewMakers makers);
    ~ScopedRichTextViewMakers();
    ScopedRichTextViewMakers(const ScopedRichTextViewMakers&) = delete;
    ScopedRichTextViewMakers& operator=(const ScopedRichTextViewMakers&) = delete;

private:
    CSRichTextViewMakers previous_;
};
