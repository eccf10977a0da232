/*
 * Supplies the bodies behind the record declarations: default constructors, the NS_FIELDS_IMPL
 * expansion for each field list, and the resets of the two list containers, which clear a list
 * under its own lock.
 */
#include "KovaltService/ServiceStruct.h"

#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMunCompany.h"

KSNetworkConfig::KSNetworkConfig() = default;
KSAppVersionInfo::KSAppVersionInfo() = default;
KSExistSessionInfo::KSExistSessionInfo() = default;
KSServerMaintainInfo::KSServerMaintainInfo() = default;
KSUdefGroup::KSUdefGroup() = default;
KSUnCorp::KSUnCorp() = default;
UserConfig::UserConfig() = default;
SystemConfig::SystemConfig() = default;
CDIMdata::CDIMdata() = default;

NS_FIELDS_IMPL(KSNetworkConfig, KSNetworkConfig_FIELDS)
NS_FIELDS_IMPL(KSAppVersionInfo, KSAppVersionInfo_FIELDS)
NS_FIELDS_IMPL(KSExistSessionInfo, KSExistSessionInfo_FIELDS)
NS_FIELDS_IMPL(KSServerMaintainInfo, KSServerMaintainInfo_FIELDS)
NS_FIELDS_IMPL(KSUdefGroup, KSUdefGroup_FIELDS)
NS_FIELDS_IMPL(KSUnCorp, KSUnCorp_FIELDS)
NS_FIELDS_IMPL(UserConfig, UserConfig_FIELDS)
NS_FIELDS_IMPL(SystemConfig, SystemConfig_FIELDS)
NS_FIELDS_IMPL(CDIMdata, CDIMdata_FIELDS)

void KSUdefGroup::reset()
{
    setloadStatus(0);
    withGroupList([](GroupList& groups) { groups.clear(); });
}

void KSUnCorp::publishCompanies()
{
    // The lock is recursive because withUnCorpList already holds it when its PublishOnExit gets
    // here. Null entries are skipped.
    std::lock_guard<std::recursive_mutex> guard(unCorpListLock_);
    for (const auto& company : unCorpList_)
        if (company) company->publishDirectory();
}

void KSUnCorp::reset()
{
    setloadStatus(0);
    // In the checked build withUnCorpList then calls publishCompanies, which finds the list
    // already empty and publishes nothing.
    withUnCorpList([](CompanyList& companies) { companies.clear(); });
    bufDict_ = ns::Dictionary();
}

