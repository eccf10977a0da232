#pragma once

#include <optional>
#include <string>
#include <string_view>

struct tagXmlNode;
class XSEventProcessor;

// Error conditions of the group-server protocol: the child elements of an answer's `error`.
// Declared once; both the answer error reader and the pushed-file-change reader use it.
struct GSErrorCondition {
    const char* name;
    int code;
    bool inPushes;  // recognised in a pushed file change as well
};

// The stanza router of a group-server connection. Here: reading an error answer into an error
// code for every answer parser.
class GSXMPPProcessor {
public:
    // The code an error answer carries when it names no known condition.
    static constexpr int kUnknownErrorCode = 8;

    // The code of a condition element's name, or nothing for an unknown name. With `pushed`,
    // only the conditions a pushed file change may carry.
    static std::optional<int> conditionCode(std::string_view name, bool pushed = false);

    // Finishes the request pending under `key` as failed (status 1) with the code of the
    // `error` element: the last recognised condition among its children wins, 8 when none is
    // recognised or it has no children. A "group-transfer" condition also hands on a
    // GSGroupTransferInfo (its `group` child's `id` and `new_addr`), the last one winning.
    static void processorErrorNodeeventIDeventProcessor(const tagXmlNode* error, const std::string& key,
                                                        XSEventProcessor& processor);

    // The key of the pending request an answer's `id` names: the text after its last "_"
    // (a client resource before it may itself hold one). Nothing when the id has no "_".
    static std::optional<std::string> eventKeyOfID(std::string_view id);
};
