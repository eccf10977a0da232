#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

class Log_SLogInfo;

// The diagnostic log file (log.txt in the application's log folder), written by class methods
// with process-wide state.
//
// Each entry is a header line and a body:
//   <module tag><submodule tag><yyyy-MM-dd HH:mm:ss.SSS>\r\n
//   ____<text>\n\r\n
// with the local time of writing. A new file starts with "\r\n"; an existing file is appended to.
//
// NEVER pass credentials or private content: passwords, password hashes, tokens, keys and
// message bodies must not reach this log. The writer stores whatever text it is given and cannot
// tell such values apart, so callers log the operation and its result code instead (for stanzas,
// their element name and id, not their text).
//
// Thread-safe. All writers share one lock, and each entry (header and body together) goes to
// the file in one append, so entries of concurrent writers never interleave; the file is opened
// for appending for every entry, which also keeps entries whole when another process appends.
class Log {
public:
    // Module numbers.
    static constexpr int kModuleLogProcess = 1;
    static constexpr int kModulePubArith = 2;
    static constexpr int kModuleXmlParser = 3;
    static constexpr int kModuleHttpEngine = 4;
    static constexpr int kModuleLocalProcess = 5;
    static constexpr int kModuleDatabaseMan = 6;
    static constexpr int kModuleControl = 7;
    static constexpr int kModuleEIMOperat = 8;
    static constexpr int kModuleWebOperat = 9;
    static constexpr int kModuleKovaltMain = 16;
    // Submodule numbers: the direction of the engine's (8) and the management client's (9) traffic.
    static constexpr int kSubMobileToServer = 1;
    static constexpr int kSubServerToMobile = 2;
    static constexpr int kSubMobileToMGT = 3;
    static constexpr int kSubMGTToMobile = 4;

    // The module tag written for a module number outside the table.
    static constexpr std::string_view kUnknownModuleTag = "[Unknown]";

    // Starts (or restarts) the writer on `path`: creates the file holding "\r\n" when nothing is
    // there (mode 0600: the log shows the user's activity), keeps an existing file to append to,
    // and keeps the filter text's comma-separated entries for CheckModuleLog (no filter when
    // nullopt). Returns false, keeping the previous state, when the file cannot be created or
    // opened for writing. Any thread.
    [[nodiscard]] static bool InitmoduleLogType(const std::filesystem::path& path,
                                                std::optional<std::string_view> moduleLogType);

    // Writes an entry at once on the caller's thread: "____" + text + "\n" under the module's
    // tags. An empty text writes nothing. `bufLen` is recorded in the entry only; a negative
    // value records the text's length in UTF-16 units. The filter is not consulted. Before Init
    // nothing is written. Any thread.
    static void AddLogInfobufbufLensubModule(int moduleID, std::string_view buf, int bufLen, int subModule);

    // Writes one entry, stamped with the current time. Returns false for a null entry, before
    // Init, or when the file cannot be opened or fully written; the first failure of a run is
    // reported to the system log (the error, never the text). Any thread.
    [[nodiscard]] static bool SaveLogToFile(const std::shared_ptr<Log_SLogInfo>& info);

    // True when the filter given at Init holds "0x%02x" of the module number (e.g. "0x08");
    // false without a filter. Entries are compared with surrounding blanks trimmed. Any thread.
    static bool CheckModuleLog(int moduleID);

    // Drops the filter. The file path is kept, so later entries are still written.
    static void UnInit();

    // The header line of an entry (tags, time, CR LF) as SaveLogToFile writes it.
    static std::string headerLine(int moduleID, int subModule, ns::Date when);

    // Where the writer takes "now" from; null restores the system clock. For tests.
    using TimeSource = ns::Date (*)();
    static void setTimeSource(TimeSource source);
};
