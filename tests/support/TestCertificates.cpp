/*
 * Builds X.509 certificates in memory with OpenSSL and stores them as PEM files, plus PKCS#12
 * bytes for the client side. makeCertificate is the core: the CA is made first with no issuer,
 * then the server and client certificates are signed with the CA's key. The TestCertificates
 * constructor runs that sequence twice for two unrelated CAs, while ensureLocalAuthority makes one
 * longer-lived CA and server pair and reuses it from disk. Failures while making or writing them
 * end in check, which aborts, so callers get no error to handle.
 */
#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace kvtest {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Not an assert, so it stays active in builds with NDEBUG. The calls passed to it have side
// effects, such as adding an extension or writing a file, and must run in every build.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "TestCertificates: %s failed\n", what);
        std::abort();
    }
}

KeyPtr makeKey()
{
    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "EVP_EC_gen");
    return key;
}

bool isIpAddress(const std::string& host)
{
    // 16 bytes hold an IPv6 address, the larger of the two results; only the return value is used.
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Builds the extension from OpenSSL's configuration syntax. The context supplies what some values
// refer to: "hash" is computed from the public key of `cert`, and "keyid" is copied from the
// subject key identifier of `issuer`. Both must therefore be in place before the call.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "X509V3_EXT_conf_nid");
    check(X509_add_ext(cert, ext, -1) == 1, "X509_add_ext");
    // X509_add_ext stored a copy, so this one still belongs to the function.
    X509_EXTENSION_free(ext);
}

// Selects the extensions makeCertificate adds: signing rights for a CA, or the matching extended
// key usage for the two ends of a TLS connection.
enum class Purpose { Ca, Server, Client };

// The subject alternative names of a server certificate for `hosts`.
std::string alternativeNames(const std::vector<std::string>& hosts)
{
    std::string names;
    for (const std::string& host : hosts) {
        if (!names.empty()) names += ",";
        names += (isIpAddress(host) ? "IP:" : "DNS:") + host;
    }
    return names;
}

// A certificate with `commonName` for `key`, signed by `issuerKey` under `issuer` (null:
// self-signed), valid from an hour ago for `days`: a CA, a TLS server certificate for
// `commonName` and the `otherHosts`, or a TLS client certificate.
CertPtr makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                        Purpose purpose, long days = 2, const std::vector<std::string>& otherHosts = {})
{
    const bool isCa = purpose == Purpose::Ca;
    // Shared by all calls in the process, so certificates of one CA made in the same run have
    // different serial numbers. It starts at 1 again in each run.
    static std::atomic<long> serial{1};
    CertPtr cert(X509_new(), &X509_free);
    check(cert != nullptr, "X509_new");
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // The hour of slack keeps a certificate acceptable to a peer whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);

    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("kvtest"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // A self-signed certificate is its own signer. Its subject name must be complete by now, since
    // the next line copies it as the issuer name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    // Added to the CA as well, since the "keyid" of each certificate under it is read from this
    // extension.
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (isCa) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        if (purpose == Purpose::Client) {
            addExtension(cert.get(), signer, NID_ext_key_usage, "clientAuth");
        } else {
            addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
            // The common name is repeated among the alternative names because TLS clients match
            // the host against those and may ignore the common name.
            std::vector<std::string> hosts{commonName};
            hosts.insert(hosts.end(), otherHosts.begin(), otherHosts.end());
            addExtension(cert.get(), signer, NID_subject_alt_name, alternativeNames(hosts));
        }
    }
    // Signing comes last, as the signature covers all fields and extensions set above; a later
    // change would invalidate it. X509_sign returns the signature's length, hence the test for
    // more than 0.
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

void writeCertificate(const std::filesystem::path& path, X509* cert)
{
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "fopen");
    check(PEM_write_X509(f, cert) == 1, "PEM_write_X509");
    std::fclose(f);
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key)
{
    // Readable by its owner only: a key kept beyond the run must not be open to other users.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open");
    // The stream takes over the descriptor, so the fclose below closes both.
    FILE* f = ::fdopen(fd, "w");
    check(f != nullptr, "fopen");
    // With no cipher given, the key is written unencrypted and can be loaded without a passphrase.
    check(PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM_write_PrivateKey");
    std::fclose(f);
}

// The certificate and its key as PKCS#12 bytes without a password.
std::string pkcs12Of(X509* cert, EVP_PKEY* key)
{
    // The null CA list leaves the issuer out: the bundle holds just the client certificate and its
    // key.
    PKCS12* p12 = PKCS12_create("", "kvtest client", key, cert, nullptr, 0, 0, 0, 0, 0);
    check(p12 != nullptr, "PKCS12_create");
    // A null pointer makes i2d_PKCS12 allocate the buffer, which must then be released with
    // OPENSSL_free. DER may contain zero bytes, so the string is built with the explicit length.
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    check(length > 0, "i2d_PKCS12");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// Makes a CA named `caName`, a server certificate for `host` and a client certificate under
// it; writes <prefix>-ca.pem, <prefix>-server.pem and <prefix>-server-key.pem into `dir` and
// keeps the client certificate as PKCS#12 bytes in `clientP12`.
void makeAuthority(const std::filesystem::path& dir, const std::string& prefix, const std::string& caName,
                   const std::string& host, std::filesystem::path& caFile, CertificateFiles& server,
                   std::string& clientP12)
{
    // The CA key lives only in this function and is not written out, so nothing more can be signed
    // under this CA after the return.
    const KeyPtr caKey = makeKey();
    const CertPtr ca = makeCertificate(caName, caKey.get(), nullptr, nullptr, Purpose::Ca);
    const KeyPtr serverKey = makeKey();
    const CertPtr serverCert = makeCertificate(host, serverKey.get(), ca.get(), caKey.get(), Purpose::Server);
    const KeyPtr clientKey = makeKey();
    const CertPtr clientCert = makeCertificate("kvtest client", clientKey.get(), ca.get(), caKey.get(), Purpose::Client);
    clientP12 = pkcs12Of(clientCert.get(), clientKey.get());

    caFile = dir / (prefix + "-ca.pem");
    server.certificate = dir / (prefix + "-server.pem");
    server.key = dir / (prefix + "-server-key.pem");
    writeCertificate(caFile, ca.get());
    writeCertificate(server.certificate, serverCert.get());
    writeKey(server.key, serverKey.get());
}

}  // namespace

TestCertificates::TestCertificates(const std::string& serverHost)
{
    // The prefixes keep the two sets apart in one folder, for example "test-ca.pem" beside
    // "other-ca.pem".
    makeAuthority(dir_.path(), "test", "kvtest Test CA", serverHost, caFile_, server_, clientP12_);
    makeAuthority(dir_.path(), "other", "kvtest Other CA", serverHost, otherCaFile_, otherServer_, otherClientP12_);
}

namespace {

// Whether `file` holds a certificate that is still valid `days` from now.
bool validFor(const std::filesystem::path& file, long days)
{
    // A missing file or one without a readable certificate counts as not valid, which leads the
    // caller to make new files instead of aborting.
    FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) return false;
    CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr), &X509_free);
    std::fclose(f);
    if (cert == nullptr) return false;
    const std::time_t later = std::time(nullptr) + days * 24 * 3600;
    // X509_cmp_time returns 0 on an error, which also counts as not valid.
    return X509_cmp_time(X509_get0_notAfter(cert.get()), const_cast<std::time_t*>(&later)) > 0;
}

}  // namespace

LocalAuthority ensureLocalAuthority(const std::filesystem::path& dir, const std::string& caName,
                                    const std::vector<std::string>& hosts)
{
    LocalAuthority files{dir / "ca.pem", {dir / "server.pem", dir / "server-key.pem"}};
    std::error_code ec;
    // The key is only checked for existence, and `caName` and `hosts` are not compared with the
    // files, so new values take effect only when the files are next made. With 825 days of
    // validity and 30 required, files are reused for about 795 days.
    if (validFor(files.caFile, 30) && validFor(files.server.certificate, 30) &&
        std::filesystem::is_regular_file(files.server.key, ec)) {
        return files;
    }
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(dir, ec);
    check(!ec, "create_directories");
    constexpr long kDays = 825;
    const KeyPtr caKey = makeKey();
    const CertPtr ca = makeCertificate(caName, caKey.get(), nullptr, nullptr, Purpose::Ca, kDays);
    const KeyPtr serverKey = makeKey();
    const std::vector<std::string> otherHosts(hosts.begin() + (hosts.empty() ? 0 : 1), hosts.end());
    const CertPtr serverCert = makeCertificate(hosts.empty() ? "localhost" : hosts.front(), serverKey.get(), ca.get(),
                                               caKey.get(), Purpose::Server, kDays, otherHosts);
    // The CA file is written last. If a first start breaks off earlier, it is missing, the reuse
    // test above fails and the next start makes the whole set again.
    writeKey(files.server.key, serverKey.get());
    writeCertificate(files.server.certificate, serverCert.get());
    writeCertificate(files.caFile, ca.get());
    return files;
}

}  // namespace kvtest
