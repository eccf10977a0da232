#include "app/Models/ZKEmoticonManager.h"

#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemLog.h"

ZKEmoticonManager& ZKEmoticonManager::sharedInstance()
{
    // A function-local static: made once under the compiler's lock, whichever thread asks first.
    static ZKEmoticonManager* const manager = new ZKEmoticonManager();  // never freed, as the table outlives every reader
    return *manager;
}

ZKEmoticonManager::ZKEmoticonManager()
    : emoticons_(emoticonsFromBundle(*ns::Bundle::mainBundle())), richTextTable_(richTextTableOf(emoticons_))
{
}

namespace {

// The text under `key`, empty when missing or not a text; counts the missing ones.
std::string emoticonPlistText(const ns::Dictionary& element, std::string_view key, int& missing)
{
    const ns::Value* value = element.find(key);
    if (value && value->isString()) return value->string();
    ++missing;
    return {};
}

}  // namespace

ZKEmoticonManager::Nodes ZKEmoticonManager::emoticonsFromBundle(const ns::Bundle& bundle)
{
    Nodes nodes;
    const auto path = bundle.resourcePath() / "face.plist";
    ns::Value root;
    if (const auto status = ns::PropertyList::readFromFile(path, root); status != ns::PropertyList::Status::Ok) {
        ns::logWarning("emoticon table face.plist not read ({}): no emoticons", ns::PropertyList::statusName(status));
        return nodes;
    }
    const ns::Value* list = root.isDictionary() ? root.dictionary().find("faceList") : nullptr;
    if (!list || !list->isArray()) {
        ns::logWarning("emoticon table face.plist has no faceList array: no emoticons");
        return nodes;
    }
    int skipped = 0;
    int missing = 0;
    for (const ns::Value& item : list->array()) {
        if (!item.isDictionary()) {
            ++skipped;
            continue;
        }
        const ns::Dictionary& element = item.dictionary();
        std::string faceID = emoticonPlistText(element, "faceID", missing);
        std::string fileName = emoticonPlistText(element, "fileName", missing);
        std::string phraseCN = emoticonPlistText(element, "phraseCN", missing);
        std::string phraseTW = emoticonPlistText(element, "phraseTW", missing);
        nodes.push_back(ZKEmoticonNode::nodeWithIDfileNamephrase_CNphrase_TW(std::move(faceID), std::move(fileName),
                                                                              std::move(phraseCN), std::move(phraseTW)));
    }
    if (skipped || missing) {
        ns::logWarning("emoticon table face.plist: {} elements not dictionaries (skipped), {} keys missing (empty)",
                       skipped, missing);
    }
    return nodes;
}

std::shared_ptr<const CSEmoticonTable> ZKEmoticonManager::richTextTableOf(const Nodes& nodes)
{
    std::vector<CSEmoticon> entries;
    entries.reserve(nodes.size());
    for (const auto& node : nodes) {
        entries.push_back({node->faceID(), node->fileName(), node->phrase_CN(), node->phrase_TW()});
    }
    return std::make_shared<const CSEmoticonTable>(std::move(entries));
}
