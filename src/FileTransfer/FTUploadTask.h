#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "FileTransfer/FileTransferTask.h"

class FT_UploadTaskInfo;
class CEIMFTTask;

// Sends one local file to a file server from the resume point the server named (the shared
// transfer task's TransOffset, advanced by every accepted segment): over a socket that passed
// the handshake, as 10240-byte segments with a pause after each (TCP); or as one multipart
// POST per 10240-byte segment naming its byte range (HTTP).
//
// Results: 0 every byte sent and accepted; 1 otherwise (send error, a status other than 200,
// a failed request, a local file that cannot be read up to its size). TCP reports before
// waiting for the server to close the connection, except for a voice clip, whose result comes
// after that wait (and after a cancel too). Otherwise a cancel reports nothing.
class FTUploadTask : public FileTransferTask {
public:
    FTUploadTask(std::shared_ptr<FT_UploadTaskInfo> info, FileTransferSettings settings);
    const char* className() const override { return "FTUploadTask"; }

    // TCP: starts the send thread; HTTP: starts the segment worker. On the owner's thread.
    void startTask() override;

private:
    FT_UploadTaskInfo& request() const;
    CEIMFTTask& transfer() const;
    // Reads up to `length` bytes of the local file (`in`, opened once per upload) at `offset`
    // into `bytes`; fewer at its end, none when it cannot be read. `position` is where the
    // stream stands (-1 when unknown): a read that follows the previous one needs no seek,
    // which would drop the stream's read-ahead. It is left after the bytes read, or -1.
    static void readSegment(std::ifstream& in, std::int64_t offset, std::size_t length, std::string& bytes,
                            std::int64_t& position);
    void tcpSendThread();
    void waitForServerClose();
    void httpSendThread();
};
