#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contacts {

// Whether the application may read the device's address book.
enum class AuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };

// "notDetermined", "restricted", "denied" or "authorized".
std::string_view authorizationStatusName(AuthorizationStatus status);

// Label keys of telephone numbers, from the card's TYPE parameters. A card may also carry a
// key outside this list: none is invented for it, it reads as kLabelOther.
inline constexpr std::string_view kLabelMobile = "mobile";
inline constexpr std::string_view kLabelIPhone = "iPhone";
inline constexpr std::string_view kLabelHome = "home";
inline constexpr std::string_view kLabelWork = "work";
inline constexpr std::string_view kLabelMain = "main";
inline constexpr std::string_view kLabelHomeFax = "home fax";
inline constexpr std::string_view kLabelWorkFax = "work fax";
inline constexpr std::string_view kLabelOtherFax = "other fax";
inline constexpr std::string_view kLabelPager = "pager";
inline constexpr std::string_view kLabelOther = "other";

struct PhoneNumber {
    std::string number;                // as the card stores it ("tel:" of a URI value removed)
    std::optional<std::string> label;  // a label key; none when the card gives no type
};

struct Person {
    std::string firstName;
    std::string lastName;
    std::string organization;   // the first component of ORG
    std::string formattedName;  // FN
    std::vector<PhoneNumber> phoneNumbers;  // in card order
};

// The device's address book: the vCard file "Contacts.vcf" in the data root, read once when the
// book is made (vCard 3.0 and 4.0: N, FN, ORG and TEL with TYPE labels; folded lines; UTF-8,
// with invalid bytes replaced by U+FFFD). Unknown properties and malformed lines are skipped.
//
// No file: an empty book, authorised. A file that cannot be read (no permission, not a regular
// file, larger than kMaxFileSize): an empty book, access denied. A plain value once made; any
// thread.
class AddressBook {
public:
    static constexpr std::string_view kFileName = "Contacts.vcf";
    static constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{32} << 20;

    // dataRoot()/Contacts.vcf.
    static std::filesystem::path defaultPath();

    explicit AddressBook(std::filesystem::path file = defaultPath());

    AuthorizationStatus authorizationStatus() const { return status_; }
    // The people of the book, in file order.
    const std::vector<Person>& people() const { return people_; }

    // The status a book made now from `file` would have, without keeping its people.
    static AuthorizationStatus authorizationStatusForFile(const std::filesystem::path& file = defaultPath());

    // Every card (BEGIN:VCARD ... END:VCARD) of the text. A card cut short by the end of the text
    // is kept with what it has.
    static std::vector<Person> parseVCards(std::string_view text);

    // The label in the user's language (table "Contacts" of the bundle), else the key itself.
    static std::string localizedLabel(std::string_view label);

    // Orders two people by last name: the last name, or for a person without one the first
    // name, else the organisation, else the formatted name; then the first name. Compared with
    // the Chinese collation (Han names by their Latin spelling, Latin letters alphabetically).
    // Negative, 0 or positive.
    static int comparePeopleByName(const Person& a, const Person& b);

private:
    AuthorizationStatus status_ = AuthorizationStatus::Authorized;
    std::vector<Person> people_;
};

}  // namespace contacts
