/*
 * Defines the data holders for parsed XML replies in four families: channels and client version,
 * work log, plans, and notices. A record's fields stand in a list macro whose rows give type,
 * name, default and copy policy, and NS_FIELDS takes that list to build the class. Reply records
 * carry a return code and, where the reply has a list, a vector of shared item records; the item
 * records carry no return code. Because filling goes by key, a field's spelling is part of the
 * contract with the parser: returnid, returnID and returnValue are three different keys. Nothing
 * here locks, so fill a record before sharing it between threads.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The records in which the older management client hands the content of an XML reply to its
// delegate: the reply parsers make one per reply, fill it through key-value coding and pass it
// as the report's out-parameter. Plain data: fields declared once, constructor defaults, and a
// copy that copies every field (lists as lists of copies). Dates are already shifted to local
// time by the parser. In this system only MGT_Application_Version_Info is read.

using MgtString = std::optional<std::string>;
using MgtDate = std::optional<ns::Date>;

// Base of the records.
class MGTOBJECT : public ns::Object {
    // The base has no fields of its own, so it uses NS_OBJECT where the records use NS_FIELDS.
    // Since it derives from ns::Object, any record can travel as a plain object pointer and be
    // cast back to its concrete type by the receiver.
    NS_OBJECT(MGTOBJECT, ns::Object)
};

// ---- Web-app channel list ----------------------------------------------------------------------

class MGT_ChannelItem : public MGTOBJECT {
public:
// Each row reads: type, field name, default, copy policy. The rows are joined by backslashes into
// one logical line, so a note inside the list must use the block form; a line comment would
// swallow all the rows after it. A type containing a bare comma would be split into two macro
// arguments and needs an alias first. A channel starts with auth 1, unlike MGT_DyncChn_Info, where
// it starts at 0.
#define MGT_ChannelItem_FIELDS(F)                                                              \
    F(MgtString, chID, {}, ns::Copy)                                                           \
    F(std::uint8_t, auth, 1, ns::Copy)                                                         \
    F(MgtString, name_chs, {}, ns::Copy)                                                       \
    F(MgtString, name_cht, {}, ns::Copy)                                                       \
    F(MgtString, name_en, {}, ns::Copy)                                                        \
    F(MgtString, url, {}, ns::Copy)                                                            \
    F(MgtString, imgv, {}, ns::Copy) /* the image version, as the server writes it */
    // The list goes in by name and NS_FIELDS supplies the F that its rows are applied to. The list
    // macros are not undefined afterwards, so their names reach every file that includes this
    // header and must stay unique.
    NS_FIELDS(MGT_ChannelItem, MGTOBJECT, MGT_ChannelItem_FIELDS)
};

// A reply record with its channels. The items are held by shared pointer, so whoever keeps an item
// from the list keeps it alive after the record is gone.
class MGT_WapChannel : public MGTOBJECT {
public:
    using Items = std::vector<std::shared_ptr<MGT_ChannelItem>>;
// The scalar rows use ns::Copy, the list row ns::ListCopy. Copying the vector itself would only
// copy the pointers, and a change to an item through one record would then show in the other.
#define MGT_WapChannel_FIELDS(F)                                                               \
    F(std::int32_t, returnValue, 0, ns::Copy)                                                  \
    F(MgtString, update_os, {}, ns::Copy)                                                      \
    F(MgtString, update_ver, {}, ns::Copy)                                                     \
    F(MgtString, update_download_url, {}, ns::Copy)                                            \
    F(MgtString, channels_IMG_URL, {}, ns::Copy)                                               \
    F(Items, channels_ItemList, {}, ns::ListCopy)
    // The return code is named returnValue in this record alone, so code that reads returnid or
    // returnID from other replies cannot be reused on it unchanged.
    NS_FIELDS(MGT_WapChannel, MGTOBJECT, MGT_WapChannel_FIELDS)
};

// ---- Client version and dynamic channels -----------------------------------------------------

class MGT_Application_Version_Info : public MGTOBJECT {
public:
// An MgtString distinguishes a field never filled (no value) from one filled with empty text, so
// test for a value before reading it. returnid does not: its default 0 is also the success code,
// so a record that was never filled looks successful. version and mustUpgrade are text, and
// comparing them as plain strings would put "10" before "9".
#define MGT_Application_Version_Info_FIELDS(F)                                                 \
    F(std::int32_t, returnid, 0, ns::Copy) /* 0 is success */                                  \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(MgtString, os, {}, ns::Copy)                                                             \
    F(MgtString, version, {}, ns::Copy)     /* the newest client version */                    \
    F(MgtString, mustUpgrade, {}, ns::Copy) /* below this an upgrade is required; "0": none */ \
    F(MgtString, downloadURL, {}, ns::Copy)                                                    \
    F(MgtString, storeURL, {}, ns::Copy)                                                       \
    F(ns::Dictionary, featureDict, {}, ns::Copy) /* "chs", "cht", "en" -> what is new */
    // featureDict starts as an empty dictionary rather than as no value, so a lookup in a fresh
    // record finds no entry instead of needing a check for the dictionary first.
    NS_FIELDS(MGT_Application_Version_Info, MGTOBJECT, MGT_Application_Version_Info_FIELDS)
};

// Holds one version for the channels as a whole; the version of each single channel is in
// MGT_DynamicChannelList_Version.
class MGT_DynamicChannel_Version : public MGTOBJECT {
public:
// enabled starts false, so the feature reads as switched off until a reply says otherwise.
#define MGT_DynamicChannel_Version_FIELDS(F)                                                   \
    F(std::int32_t, returnid, 0, ns::Copy)                                                     \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(MgtString, os, {}, ns::Copy)                                                             \
    F(bool, enabled, false, ns::Copy)                                                          \
    F(MgtString, version, {}, ns::Copy)
    NS_FIELDS(MGT_DynamicChannel_Version, MGTOBJECT, MGT_DynamicChannel_Version_FIELDS)
};

// One entry of MGT_DynamicChannelList_Version::channelList, pairing a channel with its version. It
// has no return code or action because those belong to the record that holds it.
class MGT_DyncChn_Ver : public MGTOBJECT {
public:
// Both fields are text, the id included. Compare ids as strings: "7" and "07" would be two
// different channels here.
#define MGT_DyncChn_Ver_FIELDS(F)                                                              \
    F(MgtString, channelid, {}, ns::Copy)                                                      \
    F(MgtString, version, {}, ns::Copy)
    NS_FIELDS(MGT_DyncChn_Ver, MGTOBJECT, MGT_DyncChn_Ver_FIELDS)
};

// Adds to the overall version a list with one entry per channel.
class MGT_DynamicChannelList_Version : public MGTOBJECT {
public:
    using Channels = std::vector<std::shared_ptr<MGT_DyncChn_Ver>>;
// totalVersion stands for the list as a whole and is stored beside the versions of the entries.
// Nothing here derives one from the other or checks that they agree.
#define MGT_DynamicChannelList_Version_FIELDS(F)                                               \
    F(std::int32_t, returnid, 0, ns::Copy)                                                     \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(MgtString, os, {}, ns::Copy)                                                             \
    F(bool, enabled, false, ns::Copy)                                                          \
    F(MgtString, totalVersion, {}, ns::Copy)                                                   \
    F(MgtString, imgURL, {}, ns::Copy)                                                         \
    F(Channels, channelList, {}, ns::ListCopy)
    // An empty channelList can mean a reply without channels or a record not yet filled; the list
    // has no separate "no value" state, unlike the text fields.
    NS_FIELDS(MGT_DynamicChannelList_Version, MGTOBJECT, MGT_DynamicChannelList_Version_FIELDS)
};

// The full description of one channel, an entry of MGT_DynamicChannel_Info::channelList. It shares
// channelid and version with MGT_DyncChn_Ver but does not derive from it, so a cast between the
// two fails.
class MGT_DyncChn_Info : public MGTOBJECT {
public:
// The numeric defaults are meaningful values too: winShowType 0 already selects the native
// display, so an entry whose reply left the field out is treated as native. imageCount is stored
// as given and is not checked against the content of imageZipName.
#define MGT_DyncChn_Info_FIELDS(F)                                                             \
    F(MgtString, channelid, {}, ns::Copy)                                                      \
    F(MgtString, version, {}, ns::Copy)                                                        \
    F(std::uint8_t, auth, 0, ns::Copy)                                                         \
    F(std::int32_t, winShowType, 0, ns::Copy) /* 0 native, 1 embedded web view, 2 browser */   \
    F(std::int32_t, imageCount, 0, ns::Copy)                                                   \
    F(MgtString, imageZipName, {}, ns::Copy)                                                   \
    F(MgtString, url, {}, ns::Copy)                                                            \
    F(ns::Dictionary, chnNameDict, {}, ns::Copy) /* language code -> channel name */
    // chnNameDict is keyed by language code, so a reader should be ready for a language that has
    // no entry.
    NS_FIELDS(MGT_DyncChn_Info, MGTOBJECT, MGT_DyncChn_Info_FIELDS)
};

// Carries the same field names as MGT_DynamicChannelList_Version, but its channelList holds
// MGT_DyncChn_Info items. Code that reads the list by key must know which of the two records it
// was given before it casts the items.
class MGT_DynamicChannel_Info : public MGTOBJECT {
public:
    using Channels = std::vector<std::shared_ptr<MGT_DyncChn_Info>>;
// The list is copied item by item, so a copied record can be edited without touching the channels
// of the original.
#define MGT_DynamicChannel_Info_FIELDS(F)                                                      \
    F(std::int32_t, returnid, 0, ns::Copy)                                                     \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(MgtString, os, {}, ns::Copy)                                                             \
    F(MgtString, imgURL, {}, ns::Copy)                                                         \
    F(bool, enabled, false, ns::Copy)                                                          \
    F(MgtString, totalVersion, {}, ns::Copy)                                                   \
    F(Channels, channelList, {}, ns::ListCopy)
    NS_FIELDS(MGT_DynamicChannel_Info, MGTOBJECT, MGT_DynamicChannel_Info_FIELDS)
};

// ---- Work log ----------------------------------------------------------------------------------

class MGT_WorkLog_View_Segment : public MGTOBJECT {
public:
// ID is text here, while the plan and notice items use a 32-bit number for it. begin and end are
// text as well; only lastModifyTime is a real date, empty until it is filled.
#define MGT_WorkLog_View_Segment_FIELDS(F)                                                     \
    F(MgtString, ID, {}, ns::Copy)                                                             \
    F(MgtString, content, {}, ns::Copy)                                                        \
    F(std::uint8_t, type, 0, ns::Copy)                                                         \
    F(MgtString, begin, {}, ns::Copy)                                                          \
    F(MgtString, end, {}, ns::Copy)                                                            \
    F(std::uint8_t, status, 0, ns::Copy)                                                       \
    F(MgtDate, lastModifyTime, {}, ns::Copy)
    NS_FIELDS(MGT_WorkLog_View_Segment, MGTOBJECT, MGT_WorkLog_View_Segment_FIELDS)
};

// Describes an attached file by name, size and download path. The content of the file is not part
// of the record.
class MGT_WorkLog_View_Attachment : public MGTOBJECT {
public:
// fileSize is a signed 32-bit number, so the largest size it can hold is 2147483647.
#define MGT_WorkLog_View_Attachment_FIELDS(F)                                                  \
    F(MgtString, ID, {}, ns::Copy)                                                             \
    F(MgtString, fileName, {}, ns::Copy)                                                       \
    F(std::int32_t, fileSize, 0, ns::Copy)                                                     \
    F(MgtString, downloadPath, {}, ns::Copy)
    NS_FIELDS(MGT_WorkLog_View_Attachment, MGTOBJECT, MGT_WorkLog_View_Attachment_FIELDS)
};

// One remark on a work log, held in MGT_WorkLog_View::comment. The writer is given both by id and
// by name, so showing a comment needs no second lookup.
class MGT_WorkLog_View_Comment : public MGTOBJECT {
public:
// time is an MgtDate and may have no value, so a reader that sorts by it has to decide where
// comments without a time go.
#define MGT_WorkLog_View_Comment_FIELDS(F)                                                     \
    F(MgtString, ID, {}, ns::Copy)                                                             \
    F(MgtString, commentUID, {}, ns::Copy)                                                     \
    F(MgtString, commentUserName, {}, ns::Copy)                                                \
    F(MgtDate, time, {}, ns::Copy)                                                             \
    F(MgtString, content, {}, ns::Copy)
    NS_FIELDS(MGT_WorkLog_View_Comment, MGTOBJECT, MGT_WorkLog_View_Comment_FIELDS)
};

// One work log with its three lists. Their fields have singular names (segment, attachment,
// comment) although each is a vector, and those names are the keys for filling them.
class MGT_WorkLog_View : public MGTOBJECT {
public:
    using Segments = std::vector<std::shared_ptr<MGT_WorkLog_View_Segment>>;
    using Attachments = std::vector<std::shared_ptr<MGT_WorkLog_View_Attachment>>;
    using Comments = std::vector<std::shared_ptr<MGT_WorkLog_View_Comment>>;
// Each of the three lists needs ns::ListCopy. With one of them left on a plain copy, two records
// would share those items while the others were separate, which is hard to notice.
#define MGT_WorkLog_View_FIELDS(F)                                                             \
    F(std::int32_t, returnID, 0, ns::Copy)                                                     \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(MgtString, workLogID, {}, ns::Copy)                                                      \
    F(MgtString, logData, {}, ns::Copy) /* the log's date, as the server writes it */          \
    F(Segments, segment, {}, ns::ListCopy)                                                     \
    F(Attachments, attachment, {}, ns::ListCopy)                                               \
    F(Comments, comment, {}, ns::ListCopy)
    // The lists start empty, so a log without attachments or comments can be iterated without a
    // check.
    NS_FIELDS(MGT_WorkLog_View, MGTOBJECT, MGT_WorkLog_View_FIELDS)
};

// The acknowledgement of an added or edited work-log entry.
#define MGT_WorkLog_Ack_FIELDS(F)                                                              \
    F(std::int32_t, returnID, 0, ns::Copy)                                                     \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(std::int32_t, segmentID, 0, ns::Copy)

// Takes its fields from the shared acknowledgement list above, so a field added there appears in
// this record and in MGT_WorkLog_EditSegment alike.
class MGT_WorkLog_Add : public MGTOBJECT {
    NS_FIELDS(MGT_WorkLog_Add, MGTOBJECT, MGT_WorkLog_Ack_FIELDS)
};

// Has the same fields as MGT_WorkLog_Add but is a type of its own, with no inheritance between
// them. The receiver can tell the two replies apart by type, and a cast from one to the other
// fails.
class MGT_WorkLog_EditSegment : public MGTOBJECT {
    NS_FIELDS(MGT_WorkLog_EditSegment, MGTOBJECT, MGT_WorkLog_Ack_FIELDS)
};

// ---- Plans (to-do list) ----------------------------------------------------------------------

class MGT_Plan_View_Sengment : public MGTOBJECT {
public:
// Both times are real dates and may have no value. The numeric fields start at 0, so a 0 in
// status, label, category or typeId may be the server's value or simply a field that was not
// filled.
#define MGT_Plan_View_Sengment_FIELDS(F)                                                       \
    F(std::int32_t, ID, 0, ns::Copy)                                                           \
    F(MgtString, content, {}, ns::Copy)                                                        \
    F(MgtDate, createTime, {}, ns::Copy)                                                       \
    F(std::int32_t, status, 0, ns::Copy)                                                       \
    F(std::int32_t, label, 0, ns::Copy)                                                        \
    F(std::int32_t, category, 0, ns::Copy)                                                     \
    F(std::int32_t, typeId, 0, ns::Copy)                                                       \
    F(MgtDate, updateLatestTime, {}, ns::Copy)
    NS_FIELDS(MGT_Plan_View_Sengment, MGTOBJECT, MGT_Plan_View_Sengment_FIELDS)
};

// A reply with a list of plans. An empty list with returnID 0 is a valid state of the record and
// also its initial one.
class MGT_Plan_View : public MGTOBJECT {
public:
    using Segments = std::vector<std::shared_ptr<MGT_Plan_View_Sengment>>;
// total is filled on its own, and nothing here keeps it equal to segmentList.size(). Use the size
// of the list for iterating, not total.
#define MGT_Plan_View_FIELDS(F)                                                                \
    F(std::int32_t, returnID, 0, ns::Copy)                                                     \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(std::int32_t, total, 0, ns::Copy)                                                        \
    F(Segments, segmentList, {}, ns::ListCopy)
    NS_FIELDS(MGT_Plan_View, MGTOBJECT, MGT_Plan_View_FIELDS)
};

// The acknowledgement of a change to one plan or notice.
#define MGT_IdAck_FIELDS(F)                                                                    \
    F(std::int32_t, returnID, 0, ns::Copy)                                                     \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(std::int32_t, ID, 0, ns::Copy)

// This record and the three after it share one field list: the return code, the action and the id
// of the single plan concerned. They differ only in type.
class MGT_Plan_Add : public MGTOBJECT {
    NS_FIELDS(MGT_Plan_Add, MGTOBJECT, MGT_IdAck_FIELDS)
};
class MGT_Plan_Edit : public MGTOBJECT {
    NS_FIELDS(MGT_Plan_Edit, MGTOBJECT, MGT_IdAck_FIELDS)
};
// ID stays 0 until it is filled, so check returnID before using it to pick the plan to remove from
// a local list.
class MGT_Plan_Delete : public MGTOBJECT {
    NS_FIELDS(MGT_Plan_Delete, MGTOBJECT, MGT_IdAck_FIELDS)
};
class MGT_Plan_Delay : public MGTOBJECT {
    NS_FIELDS(MGT_Plan_Delay, MGTOBJECT, MGT_IdAck_FIELDS)
};

// Does not use the shared acknowledgement list because one state change can concern several plans
// at once.
class MGT_Plan_Edit_State : public MGTOBJECT {
public:
// The key is IDs and the type is text, where the single-plan records have a numeric ID. A reader
// has to split the text itself; no separator is laid down here.
#define MGT_Plan_Edit_State_FIELDS(F)                                                          \
    F(std::int32_t, returnID, 0, ns::Copy)                                                     \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(MgtString, IDs, {}, ns::Copy) /* the plans concerned, as the server writes them */
    NS_FIELDS(MGT_Plan_Edit_State, MGTOBJECT, MGT_Plan_Edit_State_FIELDS)
};

// ---- Notices -----------------------------------------------------------------------------------

class MGT_Notify_View_Segment : public MGTOBJECT {
public:
// All dates and times in this record are MgtString, unlike the MgtDate fields of the plan items,
// so a reader must parse them before comparing or computing with them. The months, month days and
// week days of a repetition are separate text fields, and nothing here checks that they fit
// repeatMode.
#define MGT_Notify_View_Segment_FIELDS(F)                                                      \
    F(std::int32_t, ID, 0, ns::Copy)                                                           \
    F(MgtString, title, {}, ns::Copy)                                                          \
    F(std::int32_t, affType, 0, ns::Copy)                                                      \
    F(MgtString, content, {}, ns::Copy)                                                        \
    F(std::int32_t, repeatMode, 0, ns::Copy)                                                   \
    F(MgtString, awokeDate, {}, ns::Copy)                                                      \
    F(MgtString, repeatMonths, {}, ns::Copy)                                                   \
    F(MgtString, repeatMonthDays, {}, ns::Copy)                                                \
    F(MgtString, repeatWeekDays, {}, ns::Copy)                                                 \
    F(MgtString, awokeTime, {}, ns::Copy)                                                      \
    F(MgtString, awokeMode, {}, ns::Copy)                                                      \
    F(MgtString, startDate, {}, ns::Copy)                                                      \
    F(std::int32_t, aheadTime, 0, ns::Copy)                                                    \
    F(MgtString, nextAwokeTime, {}, ns::Copy)                                                  \
    F(std::int32_t, status, 0, ns::Copy)
    NS_FIELDS(MGT_Notify_View_Segment, MGTOBJECT, MGT_Notify_View_Segment_FIELDS)
};

// Built like MGT_Plan_View, with the same field names but notice items in segmentList, so the
// concrete type of the record decides what the items may be cast to.
class MGT_Notify_View : public MGTOBJECT {
public:
    using Segments = std::vector<std::shared_ptr<MGT_Notify_View_Segment>>;
// As with plans, total is independent of the number of items actually held.
#define MGT_Notify_View_FIELDS(F)                                                              \
    F(std::int32_t, returnID, 0, ns::Copy)                                                     \
    F(MgtString, action, {}, ns::Copy)                                                         \
    F(std::int32_t, total, 0, ns::Copy)                                                        \
    F(Segments, segmentList, {}, ns::ListCopy)
    NS_FIELDS(MGT_Notify_View, MGTOBJECT, MGT_Notify_View_FIELDS)
};

// The five notice acknowledgements use the same field list as those for plans. Here ID names a
// notice, and only the type of the record says so.
class MGT_Notify_Add : public MGTOBJECT {
    NS_FIELDS(MGT_Notify_Add, MGTOBJECT, MGT_IdAck_FIELDS)
};
class MGT_Notify_Edit : public MGTOBJECT {
    NS_FIELDS(MGT_Notify_Edit, MGTOBJECT, MGT_IdAck_FIELDS)
};
class MGT_Notify_Delete : public MGTOBJECT {
    NS_FIELDS(MGT_Notify_Delete, MGTOBJECT, MGT_IdAck_FIELDS)
};
// Opening and closing a notice have separate record types with equal fields, so the direction of
// the change is known from the type and action, not from a state field.
class MGT_Notify_Open : public MGTOBJECT {
    NS_FIELDS(MGT_Notify_Open, MGTOBJECT, MGT_IdAck_FIELDS)
};
class MGT_Notify_Close : public MGTOBJECT {
    NS_FIELDS(MGT_Notify_Close, MGTOBJECT, MGT_IdAck_FIELDS)
};
