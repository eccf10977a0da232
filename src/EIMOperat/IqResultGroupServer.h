#pragma once

#include "EIMOperat/IqResultAnswer.h"

// Answer handlers of the group-server bootstrap requests. Each completes its pending request
// through the pending-request table. Parsing thread; they keep no state.

// Group list (event 122): "result" with a query gives an EIM_Group_List_Info with the quota of
// the `resource` element and one EIM_Group_Info per `groups`/`group`, in document order; an
// error, or a result without query, goes to the IQ error routine; no type or another type is
// ignored.
class IqResultGroupList : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};

// One group (event 123): as the list, the single `group` child of the query giving the entry.
class IqResultGroupInfo : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};

// Poll for stored group events (event 124): "result" completes it with no result (the events
// themselves arrive as pushes); "error" goes to the IQ error routine.
class IqResultFetchGroupOfflineMsg : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};

// Group-server token (event 125): the text of query/token as an EIM_StringRecord; an
// error, or a result without the token, goes to the IQ error routine.
class IqResultGroupAuthCode : public IqResultAnswer {
protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};

// Group creation (event 126): an EIM_Group_Info from query/group, or status 1 with code 1
// (wrong namespace or an error answer without reasons) or the code of the last recognised
// reason under query/error (1 not-authorized, 2 user-over-limit, 3 group-over-limit,
// 4 not-allowed).
class IqResultCreateNewGroup : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};

// Push states of groups (event 137): an EIM_Group_PushStatusList, one per
// child of query/groups; status 1 with code 1 for a wrong namespace, code 0 for an error.
class IqResultGroupPushStatus : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};

// Setting push states (event 138): "error" goes to the IQ error routine; anything else
// completes the request with no result.
class IqResultGroupSetPushStatus : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;
};
