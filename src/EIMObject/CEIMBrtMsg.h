#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMExtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"

// Who wrote a broadcast (CEIMBrtMsg::BrtType).
enum CEIMBrtType : std::int16_t {
    kBrtSent = 1,
    kBrtReceived = 2,
};

// Where a notice was addressed (FormType of CEIMBrtMsg and CEIMBrtReMsg); the delivery's "form"
// word is kBrtFormWords[code].
enum CEIMBrtFormType : std::int16_t {
    kBrtFormChat = 1,   // one person
    kBrtFormMulti = 2,  // several recipients; what the user writes
    kBrtFormMuc = 3,    // a room named by RoomID
};
inline constexpr const char* kBrtFormWords[] = {"", "chat", "multi", "muc"};

// A broadcast, or a reply to one. Owns its replies (copied with it); the quote is shared by copies.
class CEIMBrtMsg : public CEIMExtMsg {
public:
    CEIMBrtMsg();

#define CEIMBrtMsg_FIELDS(F)                                                                                                     \
    F(std::int16_t, BrtType, 0, ns::Copy) /* CEIMBrtType */                                                                      \
    F(std::int16_t, FormType, 0, ns::Copy) /* CEIMBrtFormType */                                                                 \
    F(std::string, RoomID, {}, ns::Copy)                                                                                         \
    F(std::string, Subject, {}, ns::Copy)                                                                                        \
    F(std::vector<std::shared_ptr<CEIMBrtMsg>>, RevertMsgList, {}, ns::ListCopy) /* replies received */                          \
    F(std::shared_ptr<CEIMBrtReMsg>, ReBrtMsg, std::make_shared<CEIMBrtReMsg>(), ns::Share) /* for a reply: the quoted notice */

    NS_FIELDS(CEIMBrtMsg, CEIMExtMsg, CEIMBrtMsg_FIELDS)
};
