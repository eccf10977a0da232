/*
 * Creates engines through the seam's factory, while this class's own bodies ignore the delegate
 * and answer null for it.
 */
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransfer.h"

// Provisional bodies, until the engine is installed.

FileTransfer::FileTransfer() = default;
FileTransfer::~FileTransfer() = default;

std::shared_ptr<FileTransfer> FileTransfer::create(FileTransferDelegate* delegate)
{
    std::shared_ptr<FileTransfer> engine = SeamFactory<FileTransfer>::create();
    // The factory takes no delegate, so it is set before the caller gets the engine.
    engine->setDelegate(delegate);
    return engine;
}

std::shared_ptr<FileTransfer> FileTransfer::makeProvisional() { return std::make_shared<FileTransfer>(); }

void FileTransfer::setDelegate(FileTransferDelegate*) {}
FileTransferDelegate* FileTransfer::delegate() { return nullptr; }
