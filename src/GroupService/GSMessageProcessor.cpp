/*
 * Sorts a group server's messages by their type attribute and turns them into events. A group
 * message is read into a record by readGroupMessage(), then either posted as a new event or used
 * to finish the user's own waiting send. A message result serves to fail a request when it carries
 * an error. The outcomes go through the event processor of the server that is passed in.
 */
#include "GroupService/GSMessageProcessor.h"

#include "GroupService/GSElementReader.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GSXMPPProcessor.h"
#include "GroupService/GroupCenter.h"
#include "GroupService/GroupService.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/SystemLog.h"

namespace {

// Reads a group message's fields. Every received message passes here, so the fields are
// read directly rather than through the generic path table: from (bare JID), gid, id, t
// (milliseconds since 1970, local-shifted), from/@name, body/@face, body/@font, body/@resp and
// the body's text.
void readGroupMessage(GSGroupMessage& record, const tagXmlNode* message)
{
    const std::string from = GSElementReader::attribute(message, "from");
    // Cuts the resource off: "anna@gs/pc" becomes "anna@gs". Without a slash find() returns npos
    // and substr() keeps the whole text.
    record.setfromJID(from.substr(0, from.find('/')));
    record.setgid(GSElementReader::attribute(message, "gid"));
    record.setmsgID(GSElementReader::attribute(message, "id"));
    // The integer division drops the milliseconds before the shift to local time: 5999 becomes 5.
    record.setstamp(KArith::UTCTimeToLocalTime(GSElementReader::leadingInteger(GSElementReader::attribute(message, "t")) / 1000));
    // This is the child element named from, not the attribute of the same name read above.
    if (const tagXmlNode* sender = CXmlNodeOperat::XmlGetChildNodeTag(message, "from")) {
        record.setfromName(GSElementReader::attribute(sender, "name"));
    }
    if (const tagXmlNode* body = CXmlNodeOperat::XmlGetChildNodeTag(message, "body")) {
        record.setface(GSElementReader::flag(GSElementReader::attribute(body, "face")));
        record.setfont(GSElementReader::attribute(body, "font"));
        record.setresp(GSElementReader::attribute(body, "resp"));
        record.settext(GSElementReader::text(body));
    }
}

}  // namespace

void GSMessageProcessor::processMessageUserData(const tagXmlNode* message, XServer* server)
{
    if (message == nullptr || server == nullptr) return;
    XSEventProcessor& processor = *server->eventProcessor();
    const std::string type = GSElementReader::attribute(message, "type");
    if (type == "group") {
        auto record = std::make_shared<GSGroupMessage>();
        readGroupMessage(*record, message);
        record->setisHistroy(CXmlNodeOperat::XmlGetChildWithGivenAttrValueNodeTagAttrKeyAttrValue(
                                 message, "x", "xmlns", "tavor:gs:history") != nullptr);
        const auto service = GroupCenter::defaultCenter()->service();
        // Without a group service this is empty, so a live message that names its sender counts as
        // someone else's and is posted.
        const std::string ownJid = service ? service->jid() : std::string();
        // The user's own messages from history are posted too, since no pending send waits for
        // them.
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
    // A result without an error child changes nothing here; the request stays pending.
    if (const tagXmlNode* error = CXmlNodeOperat::XmlGetChildNodeTag(message, "error")) {
        GSXMPPProcessor::processorErrorNodeeventIDeventProcessor(error, *key, processor);
    }
}
