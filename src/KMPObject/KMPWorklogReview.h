#pragma once

#include "KMPObject/KMPWorklogFile.h"

// The work-log bodies of reviews (comments on a work log): the review record with its
// attachments, adding and reading a review, the notice that a review file has been uploaded,
// the reviewed users page by page and their awoke setting. A value that a reply leaves out
// keeps its default: a reviewed user's `awoke` 1, a list's `page_max` 100 and `page_no` 1.

class KMPWorklogReview : public KMPWorklogDataBase {
#define KMPWorklogReview_FIELDS(F)                                                             \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, name, {}, ns::Copy)                                                             \
    F(std::int64_t, create_time, 0, ns::Copy)                                                  \
    F(std::int32_t, review_type, 0, ns::Copy)                                                  \
    KMPWorklogContent_FIELDS(F)                                                                \
    F(MgtList<KMPWorklogAttachment>, attach_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPWorklogReview, KMPWorklogDataBase, KMPWorklogReview_FIELDS)
};

class KMPWorklogAddReview_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogAddReview_RT_FIELDS(F)                                                       \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, content, {}, ns::Copy)
    NS_FIELDS(KMPWorklogAddReview_RT, KMPWorklogBase_RT, KMPWorklogAddReview_RT_FIELDS)
};

class KMPWorklogAddReview : public KMPWorklogBase {
#define KMPWorklogAddReview_FIELDS(F)                                                          \
    KMPWorklogDayChange_FIELDS(F)                                                              \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(MgtText, rec_ver, {}, ns::Copy)                                                          \
    F(std::int64_t, review_time, 0, ns::Copy)
    NS_FIELDS(KMPWorklogAddReview, KMPWorklogBase, KMPWorklogAddReview_FIELDS)
};

class KMPWorklogReviewDetail_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogReviewDetail_RT_FIELDS(F)                                                    \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(MgtText, rec_ver, {}, ns::Copy)                                                          \
    F(std::int32_t, with_attachment, 0, ns::Copy)
    NS_FIELDS(KMPWorklogReviewDetail_RT, KMPWorklogBase_RT, KMPWorklogReviewDetail_RT_FIELDS)
};

// A copy shares the review.
class KMPWorklogReviewDetail : public KMPWorklogBase {
#define KMPWorklogReviewDetail_FIELDS(F)                                                       \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPWorklogReview>, review, {}, ns::Share)
    NS_FIELDS(KMPWorklogReviewDetail, KMPWorklogBase, KMPWorklogReviewDetail_FIELDS)
};

class KMPWorklogNotifyFinishUploadReviewFile_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogNotifyFinishUploadReviewFile_RT_FIELDS(F)                                    \
    F(MgtText, log_jid, {}, ns::Copy)                                                          \
    KMPWorklogUploadNotice_FIELDS(F)
    NS_FIELDS(KMPWorklogNotifyFinishUploadReviewFile_RT, KMPWorklogBase_RT,
              KMPWorklogNotifyFinishUploadReviewFile_RT_FIELDS)
};

class KMPWorklogNotifyFinishUploadReviewFile : public KMPWorklogBase {
#define KMPWorklogNotifyFinishUploadReviewFile_FIELDS(F)                                       \
    F(MgtText, log_jid, {}, ns::Copy)                                                          \
    KMPWorklogUploadDone_FIELDS(F)                                                             \
    F(std::int64_t, review_time, 0, ns::Copy)                                                  \
    F(std::int64_t, last_time, 0, ns::Copy)
    NS_FIELDS(KMPWorklogNotifyFinishUploadReviewFile, KMPWorklogBase, KMPWorklogNotifyFinishUploadReviewFile_FIELDS)
};

// ---- Reviewed users ----------------------------------------------------------------------------------

class KMPWorklogReviewedUser : public ns::Object {
public:
#define KMPWorklogReviewedUser_FIELDS(F)                                                       \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, name, {}, ns::Copy)                                                             \
    F(std::int32_t, awoke, 1, ns::Copy)
    NS_FIELDS(KMPWorklogReviewedUser, ns::Object, KMPWorklogReviewedUser_FIELDS)
};

#define KMPWorklogReviewedPage_FIELDS(F)                                                       \
    F(std::int32_t, page_max, 100, ns::Copy)                                                   \
    F(std::int32_t, page_no, 1, ns::Copy)

class KMPWorklogReviewedUserList_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogReviewedUserList_RT_FIELDS(F)                                                \
    F(std::int32_t, awoke_type, 0, ns::Copy)                                                   \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    KMPWorklogReviewedPage_FIELDS(F)
    NS_FIELDS(KMPWorklogReviewedUserList_RT, KMPWorklogBase_RT, KMPWorklogReviewedUserList_RT_FIELDS)
};

class KMPWorklogReviewedUserList : public KMPWorklogBase {
#define KMPWorklogReviewedUserList_FIELDS(F)                                                   \
    F(std::int32_t, awoke_type, 0, ns::Copy)                                                   \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(std::int32_t, total, 0, ns::Copy)                                                        \
    KMPWorklogReviewedPage_FIELDS(F)                                                           \
    F(MgtList<KMPWorklogReviewedUser>, user_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPWorklogReviewedUserList, KMPWorklogBase, KMPWorklogReviewedUserList_FIELDS)
};

class KMPWorklogSetReviewAwoke_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogSetReviewAwoke_RT_FIELDS(F)                                                  \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int32_t, new_awoke, 1, ns::Copy)
    NS_FIELDS(KMPWorklogSetReviewAwoke_RT, KMPWorklogBase_RT, KMPWorklogSetReviewAwoke_RT_FIELDS)
};

class KMPWorklogSetReviewAwoke : public KMPWorklogBase {
#define KMPWorklogSetReviewAwoke_FIELDS(F)                                                     \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, ver_all, {}, ns::Copy)                                                          \
    F(MgtText, ver_awoke, {}, ns::Copy)                                                        \
    F(std::int32_t, new_awoke, 1, ns::Copy)
    NS_FIELDS(KMPWorklogSetReviewAwoke, KMPWorklogBase, KMPWorklogSetReviewAwoke_FIELDS)
};
