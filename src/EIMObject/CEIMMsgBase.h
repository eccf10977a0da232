#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMBase.h"

// Kind of message (CEIMMsgBase::MsgType); also the kind of a recent conversation.
enum CEIMMsgType : std::int32_t {
    kMsgTypeNone = 0,
    kMsgTypeSUC = 1,           // single chat
    kMsgTypeMUC = 2,           // multi-user chat room
    kMsgTypeBrt = 3,           // broadcast
    kMsgTypeCMN = 4,           // management-app notice
    kMsgTypeSys = 5,           // system message
    kMsgTypeKVGroup = 6,       // user-defined group message
    kMsgTypeKVGroupNotice = 7, // group notice, set when saved
};

// Direction of chat messages and broadcasts (CEIMMsgBase::MsgSubType).
enum CEIMMsgDirection : std::int32_t {
    kMsgSubTypeUnset = 0,
    kMsgSubTypeSent = 1,      // sent by the user from this client
    kMsgSubTypeReceived = 2,  // received live
    kMsgSubTypeOffline = 3,   // received from offline storage (single chat)
};

// State of a message (CEIMMsgBase::Status).
enum CEIMMsgStatus : std::int32_t {
    kMsgStatusNone = 0,
    kMsgStatusUnread = 1,
    kMsgStatusRead = 2,
    kMsgStatusSending = 4,
    kMsgStatusFailed = 5,
    kMsgStatusSent = 6,
};

// Content kind of a message with a sender (CEIMUserMsg::Face).
enum CEIMMsgFace : std::int32_t {
    kFaceText = 0,
    kFaceEmoticon = 1,        // text with "/fs:id/" codes
    kFaceCustomEmoticon = 2,  // a picture sent as a custom face ("/fu:" codes)
    kFaceImage = 3,
    kFaceVoice = 4,
    kFaceVideo = 5,
    kFaceLocation = 6,
    kFaceFile = 7,
};

// Base of every message and of the recent-conversation entry. The concrete class's constructor
// sets MsgType; the model enforces no transition between codes.
class CEIMMsgBase : public CEIMBase {
public:
#define CEIMMsgBase_FIELDS(F)                                                                   \
    F(std::int32_t, RecordID, 0, ns::Copy) /* row id in its kind's table; 0 until stored */     \
    F(std::int32_t, MsgType, kMsgTypeNone, ns::Copy) /* CEIMMsgType */                          \
    F(std::int32_t, MsgSubType, kMsgSubTypeUnset, ns::Copy) /* direction, or the notice kind */ \
    F(std::int32_t, Status, kMsgStatusNone, ns::Copy | ns::Observed) /* CEIMMsgStatus */        \
    F(std::string, Msg, {}, ns::Copy) /* the text */

    NS_FIELDS(CEIMMsgBase, CEIMBase, CEIMMsgBase_FIELDS)
};
