// Channel and advert lists from the management server: JSON text read into the reply bodies and
// merged into a channel store in a scratch folder, then replaced by an empty list of a new
// version (which deletes the rows and their icon folders). Whatever names the server sends, no
// icon folder may lie outside the channel-image folder, and a file beside it must stay.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPChannel.h"
#include "app/MGTExtension/impl/MGTAdvertisement.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTCoreData.h"
#include "fuzz/QuietLog.h"
#include "fuzz/ScratchFolder.h"

namespace {

MGTCoreData& channelStore()
{
    static MGTCoreData* instance = [] {
        const auto& folder = fuzzsupport::scratchFolder("channel_merge");
        std::ofstream(folder / "keep") << "outside the icon folder";
        auto* s = new MGTCoreData(folder / "MGTCoreData", folder / "images");
        s->setcompanyid("c1");
        return s;
    }();
    return *instance;
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const auto rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::silenceLogOnce();
    const auto parsed = KVJsonParser::objectWithData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed || !parsed->isDictionary()) return 0;
    MGTCoreData& s = channelStore();
    const auto& folder = fuzzsupport::scratchFolder({});
    if (const auto list = std::dynamic_pointer_cast<KMPChannelListDetail>(
            dictionaryTo(parsed->dictionary(), &KMPChannelListDetail::classInfo()))) {
        for (const auto& channel : s.saveChannelInfocompanyid(list, "c1")) {
            if (const auto icons = channel->iconFolder(); icons && !inside(*icons, s.channelImagesDirectory())) std::abort();
            (void)channel->imageOnList();
        }
        s.saveChannelInfocompanyid(std::make_shared<KMPChannelListDetail>(), "c1");
        if (!s.channels("c1").empty()) std::abort();
    }
    if (const auto adverts = std::dynamic_pointer_cast<KMPAdvertImageListDetail>(
            dictionaryTo(parsed->dictionary(), &KMPAdvertImageListDetail::classInfo()))) {
        for (const auto& advert : s.saveAdvertImageInfo(adverts)) (void)advert->image();
        (void)s.advertisementcheckValidData(adverts->display_position(), true);
    }
    if (!std::filesystem::exists(folder / "keep")) std::abort();
    return 0;
}
