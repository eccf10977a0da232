// The facade's chat requests: single-chat and room messages with their attachment tokens and
// the location extension.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/GUIEventInfo.h"
#include "EIMOperat/IqProcess.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Clock.h"

namespace {

// Used for attribute values and element text alike. Apply it once to each raw value, and not to
// finished markup such as the location extension, whose tags would be escaped too.
std::string esc(const std::string& text)
{
    return KArith::URLEncode(text);
}

// "%f": fixed notation, six decimals, independent of the process locale's decimal point.
std::string fixed6(double value)
{
    // Ordinary coordinates need far less room: 116.397128 takes ten characters. A huge value would
    // be cut at 63 characters by snprintf, not written past the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", value);
    std::string out(buf);
    for (char& c : out) {
        // snprintf follows the C locale, so the same value can come out as "39,908700"; "%f" adds
        // no digit grouping, so a comma here can be nothing but the decimal point.
        if (c == ',') c = '.';
    }
    return out;
}

// Body text and face flag of a message kind. Kinds without a token (0, 1, 2 and unknown ones)
// carry the text itself; an unknown kind is flagged 1 like the other non-plain kinds.
void bodyFor(std::int32_t face, const std::string& msg, std::string* body, int* flag)
{
    // Both outputs are set in every branch. For the token kinds `msg` is the content of the token,
    // so an image with "abc" becomes "/im:abc/" with flag 1.
    switch (face) {
    case kFaceText: *body = msg; *flag = 0; return;
    case kFaceImage: *body = "/im:" + msg + "/"; *flag = 1; return;
    case kFaceVoice: *body = "/au:" + msg + "/"; *flag = 1; return;
    case kFaceVideo: *body = "/vi:" + msg + "/"; *flag = 1; return;
    // The text of a location message is dropped: the place travels in the extension, and the body
    // element is sent empty.
    case kFaceLocation: body->clear(); *flag = 0; return;
    default: *body = msg; *flag = 1; return;
    }
}

// Steps shared by both sends: the provider default and the extension (location kind only).
std::string extensionFor(std::int32_t face, const std::shared_ptr<CEIMUserLocation>& location)
{
    // A location message without a location record is still sent, just without the extension.
    if (!location) return {};
    // This writes into the caller's own record, and it comes before the kind test, so the default
    // is set for the other kinds too. A provider that is present but empty is left alone.
    if (!location->locationProvider().has_value()) location->setlocationProvider(std::string("0"));
    if (face != kFaceLocation) return {};
    return CEIMProcess::LocationExtension(*location);
}

// What both chat sends need once their own arguments are checked: the engine parts, a fresh
// id number, the body text with its face flag, the location extension and the login record.
struct ChatSend {
    std::shared_ptr<CEventProcess> events;
    std::shared_ptr<CQueue> queue;
    // May be null after a successful prepareSend; both sends then go on with an empty resource or
    // user id.
    std::shared_ptr<CEIMLoginInfo> login;
    int n = 0;
    std::string body;
    // The value of the stanza's "face" attribute, 0 or 1. It is not the message kind, which has
    // more values.
    int flag = 0;
    std::string extension;
};

// Fills `out`; false (nothing consumed) when the engine has no event table or send queue.
bool prepareSend(std::int32_t face, const std::string& text, const std::shared_ptr<CEIMUserLocation>& location,
                 ChatSend& out)
{
    CGlbParam& glb = CGlbParam::instance();
    out.events = glb.EventProcess();
    out.queue = glb.SendQueue();
    // Tested before the next steps, because they use up an id number and may change the caller's
    // location record.
    if (!out.events || !out.queue) return false;
    out.n = IqProcess::NewIqId();
    bodyFor(face, text, &out.body, &out.flag);
    out.extension = extensionFor(face, location);
    out.login = glb.LoginInfo();
    return true;
}

}  // namespace

std::string CEIMProcess::LocationExtension(const CEIMUserLocation& l)
{
    std::int64_t millis = 0;
    // A missing timestamp is sent as 0. The fraction below a millisecond is cut, not rounded:
    // 1700000000.1239 s gives 1700000000123. The integer type keeps std::to_string from adding
    // decimals.
    if (l.timestamp()) millis = static_cast<std::int64_t>(std::trunc(l.timestamp()->timeIntervalSince1970() * 1000.0));
    auto text = [](const std::string& s) { return s.empty() ? std::string() : KArith::URLEncode(s); };
    std::string x = "<x xmlns='tavor:location'><location><type>" + std::to_string(l.locationType()) + "</type><info>";
    x += "<longitude>" + fixed6(l.longitude()) + "</longitude>";
    x += "<latitude>" + fixed6(l.latitude()) + "</latitude>";
    x += "<altitude>" + fixed6(l.altitude()) + "</altitude>";
    x += "<horizontal_accuracy>" + fixed6(l.horizontalAccuracy()) + "</horizontal_accuracy>";
    x += "<vertical_accuracy>" + fixed6(l.verticalAccuracy()) + "</vertical_accuracy>";
    x += "<speed>" + fixed6(l.speed()) + "</speed>";
    x += "<direction>" + fixed6(l.direction()) + "</direction>";
    x += "<timestamp>" + std::to_string(millis) + "</timestamp>";
    // A missing provider gives an empty element here; on the two send paths extensionFor has
    // already replaced it with "0".
    x += "<location_provider>" + text(l.locationProvider().value_or(std::string())) + "</location_provider>";
    x += "<country_code>" + text(l.countryCode()) + "</country_code>";
    x += "<province_code>" + text(l.provinceCode()) + "</province_code>";
    x += "<city_code>" + text(l.cityCode()) + "</city_code>";
    x += "<district_code>" + text(l.districtCode()) + "</district_code>";
    x += "<tel_area_code>" + text(l.telAreaCode()) + "</tel_area_code>";
    x += "<country>" + text(l.country()) + "</country>";
    x += "<province>" + text(l.province()) + "</province>";
    x += "<city>" + text(l.city()) + "</city>";
    x += "<district>" + text(l.district()) + "</district>";
    x += "<street>" + text(l.street()) + "</street>";
    x += "<postal_code>" + text(l.postalCode()) + "</postal_code>";
    x += "<text>" + text(l.text()) + "</text>";
    // Closes the elements opened at the start, after a map part whose picture and address are left
    // empty.
    x += "</info><map><pic></pic><url></url></map></location></x>";
    return x;
}

// The addressee is the record's FromJID. On success the result is the message's id number and not
// kEIMAccepted, so callers must not compare it with kEIMAccepted as they would for a room message;
// a failure gives the error code.
int CEIMProcess::SUC_SendMsglocation(const std::shared_ptr<CEIMSUCMsg>& msg,
                                     const std::shared_ptr<CEIMUserLocation>& location)
{
    return engine::guarded("chat send", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (glb.EIMStatus() < kEIMStatusConnecting) return kEIMWrongState;
        if (!msg || msg->FromJID().empty()) return kEIMMissingArgument;
        ChatSend send;
        if (!prepareSend(msg->Face(), msg->Msg(), location, send)) return kEIMMissingArgument;
        // The resource appended to the addressee is the one of the own login record; without that
        // record the address ends in "/".
        const std::string resource = send.login ? send.login->Resource() : std::string();
        // The address parts are escaped too: a JID or resource holding a quote must not break
        // out of the attribute.
        const std::string stanza = "<message to='" + esc(msg->FromJID()) + "/" + esc(resource) +
                                   "' type='chat' id='" + glb.iqidStr() + std::to_string(send.n) + "'><body face='" +
                                   std::to_string(send.flag) + "'>" + esc(send.body) + "</body>" + send.extension +
                                   "</message>";
        // Recorded before queueing, so that a quick answer finds the event. No IqProcess handler
        // is registered, as this is a message stanza and not an iq.
        send.events->AddEventInfoEventTypeInParamMaxDelayTime(send.n, kEventSUCSendMsg, msg, kMaxDelayChatMessage);
        const int queued = send.queue->AddDataToQueueIqIddataType(stanza, send.n, kBufferTypeSUCMsg);
        // The number returned is the one that follows glb.iqidStr() in the stanza's id, so the
        // caller can relate later events to this message.
        return queued == kEIMAccepted ? send.n : queued;
    });
}

// Unlike the single-chat stanza, this one has no id attribute; the "resp" attribute identifies the
// message instead. The result is that of the queue, so success is kEIMAccepted and the id number
// is not returned.
int CEIMProcess::MUC_SendMsglocation(const std::shared_ptr<CEIMMUCMsg>& msg,
                                     const std::shared_ptr<CEIMUserLocation>& location)
{
    return engine::guarded("chat send", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (glb.EIMStatus() < kEIMStatusConnecting) return kEIMWrongState;
        if (!msg || msg->RoomID().empty()) return kEIMMissingArgument;
        ChatSend send;
        if (!prepareSend(msg->Face(), msg->Msg(), location, send)) return kEIMMissingArgument;
        // User id "u7" and number 42 give "u7_42"; without a login record it is "_42". The number
        // keeps two messages of the same user apart.
        const std::string resp = (send.login ? send.login->UID() : std::string()) + "_" + std::to_string(send.n);
        const std::string stanza = "<message to='" + esc(msg->RoomID()) + "' type='groupchat'><body face='" +
                                   std::to_string(send.flag) + "' resp='" + esc(resp) + "'>" + esc(send.body) +
                                   "</body>" + send.extension + "</message>";
        // The event is filled in by hand because the call used for single chat has no argument for
        // the "resp" text. Start time and maximum delay must therefore be set here as well.
        GUIEventInfo info;
        info.sys_iqID = send.n;
        info.sys_EventType = kEventMUCSendMsg;
        info.sys_tHappendTime = dispatch::clock()->now();
        info.sys_iMaxDelayTime = kMaxDelayChatMessage;
        info.in_pParam = msg;
        info.sys_bDelInParam = true;
        info.sys_bDelOutParam = true;
        // The unescaped text, while the stanza holds the escaped one; the two agree once the XML
        // has been parsed.
        info.tmp_pParam = resp;
        send.events->AddEventInfo(std::move(info));
        return send.queue->AddDataToQueueIqIddataType(stanza, send.n, kBufferTypeMUCMsg);
    });
}
