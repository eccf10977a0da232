#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ns {
class Object;
}  // namespace ns
class MGTEventService;
class KMPMWebValideToken;
class KMPMWebMyLocation;
class KMPMWebLocationStatus;
class KMPMWebSIMInfo;
class KMPMWebContactList;

// What a management web page asks of the native side, one callback per kind of message. Each
// receives the bridge and the message's body (null when the message has none), lent for the
// call: a delegate that keeps the body keeps its own reference. Every callback is optional;
// the default does nothing, so a message for a callback that a delegate leaves alone is dropped.
class MGTEventServiceDelegate {
public:
    using Body = std::shared_ptr<ns::Object>;

    virtual ~MGTEventServiceDelegate() = default;

    // "common/InvalidToken": a KMPMWebInvalideToken.
    virtual void servicetokenInvalideWithObject(MGTEventService&, const Body&) {}
    // "setNativeTitle": a KMPMWebSetNativeTitle_RT.
    virtual void servicesetNativeTitleWithObject(MGTEventService&, const Body&) {}
    // "gotoNativeMainScreen": a KMPMWebGoToNativeMain_RT.
    virtual void servicegotoNativeMainViewWithObject(MGTEventService&, const Body&) {}
    // "MyLocationRequest": a KMPMWebMyLocation_RT.
    virtual void servicerequsetLocationWithObject(MGTEventService&, const Body&) {}
    // "CancelMyLocationRequest": a KMPMWebCancelMyLocation_RT.
    virtual void servicecancelLocationRequestWithObject(MGTEventService&, const Body&) {}
    // "LocationStatusRequest": a KMPMWebLocationStatus_RT.
    virtual void servicerequestLocationStatusWithObject(MGTEventService&, const Body&) {}
    // "SIMInfoRequest": a KMPMWebSIMInfo_RT.
    virtual void servicerequestSIMInfoWithObject(MGTEventService&, const Body&) {}
    // "contactListRequest": a KMPMWebContactList_RT.
    virtual void servicerequestContactListWithObject(MGTEventService&, const Body&) {}
    // "registerSuccess": a KMPMWebRegisterSuccess_RT.
    virtual void servicedidRegisterOKWithObject(MGTEventService&, const Body&) {}
};

// The bridge between a management web page and the native code. A page's message is the
// base64 text of a JSON envelope of the management protocol; javascriptNotify decodes it and
// hands its body to the delegate callback that the envelope's namespace and type select. The
// class operations build the native side's replies as JavaScript text, "callMGTWeb('…');"
// around the base64 text of a reply envelope, ready to be evaluated in the page.
//
// The application's channel page owns one bridge per page: it hands the bridge each message
// of its page and evaluates the replies in the page.
//
// The bridge has no lock and no thread: javascriptNotify runs on its caller's thread and calls
// the delegate there before it returns. The class operations keep no state and may be called
// from any thread.
class MGTEventService {
public:
    MGTEventService() = default;

    // The delegate is not owned: whoever sets it keeps it alive while it is set (and clears or
    // replaces it before destroying it). Null: messages are dropped.
    MGTEventServiceDelegate* delegate() const { return delegate_; }
    void setDelegate(MGTEventServiceDelegate* delegate) { delegate_ = delegate; }

    // Decodes a page's message and calls the matching callback. Dropped without a trace to the
    // page: text that is not base64 (standard alphabet; white space and "=" are skipped), bytes
    // that are not a JSON object, and a namespace and type (compared exactly, in the given
    // case) that select no callback. A body that is neither an object nor null reaches the
    // callback as no body. The envelope's code is not looked at.
    void javascriptNotify(std::string_view message);

    // "callMGTWeb('<base64 of the JSON text's bytes>');". The base64 text holds neither a quote
    // nor a line break, so the string literal needs no escaping.
    static std::string callMGTWeb(std::string_view json);

    // The replies. Each writes the code in decimal and the body's JSON text into its envelope
    // and returns callMGTWeb of it. Without a body the token reply writes a null body; the
    // other four return nothing.
    static std::optional<std::string> stringWithValideTokenwithCode(const std::shared_ptr<KMPMWebValideToken>& token,
                                                                    std::int32_t code);
    static std::optional<std::string> stringWithLocationwithCode(const std::shared_ptr<KMPMWebMyLocation>& location,
                                                                 std::int32_t code);
    static std::optional<std::string> stringWithLocationStatuswithCode(
        const std::shared_ptr<KMPMWebLocationStatus>& status, std::int32_t code);
    static std::optional<std::string> stringWithSIMInfowithCode(const std::shared_ptr<KMPMWebSIMInfo>& info,
                                                                std::int32_t code);
    static std::optional<std::string> stringWithContactswithCode(const std::shared_ptr<KMPMWebContactList>& contacts,
                                                                 std::int32_t code);

private:
    MGTEventServiceDelegate* delegate_ = nullptr;  // not owned
};
