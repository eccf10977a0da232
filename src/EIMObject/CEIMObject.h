#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMBase.h"

// Kind codes of directory objects (CEIMObject::Type).
enum CEIMObjType : std::int32_t {
    kObjTypeLocCompany = 0,   // the own company
    kObjTypeUnCompany = 1,    // a partner company
    kObjTypeLocDept = 2,      // a department of the own company
    kObjTypeUnDept = 3,       // a department of a partner company
    kObjTypeLocTitle = 4,     // a job title of the own company
    kObjTypeUnTitle = 5,      // a job title of a partner company
    kObjTypeGroup = 6,        // a contact group the user defined
    kObjTypeLocContact = 7,   // a colleague in the own company
    kObjTypeUnContact = 8,    // a contact in a partner company
    kObjTypeStranger = 9,     // a person outside the loaded directories
    kObjTypeUnspecified = 10, // the intermediate classes themselves
};

// Any directory object: an identifier, a display name and the kind code that lists, screens and
// the database branch on. Each concrete class sets its Type in its constructor; it never changes.
class CEIMObject : public CEIMBase {
public:
#define CEIMObject_FIELDS(F)                                                                     \
    F(std::string, ObjID, {}, ns::Copy) /* id within its company; the key lists hold it under */ \
    F(std::int32_t, Type, kObjTypeUnspecified, ns::Copy) /* CEIMObjType */                       \
    F(std::string, Name, {}, ns::Copy | ns::Observed | ns::Guarded) /* display name (a company's full name) */

    NS_FIELDS(CEIMObject, CEIMBase, CEIMObject_FIELDS)
};
