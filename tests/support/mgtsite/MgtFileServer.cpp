/*
 * Serves test files by range and collects uploads sent in segments, with faults that a test can
 * switch on. GET requests go to Impl::serveGet() and POST requests to Impl::servePost(); both hold
 * the one mutex for the whole call, so requests are handled one at a time against a steady set of
 * faults. An upload grows by appending, and its stored length decides which segment is accepted
 * next and what the state query reports. Both handlers log a request after its status is known.
 */
#include "tests/support/mgtsite/MgtFileServer.h"

#include "tests/support/PeerRecords.h"
#include <cstdio>
#include <mutex>

#include "tests/support/HttplibRunner.h"

namespace kvtest {

namespace {

// "bytes=a-b" (b optional) -> (a, b); none for another form.
std::optional<std::pair<std::int64_t, std::int64_t>> parseRange(const std::string& value, std::int64_t size)
{
    // An end of -1 marks one that was not given. For a size of 10, "bytes=4-" gives (4, 9) and
    // "bytes=2-99" is cut to (2, 9); a missing header matches nothing and gives none.
    std::int64_t first = 0, last = -1;
    if (std::sscanf(value.c_str(), "bytes=%ld-%ld", &first, &last) < 1) return std::nullopt;
    if (last < 0 || last >= size) last = size - 1;
    return std::make_pair(first, last);
}

}  // namespace

// The mutex guards the members below it. Uploads and their segment counts are keyed by request
// path, so separate uploads need separate paths.
struct MgtFileServer::Impl {
    std::unique_ptr<HttplibRunner> runner;
    mutable std::mutex mutex;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> uploads;
    std::map<std::string, int> segments;  // segments received per upload path
    // Path of the latest segment, accepted or refused; the state query carries no path of its own
    // to look up, so it reports on this one.
    std::string lastUpload;
    MgtFileFaults faults;
    std::vector<MgtFileRequest> requests;

    // Reads the request alone and leaves the status to the caller. When a header name is repeated,
    // the last value replaces the earlier ones.
    MgtFileRequest describe(const httplib::Request& req)
    {
        MgtFileRequest record;
        record.method = req.method;
        record.path = req.path;
        for (const auto& [name, value] : req.headers) record.headers[lowerCaseHeaderName(name)] = value;
        record.range = req.get_header_value("Range");
        record.contentRange = req.get_header_value("Content-Range");
        return record;
    }

    void serveGet(const httplib::Request& req, httplib::Response& res)
    {
        std::lock_guard lock(mutex);
        MgtFileRequest record = describe(req);
        // The server library would cut the answer to the range again: this server answers
        // ranges itself.
        const_cast<httplib::Request&>(req).ranges.clear();
        const auto file = files.find(req.path);
        // A status fault goes before the lookup, so it also replaces the 404 of an unknown path.
        if (faults.status != 0 || file == files.end()) {
            res.status = faults.status != 0 ? faults.status : 404;
            res.set_content("", "text/plain");
        } else {
            std::string content = file->second;
            // XOR with a value that is not zero always changes the byte and keeps the size. It
            // works on a copy, so the stored file is intact once the fault is lifted, and a range
            // that stops before the last byte shows no change.
            if (faults.wrongBytes && !content.empty()) content.back() = static_cast<char>(content.back() ^ 0x5a);
            const auto size = static_cast<std::int64_t>(content.size());
            const auto range = parseRange(record.range, size);
            std::string body = content;
            if (!faults.ignoreRange && range) {
                res.status = 206;
                const auto [first, last] = *range;
                // Both ends are inclusive, hence the 1: "bytes=4-" on 10 bytes sends 6 bytes as
                // "bytes 4-9/10". A start at or past the end must not reach substr(), which would
                // throw.
                body = first < size ? content.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1))
                                    : std::string();
                // Clears the body but not the range, so the header below still announces the bytes
                // that are held back.
                if (faults.emptyBlocks) body.clear();
                res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                    std::to_string(size));
            } else {
                res.status = 200;
            }
            if (faults.noContentLength) {
                // The provider runs after this call has returned and released the lock, so it owns
                // the body and touches no shared state. It sends everything in one write and then
                // ends the stream.
                auto shared = std::make_shared<std::string>(std::move(body));
                res.set_chunked_content_provider("application/octet-stream",
                                                 [shared](std::size_t offset, httplib::DataSink& sink) {
                                                     if (offset < shared->size()) {
                                                         sink.write(shared->data() + offset, shared->size() - offset);
                                                     }
                                                     sink.done();
                                                     return true;
                                                 });
            } else {
                res.set_content(body, "application/octet-stream");
            }
        }
        record.status = res.status;
        keepRecord(requests, std::move(record));
    }

    void servePost(const httplib::Request& req, httplib::Response& res)
    {
        std::lock_guard lock(mutex);
        MgtFileRequest record = describe(req);
        // This branch returns before the faults are looked at, so a client can still ask where to
        // resume while uploads are failing. The offset is 0 before any upload.
        if (req.path.find("uploadfile") == std::string::npos) {
            // The upload-state query.
            const auto it = uploads.find(lastUpload);
            const std::size_t offset = it == uploads.end() ? 0 : it->second.size();
            res.set_content(R"({"ns":"kovalt.mobile.mgt.fileserver","type":"fileserver/getfiletaskinfo","code":0,)"
                            R"("body":{"task_id":"t1","offset":)" + std::to_string(offset) + R"(,"temp_file_id":"f1"}})",
                            "application/json; charset=utf-8");
            record.status = res.status = 200;
            keepRecord(requests, std::move(record));
            return;
        }
        if (!req.files.empty()) {
            const auto& part = req.files.begin()->second;
            record.partName = part.name;
            record.fileName = part.filename;
            record.segment = part.content;
        }
        std::int64_t first = 0, last = 0, total = 0;
        // The expected form is "a-b/total" without a leading unit; with one, the scan reads no
        // number and the segment is refused.
        const bool rangeRead = std::sscanf(record.contentRange.c_str(), "%ld-%ld/%ld", &first, &last, &total) == 3;
        // Creates an empty entry on the first attempt, even if that attempt is then refused.
        std::string& stored = uploads[req.path];
        lastUpload = req.path;
        // Counts attempts and not accepted segments, so a refused one also moves the count towards
        // jsonAfterSegment.
        const int segment = ++segments[req.path];
        // Nothing is stored under a status fault, so the same segment can be sent again later.
        if (faults.status != 0) {
            // With 4 bytes stored, "4-7/10" and a 4-byte part is accepted, while sending "0-3/10"
            // again gets 400 because it does not start at 4. A finished path refuses a new upload
            // for the same reason.
            res.status = faults.status;
        } else if (!rangeRead || record.partName != "httpfile" || first != static_cast<std::int64_t>(stored.size()) ||
                   last - first + 1 != static_cast<std::int64_t>(record.segment.size()) || last >= total) {
            res.status = 400;
        } else {
            stored += record.segment;
            res.status = 200;
            // Continuing that example, "8-9/10" completes the upload, as 9 + 1 is the total. A
            // jsonAfterSegment of 0 never matches, since counting starts at 1.
            if (last + 1 == total || segment == faults.jsonAfterSegment) {
                res.set_content(R"({"ns":"kovalt.mobile.mgt.fileserver","type":"fileserver/uploadfileresquest",)"
                                R"("code":0,"body":{"temp_file_id":"f)" + std::to_string(segment) + R"("}})",
                                "application/json; charset=utf-8");
            }
        }
        record.status = res.status;
        keepRecord(requests, std::move(record));
    }
};

MgtFileServer::MgtFileServer(int preferredPort) : impl_(std::make_unique<Impl>())
{
    impl_->runner = std::make_unique<HttplibRunner>("management file server", false);
    Impl* impl = impl_.get();
    impl->runner->server().Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->serveGet(req, res); });
    impl->runner->server().Post(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->servePost(req, res); });
    // The handlers are registered before this call, because requests can arrive as soon as the
    // server listens.
    impl->runner->start(0, preferredPort);
}

MgtFileServer::~MgtFileServer()
{
    // Must come before Impl is destroyed: the runner is its first member and would otherwise
    // outlive the maps and mutex the handlers use.
    impl_->runner->stop();
}

std::string MgtFileServer::url(const std::string& path) const
{
    return impl_->runner->url() + path;
}

void MgtFileServer::addFile(const std::string& path, std::string content)
{
    std::lock_guard lock(impl_->mutex);
    impl_->files[path] = std::move(content);
}

// Replaces the whole set, so a default MgtFileFaults ends all misbehaviour. A request already
// being handled finishes under the old set.
void MgtFileServer::setFaults(MgtFileFaults faults)
{
    std::lock_guard lock(impl_->mutex);
    impl_->faults = faults;
}

// Gives an empty string both for an unknown path and for one whose segments were all refused.
std::string MgtFileServer::uploaded(const std::string& path) const
{
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->uploads.find(path);
    return it == impl_->uploads.end() ? std::string() : it->second;
}

// Returns a copy, so the caller can read it while the server goes on recording.
std::vector<MgtFileRequest> MgtFileServer::requests() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace kvtest
