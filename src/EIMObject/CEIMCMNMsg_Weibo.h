/*
 * Declares the micro-blog notice, which adds the blog, its creator and an action code to the
 * common header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A micro-blog notice; given MsgType 4 and a kind number like the others.
class CEIMCMNMsg_Weibo : public CEIMCMNMsg {
public:
    // Sets kind 15, the last index of kCMNKindWords; a kind added after it needs a word there too.
    CEIMCMNMsg_Weibo();

// CreatorUID and CreatorName are separate from the header's sender fields, so CopyData does not
// fill them.
#define CEIMCMNMsg_Weibo_FIELDS(F)                       \
    F(std::string, WeiboID, {}, ns::Copy)                \
    F(std::string, WeiboName, {}, ns::Copy)              \
    F(std::string, CreatorUID, {}, ns::Copy)             \
    F(std::string, CreatorName, {}, ns::Copy)            \
    F(std::optional<ns::Date>, BuildTime, {}, ns::Copy)  \
    F(std::int32_t, Action, 0, ns::Copy)                 \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_Weibo, CEIMCMNMsg, CEIMCMNMsg_Weibo_FIELDS)
};
