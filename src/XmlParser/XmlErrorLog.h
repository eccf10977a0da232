#pragma once

#include <string>
#include <utility>

// libxml2's own error output into the system log.
//
// libxml2 reports some faults through its "generic" error channel, which writes to the standard
// error stream unless told otherwise: a byte that the encoding a document declares cannot convert
// ("input conversion failed due to input error, bytes ..."), an I/O or memory fault, and every
// parser error of a parse that keeps libxml2's default SAX error callbacks. A document from a
// server must not print to the terminal, and one bad document can make libxml2 write several
// lines. So every parse runs inside an XmlErrorScope: what libxml2 writes meanwhile is gathered
// into lines, and the first line of each parse (XmlErrorLog) goes to the system log at debug
// level, naming what was parsed; the other lines of that parse are only counted.
//
// The channel is per thread in libxml2 (a thread's own setting, taken from a process-wide default
// when the thread first uses libxml2). A scope sets it on the thread it runs on and puts the
// previous setting back when it ends, so every thread that parses is covered whenever its
// libxml2 state was made. Output outside any scope (a thread that did not parse through one)
// follows the process-wide default that xmlLibraryReady sets: each line to the debug log.
//
// Only the generic channel is taken over: errors that libxml2 hands to a parse's own SAX error
// callbacks, or drops because the parse has none, stay as they were.

// Initialises libxml2 once per process (xmlInitParser) and makes the generic channel's
// process-wide default, and that of the calling thread, the debug log. Any thread; cheap after
// the first call.
void xmlLibraryReady();

// What one parse told through libxml2's generic channel. Owned by the parse (a reader that reads
// a stream in many pushes keeps one for the whole stream). Not thread-safe: one thread at a time,
// as the parse itself.
class XmlErrorLog {
public:
    // `what` names the parse in the log line ("organisation document", ...).
    explicit XmlErrorLog(std::string what) : what_(std::move(what)) {}
    XmlErrorLog(const XmlErrorLog&) = delete;
    XmlErrorLog& operator=(const XmlErrorLog&) = delete;

    // The lines libxml2 wrote (whole lines; an unfinished last line counts once the
    // scope that gathered it ended), and the first of them.
    int lines() const { return lines_; }
    const std::string& firstLine() const { return first_; }

    // Takes text as one call of libxml2 wrote it (the route of the generic channel calls it).
    void take(const char* text);

private:
    friend class XmlErrorScope;
    // Ends the line under way, if any.
    void endLine();

    std::string what_;
    std::string partial_;  // the line under way
    std::string first_;
    int lines_ = 0;
};

// For its life, libxml2's generic channel on this thread writes into `log`. Scopes nest (the
// inner one takes over until it ends). Made and ended on the same thread.
class XmlErrorScope {
public:
    explicit XmlErrorScope(XmlErrorLog& log);
    ~XmlErrorScope();
    XmlErrorScope(const XmlErrorScope&) = delete;
    XmlErrorScope& operator=(const XmlErrorScope&) = delete;

private:
    using Handler = void (*)(void* context, const char* format, ...);  // libxml2's xmlGenericErrorFunc

    XmlErrorLog& log_;
    XmlErrorLog* outer_;
    void* previousContext_ = nullptr;
    Handler previousHandler_ = nullptr;
};
