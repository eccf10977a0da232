/*
 * Factories for the payload objects that notifications carry: each call makes a new shared object,
 * fills its public fields from the arguments and returns it. Nothing is checked on the way, so a
 * null contact or an empty path is stored as given. Fields that a factory has no parameter for
 * keep their in-class defaults until the caller sets them.
 */
#include "app/Models/AppPayloads.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCRoom.h"

std::shared_ptr<CEIMUIMUCInfo> CEIMUIMUCInfo::itemWithContactroomID(std::shared_ptr<CEIMContact> contact, std::string roomID)
{
    auto item = std::make_shared<CEIMUIMUCInfo>();
    item->contact = std::move(contact);
    item->roomID = std::move(roomID);
    return item;
}

std::shared_ptr<CEIMUIRoomInfo> CEIMUIRoomInfo::itemWithRoomstatus(std::shared_ptr<CEIMMUCRoom> room, int status)
{
    auto item = std::make_shared<CEIMUIRoomInfo>();
    item->room = std::move(room);
    item->status = status;
    return item;
}

// Leaves failed false and userInfo at its default, so a caller reporting an unreadable page has to
// set failed itself.
std::shared_ptr<CEIMUILoadInfo> CEIMUILoadInfo::itemWithTypeisAllLoaded(int type, bool allLoaded)
{
    auto item = std::make_shared<CEIMUILoadInfo>();
    item->type = type;
    item->allLoaded = allLoaded;
    return item;
}

std::shared_ptr<ZKLoadInfo> ZKLoadInfo::objectWithTypeallLoadedobject(int type, bool allLoaded, ns::Value list)
{
    // Built as the derived class and filled through the inherited fields; going through
    // itemWithTypeisAllLoaded would yield a plain CEIMUILoadInfo with that className.
    auto item = std::make_shared<ZKLoadInfo>();
    item->type = type;
    item->allLoaded = allLoaded;
    item->userInfo = std::move(list);
    return item;
}

std::shared_ptr<CEIMUIBrtStatus> CEIMUIBrtStatus::itemWithRecordIDsucceed(std::int64_t recordID, bool succeed)
{
    auto item = std::make_shared<CEIMUIBrtStatus>();
    item->recordID = recordID;
    item->succeed = succeed;
    return item;
}

std::shared_ptr<PhotoInfo> PhotoInfo::itemWithPathwithSuccess(std::string photoPath, bool success)
{
    auto item = std::make_shared<PhotoInfo>();
    item->photoPath = std::move(photoPath);
    item->success = success;
    return item;
}

std::shared_ptr<CEIMUITokenInfo> CEIMUITokenInfo::itemWithCodetoken(int code, std::string token)
{
    auto item = std::make_shared<CEIMUITokenInfo>();
    item->code = code;
    item->token = std::move(token);
    return item;
}
