// The older client's replies through the real XML reader into their records: the event each
// reply reports, what lands in the record, and the defaults that hold where the reply is silent.

#include <gtest/gtest.h>

#include <functional>

#include "KovaltService/serviceimpl/Module/Mgt/WebNetDelegate.h"
#include "MgtOperat/MGTOBJECT.h"
#include "MgtOperat/MGT_CRecvDataParse.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "platform/foundation/TimeZone.h"
#include "tests/support/TestSupport.h"

namespace {

// One call to the delegate, with the error code kept so that the tests can check it. The -1
// defaults cannot be mistaken for the 0 that a success reports.
struct Report {
    int event = -1;
    std::shared_ptr<ns::Object> in;
    int status = -1;
    int errorCode = -1;
    std::shared_ptr<ns::Object> out;
};

// Needs no lock: the reader parses and dispatches on the calling thread, so the reports are
// complete when read() returns.
class RecordingDelegate : public WebNetDelegate {
public:
    void handleMGTNetDataInParamOutStatusOutErrorCodeOutParam(int type, const std::shared_ptr<ns::Object>& in,
                                                              int status, int errorCode,
                                                              const std::shared_ptr<ns::Object>& out) override
    {
        reports.push_back({type, in, status, errorCode, out});
    }
    std::vector<Report> reports;
};

// Reads `xml` with the XML reader and hands the closed root element to the reply dispatch, as
// the client does. Returns whether a parser took it.
class RootReader : public XmlParseDelegate {
public:
    // The delegate is a plain pointer and is not owned; it must live until read() has returned.
    RootReader(std::shared_ptr<ns::Object> in, WebNetDelegate* delegate) : in_(std::move(in)), delegate_(delegate) {}
    // Parsing drives the rest: when the root closes, the reader calls handleXmlNodeuserdata, which
    // dispatches the reply and sets `taken_`. That flag is never set back, so use a new reader for
    // each document.
    bool read(const std::string& xml)
    {
        tagXmlState state;
        CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
        // Depth 1 is the root, and the callback is bound to its closing because only then are all
        // its children in the tree. At its opening the lookup of "action" would find nothing.
        EXPECT_TRUE(CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
            &state, 1, CXmlNodeOperat::kXmlCallbackClose, this, nullptr));
        CXmlParser reader;
        reader.SetXmlProState(&state);
        EXPECT_EQ(reader.ParseData(std::string_view(xml)), kXmlParseOk);
        // The state is destroyed before the caller looks at the records, so a record must own its
        // text and not point into the nodes.
        CXmlNodeOperat::XmlDestroyState(&state);
        return taken_;
    }
    void handleXmlNodeuserdata(tagXmlNode* node, void*) override
    {
        // A root without an action, or with an empty one, is dispatched with an empty string,
        // which leaves it to the dispatch to refuse it.
        const tagXmlNode* action = CXmlNodeOperat::XmlGetChildNodeTag(node, "action");
        taken_ = MGT_CRecvDataParse::dispatchReply(node, action && action->text ? *action->text : "", in_, delegate_);
    }

private:
    std::shared_ptr<ns::Object> in_;
    WebNetDelegate* delegate_;
    bool taken_ = false;
};

// Casts to the expected record and marks a mismatch as a failure. It uses EXPECT because an ASSERT
// cannot be used in a function that returns a value.
template <class T>
std::shared_ptr<T> asPointer(const std::shared_ptr<ns::Object>& object)
{
    auto typed = std::dynamic_pointer_cast<T>(object);
    EXPECT_NE(typed, nullptr);
    return typed;
}

// One reply and what it must lead to: the event number, whether the caller's in-parameter comes
// along (`carriesIn`), and a check of the record. The parameters differ by reply: the version poll
// carries them, while the channel version list does not.
struct ParseCase {
    const char* name;
    std::string xml;
    int event;
    bool carriesIn;
    std::function<void(const std::shared_ptr<ns::Object>&)> check;
};

// 2014-12-14 00:00:00 GMT in milliseconds, and the same instant read in Shanghai (GMT+8).
constexpr std::int64_t kMillis = 1418515200123;
// The 123 ms at the end of kMillis are dropped and 8 * 3600 = 28800 seconds are added, which makes
// 1418544000. The records hold this shifted time and not the true instant.
const double kShifted = 1418515200.0 + 8 * 3600;

}  // namespace

// Runs every reply through the same loop below. The rows differ in which elements are missing, odd
// or repeated, so each one fixes a default or a rule of its parser as well as the plain values.
TEST(MGTReplyParsers, EachReplyBecomesItsRecord)
{
    // The expected times depend on the local zone, so it is fixed here. The reset has to come
    // after the change, so that ns::TimeZone does not go on using a zone it read earlier.
    const kvtest::ScopedTimeZone zone("Asia/Shanghai");
    ns::TimeZone::resetLocal();
    const ParseCase cases[] = {
        {"version poll: features by language, line breaks as CR LF",
         "<mobile-version><return>0</return><action>poll</action><os>ipad</os><ver>2.1</ver>"
         "<feature><item lang=\"chs\">a\nb</item><item lang=\"cht\">c</item><item lang=\"en\">x</item>"
         "<item lang=\"en\">new\nline</item><item>no language</item><item lang=\"fr\"/></feature>"
         "<must-upgrade>1.0</must-upgrade><download-url>http://d/x</download-url><store-url>s</store-url></mobile-version>",
         17, true,
         [](const auto& out) {
             const auto info = asPointer<MGT_Application_Version_Info>(out);
             EXPECT_EQ(info->returnid(), 0);
             EXPECT_EQ(info->action(), "poll");
             EXPECT_EQ(info->os(), "ipad");
             EXPECT_EQ(info->version(), "2.1");
             EXPECT_EQ(info->mustUpgrade(), "1.0");
             EXPECT_EQ(info->downloadURL(), "http://d/x");
             EXPECT_EQ(info->storeURL(), "s");
             const ns::Dictionary& features = info->featureDict();
             // Six items leave three entries. The two "en" items share one key, and the item
             // without a language and the empty "fr" item are skipped.
             EXPECT_EQ(features.size(), 3u);
             // The line feed in the reply is stored as CR LF, so "a\nb" becomes "a\r\nb".
             EXPECT_EQ(features.find("chs")->stringValue(), "a\r\nb");
             EXPECT_EQ(features.find("cht")->stringValue(), "c");
             // When a language is repeated the later item wins: "x" is replaced by "new\r\nline".
             EXPECT_EQ(features.find("en")->stringValue(), "new\r\nline");
         }},
        {"version poll without feature or ver; a return that is not a number",
         "<mobile-version><return>x7</return><action>poll</action></mobile-version>", 17, true,
         [](const auto& out) {
             const auto info = asPointer<MGT_Application_Version_Info>(out);
             // "x7" does not start with a number and gives 0, the same value as a successful
             // return, so the record cannot tell the two apart.
             EXPECT_EQ(info->returnid(), 0);
             EXPECT_TRUE(info->featureDict().empty());
             // A missing element leaves the field without a value, which is not the same as an
             // empty string.
             EXPECT_EQ(info->version(), std::nullopt);
         }},
        {"channel versions in order; enabled 2 is false",
         "<mobile-channel><return> -3</return><action>channelversion</action><enabled>2</enabled><ver>9</ver>"
         "<channels img_url=\"http://img/\"><channel id=\"a\" ver=\"1\"/><other/><channel id=\"b\"/></channels>"
         "</mobile-channel>",
         19, false,
         [](const auto& out) {
             const auto list = asPointer<MGT_DynamicChannelList_Version>(out);
             // The blank in front of the number is skipped and the sign is kept: " -3" gives -3.
             EXPECT_EQ(list->returnid(), -3);
             // Only 1 counts as enabled, as the next row but one of behaviour shows with the same
             // element; 2 is not treated as true.
             EXPECT_FALSE(list->enabled());
             EXPECT_EQ(list->totalVersion(), "9");
             EXPECT_EQ(list->imgURL(), "http://img/");
             // The list holds the two channel elements in their order in the reply; the <other/>
             // between them is passed over without leaving a gap.
             ASSERT_EQ(list->channelList().size(), 2u);
             EXPECT_EQ(list->channelList()[0]->channelid(), "a");
             EXPECT_EQ(list->channelList()[0]->version(), "1");
             EXPECT_EQ(list->channelList()[1]->channelid(), "b");
             // A channel without a "ver" attribute is still listed, just without a version.
             EXPECT_EQ(list->channelList()[1]->version(), std::nullopt);
         }},
        {"total version: enabled 1 is true",
         "<mobile-channel><return>0</return><action>version</action><enabled>1</enabled><ver>4</ver></mobile-channel>",
         18, false, [](const auto& out) { EXPECT_TRUE(asPointer<MGT_DynamicChannel_Version>(out)->enabled()); }},
        {"channel information: auth 0 without the attribute, window kinds, names, a missing url",
         "<mobile-channel><return>0</return><action>poll</action><ver>3</ver><channels>"
         "<channel id=\"c1\" ver=\"2\" auth=\"257\"><name><item lang=\"en\">Mail</item></name><win webpage=\"browser\"/>"
         "<image count=\"4\" zipname=\"c1.zip\"/><url>http://c1</url></channel>"
         "<channel id=\"c2\"><win webpage=\"popup\"/></channel></channels></mobile-channel>",
         20, false,
         [](const auto& out) {
             const auto info = asPointer<MGT_DynamicChannel_Info>(out);
             ASSERT_EQ(info->channelList().size(), 2u);
             const auto& c1 = info->channelList()[0];
             EXPECT_EQ(c1->auth(), 1);  // 257 keeps its low 8 bits
             // "browser" gives 2, while the "popup" of the second channel is not a known kind and
             // falls back to 0.
             EXPECT_EQ(c1->winShowType(), 2);
             EXPECT_EQ(c1->imageCount(), 4);
             EXPECT_EQ(c1->imageZipName(), "c1.zip");
             EXPECT_EQ(c1->url(), "http://c1");
             EXPECT_EQ(c1->chnNameDict().find("en")->stringValue(), "Mail");
             const auto& c2 = info->channelList()[1];
             // Without the attribute this kind of channel gets auth 0. The web-app channels in the
             // next row get 1, so the two defaults must not be merged.
             EXPECT_EQ(c2->auth(), 0);
             EXPECT_EQ(c2->winShowType(), 0);
             EXPECT_EQ(c2->url(), std::nullopt);
         }},
        {"web-app channels: auth 1 without the attribute, names by language, the update",
         "<mobileChannel><return>0</return><action>any</action><os>ipad</os><update><ver>5</ver>"
         "<download-url>u</download-url></update><channels img_url=\"i\"><channel id=\"w1\" url=\"http://w\" imgv=\"7\">"
         "<name><item lang=\"chs\">A</item><item lang=\"en\">B</item><item lang=\"de\">C</item></name></channel>"
         "<channel id=\"w2\" auth=\"0\"/></channels></mobileChannel>",
         1, true,
         [](const auto& out) {
             // The action in this reply is "any", and it still has to reach the web-app parser and
             // report event 1.
             const auto channels = asPointer<MGT_WapChannel>(out);
             EXPECT_EQ(channels->update_os(), "ipad");
             EXPECT_EQ(channels->update_ver(), "5");
             EXPECT_EQ(channels->update_download_url(), "u");
             EXPECT_EQ(channels->channels_IMG_URL(), "i");
             ASSERT_EQ(channels->channels_ItemList().size(), 2u);
             const auto& w1 = channels->channels_ItemList()[0];
             // The first channel has no auth attribute and gets 1; the second one says "0"
             // outright, and that value must win over the default.
             EXPECT_EQ(w1->auth(), 1);
             EXPECT_EQ(w1->name_chs(), "A");
             // The reply has no "cht" name, so the field stays without a value and is not filled
             // from another language. The "de" name has no field and is ignored.
             EXPECT_EQ(w1->name_cht(), std::nullopt);
             EXPECT_EQ(w1->name_en(), "B");
             EXPECT_EQ(w1->url(), "http://w");
             EXPECT_EQ(w1->imgv(), "7");
             EXPECT_EQ(channels->channels_ItemList()[1]->auth(), 0);
         }},
        {"work-log view: a segment of type 1 is dropped; times under 1000 ms give none",
         "<workLog><return>0</return><action>view</action><id>w</id><logDate>2014-12-14</logDate><segments>"
         "<segment><id>s0</id><type>0</type><lastModifyTime>" + std::to_string(kMillis) + "</lastModifyTime></segment>"
         "<segment><id>s1</id><type>1</type></segment>"
         "<segment><id>s2</id><type>2</type><status>3</status><lastModifyTime>999</lastModifyTime></segment>"
         "</segments><attachments><attachment><id>a</id><fileSize>12</fileSize></attachment></attachments>"
         "<comments><comment><commentUserId>u</commentUserId><time>" + std::to_string(kMillis) + "</time></comment>"
         "</comments></workLog>",
         2, false,
         [](const auto& out) {
             const auto log = asPointer<MGT_WorkLog_View>(out);
             EXPECT_EQ(log->logData(), "2014-12-14");
             // Three segments are sent and two remain. The one of type 1 is gone, so index 1 below
             // is "s2" and not "s1".
             ASSERT_EQ(log->segment().size(), 2u);
             EXPECT_EQ(log->segment()[0]->ID(), "s0");
             // Checked before the next line dereferences the time.
             ASSERT_TRUE(log->segment()[0]->lastModifyTime());
             EXPECT_EQ(log->segment()[0]->lastModifyTime()->timeIntervalSince1970(), kShifted);
             EXPECT_EQ(log->segment()[1]->ID(), "s2");
             EXPECT_EQ(log->segment()[1]->status(), 3);
             // 999 ms is under one whole second, so the field stays without a value and does not
             // become a time at the start of 1970.
             EXPECT_EQ(log->segment()[1]->lastModifyTime(), std::nullopt);
             ASSERT_EQ(log->attachment().size(), 1u);
             EXPECT_EQ(log->attachment()[0]->fileSize(), 12);
             ASSERT_EQ(log->comment().size(), 1u);
             EXPECT_EQ(log->comment()[0]->commentUID(), "u");
         }},
        {"notices: a notice without content reads one space",
         "<affair><return>0</return><action>list</action><total>2</total><items><item><id>1</id><content>c</content></item>"
         "<item><id>2</id><title>t</title><aheadTime>15</aheadTime></item></items></affair>",
         14, false,
         [](const auto& out) {
             const auto notices = asPointer<MGT_Notify_View>(out);
             EXPECT_EQ(notices->total(), 2);
             ASSERT_EQ(notices->segmentList().size(), 2u);
             EXPECT_EQ(notices->segmentList()[0]->content(), "c");
             // The second notice has no content element; it reads as a single space, where other
             // missing fields stay without a value.
             EXPECT_EQ(notices->segmentList()[1]->content(), " ");
             EXPECT_EQ(notices->segmentList()[1]->aheadTime(), 15);
         }},
        {"plans", "<tdlist><return>0</return><action>list</action><items><item><id>7</id><typeId>2</typeId>"
                  "<createTime>" + std::to_string(kMillis) + "</createTime></item></items></tdlist>",
         5, false,
         [](const auto& out) {
             const auto plans = asPointer<MGT_Plan_View>(out);
             ASSERT_EQ(plans->segmentList().size(), 1u);
             EXPECT_EQ(plans->segmentList()[0]->ID(), 7);
             EXPECT_EQ(plans->segmentList()[0]->typeId(), 2);
             // The creation time of a plan is shifted to local time in the same way as the times
             // of a work log.
             EXPECT_EQ(plans->segmentList()[0]->createTime()->timeIntervalSince1970(), kShifted);
         }},
        {"a work-log entry's acknowledgement", "<workLog><return>2</return><action>editSegment</action><id>44</id></workLog>",
         4, false,
         [](const auto& out) {
             const auto ack = asPointer<MGT_WorkLog_EditSegment>(out);
             // The site's own return code, here 2, goes into the record only. The status reported
             // to the delegate is still 0, as the loop below checks for every row.
             EXPECT_EQ(ack->returnID(), 2);
             EXPECT_EQ(ack->segmentID(), 44);
         }},
        {"plan states keep the ids as written", "<tdlist><return>0</return><action>updateTdlistStatus</action><id>1,2</id></tdlist>",
         8, false, [](const auto& out) { EXPECT_EQ(asPointer<MGT_Plan_Edit_State>(out)->IDs(), "1,2"); }},
        {"a notice closed", "<affair><return>0</return><action>close</action><id>9</id></affair>", 16, false,
         [](const auto& out) { EXPECT_EQ(asPointer<MGT_Notify_Close>(out)->ID(), 9); }},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new delegate and a new reader for each row, so no report or `taken_` flag is carried
        // over from the row before.
        RecordingDelegate delegate;
        auto inParam = std::make_shared<MGT_WorkLog_Add>();  // any object: identity is what counts
        RootReader reader(inParam, &delegate);
        EXPECT_TRUE(reader.read(c.xml));
        // Exactly one report for each reply. The ASSERT also guards the index on the next line.
        ASSERT_EQ(delegate.reports.size(), 1u);
        const Report& r = delegate.reports[0];
        EXPECT_EQ(r.event, c.event);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errorCode, 0);
        // Compares pointers: the delegate must get the very object that was passed in, not a copy,
        // or null where the event carries no parameter.
        EXPECT_EQ(r.in, c.carriesIn ? inParam : nullptr);
        // Stops here when there is no record, since the check goes on to dereference it.
        ASSERT_NE(r.out, nullptr);
        c.check(r.out);
    }
    ns::TimeZone::resetLocal();
}

// A reply is matched by root and action together. "version" is no action of <mobile-version>,
// "View" differs from "view" in its case, and <unknown> is refused although "poll" is an action
// elsewhere. All three are well-formed, so read() still expects the parse to succeed; what fails
// is the dispatch.
TEST(MGTReplyParsers, PairsNoParserTakesReportNothing)
{
    for (const char* xml : {"<mobile-version><action>version</action></mobile-version>",
                            "<workLog><action>View</action></workLog>", "<unknown><action>poll</action></unknown>"}) {
        SCOPED_TRACE(xml);
        RecordingDelegate delegate;
        RootReader reader(nullptr, &delegate);
        EXPECT_FALSE(reader.read(xml));
        // A refused reply is silent: the delegate hears no error either, so the return value is
        // the only sign of it.
        EXPECT_TRUE(delegate.reports.empty());
    }
}

// Defaults of new records, and copies that own their lists.
TEST(MGTRecords, DefaultsAndCopies)
{
    // The defaults of the records are the same values that the parsers leave when the auth
    // attribute is missing: 1 for a web-app channel and 0 for a dynamic one.
    EXPECT_EQ(MGT_ChannelItem().auth(), 1);
    EXPECT_EQ(MGT_DyncChn_Info().auth(), 0);
    EXPECT_TRUE(MGT_Application_Version_Info().featureDict().empty());

    auto plans = std::make_shared<MGT_Plan_View>();
    auto item = std::make_shared<MGT_Plan_View_Sengment>();
    item->setcontent("before");
    plans->setsegmentList({item});
    plans->settotal(3);
    const auto copy = std::dynamic_pointer_cast<MGT_Plan_View>(plans->copy());
    // Stops here if copy() gave null or another class, as the copy is dereferenced below.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->total(), 3);
    ASSERT_EQ(copy->segmentList().size(), 1u);
    // The list elements are copied too. Sharing the pointers would give a list of the right size,
    // but a change made through the copy would then reach the original.
    EXPECT_NE(copy->segmentList()[0], item);
    copy->segmentList()[0]->setcontent("after");
    // The change made through the copy has not reached the item that the original list holds.
    EXPECT_EQ(item->content(), "before");

    // Every record copies its fields, the version record's features included.
    MGT_Application_Version_Info info;
    info.setversion("2.0");
    ns::Dictionary features;
    features.set("en", ns::Value("x"));
    info.setfeatureDict(features);
    // `info` lives on the stack, so copy() has to work on an object that no shared_ptr owns.
    const auto infoCopy = std::dynamic_pointer_cast<MGT_Application_Version_Info>(info.copy());
    ASSERT_NE(infoCopy, nullptr);
    EXPECT_EQ(infoCopy->version(), "2.0");
    // The features must come along as well; a copy that took only the plain fields would have no
    // "en" entry to find.
    EXPECT_EQ(infoCopy->featureDict().find("en")->stringValue(), "x");
}
