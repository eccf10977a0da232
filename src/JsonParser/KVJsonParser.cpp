/*
 * Turns JSON text into an ns::Value by letting nlohmann's event reader call a builder for each
 * token, so the value grows while the text is read. The public entry points all end in
 * objectWithUTF8StringLengthError, which makes a fresh builder for the call, runs the reader and
 * hands out either the finished root or nothing. Inside the builder, scalars and closed containers
 * alike go through put, which attaches them to the innermost open container or makes them the
 * root. A callback that returns false stops the reader at once.
 */
#include "JsonParser/KVJsonParser.h"

#include <nlohmann/json.hpp>

#include <unordered_map>
#include <vector>

namespace {

// Builds ns::Value straight from nlohmann's event reader, without an intermediate document.
// Open containers sit on a stack; a finished one is moved into its parent. Objects collect
// their entries in order and drop earlier copies of a repeated key.
class ValueBuilder {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return put(ns::Value()); }
    bool boolean(bool v) { return put(ns::Value(v)); }
    bool number_integer(number_integer_t v) { return put(ns::Value(static_cast<long long>(v))); }
    bool number_unsigned(number_unsigned_t v)
    {
        // The reader reports non-negative whole numbers here and negative ones to number_integer.
        // 9223372036854775807 still fits and stays an integer; 9223372036854775808 goes on as a
        // double, since a cast to signed would turn it negative.
        if (v <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return put(ns::Value(static_cast<long long>(v)));
        return put(ns::Value(static_cast<double>(v)));
    }
    bool number_float(number_float_t v, const string_t&) { return put(ns::Value(v)); }
    bool string(string_t& v) { return put(ns::Value(std::move(v))); }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t)
    {
        // Objects and arrays share this limit. The size is taken before the push, so the 256th
        // open container is accepted and the 257th ends the parse.
        if (stack_.size() >= KVJsonParser::kMaxDepth) return fail("nesting too deep");
        stack_.emplace_back().isObject = true;
        return true;
    }
    bool key(string_t& k)
    {
        // The name waits in its own object's frame until the value is complete; containers nested
        // in that value push frames of their own and so cannot overwrite it.
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object()
    {
        // The frame must leave the stack before put runs, because put attaches to whatever is on
        // top: now the parent, otherwise the object itself.
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        return put(ns::Value(ns::Dictionary::fromDistinctEntries(std::move(frame.entries))));
    }
    bool start_array(std::size_t)
    {
        if (stack_.size() >= KVJsonParser::kMaxDepth) return fail("nesting too deep");
        stack_.emplace_back().isObject = false;
        return true;
    }
    bool end_array()
    {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        return put(ns::Value(std::move(frame.elements)));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { return fail(e.what()); }

    // Moves the root out, so call it once. done_ tells a parsed top-level null from a parse that
    // never finished a value.
    std::optional<ns::Value> result() { return done_ ? std::optional<ns::Value>(std::move(root_)) : std::nullopt; }
    const std::string& error() const { return error_; }

private:
    struct Frame {
        bool isObject = false;
        std::string key;
        std::vector<ns::DictionaryEntry> entries;
        ns::Array elements;
        std::unordered_map<std::string, std::size_t> index;  // made once an object grows
    };
    static constexpr std::size_t kLinearKeys = 16;

    bool put(ns::Value value)
    {
        if (stack_.empty()) {
            root_ = std::move(value);
            done_ = true;
            return true;
        }
        Frame& top = stack_.back();
        if (!top.isObject) {
            top.elements.push_back(std::move(value));
            return true;
        }
        // A repeated key keeps its first place and takes the last value.
        if (top.entries.size() < kLinearKeys) {
            for (auto& entry : top.entries) {
                if (entry.key == top.key) {
                    entry.value = std::move(value);
                    return true;
                }
            }
        } else {
            // Runs at the first new value after 16 entries exist: their positions 0 to 15 are
            // indexed, and a 17th distinct key is then added with position 16.
            if (top.index.empty())
                for (std::size_t i = 0; i < top.entries.size(); ++i) top.index.emplace(top.entries[i].key, i);
            if (const auto it = top.index.find(top.key); it != top.index.end()) {
                top.entries[it->second].value = std::move(value);
                return true;
            }
            // Must come before the push below, which moves the key away and raises the size that
            // serves as its position.
            top.index.emplace(top.key, top.entries.size());
        }
        top.entries.push_back(ns::DictionaryEntry{std::move(top.key), std::move(value)});
        return true;
    }

    bool fail(std::string message)
    {
        error_ = std::move(message);
        return false;
    }

    std::vector<Frame> stack_;
    ns::Value root_;
    bool done_ = false;
    std::string error_;
};

}  // namespace

std::optional<ns::Value> KVJsonParser::objectWithUTF8StringLength(const char* text, std::size_t length)
{
    return objectWithUTF8StringLengthError(text, length, nullptr);
}

std::optional<ns::Value> KVJsonParser::objectWithUTF8StringLengthError(const char* text, std::size_t length,
                                                                       std::string* error)
{
    // A null pointer counts as empty text whatever length came with it, which then fails as not
    // JSON. An empty string_view may carry such a pointer.
    if (text == nullptr) length = 0;
    ValueBuilder builder;
    bool ok = false;
    try {
        // The final true makes the reader demand the end of input after the value, so "1 2" is
        // refused.
        ok = nlohmann::json::sax_parse(text != nullptr ? text : "", (text != nullptr ? text : "") + length, &builder,
                                       nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        // The event reader reports through parse_error; this guards only against the library
        // throwing anyway (allocation failure).
        if (error != nullptr) *error = e.what();
        return std::nullopt;
    }
    if (!ok) {
        if (error != nullptr) *error = builder.error().empty() ? "not JSON" : builder.error();
        return std::nullopt;
    }
    return builder.result();
}

std::optional<ns::Value> KVJsonParser::objectWithData(std::string_view data)
{
    return objectWithUTF8StringLengthError(data.data(), data.size(), nullptr);
}

std::optional<ns::Value> KVJsonParser::objectWithDataError(std::string_view data, std::string* error)
{
    return objectWithUTF8StringLengthError(data.data(), data.size(), error);
}
