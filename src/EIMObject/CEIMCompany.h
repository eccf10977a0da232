#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMOrg.h"
#include "EIMObject/CEIMCorpAddr.h"

class CEIMDept;
class CEIMList;

// A company: its departments (top-level and at any depth), its titles, its organisation version
// and its address card. Owns the three lists; the address card is shared with copies.
//
// Threads: the company's object lock (ns::synchronized on the company) guards every list of
// its directory: its ContactList, HeadDeptList, AllDeptList and TitleList, and the member and
// sub-department lists of its departments and titles. Whoever changes or sorts one of them,
// changes a listed contact's presence, or reads them on a thread other than the writer's (the
// tree pictures the screens draw, OrgTreeSnapshot) holds that lock meanwhile. A list changes
// even when read (an order owed by presence is settled on the first read), so reads outside the
// lock are only safe on a tree no other thread can reach yet. The checked build enforces this
// once the company is published (publishDirectory).
class CEIMCompany : public CEIMOrg {
public:
#define CEIMCompany_FIELDS(F)                                                                                                                \
    F(std::string, Code, {}, ns::Copy) /* company code; an account is name@Code */                                                           \
    F(std::string, OrgVersion, {}, ns::Copy) /* version of the organisation data last downloaded */                                          \
    F(std::string, ShortName, {}, ns::Copy)                                                                                                  \
    F(std::int32_t, TotalDeptCount, 0, ns::Copy)                                                                                             \
    F(std::int32_t, TitleCount, 0, ns::Copy)                                                                                                 \
    F(std::shared_ptr<CEIMList>, HeadDeptList, std::make_shared<CEIMList>(), ns::Copy) /* top-level departments by ObjID, in FOrder order */ \
    F(std::shared_ptr<CEIMList>, AllDeptList, std::make_shared<CEIMList>(), ns::Copy) /* every department at any depth by ObjID */           \
    F(std::shared_ptr<CEIMList>, TitleList, std::make_shared<CEIMList>(), ns::Copy) /* every job title by ObjID */                           \
    F(std::shared_ptr<CEIMCorpAddr>, CorpAddr, std::make_shared<CEIMCorpAddr>(), ns::Share) /* address card */

    NS_FIELDS(CEIMCompany, CEIMOrg, CEIMCompany_FIELDS)

    // The department of that id at any depth (looked up in AllDeptList), or null.
    std::shared_ptr<CEIMDept> searchDept(const std::string& objID) const;

    // Called once the company can be reached by other threads (the store holds it): from then
    // on, in the checked build, every list of its directory, and of every department and title
    // it holds or comes to hold, checks at each access that the calling thread holds the
    // company's lock. Before, a tree being built by one thread is read and filled freely.
    // Calling it again does nothing; nothing at all in the unchecked build.
    void publishDirectory();
};
