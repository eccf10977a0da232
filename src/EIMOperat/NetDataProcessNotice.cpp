// Pushed "tavor:msg" sets: notice deliveries, sorted by category.
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNodeOperat.h"

// "general" (system notices, broadcasts, forwards) and "event" (management-application
// notices) go to their processors; "sms" is accepted and produces nothing, as does any other
// category, a delivery without `query` or `category`, or an empty category. The router hands
// over only deliveries from the own server: notices, and the sender named inside them, are
// believed only from the service. Nothing is answered. Parsing thread.
void CNetDataProcess::RecvIQ_ProTavorMsgUserData(tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(node, "query");
    const std::string category = engine::childText(query, "category");
    if (category == "general") {
        CEIMProcess::ExtMsg_ProGeneralUserData(node, userData);
    } else if (category == "event") {
        CEIMProcess::ExtMsg_ProEventUserData(node, userData);
    }
}
