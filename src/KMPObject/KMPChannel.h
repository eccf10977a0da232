/*
 * Declares request and reply bodies as field lists that carry data and no logic of their own.
 * Requests end in _RT, and the replies nest the plain records: a channel list holds channels,
 * which hold names and an icon, and an advert list holds pictures. The three replies built on
 * KMPBase use KMP_PARSER_FIELDS, the other classes with fields use NS_FIELDS. Lists are declared
 * ListCopy and single nested objects Share, so a copied body still points to the source's nested
 * objects.
 */
#pragma once

#include "KMPObject/KMPProtocolBase.h"

// A forward declaration is enough for the shared_ptr in KMPFeedbackUpload_RT. Code that creates
// the device or reads its fields needs the full definition.
class KMPPubDeviceInfo;

// The bodies of the app panel and of a few single requests: channel descriptions, advert
// pictures, the permission value, a feedback upload and a recommendation. Each reply has a
// namespace of its own. Fields in declared order, which is their order in the JSON text; time
// values are int64 milliseconds since 1970 GMT.

// ---- Plain records ---------------------------------------------------------------------------

// A channel's name in one language ("chs", "cht", "en").
class KMPChannelName : public ns::Object {
public:
// One object covers one language, so a channel with three languages holds three of these in its
// names list, and a reader searches that list by lang.
#define KMPChannelName_FIELDS(F)                                                               \
    F(MgtText, lang, {}, ns::Copy)                                                             \
    F(MgtText, name, {}, ns::Copy)
    NS_FIELDS(KMPChannelName, ns::Object, KMPChannelName_FIELDS)
};

// A channel's icon file.
class KMPChannelImage : public ns::Object {
public:
// The texts start absent, so test checksum before comparing it with a file's digest.
#define KMPChannelImage_FIELDS(F)                                                              \
    F(MgtText, filename, {}, ns::Copy)                                                         \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(MgtText, checksum, {}, ns::Copy) /* MD5 of the file */                                   \
    F(MgtText, download_url, {}, ns::Copy)
    NS_FIELDS(KMPChannelImage, ns::Object, KMPChannelImage_FIELDS)
};

// One advert picture; shown for `display_time` (3 unless the server says otherwise).
class KMPAdvertImageInfo : public ns::Object {
public:
// begin_time and end_time need 64 bits: a present-day time is about 1.7e12 milliseconds, far above
// the int32 limit of about 2.1e9. display_time can stay an int32, as it is a short duration and
// not a point in time.
#define KMPAdvertImageInfo_FIELDS(F)                                                           \
    F(MgtText, advert_id, {}, ns::Copy)                                                        \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(std::int64_t, begin_time, 0, ns::Copy)                                                   \
    F(std::int64_t, end_time, 0, ns::Copy)                                                     \
    F(std::int32_t, display_time, 3, ns::Copy)                                                 \
    F(MgtText, checksum, {}, ns::Copy)                                                         \
    F(MgtText, download_url, {}, ns::Copy)                                                     \
    F(MgtText, advert_url, {}, ns::Copy)
    NS_FIELDS(KMPAdvertImageInfo, ns::Object, KMPAdvertImageInfo_FIELDS)
};

class KMPPerm_Enc : public ns::Object {
public:
// perm starts at 0, so a 0 read here may be either a value that was sent or one never set.
#define KMPPerm_Enc_FIELDS(F) F(std::int32_t, perm, 0, ns::Copy)
    NS_FIELDS(KMPPerm_Enc, ns::Object, KMPPerm_Enc_FIELDS)
};

// ---- Request bodies ----------------------------------------------------------------------------

class KMPChannelListDetail_RT : public ns::Object {
public:
// channelids is a MgtTexts list while KMPChannelInfo holds channelid as an int32, so ids taken
// from a reply have to be converted before they go into this request.
#define KMPChannelListDetail_RT_FIELDS(F)                                                      \
    F(MgtText, screen_type, {}, ns::Copy)                                                      \
    F(MgtText, channels_ver, {}, ns::Copy)                                                     \
    F(MgtTexts, channelids, {}, ns::ListCopy)
    NS_FIELDS(KMPChannelListDetail_RT, ns::Object, KMPChannelListDetail_RT_FIELDS)
};

class KMPAdvertImageListDetail_RT : public ns::Object {
public:
// Differs from the channel request in display_position, an int32 that starts at 0 and has a field
// of the same name and type in KMPAdvertImageListDetail.
#define KMPAdvertImageListDetail_RT_FIELDS(F)                                                  \
    F(MgtText, screen_type, {}, ns::Copy)                                                      \
    F(std::int32_t, display_position, 0, ns::Copy)                                             \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(MgtTexts, advert_ids, {}, ns::ListCopy)
    NS_FIELDS(KMPAdvertImageListDetail_RT, ns::Object, KMPAdvertImageListDetail_RT_FIELDS)
};

// The permission request goes out without a body; nothing makes this class.
class KMPPerm_RT : public ns::Object {
    // Without fields there is no list to expand, so NS_OBJECT takes the place of NS_FIELDS.
    NS_OBJECT(KMPPerm_RT, ns::Object)
};

class KMPFeedbackUpload_RT : public ns::Object {
public:
// device is null until set and is shared, not copied: changing the device object after it is
// attached also changes what this body holds.
#define KMPFeedbackUpload_RT_FIELDS(F)                                                         \
    F(MgtText, app_ver, {}, ns::Copy)                                                          \
    F(MgtText, content, {}, ns::Copy)                                                          \
    F(std::shared_ptr<KMPPubDeviceInfo>, device, {}, ns::Share)
    NS_FIELDS(KMPFeedbackUpload_RT, ns::Object, KMPFeedbackUpload_RT_FIELDS)
};

class KMRecd_RecommendPhone_RT : public ns::Object {
public:
// The reply class KMRecd_RecommendPhone has the same single field, but the two are unrelated types
// and cannot stand in for each other.
#define KMRecd_RecommendPhone_RT_FIELDS(F) F(MgtText, dest_phone, {}, ns::Copy)
    NS_FIELDS(KMRecd_RecommendPhone_RT, ns::Object, KMRecd_RecommendPhone_RT_FIELDS)
};

// ---- Reply bodies ------------------------------------------------------------------------------

// One channel of the app panel.
class KMPChannelInfo : public KMPBase {
// names is copied with the channel while image is shared, so an edit to a copied channel's image
// also shows in the source. image is null until set; test it before reading the download address.
// names can be empty, so a lookup by language needs a fallback.
#define KMPChannelInfo_FIELDS(F)                                                               \
    F(std::int32_t, channelid, 0, ns::Copy)                                                    \
    F(std::int32_t, moduleid, 0, ns::Copy)                                                     \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(std::int32_t, auth, 0, ns::Copy)                                                         \
    F(MgtList<KMPChannelName>, names, {}, ns::ListCopy)                                        \
    F(MgtText, win, {}, ns::Copy) /* "embed", "browser" or "native" */                         \
    F(MgtText, url, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPChannelImage>, image, {}, ns::Share)
    KMP_PARSER_FIELDS(KMPChannelInfo, KMPBase, KMPChannelInfo_FIELDS)
};

class KMPChannelListDetail : public KMPBase {
// channels_ver describes the list as a whole, while the ver inside a KMPChannelInfo belongs to
// that one channel; do not compare one with the other.
#define KMPChannelListDetail_FIELDS(F)                                                         \
    F(MgtText, channels_ver, {}, ns::Copy)                                                     \
    F(MgtList<KMPChannelInfo>, channel_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPChannelListDetail, KMPBase, KMPChannelListDetail_FIELDS)
};

class KMPAdvertImageListDetail : public KMPBase {
// Here too ver belongs to the list, and the pictures in advert_list have a ver of their own. An
// empty advert_list is its starting state, so emptiness alone does not show that a reply was read.
#define KMPAdvertImageListDetail_FIELDS(F)                                                     \
    F(std::int32_t, display_position, 0, ns::Copy)                                             \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(MgtList<KMPAdvertImageInfo>, advert_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPAdvertImageListDetail, KMPBase, KMPAdvertImageListDetail_FIELDS)
};

class KMPPerm : public ns::Object {
public:
// The value sits one level down: check enc for null, then read its perm. A null enc means no value
// is held, which differs from a perm of 0.
#define KMPPerm_FIELDS(F) F(std::shared_ptr<KMPPerm_Enc>, enc, {}, ns::Share)
    NS_FIELDS(KMPPerm, ns::Object, KMPPerm_FIELDS)
};

// The feedback reply carries nothing: its envelope's code is the answer.
class KMPFeedbackUpload : public ns::Object {
    // With no fields to read, success or failure has to be taken from outside this object.
    NS_OBJECT(KMPFeedbackUpload, ns::Object)
};

class KMRecd_RecommendPhone : public ns::Object {
public:
// dest_phone is optional text, so it may be absent even when the reply object exists.
#define KMRecd_RecommendPhone_FIELDS(F) F(MgtText, dest_phone, {}, ns::Copy)
    NS_FIELDS(KMRecd_RecommendPhone, ns::Object, KMRecd_RecommendPhone_FIELDS)
};
