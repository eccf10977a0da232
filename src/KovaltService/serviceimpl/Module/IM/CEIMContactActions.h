#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CEIMContact;
class CEIMSUCMsg;
class CEIMvCard;

// What a contact (and a card) asks of the account data store and the transfer centre: its
// single-chat history, its card, its conversation read, its file transfers. They run on the
// caller's thread.

// A page of the single-chat history with the contact, from `offset`, into msgList.
void loadSUCMessageHistoryoffset(const CEIMContact& contact, std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList, int offset);
void loadSUCMessageHistroy(const CEIMContact& contact, std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList);
// The stored card, requested from the server when needed.
std::shared_ptr<CEIMvCard> loadVCard(const CEIMContact& contact);
// The stored card, or null.
std::shared_ptr<CEIMvCard> loadVCardFromDatabase(const CEIMContact& contact);
// True when a card is stored; with downloadIfNot a missing card is requested.
bool checkVCardIsExistAndDownloadIfNot(const CEIMContact& contact, bool downloadIfNot);
// This user's own photo removed, or replaced by the photo of that type at that path.
void deleteVCardPhoto(const CEIMContact& contact);
void updateVCardPhotophotoPath(const CEIMContact& contact, const std::string& photoType, const std::string& photoPath);
// Takes a new avatar file (or none): PhotoName becomes the file's name, and the stored card
// (made from the contact when there is none) takes the file's path and its extension as the
// photo type.
void saveAvatar(CEIMContact& contact, const std::optional<std::string>& path);
// Sets and stores the contact's signature and publishes it: the engine's code (0 accepted).
int editSignature(const std::shared_ptr<CEIMContact>& contact, const std::string& text);
// The conversation with the contact marked read.
void setMessagesStatusRead(const CEIMContact& contact);
// The contact's incoming transfers cancelled, or its transfers run before the others.
void cancelContactReceiveFTTasks(const CEIMContact& contact);
void preemptExecuteFTTask(const CEIMContact& contact);
// A fresh request to the server for the card.
void update(const CEIMvCard& card);
