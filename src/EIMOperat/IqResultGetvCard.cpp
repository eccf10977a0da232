/*
 * Turns a vCard answer into a CEIMvCard and completes the fetch with it. The callback first sorts
 * out errors and malformed answers, then sets the JID and lets FillCommonFields copy the texts.
 * That helper and PhotoTypeOf are static and need no request; the requested JID is all that an
 * instance keeps.
 */
#include "EIMOperat/IqResultGetvCard.h"

#include <memory>
#include <utility>

#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

constexpr std::size_t kMaxPhotoTypeLength = 16;
constexpr int kTelElementsRead = 3;

using Op = CXmlNodeOperat;

// Plain ASCII ranges make the test independent of the locale. Dot and slash are not accepted, so a
// type cannot add a path part or a second extension to a file name.
bool photoTypeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '_';
}

}  // namespace

IqResultGetvCard::IqResultGetvCard(std::string requestedJid) : requestedJid_(std::move(requestedJid)) {}

std::optional<std::string> IqResultGetvCard::PhotoTypeOf(std::string_view mediaType)
{
    // The dot counts only when there is no slash: "image/svg+xml" gives "svg+xml" and "photo.png"
    // gives "png", but "image/x.y" is refused because its word "x.y" holds a dot.
    std::size_t cut = mediaType.find('/');
    if (cut == std::string_view::npos) cut = mediaType.find('.');
    if (cut == std::string_view::npos) return std::nullopt;
    const std::string_view word = mediaType.substr(cut + 1);
    if (word.empty() || word.size() > kMaxPhotoTypeLength) return std::nullopt;
    for (const char c : word) {
        if (!photoTypeChar(c)) return std::nullopt;
    }
    return std::string(word);
}

void IqResultGetvCard::FillCommonFields(CEIMvCard& card, const tagXmlNode* parent)
{
    auto text = [](const tagXmlNode* node, std::string_view tag) { return engine::childText(node, tag); };
    if (auto v = text(parent, "FN"); !v.empty()) card.setName(v);
    if (auto v = text(parent, "NICKNAME"); !v.empty()) card.setAccount(v);
    if (auto v = text(parent, "GENDER"); !v.empty()) card.setGender(v);
    // Counting starts at 1. An element without a number still uses up one of the three tries, and
    // a later element with the same marker sets the field again.
    for (int i = 1; i <= kTelElementsRead; ++i) {
        const tagXmlNode* tel = Op::XmlGetNthChildNodeTagDepth(parent, "TEL", i);
        if (tel == nullptr) break;
        const std::string number = text(tel, "NUMBER");
        if (number.empty()) continue;
        if (Op::XmlGetChildNodeTag(tel, "CELL") != nullptr) card.setMobile(number);
        if (Op::XmlGetChildNodeTag(tel, "EXT") != nullptr) card.setWorkExt(number);
        if (Op::XmlGetChildNodeTag(tel, "VOICE") != nullptr) card.setWorkVoice(number);
    }
    if (auto v = text(Op::XmlGetChildNodeTag(parent, "EMAIL"), "USERID"); !v.empty()) card.setWorkEMail(v);
    const tagXmlNode* photo = Op::XmlGetChildNodeTag(parent, "PHOTO");
    if (auto v = text(photo, "TYPE"); !v.empty()) {
        // A refused type leaves only this field unset; the photo data below are still taken.
        if (auto type = PhotoTypeOf(v)) card.setPhotoType(*type);
    }
    if (auto v = text(photo, "BINVAL"); !v.empty()) card.setPhotoBuffer(v);
}

void IqResultGetvCard::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const auto type = engine::attr(node, "type");
    const tagXmlNode* vcard = Op::XmlGetChildNodeTag(node, "vCard");
    // This test comes before the one for "result", so an answer of another type also fails the
    // fetch when it has no vCard.
    if (!type || vcard == nullptr || !engine::attr(vcard, "xmlns") || *type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (*type != "result") return;
    // The router hands over only the answer of the address asked (the own server for the own
    // card), so the card is the requested JID's.
    auto card = std::make_shared<CEIMvCard>();
    card->setJID(requestedJid_);
    FillCommonFields(*card, vcard);
    engine::completeDone(iqId, std::move(card));
}
