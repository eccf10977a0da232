/*
 * Works out what a room looks like in lists: its present members, their joined names, its state or
 * time text, and its composed picture. validMembers is the common filter: both the names and the
 * picture start from its result, so a change to who counts as present shows in both. The closed
 * and left texts likewise come from roomStateText alone, which stamp asks first.
 */
#include "app/Models/CEIMMUCRoom+CEIMMUCRoomUtils.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/graphics/Image.h"

namespace {

constexpr std::size_t kRoomImageMembers = 4;

bool presentInRoom(const CEIMMUCContact& member)
{
    const std::int32_t status = member.Status();
    if (status == 0 || status == kRoomMemberEntered || status == kRoomMemberInvited) return true;
    // Reached only for the remaining statuses; a member without a contact can't be matched to the
    // signed-in user and counts as absent.
    const auto& person = member.Contact();
    return person && isMe(*person);
}

// A member's picture in the room image: its loadable photo, else the default of its kind.
gfx::Image roomMemberPicture(const CEIMContact& person, const std::filesystem::path& folder)
{
    if (const auto file = photoFileIn(folder, person.PhotoName())) {
        if (gfx::Image photo = gfx::Image::fromFile(*file); !photo.isNull()) return photo;
    }
    return skinImage(person.Type() == kObjTypeLocContact ? "online" : "corp_online");
}

}  // namespace

std::vector<std::shared_ptr<CEIMMUCContact>> validMembers(const CEIMMUCRoom& room)
{
    std::vector<std::shared_ptr<CEIMMUCContact>> out;
    const auto& list = room.MembersList();
    if (!list) return out;
    // Holds its own reference, so the array stays alive while it is copied below.
    const std::shared_ptr<CEIMList::Array> array = list->ElementList_Array();
    if (!array) return out;
    const CEIMList::Array members = *array;  // walked as a copy: the list may change meanwhile
    for (const auto& element : members) {
        auto member = std::dynamic_pointer_cast<CEIMMUCContact>(element);
        // The cast gives null for an element of another class, which is then skipped.
        if (member && presentInRoom(*member)) out.push_back(std::move(member));
    }
    return out;
}

std::string validMembersName(const CEIMMUCRoom& room)
{
    std::string names;
    bool first = true;
    for (const auto& member : validMembers(room)) {
        const auto& person = member->Contact();
        if (!person) continue;
        // Tests a flag rather than names.empty(), so an empty first name still keeps its place: ""
        // and "Ann" give ",Ann".
        if (!first) names += ",";
        names += person->Name();
        first = false;
    }
    return names;
}

std::string membersNameDescription(const CEIMMUCRoom& room)
{
    std::string names = validMembersName(room);
    if (!names.empty()) return names;
    return stringWithKey(room.Status() == kRoomStatusEntering ? "STR_Muc_Creating" : "STR_Muc_Title2");
}

std::optional<std::string> roomStateText(const CEIMMUCRoom& room)
{
    switch (room.Status()) {
    case kRoomStatusClosed:
    case kRoomStatusClosedByOther:
        return stringWithKey("STR_MessageList_AlreadyClose");
    case kRoomStatusLeft:
    case kRoomStatusEnded:
        return stringWithKey("STR_MessageList_AlreadyLeave");
    default:
        return std::nullopt;
    }
}

std::string stamp(const CEIMMUCRoom& room)
{
    // An ended room returns here, so its newest message is never looked up.
    if (auto ended = roomStateText(room)) return *ended;
    const std::optional<ns::Date> newest = lastMsgStamp(room);
    return newest ? dateForList(*newest) : std::string();
}

gfx::Image image(const CEIMMUCRoom& room)
{
    const auto members = validMembers(room);
    if (members.empty()) return skinImage("msg_muc_unread");
    const std::filesystem::path folder = signedInPhotoDirectory();
    std::vector<gfx::Image> pictures;
    for (const auto& member : members) {
        // Checked before adding, so with six members present the loop stops at the fifth, holding
        // four pictures.
        if (pictures.size() == kRoomImageMembers) break;
        const auto& person = member->Contact();
        // A member without a contact still takes one of the four places, whereas validMembersName
        // leaves it out.
        pictures.push_back(person ? roomMemberPicture(*person, folder) : skinImage("corp_online"));
    }
    return UIImageUtils::imageforMucWithArray(pictures);
}
