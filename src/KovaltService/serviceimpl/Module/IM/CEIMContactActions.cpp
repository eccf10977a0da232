/*
 * Forwards requests about a contact to shared singletons, mostly passing just its JID: history,
 * cards and the read state go to CoreData, transfers to FileTransferCenter. Two functions do more
 * than forward. saveAvatar derives a photo type from the file name, then inserts a card row or
 * updates the stored one. editSignature changes the contact, stores it and then publishes the text
 * through NetCenter.
 */
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"

#include <filesystem>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMvCard.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"

void loadSUCMessageHistoryoffset(const CEIMContact& contact, std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList, int offset)
{
    CoreData::sharedCoreData()->loadSUCMsgWithJIDoffsetmsgList(contact.JID(), offset, msgList);
}

void loadSUCMessageHistroy(const CEIMContact& contact, std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList)
{
    loadSUCMessageHistoryoffset(contact, msgList, 0);
}

std::shared_ptr<CEIMvCard> loadVCard(const CEIMContact& contact)
{
    return CoreData::sharedCoreData()->loadVCard(contact.JID());
}

std::shared_ptr<CEIMvCard> loadVCardFromDatabase(const CEIMContact& contact)
{
    return CoreData::sharedCoreData()->loadVCardFromDatabase(contact.JID());
}

bool checkVCardIsExistAndDownloadIfNot(const CEIMContact& contact, bool downloadIfNot)
{
    return CoreData::sharedCoreData()->checkVCardIsExistdownloadIfNot(contact.JID(), downloadIfNot);
}

// The contact is ignored: the store call takes no id, so the effect is the same whichever contact
// is passed.
void deleteVCardPhoto(const CEIMContact& /*contact*/)
{
    CoreData::sharedCoreData()->deleteVCardPhoto();
}

void updateVCardPhotophotoPath(const CEIMContact& /*contact*/, const std::string& photoType, const std::string& photoPath)
{
    CoreData::sharedCoreData()->updateVCardPhotophotoPath(photoType, photoPath);
}

void saveAvatar(CEIMContact& contact, const std::optional<std::string>& path)
{
    // Without a path this stays nullopt and reaches the update below as such, while an inserted
    // card gets an empty string instead.
    std::optional<std::string> photoType;
    if (path) {
        const std::filesystem::path file(*path);
        contact.setPhotoName(file.filename().string());
        const std::string extension = file.extension().string();
        // For pics/me.png the photo name is me.png, the extension .png and the type png. The empty
        // check is needed because substr(1) on an empty string throws.
        photoType = extension.empty() ? std::string() : extension.substr(1);
    }
    CMobileDB& db = Database::sharedDatabase()->database();
    // Failed writes are reported by the database; the contact keeps its new photo name.
    if (!checkVCardIsExistAndDownloadIfNot(contact, false)) {
        auto card = std::make_shared<CEIMvCard>();
        card->setJID(contact.JID());
        card->setName(contact.Name());
        // A contact whose company has expired locks to null, the cast then gives null too, and the
        // card is typed as a partner's.
        const bool own = std::dynamic_pointer_cast<CEIMLocCompany>(contact.Company().lock()) != nullptr;
        card->setvCardType(own ? kVCardOwnCompany : kVCardPartner);
        card->setPhotoType(photoType.value_or(std::string()));
        card->setPhotoFilePath(path.value_or(std::string()));
        (void)db.MU_vCard_InsertData(card);
        // The inserted card already carries the photo type and path, so the update below is not
        // needed.
        return;
    }
    // Changes the loaded card object as well as the row; when no card comes back, the update by
    // JID still runs.
    if (const auto card = loadVCardFromDatabase(contact)) {
        card->setPhotoType(photoType.value_or(std::string()));
        card->setPhotoFilePath(path.value_or(std::string()));
    }
    (void)db.MU_vCard_UpdatePhotoTypephotoFilePathByJID(photoType, path, contact.JID());
}

int editSignature(const std::shared_ptr<CEIMContact>& contact, const std::string& text)
{
    // A null contact stores and publishes nothing, and returns the same 0 as an accepted
    // publication.
    if (!contact) return 0;
    // Must come before the write, which is handed the contact and not the text.
    contact->setSignature(text);
    // A failed write is reported by the database; the publication goes on.
    (void)Database::sharedDatabase()->database().MU_Contact_UpdateSignatureWithArray({contact});
    return NetCenter::sharedNetCenter()->eimProcess().editSignature(text);
}

void setMessagesStatusRead(const CEIMContact& contact)
{
    CoreData::sharedCoreData()->updateRecentmsgStatusReadWithMsgRecordID(contact.JID());
}

void cancelContactReceiveFTTasks(const CEIMContact& contact)
{
    FileTransferCenter::sharedFTCenter()->cancelReceiveFTTaskWithJRID(contact.JID());
}

void preemptExecuteFTTask(const CEIMContact& contact)
{
    FileTransferCenter::sharedFTCenter()->preemptExecute(contact.JID());
}

void update(const CEIMvCard& card)
{
    CoreData::sharedCoreData()->updateVCard(card.JID());
}
