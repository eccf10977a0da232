#pragma once

#include "KMPObject/KMPWorklogBase.h"

// The work-log bodies of files: the attachment record of summaries and reviews, the
// attachment entry of a day's work log, deleting a file, asking where to download it and for
// its thumbnail, and listing background images. The body class table also names
// KMPWorklogAddAttachment and KMPWorklogNotifyFinishUploadFile; neither class exists, so
// replies of those two types read without a body.

// One attached file; its identity fields (`rec_id`, `rec_ver`, `last_time`) come first.
class KMPWorklogAttachment : public KMPWorklogDataBase {
#define KMPWorklogAttachment_FIELDS(F)                                                         \
    F(std::int32_t, attach_type, 0, ns::Copy)                                                  \
    F(MgtText, name, {}, ns::Copy)                                                             \
    F(MgtText, file_type, {}, ns::Copy)                                                        \
    F(std::int32_t, size, 0, ns::Copy)
    NS_FIELDS(KMPWorklogAttachment, KMPWorklogDataBase, KMPWorklogAttachment_FIELDS)
};

// One attachment entry of a day's work log: the content it belongs to and the file.
class KMPWorklogAttachmentFile : public ns::Object {
public:
#define KMPWorklogAttachmentFile_FIELDS(F)                                                     \
    F(std::int32_t, log_type, 0, ns::Copy)                                                     \
    F(MgtText, data_rec_id, {}, ns::Copy)                                                      \
    F(std::shared_ptr<KMPWorklogAttachment>, attachment, {}, ns::Share)
    NS_FIELDS(KMPWorklogAttachmentFile, ns::Object, KMPWorklogAttachmentFile_FIELDS)
};

// ---- Deleting a file ---------------------------------------------------------------------------------

#define KMPWorklogFileOfContent_FIELDS(F)                                                      \
    F(std::int32_t, log_type, 0, ns::Copy)                                                     \
    F(MgtText, content_rec_id, {}, ns::Copy)                                                   \
    F(MgtText, rec_id, {}, ns::Copy)

class KMPWorklogDelFile_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogDelFile_RT, KMPWorklogBase_RT, KMPWorklogFileOfContent_FIELDS)
};

class KMPWorklogDelFile : public KMPWorklogBase {
#define KMPWorklogDelFile_FIELDS(F)                                                            \
    KMPWorklogDayChange_FIELDS(F)                                                              \
    KMPWorklogFileOfContent_FIELDS(F)
    NS_FIELDS(KMPWorklogDelFile, KMPWorklogBase, KMPWorklogDelFile_FIELDS)
};

// ---- Downloading a file ------------------------------------------------------------------------------

class KMPWorklogDownloadFile_DownloadInfo : public ns::Object {
public:
#define KMPWorklogDownloadFile_DownloadInfo_FIELDS(F)                                          \
    F(MgtText, http_url, {}, ns::Copy)                                                         \
    F(MgtText, https_url, {}, ns::Copy)
    NS_FIELDS(KMPWorklogDownloadFile_DownloadInfo, ns::Object, KMPWorklogDownloadFile_DownloadInfo_FIELDS)
};

#define KMPWorklogFileRef_FIELDS(F)                                                            \
    F(std::int32_t, log_type, 0, ns::Copy)                                                     \
    F(MgtText, rec_id, {}, ns::Copy)

class KMPWorklogDownloadFile_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogDownloadFile_RT, KMPWorklogBase_RT, KMPWorklogFileRef_FIELDS)
};

// The download addresses; a copy shares them.
class KMPWorklogDownloadFile : public KMPWorklogBase {
#define KMPWorklogDownloadFile_FIELDS(F)                                                       \
    KMPWorklogFileRef_FIELDS(F)                                                                \
    F(std::shared_ptr<KMPWorklogDownloadFile_DownloadInfo>, download_info, {}, ns::Share)
    NS_FIELDS(KMPWorklogDownloadFile, KMPWorklogBase, KMPWorklogDownloadFile_FIELDS)
};

// ---- Thumbnails --------------------------------------------------------------------------------------

#define KMPWorklogThumbnailQuery_FIELDS(F)                                                     \
    F(MgtText, log_jid, {}, ns::Copy)                                                          \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(std::int32_t, log_type, 0, ns::Copy)                                                     \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(std::int32_t, width, 0, ns::Copy)                                                        \
    F(std::int32_t, height, 0, ns::Copy)

class KMPWorklogFileThumbnail_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogFileThumbnail_RT, KMPWorklogBase_RT, KMPWorklogThumbnailQuery_FIELDS)
};

class KMPWorklogFileThumbnail : public KMPWorklogBase {
#define KMPWorklogFileThumbnail_FIELDS(F)                                                      \
    KMPWorklogThumbnailQuery_FIELDS(F)                                                         \
    F(MgtText, thumbnail, {}, ns::Copy)
    NS_FIELDS(KMPWorklogFileThumbnail, KMPWorklogBase, KMPWorklogFileThumbnail_FIELDS)
};

// ---- Background images -------------------------------------------------------------------------------

class KMPWorklogBGImageInfo : public ns::Object {
public:
#define KMPWorklogBGImageInfo_FIELDS(F)                                                        \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(MgtText, url, {}, ns::Copy)
    NS_FIELDS(KMPWorklogBGImageInfo, ns::Object, KMPWorklogBGImageInfo_FIELDS)
};

// `image_ids` are the server's loose values.
class KMPWorklogBGImage_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogBGImage_RT_FIELDS(F)                                                         \
    F(MgtText, screen_type, {}, ns::Copy)                                                      \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(MgtTexts, image_ids, {}, ns::ListCopy)
    NS_FIELDS(KMPWorklogBGImage_RT, KMPWorklogBase_RT, KMPWorklogBGImage_RT_FIELDS)
};

class KMPWorklogBGImage : public KMPWorklogBase {
#define KMPWorklogBGImage_FIELDS(F)                                                            \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(MgtList<KMPWorklogBGImageInfo>, image_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPWorklogBGImage, KMPWorklogBase, KMPWorklogBGImage_FIELDS)
};

// ---- Notices of finished uploads (summary and review files) ----------------------------------------

// What follows the owner's key in a notice that a file has been uploaded. The summary-file
// bodies name the owner `jid`, the review-file bodies `log_jid`; each keeps its own key.
#define KMPWorklogUploadNotice_FIELDS(F)                                                       \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, content_rec_id, {}, ns::Copy)                                                   \
    F(MgtText, temp_file_id, {}, ns::Copy)                                                     \
    F(MgtText, file_name, {}, ns::Copy)                                                        \
    F(std::int32_t, attach_type, 0, ns::Copy)

// What follows the owner's key in the reply to such a notice: the stored file and the
// versions of its content record and of the day.
#define KMPWorklogUploadDone_FIELDS(F)                                                         \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(MgtText, rec_ver, {}, ns::Copy)                                                          \
    F(MgtText, temp_file_id, {}, ns::Copy)                                                     \
    F(MgtText, content_rec_id, {}, ns::Copy)                                                   \
    F(MgtText, content_rec_ver, {}, ns::Copy)                                                  \
    F(MgtText, worklog_list_old_ver, {}, ns::Copy)                                             \
    F(MgtText, worklog_list_new_ver, {}, ns::Copy)
