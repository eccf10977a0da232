#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// One request the management file server received.
struct MgtFileRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string range;                           // GET: the Range header
    std::string contentRange;                    // POST: the Content-Range header
    std::string partName, fileName;              // POST: the multipart part
    std::string segment;                         // POST: the part's bytes
    int status = 0;                              // the status answered
};

// How the file server misbehaves, for every request until changed.
struct MgtFileFaults {
    bool ignoreRange = false;        // GET: the whole file with 200 and no Content-Range
    bool noContentLength = false;    // GET: the answer is chunked (no Content-Length)
    bool wrongBytes = false;         // GET: the file served with its last byte changed
    bool emptyBlocks = false;        // GET: 206 with an empty body and a valid Content-Range
    int status = 0;                  // GET and upload POST: answer this status (401, 500, 400, 404) instead
    int jsonAfterSegment = 0;        // upload: answer segment N (1-based) with a JSON reply
};

// The management file server on loopback (cpp-httplib, plain HTTP): ranged GET downloads of the
// files it is given (206 with "Content-Range: bytes a-b/size" and Content-Length), multipart
// segment uploads to any path containing "uploadfile" (each segment checked against its
// "Content-Range: a-b/total": the part "httpfile" must hold b-a+1 bytes and start where the
// stored bytes end, else 400; the last segment is answered with a JSON reply, the others with
// an empty 200), and the upload-state query (a POST to any other path: a JSON reply naming the
// bytes stored of the last upload). Every request is recorded. Serves from its own threads
// until destroyed; every method may be called from any thread.
class MgtFileServer {
public:
    // On `preferredPort` when it is not 0 and free, else on a free port.
    explicit MgtFileServer(int preferredPort = 0);
    ~MgtFileServer();
    MgtFileServer(const MgtFileServer&) = delete;
    MgtFileServer& operator=(const MgtFileServer&) = delete;

    // "http://127.0.0.1:PORT" plus `path`.
    std::string url(const std::string& path = {}) const;

    void addFile(const std::string& path, std::string content);
    void setFaults(MgtFileFaults faults);
    // The bytes of the upload received at `path` so far.
    std::string uploaded(const std::string& path) const;
    std::vector<MgtFileRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvtest
