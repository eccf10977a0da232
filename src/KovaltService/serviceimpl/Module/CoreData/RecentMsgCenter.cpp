#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"

#include "EIMObject/CEIMList.h"

// Provisional bodies: nil lists, no block run, -1 for a removal, until the store's own code
// replaces this file.

RecentMsgCenter::RecentMsgCenter() = default;
RecentMsgCenter::~RecentMsgCenter() = default;

std::shared_ptr<RecentMsgCenter> RecentMsgCenter::sharedRecentMsgCenter() { return SharedSeam<RecentMsgCenter>::get(); }
std::shared_ptr<RecentMsgCenter> RecentMsgCenter::makeProvisional() { return std::make_shared<RecentMsgCenter>(); }

std::shared_ptr<CEIMList> RecentMsgCenter::recentMsgList() { return nullptr; }
std::shared_ptr<CEIMList> RecentMsgCenter::mucMsgList() { return nullptr; }
std::shared_ptr<CEIMList> RecentMsgCenter::brtMsgList() { return nullptr; }
void RecentMsgCenter::fetchMucList(const std::function<void(CEIMList& rooms)>&) {}
void RecentMsgCenter::updateRecentMsgTotalReadMsgCount(const std::string&) {}
std::int64_t RecentMsgCenter::removeMessageWithRecordID(const std::string&) { return -1; }
