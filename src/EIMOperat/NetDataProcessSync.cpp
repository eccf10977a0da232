// Pushed "tavor:sync" sets: directory change notices.
#include <memory>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultSync_QueryUpdate.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

// A note the server pushes goes through the same parser as the answer to a sync request: it
// gets its own id number and a pending event 52 without a request record, which the parser
// completes at once. A note without both a "from" and a "to" is dropped. Parsing thread.
void CNetDataProcess::ProTavorSyncUserData(tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    if (!CXmlNodeOperat::XmlGetAttrValueMyKey(node, "from") || !CXmlNodeOperat::XmlGetAttrValueMyKey(node, "to")) return;
    CGlbParam& glb = CGlbParam::instance();
    auto events = glb.EventProcess();
    if (!events) return;
    const int n = IqProcess::NewIqId();
    events->AddEventInfoEventTypeInParamMaxDelayTime(n, kEventSyncQueryUpdate, nullptr, glb.PUB_EVENT_MAXDELAY());
    IqResultSync_QueryUpdate handler;
    handler.IQCallbackIqNodeUserData(n, node, userData);
}
