// Contact cards through the loopback IM server: the exact vCard request stanzas, the answers of
// a fetch (event 95) and of the own photo's update and removal (events 96, 97), the photo type
// kept out of file names unless it is a plain word, and every request refused before login.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/IqResultGetvCard.h"
#include "tests/EIMOperat/IqAnswerFixture.h"

using iqanswer::IqAnswerTest;

namespace {

// An event in one line: "event status error in=<request record> <card>".
std::string describeCard(const enginetest::HeardEvent& e)
{
    // The shared event line comes first and the card fields are appended to it. The labels are
    // printed even when a field is empty, so a card with nothing but a photo type reads ",, cell
    // ext  voice  mail  photo png:". The double spaces in the expected strings are therefore
    // significant.
    std::string out = iqanswer::eventLine(e);
    if (auto v = std::dynamic_pointer_cast<CEIMvCard>(e.outParam)) {
        out += " card " + v->JID() + " " + v->Name() + "," + v->Account() + "," + v->Gender() + " cell " + v->Mobile() +
               " ext " + v->WorkExt() + " voice " + v->WorkVoice() + " mail " + v->WorkEMail() + " photo " +
               v->PhotoType() + ":" + v->PhotoBuffer();
    } else if (e.outParam) {
        // An out parameter of another type becomes " ?", which no expected line contains, so a
        // wrong record fails the comparison. Without an out parameter nothing is appended, and
        // that is what the failure and time-out rows expect.
        out += " ?";
    }
    return out;
}

}  // namespace

using CardTest = IqAnswerTest;

TEST_F(CardTest, RequestStanzasAreExactWithEveryValueEscaped)
{
    // The text {id} marks the place of the request's id. A fetch names both ends, while the three
    // kinds of set request carry neither from nor to. In the hostile JID the quote and the angle
    // brackets are escaped, also the one closing "]]>", so b'o<b>@c]]> is sent as
    // b&apos;o&lt;b&gt;@c]]&gt;. The photo path is in none of the stanzas: it stays local and
    // comes back as the event's request record.
    const iqanswer::SentCase cases[] = {
        {"fetch without photo", [](CEIMProcess& p) { return p.GetvCarduserPhoto("bob@company1", false); },
         "<iq type='get' from='alice@company1/pip' to='bob@company1' id='{id}'><vCard xmlns='vcard-temp' "
         "photo='0'/></iq>"},
        {"fetch with photo, hostile JID", [](CEIMProcess& p) { return p.GetvCarduserPhoto("b'o<b>@c]]>", true); },
         "<iq type='get' from='alice@company1/pip' to='b&apos;o&lt;b&gt;@c]]&gt;' id='{id}'><vCard "
         "xmlns='vcard-temp' photo='1'/></iq>"},
        {"photo update",
         [](CEIMProcess& p) { return p.updateUserVCardPhototypephotoPath("iVBO+/==", "png", "/p/a.png"); },
         "<iq type='set' id='{id}'><vCard xmlns='vcard-temp'><PHOTO><TYPE>image/png</TYPE>"
         "<BINVAL>iVBO+/==</BINVAL></PHOTO></vCard></iq>"},
        {"photo update, hostile type",
         [](CEIMProcess& p) { return p.updateUserVCardPhototypephotoPath("AA", "j'<g>", ""); },
         "<iq type='set' id='{id}'><vCard xmlns='vcard-temp'><PHOTO><TYPE>image/j&apos;&lt;g&gt;</TYPE>"
         "<BINVAL>AA</BINVAL></PHOTO></vCard></iq>"},
        {"photo removal", [](CEIMProcess& p) { return p.deleteUserVCardPhoto(); },
         "<iq type='set' id='{id}'><vCard xmlns='vcard-temp'><PHOTO/></vCard></iq>"},
    };
    expectSent(cases);
    // Missing arguments are refused before an id is taken or anything is sent.
    EXPECT_EQ(process_.GetvCarduserPhoto("", true), kEIMMissingArgument);
    // Only the photo data is required here. An empty path is no missing argument, since the
    // hostile-type row above passes one and its stanza is still sent.
    EXPECT_EQ(process_.updateUserVCardPhototypephotoPath("", "png", "/p/a.png"), kEIMMissingArgument);
}

TEST_F(CardTest, AnswersGiveEvents95To97)
{
    // The three requests take the process as a parameter, so the table below and the direct calls
    // of ask at the end can share them.
    auto fetch = [](CEIMProcess& p) { return p.GetvCarduserPhoto("bob@company1", true); };
    auto update = [](CEIMProcess& p) { return p.updateUserVCardPhototypephotoPath("AA==", "png", "/photos/me.png"); };
    auto remove = [](CEIMProcess& p) { return p.deleteUserVCardPhoto(); };
    // The prefix stops inside the open vCard element, so each row that uses it must add the
    // closing tags. Its sender equals the address that fetch asks for; with another one the answer
    // would not count.
    const std::string vcardFrom = "<iq type='result' id='{id}' from='bob@company1'><vCard xmlns='vcard-temp'>";
    // In the expected lines status 0 is done, 1 failed and 2 timed out, and just the time-out rows
    // end with an extra 1. The full card fixes how several TEL entries combine: the first CELL
    // number wins (139, not 999), an entry marked VOICE and EXT fills both fields with 800, and
    // the unmarked number 1 is ignored. A failure without an error code is reported as -1.
    const iqanswer::AnswerCase cases[] = {
        {"full card", 95, fetch,
         vcardFrom + "<FN>Bob &lt;B&gt; ]]&gt; &quot;&apos;</FN><NICKNAME>bob</NICKNAME><GENDER>0</GENDER>"
                     "<TEL><CELL/><NUMBER>139</NUMBER></TEL><TEL><VOICE/><EXT/><NUMBER>800</NUMBER></TEL>"
                     "<TEL><NUMBER>1</NUMBER></TEL><TEL><CELL/><NUMBER>999</NUMBER></TEL>"
                     "<EMAIL><USERID>bob@x</USERID></EMAIL><PHOTO><TYPE>image/jpeg</TYPE><BINVAL>/9j/4A==</BINVAL>"
                     "</PHOTO></vCard></iq>",
         "95 0 0 in=- card bob@company1 Bob <B> ]]> \"',bob,0 cell 139 ext 800 voice 800 mail bob@x photo "
         "jpeg:/9j/4A=="},
        {"bare address, type after a dot", 95, fetch,
         "<iq type='result' id='{id}' from='Bob@Company1'><vCard xmlns='vcard-temp'><PHOTO><TYPE>photo.png</TYPE>"
         "</PHOTO></vCard></iq>",
         "95 0 0 in=- card bob@company1 ,, cell  ext  voice  mail  photo png:"},
        {"no from: not bob's answer", 95, fetch, "<iq type='result' id='{id}'><vCard xmlns='vcard-temp'/></iq>",
         "95 2 0 in=-", 1},
        {"photo type with a path", 95, fetch,
         vcardFrom + "<PHOTO><TYPE>image/../../x</TYPE><BINVAL>AA==</BINVAL></PHOTO></vCard></iq>",
         "95 0 0 in=- card bob@company1 ,, cell  ext  voice  mail  photo :AA=="},
        // Only the address asked answers: anybody else's answer is dropped and the fetch times out.
        {"card of another contact", 95, fetch,
         "<iq type='result' id='{id}' from='eve@company1/pip'><vCard xmlns='vcard-temp'><FN>Eve</FN></vCard></iq>",
         "95 2 0 in=-", 1},
        {"card from one of bob's sessions", 95, fetch,
         "<iq type='result' id='{id}' from='bob@company1/pip'><vCard xmlns='vcard-temp'><FN>B</FN></vCard></iq>",
         "95 2 0 in=-", 1},
        {"result without vCard", 95, fetch, "<iq type='result' id='{id}' from='bob@company1'/>", "95 1 -1 in=-"},
        {"fetch error", 95, fetch,
         "<iq type='error' id='{id}' from='bob@company1'><vCard xmlns='vcard-temp'/><error code='404'/></iq>",
         "95 1 404 in=-"},
        {"photo stored", 96, update, "<iq type='result' id='{id}'/>", "96 0 0 in=/photos/me.png"},
        {"photo refused", 96, update, "<iq type='error' id='{id}'><error code='406'/></iq>",
         "96 1 406 in=/photos/me.png"},
        {"photo removed", 97, remove, "<iq type='result' id='{id}'/>", "97 0 0 in=-"},
        {"removal refused", 97, remove, "<iq type='error' id='{id}'/>", "97 1 -1 in=-"},
    };
    expectAnswers(cases, describeCard);
    // Answers without a type never reach a handler: the requests end by time-out.
    EXPECT_EQ(describeCard(ask(95, [&] { return fetch(process_); }, "<iq id='{id}'><vCard xmlns='vcard-temp'/></iq>", 1)),
              "95 2 0 in=-");
    // The path given with the update is still the request record after a time-out, just as it is
    // after a success or a refusal.
    EXPECT_EQ(describeCard(ask(96, [&] { return update(process_); }, "<iq id='{id}'/>", 1)), "96 2 0 in=/photos/me.png");
}

TEST(CardPhotoType, OnlyAPlainWordBecomesTheFileExtension)
{
    struct Case {
        const char* mediaType;
        const char* type;  // nullptr: none
    };
    // The type is what follows the slash, or the dot when there is no slash: "a.b/png" gives png
    // and "x.gif" gives gif. The text after the first slash counts as a whole, so "image/../x"
    // leaves "../x" and is refused instead of giving x. A plus sign is accepted, but a space, a
    // backslash, an empty rest and a word of 17 characters are not.
    const Case cases[] = {
        {"image/jpeg", "jpeg"}, {"image/svg+xml", "svg+xml"}, {"a.b/png", "png"}, {"x.gif", "gif"},
        {"jpeg", nullptr},      {"image/", nullptr},           {"image/../x", nullptr}, {"image/a b", nullptr},
        {"image/a\\b", nullptr}, {"image/0123456789abcdefg", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaType);
        const auto type = IqResultGetvCard::PhotoTypeOf(c.mediaType);
        if (c.type == nullptr) {
            EXPECT_FALSE(type.has_value());
        } else {
            // With value_or a type that is unexpectedly missing shows up as "(none)" in the
            // failure message, and the empty optional is never read.
            EXPECT_EQ(type.value_or("(none)"), c.type);
        }
    }
}

using CardRefusalTest = enginetest::EngineTest;

TEST_F(CardRefusalTest, SignaturePartnerAndCardRequestsAreRefusedBeforeLogin)
{
    CEIMProcess p;
    // The lambdas hold p by reference and run while it is still in scope. The card requests get
    // non-empty arguments on purpose: an empty one can also be refused with kEIMMissingArgument,
    // and the result would then say nothing about the login state.
    const std::function<int()> calls[] = {
        [&] { return p.PS_SendDeviceDatadeviceTokendeviceStatusinQueue("d", "t", 1, true); },
        [&] { return p.PS_GetContactsPushStatus("c"); },
        [&] { return p.fetchSignature(); },
        [&] { return p.fetchUnCorpSignature("c"); },
        [&] { return p.editSignature("s"); },
        [&] { return p.un_GetVersion(""); },
        [&] { return p.un_GetList(); },
        [&] { return p.un_GetOrgBuddy("c"); },
        [&] { return p.un_GetBuddyCorpInfo("c"); },
        [&] { return p.un_GetvCarduserPhoto("j", true); },
        [&] { return p.GetvCarduserPhoto("j", true); },
        [&] { return p.updateUserVCardPhototypephotoPath("AA", "png", "/p"); },
        [&] { return p.deleteUserVCardPhoto(); },
        [&] { return p.GetContactPresencerequestTotalPresence("j", false); },
    };
    // The calls have no names, so their position from 0 is the trace label. Row 0 is the device
    // data call, and a new call inserted in the middle shifts the labels after it.
    int row = 0;
    for (const auto& call : calls) {
        SCOPED_TRACE(row++);
        EXPECT_EQ(call(), kEIMWrongState);
    }
}
