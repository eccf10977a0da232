#include "JsonSerializer/MgtClassList.h"

#include <mutex>

#include "KMOObject/KMOBase.h"
#include "KMOObject/KMOMgtPub.h"
#include "KMOObject/KMOPubDevice.h"
#include "KMPObject/KMPChannel.h"
#include "KMPObject/KMPMgtPub.h"
#include "KMPObject/KMPPubDevice.h"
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
    /* device, location, SIM and contact records */                                            \
    X(KMPPubDeviceScreen) X(KMPPubDeviceInfo) X(KMPPubLocation_Info) X(KMPPubLocation_Address) \
    X(KMPPubMSIMInfo) X(KMPPubPhoneNumber) X(KMPPubMContact)                                   \
    /* model objects */                                                                        \
    X(KMOBase) X(KMOMgtBase) X(KMOChannelBase) X(KMOChannel) X(KMOChannelImg) X(KMOAdvertBase) \
    X(KMOAdvertImage) X(KMOFeedbackBase) X(KMOFeedback) X(KMOPubDeviceInfo) X(KMOPubPosition)  \
    X(KMOMgtPubBase) X(KMOMgtPubUser) X(KMOMgtPubAppInfo) X(KMOMgtPubLoginInfo)                \
    X(KMOMgtPubUserPhoto) X(KOMMgtPubvCard_Company) X(KOMMgtPubvCard_Dept)                     \
    X(KOMMgtPubvCard_ParttimeTitle) X(KOMMgtPubvCard_TelFixed) X(KOMMgtPubvCard_Tel)           \
    X(KOMMgtPubvCard_Title) X(KMOMgtPubvCard)

namespace {

#define KV_MGT_CLASS_NAME(Class) #Class,
constexpr const char* kClassNames[] = {KV_MGT_CLASSES(KV_MGT_CLASS_NAME)};
#undef KV_MGT_CLASS_NAME

}  // namespace

void registerMgtClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ns::ClassRegistry& registry = ns::ClassRegistry::shared();
#define KV_MGT_REGISTER(Class) registry.registerClass<Class>(#Class);
        KV_MGT_CLASSES(KV_MGT_REGISTER)
#undef KV_MGT_REGISTER
    });
}

std::span<const char* const> mgtClassNames()
{
    return kClassNames;
}
