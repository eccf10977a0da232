/*
 * Declares the customer-record notice, which adds the client's id and name to the common header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A customer-record notice.
class CEIMCMNMsg_Client : public CEIMCMNMsg {
public:
    // Sets kind 14, whose delivery word is "client".
    CEIMCMNMsg_Client();

// Action starts at 0, and CreateTime is absent until set, so test it before use.
#define CEIMCMNMsg_Client_FIELDS(F)                      \
    F(std::int32_t, Action, 0, ns::Copy)                 \
    F(std::string, ClientID, {}, ns::Copy)               \
    F(std::string, ClientName, {}, ns::Copy)             \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_Client, CEIMCMNMsg, CEIMCMNMsg_Client_FIELDS)
};
