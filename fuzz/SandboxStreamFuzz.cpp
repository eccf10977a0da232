// What a client sends the sandbox's IM and group servers, as their connections read it: the
// bytes go into the element scanner in chunks (the first byte picks their size), and each
// element it yields is taken apart as the servers' answers do (attributes, child texts,
// entities). The scanner must stop at malformed or oversized input and never read past it.
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/imserver/ImXmlScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    kvtest::ImXmlScanner scanner;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        scanner.feed(input.substr(at, chunk));
        kvtest::ImXmlScanner::Element element;
        while (scanner.next(element)) {
            (void)kvtest::ImXmlScanner::childText(element.text, "body");
            (void)kvtest::ImXmlScanner::childText(element.text, "loginname");
            for (const auto& [key, value] : element.attributes) (void)kvtest::ImXmlScanner::encode(key + value);
        }
        if (scanner.malformed() || scanner.oversized()) break;
    }
    return 0;
}
