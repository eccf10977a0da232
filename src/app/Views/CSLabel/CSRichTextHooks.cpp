/*
 * Keeps two process-wide settings for the rich-text engine: a set of hooks behind a mutex, and a
 * set of view makers without one. Installing hooks first fills their empty fields and then swaps
 * in a new immutable object, so a reader works on the snapshot it fetched even if another set is
 * installed meanwhile. The reader functions fetch that snapshot afresh on each call. The emoticon
 * table compiles its file-name pattern once, on first request, and the scoped classes save the
 * current settings before replacing them.
 */
#include "app/Views/CSLabel/CSRichTextHooks.h"

#include <cctype>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "app/Views/CSLabel/CSRichTextHosts.h"
#include "platform/foundation/StringTable.h"
#include "platform/graphics/Image.h"

struct CSEmoticonTable::Patterns {
    std::unique_ptr<icu::RegexPattern> fileName;
};

CSEmoticonTable::CSEmoticonTable(std::vector<CSEmoticon> entries) : entries_(std::move(entries)) {}

// Defined here because destroying the unique_ptr needs the complete Patterns type, which the
// header only declares.
CSEmoticonTable::~CSEmoticonTable() = default;

namespace {

// The name as a pattern that matches exactly that text: every ASCII character other than a
// letter or a digit is quoted (a quoted punctuation character stands for itself); other
// characters are never special.
std::string literalFileNamePattern(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        // Passing a negative char to isalnum is undefined, hence the cast. Bytes from 0x80 up, the
        // parts of multi-byte UTF-8 characters, are copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !std::isalnum(u)) {
            if (u < 0x20 || u == 0x7f) {
                // Control characters cannot be quoted by a backslash; spell them as \x{..}.
                static const char* hex = "0123456789abcdef";
                // The two hex digits are the high and low half of the byte: a tab, 0x09, becomes
                // \x{09}.
                out += "\\x{";
                out += hex[u >> 4];
                out += hex[u & 15];
                out += '}';
                continue;
            }
            out += '\\';
        }
        out += c;
    }
    return out;
}

}  // namespace

const CSEmoticonTable::Patterns& CSEmoticonTable::patterns() const
{
    std::call_once(patternsOnce_, [this] {
        auto made = std::make_unique<Patterns>();
        std::string alternatives;
        for (const CSEmoticon& e : entries_) {
            if (e.fileName.empty()) continue;  // an empty alternative would match everywhere
            // Alternatives are tried left to right, so table order decides between names that
            // share a beginning: with "ab" before "abc", the text "abc" matches only as "ab".
            if (!alternatives.empty()) alternatives += '|';
            alternatives += literalFileNamePattern(e.fileName);
        }
        if (!alternatives.empty()) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            made->fileName.reset(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(alternatives), parseError, status));
            // A failed compile leaves the same null as a table without names, and call_once does
            // not try again.
            if (U_FAILURE(status)) made->fileName.reset();
        }
        patterns_ = std::move(made);
    });
    return *patterns_;
}

const icu::RegexPattern* CSEmoticonTable::fileNamePattern() const
{
    // The pointer is owned by the table, so callers must keep the table alive while they use it.
    return patterns().fileName.get();
}

namespace {

struct HookState {
    std::mutex mutex;
    std::shared_ptr<const CSRichTextHooks> hooks;
};

HookState& hookState()
{
    static HookState state;
    return state;
}

// Fills the fields an installer left empty with the defaults.
std::shared_ptr<const CSRichTextHooks> completed(CSRichTextHooks hooks)
{
    if (!hooks.emoticons) hooks.emoticons = std::make_shared<const CSEmoticonTable>();
    if (!hooks.lanType) hooks.lanType = [] { return 1; };
    if (!hooks.stringWithKey) hooks.stringWithKey = [](std::string_view key) { return ns::StringTable::stringWithKey(key); };
    if (!hooks.thumbnail) hooks.thumbnail = [](std::string_view) { return gfx::Image(); };
    return std::make_shared<const CSRichTextHooks>(std::move(hooks));
}

}  // namespace

std::shared_ptr<const CSRichTextHooks> richTextHooks()
{
    HookState& state = hookState();
    std::lock_guard lock(state.mutex);
    // Runs under the lock, so completed() must not call richTextHooks(), which would lock the same
    // mutex again.
    if (!state.hooks) state.hooks = completed({});
    return state.hooks;
}

void installRichTextHooks(CSRichTextHooks hooks)
{
    auto made = completed(std::move(hooks));
    HookState& state = hookState();
    std::lock_guard lock(state.mutex);
    state.hooks = std::move(made);
}

std::shared_ptr<const CSEmoticonTable> richTextEmoticons()
{
    return richTextHooks()->emoticons;
}

int richTextLanType()
{
    // The temporary shared_ptr keeps the hooks alive during the call, and the lock is already
    // released, so a hook may itself read or install hooks.
    return richTextHooks()->lanType();
}

std::string richTextString(std::string_view key)
{
    return richTextHooks()->stringWithKey(key);
}

gfx::Image richTextThumbnail(std::string_view extension)
{
    return richTextHooks()->thumbnail(extension);
}

// previous_ is set before the body installs the new set, and is never null because richTextHooks()
// creates the defaults if needed.
ScopedRichTextHooks::ScopedRichTextHooks(CSRichTextHooks hooks) : previous_(richTextHooks())
{
    installRichTextHooks(std::move(hooks));
}

ScopedRichTextHooks::~ScopedRichTextHooks()
{
    HookState& state = hookState();
    std::lock_guard lock(state.mutex);
    // The saved set is already complete and goes back as it is. Nested scopes must end in reverse
    // order, or an older set would replace one still in use.
    state.hooks = previous_;
}

namespace {

// The view makers are used on the main thread only (frames draw there), so no lock.
CSRichTextViewMakers& viewMakers()
{
    static CSRichTextViewMakers makers;
    return makers;
}

}  // namespace

void installRichTextViewMakers(CSRichTextViewMakers makers)
{
    viewMakers() = std::move(makers);
}

std::shared_ptr<CSPictureOverlayView> richTextPictureView()
{
    const auto& make = viewMakers().pictureView;
    return make ? make() : nullptr;
}

std::shared_ptr<CSProgressOverlayView> richTextProgressBar()
{
    const auto& make = viewMakers().progressBar;
    return make ? make() : nullptr;
}

ScopedRichTextViewMakers::ScopedRichTextViewMakers(CSRichTextViewMakers makers) : previous_(viewMakers())
{
    installRichTextViewMakers(std::move(makers));
}

ScopedRichTextViewMakers::~ScopedRichTextViewMakers()
{
    viewMakers() = std::move(previous_);
}
