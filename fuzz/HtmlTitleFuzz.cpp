// The web view's page title reader: whatever a server sends, it answers without failing, and
// what it answers never holds a line break or a tab (runs of white space became one space).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/HtmlTitle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string title = net::htmlDocumentTitle(std::string_view(reinterpret_cast<const char*>(data), size));
    if (title.find_first_of("\n\r\t") != std::string::npos) std::abort();
    if (!title.empty() && (title.front() == ' ' || title.back() == ' ')) std::abort();
    return 0;
}
