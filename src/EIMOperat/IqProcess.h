#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CEIMLoginInfo;
class EIM_EIMServer_Address;
struct tagXmlNode;
namespace ns {
class Object;
}

// The handler of the answer to one iq request (classes named IqResult... implement it).
// Called on the thread that parses the stream, outside the registry's lock.
class EIMIQDelegate {
public:
    virtual ~EIMIQDelegate() = default;
    // `iqId` the request's id number, `node` the answering iq (owned by the reader, valid for
    // the call), `userData` the engine's login record the reader was set up with (may be null).
    virtual void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) = 0;
};

// One registration of the IQ registry.
struct EIM_IQINFO {
    int IqId = -1;
    int IqType = 0;  // kIqTypeOrdinary, or kIqTypeBroadcast (survives Pause)
    bool LoginStep = false;  // an answer of the login exchange: accepted only while it runs
    std::shared_ptr<EIMIQDelegate> IqDelegate;
    // The address the request went to (its "to", unescaped): only an answer from there is
    // taken. Empty for a request to the own server.
    std::string Responder;
};

// The IQ registry: hands out iq id numbers and the id texts that carry them, keeps the answer
// handler of each outstanding id with the address asked, and dispatches inbound iq elements to
// them (or, for pushed sets, by namespace to the router).
//
// An id text is the engine's prefix, the number, "_" and a token of 16 hex digits derived from
// the number and a secret drawn at random at each Open ("pip_12_3f0c9a..."). Numbers run in
// sequence, so the token is what keeps somebody else who can address the client from answering
// a request he did not see: an answer is matched only when its id carries the right token.
// Process-wide storage; every method is static and any thread may call it (one mutex guards
// the list; handlers are called outside it).
class IqProcess {
public:
    static constexpr int kIqTypeBroadcast = 3;
    static constexpr int kIqTypeOrdinary = 4;

    IqProcess() = delete;

    // Counter to 0, fresh empty list, a new secret for the id tokens.
    static void Open();
    // Drops the list; later IqAdd and IqFetchFunc do nothing and find nothing.
    static void Close();
    // Outside states 0 and 2: drops every registration that is not of broadcast type.
    static void Pause();
    // The next id number (1 after Open); atomic.
    [[nodiscard]] static int NewIqId();
    // The token of id number `iqId`: 16 lower-case hex digits. Any thread.
    static std::string IqIdToken(int iqId);
    // The id text of request `iqId`: prefix, number, "_", token (not XML-escaped). Any thread.
    static std::string IqIdText(int iqId);
    // `responder`: the request's "to" when it is not the own server (see EIM_IQINFO).
    static void IqAddIQCallback(int iqId, std::shared_ptr<EIMIQDelegate> handler, std::string responder = {});
    static void IqAddIqTypeIQCallback(int iqId, int iqType, std::shared_ptr<EIMIQDelegate> handler,
                                      std::string responder = {});
    // Registers the answer handler of a login step (ordinary type): the router hands it only
    // answers that arrive while the login exchange runs.
    static void IqAddLoginStepCallback(int iqId, std::shared_ptr<EIMIQDelegate> handler);
    // Removes the first registration of `iqId`; nothing in engine states 1 and 2.
    static void IqDelete(int iqId);
    // The handler of the first registration of `iqId`, or null.
    static std::shared_ptr<EIMIQDelegate> IqFetchFunc(int iqId);
    // The first registration of `iqId`, or nullopt.
    static std::optional<EIM_IQINFO> IqFetchInfo(int iqId);
    // The id number an inbound iq's id attribute names: the engine's prefix, the number, then
    // "_" and that number's token ending the attribute. -1 when it is not such an id (a guessed
    // number without the token included).
    static int IqIdOf(const tagXmlNode* iq);
    // Number of registrations (0 when closed).
    static std::size_t RegistrationCount();

    // The id number in an iq id attribute: the leading digits after the first occurrence of
    // `prefix` (0 when none), or -1 when the prefix is missing or empty.
    static int IqIdNumber(std::string_view idAttribute, std::string_view prefix);

    // Hands an answer (an iq with a type) to the handler registered for its id; anything else is
    // ignored. Who may answer and when is checked by the router before. Parsing thread.
    static void ProcessIqUserData(tagXmlNode* node, CEIMLoginInfo* userData);

    // Completes the pending event `iqId` from an error answer: "item-not-found" gives error 7
    // with the server addresses (and drops the pending stream open); otherwise the error's
    // "code" or -1, with `outParam`.
    static void IqErrorProiqNodeuserdataoutParam(int iqId, tagXmlNode* node, CEIMLoginInfo* userData,
                                                 std::shared_ptr<ns::Object> outParam);

    // The server addresses of a redirect from the `item` children of an `eimserver` element
    // (first, second, ... until one is missing; "proto" tcp/http/https selects the fields).
    static std::shared_ptr<EIM_EIMServer_Address> ReadServerAddress(const tagXmlNode* eimserver);
    // ReadServerAddress for an order that changes where the service connects: only when the
    // stanza came over a validated TLS connection; otherwise null (a warning is logged), so a
    // peer between the client and the server cannot move the client to a server of its own.
    static std::shared_ptr<EIM_EIMServer_Address> ReadTrustedServerAddress(const tagXmlNode* eimserver);
};
