#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace kvtest {

// A certificate and its private key, as PEM files.
struct CertificateFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// A throw-away public key infrastructure for TLS tests, made fresh with OpenSSL on
// construction (EC P-256 keys, valid from an hour ago for two days) and written as PEM files
// into a TempDir that goes away with the object:
// - a test CA, and a server certificate for `serverHost` signed by it (the name goes into the
//   subject alternative names as a DNS name, or as an IP address when it is an IP literal);
// - a second CA that has nothing to do with the first, and a server certificate for the same
//   host signed by it, for "certificate from an unknown CA" cases;
// - under each CA a TLS client certificate with its key, as PKCS#12 bytes without a password.
// Aborts the test program when OpenSSL fails: that is a broken test machine, not a test result.
class TestCertificates {
public:
    explicit TestCertificates(const std::string& serverHost = "localhost");

    const std::filesystem::path& caFile() const { return caFile_; }
    const CertificateFiles& server() const { return server_; }
    const std::filesystem::path& otherCaFile() const { return otherCaFile_; }
    const CertificateFiles& otherServer() const { return otherServer_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    const std::string& clientPkcs12() const { return clientP12_; }
    const std::string& otherClientPkcs12() const { return otherClientP12_; }

private:
    TempDir dir_;
    std::filesystem::path caFile_;
    std::filesystem::path otherCaFile_;
    CertificateFiles server_;
    CertificateFiles otherServer_;
    std::string clientP12_;
    std::string otherClientP12_;
};

// A CA and a server certificate kept in `dir` beyond the run (the sandbox's, made on its first
// start): "ca.pem", "server.pem" and "server-key.pem" (readable by its owner only).
struct LocalAuthority {
    std::filesystem::path caFile;
    CertificateFiles server;
};
// Reuses the files in `dir` while both certificates stay valid for another month; otherwise
// makes a new CA named `caName` and a server certificate for every name of `hosts` (DNS names
// and IP literals), each valid for 825 days, and writes them there. Aborts the program when
// OpenSSL or the folder fails, as TestCertificates does.
LocalAuthority ensureLocalAuthority(const std::filesystem::path& dir, const std::string& caName,
                                    const std::vector<std::string>& hosts);

}  // namespace kvtest
