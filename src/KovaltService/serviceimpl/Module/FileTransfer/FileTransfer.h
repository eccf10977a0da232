#pragma once

#include <memory>

#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class FileTransfer;
class FT_ConnectServer_Result;
class FT_TransferFileSizeInfo;
class FT_TransferProgress;
class FT_TransferResult;

// What the file-transfer engine reports to its owner. Each callback runs on the thread that
// moved the data or ended the transfer; the default bodies do nothing.
class FileTransferDelegate {
public:
    virtual ~FileTransferDelegate() = default;
    virtual void fileTransferconnectFileServerResult(FileTransfer&, const std::shared_ptr<FT_ConnectServer_Result>&) {}
    virtual void fileTransferfileSizeInfo(FileTransfer&, const std::shared_ptr<FT_TransferFileSizeInfo>&) {}
    virtual void fileTransfertransferProgress(FileTransfer&, const std::shared_ptr<FT_TransferProgress>&) {}
    virtual void fileTransfertransferResult(FileTransfer&, const std::shared_ptr<FT_TransferResult>&) {}
};

// The file-transfer engine as the messaging service uses it: an owner creates its own engine
// with itself as the delegate. The engine's real class is installed as the factory of this
// seam at start-up; the provisional engine does nothing and never reports.
class FileTransfer : public ns::Object {
public:
    FileTransfer();
    ~FileTransfer() override;
    const char* className() const override { return "FileTransfer"; }

    // A new engine reporting to `delegate` (not owned; it must outlive the engine's reports).
    static std::shared_ptr<FileTransfer> create(FileTransferDelegate* delegate);
    static std::shared_ptr<FileTransfer> makeProvisional();

    virtual void setDelegate(FileTransferDelegate* delegate);
    virtual FileTransferDelegate* delegate();
};
