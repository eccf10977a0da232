#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMMsgBase.h"
#include "platform/foundation/Date.h"

class CEIMContact;
class CEIMFTTask;

// A message with a sender. In a single chat From* always name the other party and SenderContact
// of a sent message is the user; elsewhere they name the author. SenderContact and FTTask are
// shared with the directory and the transfer centre.
class CEIMUserMsg : public CEIMMsgBase {
public:
#define CEIMUserMsg_FIELDS(F)                                                                     \
    F(std::string, FromUID, {}, ns::Copy)                                                         \
    F(std::string, FromJID, {}, ns::Copy)                                                         \
    F(std::string, FromName, {}, ns::Copy)                                                        \
    F(std::int32_t, Face, kFaceText, ns::Copy) /* CEIMMsgFace */                                  \
    F(std::optional<ns::Date>, Stamp, {}, ns::Copy) /* the message's time, local-shifted */       \
    F(std::optional<ns::Date>, MTime, {}, ns::Copy) /* when this client created or received it */ \
    F(std::shared_ptr<CEIMContact>, SenderContact, {}, ns::Share | ns::Observed)                  \
    F(std::shared_ptr<CEIMFTTask>, FTTask, {}, ns::Share | ns::Observed)

    NS_FIELDS(CEIMUserMsg, CEIMMsgBase, CEIMUserMsg_FIELDS)
};
