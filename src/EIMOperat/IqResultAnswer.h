#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "EIMOperat/IqProcess.h"

namespace ns {
class Object;
}

// Base of the answer handlers that read one result into a record. The first step is the same
// for every handler (ResultToRead): an answer without a "type" is ignored (the request then
// times out) unless the handler makes it fail, "error" goes to the IQ error routine (status 1
// with the server's code, or -1), any other type but "result" (and "set" where the handler
// accepts it) is ignored, and a result is handed to OnResult. Parsing thread; handlers keep no
// state.
class IqResultAnswer : public EIMIQDelegate {
public:
    // Which answers a handler reads, as flags.
    enum Accepts : unsigned {
        kResultOnly = 0,     // "result" only; an answer without a type is ignored (time-out)
        kAcceptSet = 1,      // "set" is read as "result" too
        kUntypedFails = 2,   // an answer without a type goes to the IQ error routine
    };

    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) final;

    // The common first step of every answer handler, as described above: whether `node` (may be
    // null: not read) is a result to read; an "error" (or, with kUntypedFails, an untyped answer)
    // is completed through the IQ error routine on the way. Parsing thread.
    static bool ResultToRead(int iqId, tagXmlNode* node, CEIMLoginInfo* userData, unsigned accepts = kResultOnly);

    // What a result without `query` does to its request.
    enum class WithoutQuery {
        kErrorRoutine,  // failed through the IQ error routine (the server's code, or -1)
        kFailed,        // failed without a server code (status 1, error 0)
    };

    // The common second step of the handlers whose answer lives in a `query`: the `query` of
    // result `iq`. Without one, completes request `iqId` as `missing` says and gives nullptr;
    // with `xmlns` given, a `query` in another namespace gives nullptr and leaves the request to
    // time out. Parsing thread.
    static const tagXmlNode* ResultQuery(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData,
                                         WithoutQuery missing = WithoutQuery::kErrorRoutine,
                                         const char* xmlns = nullptr);

protected:
    explicit IqResultAnswer(unsigned accepts = kResultOnly) : accepts_(accepts) {}

    // Reads a result answer `iq` (owned by the reader, valid for the call) and completes the
    // pending request `iqId` with one of the helpers below, or leaves it to time out.
    virtual void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) = 0;

    // Completes the request as done (status 0, error 0) with `result` (may be null).
    static void complete(int iqId, std::shared_ptr<ns::Object> result);
    // Completes the request as answered without the expected content (status 3, no result).
    static void completeNoContent(int iqId);
    // Completes the request as failed without a server code (status 1, error 0, no result).
    static void completeFailed(int iqId);
    // Completes the request as failed through the IQ error routine (status 1, the code of the
    // answer's `error` element or -1).
    static void fail(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData);

    // A number as the answers write it: the leading decimal integer, 0 when there is none.
    static int number(std::string_view text);
    // A flag: that number taken as a byte (256 reads as off).
    static bool flag(std::string_view text);
    // A boolean text read the platform's way: true when, after leading blanks, an optional sign
    // and leading zeros, it begins with Y, y, T, t or a digit 1 to 9.
    static bool boolean(std::string_view text);

private:
    unsigned accepts_;
};
