#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// An ordered list of HTTP header fields. Names compare without regard to ASCII case, as HTTP
// requires; values are kept as given (a response's values with surrounding blanks trimmed).
// A plain value type: not synchronised, copy it to share between threads.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    // Appends a field, keeping any others of the same name.
    void add(std::string name, std::string value);

    // Replaces every field of that name with one field.
    void set(std::string name, std::string value);

    // Removes every field of that name.
    void remove(std::string_view name);

    // The value of the first field of that name, or nothing.
    std::optional<std::string> value(std::string_view name) const;

    // Every value of that name, in order.
    std::vector<std::string> values(std::string_view name) const;

    bool contains(std::string_view name) const { return value(name).has_value(); }
    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }
    void clear() { fields_.clear(); }

    // True when the two names are equal ignoring ASCII case.
    static bool sameName(std::string_view a, std::string_view b);

    // True when the name is an HTTP token and the value holds no CR, LF or NUL: a field that
    // can be written onto the wire without changing the request's framing.
    static bool isValidField(std::string_view name, std::string_view value);

private:
    std::vector<Field> fields_;
};

}  // namespace net
