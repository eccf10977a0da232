/*
 * Reads the server's answers about file uploads, downloads and polls, and ends the pending request
 * with a record, without one, or through the IQ error routine. The upload and download request
 * handlers share resultQuery for the frame check, then choose how to read the `query` by the
 * connect type CGlbParam holds at that moment. The other handlers sit on IqResultAnswer, which
 * filters by type before OnResult runs. Required parts are checked before completion, so an answer
 * that lacks one fails the request instead of delivering a half-filled record.
 */
#include "EIMOperat/IqResultFileTransfer.h"

#include <memory>
#include <optional>
#include <string>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using engine::attr;
using engine::childText;

using Op = CXmlNodeOperat;

// Serves resultQuery and the handlers that derive directly from EIMIQDelegate. Inside the handlers
// based on IqResultAnswer the same name finds the inherited member first.
void fail(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
}

// The query child when it is in "tavor:ft"; null otherwise.
tagXmlNode* ftQuery(const tagXmlNode* node)
{
    tagXmlNode* query = Op::XmlGetChildNodeTag(node, "query");
    // A `query` without xmlns gives an empty optional, which differs from the filled one, so it
    // counts as a foreign namespace.
    return attr(query, "xmlns") == std::optional<std::string>("tavor:ft") ? query : nullptr;
}

// The frame both upload and download answers share: "error" and answers without type, from
// or to fail the request; only "result" goes on (anything else is ignored). Returns the
// "tavor:ft" query of a result, or null when the caller has nothing more to do.
tagXmlNode* resultQuery(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    const auto type = attr(node, "type");
    // This test comes before the one for "result", so an answer of another type that lacks `from`
    // or `to` fails the request instead of being ignored. The values of both attributes are not
    // looked at.
    if (!type || !attr(node, "from") || !attr(node, "to") || *type == "error") {
        fail(iqId, node, userData);
        return nullptr;
    }
    if (*type != "result") return nullptr;
    tagXmlNode* query = ftQuery(node);
    // Null reaches the caller both after a failure reported here and for an ignored type, so the
    // caller must return without completing or failing the request again.
    if (query == nullptr) fail(iqId, node, userData);
    return query;
}

// Session, stamp and file-server host of a TCP upload answer; false when one is missing.
bool readTcpUpload(const tagXmlNode* query, EIM_FT_TcpSend_Result& tcp)
{
    const std::string sid = childText(query, "sid");
    const std::string stamp = childText(query, "stamp");
    const tagXmlNode* host = Op::XmlGetChildNodeTag(query, "streamhost");
    const auto id = attr(host, "id");
    const auto address = attr(host, "host");
    const auto port = attr(host, "port");
    // Everything required is checked before the first setter, so `tcp` is untouched on false. The
    // child texts must be non-empty, while for the host attributes presence is enough.
    if (sid.empty() || stamp.empty() || !id || !address || !port) return false;
    tcp.setsid(sid);
    tcp.setsendTime(KArith::IsoToUnixTime(stamp));
    tcp.setfsHostID(*id);
    tcp.setfsHost(*address);
    tcp.setfsPort(engine::int32Value(*port));
    const auto ranged = attr(host, "ranged");
    // Only the low byte counts: "1" gives 1, "256" gives 0, and an absent attribute gives 0.
    tcp.setranged(ranged && (engine::int32Value(*ranged) & 0xff) != 0 ? 1 : 0);
    return true;
}

// File id, address and challenge (required) and the optional parts of an HTTP upload answer.
bool readHttpUpload(const tagXmlNode* query, EIM_FT_HttpSend_Result& http)
{
    const std::string fid = childText(query, "fid");
    const std::string url = childText(query, "url");
    const std::string challenge = childText(query, "challenge");
    if (fid.empty() || url.empty() || challenge.empty()) return false;
    // The file id goes into the record's sid field, the same field that carries the session id for
    // TCP.
    http.setsid(fid);
    if (auto desc = engine::childTextIfAny(query, "desc")) http.setdesc(*desc);
    // An unknown kind of form leaves the form type as the record was constructed and does not fail
    // the upload. The room id is read for "muc" alone.
    if (const tagXmlNode* form = Op::XmlGetChildNodeTag(query, "form")) {
        const std::string kind = engine::textOf(form);
        if (kind == "man") {
            http.setformType(kFTFormMan);
        } else if (kind == "chat") {
            http.setformType(kFTFormChat);
        } else if (kind == "muc") {
            http.setformType(kFTFormMuc);
            if (auto room = attr(form, "roomid")) http.setroomID(*room);
        }
    }
    http.sethttpURL(url);
    http.sethttpChallenge(challenge);
    // The status is optional: a missing or unknown word leaves the field as constructed.
    const std::string status = childText(query, "status");
    if (status == "ready") {
        http.setstatus(kFTHttpStatusReady);
    } else if (status == "complete") {
        http.setstatus(kFTHttpStatusComplete);
    }
    // The element's presence alone sets the mark. A `range` with only offset "1024" gives ranged 1
    // and offset 1024, and leaves the length as it was.
    if (const tagXmlNode* range = Op::XmlGetChildNodeTag(query, "range")) {
        http.setranged(1);
        if (auto offset = attr(range, "offset")) http.setoffset(engine::int32Value(*offset));
        if (auto length = attr(range, "length")) http.setlength(engine::int32Value(*length));
    }
    return true;
}

}  // namespace

void IqResultFt_SendFile::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const tagXmlNode* query = resultQuery(iqId, node, userData);
    if (query == nullptr) return;
    auto result = std::make_shared<EIM_FT_HttpUpLoad_Result>();
    // Read when the answer arrives, not when the request was sent. If the setting changes in
    // between, the answer is read by the new type.
    const int connectType = CGlbParam::instance().ConnectType();
    bool ok = false;
    if (connectType == kConnectTypeTcp) {
        result->setconnectType(kConnectTypeTcp);
        // The sub-record is dereferenced unchecked here and in the HTTP branch, so
        // EIM_FT_HttpUpLoad_Result must come with both already created.
        ok = readTcpUpload(query, *result->tcpSendResult());
    } else if (connectType == kConnectTypeHttp || connectType == kConnectTypeHttps) {
        ok = readHttpUpload(query, *result->httpSendResult());
    } else {
        // With any other connect type the answer is dropped and the request stays pending.
        return;
    }
    if (ok) {
        engine::completeDone(iqId, std::move(result));
    } else {
        fail(iqId, node, userData);
    }
}

void Iq_ResultFt_SendFileActive::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = Op::XmlGetChildNodeTag(iq, "query");
    const std::string sid = childText(query, "sid");
    // A result that names no session cannot start the upload: fail it now rather than leave the
    // request to run into its time limit.
    if (sid.empty()) {
        fail(iqId, iq, userData);
        return;
    }
    auto result = std::make_shared<EIM_FT_SendFileActive_Result>();
    result->setsid(sid);
    // The range is optional here; without it offset and length keep the values the record was
    // constructed with.
    if (const tagXmlNode* range = Op::XmlGetChildNodeTag(query, "range")) {
        if (auto offset = attr(range, "offset")) result->setoffset(engine::int32Value(*offset));
        if (auto length = attr(range, "length")) result->setlength(engine::int32Value(*length));
    }
    complete(iqId, std::move(result));
}

void IqResultFt_PollFile::OnResult(int iqId, tagXmlNode* /*iq*/, CEIMLoginInfo* /*userData*/)
{
    complete(iqId, nullptr);
}

void IqResultFt_RecvFile::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const tagXmlNode* query = resultQuery(iqId, node, userData);
    if (query == nullptr) return;
    auto result = std::make_shared<EIM_FT_RequestRecv_Result>();
    const int connectType = CGlbParam::instance().ConnectType();
    result->setconnectType(connectType);
    if (connectType == kConnectTypeTcp) {
        const std::string sid = childText(query, "sid");
        const tagXmlNode* host = Op::XmlGetChildNodeTag(query, "streamhost");
        const auto id = attr(host, "id");
        const auto address = attr(host, "host");
        const auto port = attr(host, "port");
        // Same required parts as for a TCP upload, except that no stamp is needed.
        if (sid.empty() || !id || !address || !port) {
            fail(iqId, node, userData);
            return;
        }
        auto tcp = result->tcpRecvResult();
        tcp->setsid(sid);
        tcp->setfsHostID(*id);
        tcp->setfsHost(*address);
        tcp->setfsPort(engine::int32Value(*port));
        const auto ranged = attr(host, "ranged");
        // Compared as text, not as a number: any value other than exactly "0" gives 1, so "00"
        // does too; an absent attribute gives 0.
        tcp->setranged(ranged && *ranged != "0" ? 1 : 0);
    } else if (connectType == kConnectTypeHttp || connectType == kConnectTypeHttps) {
        // The HTTP parts of a download sit one level deeper than those of an upload, inside
        // `action`.
        const tagXmlNode* action = Op::XmlGetChildNodeTag(query, "action");
        const std::string fid = childText(action, "fid");
        const std::string url = childText(action, "url");
        const std::string timeout = childText(action, "timeout");
        // The time-out must be present but need not be numeric: "abc" passes this check and is
        // stored as 0.
        if (fid.empty() || url.empty() || timeout.empty()) {
            fail(iqId, node, userData);
            return;
        }
        auto http = result->httpRecvResult();
        http->setsid(fid);
        http->seturl(url);
        http->settimeout(engine::int32Value(timeout));
    } else {
        return;
    }
    engine::completeDone(iqId, std::move(result));
}

void IqResultFt_RecvFileActive::OnResult(int iqId, tagXmlNode* /*iq*/, CEIMLoginInfo* /*userData*/)
{
    complete(iqId, nullptr);
}
