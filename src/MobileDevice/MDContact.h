#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MobileDevice/MDPhoneNumber.h"
#include "platform/foundation/Object.h"

// One person of the device's address book: the display name and the telephone numbers in
// address-book order.
//
// A copy has the same name and shares the phone-number list itself with the original (the list
// is not copied): a number added through either is seen by both. Plain data: no lock.
class MDContact : public ns::Object {
public:
    using PhoneNumbers = std::vector<std::shared_ptr<MDPhoneNumber>>;
    using PhoneNumberList = std::shared_ptr<PhoneNumbers>;

#define MDContact_FIELDS(F)                                                                    \
    F(std::string, name, {}, ns::Copy)                                                         \
    F(PhoneNumberList, phoneNumberArray, std::make_shared<PhoneNumbers>(), ns::Share)
    NS_FIELDS(MDContact, ns::Object, MDContact_FIELDS)
};
