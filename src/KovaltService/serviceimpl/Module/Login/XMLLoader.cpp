/*
 * Keeps the login history as a libxml2 tree in memory and mirrors it to one XML file. The
 * constructor parses the file or makes a new document; loadLoginList turns the `user` elements
 * into records, and the changing methods find an element through userElement, edit the tree and
 * call writeDocument. The held document is the shared state, so a null one turns every history
 * operation into a no-op. Text passes through setText on the way in and xmlLoaderTextOf on the way
 * out, which keep escaping and libxml2's memory rules in one place.
 */
#include "KovaltService/serviceimpl/Module/Login/XMLLoader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstring>
#include <span>

#include "DatabaseMan/DBDateConvert.h"
#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlErrorLog.h"
#include "platform/foundation/FileManager.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The type is tested first because libxml2 names other kinds of node too: a text node is called
// "text" and would match an element of that name.
bool named(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Accepts a null parent and then returns null, so lookups can be nested, as in
// firstChild(userElement(account), "res"), with one null test at the end.
xmlNode* firstChild(xmlNode* parent, const char* name)
{
    for (xmlNode* c = parent ? parent->children : nullptr; c != nullptr; c = c->next)
        if (named(c, name)) return c;
    return nullptr;
}

// libxml2 hands back an allocated copy, which must be released with xmlFree after it is copied
// into the string. Null content reads as empty text.
std::string xmlLoaderTextOf(const xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

// A missing attribute and an empty one both give "", so callers can't tell them apart.
std::string attrOf(xmlNode* node, const char* name)
{
    xmlChar* v = xmlGetProp(node, X(name));
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

// Replaces the element's content by `text` (escaped by libxml2).
void setText(xmlNode* node, const std::string& text)
{
    // xmlNodeSetContent reads entity references in its input, so raw text such as "a&b" must first
    // become "a&amp;b"; without this step a name or path with "&" would not be stored as given.
    xmlChar* escaped = xmlEncodeSpecialChars(node->doc, X(text.c_str()));
    xmlNodeSetContent(node, escaped);
    xmlFree(escaped);
}

void setChildText(xmlNode* user, const char* name, const std::string& text)
{
    xmlNode* child = firstChild(user, name);
    // The child is made without content, as xmlNewChild would also read entity references in it;
    // setText then fills it with escaped text.
    if (child == nullptr) child = xmlNewChild(user, nullptr, X(name), nullptr);
    setText(child, text);
}

// The inverse of readAddress. A record with no server set, an empty host and port 0, is written as
// ":0" and reads back as the same two values.
std::string address(const std::string& host, std::int32_t port) { return host + ":" + std::to_string(port); }

// "host:port" read as the text before the first ":" and the number after it.
void readAddress(const std::string& text, std::string& host, std::int32_t& port)
{
    // "host:5222" gives "host" and 5222. Without a colon, find returns npos, so the whole text
    // becomes the host and the port stays 0; a port that is not a number also leaves 0, because
    // from_chars doesn't touch its output on failure.
    const auto colon = text.find(':');
    host = text.substr(0, colon);
    port = 0;
    if (colon != std::string::npos)
        (void)std::from_chars(text.data() + colon + 1, text.data() + text.size(), port);
}

// Reads the leading number and ignores what follows: "12ab" gives 12. Text that doesn't start with
// a number, or one out of range, gives 0.
std::int32_t toInt(const std::string& text)
{
    std::int32_t v = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// The children a user element holds, in the file's order, with the record's value of each.
struct UserChild {
    const char* name;
    // Null marks the child that holds a list of elements instead of text; it must be tested before
    // the call, as both loops in appendLoginInfo do.
    std::string (*value)(const CEIMLoginInfo&);
};
const UserChild kUserChildren[] = {
    {"res", [](const CEIMLoginInfo& i) { return std::to_string(i.LastLoginResult()); }},
    {"name", [](const CEIMLoginInfo& i) { return i.Name(); }},
    {"pswd", [](const CEIMLoginInfo&) { return std::string(); }},  // never stored in clear
    {"photo", [](const CEIMLoginInfo& i) { return i.UserPhotoFilePath(); }},
    {"time", [](const CEIMLoginInfo& i) { return LocalDateToUTC(i.LastTime()).value_or(""); }},
    {"LoginNames", nullptr},
    {"es-http", [](const CEIMLoginInfo& i) { return address(i.Http_ServerHost(), i.Http_ServerPort()); }},
    {"es-tcp", [](const CEIMLoginInfo& i) { return address(i.Tcp_ServerHost(), i.Tcp_ServerPort()); }},
    {"mgt-wap", [](const CEIMLoginInfo& i) { return i.MgtWapAddress(); }},
    {"mgt-web", [](const CEIMLoginInfo& i) { return i.MgtWebAddress(); }},
};

void addLoginName(xmlNode* loginNames, const std::string& loginName)
{
    xmlNode* n = xmlNewChild(loginNames, nullptr, X("LoginName"), nullptr);
    setText(n, loginName);
}

}  // namespace

XMLLoader::XMLLoader() : XMLLoader(KSApplicationDirectory(true) / "li.xml") {}

XMLLoader::XMLLoader(std::filesystem::path liPath) : liPath_(std::move(liPath))
{
    // Selects the overload of exists that reports errors through `ec` instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(liPath_, ec)) {
        ns::Bytes bytes;
        // A file that does not parse is told to the debug log once, not to the standard error
        // stream (XmlErrorLog.h).
        XmlErrorLog errors("login history");
        const XmlErrorScope errorScope(errors);
        // Dropping whitespace-only nodes lets the formatted dump in writeDocument indent the tree
        // afresh, since libxml2 doesn't indent around text nodes. XML_PARSE_NONET keeps the parser
        // from fetching anything over the network.
        if (!ns::FileManager::readFile(liPath_, bytes))
            loginInfoDoc_ = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                          nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        // Returns even when reading or parsing failed. The document then stays null and
        // writeDocument refuses to write, so the existing file is not replaced by an empty
        // history.
        return;
    }
    loginInfoDoc_ = xmlNewDoc(X("1.0"));
    xmlNode* root = xmlNewNode(nullptr, X("LoginInfo"));
    xmlNewProp(root, X("ver"), X("1.0"));
    // From here the document owns the root, so freeing the document frees the whole tree.
    xmlDocSetRootElement(loginInfoDoc_, root);
    (void)writeDocument();
}

XMLLoader::~XMLLoader()
{
    if (loginInfoDoc_ != nullptr) xmlFreeDoc(loginInfoDoc_);
}

// Returns the first `user` element whose account matches exactly, or null when there is no
// document, the root has another name or nothing matches. The node belongs to the document and
// must not be used after removeLoginInfo frees it.
xmlNode* XMLLoader::userElement(const std::string& account) const
{
    xmlNode* root = loginInfoDoc_ ? xmlDocGetRootElement(loginInfoDoc_) : nullptr;
    if (root == nullptr || !named(root, "LoginInfo")) return nullptr;
    for (xmlNode* c = root->children; c != nullptr; c = c->next)
        if (named(c, "user") && attrOf(c, "account") == account) return c;
    return nullptr;
}

// Clearing the passwords changes the held tree as well as the file, so a loadLoginList after the
// first write finds no password and sets an empty hash. Callers ignore the result: when writing
// fails, the change stays in memory and goes out with the next write that succeeds.
bool XMLLoader::writeDocument()
{
    if (loginInfoDoc_ == nullptr) return false;
    // No password is kept in clear: drop any an older file still held.
    if (xmlNode* root = xmlDocGetRootElement(loginInfoDoc_))
        for (xmlNode* u = root->children; u != nullptr; u = u->next)
            if (named(u, "user"))
                if (xmlNode* p = firstChild(u, "pswd")) xmlNodeSetContent(p, nullptr);
    // libxml2 allocates this buffer and leaves it null on failure; it is released with xmlFree
    // once the file has been written.
    xmlChar* mem = nullptr;
    int size = 0;
    XmlErrorLog errors("login history");
    const XmlErrorScope errorScope(errors);
    xmlDocDumpFormatMemoryEnc(loginInfoDoc_, &mem, &size, "UTF-8", 1);
    if (mem == nullptr) return false;
    const auto ec = ns::FileManager::writeFileAtomically(
        liPath_, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(mem), static_cast<std::size_t>(size)));
    xmlFree(mem);
    return !ec;
}

// Builds new records on each call, in the file's order, so changing a record doesn't change the
// document. A child element that is missing leaves the record's default value in place, except for
// the password, which is then set to empty.
std::shared_ptr<CEIMList> XMLLoader::loadLoginList()
{
    auto list = std::make_shared<CEIMList>();
    xmlNode* root = loginInfoDoc_ ? xmlDocGetRootElement(loginInfoDoc_) : nullptr;
    if (root == nullptr || !named(root, "LoginInfo")) return list;
    for (xmlNode* u = root->children; u != nullptr; u = u->next) {
        if (!named(u, "user")) continue;
        auto info = std::make_shared<CEIMLoginInfo>();
        info->setAccount(attrOf(u, "account"));
        info->setJID(attrOf(u, "jid"));
        if (xmlNode* n = firstChild(u, "res")) info->setLastLoginResult(static_cast<std::int16_t>(toInt(xmlLoaderTextOf(n))));
        const std::string pswd = firstChild(u, "pswd") ? xmlLoaderTextOf(firstChild(u, "pswd")) : std::string();
        info->setPswd(pswd);
        info->setPswd_Hash(pswd.empty() ? std::string() : KArith::ComputeSHA(pswd));
        info->setSavePswd(pswd.empty());
        if (xmlNode* n = firstChild(u, "name")) info->setName(xmlLoaderTextOf(n));
        if (xmlNode* n = firstChild(u, "photo")) info->setUserPhotoFilePath(xmlLoaderTextOf(n));
        // The file holds UTC and the record local time; the "time" entry of kUserChildren converts
        // the other way.
        if (xmlNode* n = firstChild(u, "time")) info->setLastTime(UTCToLocalDate(xmlLoaderTextOf(n)));
        std::string host;
        std::int32_t port = 0;
        if (xmlNode* n = firstChild(u, "es-http")) {
            readAddress(xmlLoaderTextOf(n), host, port);
            info->setHttp_ServerHost(host);
            info->setHttp_ServerPort(port);
        }
        if (xmlNode* n = firstChild(u, "es-tcp")) {
            readAddress(xmlLoaderTextOf(n), host, port);
            info->setTcp_ServerHost(host);
            info->setTcp_ServerPort(port);
        }
        if (xmlNode* n = firstChild(u, "mgt-wap")) info->setMgtWapAddress(xmlLoaderTextOf(n));
        if (xmlNode* n = firstChild(u, "mgt-web")) info->setMgtWebAddress(xmlLoaderTextOf(n));
        // Each name overwrites the one before, so the last in the file wins: with "a" and then "b"
        // the record gets "b". appendLoginInfo adds an unknown name at the end, which makes the
        // newest added name the one loaded.
        for (xmlNode* n = firstChild(firstChild(u, "LoginNames"), "LoginName"); n != nullptr; n = n->next)
            if (named(n, "LoginName")) info->setLoginName(xmlLoaderTextOf(n));
        const std::string key = info->Account();
        list->appendaKey(info, key);
    }
    return list;
}

// Updates the account's element when there is one, otherwise adds a new one at the end of the
// root. An account thus has one element however many login names it was used with.
void XMLLoader::appendLoginInfo(const CEIMLoginInfo& info)
{
    xmlNode* root = loginInfoDoc_ ? xmlDocGetRootElement(loginInfoDoc_) : nullptr;
    if (root == nullptr) return;
    xmlNode* user = userElement(info.Account());
    if (user != nullptr) {
        // xmlSetProp and xmlNewProp take raw text and the escaping happens on output, so attribute
        // values must not go through the escaping that setText does.
        xmlSetProp(user, X("jid"), X(info.JID().c_str()));
        xmlNode* names = firstChild(user, "LoginNames");
        if (names == nullptr) names = xmlNewChild(user, nullptr, X("LoginNames"), nullptr);
        for (const UserChild& c : kUserChildren)
            if (c.value != nullptr) setChildText(user, c.name, c.value(info));
        // Names already listed are kept, and this one is added only if no entry equals it, so
        // repeated logins don't grow the list. A known name also keeps its old position.
        bool known = false;
        for (xmlNode* n = names->children; n != nullptr && !known; n = n->next)
            known = named(n, "LoginName") && xmlLoaderTextOf(n) == info.LoginName();
        if (!known) addLoginName(names, info.LoginName());
    } else {
        user = xmlNewChild(root, nullptr, X("user"), nullptr);
        xmlNewProp(user, X("account"), X(info.Account().c_str()));
        xmlNewProp(user, X("jid"), X(info.JID().c_str()));
        // Walking the table fixes the order of the children in a new element. Its "res" starts as
        // "1" whatever the record holds; a later append or updateLoginRes writes the record's own
        // result.
        for (const UserChild& c : kUserChildren) {
            xmlNode* child = xmlNewChild(user, nullptr, X(c.name), nullptr);
            if (c.value == nullptr)
                addLoginName(child, info.LoginName());
            else
                setText(child, std::strcmp(c.name, "res") == 0 ? std::string("1") : c.value(info));
        }
    }
    (void)writeDocument();
}

void XMLLoader::removeLoginInfo(const CEIMLoginInfo& info)
{
    xmlNode* user = userElement(info.Account());
    if (user == nullptr) return;
    // xmlFreeNode doesn't detach the node, so it must be unlinked first or the tree would keep
    // pointers to freed memory. The whole account goes, with all its login names, not just the
    // name in `info`.
    xmlUnlinkNode(user);
    xmlFreeNode(user);
    (void)writeDocument();
}

void XMLLoader::updatePhotoInLoginInfo(const CEIMLoginInfo& info)
{
    updateAccountattrvalue(info.Account(), "photo", info.UserPhotoFilePath());
}

void XMLLoader::updateNameInLoginInfo(const CEIMLoginInfo& info)
{
    updateAccountattrvalue(info.Account(), "name", info.Name());
}

// `attr` names a child element, not an XML attribute. A missing account or child ends the call
// without a write; unlike setChildText, this creates nothing.
void XMLLoader::updateAccountattrvalue(const std::string& account, const std::string& attr, const std::string& value)
{
    xmlNode* child = firstChild(userElement(account), attr.c_str());
    if (child == nullptr) return;
    setText(child, value);
    (void)writeDocument();
}

void XMLLoader::updateLoginRes(const CEIMLoginInfo& info)
{
    xmlNode* res = firstChild(userElement(info.Account()), "res");
    if (res == nullptr) return;
    setText(res, std::to_string(info.LastLoginResult()));
    (void)writeDocument();  // the password element is written empty
}

// The ids have a gap: 3 gives null, as does any id outside 1 to 7. The names are string literals,
// so callers must not free them.
const char* XMLLoader::configWithID(std::int32_t configID)
{
    switch (configID) {
    case 1: return "dbver";
    case 2: return "language";
    case 4: return "sound";
    case 5: return "vibrate";
    case 6: return "rotate";
    case 7: return "notifiedAppVer";
    default: return nullptr;
    }
}

// The loader has no settings document, so there is nothing to read or write.
std::shared_ptr<SystemConfig> XMLLoader::loadSystemConfig() { return std::make_shared<SystemConfig>(); }
std::optional<std::string> XMLLoader::querySystemConfig(std::int32_t) { return std::nullopt; }
void XMLLoader::updateMSConfigvalue(std::int32_t, const std::string&) {}
