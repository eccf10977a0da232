#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"

// Provisional bodies, until the transfer centre is installed.

FileTransferCenter::FileTransferCenter() = default;
FileTransferCenter::~FileTransferCenter() = default;

std::shared_ptr<FileTransferCenter> FileTransferCenter::sharedFTCenter() { return SharedSeam<FileTransferCenter>::get(); }
std::shared_ptr<FileTransferCenter> FileTransferCenter::makeProvisional() { return std::make_shared<FileTransferCenter>(); }

void FileTransferCenter::setMaxFTTaskCount(int) {}
void FileTransferCenter::setDelegate(FileTransferCenterDelegate*) {}
void FileTransferCenter::processNetDisconnect() {}
void FileTransferCenter::setFileTransferConnectModeuid(int, const std::string&) {}
void FileTransferCenter::processSuccessLoginEIMServer() {}
void FileTransferCenter::uploadFile(const std::shared_ptr<CEIMFTTask>&) {}
void FileTransferCenter::addErrorUserMessage(const std::shared_ptr<CEIMUserMsg>&) {}
void FileTransferCenter::removeErrorUserMessage(const std::shared_ptr<CEIMUserMsg>&) {}
void FileTransferCenter::cancelReceiveFTTaskWithJRID(const std::string&) {}
void FileTransferCenter::preemptExecute(const std::string&) {}
std::shared_ptr<CEIMFTTask> FileTransferCenter::queryFTTask(const std::string&) { return nullptr; }
void FileTransferCenter::cancelAllFTTask() {}
void FileTransferCenter::reset() {}
