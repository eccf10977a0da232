#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace net {

// The contents of a multipart/form-data body: text fields and files, in order. Files come
// from memory or from a path read while the request is sent (so a large file is streamed, not
// loaded). The boundary and the Content-Type header are chosen by HttpClient. A plain value
// type; not synchronised.
class HttpMultipart {
public:
    struct Item {
        std::string name;                 // the form field name
        std::string data;                 // the value, or the file's bytes when in memory
        std::filesystem::path path;       // the file to read, when not in memory
        std::string filename;             // sent as filename=; empty for a text field
        std::string contentType;          // empty: none for a field, application/octet-stream for a file
        bool isFile = false;
        bool fromPath = false;
    };

    // A text field.
    void addField(std::string name, std::string value);

    // A file whose bytes are given.
    void addFile(std::string name, std::string filename, std::string data,
                 std::string contentType = "application/octet-stream");

    // A file read from `path` when the request is sent; `filename` defaults to the path's
    // last component. A path that cannot be read fails the request with HttpError::InvalidRequest.
    void addFileFromPath(std::string name, std::filesystem::path path, std::string filename = {},
                         std::string contentType = "application/octet-stream");

    const std::vector<Item>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

private:
    std::vector<Item> items_;
};

}  // namespace net
