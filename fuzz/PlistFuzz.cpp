// Property lists, XML and binary: parsed, and whatever parses written out again in both forms.
#include <cstdint>
#include <span>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = ns::PropertyList::parse(std::span<const std::uint8_t>(data, size));
    if (!value) return 0;
    for (auto format : {ns::PropertyList::Format::Xml, ns::PropertyList::Format::Binary}) {
        ns::Bytes written;
        if (ns::PropertyList::dataFromValue(*value, format, written) == ns::PropertyList::Status::Ok)
            (void)ns::PropertyList::parse(written);
    }
    return 0;
}
