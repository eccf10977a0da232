#include "tests/support/demo/DemoSandbox.h"

#include <nlohmann/json.hpp>

#include <set>

#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"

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
    for (const DemoChannel& ch : company.channels) {
        const std::string page = base + "channels/" + std::to_string(ch.id) + ".html";
        list.push_back({{"channelid", ch.id},
                        {"moduleid", ch.id},
                        {"ver", "1"},
                        {"auth", ch.auth},
                        {"names",
                         {{{"lang", "chs"}, {"name", ch.nameChs}},
                          {{"lang", "cht"}, {"name", ch.nameCht}},
                          {{"lang", "en"}, {"name", ch.name}}}},
                        {"win", "embed"},
                        {"url", site.url(page)}});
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
