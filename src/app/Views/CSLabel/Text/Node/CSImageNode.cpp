#include "app/Views/CSLabel/Text/Node/CSImageNode.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <atomic>

#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/CSURLCache.h"

namespace {

constexpr std::string_view kBundleScheme = "bundle://";

std::atomic<std::uint64_t> gPixelBudget{CSImageNode::kDefaultPixelBudget};

}  // namespace

std::shared_ptr<CSImageNode> CSImageNode::initWithURL(std::string url)
{
    auto node = init();
    node->setURL(std::move(url));
    return node;
}

void CSImageNode::setPixelBudget(std::uint64_t pixels)
{
    gPixelBudget = pixels;
}

std::uint64_t CSImageNode::pixelBudget()
{
    return gPixelBudget;
}

void CSImageNode::setURL(std::string url)
{
    if (url == URL_) return;
    URL_ = std::move(url);
    image_ = {};
    pending_ = false;
    pendingPath_.clear();
    if (URL_.starts_with(kBundleScheme)) {
        image_ = CSURLCache::sharedCache()->imageForURL(URL_);
        return;
    }
    const std::filesystem::path path(URL_);
    if (!path.is_absolute()) return;
    const auto header = gfx::Image::headerOfFile(path);
    if (!header || header->pixelCount() > pixelBudget()) return;
    pending_ = true;
    pendingPath_ = path;
    pendingSize_ = header->size();
}

const gfx::Image& CSImageNode::image() const
{
    if (pending_) {
        pending_ = false;
        gfx::Image decoded = gfx::Image::fromFile(pendingPath_);
        // The file may have changed since it was measured.
        const std::uint64_t pixels = std::uint64_t(decoded.pixelWidth()) * std::uint64_t(decoded.pixelHeight());
        image_ = pixels <= pixelBudget() ? std::move(decoded) : gfx::Image();
    }
    return image_;
}

void CSImageNode::setImage(gfx::Image image)
{
    pending_ = false;
    image_ = std::move(image);
}

std::string CSImageNode::emoticonPhraseForFileName(std::string_view fileName)
{
    const auto table = richTextEmoticons();
    const icu::RegexPattern* pattern = table->fileNamePattern();
    if (!pattern || fileName.empty()) return {};
    const bool simplified = richTextLanType() == 1;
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
            if (e.fileName == matched) result = "[" + (simplified ? e.phrase_CN : e.phrase_TW) + "]";
        }
        const int32_t end = matcher->end(status);
        position = end > position ? end : position + 1;
    }
    return result;
}

bool CSImageNode::appendOuterText(std::string& out) const
{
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
