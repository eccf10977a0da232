#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// One file the file server knows: a file it serves (download) or one it receives (upload).
// TCP finds it by the SHA-1 of sid followed by uid in the connect request; HTTP by fid (the
// last path component of a GET, the "fid" query value of a POST).
struct FileServerEntry {
    std::string sid;
    std::string uid;
    std::string fid;
    bool upload = false;
    std::string content;          // download: the file; upload: the bytes held so far
    std::int64_t size = 0;        // upload: the size announced
    std::int64_t offset = 0;      // TCP download: where the stream starts; TCP upload: where storing starts
    std::string challenge;        // HTTP upload: the "challenge" every segment must carry (empty: any)
    std::string md5() const;      // of content, lower-case hex
};

// What the server saw of one TCP connection or HTTP request.
struct FileServerRequest {
    enum class Kind { Tcp, HttpGet, HttpPost };
    Kind kind = Kind::Tcp;
    std::string handshake;                          // TCP: every byte received before the transfer
    std::string method, path;
    std::map<std::string, std::string> query;       // decoded
    std::map<std::string, std::string> headers;     // names in lower case
    std::string partName, fileName, partType;       // POST: the multipart part
    std::string segment;                            // POST: the part's bytes
    int status = 0;                                 // HTTP: the status answered
};

// Misbehaviours, applied to every connection or request until changed.
struct FileServerFaults {
    std::optional<std::int64_t> dropAfterBytes;   // TCP download: close after this many stream bytes
    bool alterBytes = false;                      // serve the file with its last byte changed
    bool stall = false;                           // TCP: never answer; HTTP: answer after stallSeconds
    double stallSeconds = 5;
    bool refuseGreeting = false;                  // greeting answered 05 FF
    bool refuseConnect = false;                   // connect reply 05 01 ...
    bool shortConnectReply = false;               // a 10-byte connect reply, then silence
    bool splitReplies = false;                    // handshake replies one byte per segment
    std::map<int, int> statusForRequest;          // HTTP: the Nth request (1-based) answered with this status
    bool noContentRange = false;                  // HTTP: 206 answers without Content-Range
};

// A loopback file server: the TCP handshake followed by the raw stream, and HTTP or HTTPS
// (cpp-httplib) range downloads and multipart segment uploads.
//   TCP: greeting 05 01 00 -> 05 00; 47-byte connect request whose SHA-1 (offsets 5..44)
//        names a catalogue entry -> 05 00 and 45 more bytes (else 05 01...). A download then
//        streams the file from the entry's offset and closes; an upload is stored from its
//        offset and the server closes once the size is reached.
//   HTTP GET <any path>/<fid>: with Range "bytes=a-b" 206 and Content-Range "bytes a-b/size",
//        without 200 and the whole file; 404 for an unknown fid.
//   HTTP POST <path>?challenge=..&fid=..: Content-Range "a-b/size" and a multipart body; the
//        part's bytes are stored at a; 200. 404 for an unknown fid, 403 for a challenge other
//        than the upload's, 400 for a bad range.
// Listens on 127.0.0.1 on free ports; serves from its own threads until destroyed. Any thread.
class FileServer {
public:
    struct Options {
        bool https = false;                     // the HTTP side speaks TLS
        std::filesystem::path certificate;      // PEM, with https
        std::filesystem::path key;
        // The ports taken when free (else free ones).
        std::uint16_t preferredTcpPort = 0;
        int preferredHttpPort = 0;
    };

    FileServer();
    explicit FileServer(Options options);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    int tcpPort() const;
    // "http://127.0.0.1:PORT" or "https://...".
    std::string httpUrl() const;
    // The address of a catalogued file for HTTP GET: httpUrl() + "/files/" + fid.
    std::string downloadUrl(const std::string& fid) const;
    // The upload address (without query): httpUrl() + "/upload".
    std::string uploadUrl() const;

    void addDownload(const std::string& sid, const std::string& uid, const std::string& fid, std::string content,
                     std::int64_t streamOffset = 0);
    // An upload of `size` bytes of which the server already holds `held` (stored from its end);
    // with a `challenge`, an HTTP segment that does not carry it is refused.
    void expectUpload(const std::string& sid, const std::string& uid, const std::string& fid, std::int64_t size,
                      std::string held = {}, std::string challenge = {});
    // The bytes held of the entry with this fid (uploads) or its served file.
    std::string content(const std::string& fid) const;
    // The bytes of the upload entry with this fid once it holds every announced byte, or what it
    // holds after `seconds`. A TCP sender reports its result when its last segment is written,
    // which can be before this server has read and stored it.
    std::string uploadedContent(const std::string& fid, double seconds = 10) const;
    // Drops the entries with this fid (a large file no longer needed).
    void forget(const std::string& fid);
    // Called once for each upload entry as soon as it holds all its announced bytes, with the
    // entry's fid, on the server thread that stored the last bytes and without the server's
    // lock (so it may call back into the server).
    void setUploadComplete(std::function<void(const std::string& fid)> complete);

    // From now on a TCP download waits after its handshake until activateDownload names its
    // entry (sid, uid), then streams from the offset given there (as the IM server's download
    // activation starts the file server's stream).
    void setDownloadsWaitForActivation(bool wait);
    void activateDownload(const std::string& sid, const std::string& uid, std::int64_t offset);

    void setFaults(FileServerFaults faults);
    std::vector<FileServerRequest> requests() const;
    // TCP connections accepted so far.
    int connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvtest
