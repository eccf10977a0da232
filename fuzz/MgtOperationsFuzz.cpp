// The management reply bodies through what the operations do with them: the first byte picks
// the operation (app counters, user card, server time, configuration, adverts, channels,
// permission, recommendation, the avatar into the service's folder or into the caller's), the
// rest is the body of the server's reply, decoded as the HTTP layer decodes a reply and handed
// to the operation's reply handler (the request itself waits in the held queue and never goes
// out). One service over a Documents folder of the harness serves every input (its encrypted
// database is opened once); the photo folders are emptied after each input. Whatever the reply,
// the caller is answered exactly once, and a photo it names lies in the folder it was written to.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "KMOObject/KMOMgtPub.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "MgtService/ServiceTask.h"
#include "MgtService/ServiceTaskQueue.h"
#include "NetDriver/HttpService.h"
#include "NetDriver/HttpTransportCode.h"
#include "fuzz/QuietLog.h"
#include "fuzz/ScratchFolder.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpResponse.h"

namespace {

const std::filesystem::path& scratch() { return fuzzsupport::scratchFolder("mgt"); }

// The photo of the answer lies inside `folder`, or there is none.
void checkPhoto(const std::shared_ptr<MGTHttpRespose>& response, const std::filesystem::path& folder)
{
    if (!response) return;
    const auto photo = response->outParam().objectAs<KMOMgtPubUserPhoto>();
    if (!photo || !photo->photoFilePath()) return;
    const auto file = std::filesystem::path(*photo->photoFilePath()).lexically_normal();
    if (file.parent_path() != folder.lexically_normal()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    fuzzsupport::silenceLogOnce();
    static const bool mainThread = [] {
        dispatch::setMainThread();
        return true;
    }();
    (void)mainThread;
    const std::filesystem::path callerFolder = scratch() / "Photos";
    static const std::shared_ptr<MGTService> service = [] {
        auto made = std::make_shared<MGTService>(scratch() / "Documents", std::nullopt);
        auto user = std::make_shared<MGTUser>(std::optional<std::string>("alice@c1"));
        user->setServiceSite("http://127.0.0.1:9/");
        user->setLoginName("alice");
        made->setUser(user);
        made->taskQueue()->setHeld(true);
        return made;
    }();
    service->setStatus(MGTService::kLoggedIn);
    {
        int answers = 0;
        std::shared_ptr<MGTHttpRespose> answer;
        const MGTBlock block = [&](int, const std::shared_ptr<MGTHttpRespose>& response) {
            ++answers;
            answer = response;
        };
        const int operation = data[0] % 10;
        std::filesystem::path photoFolder = service->userPhotoFolder();
        switch (operation) {
        case 0: (void)service->appInfoWithIDsusingBlock({"a1", "a2"}, block); break;
        case 1: (void)service->vCardWithJIDusingBlock("bob@c1", block); break;
        case 2: (void)service->serverTimeusingBlock(nullptr, block); break;
        case 3: (void)service->configWithVersionusingBlock("1", block); break;
        case 4:
            (void)service->advertWithScreenTypedisplayPositionversionadvertIDsusingBlock("pad", 1, "1", {ns::Value(1)},
                                                                                         block);
            break;
        case 5: (void)service->channelDetailWithScreenTypechannelVersionchannelIDsusingBlock("pad", "1", {}, block); break;
        case 6: (void)service->permUsingBlock(block); break;
        case 7: (void)service->recommendWithPhoneNumberusingBlock("13800000000", block); break;
        case 8: (void)service->avatarWithJIDdataFromNetusingBlock("bob@c1", true, block); break;
        default:
            photoFolder = callerFolder;
            (void)service->avatarWithJIDrelativePathusingBlock("bob@c1", callerFolder.string(), block);
            break;
        }
        const auto task = service->taskQueue()->firstObject();
        if (!task || !task->block()) std::abort();
        task->setMayRenew(false);  // a refused token is answered, not renewed over the network

        // The reply as the HTTP layer hands it on.
        net::HttpResponse reply;
        reply.status = 200;
        reply.headers.set("Content-Type", "application/json; charset=utf-8");
        reply.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        std::optional<ns::Value> json;
        int code = kHttpReplyRead;
        if (!reply.body.empty()) {
            json = HttpService::jsonOfReply(reply);
            if (!json) code = kHttpReplyNotJson;
        }
        task->block()(code, std::move(json));
        (void)dispatch::drainMain();
        if (answers != 1) std::abort();
        checkPhoto(answer, photoFolder);
        service->taskQueue()->removeAllRequests();
    }
    std::error_code ec;
    std::filesystem::remove_all(service->userPhotoFolder(), ec);
    std::filesystem::remove_all(callerFolder, ec);
    return 0;
}
