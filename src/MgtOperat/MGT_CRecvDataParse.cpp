/*
 * Turns the parsed XML of a management reply into a typed record and hands that record to the
 * delegate. The dispatcher takes the first entry of a fixed table whose root element and action
 * match; the per-reply callbacks start from their own entry without matching. Both then follow one
 * path: create the record, let the entry's field table drive the reading, and call the delegate
 * before returning. List fields run the same reading again for each element, with the element's
 * own table. The tables are constant and no state is kept between calls, so everything that varies
 * comes in through the arguments.
 */
#include "MgtOperat/MGT_CRecvDataParse.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <string>

#include "KovaltService/serviceimpl/Module/Mgt/WebNetDelegate.h"
#include "MgtOperat/MGTOBJECT.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

// How a reply becomes a record: the reply's table names, for each field of the record, where
// its value stands (a child's text, an attribute of the element or of one of its children, the
// "item" children of a child, the elements of a list) and how the text is read. The reading
// rules are written once below; the tables hold no code. Values are set through key-value
// coding, so a number is cut to its field's width there (an 8-bit field keeps the low 8 bits).

namespace {

using Operat = CXmlNodeOperat;

// Except for TextOrSpace and LangItems, a kind that finds no source leaves the field untouched, so
// the record's own default shows through. LangItems stores a dictionary even when it is empty, and
// so does its CRLF form.
enum class Read {
    Text,          // the text of child `source`; a missing child or text keeps the default
    TextOrSpace,   // the same, but a missing child or text gives " "
    Int,           // the text of child `source` read as an integer
    Flag,          // the same; true exactly when it reads 1
    Time,          // the same as milliseconds since 1970 GMT, shifted to local time; none under 1 s
    Attr,          // attribute `source` of the element (of child `under` when given)
    AttrInt,       // the same, read as an integer
    LangItems,     // the "item" children of child `source`: "lang" attribute -> text
    LangItemsCRLF, // the same with every "\n" of a text written "\r\n"
    LangNames,     // the "item" children of child `source` into name_chs, name_cht, name_en
    WinShowType,   // attribute "webpage" of child `source`: "native" 0, "embed" 1, "browser" 2
    List,          // the `list->element` children of child `source`, each into a new record
};

// Declared ahead because the two table types refer to each other: a field may point to a list, and
// a list points to the fields of its elements.
struct ListRule;

// One row of a table. The field name is a key looked up at run time, so the compiler does not
// check it against the record: renaming a record's key means changing the string here too. The
// path is at most two steps deep, `under` and then `source`.
struct FieldRule {
    Read read;
    const char* source;
    const char* field;
    const char* under = nullptr;  // Text, Int: the child holding `source`; Attr: the child carrying it
    const ListRule* list = nullptr;
};

// How the elements of one list become records. Children with another tag are passed over, and the
// span refers to a constant table in this file, so nothing is copied or owned. Without a dropField
// every created record is kept.
struct ListRule {
    const char* element;
    const ns::ClassInfo& (*recordClass)();
    std::span<const FieldRule> fields;
    const char* dropField = nullptr;  // an element whose field reads dropValue is not added
    int dropValue = 0;
};

// Ties one root and action pair to the event number the delegate receives, the record class to
// create and the table that fills it.
struct ReplyRule {
    const char* root;
    const char* action;  // nullptr: any action
    int event;
    bool reportsUserData;
    const ns::ClassInfo& (*recordClass)();
    std::span<const FieldRule> fields;
};

// The platform's string-to-integer reading: leading white space, an optional sign, the digits
// up to the first other character (0 when there are none); held at the ends of 64 bits.
std::int64_t recvLeadingInteger(std::string_view text)
{
    // Skips blanks and the control characters from tab to carriage return. The index is tested
    // before each access, so an empty text falls through to 0.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // Takes one sign at most, and digits must follow it at once: "-12" gives -12, while "-" and "-
    // 12" give 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tests before multiplying, so the product cannot pass the 64-bit maximum. With
        // 922337203685477580 read so far, a further 7 still fits and an 8 sets the flag. Once set,
        // the flag stays and the remaining digits are only skipped.
        if (value > (static_cast<std::uint64_t>(INT64_MAX) - (text[i] - '0')) / 10) overflow = true;
        if (!overflow) value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    // The smallest 64-bit value also lands here, because its magnitude is one more than the
    // maximum; the held result is then exactly that value.
    if (overflow) return negative ? INT64_MIN : INT64_MAX;
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

// The same, held at the ends of 32 bits, as the platform's 32-bit reading is.
std::int32_t leadingInt32(std::string_view text)
{
    // Clamps rather than casts, so that a large number cannot wrap into a plausible small one:
    // "4294967297" becomes 2147483647, where a plain cast would give 1 and make a Flag true.
    const std::int64_t value = recvLeadingInteger(text);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Gives the text of one named child, looked up in `element` or, when `under` is given, in that
// child of it. An absent child and a child without text both give nullopt, so callers cannot tell
// them apart.
std::optional<std::string> childText(const tagXmlNode* element, const char* name, const char* under)
{
    const tagXmlNode* parent = under ? Operat::XmlGetChildNodeTag(element, under) : element;
    const tagXmlNode* child = Operat::XmlGetChildNodeTag(parent, name);
    return child ? child->text : std::nullopt;
}

// Resumes the search behind the inserted text, which is what lets `to` contain `from`: in "a\nb"
// the break at 1 becomes two characters and the search goes on at 3, past the new "\n". `from`
// must not be empty, or the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Calls fn(lang, text) for every "item" child of `container` that has both, in document order.
template <class Fn>
void forEachLangItem(const tagXmlNode* container, Fn&& fn)
{
    // With no container there are no calls at all; the caller decides what that means for its
    // field.
    if (!container) return;
    for (const tagXmlNode* item : container->child) {
        if (item->name != "item") continue;
        const auto lang = Operat::XmlGetAttrValueMyKey(item, "lang");
        if (!lang || !item->text) continue;
        fn(*lang, *item->text);
    }
}

// Declared before readField because the two call each other for lists. The nesting follows the
// tables and not the reply, so a deeply nested reply cannot deepen the recursion.
void readFields(ns::Object& record, const tagXmlNode* element, std::span<const FieldRule> rules);

// Reads one field as its row says and sets it on the record. It returns nothing: a value that is
// absent or not recognised shows only as a field that kept its default.
void readField(ns::Object& record, const tagXmlNode* element, const FieldRule& rule)
{
    switch (rule.read) {
    case Read::Text:
    case Read::TextOrSpace: {
        std::optional<std::string> text = childText(element, rule.source, rule.under);
        // An empty text counts as missing here, while plain Text stores an empty string as it is.
        if (rule.read == Read::TextOrSpace && (!text || text->empty())) text = " ";
        if (text) record.setValueForKey(rule.field, ns::Value(*text));
        return;
    }
    case Read::Int:
    case Read::Flag:
    case Read::Time: {
        const auto text = childText(element, rule.source, rule.under);
        if (!text) return;
        if (rule.read == Read::Int) {
            record.setValueForKey(rule.field, ns::Value(leadingInt32(*text)));
        } else if (rule.read == Read::Flag) {
            // The leading integer decides, so "1" and "01" are true, and "true" is false because
            // it has no digits and reads 0.
            record.setValueForKey(rule.field, ns::Value(leadingInt32(*text) == 1));
        } else if (const auto date = KArith::UTCTimeToLocalTime(recvLeadingInteger(*text) / 1000)) {
            // Needs the 64-bit reading, since present-day millisecond counts do not fit in 32
            // bits. The division drops the fraction: "1500" becomes 1 second and "999" becomes 0.
            // When the conversion gives no date the field is left alone.
            record.setValueForKey(rule.field, ns::Value(*date));
        }
        return;
    }
    case Read::Attr:
    case Read::AttrInt: {
        // The same lookup serves attributes of the element itself and of one named child, for
        // example "img_url" on "channels".
        const tagXmlNode* carrier = rule.under ? Operat::XmlGetChildNodeTag(element, rule.under) : element;
        const auto value = Operat::XmlGetAttrValueMyKey(carrier, rule.source);
        if (!value) return;
        record.setValueForKey(rule.field, rule.read == Read::Attr ? ns::Value(*value) : ns::Value(leadingInt32(*value)));
        return;
    }
    case Read::LangItems:
    case Read::LangItemsCRLF: {
        ns::Dictionary items;
        forEachLangItem(Operat::XmlGetChildNodeTag(element, rule.source), [&](const std::string& lang, const std::string& text) {
            items.set(lang, ns::Value(rule.read == Read::LangItemsCRLF ? replaceAll(text, "\n", "\r\n") : text));
        });
        // Stored even when no item was found, so a reply without the element replaces the field's
        // default with an empty dictionary.
        record.setValueForKey(rule.field, ns::Value(std::move(items)));
        return;
    }
    // Writes to three fixed fields and never reads the row's field name, which is why the table
    // can give nullptr there. Items in another language are ignored, and if a language occurs
    // twice the later text is set last.
    case Read::LangNames: {
        static constexpr std::pair<const char*, const char*> kNames[] = {
            {"chs", "name_chs"}, {"cht", "name_cht"}, {"en", "name_en"}};
        forEachLangItem(Operat::XmlGetChildNodeTag(element, rule.source), [&](const std::string& lang, const std::string& text) {
            for (const auto& [code, field] : kNames)
                if (lang == code) record.setValueForKey(field, ns::Value(text));
        });
        return;
    }
    case Read::WinShowType: {
        static constexpr std::pair<const char*, int> kKinds[] = {{"native", 0}, {"embed", 1}, {"browser", 2}};
        // The value is optional, and an absent one equals none of the names. A missing child, a
        // missing attribute or an unknown word therefore leaves the default, and the comparison is
        // case-sensitive.
        const auto kind = Operat::XmlGetAttrValueMyKey(Operat::XmlGetChildNodeTag(element, rule.source), "webpage");
        for (const auto& [name, value] : kKinds)
            if (kind == name) record.setValueForKey(rule.field, ns::Value(value));
        return;
    }
    case Read::List: {
        const tagXmlNode* container = Operat::XmlGetChildNodeTag(element, rule.source);
        // A missing container keeps the record's default, whereas a container that is present but
        // has no matching elements sets an empty list.
        if (!container) return;
        ns::Array list;
        for (const tagXmlNode* item : container->child) {
            if (item->name != rule.list->element) continue;
            std::shared_ptr<ns::Object> entry = rule.list->recordClass().create();
            if (!entry) continue;
            readFields(*entry, item, rule.list->fields);
            // Compared after the element has been read and through the record, so an element that
            // lacks the field is judged by the record's default value.
            if (rule.list->dropField && entry->valueForKey(rule.list->dropField).intValue() == rule.list->dropValue) continue;
            list.push_back(ns::Value(std::move(entry)));
        }
        record.setValueForKey(rule.field, ns::Value(std::move(list)));
        return;
    }
    }
}

// Applies the rows in table order. Rows are independent, so one absent value does not stop the
// others; if two rows named the same field, the later would win.
void readFields(ns::Object& record, const tagXmlNode* element, std::span<const FieldRule> rules)
{
    for (const FieldRule& rule : rules) readField(record, element, rule);
}

// ---- The replies ----

constexpr FieldRule kChannelItem[] = {
    {Read::Attr, "id", "chID"},       {Read::AttrInt, "auth", "auth"}, {Read::LangNames, "name", nullptr},
    {Read::Attr, "url", "url"},       {Read::Attr, "imgv", "imgv"},
};
constexpr ListRule kChannelItems{"channel", &MGT_ChannelItem::classInfo, kChannelItem};
// The update's version and download address are looked up inside "update", while the version poll
// has them directly below its root. "channels" serves two rows, one for its attribute and one for
// its children.
constexpr FieldRule kMobileChannel[] = {
    {Read::Int, "return", "returnValue"},
    {Read::Text, "os", "update_os"},
    {Read::Text, "ver", "update_ver", "update"},
    {Read::Text, "download-url", "update_download_url", "update"},
    {Read::Attr, "img_url", "channels_IMG_URL", "channels"},
    {Read::List, "channels", "channels_ItemList", nullptr, &kChannelItems},
};

// "must-upgrade" is kept as text, not read as a flag, so the receiver has to interpret it.
constexpr FieldRule kVersionInfo[] = {
    {Read::Int, "return", "returnid"},          {Read::Text, "action", "action"},
    {Read::Text, "os", "os"},                   {Read::Text, "ver", "version"},
    {Read::LangItemsCRLF, "feature", "featureDict"},
    {Read::Text, "must-upgrade", "mustUpgrade"}, {Read::Text, "download-url", "downloadURL"},
    {Read::Text, "store-url", "storeURL"},
};

constexpr FieldRule kChannelVersion[] = {
    {Read::Int, "return", "returnid"}, {Read::Text, "action", "action"}, {Read::Text, "os", "os"},
    {Read::Flag, "enabled", "enabled"}, {Read::Text, "ver", "version"},
};

constexpr FieldRule kDyncChnVer[] = {{Read::Attr, "id", "channelid"}, {Read::Attr, "ver", "version"}};
constexpr ListRule kDyncChnVers{"channel", &MGT_DyncChn_Ver::classInfo, kDyncChnVer};
constexpr FieldRule kChannelVersions[] = {
    {Read::Int, "return", "returnid"},   {Read::Text, "action", "action"}, {Read::Text, "os", "os"},
    {Read::Flag, "enabled", "enabled"},  {Read::Text, "ver", "totalVersion"},
    {Read::Attr, "img_url", "imgURL", "channels"},
    {Read::List, "channels", "channelList", nullptr, &kDyncChnVers},
};

// Differs from the older channel item: the names go into one dictionary keyed by language instead
// of three fields, and the URL is a child's text instead of an attribute.
constexpr FieldRule kDyncChnInfo[] = {
    {Read::Attr, "id", "channelid"},        {Read::Attr, "ver", "version"},
    {Read::AttrInt, "auth", "auth"},        {Read::LangItems, "name", "chnNameDict"},
    {Read::WinShowType, "win", "winShowType"},
    {Read::AttrInt, "count", "imageCount", "image"},
    {Read::Attr, "zipname", "imageZipName", "image"},
    {Read::Text, "url", "url"},
};
constexpr ListRule kDyncChnInfos{"channel", &MGT_DyncChn_Info::classInfo, kDyncChnInfo};
constexpr FieldRule kChannelInfo[] = {
    {Read::Int, "return", "returnid"},   {Read::Text, "action", "action"}, {Read::Text, "os", "os"},
    {Read::Flag, "enabled", "enabled"},  {Read::Text, "ver", "totalVersion"},
    {Read::Attr, "img_url", "imgURL", "channels"},
    {Read::List, "channels", "channelList", nullptr, &kDyncChnInfos},
};

constexpr FieldRule kSegment[] = {
    {Read::Text, "id", "ID"},        {Read::Text, "content", "content"},      {Read::Int, "type", "type"},
    {Read::Text, "begin", "begin"},  {Read::Text, "end", "end"},              {Read::Int, "status", "status"},
    {Read::Time, "lastModifyTime", "lastModifyTime"},
};
// Segments whose "type" reads 1 are left out of the list, so the list can be shorter than the
// number of elements in the reply.
constexpr ListRule kSegments{"segment", &MGT_WorkLog_View_Segment::classInfo, kSegment, "type", 1};
constexpr FieldRule kAttachment[] = {
    {Read::Text, "id", "ID"}, {Read::Text, "fileName", "fileName"}, {Read::Int, "fileSize", "fileSize"},
    {Read::Text, "downloadPath", "downloadPath"},
};
constexpr ListRule kAttachments{"attachment", &MGT_WorkLog_View_Attachment::classInfo, kAttachment};
constexpr FieldRule kComment[] = {
    {Read::Text, "id", "ID"},          {Read::Text, "commentUserId", "commentUID"},
    {Read::Text, "commentUserName", "commentUserName"},
    {Read::Time, "time", "time"},      {Read::Text, "content", "content"},
};
constexpr ListRule kComments{"comment", &MGT_WorkLog_View_Comment::classInfo, kComment};
// Source tags and record keys differ here: "segments" fills "segment" and "logDate" fills
// "logData". Keep each spelling on its own side.
constexpr FieldRule kWorkLogView[] = {
    {Read::Int, "return", "returnID"},    {Read::Text, "action", "action"},
    {Read::Text, "id", "workLogID"},      {Read::Text, "logDate", "logData"},
    {Read::List, "segments", "segment", nullptr, &kSegments},
    {Read::List, "attachments", "attachment", nullptr, &kAttachments},
    {Read::List, "comments", "comment", nullptr, &kComments},
};

// Ids are integers in this table but text in the work-log tables, so the two kinds of record
// cannot be handled alike.
constexpr FieldRule kPlanItem[] = {
    {Read::Int, "id", "ID"},             {Read::Text, "content", "content"}, {Read::Time, "createTime", "createTime"},
    {Read::Int, "status", "status"},     {Read::Int, "label", "label"},      {Read::Int, "category", "category"},
    {Read::Int, "typeId", "typeId"},     {Read::Time, "updateLatestTime", "updateLatestTime"},
};
constexpr ListRule kPlanItems{"item", &MGT_Plan_View_Sengment::classInfo, kPlanItem};
constexpr FieldRule kPlanView[] = {
    {Read::Int, "return", "returnID"}, {Read::Text, "action", "action"}, {Read::Int, "total", "total"},
    {Read::List, "items", "segmentList", nullptr, &kPlanItems},
};

// The date and time fields stay as the reply's text and get no shift to local time, unlike the
// plan item's times.
constexpr FieldRule kNoticeItem[] = {
    {Read::Int, "id", "ID"},                       {Read::Text, "title", "title"},
    {Read::Int, "affType", "affType"},             {Read::TextOrSpace, "content", "content"},
    {Read::Int, "repeatMode", "repeatMode"},       {Read::Text, "awokeDate", "awokeDate"},
    {Read::Text, "repeatMonths", "repeatMonths"},  {Read::Text, "repeatMonthDays", "repeatMonthDays"},
    {Read::Text, "repeatWeekDays", "repeatWeekDays"}, {Read::Text, "awokeTime", "awokeTime"},
    {Read::Text, "awokeMode", "awokeMode"},        {Read::Text, "startDate", "startDate"},
    {Read::Int, "aheadTime", "aheadTime"},         {Read::Text, "nextAwokeTime", "nextAwokeTime"},
    {Read::Int, "status", "status"},
};
constexpr ListRule kNoticeItems{"item", &MGT_Notify_View_Segment::classInfo, kNoticeItem};
constexpr FieldRule kNoticeView[] = {
    {Read::Int, "return", "returnID"}, {Read::Text, "action", "action"}, {Read::Int, "total", "total"},
    {Read::List, "items", "segmentList", nullptr, &kNoticeItems},
};

constexpr FieldRule kSegmentAck[] = {
    {Read::Int, "return", "returnID"}, {Read::Text, "action", "action"}, {Read::Int, "id", "segmentID"}};
constexpr FieldRule kIdAck[] = {{Read::Int, "return", "returnID"}, {Read::Text, "action", "action"}, {Read::Int, "id", "ID"}};
// The id is kept as text because it may name several entries: an integer reading of "4,7" would
// stop at the comma and keep only 4.
constexpr FieldRule kIdsAck[] = {{Read::Int, "return", "returnID"}, {Read::Text, "action", "action"}, {Read::Text, "id", "IDs"}};

// Root element, action, event, whether the report carries the request's in-parameter, record.
#define MGT_REPLIES(X)                                                                                        \
    X(WDP_MobileChannel, "mobileChannel", nullptr, 1, true, MGT_WapChannel, kMobileChannel)                   \
    X(WDP_Worklog_View, "workLog", "view", 2, false, MGT_WorkLog_View, kWorkLogView)                          \
    X(WDP_Worklog_Add, "workLog", "add", 3, false, MGT_WorkLog_Add, kSegmentAck)                              \
    X(WDP_Worklog_EditSegment, "workLog", "editSegment", 4, false, MGT_WorkLog_EditSegment, kSegmentAck)      \
    X(WDP_Plan_View, "tdlist", "list", 5, false, MGT_Plan_View, kPlanView)                                    \
    X(WDP_Plan_Create, "tdlist", "addTdlist", 6, false, MGT_Plan_Add, kIdAck)                                 \
    X(WDP_Plan_Edit, "tdlist", "editTdlist", 7, false, MGT_Plan_Edit, kIdAck)                                 \
    X(WDP_Plan_Edit_State, "tdlist", "updateTdlistStatus", 8, false, MGT_Plan_Edit_State, kIdsAck)            \
    X(WDP_Plan_Delete, "tdlist", "deleteTdlist", 9, false, MGT_Plan_Delete, kIdAck)                           \
    X(WDP_Plan_Delay, "tdlist", "transferTdlist", 10, false, MGT_Plan_Delay, kIdAck)                          \
    X(WDP_Notify_Create, "affair", "add", 11, false, MGT_Notify_Add, kIdAck)                                  \
    X(WDP_Notify_Delete, "affair", "delete", 12, false, MGT_Notify_Delete, kIdAck)                            \
    X(WDP_Notify_Edit, "affair", "update", 13, false, MGT_Notify_Edit, kIdAck)                                \
    X(WDP_Notify_View, "affair", "list", 14, false, MGT_Notify_View, kNoticeView)                             \
    X(WDP_Notify_Open, "affair", "reopen", 15, false, MGT_Notify_Open, kIdAck)                                \
    X(WDP_Notify_Close, "affair", "close", 16, false, MGT_Notify_Close, kIdAck)                               \
    X(WDP_QueryApplicationVersionInfo, "mobile-version", "poll", 17, true, MGT_Application_Version_Info,      \
      kVersionInfo)                                                                                           \
    X(WDP_Query_DynamicChannelVersion, "mobile-channel", "version", 18, false, MGT_DynamicChannel_Version,    \
      kChannelVersion)                                                                                        \
    X(WDP_Query_Single_DynamicChannel_Version, "mobile-channel", "channelversion", 19, false,                 \
      MGT_DynamicChannelList_Version, kChannelVersions)                                                       \
    X(WDP_Query_DynamicChannel_Info, "mobile-channel", "poll", 20, false, MGT_DynamicChannel_Info, kChannelInfo)

// The list above is expanded three times, to define the rules, to collect their addresses and to
// define the parser methods, so one row keeps all three in step. A new row needs its field table
// defined earlier and its method declared in the class.
#define MGT_REPLY_RULE(Name, Root, Action, Event, Passes, Record, Fields) \
    constexpr ReplyRule k##Name{Root, Action, Event, Passes, &Record::classInfo, Fields};
MGT_REPLIES(MGT_REPLY_RULE)
#undef MGT_REPLY_RULE

#define MGT_REPLY_ENTRY(Name, Root, Action, Event, Passes, Record, Fields) &k##Name,
constexpr const ReplyRule* kReplies[] = {MGT_REPLIES(MGT_REPLY_ENTRY)};
#undef MGT_REPLY_ENTRY

// Builds the reply's record and reports it (status 0, error code 0).
void parseReply(const ReplyRule& rule, const tagXmlNode* root, const MGT_CRecvDataParse::UserData& userData,
                WebNetDelegate* delegate)
{
    // The record is created and filled even when there is no delegate; it is then released on
    // return.
    std::shared_ptr<ns::Object> record = rule.recordClass().create();
    if (!record) return;
    readFields(*record, root, rule.fields);
    if (delegate) {
        // Status 0 means that a record was built, not that the server accepted the request. The
        // server's own result is in the record, under "returnValue", "returnid" or "returnID"
        // depending on the reply. The in-parameter is passed on for events 1 and 17 only and is
        // null otherwise.
        delegate->handleMGTNetDataInParamOutStatusOutErrorCodeOutParam(rule.event, rule.reportsUserData ? userData : nullptr,
                                                                       0, 0, record);
    }
}

}  // namespace

// Finds the parser for a reply and runs it. True means that a rule took the reply and parseReply
// has returned; false means that there was no root or no matching pair, and the delegate has not
// been called.
bool MGT_CRecvDataParse::dispatchReply(const tagXmlNode* root, std::string_view action, const UserData& userData,
                                       WebNetDelegate* delegate)
{
    if (!root) return false;
    for (const ReplyRule* rule : kReplies) {
        // Both parts are needed because actions repeat across roots: "list" is event 5 under
        // "tdlist" and 14 under "affair". A rule without an action takes its root whatever the
        // action is, so a more specific rule for that root would have to stand before it.
        if (root->name != rule->root || (rule->action && action != rule->action)) continue;
        parseReply(*rule, root, userData, delegate);
        return true;
    }
    return false;
}

// Each generated method is bound to its own rule and compares neither root nor action, so the
// caller must already know which reply it holds.
#define MGT_DEFINE_PARSER(Name, Root, Action, Event, Passes, Record, Fields)                                      \
    void MGT_CRecvDataParse::Name##UserDataDataCallback(const tagXmlNode* root, const UserData& userData,          \
                                                        WebNetDelegate* delegate)                                  \
    {                                                                                                             \
        parseReply(k##Name, root, userData, delegate);                                                            \
    }
MGT_REPLIES(MGT_DEFINE_PARSER)
#undef MGT_DEFINE_PARSER
