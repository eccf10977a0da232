#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMBase.h"

// Whose card it is (CEIMvCard::vCardType).
enum CEIMVCardType : std::int32_t {
    kVCardOwnCompany = 0,
    kVCardPartner = 1,
};

// A person's card as a vCard answer gives it.
class CEIMvCard : public CEIMBase {
public:
#define CEIMvCard_FIELDS(F)                                                                                   \
    F(std::string, JID, {}, ns::Copy)                                                                         \
    F(std::int32_t, vCardType, kVCardOwnCompany, ns::Copy) /* CEIMVCardType */                                \
    F(std::string, UnOrgName, {}, ns::Copy)                                                                   \
    F(std::string, UnOrgDept, {}, ns::Copy)                                                                   \
    F(std::string, UnOrgTitle, {}, ns::Copy)                                                                  \
    F(std::string, Account, {}, ns::Copy)                                                                     \
    F(std::string, Name, {}, ns::Copy)                                                                        \
    F(std::string, Gender, {}, ns::Copy)                                                                      \
    F(std::string, Mobile, {}, ns::Copy)                                                                      \
    F(std::string, WorkVoice, {}, ns::Copy)                                                                   \
    F(std::string, WorkExt, {}, ns::Copy)                                                                     \
    F(std::string, WorkEMail, {}, ns::Copy)                                                                   \
    F(bool, BindEMail, true, ns::Copy)                                                                        \
    F(std::string, PhotoType, {}, ns::Copy) /* format word of the photo (jpeg), the saved file's extension */ \
    F(std::string, PhotoBuffer, {}, ns::Copy) /* the photo as base64 text until written to a file */          \
    F(std::string, PhotoFilePath, {}, ns::Copy) /* saved photo file name: JID.PhotoType */

    NS_FIELDS(CEIMvCard, CEIMBase, CEIMvCard_FIELDS)
};
