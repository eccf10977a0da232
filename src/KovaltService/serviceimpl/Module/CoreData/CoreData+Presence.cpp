// The account data store: presence, push status and signatures of the known contacts.
//
// Every handler finds its contacts with the store's lookup without creating any: a JID that
// names no known contact is skipped. Changes reach the screens through the presence coalescer,
// one didUpdateContactsOnlineStatus a second at most. A contact's presence moves the online
// counts and the order of its company's lists, so it is written under the lock of that company
// object: the handlers run several at a time on the global queue, and two changes in one
// company must not re-sort its lists at once.

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/StatusNotifier.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"

namespace {

std::shared_ptr<NetCenterData> presenceDataOf(const ns::Notification& n) { return std::dynamic_pointer_cast<NetCenterData>(n.object); }

// The record of a pushed change, or null.
template <class Record>
std::shared_ptr<Record> pushed(const ns::Notification& n)
{
    const auto data = presenceDataOf(n);
    return data ? std::dynamic_pointer_cast<Record>(data->out_pParam()) : nullptr;
}

std::string presenceLowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The request's own text (the JIDs or company ids asked for), cut at ","; empty parts dropped.
std::vector<std::string> requested(const NetCenterData& data)
{
    std::vector<std::string> parts;
    const auto record = std::dynamic_pointer_cast<EIM_StringRecord>(data.in_pParam());
    if (!record) return parts;
    std::string_view rest = record->Text();
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view part = rest.substr(0, comma);
        if (!part.empty()) parts.emplace_back(part);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return parts;
}

// The diagnostic line of a failed bulk answer: status 1 failed, 2 timed out, other unknown.
void logBulkFailure(int status, const char* failed, const char* timedOut, const char* unknown)
{
    ns::logInfo("[KovaltService] {}", status == 1 ? failed : status == 2 ? timedOut : unknown);
}

void logPresence(const CEIMContact& contact, const std::string& resource)
{
    ns::logDebug("[KovaltService] contact.Name={}, contact.StatusID={}, contact.Resource={}, contact.udefstatus={}",
                 contact.Name(), contact.OnlineStatus(), resource, contact.UdefOnlineStatus());
}

void logPushStatus(const CEIMContact& contact)
{
    ns::logDebug("[KovaltService] contact.Name={}, contact.pushStatus={}", contact.Name(), contact.PushStatus());
}

}  // namespace

std::shared_ptr<StatusNotifier> CoreData::statusNotifier() { return statusNotifier_; }

std::int32_t CoreData::loginMobileType(const std::string& resource) { return ::loginMobileType(resource); }

std::int32_t CoreData::getLoginType(const std::string& resource)
{
    const std::string lower = presenceLowerCase(resource);
    if (lower == "eim") return kLoginTypeDesktop;
    if (lower == "http") return kLoginTypeWeb;
    if (lower.starts_with('m')) return kLoginTypeMobile;
    if (lower == "osx") return kLoginTypeMac;
    return kLoginTypeNone;
}

void CoreData::processContactStatus(const ns::Notification& notification)
{
    const auto status = pushed<EIM_ContactStatus>(notification);
    const auto contact = status ? contactnamecreateNewIfNotExist(status->JID(), std::nullopt, false) : nullptr;
    if (!contact) return;
    underDirectoryLocks(contact->Company(), [&] {
        if (contact->Type() == kObjTypeStranger) {
            // A stranger has no counts or lists to keep: both device values come from the
            // store's own classifiers.
            contact->setOnlineStatus(status->StatusID());
            contact->setLoginType(static_cast<std::int16_t>(getLoginType(status->Resource())));
            contact->setLoginMobileType(loginMobileType(status->Resource()));
        } else {
            updateOnlineStatusresource(*contact, status->StatusID(), status->Resource());
        }
        contact->setUdefOnlineStatus(status->DisplayStatus());
    });
    statusNotifier_->start();
    logPresence(*contact, status->Resource());
}

void CoreData::processContactsPresence(const ns::Notification& notification)
{
    const auto data = presenceDataOf(notification);
    if (!data) return;
    if (data->out_status() != 0) {
        logBulkFailure(data->out_status(), "获取在线状态失败！", "获取在线状态超时！", "获取在线状态未知错误！");
        return;
    }
    std::vector<std::string> pending = requested(*data);
    bool changed = false;
    if (const auto answer = std::dynamic_pointer_cast<EIM_ContactPresenceResult>(data->out_pParam())) {
        for (const auto& status : answer->StatusList()) {
            if (!status || status->StatusID() == 0) continue;
            changed = true;
            const auto contact = contactnamecreateNewIfNotExist(status->JID(), std::nullopt, false);
            if (!contact) continue;
            underDirectoryLocks(contact->Company(), [&] {
                updateOnlineStatusresource(*contact, status->StatusID(), status->Resource());
                contact->setUdefOnlineStatus(status->DisplayStatus());
            });
            std::erase(pending, contact->JID());
            logPresence(*contact, status->Resource());
        }
    }
    // Asked for and not answered online: offline. The user's own presence is never taken from
    // such an answer.
    const auto me = curContact();
    const std::string myJid = me ? me->JID() : jid().value_or("");
    for (const std::string& jid : pending) {
        if (jid == myJid) {
            ns::logDebug("[KovaltService] the own presence is left as it is");
            continue;
        }
        const auto contact = contactnamecreateNewIfNotExist(jid, std::nullopt, false);
        if (!contact || contact->OnlineStatus() == 0) continue;
        underDirectoryLocks(contact->Company(), [&] {
            updateOnlineStatusresource(*contact, 0, "");
            contact->setUdefOnlineStatus({});
        });
        changed = true;
        ns::logDebug("[KovaltService] [in_pParam]contact.Name={}, contact.StatusID={}", contact->Name(),
                     contact->OnlineStatus());
    }
    if (changed) statusNotifier_->start();
}

void CoreData::processContactPushStatus(const ns::Notification& notification)
{
    const auto status = pushed<EIM_ContactPushStatus>(notification);
    const auto contact = status ? contactnamecreateNewIfNotExist(status->JID(), std::nullopt, false) : nullptr;
    if (!contact) return;
    contact->setPushStatus(static_cast<std::int16_t>(status->pushStatus()));
    logPushStatus(*contact);
    statusNotifier_->start();
}

void CoreData::processContactsPushPresence(const ns::Notification& notification)
{
    const auto data = presenceDataOf(notification);
    if (!data) return;
    if (data->out_status() != 0) {
        logBulkFailure(data->out_status(), "获取推送状态失败！", "获取推送状态超时！", "获取推送状态未知错误！");
        return;
    }
    const std::vector<std::string> companies = requested(*data);
    if (companies.empty()) {
        ns::logInfo("[KovaltService] 获取推送状态的公司ID们为空.....");
        return;
    }
    // Every contact of the companies asked for; those the answer names are taken out.
    std::set<std::shared_ptr<CEIMContact>> unnamed;
    const auto own = locCorp();
    const auto collect = [&](const std::shared_ptr<CEIMCompany>& company) {
        if (!company) return;
        // Under the company's lock, which its writers hold (the list's own lock guards nothing).
        ns::synchronized(*company, [&] {
            for (std::int32_t i = 0; i < company->ContactList()->count(); ++i) {
                if (auto contact = company->ContactList()->objectAtIndexAs<CEIMContact>(i)) unnamed.insert(contact);
            }
        });
    };
    for (const std::string& cid : companies) {
        if (own && cid == own->ObjID()) {
            collect(own);
        } else {
            collect(unCompany(cid));
        }
    }
    if (const auto answer = std::dynamic_pointer_cast<EIM_ContactPushStatusResult>(data->out_pParam())) {
        for (const auto& status : answer->pushStatusList()) {
            if (!status) continue;
            const auto contact = contactnamecreateNewIfNotExist(status->JID(), std::nullopt, false);
            if (!contact) continue;
            contact->setPushStatus(static_cast<std::int16_t>(status->pushStatus()));
            logPushStatus(*contact);
            unnamed.erase(contact);
        }
    }
    // Not named in the answer: no longer reachable by push.
    for (const auto& contact : unnamed) {
        if (contact->PushStatus() != 1) continue;
        contact->setPushStatus(0);
        logPushStatus(*contact);
    }
    statusNotifier_->start();
}

void CoreData::processContactsSignature(const ns::Notification& notification)
{
    const auto data = presenceDataOf(notification);
    if (!data || data->out_status() != 0 || data->out_errorcode() != 0) return;
    const auto answer = std::dynamic_pointer_cast<EIM_ContactSignatureResult>(data->out_pParam());
    if (!answer) return;
    // A signature is a guarded field of its own: it takes no list lock, and the database is
    // written with none held.
    std::vector<std::shared_ptr<CEIMContact>> noted;
    for (const auto& signature : answer->contactSignatureList()) {
        if (!signature) continue;
        const auto contact = contactnamecreateNewIfNotExist(signature->jid(), std::nullopt, false);
        if (!contact) continue;
        contact->setSignature(signature->signature());
        noted.push_back(contact);
    }
    if (!noted.empty()) (void)db().MU_Contact_UpdateSignatureWithArray(noted);
    statusNotifier_->start();
}
