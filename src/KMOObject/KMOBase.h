#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

class KMOPubDeviceInfo;

// The management side's local model objects: plain value objects that screens and the
// management service hand to each other, never written or read as JSON. Each class declares
// its fields once with NS_FIELDS: texts that may be absent, numbers (atomic), nested objects
// shared by a copy (ns::Share), lists made new with copied elements (ns::ListCopy).
//
// They take no lock: an object belongs to whoever made it until it is handed over whole.

// Root of the model objects.
class KMOBase : public ns::Object {
    NS_OBJECT(KMOBase, ns::Object)
};

class KMOMgtBase : public KMOBase {
    NS_OBJECT(KMOMgtBase, KMOBase)
};

class KMOChannelBase : public KMOMgtBase {
    NS_OBJECT(KMOChannelBase, KMOMgtBase)
};

// One web-app channel of the app panel. Both lists start empty; the picture list holds
// objects that copy themselves (KMOChannelImg), the unread list loose ids.
class KMOChannel : public KMOChannelBase {
public:
#define KMOChannel_FIELDS(F)                                                                   \
    F(std::int32_t, channelID, 0, ns::Copy)                                                    \
    F(std::int32_t, moduleID, 0, ns::Copy)                                                     \
    F(std::uint8_t, auth, 1, ns::Copy)                                                         \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::uint8_t, channelMode, 0, ns::Copy)                                                  \
    F(std::optional<std::string>, nameCn, {}, ns::Copy)                                        \
    F(std::optional<std::string>, nameTw, {}, ns::Copy)                                        \
    F(std::optional<std::string>, nameEn, {}, ns::Copy)                                        \
    F(std::int32_t, forder, 1, ns::Copy) /* position in the panel's order */                   \
    F(std::optional<std::string>, imgZipName, {}, ns::Copy)                                    \
    F(std::int32_t, imgDownloadFlag, 0, ns::Copy)                                              \
    F(std::optional<std::string>, url, {}, ns::Copy)                                           \
    F(std::vector<ns::Value>, unReadMsgIDList, {}, ns::ListCopy)                               \
    F(std::vector<std::shared_ptr<ns::Object>>, imgList, {}, ns::ListCopy)
    NS_FIELDS(KMOChannel, KMOChannelBase, KMOChannel_FIELDS)
};

// One picture of a channel.
class KMOChannelImg : public KMOChannelBase {
public:
#define KMOChannelImg_FIELDS(F)                                                                \
    F(std::int32_t, channelID, 0, ns::Copy)                                                    \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::int32_t, imgIndex, 0, ns::Copy)                                                     \
    F(std::optional<std::string>, imgFile, {}, ns::Copy)
    NS_FIELDS(KMOChannelImg, KMOChannelBase, KMOChannelImg_FIELDS)
};

class KMOAdvertBase : public KMOMgtBase {
    NS_OBJECT(KMOAdvertBase, KMOMgtBase)
};

// One advert picture; the times are int64 time values.
class KMOAdvertImage : public KMOAdvertBase {
public:
#define KMOAdvertImage_FIELDS(F)                                                               \
    F(std::optional<std::string>, advertID, {}, ns::Copy)                                      \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::int64_t, beginTime, 0, ns::Copy)                                                    \
    F(std::int64_t, endTime, 0, ns::Copy)                                                      \
    F(std::int32_t, displayTime, 3, ns::Copy)                                                  \
    F(std::optional<std::string>, checksum, {}, ns::Copy)                                      \
    F(std::optional<std::string>, downloadURL, {}, ns::Copy)                                   \
    F(std::optional<std::string>, advertURL, {}, ns::Copy)
    NS_FIELDS(KMOAdvertImage, KMOAdvertBase, KMOAdvertImage_FIELDS)
};

class KMOFeedbackBase : public KMOMgtBase {
    NS_OBJECT(KMOFeedbackBase, KMOMgtBase)
};

// One feedback for the management server: the user's text and the device that sends it. A
// copy shares the device description.
class KMOFeedback : public KMOFeedbackBase {
public:
#define KMOFeedback_FIELDS(F)                                                                  \
    F(std::optional<std::string>, content, {}, ns::Copy)                                       \
    F(std::shared_ptr<KMOPubDeviceInfo>, device, {}, ns::Share)
    NS_FIELDS(KMOFeedback, KMOFeedbackBase, KMOFeedback_FIELDS)
};
