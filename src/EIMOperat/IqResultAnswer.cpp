/*
 * Sorts an incoming answer by its "type" and hands only readable results to the subclass hook
 * OnResult. The other functions serve that hook: they find the `query`, end the request `iqId`
 * with a fixed pair of status and error codes, and turn attribute text into values. Where a
 * function here returns without calling engine::completeWith or the IQ error routine, the request
 * stays pending.
 */
#include "EIMOperat/IqResultAnswer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/Value.h"

void IqResultAnswer::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (ResultToRead(iqId, node, userData, accepts_)) OnResult(iqId, node, userData);
}

bool IqResultAnswer::ResultToRead(int iqId, tagXmlNode* node, CEIMLoginInfo* userData, unsigned accepts)
{
    if (node == nullptr) return false;
    const auto type = engine::attr(node, "type");
    if (!type) {
        if ((accepts & kUntypedFails) != 0) fail(iqId, node, userData);
        return false;
    }
    if (*type == "error") {
        fail(iqId, node, userData);
        return false;
    }
    // The flags are separate bits and can be combined. Without kAcceptSet a "set" gives false here
    // and nothing is completed.
    return *type == "result" || ((accepts & kAcceptSet) != 0 && *type == "set");
}

const tagXmlNode* IqResultAnswer::ResultQuery(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData, WithoutQuery missing,
                                              const char* xmlns)
{
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    if (query == nullptr) {
        if (missing == WithoutQuery::kFailed) {
            completeFailed(iqId);
        } else {
            fail(iqId, iq, userData);
        }
        return nullptr;
    }
    // A `query` without any xmlns also lands here, because an empty optional differs from a filled
    // one. Callers must simply return on nullptr: the request has either been completed above or
    // is meant to stay pending.
    if (xmlns != nullptr && engine::attr(query, "xmlns") != std::optional<std::string>(xmlns)) return nullptr;
    return query;
}

void IqResultAnswer::complete(int iqId, std::shared_ptr<ns::Object> result)
{
    engine::completeWith(iqId, kEventStatusDone, kEventErrorNone, std::move(result));
}

void IqResultAnswer::completeNoContent(int iqId)
{
    engine::completeWith(iqId, kEventStatusNoContent, kEventErrorNone, nullptr);
}

void IqResultAnswer::completeFailed(int iqId)
{
    engine::completeWith(iqId, kEventStatusFailed, kEventErrorNone, nullptr);
}

void IqResultAnswer::fail(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, iq, userData, nullptr);
}

int IqResultAnswer::number(std::string_view text)
{
    return engine::int32Value(text);
}

bool IqResultAnswer::flag(std::string_view text)
{
    // The cast keeps the low eight bits: 257 becomes 1 and reads as on, 512 becomes 0 and reads as
    // off.
    return static_cast<std::uint8_t>(number(text)) != 0;
}

bool IqResultAnswer::boolean(std::string_view text)
{
    return ns::Value(text).boolValue();
}
