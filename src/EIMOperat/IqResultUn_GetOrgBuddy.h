#pragma once

#include <string>

#include "EIMOperat/IqResultAnswer.h"

class CEIMList;

// Answer handler of the partner directory request (event 106). A result with `query` /
// `company` / `us` completes it with an EIM_un_UserList: the users of `us`, the titles of `ts`,
// and under `ds` the users outside any department and the department tree, which gives the
// users their title and department. A result without `query` completes it failed (status 1,
// error 0); a `query` without `company`, or a `company` without `us`, completes it with status 3;
// an error completes it failed with the server's code or -1; other types (or none) are ignored.
// Parsing thread.
class IqResultUn_GetOrgBuddy : public IqResultAnswer {
public:
    // Adds department `dept` (id `i`, "" when absent; name `n`; parent `parentDeptID`) to
    // `deptList` (a repeated id keeps the first), gives the users of its `u` children found in
    // `userList` this department and their title `f`, then recurses into its `d` children.
    // The reader bounds the nesting depth, and so the recursion.
    static void parserDeptNodeparentDeptIDtitleListdeptListuserList(const tagXmlNode* dept,
                                                                    const std::string& parentDeptID,
                                                                    CEIMList& titleList, CEIMList& deptList,
                                                                    CEIMList& userList);

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
