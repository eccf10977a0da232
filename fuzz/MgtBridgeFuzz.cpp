// Web-page bridge messages: any text handed to the bridge as a page's message. Whatever reaches
// a callback is copied and written again, and the written body must read back as JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "MgtService/MGTEventService.h"
#include "fuzz/QuietLog.h"
#include "platform/foundation/Object.h"

namespace {

// Each override hands its body to check(), so the delegate judges only that body and not which
// callback the bridge chose; a message that triggers no callback passes.
class CheckingDelegate : public MGTEventServiceDelegate {
public:
    void servicetokenInvalideWithObject(MGTEventService&, const Body& b) override { check(b); }
    void servicesetNativeTitleWithObject(MGTEventService&, const Body& b) override { check(b); }
    void servicegotoNativeMainViewWithObject(MGTEventService&, const Body& b) override { check(b); }
    void servicerequsetLocationWithObject(MGTEventService&, const Body& b) override { check(b); }
    void servicecancelLocationRequestWithObject(MGTEventService&, const Body& b) override { check(b); }
    void servicerequestLocationStatusWithObject(MGTEventService&, const Body& b) override { check(b); }
    void servicerequestSIMInfoWithObject(MGTEventService&, const Body& b) override { check(b); }
    void servicerequestContactListWithObject(MGTEventService&, const Body& b) override { check(b); }
    void servicedidRegisterOKWithObject(MGTEventService&, const Body& b) override { check(b); }

private:
    static void check(const Body& body)
    {
        // A callback without a body is accepted, as there is nothing to copy or write.
        if (!body) return;
        const auto copy = body->copy();
        if (!copy) std::abort();
        // The text is written from the copy, not from the original, so a copy that cannot be
        // written as readable JSON aborts here too.
        if (!KVJsonParser::objectWithData(JSONString(*copy))) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::silenceLogOnce();
    // Declared before the bridge, which is given its address, so it is destroyed after the bridge.
    CheckingDelegate delegate;
    MGTEventService bridge;
    bridge.setDelegate(&delegate);
    // The input has no terminating zero, so its length travels in the view; an empty input is
    // passed on as an empty message.
    bridge.javascriptNotify(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
