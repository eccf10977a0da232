#include "EIMOperat/EIMEventIndex.h"

#include <algorithm>
#include <array>

#include "EIMOperat/EIMEngineCodes.h"

namespace {

constexpr EIMEventIndexEntry kIndex[] = {
    {1, EIMEventPath::kPendingAndDirect, EIMEventDelay::kLogin, "EIM_TCPLoginResult"},
    {2, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_HttpLoginResult"},
    {3, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_ExistSession"},
    {4, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_MobileClientVer"},
    {5, EIMEventPath::kPending, EIMEventDelay::kPublic, "CEIMConfigure"},
    {6, EIMEventPath::kPending, EIMEventDelay::kPublic, "CEIMPerm"},
    {7, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Org_Version"},
    {8, EIMEventPath::kPendingAndDirect, EIMEventDelay::kDirectory, "EIM_Org_GetAllOrgOutInfo"},
    {9, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {10, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Org_RequestUserResult"},
    {11, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Udef_ListVersion"},
    {12, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Udef_GroupListResult"},
    {13, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Udef_GroupUserResult"},
    {14, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {15, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {16, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {17, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {18, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {19, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {20, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {21, EIMEventPath::kPending, EIMEventDelay::kPublic, "CEIMLocCompany"},
    {22, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_BRT_MsgServerBack"},
    {23, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_BRT_MsgServerBack"},
    {24, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_BRT_MsgServerBack"},
    {25, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMBrtMsg"},
    {26, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_SUC_Message"},
    {27, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_SUC_Message"},
    {29, EIMEventPath::kPending, EIMEventDelay::kFive, ""},
    {30, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Msg_TypeCountInfo"},
    {31, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {32, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_Forward"},
    {33, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_CMNMsg_SysSendInfo"},
    {34, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_Portal"},
    {35, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_TaskAdmin"},
    {36, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_Affair"},
    {37, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_WorkLog"},
    {38, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_MyPlan"},
    {39, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_MyWork"},
    {43, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_UnionInfo"},
    {44, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_Job"},
    {45, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_Job"},
    {46, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_FileCab"},
    {47, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_Memo"},
    {48, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_Auditing"},
    {49, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_MainLine"},
    {50, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_Weibo"},
    {51, EIMEventPath::kDirect, EIMEventDelay::kNone, "CEIMCMNMsg_Client"},
    {52, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_SyncInfo"},
    {54, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_StopServiceInfo"},
    {56, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_ContactStatus"},
    {57, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {58, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {59, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_MUC_GetChatHistory"},
    {60, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_MUC_QueryRoomResult"},
    {61, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_MUC_QueryRoomListResult"},
    {62, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_MUC_RoomMemberList"},
    {63, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {65, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {66, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_MUC_RoomDestroyed"},
    {69, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_MUC_MeAddedToRoomInfo"},
    {70, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_MUC_MeAddedToRoomInfo"},
    {71, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_MUC_OtherUserStatus"},
    {72, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_MUC_OtherUserStatus"},
    {73, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_MUC_Message"},
    {75, EIMEventPath::kPending, EIMEventDelay::kFive, ""},
    {76, EIMEventPath::kPending, EIMEventDelay::kPublic, "string"},
    {77, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Offline_HeadList"},
    {78, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {79, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {80, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {81, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {82, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_FT_HttpUpLoad_Result"},
    {83, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_FT_SendFileActive_Result"},
    {84, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_FT_HttpUpLoad_Result"},
    {87, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_FT_RecvStatusInfo"},
    {89, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {90, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_FT_NewRecvFileInfo"},
    {91, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_FT_RequestRecv_Result"},
    {92, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {95, EIMEventPath::kPending, EIMEventDelay::kPublic, "CEIMvCard"},
    {96, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {97, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {98, EIMEventPath::kPending, EIMEventDelay::kTen, "string"},
    {99, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_ContactPresenceResult"},
    {104, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_un_Version"},
    {105, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_un_CompanyList"},
    {106, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_un_UserList"},
    {108, EIMEventPath::kPending, EIMEventDelay::kPublic, "CEIMunCompany"},
    {109, EIMEventPath::kPending, EIMEventDelay::kPublic, "CEIMvCard"},
    {110, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_SysMsg_ServiceUpgrade"},
    {111, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_SysMsg_ServiceHalt"},
    {112, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_SysMsg"},
    {119, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_ContactPushStatus"},
    {120, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_ContactPushStatusResult"},
    {121, EIMEventPath::kPendingAndDirect, EIMEventDelay::kPublic, "EIM_ContactSignatureResult"},
    {122, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Group_List_Info"},
    {123, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Group_List_Info"},
    {124, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {125, EIMEventPath::kPending, EIMEventDelay::kPublic, "string"},
    {126, EIMEventPath::kPending, EIMEventDelay::kPublic, "EIM_Group_Info"},
    {127, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_UpdateInfo"},
    {128, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_UpdateService"},
    {129, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_ResourseInfo"},
    {130, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_NewMessageInfo"},
    {131, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_InviteInfo"},
    {132, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_RejectInviteInfo"},
    {133, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_UpdateUserInfo"},
    {134, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_AssignInfo"},
    {135, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_DestroyInfo"},
    {136, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_OfflineMsg"},
    {137, EIMEventPath::kPending, EIMEventDelay::kPublic, "array"},
    {138, EIMEventPath::kPending, EIMEventDelay::kPublic, ""},
    {139, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_ListFileAction"},
    {140, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_ListFileAction"},
    {141, EIMEventPath::kDirect, EIMEventDelay::kNone, "EIM_Group_NewMsgFile"},
    {142, EIMEventPath::kDirect, EIMEventDelay::kNone, ""},
};

}  // namespace

std::span<const EIMEventIndexEntry> EIMEventIndex()
{
    return kIndex;
}

const EIMEventIndexEntry* EIMEventIndexFind(std::int16_t number)
{
    const auto it = std::lower_bound(std::begin(kIndex), std::end(kIndex), number,
                                     [](const EIMEventIndexEntry& e, std::int16_t n) { return e.number < n; });
    return it != std::end(kIndex) && it->number == number ? &*it : nullptr;
}

int EIMEventMaxDelay(std::int16_t number, int publicDelay, int directoryDelay)
{
    const EIMEventIndexEntry* entry = EIMEventIndexFind(number);
    if (entry == nullptr) return 0;
    switch (entry->delay) {
    case EIMEventDelay::kNone: return 0;
    case EIMEventDelay::kPublic: return publicDelay;
    case EIMEventDelay::kLogin: return publicDelay;
    case EIMEventDelay::kDirectory: return directoryDelay;
    case EIMEventDelay::kFive: return kMaxDelayChatMessage;
    case EIMEventDelay::kTen: return kMaxDelayStreamHead;
    }
    return 0;
}
