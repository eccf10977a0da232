/*
 * Turns the iq answers of group-service requests into records and reports each outcome to the
 * server's event processor. The shared callback settles the common outcomes first: a missing
 * query, a foreign namespace, an error element. What remains goes to the request kind's readQuery,
 * which fills a record from the path tables below and tells the callback whether to finish the
 * event. The tables map an element path and attribute, or the element's text, to a named field
 * through a conversion, so the field names must match those of the record they are read into.
 */
#include "GroupService/GSAnswerIQProcessor.h"

#include "GroupService/GSElementReader.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GSXMPPProcessor.h"
#include "GroupService/GroupCenter.h"
#include "XServer/XServer.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using C = GSConvert;

// These are compared with the query's xmlns as whole strings, so an answer that differs by one
// character fails with code 0 before anything is read.
constexpr const char* kUserNs = "tavor:gs:user";
constexpr const char* kFileListNs = "tavor:gs:fs_list";
constexpr const char* kFileNs = "tavor:gs:ft";

// ---- Element-path tables, relative to the answer's query ---------------------------------

constexpr GSElementPath kGroupInfoPaths[] = {
    {"group", "id", C::Text, "gid"},
    {"group", "code", C::Text, "code"},
    {"group", "name", C::Text, "name"},
    {"group/title", nullptr, C::Text, "title"},
    {"group/notice", nullptr, C::Text, "notice"},
    {"group/owner", "name", C::Text, "ownerName"},
    {"group/owner", nullptr, C::Text, "ownerJID"},
    {"group/createtime", nullptr, C::ProtocolTimeGMT, "createTime"},
    {"group/member", "count", C::Integer, "memberCount"},
    {"group/member", "limit", C::Integer, "memberLimit"},
};

// Kept apart from the other tables because several answers share it, and because the group id may
// belong to a different record than the rest: in file information it goes to the source, while the
// other fields go to the file inside it.
constexpr GSElementPath kGroupIdPath[] = {{"group", "id", C::Text, "gid"}};

// Relative to each `u` of the member list.
constexpr GSElementPath kMemberPaths[] = {
    {"", "i", C::Text, "jid"},
    {"", "n", C::Text, "name"},
    {"", "r", C::RoleWord, "role"},
};

// Covers the attributes of the list as a whole. The file elements below group/files repeat, so
// readEach takes them with their own table.
constexpr GSElementPath kFileListPaths[] = {
    {"group", "id", C::Text, "gid"},
    {"group/files", "ver", C::Text, "version"},
    {"group/files", "limit", C::Integer, "limit"},
    {"group/files", "update", C::Integer, "update"},
};

// Relative to each `file` of the list.
constexpr GSElementPath kListedFilePaths[] = {
    {"", "id", C::Text, "fid"},
    {"", "name", C::Text, "name"},
    {"", "size", C::Integer, "size"},
    {"", "hash", C::Text, "hash"},
    {"", "date", C::ProtocolTimeLocal, "date"},
    {"sender", "name", C::Text, "senderName"},
    {"sender", nullptr, C::Text, "senderJID"},
    {"stamp", nullptr, C::ProtocolTimeLocal, "stamp"},
};

// The text of sid is stored as fid, the same field a listed file fills from its id attribute. Here
// the file's attributes sit on a file child, not on the base element itself.
constexpr GSElementPath kFileInfoPaths[] = {
    {"sid", nullptr, C::Text, "fid"},
    {"sender", "name", C::Text, "senderName"},
    {"sender", nullptr, C::Text, "senderJID"},
    {"stamp", nullptr, C::ProtocolTimeLocal, "stamp"},
    {"file", "name", C::Text, "name"},
    {"file", "size", C::Integer, "size"},
    {"file", "hash", C::Text, "hash"},
    {"file", "date", C::ProtocolTimeLocal, "date"},
    {"file", "imgid", C::Text, "imgid"},
    {"file", "type", C::KindWord, "type"},
};

// Read for uploads and downloads alike, but just in their connectType 1 branches; the other
// branches get a url instead.
constexpr GSElementPath kStreamHostPaths[] = {
    {"streamhost", "host", C::Text, "host"},
    {"streamhost", "id", C::Text, "id_"},
    {"streamhost", "port", C::Integer, "port"},
    {"streamhost", "ranged", C::Integer, "ranged"},
};

constexpr GSElementPath kSessionIdPath[] = {{"sid", nullptr, C::Text, "sid"}};

constexpr GSElementPath kUploadTcpPaths[] = {
    {"sid", nullptr, C::Text, "sid"},
    {"stamp", nullptr, C::ProtocolTimeLocal, "stamp"},
};

constexpr GSElementPath kUploadHttpPaths[] = {
    {"fid", nullptr, C::Text, "fid"},
    {"url", nullptr, C::Text, "url"},
    {"challenge", nullptr, C::Text, "challenge"},
    {"range", "offset", C::Integer, "offset"},
    {"range", "length", C::Integer, "length"},
};

// Holds no sender fields, so both download branches can use it: the HTTP table already supplies
// senderName, and the other branch adds the sender table below.
constexpr GSElementPath kMessageFilePaths[] = {
    {"file", "size", C::Integer, "size"},
    {"file", "hash", C::Text, "hash"},
    {"file", "imgid", C::Text, "imgid"},
};

constexpr GSElementPath kMessageFileSenderPaths[] = {
    {"sender", "name", C::Text, "senderName"},
    {"sender", nullptr, C::Text, "senderJID"},
};

constexpr GSElementPath kDownloadHttpPaths[] = {
    {"fid", nullptr, C::Text, "fid"},
    {"url", nullptr, C::Text, "url"},
    {"timeout", nullptr, C::Integer, "timeout"},
    {"sender", "name", C::Text, "senderName"},
};

// The group id goes to groupid here, not gid as in the other tables, so kGroupIdPath can't replace
// the first row.
constexpr GSElementPath kActiveUploadPaths[] = {
    {"group", "id", C::Text, "groupid"},
    {"sid", nullptr, C::Text, "sid"},
    {"range", "length", C::Integer, "length"},
    {"range", "offset", C::Integer, "offset"},
};

std::string actionType(const tagXmlNode& query)
{
    return GSElementReader::attribute(CXmlNodeOperat::XmlGetChildNodeTag(&query, "action"), "type");
}

// Every child named `name` of `parent`, read into a new record each.
template <class Record>
std::vector<std::shared_ptr<Record>> readEach(const tagXmlNode* parent, std::string_view name,
                                              std::span<const GSElementPath> table)
{
    // Takes direct children in document order and keeps duplicates. For children u, x, u and the
    // name u the result has two records. A null parent gives an empty list, so callers can pass a
    // lookup result unchecked.
    std::vector<std::shared_ptr<Record>> out;
    if (parent == nullptr) return out;
    for (const tagXmlNode* child : parent->child) {
        if (child->name != name) continue;
        auto record = std::make_shared<Record>();
        // The child is the base of the table's paths, so an empty path means the child itself.
        GSElementReader::readInto(*record, child, table);
        out.push_back(std::move(record));
    }
    return out;
}

// Wraps the single file in a source, giving the same record type as a file list, with an array of
// exactly one entry even when the answer holds no file element.
std::shared_ptr<GSGroupSharedFileSource> readFileInfo(const tagXmlNode& query)
{
    auto source = std::make_shared<GSGroupSharedFileSource>();
    GSElementReader::readInto(*source, &query, kGroupIdPath);
    auto file = std::make_shared<GSGroupSharedFile>();
    GSElementReader::readInto(*file, &query, kFileInfoPaths);
    source->setarray({file});
    return source;
}

}  // namespace

// Each path through here finishes the event at most once, or leaves it pending on purpose. The
// order of the checks decides which code is reported.
void GSAnswerIQProcessor::IQCallbackIqNodeUserData(int eventID, const tagXmlNode* iq, XServer* server)
{
    if (server == nullptr) return;
    XSEventProcessor& processor = *server->eventProcessor();
    // The event processor is addressed by the decimal text of the id, so event 42 is finished
    // under "42".
    const std::string key = std::to_string(eventID);
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    if (query == nullptr) {
        switch (noQuery_) {
        case NoQuery::Done: processor.finishEventWithEventIDstatuserrorCodeoutParam(key, 0, 0, nullptr); break;
        case NoQuery::Nothing: break;
        case NoQuery::FailWithCode0: processor.finishEventWithEventIDstatuserrorCodeoutParam(key, 1, 0, nullptr); break;
        case NoQuery::FailWithCode1: processor.finishEventWithEventIDstatuserrorCodeoutParam(key, 1, 1, nullptr); break;
        }
        return;
    }
    // A null xmlns_ must be ruled out first, since a string can't be compared with a null pointer.
    // As this check precedes the error check, an error inside a query of the wrong namespace is
    // reported with code 0, not with its own code.
    if (xmlns_ != nullptr && GSElementReader::attribute(query, "xmlns") != xmlns_) {
        processor.finishEventWithEventIDstatuserrorCodeoutParam(key, 1, 0, nullptr);
        return;
    }
    if (const tagXmlNode* error = CXmlNodeOperat::XmlGetChildNodeTag(query, "error")) {
        GSXMPPProcessor::processorErrorNodeeventIDeventProcessor(error, key, processor);
        return;
    }
    // By now the query exists, has an accepted namespace and holds no error element, so the
    // readQuery methods needn't check for these.
    Answer answer = readQuery(*query);
    if (answer.finish) processor.finishEventWithEventIDstatuserrorCodeoutParam(key, 0, 0, std::move(answer.record));
}

GSAnswerIQProcessor::Answer GSSimpleIQProcessor::readQuery(const tagXmlNode& /*query*/)
{
    // The false flag makes the callback skip finishing, so an answer that does carry a query
    // completes nothing.
    return {false, nullptr};
}

authGroupServiceIQProcessor::authGroupServiceIQProcessor() : GSAnswerIQProcessor(NoQuery::Done, nullptr) {}

GSAnswerIQProcessor::Answer authGroupServiceIQProcessor::readQuery(const tagXmlNode& /*query*/)
{
    // A default Answer has finish set to true and a null record, so the event is finished as done
    // without data.
    return {};
}

pingIQProcessor::pingIQProcessor() : GSAnswerIQProcessor(NoQuery::FailWithCode1, nullptr) {}

GSAnswerIQProcessor::Answer pingIQProcessor::readQuery(const tagXmlNode& /*query*/)
{
    // Gives the same result as authentication; the two kinds differ in what a missing query means,
    // which the constructors choose.
    return {};
}

updateGroupInfoIQProcessor::updateGroupInfoIQProcessor() : GSAnswerIQProcessor(NoQuery::Nothing, nullptr) {}

GSAnswerIQProcessor::Answer updateGroupInfoIQProcessor::readQuery(const tagXmlNode& query)
{
    auto info = std::make_shared<GSGroupInfo>();
    // The record is handed over whatever the query contained, so a present but sparse query still
    // finishes the event as done.
    GSElementReader::readInto(*info, &query, kGroupInfoPaths);
    return {true, info};
}

updateGroupMembersIQProcessor::updateGroupMembersIQProcessor() : GSAnswerIQProcessor(NoQuery::FailWithCode0, kUserNs) {}

GSAnswerIQProcessor::Answer updateGroupMembersIQProcessor::readQuery(const tagXmlNode& query)
{
    auto members = std::make_shared<GSGroupMemberInfo>();
    GSElementReader::readInto(*members, &query, kGroupIdPath);
    // The group id is read from the query, but the members come from the u children of its member
    // element. Without that element the list is set to empty.
    members->setmemberList(readEach<GSGroupMember>(CXmlNodeOperat::XmlGetChildNodeTag(&query, "member"), "u", kMemberPaths));
    return {true, members};
}

SharedFileListIQProcessor::SharedFileListIQProcessor() : GSAnswerIQProcessor(NoQuery::FailWithCode0, kFileListNs) {}

GSAnswerIQProcessor::Answer SharedFileListIQProcessor::readQuery(const tagXmlNode& query)
{
    auto source = std::make_shared<GSGroupSharedFileSource>();
    GSElementReader::readInto(*source, &query, kFileListPaths);
    // The files are looked up two levels down, under the same element whose attributes filled
    // version, limit and update.
    source->setarray(readEach<GSGroupSharedFile>(GSElementReader::childAtPath(&query, "group/files"), "file",
                                                 kListedFilePaths));
    return {true, source};
}

FileInfoWithSIDProcessor::FileInfoWithSIDProcessor() : GSAnswerIQProcessor(NoQuery::FailWithCode0, kFileNs) {}

GSAnswerIQProcessor::Answer FileInfoWithSIDProcessor::readQuery(const tagXmlNode& query)
{
    return {true, readFileInfo(query)};
}

FileInfoWithImgIDProcessor::FileInfoWithImgIDProcessor() : GSAnswerIQProcessor(NoQuery::FailWithCode0, kFileNs) {}

GSAnswerIQProcessor::Answer FileInfoWithImgIDProcessor::readQuery(const tagXmlNode& query)
{
    return {true, readFileInfo(query)};
}

UploadfileIQProcessor::UploadfileIQProcessor() : GSAnswerIQProcessor(NoQuery::FailWithCode0, kFileNs) {}

GSAnswerIQProcessor::Answer UploadfileIQProcessor::readQuery(const tagXmlNode& query)
{
    auto response = std::make_shared<GSGroupUploadFileResponse>();
    GSElementReader::readInto(*response, &query, kGroupIdPath);
    // The action type alone picks the transport. Exactly "upload" gives connectType 1 with a
    // session and stream host; any other value, including an empty one, gives connectType 2 and
    // the HTTP fields.
    const bool tcp = actionType(query) == "upload";
    response->setconnectType(tcp ? 1 : 2);
    if (tcp) {
        GSElementReader::readInto(*response, &query, kUploadTcpPaths);
        GSElementReader::readInto(*response, &query, kStreamHostPaths);
    } else {
        GSElementReader::readInto(*response, &query, kUploadHttpPaths);
    }
    const std::string status = GSElementReader::text(CXmlNodeOperat::XmlGetChildNodeTag(&query, "status"));
    // Any status text other than "complete" leaves the record's status as it was constructed; the
    // event finishes as done either way.
    if (status == "complete") response->setstatus(1);
    return {true, response};
}

DownloadFileIQProcessor::DownloadFileIQProcessor() : GSAnswerIQProcessor(NoQuery::FailWithCode0, kFileNs) {}

GSAnswerIQProcessor::Answer DownloadFileIQProcessor::readQuery(const tagXmlNode& query)
{
    auto download = std::make_shared<GSGroupDownloadFile>();
    GSElementReader::readInto(*download, &query, kGroupIdPath);
    // The gid must be read before this line, because it is the key of the lookup. Unlike an
    // upload, the transport comes from the group's setting and not from the action, so the action
    // names are tested separately in each branch.
    const unsigned protocol = GroupCenter::defaultCenter()->connectionProtocolForGroup(download->gid());
    download->setconnectType(static_cast<int>(protocol));
    const std::string action = actionType(query);
    // Any protocol other than 1 takes the HTTP branch, while connectType keeps the number exactly
    // as returned.
    if (protocol == 1) {
        GSElementReader::readInto(*download, &query, kSessionIdPath);
        // An action that belongs to the other transport matches neither name. With protocol 1,
        // "http-download" leaves type unset, yet the session and stream host are still read and
        // the event finishes as done.
        if (action == "download") {
            download->settype(1);
        } else if (action == "download_msg_file") {
            download->settype(2);
            GSElementReader::readInto(*download, &query, kMessageFileSenderPaths);
            GSElementReader::readInto(*download, &query, kMessageFilePaths);
        }
        GSElementReader::readInto(*download, &query, kStreamHostPaths);
    } else {
        GSElementReader::readInto(*download, &query, kDownloadHttpPaths);
        if (action == "http-download") {
            download->settype(1);
        } else if (action == "http_download_msg_file") {
            download->settype(2);
            // Adds size, hash and imgid to the fields already read; senderJID isn't read in this
            // branch.
            GSElementReader::readInto(*download, &query, kMessageFilePaths);
        }
    }
    return {true, download};
}

ActiveUploadFileProcessor::ActiveUploadFileProcessor() : GSAnswerIQProcessor(NoQuery::FailWithCode0, kFileNs) {}

GSAnswerIQProcessor::Answer ActiveUploadFileProcessor::readQuery(const tagXmlNode& query)
{
    auto response = std::make_shared<GSGroupActiveUploadFileResponse>();
    // One table covers the whole answer, as all its fields go to a single record and nothing in it
    // repeats.
    GSElementReader::readInto(*response, &query, kActiveUploadPaths);
    return {true, response};
}
