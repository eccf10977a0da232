/*
 * Builds one EIM_MobileClientVer from the answer's query and completes the request with it. The
 * values sit either under a version element or, in the short form, in a lone server-time directly
 * under the query; readServerTime serves both. Each value is optional, so a query with none of
 * them still completes the request, with a record left at its defaults.
 */
#include "EIMOperat/IqResultGetVersion.h"

#include <memory>

#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using Op = CXmlNodeOperat;

// A server-time element: seconds since 1970 in GMT, as a local-shifted date (none for a
// missing text or 0).
void readServerTime(const tagXmlNode* serverTime, EIM_MobileClientVer& out)
{
    if (serverTime == nullptr || !serverTime->text) return;
    out.setServerTime(KArith::UTCTimeToLocalTime(engine::intValue(*serverTime->text)));
}

}  // namespace

void IqResultGetVersion::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = ResultQuery(iqId, iq, userData);
    if (query == nullptr) return;
    auto result = std::make_shared<EIM_MobileClientVer>();
    if (const tagXmlNode* version = Op::XmlGetChildNodeTag(query, "version")) {
        readServerTime(Op::XmlGetChildNodeTag(version, "server-time"), *result);
        if (auto id = engine::attr(Op::XmlGetChildNodeTag(version, "session"), "id")) result->setsessionID(*id);
        if (auto last = engine::attr(Op::XmlGetChildNodeTag(version, "chat"), "last_id")) result->setlastID(*last);
        const tagXmlNode* group = Op::XmlGetChildNodeTag(version, "group");
        if (auto service = engine::attr(group, "service")) {
            // The comparison is exact, case included. A service word other than these two sets
            // nothing, so the record keeps its initial group status.
            if (*service == "OK") result->setgroupServerStatus(1);
            if (*service == "error-version") result->setgroupServerStatus(2);
        }
        if (auto ver = engine::attr(group, "ver")) result->setgroupServerProtocolVersion(*ver);
    } else {
        readServerTime(Op::XmlGetChildNodeTag(query, "server-time"), *result);
    }
    complete(iqId, result);
}
