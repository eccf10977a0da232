#include "KovaltService/serviceimpl/Module/CoreData/UdefGroupData.h"

// Provisional bodies: each operation changes nothing until the store's own code replaces
// this file.

UdefGroupData::UdefGroupData() = default;
UdefGroupData::~UdefGroupData() = default;

std::shared_ptr<UdefGroupData> UdefGroupData::sharedUdefGroupData() { return SharedSeam<UdefGroupData>::get(); }
std::shared_ptr<UdefGroupData> UdefGroupData::makeProvisional() { return std::make_shared<UdefGroupData>(); }

void UdefGroupData::createUdefGroup(const std::shared_ptr<CEIMGroup>&) {}
void UdefGroupData::editUdefGruopNamenewGroupName(const std::string&, const std::string&) {}
void UdefGroupData::deleteUdefGroup(const std::string&) {}
void UdefGroupData::moveUdefGroupfromRanktoRank(const std::string&, int, int) {}
void UdefGroupData::addUdefGroupUsersuserList(const std::string&, const std::vector<std::shared_ptr<CEIMContact>>&) {}
void UdefGroupData::deleteUdefGroupUsersuserIDList(const std::string&, const std::vector<std::string>&) {}
void UdefGroupData::moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>&, const std::string&, const std::string&, int, int) {}
