/*
 * Holds a picture by URL and puts off decoding until it is asked for. setURL takes bundle pictures
 * from the shared cache at once, but for an absolute path it reads just the header and marks the
 * node pending; the first call of image then decodes the file. Files the decoder refuses are
 * remembered in one process-wide, mutex-guarded set, so other nodes with the same unchanged file
 * skip the attempt. For plain text, a picture's file name is turned into its emoticon phrase.
 */
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include <mutex>
#include <set>
#include <tuple>

#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/CSURLCache.h"
#include "platform/foundation/SystemLog.h"

namespace {

constexpr std::string_view kImageBundleScheme = "bundle://";

// Files whose picture the decoder refused, by path, file identity, size and modification
// time (a file written again is tried again). Bounded: forgotten all at once when full.
class RefusedPictures {
public:
    using Key = std::tuple<std::string, dev_t, ino_t, off_t, time_t, long>;
    static constexpr std::size_t kMaxEntries = 256;

    // No key comes back when stat fails, and callers then neither look the file up nor record it.
    static std::optional<Key> keyOf(const std::filesystem::path& path)
    {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        return Key{path.string(), st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    bool contains(const Key& key) const
    {
        std::lock_guard lock(mutex_);
        return keys_.count(key) != 0;
    }
    void add(Key key)
    {
        std::lock_guard lock(mutex_);
        // With 256 keys held, the next add empties the set and leaves just the new key; forgotten
        // files are simply tried once more.
        if (keys_.size() >= kMaxEntries) keys_.clear();
        keys_.insert(std::move(key));
    }

private:
    mutable std::mutex mutex_;
    std::set<Key> keys_;
};

RefusedPictures& refusedPictures()
{
    static RefusedPictures refused;
    return refused;
}

}  // namespace

std::shared_ptr<CSImageNode> CSImageNode::initWithURL(std::string url)
{
    auto node = init();
    node->setURL(std::move(url));
    return node;
}

void CSImageNode::setPixelBudget(std::uint64_t pixels)
{
    gfx::Image::setPixelBudget(pixels);
}

std::uint64_t CSImageNode::pixelBudget()
{
    return gfx::Image::pixelBudget();
}

void CSImageNode::setURL(std::string url)
{
    // The same URL again keeps the current state, including a decoded picture, a refusal or one
    // given through setImage.
    if (url == URL_) return;
    URL_ = std::move(url);
    image_ = {};
    pending_ = false;
    refused_ = false;
    pendingPath_.clear();
    if (URL_.starts_with(kImageBundleScheme)) {
        image_ = CSURLCache::sharedCache()->imageForURL(URL_);
        return;
    }
    const std::filesystem::path path(URL_);
    // Anything but an absolute path, such as a relative name, leaves the node with a null image
    // and nothing pending.
    if (!path.is_absolute()) return;
    const auto header = gfx::Image::headerOfFile(path);
    // Judging the header first keeps a picture over the pixel budget from being queued for
    // decoding at all.
    if (!header || header->pixelCount() > pixelBudget()) return;
    pendingSize_ = header->size();
    if (const auto key = RefusedPictures::keyOf(path); key && refusedPictures().contains(*key)) {
        refused_ = true;
        return;
    }
    pending_ = true;
    pendingPath_ = path;
}

const gfx::Image& CSImageNode::image() const
{
    if (pending_) {
        // Cleared before decoding, so a failed file is not read again on each call; a new attempt
        // needs a different URL first.
        pending_ = false;
        // The key is taken before reading, so a file replaced meanwhile is judged afresh later.
        const auto key = RefusedPictures::keyOf(pendingPath_);
        gfx::ImageError error = gfx::ImageError::None;
        // The decoder applies the pixel budget to what the file holds now, which may differ
        // from the header measured earlier.
        image_ = gfx::Image::fromFile(pendingPath_, &error);
        // A missing or unreadable file says nothing about its content, so it is not counted as
        // refused.
        if (image_.isNull() && error != gfx::ImageError::NotFound && error != gfx::ImageError::Unreadable) {
            // The reason and the size the header claimed; never the file's name or bytes.
            ns::logWarning("[CSImageNode] picture refused ({}), {} x {} claimed", gfx::imageErrorName(error),
                           pendingSize_.width, pendingSize_.height);
            if (key) refusedPictures().add(*key);
            refused_ = true;
        }
    }
    return image_;
}

// Dropping the pending state keeps a later call of image from overwriting this picture with the
// file's.
void CSImageNode::setImage(gfx::Image image)
{
    pending_ = false;
    refused_ = false;
    image_ = std::move(image);
}

std::string CSImageNode::emoticonPhraseForFileName(std::string_view fileName)
{
    const auto table = richTextEmoticons();
    const icu::RegexPattern* pattern = table->fileNamePattern();
    if (!pattern || fileName.empty()) return {};
    const bool simplified = richTextLanType() == 1;
    // The matcher refers to this string without copying it, so it must outlive the matcher.
    const icu::UnicodeString name = icu::UnicodeString::fromUTF8(fileName);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(name, status));
    if (U_FAILURE(status)) return {};
    std::string result;
    int32_t position = 0;
    while (position < name.length() && matcher->find(position, status) && U_SUCCESS(status)) {
        std::string matched;
        matcher->group(status).toUTF8String(matched);
        for (const CSEmoticon& e : table->entries()) {
            // Later hits overwrite earlier ones, so the last matching name decides the phrase;
            // with no hit the result stays empty.
            if (e.fileName == matched) result = "[" + (simplified ? e.phrase_CN : e.phrase_TW) + "]";
        }
        const int32_t end = matcher->end(status);
        // An empty match ends where it began; stepping one unit further keeps the loop from
        // running forever.
        position = end > position ? end : position + 1;
    }
    return result;
}

bool CSImageNode::appendOuterText(std::string& out) const
{
    // The phrase is looked up by the last path part: "/a/b/x.png" is searched as "x.png", and a
    // URL without a slash is used whole.
    const std::size_t slash = URL_.rfind('/');
    out += emoticonPhraseForFileName(slash == std::string::npos ? std::string_view(URL_)
                                                                : std::string_view(URL_).substr(slash + 1));
    return true;
}

bool CSImageNode::appendOuterHTML(std::string& out) const
{
    out += "<img src=\"" + URL_ + "\"/>";
    return true;
}
