#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

// The request and answer records of the group service. Plain records: field access and the
// construction defaults below, nothing else. Each field is declared once in its class's list.
//
// Conventions of the lists:
// - a string where nil and empty behave alike is std::string; a date that may be absent is
//   std::optional<ns::Date> (local-shifted unless the comment says GMT). Dates are values, so
//   the "copied" and "shared" date fields of the protocol behave alike here;
// - numbers (unsigned 32-bit, signed 32 and 64-bit, flags) are read and written atomically;
// - lists are plain vectors, never nil: an empty list stands where none was made yet;
// - file kinds: request records number them from 0 ("normal" 0 ... "video" 4), answer records
//   from 1 ("normal" 1 ... "video" 5, 0 for a word that is none of the five).
using GSDate = std::optional<ns::Date>;

// A group's description (the answer to the information request).
#define GSGroupInfo_FIELDS(F)                                                  \
    F(std::string, gid, {}, ns::Share)                                         \
    F(std::string, code, {}, ns::Share)                                        \
    F(std::string, name, {}, ns::Share)                                        \
    F(std::string, title, {}, ns::Share)                                       \
    F(std::string, notice, {}, ns::Share)                                      \
    F(std::string, ownerName, {}, ns::Share)                                   \
    F(std::string, ownerJID, {}, ns::Share)                                    \
    F(GSDate, createTime, {}, ns::Share) /* GMT, not shifted */                \
    F(std::uint32_t, memberCount, 0, ns::Copy)                                 \
    F(std::uint32_t, memberLimit, 0, ns::Copy)

class GSGroupInfo : public ns::Object {
    NS_FIELDS(GSGroupInfo, ns::Object, GSGroupInfo_FIELDS)
};

// One member of a group: role 1 owner, 2 administrator, 3 ordinary member.
#define GSGroupMember_FIELDS(F)                                                \
    F(std::string, jid, {}, ns::Share)                                         \
    F(std::string, name, {}, ns::Share)                                        \
    F(std::uint32_t, role, 3, ns::Copy)

class GSGroupMember : public ns::Object {
    NS_FIELDS(GSGroupMember, ns::Object, GSGroupMember_FIELDS)
};

using GSGroupMemberList = std::vector<std::shared_ptr<GSGroupMember>>;

// A group's member list, in the order of the answer.
#define GSGroupMemberInfo_FIELDS(F)                                            \
    F(std::string, gid, {}, ns::Share)                                         \
    F(GSGroupMemberList, memberList, {}, ns::Share)

class GSGroupMemberInfo : public ns::Object {
    NS_FIELDS(GSGroupMemberInfo, ns::Object, GSGroupMemberInfo_FIELDS)
};

// The edit request: the values sent, handed back with the answer.
#define GSGroupEditInfo_FIELDS(F)                                              \
    F(std::string, gid, {}, ns::Copy)                                          \
    F(std::string, name, {}, ns::Copy)                                         \
    F(std::string, title, {}, ns::Copy)                                        \
    F(std::string, notice, {}, ns::Copy)

class GSGroupEditInfo : public ns::Object {
    NS_FIELDS(GSGroupEditInfo, ns::Object, GSGroupEditInfo_FIELDS)
};

// One group message: received, fetched from history or echoed after sending.
//   fromJID  the sender's bare JID (the sender address before the first "/")
//   stamp    the stanza's milliseconds since 1970 UTC divided by 1000, local-shifted; none for 0
//   face     the message is not plain text
//   resp     the sender's JID, "_" and the event id of the send request
#define GSGroupMessage_FIELDS(F)                                               \
    F(std::string, gid, {}, ns::Copy)                                          \
    F(std::string, fromJID, {}, ns::Copy)                                      \
    F(std::string, fromName, {}, ns::Copy)                                     \
    F(std::string, msgID, {}, ns::Copy)                                        \
    F(GSDate, stamp, {}, ns::Share)                                            \
    F(bool, face, false, ns::Copy)                                             \
    F(std::string, font, {}, ns::Copy)                                         \
    F(std::string, resp, {}, ns::Copy)                                         \
    F(std::string, text, {}, ns::Copy)                                         \
    F(bool, isHistroy, false, ns::Copy)

class GSGroupMessage : public ns::Object {
    NS_FIELDS(GSGroupMessage, ns::Object, GSGroupMessage_FIELDS)
};

// A group that moved to another group server (error code 5).
#define GSGroupTransferInfo_FIELDS(F)                                          \
    F(std::string, gid, {}, ns::Copy)                                          \
    F(std::string, address, {}, ns::Copy)

class GSGroupTransferInfo : public ns::Object {
    NS_FIELDS(GSGroupTransferInfo, ns::Object, GSGroupTransferInfo_FIELDS)
};

// A new upload of a group file. `desc` is sent only when present; `imageID` starts empty (the
// task's image id for an image, the task id for a voice clip).
#define GSGroupUploadFile_FIELDS(F)                                            \
    F(std::string, taskid, {}, ns::Copy)                                       \
    F(std::string, name, {}, ns::Copy)                                         \
    F(std::string, pathName, {}, ns::Copy)                                     \
    F(std::string, tempPathName, {}, ns::Copy)                                 \
    F(int, size, 0, ns::Copy)                                                  \
    F(std::uint32_t, fileType, 0, ns::Copy)                                    \
    F(GSDate, modifyTime, {}, ns::Copy)                                        \
    F(std::string, hash, {}, ns::Copy)                                         \
    F(std::optional<std::string>, desc, {}, ns::Copy)                          \
    F(std::string, imageID, std::string(), ns::Copy)

class GSGroupUploadFile : public ns::Object {
    NS_FIELDS(GSGroupUploadFile, ns::Object, GSGroupUploadFile_FIELDS)
};

// The answer to a new or restarted upload. connectType 1: the TCP file server (sid, stamp,
// id_, host, port, ranged); 2: HTTP (fid, url, challenge, offset, length). status 0 ready,
// 1 complete.
#define GSGroupUploadFileResponse_FIELDS(F)                                    \
    F(int, connectType, 0, ns::Copy)                                           \
    F(std::string, gid, {}, ns::Copy)                                          \
    F(std::string, sid, {}, ns::Copy)                                          \
    F(GSDate, stamp, {}, ns::Share)                                            \
    F(std::string, id_, {}, ns::Copy)                                          \
    F(std::string, host, {}, ns::Copy)                                         \
    F(int, port, 0, ns::Copy)                                                  \
    F(int, ranged, 0, ns::Copy)                                                \
    F(int, status, 0, ns::Copy)                                                \
    F(std::string, fid, {}, ns::Copy)                                          \
    F(std::string, url, {}, ns::Copy)                                          \
    F(std::string, challenge, {}, ns::Copy)                                    \
    F(int, offset, 0, ns::Copy)                                                \
    F(int, length, 0, ns::Copy)

class GSGroupUploadFileResponse : public ns::Object {
    NS_FIELDS(GSGroupUploadFileResponse, ns::Object, GSGroupUploadFileResponse_FIELDS)
};

// A re-send description of a group file (kind numbered from 0).
#define GSGroupReSendFile_FIELDS(F)                                            \
    F(std::string, fid, {}, ns::Copy)                                          \
    F(std::string, taskid, {}, ns::Copy)                                       \
    F(int, fileType, 0, ns::Copy)

class GSGroupReSendFile : public ns::Object {
    NS_FIELDS(GSGroupReSendFile, ns::Object, GSGroupReSendFile_FIELDS)
};

// A pushed change of a group's shared files: action 1 added, 2 deleted, 0 other; type is the
// kind numbered from 1.
#define GSGroupSharedFileAction_FIELDS(F)                                      \
    F(std::uint32_t, action, 0, ns::Copy)                                      \
    F(std::string, gid, {}, ns::Copy)                                          \
    F(std::string, sid, {}, ns::Copy)                                          \
    F(std::uint32_t, type, 1, ns::Copy)                                        \
    F(std::string, imgID, {}, ns::Copy)

class GSGroupSharedFileAction : public ns::Object {
    NS_FIELDS(GSGroupSharedFileAction, ns::Object, GSGroupSharedFileAction_FIELDS)
};

// One shared file of a group. `fid` is the file's id in a list answer and its session id in a
// file-information answer; `type` and `imgid` come only from a file-information answer.
#define GSGroupSharedFile_FIELDS(F)                                            \
    F(std::string, fid, {}, ns::Copy)                                          \
    F(std::string, name, {}, ns::Copy)                                         \
    F(std::int64_t, size, 0, ns::Copy)                                         \
    F(std::string, hash, {}, ns::Copy)                                         \
    F(GSDate, date, {}, ns::Share)                                             \
    F(std::string, senderName, {}, ns::Copy)                                   \
    F(std::string, senderJID, {}, ns::Copy)                                    \
    F(GSDate, stamp, {}, ns::Share)                                            \
    F(std::uint32_t, type, 1, ns::Copy)                                        \
    F(std::string, imgid, {}, ns::Copy)

class GSGroupSharedFile : public ns::Object {
    NS_FIELDS(GSGroupSharedFile, ns::Object, GSGroupSharedFile_FIELDS)
};

using GSGroupSharedFileList = std::vector<std::shared_ptr<GSGroupSharedFile>>;

// A group's shared-file list, or one file's information (`array` holds that one file).
#define GSGroupSharedFileSource_FIELDS(F)                                      \
    F(std::string, gid, {}, ns::Copy)                                          \
    F(std::string, version, {}, ns::Copy)                                      \
    F(int, limit, 0, ns::Copy)                                                 \
    F(int, update, 0, ns::Copy)                                                \
    F(GSGroupSharedFileList, array, {}, ns::Share)

class GSGroupSharedFileSource : public ns::Object {
    NS_FIELDS(GSGroupSharedFileSource, ns::Object, GSGroupSharedFileSource_FIELDS)
};

// The answer to a download request. connectType: the protocol of the group's connection when
// the answer was read (1 TCP, else HTTP); type 1 a shared file, 2 a message file, 0 other.
#define GSGroupDownloadFile_FIELDS(F)                                          \
    F(int, connectType, 0, ns::Copy)                                           \
    F(std::uint32_t, type, 0, ns::Copy)                                        \
    F(std::string, gid, {}, ns::Copy)                                          \
    F(std::string, sid, {}, ns::Copy)                                          \
    F(std::string, fid, {}, ns::Copy)                                          \
    F(std::string, host, {}, ns::Copy)                                         \
    F(std::string, id_, {}, ns::Copy)                                          \
    F(int, port, 0, ns::Copy)                                                  \
    F(int, ranged, 0, ns::Copy)                                                \
    F(std::string, senderName, {}, ns::Copy)                                   \
    F(std::string, senderJID, {}, ns::Copy)                                    \
    F(std::int64_t, size, 0, ns::Copy)                                         \
    F(std::string, hash, {}, ns::Copy)                                         \
    F(std::string, imgid, {}, ns::Copy)                                        \
    F(std::string, url, {}, ns::Copy)                                          \
    F(int, timeout, 0, ns::Copy)

class GSGroupDownloadFile : public ns::Object {
    NS_FIELDS(GSGroupDownloadFile, ns::Object, GSGroupDownloadFile_FIELDS)
};

// The activation of an upload on the file server.
#define GSGroupActiveUploadFileRequest_FIELDS(F)                               \
    F(std::string, taskid, {}, ns::Copy)                                       \
    F(std::string, sid, {}, ns::Copy)                                          \
    F(std::string, hostid, {}, ns::Copy)                                       \
    F(std::string, groupid, {}, ns::Copy)

class GSGroupActiveUploadFileRequest : public ns::Object {
    NS_FIELDS(GSGroupActiveUploadFileRequest, ns::Object, GSGroupActiveUploadFileRequest_FIELDS)
};

// The answer to the activation: how many bytes to send (length) from where (offset, the bytes
// the file server already holds; equal to the file size when the file is complete).
#define GSGroupActiveUploadFileResponse_FIELDS(F)                              \
    F(std::string, groupid, {}, ns::Copy)                                      \
    F(std::string, sid, {}, ns::Copy)                                          \
    F(std::int64_t, length, 0, ns::Copy)                                       \
    F(std::int64_t, offset, 0, ns::Copy)

class GSGroupActiveUploadFileResponse : public ns::Object {
    NS_FIELDS(GSGroupActiveUploadFileResponse, ns::Object, GSGroupActiveUploadFileResponse_FIELDS)
};
