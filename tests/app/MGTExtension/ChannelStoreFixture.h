#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPChannel.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTCoreData.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"

namespace mgtstoretest {

// A reply body read from JSON text as the management client reads it.
template <class Body>
std::shared_ptr<Body> body(const std::string& json)
{
    const auto parsed = KVJsonParser::objectWithData(json);
    if (!parsed || !parsed->isDictionary()) return nullptr;
    return std::dynamic_pointer_cast<Body>(dictionaryTo(parsed->dictionary(), &Body::classInfo()));
}

inline std::shared_ptr<KMPChannelListDetail> channelList(const std::string& json)
{
    return body<KMPChannelListDetail>(json);
}

// One channel of a reply: {"channelid":..,"moduleid":id,"ver":ver,"url":url,"image":{...}}.
inline std::string channelJson(int moduleID, const std::string& ver, const std::string& imageVer,
                               const std::string& filename, const std::string& url = "http://app.example/",
                               const std::string& extra = "")
{
    std::string image = R"("image":{"ver":")" + imageVer + R"(","checksum":"0123","download_url":"http://files.example/)" +
                        std::to_string(moduleID) + "?a=1\"";
    if (!filename.empty()) image += R"(,"filename":")" + filename + "\"";
    image += "}";
    return "{\"channelid\":" + std::to_string(moduleID + 1000) + ",\"moduleid\":" + std::to_string(moduleID) +
           ",\"ver\":\"" + ver + "\",\"url\":\"" + url + "\"," + image + extra + "}";
}

inline std::string listJson(const std::string& version, const std::vector<std::string>& channels)
{
    std::string out = R"({"channels_ver":")" + version + R"(","channel_list":[)";
    for (std::size_t i = 0; i < channels.size(); ++i) out += (i ? "," : "") + channels[i];
    return out + "]}";
}

// "id state url file": what a user of the panel sees of a row.
inline std::string describe(const MGTChannel& c)
{
    return c.channel_id().value_or("-") + " " + std::to_string(c.image_download_flag()) + " " + c.url().value_or("-") +
           " " + c.image_filename().value_or("-");
}

inline std::vector<std::string> describe(const std::vector<std::shared_ptr<MGTChannel>>& channels)
{
    std::vector<std::string> out;
    for (const auto& c : channels) out.push_back(describe(*c));
    return out;
}

// A PNG of `side` x `side` pixels: icons of different sizes tell apart where a picture came from.
inline std::vector<std::uint8_t> iconPng(int side)
{
    return gfx::Image::filled(side, side, gfx::Color::blackColor()).pngData();
}

// A store of its own in a temporary folder: "Documents/MGTCoreData" and an icon folder.
class ChannelStoreTest : public ::testing::Test {
public:
    ChannelStoreTest() { reopen(); }

    // A new store object over the same files, as a restart makes it.
    void reopen()
    {
        store_.reset();
        store_ = std::make_shared<MGTCoreData>(storeDirectory(), images());
        store_->setcompanyid("c1");
    }

    std::filesystem::path storeDirectory() const { return dir_ / "Documents" / "MGTCoreData"; }
    std::filesystem::path images() const { return dir_ / "WapChannelImages"; }

    // Makes the icon folder of an archive name with the channel's list and shortcut icons.
    void makeIconFolder(const std::string& archive, const std::string& channelID) const
    {
        const auto folder = images() / std::filesystem::path(archive).stem();
        std::filesystem::create_directories(folder);
        writeFile(folder / ("wapchannel_" + channelID + "_1.png"), iconPng(3));
        writeFile(folder / ("wapchannel_" + channelID + "_2.png"), iconPng(3));
    }

    static void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

    kvtest::TempDir dir_;
    std::shared_ptr<MGTCoreData> store_;
};

}  // namespace mgtstoretest
