// Contact cards and company cards: fetched on demand, contact cards kept in the user database
// and their photos as files in the account's photo folder, company cards kept in the company
// objects and the database; and the logged-in user's own photo, changed and deleted.
//
// How a failure is contained: every answer is reported through the delegate with its status;
// a failed answer stores and changes nothing (a failed upload removes only the file prepared
// for it). Photo file names come from the server: the card's JID and photo type must together
// make one safe file name, otherwise no photo file is written and the card keeps no photo. A
// photo is written to a temporary file and renamed into place, so a reader never sees half a
// photo; removals touch only the account's photo folder. File errors are logged, not reported.
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <fmt/format.h>

#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMCorpResource.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/IqResultGetvCard.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataAnswers.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "PubArith/KArith.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemLog.h"

namespace {

// The extensions a missing photo is removed under.
constexpr const char* kPhotoExtensionsRemoved[] = {"jpg", "jpeg"};

// Gives everything behind the first dot, so "me.jpg" gives "jpg" and "a.b.jpg" gives "b.jpg"; a
// name without a dot gives an empty string.
std::string afterFirstDot(const std::string& name)
{
    const auto dot = name.find('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Copies a received company card's name, short name and address fields into `target`.
void takeCardFields(CEIMCompany& target, const CEIMCompany& card)
{
    // Both callers hold the lock of `target` while this runs, so nobody who takes that lock sees a
    // half-copied card. The two names are overwritten even when the card's are empty.
    target.setName(card.Name());
    target.setShortName(card.ShortName());
    const auto from = card.CorpAddr();
    // A card without an address block leaves the address the company already has as it is.
    if (!from) return;
    auto to = target.CorpAddr();
    // The values are copied into an address object of the target's own, created when it has none,
    // so the company does not share the received card's object.
    if (!to) {
        to = std::make_shared<CEIMCorpAddr>();
        target.setCorpAddr(to);
    }
    to->setAddr_Street(from->Addr_Street());
    to->setAddr_Locality(from->Addr_Locality());
    to->setAddr_Region(from->Addr_Region());
    to->setAddr_PCode(from->Addr_PCode());
    to->setAddr_Ctry(from->Addr_Ctry());
    to->setTelVoice(from->TelVoice());
    to->setTelFax(from->TelFax());
    to->setURL(from->URL());
}

// Never throws for a file system error. A file that is already gone is no error for
// std::filesystem::remove, so nothing is logged for it.
void removeFile(const std::filesystem::path& path)
{
    std::error_code error;
    if (std::filesystem::remove(path, error); error) ns::logWarning("[KovaltService] photo file not removed: {}", error.message());
}

}  // namespace

std::optional<std::string> CoreData::photoFileNameForJIDphotoType(const std::string& jid, const std::string& photoType)
{
    // The photo type follows the rule the engine applies to a card's media type.
    if (!ns::FileManager::isSafePathComponent(jid) || !IqResultGetvCard::PhotoTypeOf("/" + photoType)) return std::nullopt;
    std::string name = jid + "." + photoType;
    if (!ns::FileManager::isSafePathComponent(name)) return std::nullopt;
    return name;
}

// ---- contact cards ----

bool CoreData::isLocContact(const std::string& jid)
{
    // The part after the first '@' must equal the own company's ObjID exactly: with ObjID "acme",
    // "7@acme" belongs to it and "7@other" does not. Without an own company, or without an '@',
    // the answer is false, and the callers below then send the partner request.
    const auto company = locCorp();
    const auto at = jid.find('@');
    return company && at != std::string::npos && jid.substr(at + 1) == company->ObjID();
}

// A stored row counts as a card only when its Gender is filled. A row without it is treated as
// missing, so that loadVCard and checkVCardIsExistdownloadIfNot ask the server for the card again.
bool CoreData::isVCardExist(const std::string& jid)
{
    std::vector<std::shared_ptr<CEIMvCard>> rows;
    (void)db().MU_vCard_QueryDatadataList(jid, rows);
    for (const auto& row : rows) {
        if (row && !row->Gender().empty()) return true;
    }
    return false;
}

namespace {
// Own-company and partner cards are asked for with different commands; the caller decides which
// with isLocContact.
std::shared_ptr<NetCommand> cardRequest(bool ownCompany, const std::string& jid)
{
    if (ownCompany) {
        auto command = std::make_shared<NetCmd_GetVCard>();
        command->setjid(jid);
        return command;
    }
    auto command = std::make_shared<NetCmd_GetUnVCard>();
    command->setjid(jid);
    return command;
}
}  // namespace

// The result describes the database as it was before the request: false is returned even when a
// download was just started, and the card then arrives later through handleCardAnswer.
bool CoreData::checkVCardIsExistdownloadIfNot(const std::string& jid, bool downloadIfNot)
{
    const bool present = isVCardExist(jid);
    if (!present && downloadIfNot) (void)sendCommand(cardRequest(isLocContact(jid), jid));
    return present;
}

// Takes the first row whatever its Gender, unlike isVCardExist; null when the JID has no row.
std::shared_ptr<CEIMvCard> CoreData::loadVCardFromDatabase(const std::string& jid)
{
    std::vector<std::shared_ptr<CEIMvCard>> rows;
    (void)db().MU_vCard_QueryDatadataList(jid, rows);
    return rows.empty() ? nullptr : rows.front();
}

// A null result means the card is not stored yet and was requested. The caller gets it later
// through the delegate's coreDatafinishLoadVCardcode, not from this call.
std::shared_ptr<CEIMvCard> CoreData::loadVCard(const std::string& jid)
{
    if (isVCardExist(jid)) return loadVCardFromDatabase(jid);
    (void)sendCommand(cardRequest(isLocContact(jid), jid));
    return nullptr;
}

// Asks the server even when a card is stored, which makes it the way to refresh one; the new card
// replaces nothing until its answer is handled.
void CoreData::updateVCard(const std::string& jid) { (void)sendCommand(cardRequest(isLocContact(jid), jid)); }

void CoreData::processVCard(const ns::Notification& notification) { handleCardAnswer(notification, true); }
void CoreData::processUnVCard(const ns::Notification& notification) { handleCardAnswer(notification, false); }

// Shared end of both card requests. The photo is stored first, because the contact, the card and
// the login module all take the file name that storeCardPhoto returns; the card is written to the
// database once it is complete, and the delegate is told last.
void CoreData::handleCardAnswer(const ns::Notification& notification, bool ownCompany)
{
    const auto data = coredata::answerOf(notification);
    if (!data) return;
    const auto card = coredata::resultOf<CEIMvCard>(*data);
    // An answer with status 0 but no card is a failure too and is reported as -1; any other status
    // is passed on unchanged.
    if (data->out_status() != 0 || !card) {
        if (CoreDataDelegate* target = delegate())
            target->coreDatafinishLoadVCardcode(*this, nullptr, data->out_status() != 0 ? data->out_status() : -1);
        return;
    }
    card->setvCardType(ownCompany ? kVCardOwnCompany : kVCardPartner);
    const auto contact = contactnamecreateNewIfNotExist(card->JID(), card->Name(), false);
    // For an own-company card the contact's account, when it has one, replaces the card's. For a
    // partner card it only fills a gap: a card that came with account "x" keeps "x".
    if (contact && !contact->Account().empty() && (ownCompany || card->Account().empty()))
        card->setAccount(contact->Account());

    // Holds a bare file name inside the account's photo folder, not a path. When it is nullopt,
    // the contact's photo name is cleared below and the card gets an empty one.
    const std::optional<std::string> photo = storeCardPhoto(*card);
    if (contact) {
        contact->setPhotoName(photo);
        contact->setMobile(card->Mobile());
    }
    card->setPhotoFilePath(photo.value_or(""));

    // The logged-in user can only be found among own-company cards, so a partner answer never
    // touches the user's own name or photo.
    if (ownCompany) {
        const auto me = curContact();
        if (me && card->JID() == me->JID()) {
            // Must be read before setName below; afterwards the comparison would find no change,
            // and the login module would not be given the new name.
            const std::string nameBefore = me->Name();
            me->setPhotoName(photo);
            me->setName(card->Name());
            (void)db().MU_Contact_UpdateNameWithUIDwithName(me->ObjID(), card->Name());
            // From "Ann" to "Ann Lee" this holds "Ann Lee"; with the name unchanged it is nullopt,
            // and the login module is handed the photo alone.
            const std::optional<std::string> newName =
                card->Name() != nameBefore ? std::optional<std::string>(card->Name()) : std::nullopt;
            loginModule()->updateNamenamephoto(card->JID(), newName, photo.value_or(""));
        }
    }
    (void)db().MU_vCard_InsertData(card);
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishLoadVCardcode(*this, card, 0);
}

// Returns the stored file's name, or nullopt when the card ends up without a photo. A photo that
// cannot be named, decoded or written leaves files from earlier cards in place; only a card that
// carries no photo leads to the removal at the end.
std::optional<std::string> CoreData::storeCardPhoto(const CEIMvCard& card)
{
    const std::filesystem::path folder = KSUserPhotoDirectory(jid().value_or(""));
    // An empty folder path must stop here: joined with a file name it would give a path relative
    // to the working directory.
    if (folder.empty()) return std::nullopt;
    if (!card.PhotoBuffer().empty() && !card.PhotoType().empty()) {
        const auto name = photoFileNameForJIDphotoType(card.JID(), card.PhotoType());
        if (!name) {
            ns::logWarning("[KovaltService] a card's photo was not kept: its JID or type cannot name a file");
            return std::nullopt;
        }
        const auto bytes = KArith::dataWithBase64EncodedString(card.PhotoBuffer());
        if (!bytes) {
            ns::logWarning("[KovaltService] a card's photo was not kept: it is not base64");
            return std::nullopt;
        }
        if (const auto error = ns::FileManager::writeFileAtomically(folder / *name, *bytes); error) {
            ns::logWarning("[KovaltService] a card's photo was not written: {}", error.message());
            return std::nullopt;
        }
        return name;
    }
    for (const char* extension : kPhotoExtensionsRemoved) {
        if (const auto name = photoFileNameForJIDphotoType(card.JID(), extension)) {
            if (std::filesystem::exists(folder / *name)) removeFile(folder / *name);
        }
    }
    return std::nullopt;
}

void CoreData::downloadUsersVCard() {}

// ---- company cards ----

int CoreData::loadCorpInfo()
{
    const auto company = locCorp();
    // An id is in the dictionary once processCompanyInfo has handled a good answer, so the card is
    // requested until one has arrived and is then served from memory.
    const bool received = company && downloadCorpInfoDict().contains(company->ObjID());
    // Returning 2 means a request is under way and the delegate hears later. A negative send
    // result falls through: the delegate is called during this call with the company as it stands,
    // possibly null, and 1 is returned.
    if (!received && sendCommand(std::make_shared<NetCmd_GetCompanyInfo>()) >= 0) return 2;
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishLoadCompanyInfocode(*this, company, 0);
    return 1;
}

// Same contract as loadCorpInfo: 2 when a request was sent, 1 when the delegate was already called
// from here, which also happens when the request was refused.
int CoreData::loadUnCorpInfo(const std::string& cid)
{
    if (!downloadCorpInfoDict().contains(cid)) {
        auto command = std::make_shared<NetCmd_GetUnCompanyInfo>();
        command->setcorpID(cid);
        if (sendCommand(command) >= 0) return 2;
    }
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishLoadUnCompanyInfocode(*this, cardCompany(cid), 0);
    return 1;
}

void CoreData::updateCorpInfo() { (void)sendCommand(std::make_shared<NetCmd_GetCompanyInfo>()); }

void CoreData::updateUnCorpInfo(const std::string& cid)
{
    auto command = std::make_shared<NetCmd_GetUnCompanyInfo>();
    command->setcorpID(cid);
    (void)sendCommand(command);
}

// Merges the received card into the existing company object rather than replacing it, so its
// contact and department lists and everyone holding the object are unaffected.
void CoreData::processCompanyInfo(const ns::Notification& notification)
{
    const auto data = coredata::answerOf(notification);
    if (!data) return;
    const auto company = locCorp();
    const auto card = coredata::resultOf<CEIMLocCompany>(*data);
    // Without an own company there is nothing to merge into, so even a good answer is reported as
    // -1.
    if (data->out_status() != 0 || !card || !company) {
        if (CoreDataDelegate* target = delegate())
            target->coreDatafinishLoadCompanyInfocode(*this, company, data->out_status() != 0 ? data->out_status() : -1);
        return;
    }
    // One lock covers all the changes, so code that takes it, such as companyRowsOf, sees the
    // company either before or after the answer. The database write and the delegate call come
    // after it is released.
    ns::synchronized(*company, [&] {
        company->setLoadStatus(kOrgLoadLoaded);
        takeCardFields(*company, *card);
        auto resource = company->CorpResource();
        if (!resource) {
            resource = std::make_shared<CEIMCorpResource>();
            company->setCorpResource(resource);
        }
        // An answer without resources keeps the values from the previous one.
        if (const auto received = card->CorpResource()) {
            resource->setSmsRes(received->SmsRes());
            resource->setStorageRes(received->StorageRes());
            resource->setStorageStatus(received->StorageStatus());
            // The answer lists all resources: a second answer replaces the list rather than
            // adding every entry again.
            resource->setResourceList(received->ResourceList());
        }
    });
    (void)db().MU_Company_UpdateData(company);
    {
        // Taken only after the company's lock is released, so the two are not nested here, and let
        // go before the delegate runs, which may call back into the store.
        std::lock_guard lock(fieldsMutex_);
        downloadCorpInfoDict_.set(company->ObjID(), ns::Value(company->ObjID()));
    }
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishLoadCompanyInfocode(*this, company, 0);
}

// Searches the partner companies first and the unknown ones only when that finds nothing, each
// list through its own guarded access; null when neither has the id.
std::shared_ptr<CEIMunCompany> CoreData::cardCompany(const std::string& cid)
{
    std::shared_ptr<CEIMunCompany> found;
    fetchUnCorp([&](KSUnCorp& partners) { found = coredata::findByObjID(partners.unCorpList(), cid); });
    if (found) return found;
    return ns::synchronized(*unknowCorpList_, [&] { return unknowCorpList_->searchAs<CEIMunCompany>(cid); });
}

void CoreData::processUnCompanyInf(const ns::Notification& notification)
{
    const auto data = coredata::answerOf(notification);
    if (!data) return;
    const auto card = coredata::resultOf<CEIMunCompany>(*data);
    // The server's error wins; status 0 without a card becomes -1, and only 0 with a card leads to
    // an update.
    const int status = data->out_status() != 0 ? data->out_status() : (card ? 0 : -1);
    std::shared_ptr<CEIMunCompany> company;
    if (status == 0) {
        const std::string cid = card->ObjID();
        company = cardCompany(cid);
        const auto update = [&](const std::shared_ptr<CEIMunCompany>& target) {
            ns::synchronized(*target, [&] {
                // The code is only filled in when the company has none; a code already held is not
                // replaced by the card's.
                if (target->Code().empty() && !card->Code().empty()) target->setCode(card->Code());
                takeCardFields(*target, *card);
            });
            (void)db().MU_unCompany_UpdateCorpExInfo(target);
        };
        if (company) update(company);
        const auto unknown = ns::synchronized(*unknowCorpList_, [&] { return unknowCorpList_->searchAs<CEIMunCompany>(cid); });
        // The same id can stand in both lists as two separate objects, and then both must get the
        // card. When cardCompany already returned the object from the unknown list, the two
        // pointers are equal and a second update is skipped.
        if (unknown && unknown != company) update(unknown);
        std::lock_guard lock(fieldsMutex_);
        downloadCorpInfoDict_.set(cid, ns::Value(cid));
    }
    // On failure `company` is still null, because it is looked up only for a good answer; the lock
    // above has ended with its block.
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishLoadUnCompanyInfocode(*this, company, status);
}

// ---- the user's own photo ----

void CoreData::updateVCardPhotophotoPath(const std::string& photoType, const std::string& photoPath)
{
    // The type as given ("jpg"): a file name made from a JID may hold dots of its own.
    const std::string& extension = photoType;
    std::vector<std::uint8_t> content;
    if (const auto error = ns::FileManager::readFile(photoPath, content); error)
        ns::logWarning("[KovaltService] the photo to upload cannot be read: {}", error.message());
    auto command = std::make_shared<NetCmd_UpdateUserVCardPhoto>();
    command->setbinvalValue(KArith::base64Encoding(content));
    command->settype(extension);
    // The path travels with the request so that processUpdateVCardPhoto can get it back from the
    // answer and knows which file to move or remove.
    command->setphotoPhoto(photoPath);
    (void)sendCommand(command);
    (void)db().MU_vCard_UpdatePhotoTypephotoFilePathByJID(extension, photoPath, jid());
}

void CoreData::processUpdateVCardPhoto(const ns::Notification& notification)
{
    const auto data = coredata::answerOf(notification);
    if (!data) return;
    // The local path that was given to the upload command, not something the server chose.
    const std::filesystem::path uploaded = coredata::requestTextOf(*data);
    const auto me = curContact();
    if (data->out_status() != 0) {
        // The file was prepared for this upload only, so it goes when the upload fails; the
        // delegate is given the photo name the user still has.
        if (!uploaded.empty()) removeFile(uploaded);
        if (CoreDataDelegate* target = delegate())
            target->coreDatafinishUpdateMyPhotophotoPath(*this, false, me ? me->PhotoName() : std::nullopt);
        return;
    }
    const std::string name = uploaded.filename().string();
    const std::filesystem::path folder = KSUserPhotoDirectory(jid().value_or(""));
    if (!ns::FileManager::isSafePathComponent(name) || folder.empty()) {
        if (CoreDataDelegate* target = delegate())
            target->coreDatafinishUpdateMyPhotophotoPath(*this, false, me ? me->PhotoName() : std::nullopt);
        return;
    }
    const std::filesystem::path kept = folder / name;
    std::error_code same;
    // The uploaded file may already be the one in the photo folder. Without this test the next
    // step would delete it as the old photo and leave nothing to move. When no kept file exists
    // yet, the comparison fails with an error and gives false, so the move goes ahead.
    if (!std::filesystem::equivalent(uploaded, kept, same)) {
        // Clears the destination first, so an earlier photo of the same name does not stand in the
        // way of the move.
        if (std::filesystem::exists(kept)) removeFile(kept);
        std::error_code error;
        if (!ns::FileManager::defaultManager().moveItemAtPath(uploaded, kept, &error))
            ns::logWarning("[KovaltService] the uploaded photo was not moved: {}", error.message());
    }
    if (me) me->setPhotoName(name);
    const std::string account = me ? me->JID() : jid().value_or("");
    // The nullopt name means that only the photo changes.
    loginModule()->updateNamenamephoto(account, std::nullopt, name);
    (void)db().MU_vCard_UpdatePhotoTypephotoFilePathByJID(afterFirstDot(name), name, account);
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishUpdateMyPhotophotoPath(*this, true, name);
}

void CoreData::deleteVCardPhoto()
{
    const auto me = curContact();
    // Without a photo there is nothing to ask the server for, so the deletion is reported as done
    // at once.
    if (me && me->PhotoName() && !me->PhotoName()->empty()) {
        (void)sendCommand(std::make_shared<NetCmd_DeleteVCardPhoto>());
        return;
    }
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishDeleteMyPhotophotoPath(*this, true, std::nullopt);
}

void CoreData::processDeleteVCardPhoto(const ns::Notification& notification)
{
    const auto data = coredata::answerOf(notification);
    if (!data) return;
    const auto me = curContact();
    // A refused deletion leaves file, contact and database alone and reports the photo name that
    // still applies.
    if (data->out_status() != 0) {
        if (CoreDataDelegate* target = delegate())
            target->coreDatafinishDeleteMyPhotophotoPath(*this, false, me ? me->PhotoName() : std::nullopt);
        return;
    }
    const std::string account = me ? me->JID() : jid().value_or("");
    loginModule()->updateNamenamephoto(account, std::nullopt, "");
    if (me) {
        // Read before setPhotoName clears it below, since it names the file to remove.
        const std::string photo = me->PhotoName().value_or("");
        const std::filesystem::path folder = KSUserPhotoDirectory(jid().value_or(""));
        // The name must be a single path component, so the removal cannot reach outside the
        // account's photo folder.
        if (!folder.empty() && ns::FileManager::isSafePathComponent(photo) && std::filesystem::exists(folder / photo))
            removeFile(folder / photo);
        me->setPhotoName(std::nullopt);
    }
    (void)db().MU_vCard_UpdatePhotoTypephotoFilePathByJID(std::nullopt, std::nullopt, account);
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishDeleteMyPhotophotoPath(*this, true, std::nullopt);
}
