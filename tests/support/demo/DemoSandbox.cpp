#include "tests/support/demo/DemoSandbox.h"

#include <nlohmann/json.hpp>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "platform/crypto/Digest.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"
#include "tools/IconFont.h"

namespace kvdemo {

DemoSandbox::DemoSandbox(int users, DemoServiceOptions options, std::uint32_t seed)
    : company_(std::make_shared<const DemoCompany>(DemoCompany::make(users, seed))),
      im_(std::make_unique<DemoImService>(company_, std::move(options)))
{
}

DemoSandbox::~DemoSandbox() { im_->detach(); }

void DemoSandbox::attach(const DemoPeers& peers)
{
    if (peers.tcp != nullptr) im_->attach(*peers.tcp, peers.http, peers.files);
    if (peers.mgt != nullptr) attachManagement(*company_, *peers.mgt, peers.mgtBase);
}

namespace {

// The version the client reports as its own; the demo site announces no newer one.
constexpr const char* kDemoClientVersion = "2.1.1";

// The bytes of a zip archive holding `entries` (name, content), deflated; empty when it cannot
// be made. Written through a file of its own in the temporary folder, which goes again.
std::string demoZipBytes(const std::vector<std::pair<std::string, std::string>>& entries)
{
    static std::atomic<int> made{0};
    std::error_code ec;
    const auto file = std::filesystem::temp_directory_path(ec) /
                      ("kovalt-demo-icons-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".zip");
    zipFile zf = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return {};
    bool written = true;
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        written = written &&
                  zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
                  zipWriteInFileInZip(zf, content.data(), unsigned(content.size())) == ZIP_OK &&
                  zipCloseFileInZip(zf) == ZIP_OK;
    }
    written = zipClose(zf, nullptr) == ZIP_OK && written;
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::filesystem::remove(file, ec);
    return written ? bytes : std::string();
}

// The channel's icon archive as the management site hands it out: its two icons (the list's 50
// points square, the panel's 62) drawn from the packaged icon font, named after the channel id.
// Empty when the font or a glyph is missing (the channel then shows the client's default icon).
std::string demoChannelIconArchive(kvicons::IconFont& font, const DemoChannel& channel)
{
    const std::string id = std::to_string(channel.id);
    std::vector<std::pair<std::string, std::string>> entries;
    const std::pair<const char*, double> icons[] = {{"_1.png", 50}, {"_2.png", 62}};
    for (const auto& [suffix, side] : icons) {
        const gfx::Image picture = font.glyphOnRound(channel.iconGlyph, channel.iconColor, {side, side});
        if (picture.isNull()) return {};
        const auto png = picture.pngData();
        entries.emplace_back("wapchannel_" + id + suffix, std::string(png.begin(), png.end()));
    }
    return demoZipBytes(entries);
}

}  // namespace

std::string DemoSandbox::summary() const
{
    const DemoCompany& c = *company_;
    return "Demo company \"" + c.name + "\": " + std::to_string(c.users.size()) + " users, " +
           std::to_string(c.partners.size()) + " partner companies, " + std::to_string(c.rooms.size()) + " rooms.\n" +
           "Log in as \"" + c.demoUser().login + "\" with the password \"" + c.demoUser().password +
           "\" (every user's password is the same; user00003 is another login).\n" +
           "Write to \"" + c.assistant().name + "\", or name it in a room: it answers.\n";
}

void attachManagement(const DemoCompany& company, kvtest::ManagementSite& site, const std::string& base)
{
    for (const DemoUser& u : company.users) {
        site.addAccount({u.login, kvtest::ImServer::sha1Hex(u.password), company.jidOf(u), u.login + "@" + company.code,
                         u.name});
    }
    nlohmann::json list = nlohmann::json::array();
    kvicons::IconFont iconFont;
    const bool haveIcons = iconFont.open(kvicons::iconFontFile());
    for (const DemoChannel& ch : company.channels) {
        const std::string page = base + "channels/" + std::to_string(ch.id) + ".html";
        nlohmann::json entry = {{"channelid", ch.id},
                                {"moduleid", ch.id},
                                {"ver", "1"},
                                {"auth", ch.auth},
                                {"names",
                                 {{{"lang", "chs"}, {"name", ch.nameChs}},
                                  {{"lang", "cht"}, {"name", ch.nameCht}},
                                  {{"lang", "en"}, {"name", ch.name}}}},
                                {"win", "embed"},
                                {"url", site.url(page)}};
        // The icons travel as the channel's archive, downloaded (with the user's token) and
        // unpacked by the client.
        if (const std::string archive = haveIcons ? demoChannelIconArchive(iconFont, ch) : std::string();
            !archive.empty()) {
            const std::string name = "demo_channel_" + std::to_string(ch.id) + ".zip";
            kvtest::MgtSiteReply icons;
            icons.body = archive;
            icons.contentType = "application/zip";
            site.setReply(base + "icons/" + name, icons);
            entry["image"] = {{"ver", "1"},
                              {"filename", name},
                              {"checksum", crypto::md5(archive)},
                              {"download_url", site.url(base + "icons/" + name + "?v=1")}};
        }
        list.push_back(std::move(entry));
        kvtest::MgtSiteReply reply;
        reply.contentType = "text/html; charset=utf-8";
        if (ch.auth == 0) {
            reply.body = "<!DOCTYPE html><html><head><title>" + ch.name + "</title></head><body><p>" + ch.page +
                         "</p></body></html>";
            site.setPublicReply(page, reply);
        } else {
            // On load the page asks the client for the SIM card's details over the bridge; the
            // client's reply (callMGTWeb with the base64 of a JSON envelope) becomes its title.
            reply.body = "<!DOCTYPE html><html><head><title>" + ch.name +
                         "</title><script>\n"
                         "function callMGTWeb(b64) {\n"
                         "  var reply = JSON.parse(atob(b64));\n"
                         "  document.title = reply.type + ' ' + reply.code + ' reqid ' + (reply.body ? reply.body.reqid : '');\n"
                         "}\n"
                         "window.onload = function () {\n"
                         "  var request = {ns: 'kovalt.mobile.mgt.webjs.sim', type: 'SIMInfoRequest', code: 0,"
                         " body: {reqid: 1}};\n"
                         "  window.webkit.messageHandlers.javascriptNotify.postMessage(btoa(JSON.stringify(request)));\n"
                         "};\n"
                         "</script></head><body><p>" +
                         ch.page + "</p></body></html>";
            site.setReply(page, reply);
        }
    }
    // The work-log app's unread counter (app 118), which the client asks for after its login.
    const nlohmann::json apps = {{"appinfo_list", {{{"app_id", 118}, {"msg_unread", 3}}}}};
    site.setReply(base + "common/GetAppInfo.json",
                  kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getappinfo", 0, apps.dump()));
    // Avatars: the picture for the people whose cards carry a photo, "no photo" (301) for the rest.
    std::set<std::string> withPhoto;
    for (const DemoUser& u : company.users) {
        if (u.photo) withPhoto.insert(company.jidOf(u));
    }
    for (const DemoPartner& p : company.partners) {
        for (const DemoUser& u : p.users) {
            if (u.photo) withPhoto.insert(u.uid + "@" + p.id);
        }
    }
    site.setResponder(base + "common/GetUserHeadPic.json", [withPhoto](const kvtest::MgtSiteRequest& request) {
        const nlohmann::json asked = nlohmann::json::parse(request.body, nullptr, false);
        const std::string jid = asked.is_object() && asked.contains("jid") && asked["jid"].is_string()
                                    ? asked["jid"].get<std::string>()
                                    : std::string();
        if (!withPhoto.count(jid))
            return kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getuserheadpic", 301, "null");
        const nlohmann::json photo = {
            {"jid", jid}, {"ver", "1"}, {"photo", {{"photo_w", 70}, {"photo_h", 70}, {"photo", kDemoPhoto}}}};
        return kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getuserheadpic", 0, photo.dump());
    });
    // Feedback is taken; the older client's version poll (no token) finds the running version.
    site.setReply(base + "feedback/UploadFeedbackRequest.json",
                  kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.feedback", "feedback/uploadfeedbackrequest", 0, "{}"));
    site.setPublicReply("/module/MobileChannel/",
                        kvtest::MgtSiteReply::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><mobile-version>"
                                                  "<return>0</return><action>poll</action><os>ipad</os>"
                                                  "<ver>" + std::string(kDemoClientVersion) +
                                                  "</ver><must-upgrade>0</must-upgrade></mobile-version>"));
    const nlohmann::json body = {{"channels_ver", "1"}, {"channel_list", list}};
    site.setReply(base + "channel/GetChannelDetailRequest.json",
                  kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", 0,
                                                 body.dump()));
}

}  // namespace kvdemo
