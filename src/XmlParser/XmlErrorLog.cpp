#include "XmlParser/XmlErrorLog.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/foundation/SystemLog.h"

namespace {

// A logged line keeps at most this many bytes of what libxml2 wrote.
constexpr std::size_t kXmlErrorLineLimit = 512;

// The parse whose scope runs innermost on this thread; null outside every scope.
thread_local XmlErrorLog* tXmlErrorCurrent = nullptr;
// Output outside every scope: the line under way.
thread_local std::string tXmlErrorLoose;

// Appends the text of one call to `line`, handing each whole line to `done`.
template <class Done>
void splitXmlErrorText(const char* text, std::string& line, Done&& done)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            done(line);
            line.clear();
        } else if (line.size() < kXmlErrorLineLimit) {
            line.push_back(*p);
        }
    }
}

// libxml2's generic channel on every thread we route: formats the call's text and hands it to
// the innermost scope's parse, or logs it line by line outside every scope. `context` is not
// used: libxml2 passes a parser context instead of the one set in some paths.
void routeXmlGenericError(void* /*context*/, const char* format, ...)
{
    if (format == nullptr) return;
    char small[256];
    std::string large;
    const char* text = small;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(needed) >= sizeof small) {
        large.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text = large.c_str();
    }
    va_end(again);
    if (XmlErrorLog* log = tXmlErrorCurrent) {
        log->take(text);
        return;
    }
    splitXmlErrorText(text, tXmlErrorLoose, [](const std::string& line) {
        if (!line.empty()) ns::logDebug("libxml2: {}", line);
    });
}

}  // namespace

void xmlLibraryReady()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // Threads whose libxml2 state is made from now on start with the route; this thread
        // takes it at once.
        xmlThrDefSetGenericErrorFunc(nullptr, routeXmlGenericError);
        xmlSetGenericErrorFunc(nullptr, routeXmlGenericError);
    });
}

void XmlErrorLog::take(const char* text)
{
    splitXmlErrorText(text, partial_, [this](const std::string&) { endLine(); });
}

void XmlErrorLog::endLine()
{
    if (partial_.empty()) return;
    if (++lines_ == 1) {
        first_ = partial_;
        ns::logDebug("{}: libxml2: {}", what_, first_);
    }
    partial_.clear();
}

XmlErrorScope::XmlErrorScope(XmlErrorLog& log) : log_(log), outer_(tXmlErrorCurrent)
{
    xmlLibraryReady();
    previousContext_ = xmlGenericErrorContext;
    previousHandler_ = xmlGenericError;
    tXmlErrorCurrent = &log_;
    xmlSetGenericErrorFunc(nullptr, routeXmlGenericError);
}

XmlErrorScope::~XmlErrorScope()
{
    log_.endLine();
    xmlSetGenericErrorFunc(previousContext_, previousHandler_);
    tXmlErrorCurrent = outer_;
}
