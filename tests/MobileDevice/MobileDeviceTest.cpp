/*
 * Checks the contact list, the file-system figures and the identity values that the device layer
 * reports, then the copy rules of contact and number records. Tests that touch the disk use a
 * temporary folder which the process-wide file manager takes as its data root, so the root must be
 * set before a query and put back afterwards. The record test builds its objects in memory.
 */
#include "MobileDevice/MobileDevice.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "MobileDevice/MDContact.h"
#include "MobileDevice/MDPhoneNumber.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TestSupport.h"

namespace {

// Points the data root at a fresh folder for the test's life.
class DeviceData : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = ns::FileManager::defaultManager().dataRoot();
        ns::FileManager::defaultManager().setDataRoot(dir_.path());
    }
    // The file manager is shared by the whole process, so a root left here would send later tests
    // to this test's folder.
    void TearDown() override { ns::FileManager::defaultManager().setDataRoot(previous_); }

    void writeBook(std::string_view text) { std::ofstream(dir_ / "Contacts.vcf", std::ios::binary) << text; }

    kvtest::TempDir dir_;
    std::filesystem::path previous_;
};

TEST_F(DeviceData, ContactsSortedByLastNameWithJoinedNamesAndLabelledNumbers)
{
    // The cards cover the ways a name is made: both parts joined without a space, one part alone,
    // and an empty N, where the name comes out as Acme. Tom has no last name and still sorts by
    // the name shown, between Smith and WangFang.
    writeBook("BEGIN:VCARD\nN:Wang;Fang\nTEL;TYPE=CELL:13800000000\nTEL;TYPE=HOME:01012345678\nEND:VCARD\n"
              "BEGIN:VCARD\nN:Smith;\nEND:VCARD\n"
              "BEGIN:VCARD\nN:;;;;\nFN:Acme\nORG:Acme;Sales\nTEL:400\nEND:VCARD\n"
              "BEGIN:VCARD\nN:;Tom\nEND:VCARD\n"
              "BEGIN:VCARD\nN:Li;Lei\nEND:VCARD\n");
    const auto list = MobileDevice::getContactList();
    std::vector<std::string> names;
    for (const auto& c : list) names.push_back(c->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Acme", "LiLei", "Smith", "Tom", "WangFang"}));

    const auto& wang = *list.back()->phoneNumberArray();
    ASSERT_EQ(wang.size(), 2u);
    EXPECT_EQ(wang[0]->number(), "13800000000");
    EXPECT_EQ(wang[0]->label(), "mobile");
    EXPECT_EQ(wang[1]->number(), "01012345678");
    EXPECT_EQ(wang[1]->label(), "home");
    ASSERT_EQ(list.front()->phoneNumberArray()->size(), 1u);
    EXPECT_EQ(list.front()->phoneNumberArray()->front()->label(), "");  // no type: no label
}

TEST_F(DeviceData, MissingOrRefusedBookGivesNoPerson)
{
    EXPECT_TRUE(MobileDevice::getContactList().empty());
    EXPECT_EQ(MobileDevice::getContactAuthorizationStatus(), contacts::AuthorizationStatus::Authorized);
    // A folder in the book's place exists but cannot be read as a file, which counts as Denied.
    // The missing book above gives an empty list too, yet leaves the status Authorized.
    std::filesystem::create_directory(dir_ / "Contacts.vcf");
    EXPECT_TRUE(MobileDevice::getContactList().empty());
    EXPECT_EQ(MobileDevice::getContactAuthorizationStatus(), contacts::AuthorizationStatus::Denied);
}

TEST_F(DeviceData, FileSystemFiguresAndEmptyIdentities)
{
    const auto total = MobileDevice::getFileSystemSize();
    const auto free = MobileDevice::getFileSystemFreeSize();
    ASSERT_TRUE(total && free);
    EXPECT_GT(*total, 0u);
    EXPECT_LE(*free, *total);
    ns::FileManager::defaultManager().setDataRoot(dir_ / "not" / "yet" / "made");  // nearest parent counts
    // Only the total is compared again, since free space may change between two calls.
    EXPECT_EQ(MobileDevice::getFileSystemSize(), total);
    EXPECT_EQ(MobileDevice::getDeviceIMSI(), std::nullopt);
    EXPECT_EQ(MobileDevice::getDeviceIMEI(), std::nullopt);
}

TEST(DeviceRecords, ContactCopySharesItsNumberListNumberCopyIsIndependent)
{
    auto number = std::make_shared<MDPhoneNumber>();
    number->setnumber("110");
    number->setlabel("mobile");
    auto contact = std::make_shared<MDContact>();
    contact->setname("WangFang");
    contact->phoneNumberArray()->push_back(number);

    auto copy = std::dynamic_pointer_cast<MDContact>(contact->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "WangFang");
    EXPECT_EQ(copy->phoneNumberArray(), contact->phoneNumberArray());  // the same list

    auto numberCopy = std::dynamic_pointer_cast<MDPhoneNumber>(number->copy());
    ASSERT_TRUE(numberCopy);
    // Changing the source after the copy shows that the copy holds its own text.
    number->setnumber("120");
    EXPECT_EQ(numberCopy->number(), "110");
    EXPECT_EQ(numberCopy->label(), "mobile");
}

}  // namespace
