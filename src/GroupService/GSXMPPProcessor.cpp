#include "GroupService/GSXMPPProcessor.h"

#include <array>
#include <memory>

#include "GroupService/GSElementReader.h"
#include "GroupService/GSGroupRecords.h"
#include "XServer/XSEventProcessor.h"
#include "XmlParser/XmlNode.h"

namespace {

constexpr int kGroupTransferCode = 5;

constexpr std::array<GSErrorCondition, 8> kConditions = {{
    {"not-authorized", 1, true},
    {"not-allowed", 2, true},
    {"item-not-found", 3, true},
    {"service-unavailable", 4, true},
    {"group-transfer", kGroupTransferCode, true},
    {"service-busy", 7, true},
    {"service-error", 8, true},
    {"upload-not-complete", 9, false},
}};

constexpr GSElementPath kTransferPaths[] = {
    {"group", "id", GSConvert::Text, "gid"},
    {"group", "new_addr", GSConvert::Text, "address"},
};

}  // namespace

std::optional<int> GSXMPPProcessor::conditionCode(std::string_view name, bool pushed)
{
    for (const GSErrorCondition& c : kConditions) {
        if (name == c.name && (!pushed || c.inPushes)) return c.code;
    }
    return std::nullopt;
}

void GSXMPPProcessor::processorErrorNodeeventIDeventProcessor(const tagXmlNode* error, const std::string& key,
                                                              XSEventProcessor& processor)
{
    int code = kUnknownErrorCode;
    std::shared_ptr<GSGroupTransferInfo> transfer;
    if (error != nullptr) {
        for (const tagXmlNode* condition : error->child) {
            const auto known = conditionCode(condition->name);
            if (!known) continue;
            code = *known;
            if (code == kGroupTransferCode) {
                transfer = std::make_shared<GSGroupTransferInfo>();
                GSElementReader::readInto(*transfer, condition, kTransferPaths);
            }
        }
    }
    processor.finishEventWithEventIDstatuserrorCodeoutParam(key, 1, code, transfer);
}

std::optional<std::string> GSXMPPProcessor::eventKeyOfID(std::string_view id)
{
    const std::size_t underscore = id.rfind('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    return std::string(id.substr(underscore + 1));
}
