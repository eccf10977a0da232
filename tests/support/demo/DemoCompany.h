#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvdemo {

// The seed every sandbox start uses unless told otherwise: the same company, ids and names at
// each start.
inline constexpr std::uint32_t kDemoSeed = 20261215;
// Every demo user's password (IM and management login alike).
inline constexpr const char* kDemoPassword = "kovalt-demo";
// A small PNG (one pixel), base64, that stands for every photo of the demo company: on the cards
// and as the avatar the management site hands out.
inline constexpr const char* kDemoPhoto =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// One person of the demo company or of a partner company.
struct DemoUser {
    std::string uid;        // "u00042"; the JID is uid + "@" + the company id
    std::string login;      // IM and management login name ("demo" for the first user)
    std::string password;   // plain; the IM login checks SHA-1 digests of it
    std::string name;
    std::string mobile;
    std::string email;
    std::string deptId;
    std::string titleId;
    std::string signature;  // "" for none
    bool photo = false;     // the card carries a photo
};

struct DemoDept {
    std::string id;
    std::string name;
    std::string parentId;   // "" at the top
    int sort = 0;
};

struct DemoTitle {
    std::string id;
    std::string name;
    int sort = 0;
};

// A partner company: a small directory of its own.
struct DemoPartner {
    std::string id;
    std::string code;
    std::string name;
    std::string version;
    std::vector<DemoDept> depts;
    std::vector<DemoTitle> titles;
    std::vector<DemoUser> users;
};

// A user-defined contact group of one owner.
struct DemoContactGroup {
    std::string id;
    std::string name;
    std::vector<std::string> jids;
};

struct DemoRoomMessage {
    std::string fromUid;
    std::string text;
    std::string stamp;      // GMT, "yyyy-MM-ddTHH:mm:ssZ"
    std::string id;         // the id it is delivered with, live and in every replay
};

struct DemoRoom {
    std::string jid;        // "<14-digit creation time><n>@conference.<company id>"
    std::string name;
    std::string creatorUid;
    std::vector<std::string> memberUids;
    std::vector<DemoRoomMessage> history;
};

// A chat kept for a user who was not online: delivered through the offline store at login.
struct DemoOfflineMessage {
    std::string id;
    std::string fromJid;    // bare
    std::string fromName;
    std::string toJid;      // bare
    std::string text;
    std::string stamp;      // GMT, "yyyy-MM-ddTHH:mm:ssZ"
};

// A broadcast waiting in the message store for everyone.
struct DemoBroadcast {
    std::string id;
    std::string fromJid;
    std::string fromName;
    std::string subject;
    std::string text;
    std::string stamp;
    // The recipients its delivery names, of the own company: department ids (a department
    // stands for its sub-departments too) and user ids.
    std::vector<std::string> toDeptIds;
    std::vector<std::string> toUids;
};

// A management channel: a small page of the management site. An `auth` 0 page is served to
// anyone; an `auth` 1 page only with a management token, and its page talks to the client over
// the page bridge.
struct DemoChannel {
    int id = 0;
    std::string name;       // English, also the page's title
    std::string nameChs;    // simplified Chinese
    std::string nameCht;    // traditional Chinese
    // The icon: a glyph of the packaged icon font (its code point) in white on `iconColor`.
    char32_t iconGlyph = 0;
    std::uint32_t iconColor = 0;
    std::string page;       // the page's text
    int auth = 0;
};

// The seeded demo company the sandbox serves: users in departments and titles, each with an IM
// and a management login, some with photos; partner companies; contact groups; rooms with
// history; waiting offline messages and a broadcast; management channels. Made once, read-only
// afterwards (any thread may read it).
class DemoCompany {
public:
    // The company of `users` people (at least 2: the demo login and the assistant) from `seed`.
    static DemoCompany make(int users = 300, std::uint32_t seed = kDemoSeed);

    std::string id = "kovalt";          // company id, the JID domain of its users
    std::string code = "kv";
    std::string name = "Kovalt Demo Ltd.";
    std::string shortName = "Kovalt Demo";
    std::string orgVersion;             // changes with the seed and the size
    std::string partnerListVersion;
    std::vector<DemoDept> depts;
    std::vector<DemoTitle> titles;
    std::vector<DemoUser> users;        // users[0] is the demo login, users[1] the assistant
    std::vector<DemoPartner> partners;
    std::map<std::string, std::vector<DemoContactGroup>> contactGroups;   // by owner's bare JID
    std::string contactGroupVersion = "1";
    std::vector<DemoRoom> rooms;
    std::vector<DemoOfflineMessage> offline;
    std::vector<DemoBroadcast> broadcasts;
    std::vector<DemoChannel> channels;

    const DemoUser& demoUser() const { return users[0]; }
    const DemoUser& assistant() const { return users[1]; }
    std::string jidOf(const DemoUser& user) const { return user.uid + "@" + id; }
    // The rooms' domain: the seeded rooms are "...@conference.<company id>"; the rooms the
    // clients create are named "<yyyyMMddHHmmss>_<SSS>_<uid>@cf.<company id>", the room
    // service's other domain. Both are rooms of this company.
    std::string roomDomain() const { return "conference." + id; }
    std::string createdRoomDomain() const { return "cf." + id; }
    // Whether a bare JID names a room of this company: a non-empty name at one of the two
    // domains.
    bool isRoomJid(const std::string& bareJid) const;

    // The user with this login name, uid or bare JID (own company or partner); null when none.
    const DemoUser* byLogin(const std::string& login) const;
    const DemoUser* byJid(const std::string& bareJid) const;
    // The partner company a bare JID belongs to; null for the own company or nobody.
    const DemoPartner* partnerOf(const std::string& bareJid) const;
    const DemoRoom* room(const std::string& roomJid) const;

    // The organisation document the client downloads ("<org><ts>..</ts><ds>..</ds><us>..</us>
    // </org>"), and the same compressed (zlib) and base64-encoded as the server sends it.
    std::string orgDocument() const;
    std::string compressedOrgDocument() const;

private:
    std::map<std::string, std::size_t> byLogin_;   // login name -> users index
    std::map<std::string, std::size_t> byUid_;     // uid -> users index
};

}  // namespace kvdemo
