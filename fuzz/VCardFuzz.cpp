// The address book's vCard reader.
#include <cstdint>
#include <string_view>

#include "platform/contacts/AddressBook.h"

// The parsed cards are discarded: an input passes if the reader returns without crashing or
// throwing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)contacts::AddressBook::parseVCards(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
