/*
 * Builds a made-up company from a seed and a user count, then answers lookups on it and writes its
 * organisation tree as XML. make fills the company in dependency order: departments and titles,
 * users, partners, then the groups, rooms, messages and broadcasts that refer to them, and last
 * the login and uid indexes. The lookups return pointers into the company's own vectors, or null
 * when nothing matches. orgDocument turns the users, titles and departments into XML, and
 * compressedOrgDocument packs that text for sending.
 */
#include "tests/support/demo/DemoCompany.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <stdexcept>

#include "tests/support/imserver/ImXmlScanner.h"

namespace kvdemo {

namespace {

// make picks from these lists by a random number modulo their size, so adding or removing an entry
// changes the people a given seed produces. orgVersion carries just the seed and the count and
// stays the same after such an edit.
constexpr std::array kGivenNames = {"Anna",  "Ben",    "Chloe", "David", "Emma",  "Felix", "Grace", "Henry",
                                    "Iris",  "Jonas",  "Kira",  "Liam",  "Maya",  "Noah",  "Olga",  "Paul",
                                    "Quinn", "Rosa",   "Sam",   "Tara",  "Umar",  "Vera",  "Wen",   "Xavier",
                                    "Yara",  "Zoltan", "Li",    "Mei",   "Hana",  "Ivan"};
constexpr std::array kFamilyNames = {"Adams", "Brown",  "Chen",   "Dubois", "Evans",  "Fischer", "Garcia",
                                     "Haddad", "Ito",   "Jensen", "Kowal",  "Lopez",  "Meyer",   "Nakamura",
                                     "Olsen", "Petrov", "Quist",  "Rossi",  "Sato",   "Tanaka",  "Wang",
                                     "Zhang"};
// Four of the eight entries are empty, so about half of the generated users have no signature.
constexpr std::array kSignatures = {"", "", "In meetings all afternoon", "Working from the harbour office",
                                    "Back on Monday", "", "Ask me about the release", ""};

// One department of the tree: the top level, then sub-departments named under their parent.
struct DeptSeed {
    const char* name;
    int parent;  // index into kDepts, -1 at the top
};
// The position gives the id: index 1 becomes "d02", and Platform with parent 1 gets parentId
// "d02". Inserting an entry in the middle shifts the later ids, the parent indexes and the ids
// written out in make ("d02", "d14").
constexpr std::array kDepts = {
    DeptSeed{"Management", -1}, DeptSeed{"Engineering", -1}, DeptSeed{"Sales", -1},
    DeptSeed{"Marketing", -1},  DeptSeed{"Finance", -1},     DeptSeed{"Operations", -1},
    DeptSeed{"People", -1},     DeptSeed{"Platform", 1},     DeptSeed{"Mobile", 1},
    DeptSeed{"Quality", 1},     DeptSeed{"North", 2},        DeptSeed{"South", 2},
    DeptSeed{"Partners", 2},    DeptSeed{"Service desk", 5},
};
constexpr std::array kTitles = {"Director", "Manager", "Engineer", "Designer", "Analyst",
                                "Consultant", "Accountant", "Assistant"};

// The id doubles as the domain of the partner's JIDs, which is what partnerOf compares; the code
// starts the uids of its users, so "nw" gives "nwu001".
struct PartnerSeed {
    const char* id;
    const char* code;
    const char* name;
};
constexpr std::array kPartners = {PartnerSeed{"northwind", "nw", "Northwind Traders"},
                                  PartnerSeed{"harbour", "hb", "Harbour Logistics"},
                                  PartnerSeed{"bluefield", "bf", "Bluefield Design"}};

// A GMT stamp `minutes` after 2026-12-14 08:00.
std::string stampAt(int minutes)
{
    // Minutes past midnight roll into the next day: 1000 minutes give hour 24, so the stamp reads
    // 2026-12-15T00:40:00Z. The month is fixed, and the offset is expected to be zero or more.
    const int hour = 8 + minutes / 60;
    char buf[32];
    std::snprintf(buf, sizeof buf, "2026-12-%02dT%02d:%02d:00Z", 14 + hour / 24, hour % 24, minutes % 60);
    return buf;
}

// Pads with zeros on the left but never cuts: n 3 at width 2 gives "03", while 100000 at width 5
// keeps its six digits.
std::string padded(const char* prefix, int n, int width)
{
    std::string digits = std::to_string(n);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return prefix + digits;
}

std::string base64(const std::string& bytes)
{
    // Base64 takes four characters for each started group of three bytes, and EVP_EncodeBlock also
    // writes a closing NUL, hence the extra byte. For 4 input bytes the buffer is 9 long and the
    // call returns 8, the length without the NUL, to which the string is then cut.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Starts with a space so that calls can be chained straight after an element name. The value is
// encoded and set in single quotes; the key is written as it is.
std::string attr(const char* key, const std::string& value)
{
    return std::string(" ") + key + "='" + kvtest::ImXmlScanner::encode(value) + "'";
}

}  // namespace

// Everything is derived from the two arguments, with no clock or outside state. The generator is
// shared by the user and partner loops, so one more or one fewer draw anywhere changes every value
// drawn after it.
DemoCompany DemoCompany::make(int userCount, std::uint32_t seed)
{
    DemoCompany c;
    // users[0] and users[1] are overwritten below as the demo login and the assistant, so both
    // must exist.
    userCount = std::max(userCount, 2);
    std::mt19937 random(seed);
    // A plain modulo on mt19937, whose sequence the C++ standard fixes; the results of the
    // standard distributions may differ between libraries. n must not be zero.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };

    for (std::size_t i = 0; i < kDepts.size(); ++i) {
        DemoDept d;
        d.id = padded("d", static_cast<int>(i) + 1, 2);
        d.name = kDepts[i].name;
        d.parentId = kDepts[i].parent < 0 ? "" : padded("d", kDepts[i].parent + 1, 2);
        d.sort = static_cast<int>(i) + 1;
        c.depts.push_back(std::move(d));
    }
    for (std::size_t i = 0; i < kTitles.size(); ++i) c.titles.push_back({padded("t", static_cast<int>(i) + 1, 2), kTitles[i], static_cast<int>(i) + 1});

    for (int i = 0; i < userCount; ++i) {
        DemoUser u;
        u.uid = padded("u", i + 1, 5);
        u.login = i == 0 ? "demo" : padded("user", i + 1, 5);
        u.password = kDemoPassword;
        const char* given = kGivenNames[pick(kGivenNames.size())];
        const char* family = kFamilyNames[pick(kFamilyNames.size())];
        u.name = std::string(given) + " " + family;
        // The remainder is below 100000000, so it fits an int and has at most eight digits;
        // padding keeps all numbers the same length.
        u.mobile = padded("+4915", static_cast<int>(random() % 100000000), 8);
        u.email = u.login + "@demo.kovalt.example";
        u.deptId = c.depts[pick(c.depts.size())].id;
        u.titleId = c.titles[pick(c.titles.size())].id;
        u.signature = kSignatures[pick(kSignatures.size())];
        // Gives a photo to indexes 2, 7, 12 and so on; the first two users get theirs below.
        u.photo = i % 5 == 2;
        c.users.push_back(std::move(u));
    }
    // Fixed faces: the demo login and the assistant everyone can talk to.
    c.users[0].name = "Dana Demo";
    // "d02" is Engineering. These overrides come after the loop, so the fixed users still use up
    // their random draws and the others do not depend on them.
    c.users[0].deptId = "d02";
    c.users[0].photo = true;
    c.users[1].login = "assistant";
    c.users[1].name = "Kovalt Assistant";
    // "d14" is the Service desk and "t08" is Assistant, the last entries of their tables.
    c.users[1].deptId = "d14";
    c.users[1].titleId = "t08";
    c.users[1].signature = "Always here: say hello";
    c.users[1].photo = true;
    // "demo2": the document's counts are member counts since this form; a data folder holding an
    // earlier form downloads it again.
    c.orgVersion = "demo2-" + std::to_string(seed) + "-" + std::to_string(userCount);

    for (const PartnerSeed& seedPartner : kPartners) {
        DemoPartner p;
        p.id = seedPartner.id;
        p.code = seedPartner.code;
        p.name = seedPartner.name;
        p.version = "1";
        p.depts = {{p.id + "-d1", "Head office", "", 1}, {p.id + "-d2", "Projects", p.id + "-d1", 2}};
        p.titles = {{p.id + "-t1", "Partner manager", 1}, {p.id + "-t2", "Specialist", 2}};
        for (int i = 0; i < 6; ++i) {
            DemoUser u;
            u.uid = padded((p.code + "u").c_str(), i + 1, 3);
            u.login = u.uid;
            u.password = kDemoPassword;
            u.name = std::string(kGivenNames[pick(kGivenNames.size())]) + " " + kFamilyNames[pick(kFamilyNames.size())];
            u.mobile = padded("+4930", static_cast<int>(random() % 100000000), 8);
            // Users alternate between the two departments, and the title follows the same index:
            // the first, third and fifth are partner managers at the head office, the others
            // specialists in projects.
            u.deptId = p.depts[static_cast<std::size_t>(i % 2)].id;
            u.titleId = p.titles[static_cast<std::size_t>(i % 2)].id;
            p.users.push_back(std::move(u));
        }
        c.partners.push_back(std::move(p));
    }
    c.partnerListVersion = "demo-partners-1";

    // An index past the end falls back to the last user, so a small company still builds. With two
    // users, jid(5) is the assistant, and the lists below may then name the same person more than
    // once.
    const auto jid = [&](std::size_t i) { return c.jidOf(c.users[std::min(i, c.users.size() - 1)]); };
    const std::string demoJid = jid(0);
    // The second group includes a partner's user, so the partners must be filled before this
    // point.
    c.contactGroups[demoJid] = {
        {"g1", "Project Falcon", {jid(1), jid(2), jid(3), jid(4)}},
        {"g2", "Lunch", {jid(5), jid(6), c.partners[0].users[0].uid + "@" + c.partners[0].id}},
    };

    const auto member = [&](std::size_t i) { return c.users[std::min(i, c.users.size() - 1)].uid; };
    c.rooms = {
        {"202612010900001@" + c.roomDomain(), "Design review", member(0), {member(0), member(1), member(2), member(3)}, {}},
        {"202612020930002@" + c.roomDomain(), "Release 3.0", member(2), {member(0), member(1), member(2), member(4), member(5)}, {}},
        {"202612031000003@" + c.roomDomain(), "Lunch club", member(5), {member(1), member(5), member(6)}, {}},
    };
    const std::array roomLines = {"Morning all", "The mock-ups are in the shared folder", "Looks good to me",
                                  "Can we move the review to Thursday?", "Agreed"};
    for (std::size_t r = 0; r < c.rooms.size(); ++r) {
        DemoRoom& room = c.rooms[r];
        for (std::size_t m = 0; m < roomLines.size(); ++m) {
            // Senders rotate through the members, starting one further along in each room: in the
            // first room, with four members, the fifth line comes from the first member again.
            // Rooms start an hour apart with lines seven minutes apart, so the second room runs
            // from 09:00 to 09:28. The room's JID in the id keeps ids distinct across rooms.
            room.history.push_back({room.memberUids[(m + r) % room.memberUids.size()], roomLines[m],
                                    stampAt(static_cast<int>(r * 60 + m * 7)),
                                    "h" + std::to_string(m + 1) + "-" + room.jid});
        }
    }

    c.offline = {
        {"off-1", jid(3), c.users[std::min<std::size_t>(3, c.users.size() - 1)].name, demoJid,
         "Did you see the new room for the release?", stampAt(30)},
        {"off-2", jid(4), c.users[std::min<std::size_t>(4, c.users.size() - 1)].name, demoJid,
         "Lunch at twelve?", stampAt(45)},
    };
    // To every top-level department: everyone.
    std::vector<std::string> topDepts;
    for (const DemoDept& d : c.depts) {
        if (d.parentId.empty()) topDepts.push_back(d.id);
    }
    c.broadcasts = {{"bc-1", jid(1), c.assistant().name, "Welcome to the sandbox",
                     "Everything here runs on this machine. Say hello to the assistant.", stampAt(5), topDepts, {}}};
    // Icons: a newspaper, a book, cutlery and a SIM card.
    c.channels = {{1, "News", "新闻", "新聞", 0xeb81, 0xe8710a, "The sandbox opened today."},
                  {2, "Handbook", "员工手册", "員工手冊", 0xea19, 0x2e7d32, "How we work: chat first, meet second."},
                  {3, "Canteen", "食堂", "食堂", 0xe56c, 0xc62828, "Monday: soup. Tuesday: curry."},
                  {4, "SIM card", "SIM 卡", "SIM 卡", 0xe32b, 0x5e35b1, "Asks the client for the SIM card's details.",
                   1}};

    // Runs after the fixed logins are set, so the assistant is found as "assistant" and not under
    // its generated login. The maps hold positions in users, not pointers, which stay right when
    // the company is copied or moved but not if users is reordered. Partner users are not indexed.
    for (std::size_t i = 0; i < c.users.size(); ++i) {
        c.byLogin_[c.users[i].login] = i;
        c.byUid_[c.users[i].uid] = i;
    }
    return c;
}

const DemoUser* DemoCompany::byLogin(const std::string& login) const
{
    const auto it = byLogin_.find(login);
    return it == byLogin_.end() ? nullptr : &users[it->second];
}

// A uid is looked up in the company its domain names: through the index for this company, by a
// scan for a partner. An address without '@', or with a resource after the domain, gives null.
const DemoUser* DemoCompany::byJid(const std::string& bareJid) const
{
    const auto at = bareJid.find('@');
    if (at == std::string::npos) return nullptr;
    const std::string uid = bareJid.substr(0, at);
    const std::string domain = bareJid.substr(at + 1);
    if (domain == id) {
        const auto it = byUid_.find(uid);
        return it == byUid_.end() ? nullptr : &users[it->second];
    }
    if (const DemoPartner* partner = partnerOf(bareJid)) {
        for (const DemoUser& u : partner->users) {
            if (u.uid == uid) return &u;
        }
    }
    return nullptr;
}

const DemoPartner* DemoCompany::partnerOf(const std::string& bareJid) const
{
    const auto at = bareJid.find('@');
    // Accepts a bare domain as well as a full address, since text without '@' is taken as the
    // domain itself.
    const std::string domain = at == std::string::npos ? bareJid : bareJid.substr(at + 1);
    for (const DemoPartner& p : partners) {
        if (p.id == domain) return &p;
    }
    return nullptr;
}

// Judges the form and the domain alone; room may still return null for an address accepted here.
// An empty room name or a resource part is refused.
bool DemoCompany::isRoomJid(const std::string& bareJid) const
{
    const auto at = bareJid.find('@');
    if (at == std::string::npos || at == 0 || bareJid.find('/') != std::string::npos) return false;
    const std::string domain = bareJid.substr(at + 1);
    return domain == roomDomain() || domain == createdRoomDomain();
}

const DemoRoom* DemoCompany::room(const std::string& roomJid) const
{
    for (const DemoRoom& r : rooms) {
        if (r.jid == roomJid) return &r;
    }
    return nullptr;
}

// Writes titles, then the department tree, then users, who point to both by id. Partners are left
// out, as are the users' passwords, email addresses, signatures and photos.
std::string DemoCompany::orgDocument() const
{
    // A title's and a department's "s" is the number of their members (a department's direct
    // ones); their order is their place in the document.
    std::map<std::string, int> titleMembers;
    std::map<std::string, int> deptMembers;
    for (const DemoUser& u : users) {
        ++titleMembers[u.titleId];
        ++deptMembers[u.deptId];
    }
    std::string out = "<org><ts>";
    // Looking up a title nobody holds adds a zero to the map, so its count is written as "0";
    // departments work the same way.
    for (const DemoTitle& t : titles) out += "<t" + attr("i", t.id) + attr("n", t.name) + attr("s", std::to_string(titleMembers[t.id])) + "/>";
    out += "</ts><ds>";
    // Departments nest: each is written with its children inside it.
    const auto writeDept = [&](const auto& self, const DemoDept& d) -> void {
        out += "<d" + attr("i", d.id) + attr("n", d.name) + attr("s", std::to_string(deptMembers[d.id])) + ">";
        for (const DemoDept& child : depts) {
            if (child.parentId == d.id) self(self, child);
        }
        out += "</d>";
    };
    for (const DemoDept& d : depts) {
        if (d.parentId.empty()) writeDept(writeDept, d);
    }
    out += "</ds><us>";
    for (const DemoUser& u : users) {
        out += "<u" + attr("i", u.uid) + attr("a", u.login) + attr("n", u.name) + attr("m", u.mobile) +
               attr("d", u.deptId) + attr("t", u.titleId) + "/>";
    }
    return out + "</us></org>";
}

std::string DemoCompany::compressedOrgDocument() const
{
    const std::string document = orgDocument();
    // compressBound gives the largest size the result can take. compress2 reads size as the room
    // available and replaces it with the length written, so the buffer must be cut to it before
    // encoding.
    uLongf size = compressBound(static_cast<uLong>(document.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(document.data()),
                  static_cast<uLong>(document.size()), 6) != Z_OK) {
        throw std::runtime_error("DemoCompany: cannot compress the organisation");
    }
    packed.resize(size);
    // The receiver has to undo the steps in reverse: base64 first, then zlib, whose stream has its
    // own header rather than gzip's.
    return base64(packed);
}

}  // namespace kvdemo
