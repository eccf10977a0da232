/*
 * Describes unsent work-log entries and their files as field lists, which NS_FIELDS turns into
 * members with a getter and a set-prefixed setter. The drafts and the transfer task share one
 * base, so code that holds a base pointer can read worklogType to tell which draft it has.
 * Attachments stand on KMOWorklogObject instead and use fileObjType in the same way. Both codes
 * rest on construction order: the base first gives the field its starting 0, then the subclass
 * constructor's body overwrites it.
 */
#pragma once

#include "KMOObject/KMOWorklog.h"

// The work-log model objects for writing and for files: drafts of the five kinds of entry
// waiting to be sent, the transfer task of an attachment's file, the local file description
// and the attachments of summaries and reviews. Each draft class's constructor sets its
// `worklogType` code after the base's 0; a copy is made by that constructor and then takes
// the source's values, so a changed code survives copying.

// Base of the drafts and of the transfer task.
class KMOWorklogDraftObject : public KMOWorklogBase {
public:
// The starting worklogType of 0 is the code of none of the five draft classes, so it cannot be
// mistaken for one of them. sendStatus is a uint8 and holds 0 to 255; cast it to int before
// writing it to a C++ stream, which would otherwise print it as a character.
#define KMOWorklogDraftObject_FIELDS(F)                                                        \
    F(std::int32_t, recordID, 0, ns::Copy)                                                     \
    F(std::int32_t, worklogType, 0, ns::Copy)                                                  \
    F(std::uint8_t, sendStatus, 0, ns::Copy)                                                   \
    F(std::int32_t, errorCode, 0, ns::Copy)                                                    \
    F(std::optional<std::string>, action, {}, ns::Copy)
    NS_FIELDS(KMOWorklogDraftObject, KMOWorklogBase, KMOWorklogDraftObject_FIELDS)
};

// Declares a draft class's fields and a constructor that sets its `worklogType` code.
#define KMO_DRAFT_FIELDS(Class, Code, LIST)                                                    \
public:                                                                                        \
    static constexpr std::int32_t kWorklogType = Code;                                         \
    Class() { setworklogType(kWorklogType); }                                                  \
    NS_FIELDS(Class, KMOWorklogDraftObject, LIST)

// No access label is needed here, because KMO_DRAFT_FIELDS begins with `public:`. Members added
// above that macro would be private.
class KMOWorklogDraftPlan : public KMOWorklogDraftObject {
// status is a uint8 here but an int32 in KMOWorklogPlan, so a value carried over from an entry
// must lie in 0 to 255; 256 would become 0. The draft also has content alone, without the entry's
// isallcontent flag and word count. Its two times and logDate may be absent, so test them before
// dereferencing.
#define KMOWorklogDraftPlan_FIELDS(F)                                                          \
    F(KMODate, logDate, {}, ns::Share)                                                         \
    F(std::optional<std::string>, planID, {}, ns::Copy)                                        \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::uint8_t, status, 0, ns::Copy)                                                       \
    F(KMODate, estimatedTime, {}, ns::Share)                                                   \
    F(KMODate, actualTime, {}, ns::Share)                                                      \
    F(std::optional<std::string>, content, {}, ns::Copy)
    // A new plan draft first gets worklogType 0 from KMOWorklogDraftObject, then 10 from the
    // constructor written by this macro. The same 10 is available as
    // KMOWorklogDraftPlan::kWorklogType, so a comparison needs no object. The list macro must be
    // defined before this line, where it is expanded.
    KMO_DRAFT_FIELDS(KMOWorklogDraftPlan, 10, KMOWorklogDraftPlan_FIELDS)
};

// Has two separate identifiers: the numeric recordID inherited from the base, and the text
// segmentID, which is absent until set.
class KMOWorklogDraftSegment : public KMOWorklogDraftObject {
// begin and end are texts, as in KMOWorklogSegment, and not dates like logDate. Their difference
// cannot be taken with timeIntervalSinceDate unless they are parsed first.
#define KMOWorklogDraftSegment_FIELDS(F)                                                       \
    F(std::optional<std::string>, segmentID, {}, ns::Copy)                                     \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(KMODate, logDate, {}, ns::Share)                                                         \
    F(std::optional<std::string>, begin, {}, ns::Copy)                                         \
    F(std::optional<std::string>, end, {}, ns::Copy)                                           \
    F(std::optional<std::string>, content, {}, ns::Copy)
    // The code is 20, set after the base's 0; choose an unused number for a new draft class, since
    // two classes with one code could not be told apart by worklogType.
    KMO_DRAFT_FIELDS(KMOWorklogDraftSegment, 20, KMOWorklogDraftSegment_FIELDS)
};

// Holds no attachment list, unlike KMOWorklogSummary, so copying the draft copies its text and
// date but no attachments.
class KMOWorklogDraftSummary : public KMOWorklogDraftObject {
#define KMOWorklogDraftSummary_FIELDS(F)                                                       \
    F(std::optional<std::string>, summaryID, {}, ns::Copy)                                     \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(KMODate, logDate, {}, ns::Share)                                                         \
    F(std::optional<std::string>, content, {}, ns::Copy)
    // Gives the summary draft code 30, both as the constant and as the value of a newly made
    // object.
    KMO_DRAFT_FIELDS(KMOWorklogDraftSummary, 30, KMOWorklogDraftSummary_FIELDS)
};

// Carries two dates, as KMOWorklogSupplement does: logDate and createTime are independent fields,
// and either one can be absent while the other is set.
class KMOWorklogDraftSupplement : public KMOWorklogDraftObject {
#define KMOWorklogDraftSupplement_FIELDS(F)                                                    \
    F(std::optional<std::string>, supplementID, {}, ns::Copy)                                  \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(KMODate, logDate, {}, ns::Share)                                                         \
    F(KMODate, createTime, {}, ns::Share)                                                      \
    F(std::optional<std::string>, content, {}, ns::Copy)
    // Gives the supplement draft code 40. The constructor goes through setworklogType because the
    // field belongs to the base, and a derived class's initializer list cannot name a base's
    // member.
    KMO_DRAFT_FIELDS(KMOWorklogDraftSupplement, 40, KMOWorklogDraftSupplement_FIELDS)
};

// A review's code is 60 (there is no 50).
class KMOWorklogDraftReview : public KMOWorklogDraftObject {
// This is the one draft without a version field, so generic code cannot expect version on all
// five. It has worklogUserJID and worklogUserName where KMOWorklogReview has reviewer fields, so
// the two lists cannot be copied across name by name.
#define KMOWorklogDraftReview_FIELDS(F)                                                        \
    F(std::optional<std::string>, reviewID, {}, ns::Copy)                                      \
    F(KMODate, logDate, {}, ns::Share)                                                         \
    F(std::optional<std::string>, worklogUserJID, {}, ns::Copy)                                \
    F(std::optional<std::string>, worklogUserName, {}, ns::Copy)                               \
    F(KMODate, createTime, {}, ns::Share)                                                      \
    F(std::optional<std::string>, content, {}, ns::Copy)
    // The gap before 60 means the codes cannot be turned into an index by dividing by 10 and
    // subtracting 1: a review would give 5, one past the end of a five-element table.
    KMO_DRAFT_FIELDS(KMOWorklogDraftReview, 60, KMOWorklogDraftReview_FIELDS)
};

// A file on the device; a root class of its own, not a model object.
class KMOWorklogFile : public ns::Object {
public:
// The names and paths are optional and start absent, while size starts at 0; a size of 0 alone
// therefore does not tell an unset record from an empty file. As an int32, size goes no higher
// than 2147483647.
#define KMOWorklogFile_FIELDS(F)                                                               \
    F(std::optional<std::string>, name, {}, ns::Copy)                                          \
    F(std::optional<std::string>, saveFileName, {}, ns::Copy)                                  \
    F(std::optional<std::string>, pathName, {}, ns::Copy)                                      \
    F(std::optional<std::string>, tempPathName, {}, ns::Copy)                                  \
    F(std::int32_t, size, 0, ns::Copy)
    NS_FIELDS(KMOWorklogFile, ns::Object, KMOWorklogFile_FIELDS)
};

// The transfer of one attachment's file; its `worklogType` stays 0. A copy shares `fileInfo`.
class KMOWorklogFTTask : public KMOWorklogDraftObject {
public:
// status is the task's own field, beside the inherited sendStatus; they are separate values of
// different widths. fileInfo is null until set, and because it is shared, a change to the file
// made through a copied task is also seen through the source task. Give the copy a new
// KMOWorklogFile when the two must differ. transOffset is an int32, like the file's size.
#define KMOWorklogFTTask_FIELDS(F)                                                             \
    F(std::optional<std::string>, taskID, {}, ns::Copy)                                        \
    F(std::optional<std::string>, tempFileID, {}, ns::Copy)                                    \
    F(std::optional<std::string>, fileRecordID, {}, ns::Copy)                                  \
    F(std::int32_t, taskType, 0, ns::Copy)                                                     \
    F(std::int32_t, status, 0, ns::Copy)                                                       \
    F(std::int32_t, fileType, 0, ns::Copy)                                                     \
    F(std::int32_t, transOffset, 0, ns::Copy)                                                  \
    F(std::optional<std::string>, worklogUserJID, {}, ns::Copy)                                \
    F(std::optional<std::string>, worklogUserName, {}, ns::Copy)                               \
    F(KMODate, logDate, {}, ns::Share)                                                         \
    F(std::int32_t, contentLogType, 0, ns::Copy)                                               \
    F(std::optional<std::string>, contentRecordID, {}, ns::Copy)                               \
    F(std::int32_t, voiceTotalTime, 0, ns::Copy)                                               \
    F(std::optional<std::string>, downloadHttpURL, {}, ns::Copy)                               \
    F(std::optional<std::string>, downloadHttpsURL, {}, ns::Copy)                              \
    F(std::shared_ptr<KMOWorklogFile>, fileInfo, {}, ns::Share)
    NS_FIELDS(KMOWorklogFTTask, KMOWorklogDraftObject, KMOWorklogFTTask_FIELDS)
};

// ---- Attachments -------------------------------------------------------------------------------------

// An attachment of a summary or review. `fileObjType` is 0 here, 2 for a picture, 3 for a
// voice clip: the subclass constructors set it through the setter after this one.
class KMOWorklogAttachment : public KMOWorklogObject {
public:
// fileType is a text here but an int32 in KMOWorklogFTTask, so the two cannot be assigned to each
// other despite the shared name. The file's name, path and size are stored directly in the
// attachment rather than through a KMOWorklogFile, so a change to such an object does not reach
// these fields.
#define KMOWorklogAttachment_FIELDS(F)                                                         \
    F(std::int32_t, logType, 0, ns::Copy)                                                      \
    F(std::optional<std::string>, dataRecID, {}, ns::Copy)                                     \
    F(std::int32_t, attachmentType, 0, ns::Copy)                                               \
    F(std::int32_t, fileObjType, 0, ns::Copy)                                                  \
    F(std::optional<std::string>, name, {}, ns::Copy)                                          \
    F(std::optional<std::string>, saveFileName, {}, ns::Copy)                                  \
    F(std::optional<std::string>, pathName, {}, ns::Copy)                                      \
    F(std::optional<std::string>, fileType, {}, ns::Copy)                                      \
    F(std::int32_t, size, 0, ns::Copy)                                                         \
    F(std::int32_t, status, 0, ns::Copy)
    NS_FIELDS(KMOWorklogAttachment, KMOWorklogObject, KMOWorklogAttachment_FIELDS)
};

// Lists only the thumbnail fields it adds; the picture's own name, path and size are the inherited
// ones.
class KMOWorklogAttachment_Image : public KMOWorklogAttachment {
public:
    static constexpr std::int32_t kFileObjType = 2;
    // Runs after the base constructor, so fileObjType goes from 0 to 2. An object made as a plain
    // KMOWorklogAttachment keeps 0 even when it describes a picture, so the class to construct
    // must be chosen first.
    KMOWorklogAttachment_Image() { setfileObjType(kFileObjType); }
#define KMOWorklogAttachment_Image_FIELDS(F)                                                   \
    F(std::optional<std::string>, thumbnailFilePathName, {}, ns::Copy)                         \
    F(std::optional<std::string>, thumbnailFileName, {}, ns::Copy)
    NS_FIELDS(KMOWorklogAttachment_Image, KMOWorklogAttachment, KMOWorklogAttachment_Image_FIELDS)
};

// Adds playback state to the attachment fields. playStatus and the inherited status are separate,
// so reading one says nothing about the other.
class KMOWorklogAttachment_Voice : public KMOWorklogAttachment {
public:
    static constexpr std::int32_t kFileObjType = 3;
    // As for pictures, the body replaces the base's 0, here with 3. The value stays an ordinary
    // field that setfileObjType can change later, so it records a code and does not prove the
    // object's C++ class.
    KMOWorklogAttachment_Voice() { setfileObjType(kFileObjType); }
#define KMOWorklogAttachment_Voice_FIELDS(F)                                                   \
    F(std::uint8_t, playStatus, 0, ns::Copy)                                                   \
    F(std::int32_t, totalTime, 0, ns::Copy)
    NS_FIELDS(KMOWorklogAttachment_Voice, KMOWorklogAttachment, KMOWorklogAttachment_Voice_FIELDS)
};
