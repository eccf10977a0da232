#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMvCard.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"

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

void deleteVCardPhoto(const CEIMContact& /*contact*/)
{
    CoreData::sharedCoreData()->deleteVCardPhoto();
}

void updateVCardPhotophotoPath(const CEIMContact& /*contact*/, const std::string& photoType, const std::string& photoPath)
{
    CoreData::sharedCoreData()->updateVCardPhotophotoPath(photoType, photoPath);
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
