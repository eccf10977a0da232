/*
 * Builds a configuration record from the sections under `gconf` and completes the request with it.
 * ResultQuery first settles whether there is a `query` to read. Each section is then handled on
 * its own: a missing section leaves its fields as CEIMConfigure constructs them, while a missing
 * attribute in a present section gets the fallback named in its call.
 */
#include "EIMOperat/IqResultGetCfgInfo.h"

#include <memory>
#include <optional>
#include <string>

#include "EIMOperat/EIMStruct/CEIMConfigure.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using Op = CXmlNodeOperat;

}  // namespace

void IqResultGetCfgInfo::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = ResultQuery(iqId, iq, userData, WithoutQuery::kErrorRoutine, "tavor:gconf");
    if (query == nullptr) return;
    const tagXmlNode* gconf = Op::XmlGetChildNodeTag(query, "gconf");
    if (gconf == nullptr) {
        // The `query` is the right one but carries no configuration, so the request ends at once
        // instead of running into its time limit.
        completeNoContent(iqId);
        return;
    }
    auto c = std::make_shared<CEIMConfigure>();
    // A present child sets every field it carries; an absent attribute takes the value the
    // server means by leaving it out.
    const auto num = [](const tagXmlNode* n, const char* key, int absent) {
        const auto v = engine::attr(n, key);
        // Only absence selects the fallback. An attribute that is present without a leading number
        // reads as 0: an sms `limit` of "" gives 0, not 70.
        return v ? number(*v) : absent;
    };
    const auto flg = [](const tagXmlNode* n, const char* key, bool absent) {
        const auto v = engine::attr(n, key);
        return v ? flag(*v) : absent;
    };
    if (const tagXmlNode* sms = Op::XmlGetChildNodeTag(gconf, "sms")) {
        c->setSMS_Enabled(flg(sms, "enabled", false));
        c->setSMS_Multi_Num(num(sms, "multi-num", 258));
        c->setSMS_Max_Char(num(sms, "max-char", 200));
        c->setSMS_Limit(num(sms, "limit", 70));
        c->setSMS_Mobile_Len(num(sms, "mobile-len", 20));
    }
    if (const tagXmlNode* fil = Op::XmlGetChildNodeTag(gconf, "fil")) {
        c->setFile_Enabled(flg(fil, "enabled", false));
        c->setFile_Max_Count(num(fil, "max-count", 0));
        // The text is read as an integer before it becomes a float, so "2.5" is stored as 2.
        c->setFile_Max_Size(static_cast<float>(num(fil, "max-size", 0)));
        // The one flag here whose absence means on.
        c->setFile_Encrypt(flg(fil, "encrypt", true));
    }
    if (const tagXmlNode* cha = Op::XmlGetChildNodeTag(gconf, "cha")) {
        c->setCha_Enabled(flg(cha, "enabled", false));
        c->setCha_Max_Char(num(cha, "max-char", 0));
    }
    if (const tagXmlNode* off = Op::XmlGetChildNodeTag(gconf, "off")) {
        c->setOff_Enabled(flg(off, "enabled", false));
        c->setOff_Wait_Life(num(off, "wait-life", 0));
    }
    if (const tagXmlNode* png = Op::XmlGetChildNodeTag(gconf, "png")) {
        c->setPing_Enabled(flg(png, "enabled", false));
        c->setPing_Interval(num(png, "interval", 0));
    }
    if (const tagXmlNode* mail = Op::XmlGetChildNodeTag(gconf, "mail")) {
        c->setMail_Enabled(flg(mail, "enabled", false));
    }
    if (const tagXmlNode* group = Op::XmlGetChildNodeTag(gconf, "group")) {
        const auto enabled = engine::attr(group, "enabled");
        // Read with boolean, not flag: "true" is on here, whereas flag would find no leading
        // number in it and give off.
        c->setGroupEnabled(enabled ? boolean(*enabled) : false);
    }
    complete(iqId, c);
}
