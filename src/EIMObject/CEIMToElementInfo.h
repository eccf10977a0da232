/*
 * Describes the part of a recipient list that falls in one company: the whole company, or chosen
 * departments, titles and users, with ids and display names kept in separate strings.
 */
#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMBase.h"

// Which company a recipient element addresses (CEIMToElementInfo::CompanyType).
enum CEIMToCompanyType : std::int16_t {
    // Values start at 1, so a CompanyType of 0 matches neither kind.
    kToOwnCompany = 1,
    kToPartnerCompany = 2,
};

// The recipients within one company.
class CEIMToElementInfo : public CEIMBase {
public:
// A fresh element reads as own company (1) with ToCompany false and empty lists, so it names no
// recipient yet.
#define CEIMToElementInfo_FIELDS(F)                                               \
    F(std::string, CompanyID, {}, ns::Copy)                                       \
    F(std::int16_t, CompanyType, kToOwnCompany, ns::Copy) /* CEIMToCompanyType */ \
    F(bool, ToCompany, false, ns::Copy) /* the whole company */                   \
    F(std::string, ToDepts, {}, ns::Copy) /* ids joined by , */                   \
    F(std::string, ToDeptNames, {}, ns::Copy)                                     \
    F(std::string, ToTitles, {}, ns::Copy)                                        \
    F(std::string, ToTitleNames, {}, ns::Copy)                                    \
    F(std::string, ToUsers, {}, ns::Copy)                                         \
    F(std::string, ToUserNames, {}, ns::Copy)

    NS_FIELDS(CEIMToElementInfo, CEIMBase, CEIMToElementInfo_FIELDS)
};
