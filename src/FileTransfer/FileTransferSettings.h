#pragma once

#include <string>

// The engine's time limits and HTTP settings. The defaults are the product's values; tests
// shorten the waits. A task copies the facade's settings when it is created.
struct FileTransferSettings {
    double connectWaitSeconds = 10;        // each TCP connect attempt
    double sendTimeoutSeconds = 5;         // the socket's send limit; a timed-out send is retried
    double handshakePollSeconds = 0.05;    // the handshake thread's cycle
    double readWaitSeconds = 10;           // TCP download: one wait for data (then wait again)
    double serverClosedWaitSeconds = 10;   // TCP download: after the server closed, before result 2
    double pausedPollSeconds = 1;          // TCP download: the cycle while paused
    double closeWaitSeconds = 120;         // TCP upload: waiting for the server to close
    double uploadSegmentPauseSeconds = 0.05;   // TCP upload: the pause after every segment
    double httpTimeoutSeconds = 30;        // one HTTP range or segment
    // The X-Online-Host header of HTTP downloads; empty: the download URL's host with ":80".
    std::string onlineHost;
    // An extra trusted CA file (PEM) for HTTPS; empty: the HTTP client's default.
    std::string caFile;
};
