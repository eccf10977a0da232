#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/EIMStruct/EIMOBJECT.h"
#include "platform/foundation/Date.h"

// Records of file transfers: the file to upload and its recipients, the server's answers that
// name a file-server session (TCP) or an upload or download address (HTTP), the arguments of a
// resumed upload, the two pushed notices about files, and the download of a channel picture.
//
// Copy: EIM_FT_FileInfo, EIM_FT_SendFile, EIM_FT_HttpSend_Result, EIM_FT_TcpSend_Result,
// EIM_FT_HttpUpLoad_Result, EIM_FT_SendFileActive_Result, EIM_ReSendFileArg and
// WapChanImg_DownInfo copy their fields: an upload record's copy holds its own copy of the file
// record and shares the recipients; an upload answer's copy shares its HTTP and TCP parts. The
// download answers and the pushed notices have no field copy of their own: a copy is a fresh
// record (a new empty file record and recipients where the class makes them).
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h). The transfer
// layer reads an answer, then keeps what it needs in its own task. WapChanImg_DownInfo is no
// exception: StopDownload is a plain field, so a download that another thread must be able to
// stop carries that signal in its own synchronised state, not in this record.

// Codes of formType.
inline constexpr std::uint8_t kFTFormMan = 0;   // "man"
inline constexpr std::uint8_t kFTFormChat = 1;  // "chat": single chat
inline constexpr std::uint8_t kFTFormMuc = 2;   // "muc": room

// Codes of sendType and fileType.
inline constexpr std::int32_t kFTSendFile = 0;
inline constexpr std::int32_t kFTSendEmoticon = 1;
inline constexpr std::int32_t kFTSendImage = 2;
inline constexpr std::int32_t kFTSendVoice = 3;
inline constexpr std::int32_t kFTSendVideo = 4;

// The file of an upload.
class EIM_FT_FileInfo : public EIMOBJECT {
public:
#define EIM_FT_FileInfo_FIELDS(F)                                                              \
    F(std::string, name, {}, ns::Copy) /* the request sends pathName's last component */       \
    F(std::string, pathName, {}, ns::Copy)                                                     \
    F(std::string, tempPathName, {}, ns::Copy) /* the working copy */                          \
    F(std::int32_t, size, 0, ns::Copy) /* bytes */                                             \
    F(std::optional<ns::Date>, modifyTime, {}, ns::Copy)                                       \
    F(std::string, hash, {}, ns::Copy) /* as the transfer layer computed it */                 \
    F(std::string, desc, {}, ns::Copy)                                                         \
    F(std::string, imageID, {}, ns::Copy) /* picture id, or the task id of a voice clip */

    NS_FIELDS(EIM_FT_FileInfo, EIMOBJECT, EIM_FT_FileInfo_FIELDS)
};

// Request record of the upload request (event 82).
class EIM_FT_SendFile : public EIMOBJECT {
public:
#define EIM_FT_SendFile_FIELDS(F)                                                              \
    F(std::string, taskID, {}, ns::Copy)                                                       \
    F(std::uint8_t, formType, kFTFormMan, ns::Copy)                                            \
    F(std::string, roomID, {}, ns::Copy) /* with kFTFormMuc */                                 \
    F(std::int32_t, sendType, kFTSendFile, ns::Copy)                                           \
    F(std::shared_ptr<EIM_FT_FileInfo>, fileInfo, std::make_shared<EIM_FT_FileInfo>(), ns::Copy) \
    F(std::string, desc, {}, ns::Copy) /* the description the request sends */                 \
    F(std::shared_ptr<CEIMToInfo>, ToInfo, std::make_shared<CEIMToInfo>(), ns::Share)

    NS_FIELDS(EIM_FT_SendFile, EIMOBJECT, EIM_FT_SendFile_FIELDS)
};

// Status codes of an HTTP upload answer.
inline constexpr std::int32_t kFTHttpStatusNone = 0;
inline constexpr std::int32_t kFTHttpStatusReady = 1;     // "ready"
inline constexpr std::int32_t kFTHttpStatusComplete = 2;  // "complete"

// The HTTP part of an upload answer.
class EIM_FT_HttpSend_Result : public EIMOBJECT {
public:
#define EIM_FT_HttpSend_Result_FIELDS(F)                                                       \
    F(std::string, sid, {}, ns::Copy) /* the file's id at the server (fid) */                  \
    F(std::string, desc, {}, ns::Copy)                                                         \
    F(std::uint8_t, formType, kFTFormMan, ns::Copy)                                            \
    F(std::string, roomID, {}, ns::Copy)                                                       \
    F(std::string, httpURL, {}, ns::Copy) /* where to upload */                                \
    F(std::string, httpChallenge, {}, ns::Copy) /* presented to the file server */             \
    F(std::int8_t, ranged, 0, ns::Copy) /* 1: the answer holds a range */                      \
    F(std::int32_t, offset, 0, ns::Copy)                                                       \
    F(std::int32_t, length, 0, ns::Copy)                                                       \
    F(std::int32_t, status, kFTHttpStatusNone, ns::Copy)

    NS_FIELDS(EIM_FT_HttpSend_Result, EIMOBJECT, EIM_FT_HttpSend_Result_FIELDS)
};

// The TCP part of an upload answer.
class EIM_FT_TcpSend_Result : public EIMOBJECT {
public:
#define EIM_FT_TcpSend_Result_FIELDS(F)                                                        \
    F(std::string, sid, {}, ns::Copy) /* file-server session id */                             \
    F(std::optional<ns::Date>, sendTime, {}, ns::Copy)                                         \
    F(std::string, fsHostID, {}, ns::Copy) /* named by the activation request */               \
    F(std::string, fsHost, {}, ns::Copy)                                                       \
    F(std::int32_t, fsPort, 0, ns::Copy)                                                       \
    F(std::int8_t, ranged, 0, ns::Copy)

    NS_FIELDS(EIM_FT_TcpSend_Result, EIMOBJECT, EIM_FT_TcpSend_Result_FIELDS)
};

// Result of events 82 and 84. A reader takes the TCP part when connectType is 2, the HTTP
// part otherwise.
class EIM_FT_HttpUpLoad_Result : public EIMOBJECT {
public:
#define EIM_FT_HttpUpLoad_Result_FIELDS(F)                                                     \
    F(std::shared_ptr<EIM_FT_HttpSend_Result>, httpSendResult, std::make_shared<EIM_FT_HttpSend_Result>(), ns::Share) \
    F(std::shared_ptr<EIM_FT_TcpSend_Result>, tcpSendResult, std::make_shared<EIM_FT_TcpSend_Result>(), ns::Share) \
    F(std::int32_t, connectType, 0, ns::Copy) /* 2 TCP answer, 0 HTTP answer */

    NS_FIELDS(EIM_FT_HttpUpLoad_Result, EIMOBJECT, EIM_FT_HttpUpLoad_Result_FIELDS)
};

// Result of event 83: the session and the byte range the file server expects.
class EIM_FT_SendFileActive_Result : public EIMOBJECT {
public:
#define EIM_FT_SendFileActive_Result_FIELDS(F)                                                 \
    F(std::string, sid, {}, ns::Copy)                                                          \
    F(std::int32_t, offset, 0, ns::Copy)                                                       \
    F(std::int32_t, length, 0, ns::Copy)

    NS_FIELDS(EIM_FT_SendFileActive_Result, EIMOBJECT, EIM_FT_SendFileActive_Result_FIELDS)
};

// Request record of the restart of an upload (event 84).
class EIM_ReSendFileArg : public EIMOBJECT {
public:
#define EIM_ReSendFileArg_FIELDS(F)                                                            \
    F(std::string, sid, {}, ns::Copy) /* the session or file id to resume */                   \
    F(std::string, taskid, {}, ns::Copy)                                                       \
    F(std::int32_t, fileType, kFTSendFile, ns::Copy) /* codes of sendType */

    NS_FIELDS(EIM_ReSendFileArg, EIMOBJECT, EIM_ReSendFileArg_FIELDS)
};

// The HTTP part of a download answer.
class EIM_FT_HttpRecv_Result : public EIMOBJECT {
public:
#define EIM_FT_HttpRecv_Result_FIELDS(F)                                                       \
    F(std::string, url, {}, ns::Copy) /* the download address */                               \
    F(std::string, sid, {}, ns::Copy) /* the file id (fid) */                                  \
    F(std::int32_t, timeout, 0, ns::Copy) /* seconds, as the server states it */

    NS_FIELDS(EIM_FT_HttpRecv_Result, EIMOBJECT, EIM_FT_HttpRecv_Result_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The TCP part of a download answer.
class EIM_FT_TcpRecv_Result : public EIMOBJECT {
public:
#define EIM_FT_TcpRecv_Result_FIELDS(F)                                                        \
    F(std::string, sid, {}, ns::Copy)                                                          \
    F(std::string, fsHostID, {}, ns::Copy)                                                     \
    F(std::string, fsHost, {}, ns::Copy)                                                       \
    F(std::int32_t, fsPort, 0, ns::Copy)                                                       \
    F(std::int8_t, ranged, 0, ns::Copy)

    NS_FIELDS(EIM_FT_TcpRecv_Result, EIMOBJECT, EIM_FT_TcpRecv_Result_FIELDS)
    EIM_NO_FIELD_COPY()
};

// Result of event 91.
class EIM_FT_RequestRecv_Result : public EIMOBJECT {
public:
#define EIM_FT_RequestRecv_Result_FIELDS(F)                                                    \
    F(std::shared_ptr<EIM_FT_HttpRecv_Result>, httpRecvResult, std::make_shared<EIM_FT_HttpRecv_Result>(), ns::Share) \
    F(std::shared_ptr<EIM_FT_TcpRecv_Result>, tcpRecvResult, std::make_shared<EIM_FT_TcpRecv_Result>(), ns::Share) \
    F(std::int32_t, connectType, 0, ns::Copy) /* engine connect type: 0 HTTP, 1 HTTPS, 2 TCP */

    NS_FIELDS(EIM_FT_RequestRecv_Result, EIMOBJECT, EIM_FT_RequestRecv_Result_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The file of a pushed notice. The pushes fill name, size, hash, modifyTime and desc; the two
// paths are left for the transfer layer.
class EIM_FileInfo : public EIMOBJECT {
public:
#define EIM_FileInfo_FIELDS(F)                                                                 \
    F(std::string, name, {}, ns::Copy)                                                         \
    F(std::string, pathName, {}, ns::Copy)                                                     \
    F(std::string, tempPathName, {}, ns::Copy)                                                 \
    F(std::int32_t, size, 0, ns::Copy)                                                         \
    F(std::optional<ns::Date>, modifyTime, {}, ns::Copy)                                       \
    F(std::string, hash, {}, ns::Copy)                                                         \
    F(std::string, desc, {}, ns::Copy)

    NS_FIELDS(EIM_FileInfo, EIMOBJECT, EIM_FileInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// A file offered to the user (event 90).
class EIM_FT_NewRecvFileInfo : public EIMOBJECT {
public:
#define EIM_FT_NewRecvFileInfo_FIELDS(F)                                                       \
    F(std::string, sid, {}, ns::Copy) /* the transfer's id at the server */                    \
    F(std::string, senderJID, {}, ns::Copy)                                                    \
    F(std::string, senderName, {}, ns::Copy)                                                   \
    F(std::optional<ns::Date>, sendTime, {}, ns::Copy)                                         \
    F(std::uint8_t, formType, kFTFormMan, ns::Copy)                                            \
    F(std::int32_t, sendType, kFTSendFile, ns::Copy)                                           \
    F(std::string, roomID, {}, ns::Copy)                                                       \
    F(std::string, imageID, {}, ns::Copy)                                                      \
    F(std::shared_ptr<EIM_FileInfo>, fileInfo, std::make_shared<EIM_FileInfo>(), ns::Share)    \
    F(std::int32_t, fileNum, 0, ns::Copy)                                                      \
    F(std::int8_t, pack, 0, ns::Copy)                                                          \
    F(std::shared_ptr<CEIMToInfo>, ToInfo, std::make_shared<CEIMToInfo>(), ns::Share)

    NS_FIELDS(EIM_FT_NewRecvFileInfo, EIMOBJECT, EIM_FT_NewRecvFileInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// Outcome codes of a recipient.
inline constexpr std::uint8_t kFTRecvSuccess = 0;
inline constexpr std::uint8_t kFTRecvCancel = 1;
inline constexpr std::uint8_t kFTRecvOther = 2;

// A recipient's outcome for a file the user sent (event 87).
class EIM_FT_RecvStatusInfo : public EIMOBJECT {
public:
#define EIM_FT_RecvStatusInfo_FIELDS(F)                                                        \
    F(std::string, sid, {}, ns::Copy)                                                          \
    F(std::string, receiverJID, {}, ns::Copy)                                                  \
    F(std::optional<ns::Date>, recvTime, {}, ns::Copy)                                         \
    F(std::uint8_t, status, kFTRecvSuccess, ns::Copy)                                          \
    F(std::shared_ptr<EIM_FileInfo>, fileInfo, std::make_shared<EIM_FileInfo>(), ns::Share)    \
    F(std::int32_t, fileNum, 0, ns::Copy)                                                      \
    F(std::int8_t, pack, 0, ns::Copy)

    NS_FIELDS(EIM_FT_RecvStatusInfo, EIMOBJECT, EIM_FT_RecvStatusInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The download of a channel picture; no engine request or parser uses it.
class WapChanImg_DownInfo : public EIMOBJECT {
public:
#define WapChanImg_DownInfo_FIELDS(F)                                                          \
    F(std::string, ChannelID, {}, ns::Copy)                                                    \
    F(std::int32_t, ImgIndex, 0, ns::Copy)                                                     \
    F(std::string, downloadURL, {}, ns::Copy)                                                  \
    F(std::int32_t, ImgFileSize, 0, ns::Copy)                                                  \
    F(std::string, TmpImgFilePath, {}, ns::Copy)                                               \
    F(std::int32_t, TransLength, 0, ns::Copy)                                                  \
    F(std::int8_t, StopDownload, 0, ns::Copy)

    NS_FIELDS(WapChanImg_DownInfo, EIMOBJECT, WapChanImg_DownInfo_FIELDS)
};
