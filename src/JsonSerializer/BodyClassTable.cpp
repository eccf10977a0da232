// The body class table: (namespace, type) of a reply or a web page's message -> the name of
// its body class. It holds names only; each lookup resolves the name through the class
// registry, so rows whose class does not exist (or has not landed) simply find nothing.


#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "JsonSerializer/JsonSerializer.h"
#include "JsonSerializer/MgtClassList.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Utf8.h"

namespace {

// One row of the source table. The views point at string literals, which live as long as the
// process, so the rows can be compile-time constants; the lookup map makes its own string copies
// of them.
struct BodyRow {
    std::string_view nameSpace;
    // Lookups lower only the type they are asked for, not the rows, so a row with a capital letter
    // here could never be found.
    std::string_view type;  // lower case
    std::string_view className;
};

// Namespaces that several rows share; one used by a single row is written out in that row. They
// are compared whole and with case, so a shared beginning means nothing: "common/invalidtoken"
// gives KMPMgtInvalideToken under kPub but KMPMWebInvalideToken under kWebPub.
constexpr std::string_view kPub = "kovalt.mobile.mgt.pub";
constexpr std::string_view kWorkLog = "kovalt.mobile.mgt.worklog";
constexpr std::string_view kFileServer = "kovalt.mobile.mgt.fileserver";
constexpr std::string_view kWebPub = "kovalt.mobile.mgt.webjs.pub";
constexpr std::string_view kWebLocation = "kovalt.mobile.mgt.webjs.location";
constexpr std::string_view kEnc = "kovalt.mobile.mgt.enc";

// 14 namespaces, 65 rows. Two work-log rows name classes that the system never defines
// (KMPWorklogAddAttachment, KMPWorklogNotifyFinishUploadFile): they must keep finding nothing.
// "fileserver/uploadfileresquest" is spelt as the server spells it.
constexpr BodyRow kBodyRows[] = {
    {kPub, "common/login", "KMPMgtPubLogin"},
    {kPub, "common/getappinfo", "KMPMgtPubAppList"},
    {kPub, "common/getuserheadpic", "KMPMgtPubUserPhoto"},
    {kPub, "common/getuserinfo", "KMPMgtPubvCard"},
    {kPub, "common/getservertime", "KMPMgtServerTime"},
    {kPub, "common/invalidtoken", "KMPMgtInvalideToken"},
    {kPub, "common/getcfginfo", "KMPMgtPubCfgInfo"},

    {kWorkLog, "worklog/getlimitrequest", "KMPWorklogCfg"},
    {kWorkLog, "worklog/getworkloginforequest", "KMPWorklogList"},
    {kWorkLog, "worklog/getworklogdaylistrequest", "KMPWorklogDateList"},
    {kWorkLog, "worklog/adddayplanrequest", "KMPWorklogAddPlan"},
    {kWorkLog, "worklog/editdayplanrequest", "KMPWorklogEditPlanContent"},
    {kWorkLog, "worklog/editdayplanstatusrequest", "KMPWorklogEditPlanStatus"},
    {kWorkLog, "worklog/getdayplandetailrequest", "KMPWorklogPlanDetail"},
    {kWorkLog, "worklog/deldayplanrequest", "KMPWorklogDelPlan"},
    {kWorkLog, "worklog/getcurrentworkrecordrequest", "KMPWorklogCurSegInfo"},
    {kWorkLog, "worklog/addworkrecordrequest", "KMPWorklogAddSegment"},
    {kWorkLog, "worklog/editworklogrecordrequest", "KMPWorklogEditSegment"},
    {kWorkLog, "worklog/getallworkrecordrequest", "KMPWorklogSegDetail"},
    {kWorkLog, "worklog/editworklogsummaryrequest", "KMPWorklogEditSummary"},
    {kWorkLog, "worklog/getworklogsummaryrequest", "KMPWorklogSummaryDetail"},
    {kWorkLog, "worklog/addsupplementrequest", "KMPWorklogAddSupplement"},
    {kWorkLog, "worklog/editsupplementrequest", "KMPWorklogEditSupplement"},
    {kWorkLog, "worklog/getsupplementdetailrequest", "KMPWorklogSupplementDetail"},
    {kWorkLog, "worklog/getreviewedusersrequest", "KMPWorklogReviewedUserList"},
    {kWorkLog, "worklog/setreviewawokerequest", "KMPWorklogSetReviewAwoke"},
    {kWorkLog, "worklog/setreadrequest", "KMPWorklogSetMsgRead"},
    {kWorkLog, "worklog/addattachmentrequest", "KMPWorklogAddAttachment"},
    {kWorkLog, "worklog/deletefilerequest", "KMPWorklogDelFile"},
    {kWorkLog, "worklog/getimagesrequest", "KMPWorklogBGImage"},
    {kWorkLog, "worklog/getreviewableusersunreadmsgrequest", "KMPWorklogUnReadMsg_ReviewedUser"},
    {kWorkLog, "worklog/getunreadmsgbydayrequest", "KMPWorklogUnReadMsg_User"},
    {kWorkLog, "worklog/getuserdaylistunreadmsgrequest", "KMPWorklogUnReadMsg_Date"},
    {kWorkLog, "worklog/addworklogcommentrequest", "KMPWorklogAddReview"},
    {kWorkLog, "worklog/finishuploadfilerequest", "KMPWorklogNotifyFinishUploadFile"},
    {kWorkLog, "worklog/finishuploadsummaryfilerequest", "KMPWorklogNotifyFinishUploadSummaryFile"},
    {kWorkLog, "worklog/finishuploadreviewfilerequest", "KMPWorklogNotifyFinishUploadReviewFile"},
    {kWorkLog, "worklog/downloadfilerequest", "KMPWorklogDownloadFile"},
    {kWorkLog, "worklog/getfilethumbnailrequest", "KMPWorklogFileThumbnail"},
    {kWorkLog, "worklog/getworklogcommentrequest", "KMPWorklogReviewDetail"},

    {kFileServer, "fileserver/uploadfileresquest", "KMPMGTFSUploadFile"},
    {kFileServer, "fileserver/getfiletaskinfo", "KMPMGTFSGetFileTaskInfo"},

    {kWebPub, "common/invalidtoken", "KMPMWebInvalideToken"},
    {kWebPub, "setnativetitle", "KMPMWebSetNativeTitle_RT"},
    {kWebPub, "gotonativemainscreen", "KMPMWebGoToNativeMain_RT"},
    {kWebLocation, "mylocationrequest", "KMPMWebMyLocation_RT"},
    {kWebLocation, "mylocationresponse", "KMPMWebMyLocation"},
    {kWebLocation, "cancelmylocationrequest", "KMPMWebCancelMyLocation_RT"},
    {kWebLocation, "locationstatusrequest", "KMPMWebLocationStatus_RT"},
    {"kovalt.mobile.mgt.webjs.sim", "siminforequest", "KMPMWebSIMInfo_RT"},
    {"kovalt.mobile.mgt.webjs.contact", "contactlistrequest", "KMPMWebContactList_RT"},
    {"kovalt.mobile.mgt.webjs.register", "registersuccess", "KMPMWebRegisterSuccess_RT"},

    {"kovalt.mobile.mgt.advert", "advert/getimageaddetailrequest", "KMPAdvertImageListDetail"},
    {"kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", "KMPChannelListDetail"},
    {"kovalt.mobile.mgt.feedback", "feedback/uploadfeedbackrequest", "KMPFeedbackUpload"},
    {"kovalt.mobile.mgt.perm", "perm/permrequest", "KMPPerm"},
    {"kovalt.mobile.mgt.recommend", "recommend/recommendphone", "KMRecd_RecommendPhone"},

    {kEnc, "enc/adminuserlist", "KMPENC_AdminUserList"},
    {kEnc, "enc/searchcorp", "KMPENC_SearchCorp"},
    {kEnc, "enc/applyaddcorp", "KMPENC_ApplyAddCorp"},
    {kEnc, "enc/restoreenc", "KMPENC_RestoreEnc"},
    {kEnc, "enc/searchuser", "KMPENC_SearchUser"},
    {kEnc, "enc/applyadduser", "KMPENC_ApplyAddUser"},
    {kEnc, "enc/openusertoenc", "KMPENC_OpenUserToEnc"},
    {kEnc, "enc/restoreencuser", "KMPENC_RestoreEncUser"},
};

using TypeMap = std::map<std::string, std::string, std::less<>>;
using BodyTable = std::map<std::string, TypeMap, std::less<>>;

// Atomic because bodyClassTableBuilds may read it on one thread while another is inside the first
// build.
std::atomic<int> gBuilds{0};

// Built on the first lookup, under a once-only guard, and only read afterwards.
const BodyTable& bodyTable()
{
    static std::once_flag once;
    // Never freed, so the map outlives static destruction and the references handed out by
    // bodyTable stay valid until the process ends.
    static BodyTable* table = nullptr;
    // Threads that arrive during the first build wait here until it is finished. Later calls pass
    // straight through and read the map without a lock, which holds only as long as nothing
    // changes it after the build.
    std::call_once(once, [] {
        // Counted at the start of the build, so another thread can already read 1 while the rows
        // are still being copied.
        ++gBuilds;
        // Done before any name is resolved: getClassWithType reaches the class registry only after
        // bodyTable has returned.
        registerMgtClasses();
        auto* built = new BodyTable();
        // Groups the flat rows by namespace, then by type. Two rows with the same pair would not
        // clash visibly: the later one would replace the earlier.
        for (const BodyRow& row : kBodyRows) {
            (*built)[std::string(row.nameSpace)][std::string(row.type)] = std::string(row.className);
        }
        // Set only once every row is in, so the pointer never leads to a half-filled map.
        table = built;
    });
    return *table;
}


}  // namespace

// Reads the counter without calling bodyTable, so asking for the count does not itself cause a
// build.
int bodyClassTableBuilds()
{
    return gBuilds.load();
}

// Finds the class in three steps: namespace, type, then class name in the registry. For example,
// "kovalt.mobile.mgt.pub" with "Common/Login" selects the first map, is lowered to "common/login",
// gives "KMPMgtPubLogin", and that name is looked up. Callers must expect nullptr, and it does not
// tell them which step failed.
const ns::ClassInfo* getClassWithType(std::string_view nameSpace, std::string_view type)
{
    const BodyTable& table = bodyTable();
    // The map's std::less<> ordering lets find compare the string_view directly, without building
    // a std::string for each lookup.
    const auto types = table.find(nameSpace);
    if (types == table.end()) return nullptr;
    // Only the type is lowered; the namespace above was matched as it came, so a namespace in
    // other letter case has already returned nullptr.
    const auto row = types->second.find(ns::lowerCase(type));
    if (row == types->second.end()) return nullptr;
    // The class pointer is asked for on every call and not kept in the table, so a class
    // registered after the table was built can still be found.
    return ns::ClassRegistry::shared().classNamed(row->second);
}
