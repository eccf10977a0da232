/*
 * Turns address-book people into MDContact records and answers questions about the data root's
 * file system. getContactList opens the book, sorts pointers to its people, then builds one record
 * per person, taking the display name from contactName. Both size queries start from
 * homeFileSystemPath, so they describe the same file system.
 */
#include "MobileDevice/MobileDevice.h"

#include <algorithm>
#include <filesystem>

#include "MobileDevice/MDContact.h"
#include "MobileDevice/MDPhoneNumber.h"
#include "platform/foundation/FileManager.h"

namespace {

// The data root, or its nearest existing parent, for file system figures.
std::filesystem::path homeFileSystemPath()
{
    const ns::FileManager& files = ns::FileManager::defaultManager();
    // The climb ends at the first existing folder, or at the root, which is its own parent. With
    // only /data present, /data/app/files gives /data; a relative path that runs out gives "/".
    std::filesystem::path path = files.dataRoot();
    while (!path.empty() && !files.fileExistsAtPath(path) && path != path.parent_path()) path = path.parent_path();
    return path.empty() ? std::filesystem::path("/") : path;
}

}  // namespace

std::string MobileDevice::contactName(const contacts::Person& person)
{
    // An empty part adds nothing, so one expression serves both names or either alone: "Doe" and
    // "Jane" give "DoeJane", with no space.
    if (!person.lastName.empty() || !person.firstName.empty()) return person.lastName + person.firstName;
    if (!person.organization.empty()) return person.organization;
    return person.formattedName;
}

std::vector<std::shared_ptr<MDContact>> MobileDevice::getContactList()
{
    // The pointers collected below refer to people held by this book, so it must outlive both the
    // sort and the loop that builds the records.
    const contacts::AddressBook book;
    std::vector<const contacts::Person*> people;
    people.reserve(book.people().size());
    for (const auto& person : book.people()) people.push_back(&person);
    std::stable_sort(people.begin(), people.end(), [](const contacts::Person* a, const contacts::Person* b) {
        return contacts::AddressBook::comparePeopleByName(*a, *b) < 0;
    });

    std::vector<std::shared_ptr<MDContact>> result;
    result.reserve(people.size());
    for (const contacts::Person* person : people) {
        auto contact = std::make_shared<MDContact>();
        contact->setname(contactName(*person));
        for (const auto& phone : person->phoneNumbers) {
            auto number = std::make_shared<MDPhoneNumber>();
            number->setnumber(phone.number);
            // Without a label the field keeps its default, the empty string.
            if (phone.label) number->setlabel(contacts::AddressBook::localizedLabel(*phone.label));
            // Appends straight to the list that each new MDContact creates for itself by default.
            contact->phoneNumberArray()->push_back(std::move(number));
        }
        result.push_back(std::move(contact));
    }
    return result;
}

contacts::AuthorizationStatus MobileDevice::getContactAuthorizationStatus()
{
    return contacts::AddressBook::authorizationStatusForFile();
}

std::optional<std::uint64_t> MobileDevice::getFileSystemSize()
{
    return ns::FileManager::defaultManager().totalSpaceForPath(homeFileSystemPath());
}

std::optional<std::uint64_t> MobileDevice::getFileSystemFreeSize()
{
    return ns::FileManager::defaultManager().freeSpaceForPath(homeFileSystemPath());
}

std::optional<std::string> MobileDevice::getDeviceIMSI() { return std::nullopt; }

std::optional<std::string> MobileDevice::getDeviceIMEI() { return std::nullopt; }
