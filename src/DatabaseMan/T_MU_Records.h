#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

// Row records of the user database (tables MU_...): plain data, one struct per row shape.
// int and long are 32-bit; text and dates that a row may lack are optional (NULL in the file).
using DBText = std::optional<std::string>;
using DBDate = std::optional<ns::Date>;

// One row of MU_Config.
struct T_MU_Config {
    std::int32_t configID = 0;
    DBText configValue;
    DBText description;  // the Description column itself, absent when not set
};

// Membership of a contact in an organisation group (MU_GroupContact).
struct T_MU_GroupContact {
    DBText GroupID;
    DBText UserID;
    DBText DeptID;
    DBText CompanyID;
    std::int32_t FOrder = 0;
    std::int32_t userType = 1;  // 1 own-company contact, 2 partner contact
};

// In-out attributes of a message-index lookup: the caller reads exists and status afterwards.
struct T_MU_MsgIndexAttr {
    bool exists = false;
    std::int32_t status = 0;
    std::int32_t type = 0;
    std::int32_t limitCount = 0;
    std::int32_t limitDay = 0;
    DBText formatString;

    bool isExists() const { return exists; }
};

// One row of MU_ShortcutChannel.
struct T_MU_ShortcutChannel {
    std::int32_t channelID = 0;
    DBText companyID;
    DBText JID;
    std::int32_t fOrder = 0;
};

// One row of MU_RecentContact.
struct T_MU_RecentContact {
    DBText JID;
    DBText Name;
    DBDate LastTime;
};

// A room with its latest message text and whether that text holds an emoticon.
struct T_MU_MUCRoomIndex {
    DBText RoomID;
    DBText Subject;
    DBText AdminName;
    DBText MembersName;
    DBText msg;
    DBDate StartTime;
    bool bFace = false;
};

// The reply part of a broadcast row of MU_ExtMsg; its texts start empty, not absent.
struct T_MU_ReExtMsg {
    DBText Re_Mid = std::string();
    DBDate Re_Stamp;
    std::int32_t Re_FormType = 0;
    DBText Re_RoomID = std::string();
    std::int32_t Re_Face = 0;
    DBText Re_Font = std::string();
    DBText Re_Subject = std::string();
    DBText Re_Msg = std::string();
};

// A broadcast list entry with the names of its recipients.
struct T_MU_ExtMsgIndex {
    DBText Mid;
    std::int32_t Type = 0;
    std::int32_t NcType = 0;
    std::int32_t Status = 0;
    DBText FromName;
    DBText Subject;
    DBDate Stamp;
    DBText TosUserName;
    DBText TosDeptName;
    DBText TosTitleName;
    DBText unTosUserName;
    DBText unTosDeptName;
    DBText unTosTitleName;
    DBText TosStrangerName;
};

// Recipients of a transfer task: own company (Tos...), partner companies (unTos...), strangers.
struct T_MU_FT_Recipients {
    std::int32_t ToCompany = 0;
    DBText TosUID, TosUserName, TosDept, TosDeptName, TosTitle, TosTitleName;
    DBText unTosUID, unTosUserName, unTosDept, unTosDeptName, unTosTitle, unTosTitleName;
    DBText TosStranger, TosStrangerName;
};

// A receiving transfer task with its recipients.
struct T_MU_FT_RecvTask : T_MU_FT_Recipients {
    std::int32_t taskID = 0;
    DBText SID;
    std::int32_t status = 0;
    std::int32_t formType = 0;
    DBText RoomID;
    DBText SenderJID;
    DBText SenderName;
    DBDate SendTime;
    DBText FileName;
    DBText FilePathName;
    DBText TempFilePathName;
    std::int32_t FileSize = 0;
    DBText FileHash;
    DBDate FileModifyTime;
    std::int32_t FileNum = 0;
    std::int32_t FilePack = 0;
    DBText FileDesc;
    DBDate MTime;
};

// A sending transfer task with its recipients.
struct T_MU_FT_SendTask : T_MU_FT_Recipients {
    std::int32_t taskID = 0;
    DBText SID;
    std::int32_t status = 0;
    std::int32_t formType = 0;
    DBText RoomID;
    std::int32_t SendType = 0;
    DBDate SendTime;
    DBText FileName;
    DBText FilePathName;
    std::int32_t FileOffset = 0;  // bytes already sent
    std::int32_t FileSize = 0;
    DBText FileHash;
    DBDate FileModifyTime;
    std::int32_t FileNum = 0;
    std::int32_t FilePack = 0;
    DBText FileDesc;
    DBDate MTime;
};

// One message-index entry with a state.
struct T_MU_MsgIndex {
    std::int32_t IndexID = 0;
    std::int32_t MsgType = 0;
    std::int32_t MsgSubType = 0;
    std::int32_t recordID = 0;
    DBText MsgID;
    std::int32_t Status = 0;
    DBText FromUID;
    std::int32_t ToCompany = 0;
    DBText TosDept;
    DBText TosTitle;
    DBText TosUID;
    DBDate MsgStamp;
    DBDate MTime;
    std::int32_t state = 1;
};

// One row of MU_ContactTitle.
struct T_MU_ContactTitle {
    DBText UserID;
    DBText CompanyID;
    DBText DeptID;
    DBText TitleID;
    std::int32_t TitleType = 0;
};
