#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "EIMOperat/IqProcess.h"

class CEIMvCard;

// Answer handler of a vCard fetch (event 95). An answer without `type`, without a `vCard` child
// or whose `vCard` has no namespace, and an error answer, complete the fetch failed with the
// server's code or -1; a result completes it with a CEIMvCard; other types are ignored.
// The card's JID is always the one requested (it later becomes part of the photo's file name):
// the router hands over only an answer from the address the fetch went to.
// Parsing thread; one instance per request.
class IqResultGetvCard : public EIMIQDelegate {
public:
    explicit IqResultGetvCard(std::string requestedJid);
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) override;

    // Fills the fields that every vCard answer carries from the children of `parent`: Name
    // (FN), Account (NICKNAME), Gender (GENDER), Mobile, WorkExt and WorkVoice from the first
    // three TEL elements (CELL, EXT, VOICE markers; one TEL may set several), WorkEMail
    // (EMAIL/USERID), PhotoType (see PhotoTypeOf) and PhotoBuffer (PHOTO/BINVAL, base64 as
    // received). A field is set only when its element exists and has text.
    static void FillCommonFields(CEIMvCard& card, const tagXmlNode* parent);

    // The photo type of a media type: the text after its first "/", or after its first "." when
    // it has no "/". It becomes a file-name extension, so it must be 1 to 16 letters, digits,
    // '+', '-' or '_'; anything else (or no separator) gives nullopt.
    static std::optional<std::string> PhotoTypeOf(std::string_view mediaType);

private:
    std::string requestedJid_;
};
