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
// through answerFor(); nothing else casts a message to pick an answer.

namespace {

using Text = std::optional<std::string>;

template <class R>
using Answer = R (*)(const CEIMMsgBase&);

// An answer written for class C, called with an object already known to be a C.
template <auto F>
struct As;
template <class R, class C, R (*F)(const C&)>
struct As<F> {
    static R call(const CEIMMsgBase& msg) { return F(static_cast<const C&>(msg)); }
};
template <auto F>
constexpr auto as = &As<F>::call;

Text none(const CEIMMsgBase&) { return std::nullopt; }
gfx::Image noImage(const CEIMMsgBase&) { return {}; }
std::int32_t zero(const CEIMMsgBase&) { return 0; }
template <const char* Name>
gfx::Image skin(const CEIMMsgBase&) { return skinImage(Name); }

constexpr char kSysImage[] = "msg_sys";
constexpr char kBrtImage[] = "msg_brt";

struct Answers {
    const ns::ClassInfo& (*classInfo)() = nullptr;
    Answer<Text> subject = nullptr;
    Answer<Text> detailText = nullptr;
    Answer<Text> detialText = nullptr;
    Answer<Text> publisher = nullptr;
    Answer<Text> stampInMsgList = nullptr;
    Answer<gfx::Image> imageInMsgList = nullptr;
    Answer<gfx::Image> stateImageInMsgList = nullptr;
    Answer<std::int32_t> UnReadMsgCount = nullptr;
    Answer<Text> date = nullptr;
    Answer<Text> text = nullptr;
    Answer<gfx::Image> image = nullptr;
    Answer<Text> stamp = nullptr;
    Answer<gfx::Image> stateImage = nullptr;
};

using SUCPreview = Text (*)(const CEIMSUCMsg&);
using MUCPreview = Text (*)(const CEIMMUCMsg&);

const Answers kAnswers[] = {
    {.classInfo = &CEIMMsgBase::classInfo,
     .subject = none,
     .detailText = none,
     .detialText = none,
     .publisher = none,
     .stampInMsgList = none,
     .imageInMsgList = noImage,
     .stateImageInMsgList = noImage,
     .UnReadMsgCount = zero,
     .date = none,
     .text = none,
     .image = noImage,
     .stamp = none,
     .stateImage = noImage},
    {.classInfo = &CEIMUserMsg::classInfo,
     .stampInMsgList = as<&CEIMUserMsgZKHelpers::stampInMsgList>,
     .imageInMsgList = as<&CEIMUserMsgZKHelpers::imageInMsgList>},
    {.classInfo = &CEIMSUCMsg::classInfo,
     .detailText = as<static_cast<SUCPreview>(&CEIMUserMsgZKHelpers::detailText)>,
     .imageInMsgList = as<&CEIMSUCMsgHelpers::imageInMsgList>,
     .stateImageInMsgList = as<&CEIMSUCMsgHelpers::stateImage>,
     .UnReadMsgCount = as<&CEIMSUCMsgHelpers::UnReadMsgCount>,
     .text = as<&CEIMSUCMsgHelpers::text>,
     .stateImage = as<&CEIMSUCMsgHelpers::stateImage>},
    {.classInfo = &CEIMMUCMsg::classInfo,
     .detailText = as<static_cast<MUCPreview>(&CEIMUserMsgZKHelpers::detailText)>},
    {.classInfo = &CEIMBrtMsg::classInfo,
     .subject = as<&CEIMBrtMsgHelpers::subject>,
     .detailText = as<&CEIMBrtMsgHelpers::detailText>,
     .publisher = as<&CEIMBrtMsgHelpers::publisher>,
     .imageInMsgList = skin<kBrtImage>,
     .UnReadMsgCount = zero,
     .date = as<&CEIMBrtMsgHelpers::date>},
    {.classInfo = &CEIMSysMsg::classInfo,
     .subject = as<&CEIMSysMsgUtils::subject>,
     .detailText = as<&CEIMSysMsgUtils::detailText>,
     .publisher = as<&CEIMSysMsgUtils::publisher>,
     .stampInMsgList = as<&CEIMSysMsgUtils::stampInMsgList>,
     .imageInMsgList = skin<kSysImage>,
     .stateImageInMsgList = noImage,
     .UnReadMsgCount = zero,
     .date = as<&CEIMSysMsgUtils::date>},
    {.classInfo = &CEIMRecentMsg::classInfo,
     .detailText = as<&CEIMRecentMsgUtils::detailText>,
     .UnReadMsgCount = as<&CEIMRecentMsgUtils::UnReadMsgCount>,
     .text = as<&CEIMRecentMsgUtils::text>,
     .image = as<&CEIMRecentMsgUtils::image>,
     .stamp = as<&CEIMRecentMsgUtils::stamp>,
     .stateImage = as<&CEIMRecentMsgUtils::stateImage>},
};

// The answer to `column` for the object: the row of its own class, else of the nearest base
// that has one. The base row answers every column, so there always is one.
template <class R>
Answer<R> answerFor(const CEIMMsgBase& msg, Answer<R> Answers::*column)
{
    for (const ns::ClassInfo* c = &msg.objectClass(); c != nullptr; c = c->super) {
        for (const Answers& row : kAnswers) {
            if (&row.classInfo() == c && row.*column != nullptr) return row.*column;
        }
    }
    return kAnswers[0].*column;
}

}  // namespace

Text subject(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::subject)(msg); }
Text detailText(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::detailText)(msg); }
Text detialText(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::detialText)(msg); }
Text publisher(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::publisher)(msg); }
Text stampInMsgList(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::stampInMsgList)(msg); }
gfx::Image imageInMsgList(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::imageInMsgList)(msg); }
gfx::Image stateImageInMsgList(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::stateImageInMsgList)(msg); }
std::int32_t UnReadMsgCount(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::UnReadMsgCount)(msg); }
Text date(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::date)(msg); }
Text text(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::text)(msg); }
gfx::Image image(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::image)(msg); }
Text stamp(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::stamp)(msg); }
gfx::Image stateImage(const CEIMMsgBase& msg) { return answerFor(msg, &Answers::stateImage)(msg); }
