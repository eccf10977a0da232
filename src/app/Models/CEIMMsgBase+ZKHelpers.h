#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gfx {
class Image;
}
class CEIMMsgBase;

// What a list row, a notice header or a conversation shows of a message or a recent entry:
// ready-made values the screens never compute themselves.
//
// Each operation answers by the object's dynamic class, most derived first: the message classes
// of the model each give their own answers in one table (the categories of CEIMMsgBase,
// CEIMUserMsg, CEIMSUCMsg, CEIMMUCMsg, CEIMBrtMsg, CEIMSysMsg and CEIMRecentMsg), and a class
// that gives no answer of its own to an operation takes its base's. The answers read the
// object's fields, the signed-in user and the string tables, and for two of them storage (the
// unread count of a single-chat message, the photos of a room's image); nothing is cached and
// nothing is changed. Texts are nullopt where the row shows none; images are null then.
//
// Threads: the caller's (the screens call them on the main thread: the markup translation of a
// preview keeps its emoticon patterns there).

// Row title (plain text). Broadcasts and system messages: the subject, or the text of
// "STR_Broadcast_NoneSubject".
std::optional<std::string> subject(const CEIMMsgBase& msg);
// One-line preview in rich-text markup, at most the first 150 UTF-16 units of the text.
std::optional<std::string> detailText(const CEIMMsgBase& msg);
// The spare preview slot: always nullopt.
std::optional<std::string> detialText(const CEIMMsgBase& msg);
// The publisher line of a notice header.
std::optional<std::string> publisher(const CEIMMsgBase& msg);
// The row's time text (dateForList of the message time).
std::optional<std::string> stampInMsgList(const CEIMMsgBase& msg);
// The row's image.
gfx::Image imageInMsgList(const CEIMMsgBase& msg);
// The small state badge over the row's image.
gfx::Image stateImageInMsgList(const CEIMMsgBase& msg);
// The row's unread count (a single-chat message counts its peer's unread messages).
std::int32_t UnReadMsgCount(const CEIMMsgBase& msg);
// The date line of a notice header.
std::optional<std::string> date(const CEIMMsgBase& msg);
// The title of a single-chat message's conversation or of a recent entry.
std::optional<std::string> text(const CEIMMsgBase& msg);
// The image of a recent entry.
gfx::Image image(const CEIMMsgBase& msg);
// The time text of a recent entry.
std::optional<std::string> stamp(const CEIMMsgBase& msg);
// The state badge of a single-chat message or a recent entry.
gfx::Image stateImage(const CEIMMsgBase& msg);
