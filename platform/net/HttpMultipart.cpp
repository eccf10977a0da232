/*
 * Builds the ordered item list of a multipart body. Each method fills one Item and moves it to the
 * end, with isFile and fromPath telling a field value, bytes in memory and a file on disk apart.
 */
#include "platform/net/HttpMultipart.h"

namespace net {

void HttpMultipart::addField(std::string name, std::string value)
{
    Item item;
    item.name = std::move(name);
    item.data = std::move(value);
    items_.push_back(std::move(item));
}

void HttpMultipart::addFile(std::string name, std::string filename, std::string data,
                            std::string contentType)
{
    Item item;
    item.name = std::move(name);
    item.filename = std::move(filename);
    item.data = std::move(data);
    item.contentType = std::move(contentType);
    item.isFile = true;
    items_.push_back(std::move(item));
}

void HttpMultipart::addFileFromPath(std::string name, std::filesystem::path path,
                                    std::string filename, std::string contentType)
{
    Item item;
    item.name = std::move(name);
    // Has to run before path is moved below, as the default name is taken from it: dir/a.txt gives
    // a.txt.
    item.filename = filename.empty() ? path.filename().string() : std::move(filename);
    item.path = std::move(path);
    item.contentType = std::move(contentType);
    item.isFile = true;
    item.fromPath = true;
    items_.push_back(std::move(item));
}

}  // namespace net
