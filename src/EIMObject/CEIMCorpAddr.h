/*
 * Holds a company's address, phone, fax and web fields as plain data, with no logic of its own.
 */
#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMBase.h"

// A company's address card.
class CEIMCorpAddr : public CEIMBase {
public:
// Every value is text and starts empty, so a field never set looks the same as one set to empty.
#define CEIMCorpAddr_FIELDS(F)                  \
    F(std::string, Addr_Street, {}, ns::Copy)   \
    F(std::string, Addr_Locality, {}, ns::Copy) \
    F(std::string, Addr_Region, {}, ns::Copy)   \
    F(std::string, Addr_PCode, {}, ns::Copy)    \
    F(std::string, Addr_Ctry, {}, ns::Copy)     \
    F(std::string, TelVoice, {}, ns::Copy)      \
    F(std::string, TelFax, {}, ns::Copy)        \
    F(std::string, URL, {}, ns::Copy)

    NS_FIELDS(CEIMCorpAddr, CEIMBase, CEIMCorpAddr_FIELDS)
};
