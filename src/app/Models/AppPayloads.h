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
    // enter starts NO.
    static std::shared_ptr<CEIMUIMUCInfo> itemWithContactroomID(std::shared_ptr<CEIMContact> contact, std::string roomID);
    std::shared_ptr<CEIMContact> contact;
    std::string roomID;
    bool enter = false;
};

// A room was created (create) or closed, with the service's status.
class CEIMUIRoomInfo : public ns::Object {
public:
    const char* className() const override { return "CEIMUIRoomInfo"; }
    // create starts NO.
    static std::shared_ptr<CEIMUIRoomInfo> itemWithRoomstatus(std::shared_ptr<CEIMMUCRoom> room, int status);
    std::shared_ptr<CEIMMUCRoom> room;
    int status = 0;
    bool create = false;
};

// A page of room messages or an updated message list (userInfo holds the list).
class CEIMUILoadInfo : public ns::Object {
public:
    const char* className() const override { return "CEIMUILoadInfo"; }
    static std::shared_ptr<CEIMUILoadInfo> itemWithTypeisAllLoaded(int type, bool allLoaded);
    int type = 0;
    bool allLoaded = false;
    // The page could not be read from the store: userInfo holds nothing and allLoaded says
    // nothing; the list stays as it was.
    bool failed = false;
    ns::Value userInfo;
};

// A page of single-chat messages.
class ZKLoadInfo : public CEIMUILoadInfo {
public:
    const char* className() const override { return "ZKLoadInfo"; }
    static std::shared_ptr<ZKLoadInfo> objectWithTypeallLoadedobject(int type, bool allLoaded, ns::Value list);
};

// The outcome of sending a broadcast.
class CEIMUIBrtStatus : public ns::Object {
public:
    const char* className() const override { return "CEIMUIBrtStatus"; }
    static std::shared_ptr<CEIMUIBrtStatus> itemWithRecordIDsucceed(std::int64_t recordID, bool succeed);
    std::int64_t recordID = 0;
    bool succeed = false;
};

// The outcome of changing or deleting the user's own photo.
class PhotoInfo : public ns::Object {
public:
    const char* className() const override { return "PhotoInfo"; }
    static std::shared_ptr<PhotoInfo> itemWithPathwithSuccess(std::string photoPath, bool success);
    std::string photoPath;
    bool success = false;
};

// A token result (a code and the token). Nothing logs or shows the token.
class CEIMUITokenInfo : public ns::Object {
public:
    const char* className() const override { return "CEIMUITokenInfo"; }
    static std::shared_ptr<CEIMUITokenInfo> itemWithCodetoken(int code, std::string token);
    int code = 0;
    std::string token;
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
