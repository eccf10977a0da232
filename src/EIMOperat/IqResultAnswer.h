#pragma once

#include <memory>
#include <string_view>

#include "EIMOperat/IqProcess.h"

namespace ns {
class Object;
}

// Base of the answer handlers that read one result into a record: ignores an answer without a
// "type" (the request then times out), sends "error" to the IQ error routine (status 1 with the
// server's code, or -1), ignores any other type but "result" (and "set" where the subclass
// accepts it), and hands a result to OnResult. Parsing thread; handlers keep no state.
class IqResultAnswer : public EIMIQDelegate {
public:
    void IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData) final;

protected:
    explicit IqResultAnswer(bool acceptSet = false) : acceptSet_(acceptSet) {}

    // Reads a result answer `iq` (owned by the reader, valid for the call) and completes the
    // pending request `iqId` with one of the helpers below, or leaves it to time out.
    virtual void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) = 0;

    // Completes the request as done (status 0, error 0) with `result` (may be null).
    static void complete(int iqId, std::shared_ptr<ns::Object> result);
    // Completes the request as answered without the expected content (status 3, no result).
    static void completeNoContent(int iqId);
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
    bool acceptSet_;
};
