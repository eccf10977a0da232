#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMBase.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMToInfo.h"
#include "platform/foundation/Date.h"

// Direction of a transfer (CEIMFTTask::TaskType).
enum CEIMFTTaskType : std::int32_t {
    kFTTaskSend = 1,
    kFTTaskReceive = 2,
};

// Progress of a transfer (CEIMFTTask::Status).
enum CEIMFTStatus : std::int32_t {
    kFTStatusWaiting = 0,
    kFTStatusTransferring = 1,
    kFTStatusPaused = 2,
    kFTStatusFinished = 3,  // the file is at FileInfo's FilePathName
    kFTStatusFailed = 4,    // failed or cancelled
};

// Where a file travels (CEIMFTTask::FormType); 0 also means a single chat.
enum CEIMFTFormType : std::int16_t {
    kFTFormSingleChat = 1,   // the engine's records call it kFTFormChat
    kFTFormRoom = 2,         // RoomID set
    kFTFormGroupMsg = 3,     // GroupID set
    kFTFormGroupShare = 4,   // a group's shared files, GroupID set
};

// What a file is (CEIMFTTask::FileType).
enum CEIMFTFileType : std::int32_t {
    kFTFileOrdinary = 0,
    kFTFileCustomEmoticon = 1,
    kFTFileImage = 2,
    kFTFileVoice = 3,
    kFTFileVideo = 4,
};

// The Face of a message that carries a received task of this FileType (0 for video and unknown).
constexpr std::int32_t faceForFileType(std::int32_t fileType)
{
    switch (fileType) {
    case kFTFileOrdinary: return 7;
    case kFTFileCustomEmoticon: return 2;
    case kFTFileImage: return 3;
    case kFTFileVoice: return 4;
    default: return 0;
    }
}

// A file transfer. Owns the file record and recipient set its constructor makes; copies share
// them. Status and TransOffset are written by the transfer threads.
class CEIMFTTask : public CEIMBase {
public:
#define CEIMFTTask_FIELDS(F)                                                          \
    F(std::string, TaskID, {}, ns::Copy) /* unique on the device */                   \
    F(std::string, SID, {}, ns::Copy) /* the file's id on the file server */          \
    F(std::int32_t, TaskType, 0, ns::Copy) /* CEIMFTTaskType */                       \
    F(std::int32_t, Status, kFTStatusWaiting, ns::Copy) /* CEIMFTStatus */            \
    F(std::string, SenderJID, {}, ns::Copy)                                           \
    F(std::string, SenderName, {}, ns::Copy)                                          \
    F(std::int16_t, FormType, 0, ns::Copy) /* CEIMFTFormType */                       \
    F(std::string, RoomID, {}, ns::Copy)                                              \
    F(std::string, GroupID, {}, ns::Copy)                                             \
    F(std::optional<ns::Date>, SendTime, {}, ns::Copy)                                \
    F(std::int32_t, FileType, kFTFileOrdinary, ns::Copy) /* CEIMFTFileType */         \
    F(std::int32_t, TransOffset, 0, ns::Copy | ns::Observed) /* bytes moved so far */ \
    F(std::shared_ptr<CEIMFile>, FileInfo, std::make_shared<CEIMFile>(), ns::Share)   \
    F(std::shared_ptr<CEIMToInfo>, Tos, std::make_shared<CEIMToInfo>(), ns::Share)

    NS_FIELDS(CEIMFTTask, CEIMBase, CEIMFTTask_FIELDS)
};
