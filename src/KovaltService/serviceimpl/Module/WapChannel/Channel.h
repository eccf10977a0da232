#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FileTransfer/FileTransferDelegate.h"
#include "KovaltService/serviceimpl/Module/WapChannel/ChannelDelegate.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CEIMList;
class Channel;
class FileTransfer;
class KSWapChannelMessageBox;

namespace ns {
struct Notification;
}

// The unread ids of one channel, as a record. Declared for the module's callers; the module
// keeps its lists in the unread box.
struct unreadChnMsg {
    std::string channelid;
    std::vector<std::string> unReadIdList;
};

// The web-app channel module: owns the unread box of the management web apps' channels, files
// their notices (from the message module) and the mail changes (from the data store) into it,
// and asks the IM server for the web-app token.
//
// Threads: notices and mail changes arrive on several threads at once; the box takes its own
// lock (see KSWapChannelMessageBox). The module's few fields are guarded by one lock, never
// held while the module calls out. The box is replaced at logout: a caller holding the old box
// keeps a valid object whose counts no longer change.
//
// Ownership: sharedChannel() makes the one module on first use and keeps it until exit. It
// owns its box and a transfer engine made for it, whose reports it ignores.
class Channel : public ns::Object, public FileTransferDelegate {
    struct Token {};

public:
    // The kind of token asked for the web apps; answers for other kinds are not ours.
    static constexpr std::int32_t kWapTokenType = 16;

    explicit Channel(Token);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    const char* className() const override { return "Channel"; }

    // The one module object; thread-safe. Its first use registers the token observer.
    static std::shared_ptr<Channel> sharedChannel();

    // Back to a fresh, empty box at logout (no notification); the old account's lists are
    // dropped.
    void reset();

    // ---- accessors ----
    std::shared_ptr<KSWapChannelMessageBox> msgBox() const;
    // The receiver of the token answer (not owned): the data store from its start on. Without
    // one the answer goes to the shared data store all the same.
    ChannelDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(ChannelDelegate* delegate) { delegate_.store(delegate); }
    std::string companyid() const;
    // Keeps the company's id; nil leaves it unchanged.
    void setCompanyid(const std::optional<std::string>& companyId);
    std::string chnVersion() const;
    void setChnVersion(std::string version);
    bool finishUpdateChannelListFromServer() const { return finishUpdateChannelListFromServer_.load(); }
    int chnImgDownloadStatus() const { return chnImgDownloadStatus_.load(); }
    std::shared_ptr<FileTransfer> fileTransfer() const { return fileTransfer_; }

    // ---- operations ----
    // Asks the server for the web-app token; the answer comes as the token notification.
    void getWapChannelToken();
    // The data store's unread mail count.
    int unreadMailCount() const;
    // The observer of the token answer.
    void processEIMServerToken(const ns::Notification& notification);
    // The data store's mail count changed: the mail channel's count is posted.
    void processNewEMailMessage(const std::shared_ptr<ns::Object>& info);
    void processReadEMailMessage(const std::shared_ptr<ns::Object>& info);
    // A web-app notice of the channel: filed into the box and taken off the login's wait list.
    void processPlatformMessagemid(const std::string& channelId, const std::string& mid);
    // Unpacks the zip archive at `path` into the channel images folder: 1 when every entry was
    // extracted, 0 when the archive was refused (unreadable, an entry outside the folder, too
    // large).
    int processImageZipFile(const std::string& path);

    // The transfer engine's reports: nothing is done with them.
    void fileTransferconnectFileServerResult(FileTransfer& engine,
                                             const std::shared_ptr<FT_ConnectServer_Result>& result) override;
    void fileTransfertransferProgress(FileTransfer& engine, const std::shared_ptr<FT_TransferProgress>& progress) override;
    void fileTransfertransferResult(FileTransfer& engine, const std::shared_ptr<FT_TransferResult>& result) override;
    void fileTransferfileSizeInfo(FileTransfer& engine, const std::shared_ptr<FT_TransferFileSizeInfo>& info) override;

private:
    void reportToken(int code, const std::optional<std::string>& token);

    std::atomic<ChannelDelegate*> delegate_{nullptr};
    std::atomic<bool> finishUpdateChannelListFromServer_{false};
    std::atomic<int> chnImgDownloadStatus_{0};
    std::shared_ptr<FileTransfer> fileTransfer_;

    mutable std::mutex mutex_;
    std::shared_ptr<KSWapChannelMessageBox> msgBox_;  // guarded by mutex_, as are the fields below
    std::string companyid_;
    std::string chnVersion_;
    ns::Dictionary dict_;
    ns::Dictionary forderDict_;
    ns::Dictionary unreadChnMsgBuf_;
    std::shared_ptr<CEIMList> imageDownloadList_;  // never made; emptied by reset
};
