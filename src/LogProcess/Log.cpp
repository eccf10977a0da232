#include "LogProcess/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "LogProcess/LogStruct.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/Utf16.h"

namespace {

constexpr std::string_view kTimePattern = "yyyy-MM-dd HH:mm:ss.SSS";
constexpr std::string_view kFirstBytes = "\r\n";
constexpr std::string_view kBodyPrefix = "____";

struct LogState {
    std::mutex mutex;  // guards every field and serialises the appends to the file
    std::filesystem::path path;
    std::optional<std::vector<std::string>> filter;
    Log::TimeSource timeSource = nullptr;
    bool failing = false;  // the last write failed; reported once per run of failures
};

LogState& state()
{
    static LogState s;
    return s;
}

std::string_view moduleTag(int moduleID)
{
    switch (moduleID) {
    case 1: return "[LogProcess]";
    case 2: return "[PubArith]";
    case 3: return "[XmlParser]";
    case 4: return "[HttpEngine]";
    case 5: return "[LocalProcess]";
    case 6: return "[DatabaseMan]";
    case 7: return "[Control]";
    case 8: return "[EIMOperat]";
    case 9: return "[WebOperat]";
    case 16: return "[KovaltMain]";
    default: return Log::kUnknownModuleTag;
    }
}

// The engine's and the management client's second tags are bracketed only for the outgoing
// direction; the files' readers expect exactly these texts.
std::string_view subModuleTag(int moduleID, int subModule)
{
    if (moduleID == Log::kModuleEIMOperat) {
        if (subModule == Log::kSubMobileToServer) return "[MobileToServer]";
        if (subModule == Log::kSubServerToMobile) return "ServerToMobile";
        return "General";
    }
    if (moduleID == Log::kModuleWebOperat) {
        if (subModule == Log::kSubMobileToMGT) return "[MobileToMGT]";
        if (subModule == Log::kSubMGTToMobile) return "MGTToMobile";
        return "General";
    }
    return "[General]";
}

// Appends all of `data` to the open descriptor, retrying short writes and interrupts.
bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

ns::Date now(const LogState& s) { return s.timeSource ? s.timeSource() : ns::Date::now(); }

}  // namespace

bool Log::InitmoduleLogType(const std::filesystem::path& path, std::optional<std::string_view> moduleLogType)
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);

    // O_EXCL decides atomically whether this call made the file, and so whether it owes the
    // file its first bytes; an existing file is left as it is.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool ok = writeAll(fd, kFirstBytes);
        ::close(fd);
        if (!ok) {
            ns::logError("log file: cannot write the new file's first bytes (errno {})", errno);
            return false;
        }
    } else if (errno != EEXIST) {
        ns::logError("log file: cannot create the file (errno {})", errno);
        return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        ns::logError("log file: cannot open the file for writing (errno {})", errno);
        return false;
    }
    ::close(fd);

    s.path = path;
    s.failing = false;
    s.filter.reset();
    if (moduleLogType) {
        std::vector<std::string> entries;
        std::string_view rest = *moduleLogType;
        for (;;) {
            const auto comma = rest.find(',');
            entries.push_back(trimmed(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        s.filter = std::move(entries);
    }
    return true;
}

void Log::AddLogInfobufbufLensubModule(int moduleID, std::string_view buf, int bufLen, int subModule)
{
    if (buf.empty()) return;
    auto info = std::make_shared<Log_SLogInfo>();
    info->setmoduleID(moduleID);
    info->setsubModule(subModule);
    {
        LogState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        info->setlogTime(now(s));
    }
    std::string body;
    body.reserve(kBodyPrefix.size() + buf.size() + 1);
    body.append(kBodyPrefix).append(buf).push_back('\n');
    info->setlogBuf(std::move(body));
    info->setlogBufLen(bufLen >= 0 ? bufLen : static_cast<int>(ns::utf16Length(buf)));
    (void)SaveLogToFile(info);  // a failure is reported to the system log by the writer
}

bool Log::SaveLogToFile(const std::shared_ptr<Log_SLogInfo>& info)
{
    if (!info) return false;
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.path.empty()) return false;

    // The whole entry is built first and appended with one write, under the writers' lock.
    std::string entry = headerLine(info->moduleID(), info->subModule(), now(s));
    entry.append(info->logBuf()).append("\r\n");

    const int fd = ::open(s.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool ok = fd >= 0;
    int error = ok ? 0 : errno;
    if (ok) {
        ok = writeAll(fd, entry);
        error = ok ? 0 : errno;
        ::close(fd);
    }
    // Reported once per run of failures (a full disk must not flood the system log), with the
    // error only, never the entry's text.
    if (!ok && !s.failing) ns::logWarning("log file: entries are not being written (errno {})", error);
    s.failing = !ok;
    return ok;
}

bool Log::CheckModuleLog(int moduleID)
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.filter) return false;
    const std::string key = fmt::format("0x{:02x}", static_cast<unsigned>(moduleID));
    for (const auto& entry : *s.filter)
        if (entry == key) return true;
    return false;
}

void Log::UnInit()
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.filter.reset();
}

std::string Log::headerLine(int moduleID, int subModule, ns::Date when)
{
    // Formatters are costly to make; one serves every writer (it serialises its own calls).
    static const ns::DateFormatter formatter(kTimePattern);
    return fmt::format("{}{}{}\r\n", moduleTag(moduleID), subModuleTag(moduleID, subModule),
                       formatter.stringFromDate(when));
}

void Log::setTimeSource(TimeSource source)
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.timeSource = source;
}
