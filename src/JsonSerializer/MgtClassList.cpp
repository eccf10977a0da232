/*
 * Keeps one macro list of classes and expands it twice, so that names and registrations cannot
 * drift apart. The first expansion turns each entry into a string in a constant array, which
 * mgtClassNames() hands out as a view. The second turns each entry into a registration call, run
 * under a once-flag by registerMgtClasses(). The two functions share only the list: asking for the
 * names registers nothing, so a caller that wants to look those names up in the registry has to
 * have the classes registered first.
 */
#include "JsonSerializer/MgtClassList.h"

#include <mutex>

#include "KMOObject/KMOBase.h"
#include "KMOObject/KMOMgtPub.h"
#include "KMOObject/KMOPubDevice.h"
#include "KMOObject/KMOWorklog.h"
#include "KMOObject/KMOWorklogDraft.h"
#include "KMPObject/KMPChannel.h"
#include "KMPObject/KMPENC.h"
#include "KMPObject/KMPFileServer.h"
#include "KMPObject/KMPMWeb.h"
#include "KMPObject/KMPMgtPub.h"
#include "KMPObject/KMPPubDevice.h"
#include "KMPObject/KMPWorklogList.h"
#include "KMPObject/KMPWorklogUnReadMsg.h"
#include "platform/foundation/ClassRegistry.h"

// One entry per class; a family that lands adds its classes here.
#define KV_MGT_CLASSES(X)                                                                      \
    /* bases and the envelope */                                                               \
    X(KPBase) X(KPMobile) X(KMPMgt) X(KPM_WorkLog) X(KPBase_RT) X(KMPParserBase) X(KMPBase)    \
    X(KMPMgtPubBase) X(KMPMgtPubBase_RT)                                                       \
    /* common bodies */                                                                        \
    X(KMPMgtPubAppInfo) X(KMPMgtPubvCard_Tel_Fixed) X(KMPMgtPubvCard_Company)                  \
    X(KMPMgtPubvCard_Title) X(KMPMgtPubPhoto) X(KMPMgtPubCfgPersonalSetting)                   \
    X(KMPMgtPubCfgFileServer) X(KMPMgtPubCfgHelp) X(KMPMgtPubCfgScore) X(KMPMgtPubCfgURL)      \
    X(KMPMgtPubvCard_Tel) X(KMPMgtPubvCard_Dept) X(KMPMgtPubvCard_ParttimeTitle)               \
    X(KMPMgtPubvCardInfo) X(KMPMgtPubLogin_RT) X(KMPMgtPubAppList_RT) X(KMPMgtPubvCard_RT)     \
    X(KMPMgtPubUserPhoto_RT) X(KMPMgtPubCfgInfo_RT) X(KMPMgtPubLogin) X(KMPMgtPubAppList)      \
    X(KMPMgtPubvCard) X(KMPMgtPubUserPhoto) X(KMPMgtServerTime) X(KMPMgtInvalideToken)         \
    X(KMPMgtPubCfgInfo)                                                                        \
    /* channel, advert, permission, feedback and recommendation bodies */                      \
    X(KMPChannelName) X(KMPChannelImage) X(KMPAdvertImageInfo) X(KMPPerm_Enc)                  \
    X(KMPChannelListDetail_RT) X(KMPAdvertImageListDetail_RT) X(KMPPerm_RT)                    \
    X(KMPFeedbackUpload_RT) X(KMRecd_RecommendPhone_RT) X(KMPChannelInfo)                      \
    X(KMPChannelListDetail) X(KMPAdvertImageListDetail) X(KMPPerm) X(KMPFeedbackUpload)        \
    X(KMRecd_RecommendPhone)                                                                   \
    /* file-server bodies */                                                                   \
    X(KMPMGTFileServerBase) X(KMPMGTFSUploadFile) X(KMPMGTFSGetFileTaskInfo)                   \
    /* device, location, SIM and contact records */                                            \
    X(KMPPubDeviceScreen) X(KMPPubDeviceInfo) X(KMPPubLocation_Info) X(KMPPubLocation_Address) \
    X(KMPPubMSIMInfo) X(KMPPubPhoneNumber) X(KMPPubMContact)                                   \
    /* model objects */                                                                        \
    X(KMOBase) X(KMOMgtBase) X(KMOChannelBase) X(KMOChannel) X(KMOChannelImg) X(KMOAdvertBase) \
    X(KMOAdvertImage) X(KMOFeedbackBase) X(KMOFeedback) X(KMOPubDeviceInfo) X(KMOPubPosition)  \
    X(KMOMgtPubBase) X(KMOMgtPubUser) X(KMOMgtPubAppInfo) X(KMOMgtPubLoginInfo)                \
    X(KMOMgtPubUserPhoto) X(KOMMgtPubvCard_Company) X(KOMMgtPubvCard_Dept)                     \
    X(KOMMgtPubvCard_ParttimeTitle) X(KOMMgtPubvCard_TelFixed) X(KOMMgtPubvCard_Tel)           \
    X(KOMMgtPubvCard_Title) X(KMOMgtPubvCard)                                                  \
    /* web-page bridge bodies */                                                               \
    X(KMPMWebInvalideToken) X(KMPMWebSetNativeTitle_RT) X(KMPMWebGoToNativeMain_RT)            \
    X(KMPMWebMyLocation_RT) X(KMPMWebCancelMyLocation_RT) X(KMPMWebLocationStatus_RT)          \
    X(KMPMWebSIMInfo_RT) X(KMPMWebContactList_RT) X(KMPMWebRegisterSuccess_RT)                 \
    X(KMPMWebValideToken) X(KMPMWebMyLocation) X(KMPMWebLocationStatus) X(KMPMWebSIMInfo)      \
    X(KMPMWebContactList)                                                                      \
    /* enterprise-contact bodies */                                                            \
    X(KMPENC_AdminUser) X(KMPENC_CorpInfo) X(KMPENC_SearchUserInfo_RT) X(KMPENC_UserInfo)      \
    X(KMPENC_SearchUserInfo) X(KMPENC_AdminUserList_RT) X(KMPENC_AdminUserList)                \
    X(KMPENC_SearchCorp_RT) X(KMPENC_SearchCorp) X(KMPENC_ApplyAddCorp_RT)                     \
    X(KMPENC_ApplyAddCorp) X(KMPENC_RestoreEnc_RT) X(KMPENC_RestoreEnc)                        \
    X(KMPENC_ApplyAddUser_RT) X(KMPENC_ApplyAddUser) X(KMPENC_OpenUserToEnc_RT)                \
    X(KMPENC_OpenUserToEnc) X(KMPENC_RestoreEncUser_RT) X(KMPENC_RestoreEncUser)               \
    X(KMPENC_SearchUser_RT) X(KMPENC_SearchUser)                                               \
    /* work-log bases, limits and days */                                                      \
    X(KMPWorklogBase) X(KMPWorklogBase_RT) X(KMPWorklogDataBase) X(KMPWorklogCfg_WordLimit)    \
    X(KMPWorklogCfg_FileLimit) X(KMPWorklogCfg_Supplement) X(KMPWorklogCfg_CorpInfo_Space)     \
    X(KMPWorklogCfg_CorpInfo) X(KMPWorklogCfg_RT) X(KMPWorklogCfg) X(KMPWorklogDate)           \
    X(KMPWorklogDateList_RT) X(KMPWorklogDateList)                                             \
    /* work-log plans and work records */                                                      \
    X(KMPWorklogPlan) X(KMPWorklogPlanTransfer) X(KMPWorklogSegment) X(KMPWorklogAddPlan_RT)   \
    X(KMPWorklogAddPlan) X(KMPWorklogEditPlanContent_RT) X(KMPWorklogEditPlanContent)          \
    X(KMPWorklogEditPlanStatus_RT) X(KMPWorklogEditPlanStatus) X(KMPWorklogPlanDetail_RT)      \
    X(KMPWorklogPlanDetail) X(KMPWorklogDelPlan_RT) X(KMPWorklogDelPlan)                       \
    X(KMPWorklogAddSegment_RT) X(KMPWorklogAddSegment) X(KMPWorklogEditSegment_RT)             \
    X(KMPWorklogEditSegment) X(KMPWorklogSegDetail_RT) X(KMPWorklogSegDetail)                  \
    X(KMPWorklogCurSegInfo_RT) X(KMPWorklogCurSegInfo)                                         \
    /* work-log unread counts and read state */                                                \
    X(KMPWorklogUserUnReadMsg_MsgCount) X(KMPWorklogUnReadMsg_Date_Info)                       \
    X(KMPWorklogUnReadMsg_ReviewedUser_Info) X(KMPWorklogUnReadMsg_Date_RT)                    \
    X(KMPWorklogUnReadMsg_Date) X(KMPWorklogUnReadMsg_User_RT) X(KMPWorklogUnReadMsg_User)     \
    X(KMPWorklogReviewedUserUnReadMsg_RT) X(KMPWorklogUnReadMsg_ReviewedUser)                  \
    X(KMPWorklogSetMsgRead_RT) X(KMPWorklogSetMsgRead)                                         \
    /* work-log files, summaries, supplements and reviews */                                   \
    X(KMPWorklogAttachment) X(KMPWorklogAttachmentFile) X(KMPWorklogDelFile_RT)                \
    X(KMPWorklogDelFile) X(KMPWorklogDownloadFile_DownloadInfo) X(KMPWorklogDownloadFile_RT)   \
    X(KMPWorklogDownloadFile) X(KMPWorklogFileThumbnail_RT) X(KMPWorklogFileThumbnail)         \
    X(KMPWorklogBGImageInfo) X(KMPWorklogBGImage_RT) X(KMPWorklogBGImage)                      \
    X(KMPWorklogSummary) X(KMPWorklogSupplement) X(KMPWorklogEditSummary_RT)                   \
    X(KMPWorklogEditSummary) X(KMPWorklogSummaryDetail_RT) X(KMPWorklogSummaryDetail)          \
    X(KMPWorklogNotifyFinishUploadSummaryFile_RT) X(KMPWorklogNotifyFinishUploadSummaryFile)   \
    X(KMPWorklogAddSupplement_RT) X(KMPWorklogAddSupplement) X(KMPWorklogEditSupplement_RT)    \
    X(KMPWorklogEditSupplement) X(KMPWorklogSupplementDetail_RT) X(KMPWorklogSupplementDetail) \
    X(KMPWorklogReview) X(KMPWorklogAddReview_RT) X(KMPWorklogAddReview)                       \
    X(KMPWorklogReviewDetail_RT) X(KMPWorklogReviewDetail)                                     \
    X(KMPWorklogNotifyFinishUploadReviewFile_RT) X(KMPWorklogNotifyFinishUploadReviewFile)     \
    X(KMPWorklogReviewedUser) X(KMPWorklogReviewedUserList_RT) X(KMPWorklogReviewedUserList)   \
    X(KMPWorklogSetReviewAwoke_RT) X(KMPWorklogSetReviewAwoke)                                 \
    /* work-log days */                                                                        \
    X(KMPWorklogList_DataType) X(KMPWorklogList_MaxWord) X(KMPWorklogList_TypeCount)           \
    X(KMPWorklogList_RT) X(KMPWorklogList)                                                     \
    /* work-log model objects, drafts, files and attachments */                                \
    X(KMOWorklogBase) X(KMOWorklogObject) X(KMOWorklogPlan) X(KMOWorklogSegment)               \
    X(KMOWorklogSummary) X(KMOWorklogSupplement) X(KMOWorklogReview) X(KMOWorklogDate)         \
    X(KMOWorklogList) X(KMOWorklogCfg) X(KMOWorklogReviewedUser) X(KMOWorklogReviewedUserList) \
    X(KMOWorklogUnReadMsg) X(KMOWorklogBGImage) X(KMOWorklogDownDateInfo)                      \
    X(KMOWorklogDraftObject) X(KMOWorklogDraftPlan) X(KMOWorklogDraftSegment)                  \
    X(KMOWorklogDraftSummary) X(KMOWorklogDraftSupplement) X(KMOWorklogDraftReview)            \
    X(KMOWorklogFTTask) X(KMOWorklogFile) X(KMOWorklogAttachment) X(KMOWorklogAttachment_Image) \
    X(KMOWorklogAttachment_Voice)

namespace {

// The # operator quotes the entry exactly as it is spelled in the list, so X(KMOBase) becomes
// "KMOBase", with its comma. Unusual spellings survive unchanged: KOMMgtPubvCard_Tel and
// KMOMgtPubvCard keep their different prefixes. The comma after the last entry is allowed in a
// braced initialiser, so the list needs no special final element.
#define KV_MGT_CLASS_NAME(Class) #Class,
constexpr const char* kClassNames[] = {KV_MGT_CLASSES(KV_MGT_CLASS_NAME)};
#undef KV_MGT_CLASS_NAME

}  // namespace

// The first call does the whole registration; once that has finished, a later call only checks the
// flag and returns without touching the registry. That makes it cheap enough to call ahead of each
// lookup instead of tracking elsewhere whether it has run.
void registerMgtClasses()
{
    // Static so that all callers share one flag; as an ordinary local, each call would get a fresh
    // flag and register the list again. Its constructor is constexpr, so the flag is valid however
    // early the first call comes.
    static std::once_flag once;
    // Threads that arrive while the list is being registered wait here until it is complete, so
    // none returns with only part of the classes known. If the body throws, the flag stays unset
    // and the next call starts over from KPBase, repeating the entries that had already gone
    // through. Nothing run from the body may call registerMgtClasses() again, since it would wait
    // for itself.
    std::call_once(once, [] {
        // The macro below refers to this variable by name, so the two must be renamed together.
        ns::ClassRegistry& registry = ns::ClassRegistry::shared();
// Naming the class here needs its complete definition, which is why the headers above are
// included: a mistyped or undeclared entry stops the build at this expansion, whereas the name
// array would accept it as mere text. An entry listed twice passes both expansions unnoticed.
#define KV_MGT_REGISTER(Class) registry.registerClass(Class::classInfo());
        // Expands to one statement per entry, in list order, beginning with
        // registry.registerClass(KPBase::classInfo()); and ending with KMOWorklogAttachment_Voice.
        // Each statement brings its own semicolon, so none follows here.
        KV_MGT_CLASSES(KV_MGT_REGISTER)
#undef KV_MGT_REGISTER
    });
}

// The span owns nothing but points at an array of static lifetime, so callers may keep it, and the
// strings in it, for as long as the program runs.
std::span<const char* const> mgtClassNames()
{
    // The span takes its length from the array's type, so a new list entry lengthens it with no
    // count to update.
    return kClassNames;
}
