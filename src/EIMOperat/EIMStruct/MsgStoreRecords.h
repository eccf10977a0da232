#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"
#include "platform/foundation/Date.h"

// Result records of the server message store's count and of the offline-message headers.
// Every class copies all its fields; the header list becomes a list of copies.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h).

// Result of event 30: how many messages the server holds per category.
class EIM_Msg_TypeCountInfo : public EIMOBJECT {
public:
#define EIM_Msg_TypeCountInfo_FIELDS(F)                                                        \
    F(std::int32_t, GeneralNum, 0, ns::Copy) /* notices waiting */                             \
    F(std::int32_t, General_NCNum, 0, ns::Copy) /* of these, the receipt kind "nc" */          \
    F(std::int32_t, General_MultiNum, 0, ns::Copy) /* of these, the kind "multi" */            \
    F(std::int32_t, TaskNum, 0, ns::Copy) /* messages waiting in the event category */

    NS_FIELDS(EIM_Msg_TypeCountInfo, EIMOBJECT, EIM_Msg_TypeCountInfo_FIELDS)
};

// One offline message header.
class EIM_Offline_Head : public EIMOBJECT {
public:
#define EIM_Offline_Head_FIELDS(F)                                                             \
    F(std::string, MsgID, {}, ns::Copy) /* the key for fetching and removing it */             \
    F(std::string, Send_JID, {}, ns::Copy) /* the sender's bare JID */                         \
    F(std::string, Send_Res, {}, ns::Copy) /* empty when the header has none */                \
    F(std::optional<ns::Date>, SendTime, {}, ns::Copy) /* local-shifted; none if unreadable */

    NS_FIELDS(EIM_Offline_Head, EIMOBJECT, EIM_Offline_Head_FIELDS)
};

// Result of event 77: the headers in the server's order.
class EIM_Offline_HeadList : public EIMOBJECT {
public:
    using Heads = std::vector<std::shared_ptr<EIM_Offline_Head>>;

#define EIM_Offline_HeadList_FIELDS(F) F(Heads, HeadInfoList, {}, ns::ListCopy)

    NS_FIELDS(EIM_Offline_HeadList, EIMOBJECT, EIM_Offline_HeadList_FIELDS)
};
