#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"

class CEIMContact;
class CEIMMUCRoom;

// The payloads of the application notifications that carry more than one model object.

// A member other than the user entered (enter) or left a room.
class CEIMUIMUCInfo : public ns::Object {
public:
    const char* className() const override { return "CEIMUIMUCInfo"; }
    std::shared_ptr<CEIMContact> contact;
    std::string roomID;
    bool enter = false;
};

// A room was created (create) or closed, with the service's status.
class CEIMUIRoomInfo : public ns::Object {
public:
    const char* className() const override { return "CEIMUIRoomInfo"; }
    std::shared_ptr<CEIMMUCRoom> room;
    int status = 0;
    bool create = false;
};

// A page of room messages or an updated message list (userInfo holds the list).
class CEIMUILoadInfo : public ns::Object {
public:
    const char* className() const override { return "CEIMUILoadInfo"; }
    int type = 0;
    bool allLoaded = false;
    ns::Value userInfo;
};

// A page of single-chat messages.
class ZKLoadInfo : public CEIMUILoadInfo {
public:
    const char* className() const override { return "ZKLoadInfo"; }
};

// The outcome of sending a broadcast.
class CEIMUIBrtStatus : public ns::Object {
public:
    const char* className() const override { return "CEIMUIBrtStatus"; }
    std::int64_t recordID = 0;
    bool succeed = false;
};

// The outcome of changing or deleting the user's own photo.
class PhotoInfo : public ns::Object {
public:
    const char* className() const override { return "PhotoInfo"; }
    std::string photoPath;
    bool success = false;
};

// A text carried as a notification's object.
class AppText : public ns::Object {
public:
    explicit AppText(std::string text) : text(std::move(text)) {}
    const char* className() const override { return "NSString"; }
    std::string text;
};

// A number carried as a notification's object.
class AppNumber : public ns::Object {
public:
    explicit AppNumber(std::int64_t value) : value(value) {}
    const char* className() const override { return "NSNumber"; }
    std::int64_t value = 0;
};
