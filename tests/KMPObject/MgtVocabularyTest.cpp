// The work-log, enterprise-contact and web-page bridge bodies through the real JSON parser,
// reader and writer: what a reply turns into, what a body is written as, and what a copy
// shares.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMOObject/KMOWorklogDraft.h"
#include "KMPObject/KMPENC.h"
#include "KMPObject/KMPFileServer.h"
#include "KMPObject/KMPMWeb.h"
#include "KMPObject/KMPWorklogList.h"
#include "KMPObject/KMPWorklogUnReadMsg.h"
#include "tests/support/LogCapture.h"

namespace {

// Namespaces of the bodies under test. The reader picks a body class by namespace and type
// together, so each case pairs one of these with its own type string.
constexpr const char* kWorkLog = "kovalt.mobile.mgt.worklog";
constexpr const char* kEnc = "kovalt.mobile.mgt.enc";
constexpr const char* kWebPub = "kovalt.mobile.mgt.webjs.pub";
constexpr const char* kWebLocation = "kovalt.mobile.mgt.webjs.location";
constexpr const char* kFileServer = "kovalt.mobile.mgt.fileserver";

// Joins the parts without any escaping: body goes in as raw JSON and must be valid by itself, and
// nameSpace and type must hold no quotes. For example, "n", "t" and "{}" give
// {"ns":"n","type":"t","code":0,"body":{}}.
std::string envelope(const std::string& nameSpace, const std::string& type, const std::string& body)
{
    return R"({"ns":")" + nameSpace + R"(","type":")" + type + R"(","code":0,"body":)" + body + "}";
}

// The full text of the one line logged when no class matches. It repeats the type exactly as it
// was sent, so a type sent in upper case is expected in upper case here too, although the lookup
// itself ignores case.
std::string missingClassLine(const std::string& nameSpace, const std::string& type)
{
    return "[error] (JsonSerializer Error) serializer can't find the Class for nc(" + nameSpace + "),type(" + type + ").";
}

// Builds a page of 50 users, u0 to u49, out of a stated total of 250. The total deliberately
// differs from the list's length, so a reader that counted the elements instead of reading the key
// would be caught.
std::string reviewedUsers()
{
    std::string users = R"({"jid":"u0@c","name":"U0"})";  // no awoke: keeps 1
    // The first user is already in the string, so each further one brings its own leading comma.
    // These 49 send awoke as 0, which must win over the default of 1.
    for (int i = 1; i < 50; ++i) users += R"(,{"jid":"u)" + std::to_string(i) + R"(@c","awoke":0})";
    return R"({"total":250,"page_no":3,"user_list":[)" + users + "]}";
}

// Views a body as its concrete class. A reference cast cannot yield null: on a mismatch it throws
// std::bad_cast, so a check never goes on with the wrong type.
template <class T>
const T& as(const ns::Object& object)
{
    return dynamic_cast<const T&>(object);
}

// One row of the reading table: the JSON goes in, and the class, the text written back, the extra
// check and the log are compared in the loop below. A row without a body class ends after the log
// comparison, so its bodyText and check are not used.
struct ReadCase {
    const char* name;
    std::string json;
    const char* bodyClass;  // nullptr: the envelope has no body
    std::string bodyText;   // the body written back, whole; empty: not compared
    // Covers what a text comparison cannot show or would make too long, such as 50 users or a
    // copy; rows that pass nullptr get an empty function, which the loop skips.
    std::function<void(const ns::Object&)> check;
    // The complete expected log, in order; an empty list means that reading must log nothing.
    std::vector<std::string> log;
};

}  // namespace

// Page messages and replies as the reader maps them: the body's class, its fields (defaults
// where the JSON is silent, nested records from their declared classes, inherited fields), and
// exactly what is logged. The two rows that name no class leave the reader working.
TEST(MgtVocabulary, RepliesAndPageMessagesReadIntoTheirBodies)
{
    // Rows whose type is spelled in mixed or upper case check the lookup, and rows with missing
    // keys check the defaults. In the expected body text an unset string appears as null and an
    // unset list as [], so a field that is silently dropped shows up as a difference.
    const ReadCase cases[] = {
        {"the table key is the type in lower case", envelope(kWebPub, "SETnativeTitle", R"({"moduleid":3,"title":"Plan"})"),
         "KMPMWebSetNativeTitle_RT", R"({"moduleid":3,"title":"Plan"})", nullptr, {}},
        {"an invalid-token message without type", envelope(kWebPub, "common/InvalidToken", "{}"),
         "KMPMWebInvalideToken", R"({"type":10})", nullptr, {}},
        {"a location request without its kind", envelope(kWebLocation, "MyLocationRequest", R"({"reqid":2,"timeout":30})"),
         "KMPMWebMyLocation_RT", R"({"moduleid":0,"reqid":2,"request_location_type":1,"timeout":30})", nullptr, {}},
        {"a location reply with its fix and address; a timestamp above 2^32 whole",
         envelope(kWebLocation, "MyLocationResponse",
                  R"({"moduleid":1,"reqid":9,"info":{"longitude":116.25,"timestamp":5000000000123,)"
                  R"("location_provider":2},"address":{"city":"Beijing","text":"No. 1"}})"),
         "KMPMWebMyLocation", "",
         [](const ns::Object& b) {
             const auto& location = as<KMPMWebMyLocation>(b);
             // The JSON does not send this key; 1 is the default that the reader must leave alone.
             EXPECT_EQ(location.request_location_type(), 1);
             // ASSERT, since the next lines dereference the record; inside this lambda it leaves
             // only the check, not the whole test.
             ASSERT_NE(location.info(), nullptr);
             // Needs a 64-bit path from parser to field: cut to 32 bits, the number would read
             // 658067579.
             EXPECT_EQ(location.info()->timestamp(), 5000000000123);
             // 116.25 has an exact binary form, so comparing doubles for equality is sound here.
             EXPECT_EQ(location.info()->longitude(), 116.25);
             EXPECT_EQ(location.info()->location_provider(), 2);
             ASSERT_NE(location.address(), nullptr);
             EXPECT_EQ(location.address()->city(), "Beijing");
             // A string that was not sent stays absent and does not become an empty string.
             EXPECT_EQ(location.address()->country(), std::nullopt);
         },
         {}},
        {"a company search in mixed case: every company, relation 0 unless sent",
         envelope(kEnc, "Enc/SearchCORP",
                  R"({"type":2,"value":"acme","page_num":1,"page_max":20,"total":2,)"
                  R"("corp_list":[{"cid":7,"code":"A7","relat_type":3,"full_name":"Acme"},{"cid":8}]})"),
         "KMPENC_SearchCorp",
         R"({"type":2,"value":"acme","page_num":1,"page_max":20,"total":2,"corp_list":[)"
         R"({"cid":7,"code":"A7","relat_type":3,"full_name":"Acme","short_name":null,"area":null},)"
         R"({"cid":8,"code":null,"relat_type":0,"full_name":null,"short_name":null,"area":null}]})",
         nullptr, {}},
        {"a user found without relation reads 1",
         envelope(kEnc, "enc/searchuser", R"({"result_list":[{"type":1,"value":"bob","user":{"jid":"b@c"}}]})"),
         "KMPENC_SearchUser",
         R"({"result_list":[{"type":1,"value":"bob","query_perm":0,)"
         R"("user":{"jid":"b@c","name":null,"relat_type":1,"company_code":null}}]})",
         nullptr, {}},
        {"word limits with only the plan's; no file limit is no record",
         envelope(kWorkLog, "worklog/getlimitrequest", R"({"jid":"a@c","word_limit":{"plan":99}})"), "KMPWorklogCfg",
         R"({"jid":"a@c","word_limit":{"plan":99,"logSegment":5000,"summary":5000,"supplement":5000,"review":500,)"
         R"("voice_review":60},"file_limit":null,"supplement":null,"corp_info":null})",
         nullptr, {}},
        {"empty nested records keep their defaults",
         envelope(kWorkLog, "worklog/getLimitRequest",
                  R"({"file_limit":{},"supplement":{},"corp_info":{"storage":{"total_storage":100}}})"),
         "KMPWorklogCfg",
         R"({"jid":null,"word_limit":null,"file_limit":{"file_size":5},"supplement":{"enabled":1},)"
         R"("corp_info":{"storage":{"total_storage":100,"consume_space":0}}})",
         nullptr, {}},
        {"a day without have_worklog has one",
         envelope(kWorkLog, "worklog/getworklogdaylistrequest",
                  R"({"jid":"a@c","base_date":1418515200000,"date_list":[{"log_date":1418515200000,"ver":"3"},)"
                  R"({"log_date":1418601600000,"have_worklog":0}]})"),
         "KMPWorklogDateList",
         R"({"jid":"a@c","base_date":1418515200000,"before_offset":0,"after_offset":0,"date_list":[)"
         R"({"log_date":1418515200000,"ver":"3","have_worklog":1},{"log_date":1418601600000,"ver":null,"have_worklog":0}]})",
         nullptr, {}},
        {"50 reviewed users in order; page size 100 when not sent",
         envelope(kWorkLog, "worklog/getReviewedUsersRequest", reviewedUsers()), "KMPWorklogReviewedUserList", "",
         [](const ns::Object& b) {
             const auto& list = as<KMPWorklogReviewedUserList>(b);
             EXPECT_EQ(list.total(), 250);
             EXPECT_EQ(list.page_no(), 3);
             // page_max is not in the JSON, so this is the default at work, next to total and
             // page_no, which were sent.
             EXPECT_EQ(list.page_max(), 100);
             // Must hold before the loop, which indexes up to 49.
             ASSERT_EQ(list.user_list().size(), 50u);
             for (int i = 0; i < 50; ++i) EXPECT_EQ(list.user_list()[i]->jid(), "u" + std::to_string(i) + "@c");
             // User 0 sent no awoke and keeps 1, while user 1 sent 0: a zero that was really sent
             // must not be mistaken for a missing value.
             EXPECT_EQ(list.user_list()[0]->awoke(), 1);
             EXPECT_EQ(list.user_list()[1]->awoke(), 0);
         },
         {}},
        {"a review with one attachment, inherited fields first",
         envelope(kWorkLog, "worklog/getworklogcommentrequest",
                  R"({"jid":"o@c","review":{"content":"ok","rec_id":"r1","last_time":1418515200123,"jid":"b@c",)"
                  R"("attach_list":[{"rec_id":"f1","attach_type":2,"name":"a.jpg","size":2048}]}})"),
         "KMPWorklogReviewDetail",
         R"({"jid":"o@c","review":{"rec_id":"r1","rec_ver":null,"last_time":1418515200123,"jid":"b@c","name":null,)"
         R"("create_time":0,"review_type":0,"all_content_word_count":0,"is_all_content":0,"content":"ok","attach_list":[)"
         R"({"rec_id":"f1","rec_ver":null,"last_time":0,"attach_type":2,"name":"a.jpg","file_type":null,"size":2048}]}})",
         nullptr, {}},
        {"three background images in order",
         envelope(kWorkLog, "WORKLOG/GetImagesRequest",
                  R"({"jid":"a@c","ver":"5","image_list":[{"rec_id":"1","url":"u1"},{"rec_id":"2"},{"rec_id":"3"}]})"),
         "KMPWorklogBGImage",
         R"({"jid":"a@c","ver":"5","image_list":[{"rec_id":"1","ver":null,"url":"u1"},)"
         R"({"rec_id":"2","ver":null,"url":null},{"rec_id":"3","ver":null,"url":null}]})",
         nullptr, {}},
        {"download addresses with only https",
         envelope(kWorkLog, "worklog/downloadfilerequest",
                  R"({"log_type":4,"rec_id":"f","download_info":{"https_url":"https://files.example/f"}})"),
         "KMPWorklogDownloadFile",
         R"({"log_type":4,"rec_id":"f","download_info":{"http_url":null,"https_url":"https://files.example/f"}})",
         nullptr, {}},
        {"an attachment entry carries the attachment's inherited fields",
         envelope(kWorkLog, "worklog/getworkloginforequest",
                  R"({"attach_list":[{"log_type":30,"data_rec_id":"s1","attachment":{"rec_id":"f1","rec_ver":"2",)"
                  R"("last_time":5,"attach_type":1,"name":"n.pdf","file_type":"pdf","size":10}}],)"
                  R"("plan_list":[{"rec_id":"p1","rec_ver":"1","last_time":7,"status":1,"content":"x"}]})"),
         "KMPWorklogList", "",
         [](const ns::Object& b) {
             const auto& day = as<KMPWorklogList>(b);
             // This row has no body text to compare, so the checks here carry it alone; the size
             // and null assertions come first because the lines after them index and dereference.
             ASSERT_EQ(day.attach_list().size(), 1u);
             ASSERT_NE(day.attach_list()[0]->attachment(), nullptr);
             // Comparing the nested record as text also fixes the order of its keys, with rec_id,
             // rec_ver and last_time ahead of the attachment's own fields.
             EXPECT_EQ(JSONString(*day.attach_list()[0]->attachment()),
                       R"({"rec_id":"f1","rec_ver":"2","last_time":5,"attach_type":1,"name":"n.pdf","file_type":"pdf","size":10})");
             ASSERT_EQ(day.plan_list().size(), 1u);
             // The same key occurs at three places in this body, as s1's neighbour f1 and here as
             // p1, so this also shows that each list fills its own records.
             EXPECT_EQ(day.plan_list()[0]->rec_id(), "p1");
             EXPECT_EQ(day.plan_list()[0]->last_time(), 7);
             EXPECT_EQ(day.plan_list()[0]->content(), "x");
         },
         {}},
        {"a file task's state; its copy keeps the three values",
         envelope(kFileServer, "fileserver/getfiletaskinfo", R"({"task_id":"t1","offset":20480,"temp_file_id":"f1"})"),
         "KMPMGTFSGetFileTaskInfo", R"({"task_id":"t1","offset":20480,"temp_file_id":"f1"})",
         [](const ns::Object& b) {
             // Copies a body that the reader made, not one built with setters, so the values must
             // survive reading and copying in turn.
             const auto copy = std::dynamic_pointer_cast<KMPMGTFSGetFileTaskInfo>(b.copy());
             ASSERT_NE(copy, nullptr);
             EXPECT_EQ(copy->task_id(), "t1");
             EXPECT_EQ(copy->offset(), 20480);
             EXPECT_EQ(copy->temp_file_id(), "f1");
         },
         {}},
        {"an uploaded file's answer, under the type as the server spells it",
         envelope(kFileServer, "fileserver/uploadfileresquest", R"({"temp_file_id":"f9"})"), "KMPMGTFSUploadFile",
         R"({"temp_file_id":"f9"})", nullptr, {}},
        {"the two rows that name no class: no body, one line each",
         envelope(kWorkLog, "worklog/AddAttachmentRequest", R"({"rec_id":"x"})"), nullptr, "", nullptr,
         {missingClassLine(kWorkLog, "worklog/AddAttachmentRequest")}},
        {"the second, in upper case", envelope(kWorkLog, "WORKLOG/FINISHUPLOADFILEREQUEST", "{}"), nullptr, "", nullptr,
         {missingClassLine(kWorkLog, "WORKLOG/FINISHUPLOADFILEREQUEST")}},
        {"the reader goes on: a day without reviews and with a null summary",
         envelope(kWorkLog, "worklog/getworkloginforequest", R"({"jid":"a@c","summary":null,"plan_list":[]})"),
         "KMPWorklogList",
         R"({"jid":"a@c","name":null,"log_date":0,"ver":null,"refresh_time":0,"total_count_list":[],"plan_list":[],)"
         R"("segment_list":[],"supplement_list":[],"attach_list":[],"review_list":[],"summary":null})",
         nullptr, {}},
    };
    // Each row goes through parser, envelope reader and writer in that order. The ASSERT checks in
    // this loop leave the whole test on failure, so later rows would not run; the EXPECT checks
    // let the remaining comparisons go on.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each row and before parsing, so that the lines compared below belong to
        // this row alone.
        kvtest::LogCapture log;
        const auto parsed = KVJsonParser::objectWithData(c.json);
        ASSERT_TRUE(parsed.has_value()) << c.json;
        // The envelope itself must be returned even when its type names no class; in that case
        // only its body is null.
        const auto reply = dictionaryToKPMClass(*parsed);
        ASSERT_NE(reply, nullptr);
        // Compares the whole list, so an unexpected extra line fails as surely as a missing one.
        // It stands before the early continue because the rows without a body are the ones that
        // expect a log line.
        EXPECT_EQ(log.lines, c.log);
        if (c.bodyClass == nullptr) {
            EXPECT_EQ(reply->body(), nullptr);
            continue;
        }
        ASSERT_NE(reply->body(), nullptr);
        // EXPECT_STREQ compares the characters; a plain comparison of the two C strings would
        // compare addresses.
        EXPECT_STREQ(reply->body()->className(), c.bodyClass);
        if (!c.bodyText.empty()) {
            EXPECT_EQ(JSONString(*reply->body()), c.bodyText);
        }
        if (c.check) c.check(*reply->body());
    }
}

// Request bodies and bridge replies as the server or the page receives them.
TEST(MgtVocabulary, BodiesWriteTheirFieldsInDeclaredOrder)
{
    // One row of the writing table. The body is made by a function, so it is built only when its
    // row runs and a failure during construction is reported under that row's name.
    struct WriteCase {
        const char* name;
        std::function<std::shared_ptr<ns::Object>()> make;
        const char* text;
    };
    // Rows that set nothing pin the constructor defaults as they go out, such as worklog 500 or
    // page_max 20. The text is matched in full, so renaming, reordering or adding a field in one
    // of these classes changes what is expected here.
    const WriteCase cases[] = {
        {"mark read: six keys, 1 and 500, empty lists", [] { return std::make_shared<KMPWorklogSetMsgRead_RT>(); },
         R"({"jid":null,"log_date":0,"all_msg":1,"plan_list":[],"worklog":500,"review_list":[]})"},
        {"a request without fields, no ns", [] { return std::make_shared<KMPWorklogCurSegInfo_RT>(); }, "{}"},
        {"the limits request", [] { return std::make_shared<KMPWorklogCfg_RT>(); }, "{}"},
        {"an absent list is written empty", [] { return std::make_shared<KMPENC_SearchCorp_RT>(); },
         R"({"type":0,"value":null,"page_num":0,"page_max":0,"search_result_cids":[]})"},
        {"a plan status: numbers plain, keys in order",
         [] {
             auto body = std::make_shared<KMPWorklogEditPlanStatus_RT>();
             // Above the 32-bit range, and expected as bare digits: no quotes, no exponent, no
             // decimal point.
             body->setlog_date(1418515200000);
             body->setrec_id(std::string("p1"));
             body->setstatus(2);
             return body;
         },
         R"({"log_date":1418515200000,"rec_id":"p1","status":2})"},
        {"a new plan status", [] { return std::make_shared<KMPWorklogEditPlanStatus_RT>(); },
         R"({"log_date":0,"rec_id":null,"status":0})"},
        {"a day request: page size 20, three empty lists", [] { return std::make_shared<KMPWorklogList_RT>(); },
         R"({"jid":null,"log_date":0,"ver":null,"log_types":[],"page_max":20,"last_log_type":0,)"
         R"("last_log_type_rec_ids":[],"max_word":[]})"},
        {"two SIM cards",
         [] {
             auto body = std::make_shared<KMPMWebSIMInfo>();
             body->setmoduleid(4);
             body->setreqid(5);
             // Each card sets only some of its fields, the first no number and the second nothing
             // but a number, so the text shows that unset strings are written as null and not left
             // out.
             auto first = std::make_shared<KMPPubMSIMInfo>();
             first->setimsi(std::string("460001"));
             first->setimei(std::string("35"));
             auto second = std::make_shared<KMPPubMSIMInfo>();
             second->setnumber(std::string("138"));
             body->setsim({first, second});
             return body;
         },
         R"({"moduleid":4,"reqid":5,"sim":[{"imsi":"460001","imei":"35","number":null},)"
         R"({"imsi":null,"imei":null,"number":"138"}]})"},
        {"no contacts", [] { return std::make_shared<KMPMWebContactList>(); },
         R"({"moduleid":0,"reqid":0,"page_number":0,"count_perpage":0,"total":0,"contact_list":[]})"},
        {"user search entries as loose objects",
         [] {
             auto entry = std::make_shared<KMPENC_SearchUserInfo_RT>();
             entry->settype(1);
             entry->setvalue(std::string("bob"));
             auto body = std::make_shared<KMPENC_SearchUser_RT>();
             // The entry is stored as a pointer to the base Object, so the list's type does not
             // tell the writer which fields to write; they have to come from the object's own
             // class. The unset query_perm is therefore expected as 0.
             body->setsearch_list(MgtTexts{ns::Value(std::static_pointer_cast<ns::Object>(entry))});
             return body;
         },
         R"({"search_list":[{"type":1,"value":"bob","query_perm":0}]})"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact string match: key order, null and empty lists all count, not just equal
        // meaning.
        EXPECT_EQ(JSONString(*c.make()), c.text);
    }
}

namespace {

// Copies an object and returns the copy as T. It already checks that the copy is not the source
// itself, so the cases below only need to look at the members. Its checks do not stop the case
// when they fail.
template <class T>
std::shared_ptr<T> copyOf(const std::shared_ptr<T>& source)
{
    auto copy = std::dynamic_pointer_cast<T>(source->copy());
    EXPECT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    return copy;
}

}  // namespace

// What a copy shares with its source and what it holds of its own.
TEST(MgtVocabulary, CopiesShareNestedRecordsAndCopyLists)
{
    // A case is a whole function, because the classes need different setup and different checks.
    // An ASSERT that fails inside one returns from that function only, so the following cases
    // still run.
    struct CopyCase {
        const char* name;
        std::function<void()> run;
    };
    const CopyCase cases[] = {
        {"a limits reply shares its word limits",
         [] {
             auto source = std::make_shared<KMPWorklogCfg>();
             source->setword_limit(std::make_shared<KMPWorklogCfg_WordLimit>());
             const auto copy = copyOf(source);
             // The change is made through the copy and looked for in the source: reading 7 there
             // is possible only if both point to one word-limit record.
             copy->word_limit()->setreview(7);
             EXPECT_EQ(source->word_limit()->review(), 7);
         }},
        {"day records are copied but share their counts",
         [] {
             auto day = std::make_shared<KMPWorklogUnReadMsg_Date_Info>();
             day->setmsg_count(std::make_shared<KMPWorklogUserUnReadMsg_MsgCount>());
             auto source = std::make_shared<KMPWorklogUnReadMsg_Date>();
             source->setdate_list({day});
             const auto copy = copyOf(source);
             ASSERT_EQ(copy->date_list().size(), 1u);
             // Copying goes one level deep: the day record is new, yet the count object inside it
             // is still the one that day holds.
             EXPECT_NE(copy->date_list()[0], day);
             EXPECT_EQ(copy->date_list()[0]->msg_count(), day->msg_count());
             // The copy's list is its own.
             copy->setdate_list({});
             EXPECT_EQ(source->date_list().size(), 1u);
         }},
        {"a day shares its summary and copies every list",
         [] {
             auto source = std::make_shared<KMPWorklogList>();
             source->settotal_count_list({std::make_shared<KMPWorklogList_TypeCount>()});
             source->setplan_list({std::make_shared<KMPWorklogPlan>()});
             source->setsegment_list({std::make_shared<KMPWorklogSegment>()});
             source->setsupplement_list({std::make_shared<KMPWorklogSupplement>()});
             source->setattach_list({std::make_shared<KMPWorklogAttachmentFile>()});
             source->setreview_list({std::make_shared<KMPWorklogReview>()});
             source->setsummary(std::make_shared<KMPWorklogSummary>());
             // Set through the list before copying, so that the plan's content can be found in the
             // new record later.
             source->plan_list()[0]->setcontent(std::string("plan"));
             const auto copy = copyOf(source);
             EXPECT_EQ(copy->summary(), source->summary());
             // For each of the six lists the first element must be a different object in the copy;
             // a single list copied by pointer would fail its line.
             EXPECT_NE(copy->total_count_list()[0], source->total_count_list()[0]);
             EXPECT_NE(copy->plan_list()[0], source->plan_list()[0]);
             EXPECT_EQ(copy->plan_list()[0]->content(), "plan");
             EXPECT_NE(copy->segment_list()[0], source->segment_list()[0]);
             EXPECT_NE(copy->supplement_list()[0], source->supplement_list()[0]);
             EXPECT_NE(copy->attach_list()[0], source->attach_list()[0]);
             EXPECT_NE(copy->review_list()[0], source->review_list()[0]);
             // The pointers only show that the records are new; the equal text shows that they
             // also hold the same values.
             EXPECT_EQ(JSONString(*copy), JSONString(*source));
         }},
        {"a user search result shares its user; an absent request list stays absent",
         [] {
             auto result = std::make_shared<KMPENC_SearchUserInfo>();
             result->setuser(std::make_shared<KMPENC_UserInfo>());
             EXPECT_EQ(copyOf(result)->user(), result->user());
             // The writer puts out [] for this absent list, so a text comparison could not tell
             // absent from empty; the optional has to be examined directly.
             EXPECT_EQ(copyOf(std::make_shared<KMPENC_SearchCorp_RT>())->search_result_cids(), std::nullopt);
         }},
        {"loose object elements of a request list are copied",
         [] {
             auto entry = std::make_shared<KMPENC_SearchUserInfo_RT>();
             auto source = std::make_shared<KMPENC_SearchUser_RT>();
             source->setsearch_list(MgtTexts{ns::Value(std::static_pointer_cast<ns::Object>(entry))});
             const auto copy = copyOf(source);
             ASSERT_TRUE(copy->search_list().has_value());
             ASSERT_EQ(copy->search_list()->size(), 1u);
             // The element is a loose value that wraps an object, and the copy has to reach inside
             // it: a copied value still holding the old pointer would fail here.
             EXPECT_NE((*copy->search_list())[0].object(), entry);
         }},
        {"a work-log day model copies its day and its entries",
         [] {
             auto date = std::make_shared<KMOWorklogDate>();
             date->setversion(std::string("v1"));
             auto source = std::make_shared<KMOWorklogList>();
             source->setlogDate(date);
             auto plan = std::make_shared<KMOWorklogPlan>();
             plan->setcontent(std::string("p"));
             source->setplanList({ns::Value(std::static_pointer_cast<ns::Object>(plan))});
             const auto copy = copyOf(source);
             ASSERT_NE(copy->logDate(), nullptr);
             // Here the nested day is copied, whereas the limits reply above shares its nested
             // record; do not assume one rule for both kinds of class.
             EXPECT_NE(copy->logDate(), date);
             EXPECT_EQ(copy->logDate()->version(), "v1");
             // Changing the copy to "v2" must leave the source's day at "v1", the opposite of the
             // shared word limits.
             copy->logDate()->setversion(std::string("v2"));
             EXPECT_EQ(date->version(), "v1");
             ASSERT_EQ(copy->planList().size(), 1u);
             // The list holds loose values, so the plan is fetched by class; a copy that lost its
             // concrete class would give null and stop at the assertion.
             const auto copiedPlan = copy->planList()[0].objectAs<KMOWorklogPlan>();
             ASSERT_NE(copiedPlan, nullptr);
             EXPECT_NE(copiedPlan, plan);
             EXPECT_EQ(copiedPlan->content(), "p");
         }},
        {"unread messages: the copy's dictionary is its own, its entries shared",
         [] {
             auto entry = std::make_shared<KMOWorklogDate>();
             auto source = std::make_shared<KMOWorklogUnReadMsg>();
             ns::Dictionary days;
             days.set("1418515200", ns::Value(std::static_pointer_cast<ns::Object>(entry)));
             source->setunreadMsgDateList(days);
             const auto copy = copyOf(source);
             // The dictionary is taken out, extended and set back on the copy. If it still shared
             // its storage with the source, the source would count 2 entries instead of 1.
             ns::Dictionary more = copy->unreadMsgDateList();
             more.set("1418601600", ns::Value(3));
             copy->setunreadMsgDateList(more);
             EXPECT_EQ(source->unreadMsgDateList().size(), 1u);
             // Unlike the plan list above, the objects held in this dictionary are not copied: the
             // entry under the old key is the same pointer as before.
             EXPECT_EQ(copy->unreadMsgDateList().find("1418515200")->object(), entry);
         }},
        {"a review draft set to 61 copies as 61",
         [] {
             auto source = std::make_shared<KMOWorklogDraftReview>();
             // The value is set on the source after construction, so the copy has to take it from
             // there and not settle for what its own constructor assigns.
             source->setworklogType(61);
             EXPECT_EQ(copyOf(source)->worklogType(), 61);
         }},
        {"a picture attachment set to 5 copies as 5",
         [] {
             auto source = std::make_shared<KMOWorklogAttachment_Image>();
             // Checks that the picture class carries over a value set later, in the same way as
             // the draft above.
             source->setfileObjType(5);
             EXPECT_EQ(copyOf(source)->fileObjType(), 5);
         }},
        {"a transfer task shares its file",
         [] {
             auto source = std::make_shared<KMOWorklogFTTask>();
             source->setfileInfo(std::make_shared<KMOWorklogFile>());
             // The copy is a temporary and is gone after this statement; the file outlives it
             // because the source still holds it, and so the path can be read there.
             copyOf(source)->fileInfo()->settempPathName(std::string("/tmp/part"));
             EXPECT_EQ(source->fileInfo()->tempPathName(), "/tmp/part");
         }},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The trace above names the case in its failures, including those reported from within
        // copyOf.
        c.run();
    }
}
