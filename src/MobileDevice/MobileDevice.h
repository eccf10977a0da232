#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/contacts/AddressBook.h"

class MDContact;

// Facts of the device: the people of its address book, the address book's access status, and
// the size and free space of the file system holding the application's data root. Class
// methods only, no state; any thread.
class MobileDevice {
public:
    // One MDContact per person of the address book, sorted by last name
    // (contacts::AddressBook::comparePeopleByName, file order among equals). The name is the last
    // name directly followed by the first name, either alone when the other is missing, else the
    // organisation, else the card's formatted name. Numbers keep the card's order with their
    // labels in the user's language. Reads the book file now and blocks until it is read. An
    // address book that is missing or refused gives an empty list: the book always opens.
    // The caller owns the result.
    static std::vector<std::shared_ptr<MDContact>> getContactList();

    // The access status of the address book ("authorized" when its file is readable or absent).
    static contacts::AuthorizationStatus getContactAuthorizationStatus();

    // Total and available bytes of the file system holding the data root (or, before the data
    // root exists, its nearest existing parent); nullopt when it cannot be queried.
    static std::optional<std::uint64_t> getFileSystemSize();
    static std::optional<std::uint64_t> getFileSystemFreeSize();

    // Not available on this platform: always nullopt.
    static std::optional<std::string> getDeviceIMSI();
    static std::optional<std::string> getDeviceIMEI();

    // The display name of a person, as getContactList gives it.
    static std::string contactName(const contacts::Person& person);
};
