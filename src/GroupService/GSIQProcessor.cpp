/*
 * Turns a pushed shared-file change into one call on the group service's delegate.
 * processIQNodeuserData() picks out the query child and passes on the "tavor:gs:ft" kind;
 * fileHandleWithNode() reads either its error or the change itself. Both outcomes meet in the same
 * delegate call at the end, told apart by the status and the record.
 */
#include "GroupService/GSIQProcessor.h"

#include "GroupService/GSElementReader.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GSXMPPProcessor.h"
#include "GroupService/GroupCenter.h"
#include "GroupService/GroupService.h"
#include "GroupService/GroupServiceDelegate.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

// Each row gives a child of the query, its attribute, the conversion and the record field to fill:
// the sid of the file element lands in "sid".
constexpr GSElementPath kFileActionPaths[] = {
    {"group", "id", GSConvert::Text, "gid"},
    {"file", "sid", GSConvert::Text, "sid"},
    {"file", "imgid", GSConvert::Text, "imgID"},
    {"file", "type", GSConvert::KindWord, "type"},
};

}  // namespace

void GSIQProcessor::processIQNodeuserData(const tagXmlNode* iq, XServer* /*server*/)
{
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    if (GSElementReader::attribute(query, "xmlns") == "tavor:gs:ft") fileHandleWithNode(query);
}

void GSIQProcessor::fileHandleWithNode(const tagXmlNode* query)
{
    // Stays null on the error path, so a receiver must check the status before using the record.
    std::shared_ptr<GSGroupSharedFileAction> action;
    int status = 0;
    int errorCode = 0;
    if (const tagXmlNode* error = CXmlNodeOperat::XmlGetChildNodeTag(query, "error")) {
        status = 1;
        for (const tagXmlNode* condition : error->child) {
            if (const auto code = GSXMPPProcessor::conditionCode(condition->name, true)) errorCode = *code;
        }
    } else {
        action = std::make_shared<GSGroupSharedFileAction>();
        const std::string word =
            GSElementReader::attribute(CXmlNodeOperat::XmlGetChildNodeTag(query, "action"), "type");
        // "push_new" gives 1 and "push_delete" gives 2; another word gives 0, and the change is
        // still reported.
        action->setaction(word == "push_new" ? 1 : word == "push_delete" ? 2 : 0);
        GSElementReader::readInto(*action, query, kFileActionPaths);
    }
    // With no group service, or one without a delegate, there is nobody to tell.
    const auto service = GroupCenter::defaultCenter()->service();
    const auto delegate = service ? service->delegate() : nullptr;
    if (delegate) {
        delegate->groupServicetypestatuserrorCodeinParamoutParam(service.get(), kSharedFileChangeType, status,
                                                                 errorCode, nullptr, action);
    }
}
