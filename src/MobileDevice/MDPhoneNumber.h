#pragma once

#include <string>

#include "platform/foundation/Object.h"

// One telephone number of a device contact: the number as the address book stores it and its
// label in the user's language (empty when the number has no label). Plain data: no lock.
class MDPhoneNumber : public ns::Object {
public:
#define MDPhoneNumber_FIELDS(F)                                                                \
    F(std::string, number, {}, ns::Copy)                                                       \
    F(std::string, label, {}, ns::Copy)
    NS_FIELDS(MDPhoneNumber, ns::Object, MDPhoneNumber_FIELDS)
};
