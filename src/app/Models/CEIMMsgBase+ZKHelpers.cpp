#include "app/Models/CEIMMsgBase+ZKHelpers.h"

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMsgBase.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMUserMsg.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/CEIMBrtMsg+Helpers.h"
#include "app/Models/CEIMRecentMsg+CEIMRecentMsgUtils.h"
#include "app/Models/CEIMSUCMsg+Helpers.h"
#include "app/Models/CEIMSysMsg+CEIMSysMsgUtils.h"
#include "app/Models/CEIMUserMsg+ZKHelpers.h"
#include "platform/graphics/Image.h"

// Which class answers which operation. Each row is one class's category: a column left empty
// means the class gives no answer of its own and its base's applies. An object is answered by
// the row of its dynamic class, or of the nearest base that has an answer, so a single-chat
// message held as a plain message still shows its peer's avatar. The table is read only
// through rowAnswerFor(); nothing else casts a message to pick an answer.

namespace {

using RowText = std::optional<std::string>;

template <class R>
using RowAnswer = R (*)(const CEIMMsgBase&);

// An answer written for class C, called with an object already known to be a C.
template <auto F>
struct RowAnswerAs;
template <class R, class C, R (*F)(const C&)>
struct RowAnswerAs<F> {
    static R call(const CEIMMsgBase& msg) { return F(static_cast<const C&>(msg)); }
};
template <auto F>
constexpr auto rowAs = &RowAnswerAs<F>::call;

RowText noRowText(const CEIMMsgBase&) { return std::nullopt; }
gfx::Image noRowImage(const CEIMMsgBase&) { return {}; }
std::int32_t noRowCount(const CEIMMsgBase&) { return 0; }
template <const char* Name>
gfx::Image rowSkin(const CEIMMsgBase&) { return skinImage(Name); }

constexpr char kSysRowImage[] = "msg_sys";
constexpr char kBrtRowImage[] = "msg_brt";

struct RowAnswers {
    const ns::ClassInfo& (*classInfo)() = nullptr;
    RowAnswer<RowText> subject = nullptr;
    RowAnswer<RowText> detailText = nullptr;
    RowAnswer<RowText> detialText = nullptr;
    RowAnswer<RowText> publisher = nullptr;
    RowAnswer<RowText> stampInMsgList = nullptr;
    RowAnswer<gfx::Image> imageInMsgList = nullptr;
    RowAnswer<gfx::Image> stateImageInMsgList = nullptr;
    RowAnswer<std::int32_t> UnReadMsgCount = nullptr;
    RowAnswer<RowText> date = nullptr;
    RowAnswer<RowText> text = nullptr;
    RowAnswer<gfx::Image> image = nullptr;
    RowAnswer<RowText> stamp = nullptr;
    RowAnswer<gfx::Image> stateImage = nullptr;
};

using SUCRowPreview = RowText (*)(const CEIMSUCMsg&);
using MUCRowPreview = RowText (*)(const CEIMMUCMsg&);

const RowAnswers kRowAnswers[] = {
    {.classInfo = &CEIMMsgBase::classInfo,
     .subject = noRowText,
     .detailText = noRowText,
     .detialText = noRowText,
     .publisher = noRowText,
     .stampInMsgList = noRowText,
     .imageInMsgList = noRowImage,
     .stateImageInMsgList = noRowImage,
     .UnReadMsgCount = noRowCount,
     .date = noRowText,
     .text = noRowText,
     .image = noRowImage,
     .stamp = noRowText,
     .stateImage = noRowImage},
    {.classInfo = &CEIMUserMsg::classInfo,
     .stampInMsgList = rowAs<&CEIMUserMsgZKHelpers::stampInMsgList>,
     .imageInMsgList = rowAs<&CEIMUserMsgZKHelpers::imageInMsgList>},
    {.classInfo = &CEIMSUCMsg::classInfo,
     .detailText = rowAs<static_cast<SUCRowPreview>(&CEIMUserMsgZKHelpers::detailText)>,
     .imageInMsgList = rowAs<&CEIMSUCMsgHelpers::imageInMsgList>,
     .stateImageInMsgList = rowAs<&CEIMSUCMsgHelpers::stateImage>,
     .UnReadMsgCount = rowAs<&CEIMSUCMsgHelpers::UnReadMsgCount>,
     .text = rowAs<&CEIMSUCMsgHelpers::text>,
     .stateImage = rowAs<&CEIMSUCMsgHelpers::stateImage>},
    {.classInfo = &CEIMMUCMsg::classInfo,
     .detailText = rowAs<static_cast<MUCRowPreview>(&CEIMUserMsgZKHelpers::detailText)>},
    {.classInfo = &CEIMBrtMsg::classInfo,
     .subject = rowAs<&CEIMBrtMsgHelpers::subject>,
     .detailText = rowAs<&CEIMBrtMsgHelpers::detailText>,
     .publisher = rowAs<&CEIMBrtMsgHelpers::publisher>,
     .imageInMsgList = rowSkin<kBrtRowImage>,
     .UnReadMsgCount = noRowCount,
     .date = rowAs<&CEIMBrtMsgHelpers::date>},
    {.classInfo = &CEIMSysMsg::classInfo,
     .subject = rowAs<&CEIMSysMsgUtils::subject>,
     .detailText = rowAs<&CEIMSysMsgUtils::detailText>,
     .publisher = rowAs<&CEIMSysMsgUtils::publisher>,
     .stampInMsgList = rowAs<&CEIMSysMsgUtils::stampInMsgList>,
     .imageInMsgList = rowSkin<kSysRowImage>,
     .stateImageInMsgList = noRowImage,
     .UnReadMsgCount = noRowCount,
     .date = rowAs<&CEIMSysMsgUtils::date>},
    {.classInfo = &CEIMRecentMsg::classInfo,
     .detailText = rowAs<&CEIMRecentMsgUtils::detailText>,
     .UnReadMsgCount = rowAs<&CEIMRecentMsgUtils::UnReadMsgCount>,
     .text = rowAs<&CEIMRecentMsgUtils::text>,
     .image = rowAs<&CEIMRecentMsgUtils::image>,
     .stamp = rowAs<&CEIMRecentMsgUtils::stamp>,
     .stateImage = rowAs<&CEIMRecentMsgUtils::stateImage>},
};

// The answer to `column` for the object: the row of its own class, else of the nearest base
// that has one. The base row answers every column, so there always is one.
template <class R>
RowAnswer<R> rowAnswerFor(const CEIMMsgBase& msg, RowAnswer<R> RowAnswers::*column)
{
    for (const ns::ClassInfo* c = &msg.objectClass(); c != nullptr; c = c->super) {
        for (const RowAnswers& row : kRowAnswers) {
            if (&row.classInfo() == c && row.*column != nullptr) return row.*column;
        }
    }
    return kRowAnswers[0].*column;
}

}  // namespace

RowText subject(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::subject)(msg); }
RowText detailText(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::detailText)(msg); }
RowText detialText(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::detialText)(msg); }
RowText publisher(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::publisher)(msg); }
RowText stampInMsgList(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::stampInMsgList)(msg); }
gfx::Image imageInMsgList(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::imageInMsgList)(msg); }
gfx::Image stateImageInMsgList(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::stateImageInMsgList)(msg); }
std::int32_t UnReadMsgCount(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::UnReadMsgCount)(msg); }
RowText date(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::date)(msg); }
RowText text(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::text)(msg); }
gfx::Image image(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::image)(msg); }
RowText stamp(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::stamp)(msg); }
gfx::Image stateImage(const CEIMMsgBase& msg) { return rowAnswerFor(msg, &RowAnswers::stateImage)(msg); }
