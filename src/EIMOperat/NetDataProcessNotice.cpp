// Pushed "tavor:msg" sets: notice deliveries, sorted by category.
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNodeOperat.h"

// "general" (system notices, broadcasts, forwards) and "event" (management-application
// notices) go to their processors; "sms" is accepted and produces nothing, as does any other
// category, a delivery without `query` or `category`, or an empty category. A delivery that
// another user sent straight to this client (its "from" a user address other than the own) is
// dropped: notices, and the sender named inside them, are believed only from the service.
// Nothing is answered. Parsing thread.
void CNetDataProcess::RecvIQ_ProTavorMsgUserData(tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr || !engine::isServerPush(node)) return;
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(node, "query");
    const std::string category = engine::childText(query, "category");
    if (category == "general") {
        CEIMProcess::ExtMsg_ProGeneralUserData(node, userData);
    } else if (category == "event") {
        CEIMProcess::ExtMsg_ProEventUserData(node, userData);
    }
}
