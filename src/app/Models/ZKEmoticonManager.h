#pragma once

#include <memory>
#include <vector>

namespace ns {
class Bundle;
}
class CSEmoticonTable;
class ZKEmoticonNode;

// The one table of built-in emoticons, read once from "face.plist" at the top of the
// application bundle (key "faceList": dictionaries with "faceID", "fileName", "phraseCN" and
// "phraseTW"). The panels page it, the input bar matches typed phrases against it, and the
// rich-text engine reads it through the table this manager hands to start-up.
//
// The table is made by the first sharedInstance() call, on any thread (the first calls from
// several threads get the same table), and never changes afterwards, so readers need no lock.
// It is never freed and cannot be copied.
class ZKEmoticonManager {
public:
    using Nodes = std::vector<std::shared_ptr<ZKEmoticonNode>>;

    static ZKEmoticonManager& sharedInstance();
    ZKEmoticonManager(const ZKEmoticonManager&) = delete;
    ZKEmoticonManager& operator=(const ZKEmoticonManager&) = delete;

    // The emoticons in file order, duplicates included; empty when the file is missing, does
    // not parse or has no "faceList".
    const Nodes& emoticons() const { return emoticons_; }

    // The same entries as the rich-text engine's table (made once; never null).
    std::shared_ptr<const CSEmoticonTable> richTextTable() const { return richTextTable_; }

    // The emoticons of "face.plist" in `bundle`. A missing or malformed file or a missing
    // "faceList" gives none; an element that is not a dictionary is skipped, a missing or
    // non-text key reads as empty. Each kind of fault is logged once per read, by name, never
    // the values. Any thread.
    static Nodes emoticonsFromBundle(const ns::Bundle& bundle);

    // The rich-text engine's table of `nodes`, in their order.
    static std::shared_ptr<const CSEmoticonTable> richTextTableOf(const Nodes& nodes);

private:
    ZKEmoticonManager();

    Nodes emoticons_;
    std::shared_ptr<const CSEmoticonTable> richTextTable_;
};
