// The facade's contact-card requests: fetching anyone's vCard and replacing or removing the
// user's own photo.
#include <cstdint>
#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqResultDeleteVCardPhote.h"
#include "EIMOperat/IqResultGetvCard.h"
#include "EIMOperat/IqResultUpdateVCardPhote.h"
#include "PubArith/KArith.h"

namespace {


}  // namespace

// The JID is used in two forms: unescaped as the recipient and for the answer handler, escaped
// inside the stanza. The request goes through queueIqRequestTo because the "to" is the contact and
// not the server, so the answer is expected from that address. The event carries no request
// record.
int CEIMProcess::GetvCarduserPhoto(const std::string& jid, bool withPhoto)
{
    return engine::guarded("vCard fetch", [&]() -> int {
        // queueRequest tests the state again, but testing it here as well gives kEIMWrongState
        // precedence over a missing argument.
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (jid.empty()) return kEIMMissingArgument;
        return engine::queueIqRequestTo(jid, kEventGetvCard, nullptr, std::make_shared<IqResultGetvCard>(jid),
                                      [&](const engine::IqAddress& a) {
                                          return "<iq type='get' from='" + a.from + "' to='" + KArith::URLEncode(jid) +
                                                 "' id='" + a.id + "'><vCard xmlns='vcard-temp' photo='" +
                                                 (withPhoto ? "1" : "0") + "'/></iq>";
                                      });
    });
}

// The picture must already be base64 text, and the type is just the part after "image/": "png" is
// sent as "image/png". All three parameters are strings, so the compiler does not notice swapped
// arguments.
int CEIMProcess::updateUserVCardPhototypephotoPath(const std::string& base64, const std::string& type,
                                                   const std::string& photoPath)
{
    return engine::guarded("vCard photo update", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (base64.empty()) return kEIMMissingArgument;
        // The photo path is not sent to the server. It is kept as the request record of the
        // pending event, through which the delegate gets it back with the outcome.
        return engine::queueIqRequest(kEventUpdateVCardPhoto, EIM_StringRecord::make(photoPath),
                                      std::make_shared<IqResultUpdateVCardPhote>(), [&](const engine::IqAddress& a) {
                                          // There is no "from" or "to": by the XMPP rules, an iq
                                          // without an addressee is handled by the server for the
                                          // sender's own account, which is the card meant here.
                                          return "<iq type='set' id='" + a.id +
                                                 "'><vCard xmlns='vcard-temp'><PHOTO><TYPE>image/" +
                                                 KArith::URLEncode(type) + "</TYPE><BINVAL>" +
                                                 KArith::URLEncode(base64) + "</BINVAL></PHOTO></vCard></iq>";
                                      });
    });
}

// There is no argument to check, so the state test inside queueIqRequest is enough. The empty
// PHOTO element, in place of the one with TYPE and BINVAL that an update sends, expresses the
// removal.
int CEIMProcess::deleteUserVCardPhoto()
{
    return engine::guarded("vCard photo removal", [&] {
        return engine::queueIqRequest(kEventDeleteVCardPhoto, nullptr, std::make_shared<IqResultDeleteVCardPhote>(),
                                      [&](const engine::IqAddress& a) {
                                          return "<iq type='set' id='" + a.id +
                                                 "'><vCard xmlns='vcard-temp'><PHOTO/></vCard></iq>";
                                      });
    });
}
