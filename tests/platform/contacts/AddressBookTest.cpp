/*
 * Tests reading contacts from vCard text, loading them from a file and ordering them by name. One
 * block of sample cards feeds both the parser test and the test of the default file, which
 * therefore expect the same four people. The file tests tell a missing book, which is empty but
 * authorized, from one that exists and cannot be read, which is empty and denied. The ordering
 * tests compare pairs of people directly, without any file.
 */
#include "platform/contacts/AddressBook.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "tests/support/TestSupport.h"

namespace {

using contacts::AddressBook;
using contacts::AuthorizationStatus;
using contacts::Person;

// Cards as exporters write them: CRLF and LF endings, folds (one inside a UTF-8 character),
// quoted and bare TYPE parameters, a URI number, escapes, grouped properties and a last card
// cut off before its END.
constexpr std::string_view kCards =
    "\xEF\xBB\xBF"
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "N:Wang;Fang;;;\r\n"
    "FN:Fang Wang\r\n"
    "TEL;TYPE=CELL:138 0000\r\n"
    " 0000\r\n"
    "TEL;TYPE=HOME,VOICE:010-1234\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\n"
    "VERSION:4.0\n"
    "N:\xE6\x9D\n"
    "\t\x8E;\xE9\x9B\xB7;;;\n"
    "tel;type=\"work,fax\";value=uri:tel:+86-10-5555\n"
    "item1.TEL;type=pref:555\n"
    "TEL:777\n"
    "TEL;TYPE=x-custom:999\n"
    "TEL;PAGER:123\n"
    "END:VCARD\n"
    "BEGIN:VCARD\r\n"
    "N:;;;;\r\n"
    "ORG:Kovalt\\, Inc.;Sales\r\n"
    "TEL;TYPE=MAIN:400\r\n"
    "not a property line\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "FN:Cut Short\r\n"
    "TEL;TYPE=IPHONE:1";

TEST(VCardParsing, ReadsNamesOrganisationAndLabelledNumbers)
{
    const std::vector<Person> people = AddressBook::parseVCards(kCards);
    // Four, because the last card counts although the text ends before its END line.
    ASSERT_EQ(people.size(), 4u);

    EXPECT_EQ(people[0].lastName, "Wang");
    EXPECT_EQ(people[0].firstName, "Fang");
    EXPECT_EQ(people[0].formattedName, "Fang Wang");
    ASSERT_EQ(people[0].phoneNumbers.size(), 2u);
    EXPECT_EQ(people[0].phoneNumbers[0].number, "138 00000000");  // the fold's one blank is removed
    EXPECT_EQ(people[0].phoneNumbers[0].label, "mobile");
    EXPECT_EQ(people[0].phoneNumbers[1].number, "010-1234");
    // The parameter was HOME,VOICE: VOICE adds nothing to the label.
    EXPECT_EQ(people[0].phoneNumbers[1].label, "home");

    // The line break and tab fall between the second and third byte of one character, so lines
    // have to be unfolded as bytes before the text is checked as UTF-8.
    EXPECT_EQ(people[1].lastName, "\xE6\x9D\x8E");  // folded inside the character
    EXPECT_EQ(people[1].firstName, "\xE9\x9B\xB7");
    // A label without a value means that the number has none, which differs from the "other" given
    // to an unknown type.
    struct Phone { std::string_view number; std::optional<std::string> label; };
    // In order: a quoted list of types becomes one label and the tel: prefix of a URI is removed;
    // pref says nothing about the kind of phone, so it gives no label; no parameter gives none
    // either; an unknown type becomes "other"; and a bare PAGER counts as a type.
    const Phone expected[] = {
        {"+86-10-5555", "work fax"}, {"555", std::nullopt}, {"777", std::nullopt}, {"999", "other"}, {"123", "pager"}};
    ASSERT_EQ(people[1].phoneNumbers.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(people[1].phoneNumbers[i].number, expected[i].number);
        EXPECT_EQ(people[1].phoneNumbers[i].label, expected[i].label);
    }

    EXPECT_EQ(people[2].lastName, "");
    // The escaped comma belongs to the name, while the bare semicolon ends it, so the unit "Sales"
    // is left out.
    EXPECT_EQ(people[2].organization, "Kovalt, Inc.");
    // The line without a colon in this card is skipped and costs neither the card nor its number.
    ASSERT_EQ(people[2].phoneNumbers.size(), 1u);
    EXPECT_EQ(people[2].phoneNumbers[0].label, "main");

    EXPECT_EQ(people[3].formattedName, "Cut Short");
    ASSERT_EQ(people[3].phoneNumbers.size(), 1u);
    EXPECT_EQ(people[3].phoneNumbers[0].label, "iPhone");
}

TEST(VCardParsing, InvalidUtf8IsReplacedNotPassedOn)
{
    // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, whose three bytes are
    // expected below, and the letter before it is kept.
    const auto people = AddressBook::parseVCards("BEGIN:VCARD\nN:A\xFF;B\nEND:VCARD\n");
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].lastName, "A\xEF\xBF\xBD");
}

TEST(AddressBookFile, MissingIsEmptyAndAuthorisedRefusedIsEmptyAndDenied)
{
    kvtest::TempDir dir;
    const AddressBook missing(dir / "Contacts.vcf");
    EXPECT_TRUE(missing.people().empty());
    EXPECT_EQ(contacts::authorizationStatusName(missing.authorizationStatus()), "authorized");

    // A directory cannot be read as a file even by root, whom permission bits would not stop.
    std::filesystem::create_directory(dir / "Contacts.vcf");  // present but not readable as a file
    const AddressBook refused(dir / "Contacts.vcf");
    EXPECT_TRUE(refused.people().empty());
    EXPECT_EQ(refused.authorizationStatus(), AuthorizationStatus::Denied);
}

TEST(AddressBookFile, DefaultBookIsContactsVcfInTheDataRoot)
{
    kvtest::TempDir dir;
    ns::FileManager& files = ns::FileManager::defaultManager();
    // The file manager is shared by the whole process, so the old root is kept and put back for
    // the tests that follow.
    const auto previous = files.dataRoot();
    files.setDataRoot(dir.path());
    // The temporary stream is closed at the end of this statement, so the cards are on disk before
    // the book is made.
    std::ofstream(dir / "Contacts.vcf", std::ios::binary) << kCards;
    const AddressBook book;
    // Restored before the checks, so the book must go by the root that was set when it was
    // constructed.
    files.setDataRoot(previous);
    EXPECT_EQ(book.authorizationStatus(), AuthorizationStatus::Authorized);
    EXPECT_EQ(book.people().size(), 4u);
}

TEST(AddressBookOrder, ByLastNameThenFirstName)
{
    const auto person = [](std::string last, std::string first, std::string org = {}) {
        Person p;
        p.lastName = std::move(last);
        p.firstName = std::move(first);
        p.organization = std::move(org);
        return p;
    };
    // The first person must sort before the second; the text names the rule in a failure message.
    struct Case { Person before, after; const char* why; };
    const Case cases[] = {
        {person("Li", "Lei"), person("Wang", "Fang"), "last names"},
        {person("Wang", "Fang"), person("Wang", "Gang"), "first names break ties"},
        {person("", "", "Acme"), person("Brown", ""), "organisation stands in"},
        {person("", "Tom"), person("Wang", "Ann"), "first name stands in"},
        {person("\xE6\x9D\x8E", ""), person("\xE7\x8E\x8B", ""), "Han by Latin spelling: Li before Wang"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Both directions are checked, since a comparison whose sign did not flip with its
        // arguments would break sorting.
        EXPECT_LT(AddressBook::comparePeopleByName(c.before, c.after), 0);
        EXPECT_GT(AddressBook::comparePeopleByName(c.after, c.before), 0);
    }
}

}  // namespace
