#include "GroupService/GSMessageProcessor.h"

#include "GroupService/GSElementReader.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GSXMPPProcessor.h"
#include "GroupService/GroupCenter.h"
#include "GroupService/GroupService.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/SystemLog.h"

namespace {

constexpr GSElementPath kGroupMessagePaths[] = {
    {"", "from", GSConvert::BareJID, "fromJID"},
    {"", "gid", GSConvert::Text, "gid"},
    {"", "id", GSConvert::Text, "msgID"},
    {"", "t", GSConvert::MillisecondsLocal, "stamp"},
    {"from", "name", GSConvert::Text, "fromName"},
    {"body", "face", GSConvert::Boolean, "face"},
    {"body", "font", GSConvert::Text, "font"},
    {"body", "resp", GSConvert::Text, "resp"},
    {"body", nullptr, GSConvert::Text, "text"},
};

}  // namespace

void GSMessageProcessor::processMessageUserData(const tagXmlNode* message, XServer* server)
{
    if (message == nullptr || server == nullptr) return;
    XSEventProcessor& processor = *server->eventProcessor();
    const std::string type = GSElementReader::attribute(message, "type");
    if (type == "group") {
        auto record = std::make_shared<GSGroupMessage>();
        GSElementReader::readInto(*record, message, kGroupMessagePaths);
        record->setisHistroy(CXmlNodeOperat::XmlGetChildWithGivenAttrValueNodeTagAttrKeyAttrValue(
                                 message, "x", "xmlns", "tavor:gs:history") != nullptr);
        const auto service = GroupCenter::defaultCenter()->service();
        const std::string ownJid = service ? service->jid() : std::string();
        if (record->fromJID() != ownJid || record->isHistroy()) {
            processor.postEventWithEventTypeoutParam(kPushedMessageType, record);
        } else {
            const std::string resp = record->resp();
            processor.finishEventWithExtendIDstatuserrorCodeoutParam(resp, 0, 0, record);
        }
        return;
    }
    if (type != "result") return;
    const auto key = GSXMPPProcessor::eventKeyOfID(GSElementReader::attribute(message, "id"));
    if (!key) {
        ns::logWarning("[GroupService] message result without an event id dropped");
        return;
    }
    if (const tagXmlNode* error = CXmlNodeOperat::XmlGetChildNodeTag(message, "error")) {
        GSXMPPProcessor::processorErrorNodeeventIDeventProcessor(error, *key, processor);
    }
}
