// The facade's choice of transport and its request queue, without a network.
#include <gtest/gtest.h>

#include "XServer/XSConnection.h"
#include "XServer/XSRequest.h"
#include "XServer/XSRequestQueue.h"
#include "XServer/XServer.h"
#include "platform/net/SocketError.h"

namespace {

// Each entry has its own port, so the address a transport was given shows which entry it came
// from.
const XServer::AddressDict kAddresses = {
    {XServerTCPAddr, "http://gs.example:5222"},
    {XServerHTTPAddr, "http://gs.example:8080"},
    {XServerHTTPSAddr, "https://gs.example:8443"},
};

struct ProtocolCase {
    unsigned mask;
    const char* transport;  // className of the transport, nullptr for none
    const char* address;    // the URL it was given
    // 1 for TCP and 2 for both HTTP and HTTPS, so mask 4 also expects 2; 0 when no transport was
    // made.
    unsigned currentProtocol;
};

// TCP wins over HTTPS, HTTPS over HTTP; no known bit creates nothing.
constexpr ProtocolCase kProtocolCases[] = {
    {7, "XSTCPConection", "http://gs.example:5222", 1},
    {6, "XSHTTPConnection", "https://gs.example:8443", 2},
    {5, "XSTCPConection", "http://gs.example:5222", 1},
    {4, "XSHTTPConnection", "https://gs.example:8443", 2},
    {2, "XSHTTPConnection", "http://gs.example:8080", 2},
    {1, "XSTCPConection", "http://gs.example:5222", 1},
    {0, nullptr, nullptr, 0},
    {8, nullptr, nullptr, 0},
};

TEST(XServerFacade, SupportProtocolChoosesTransportAddressAndCurrentProtocol)
{
    for (const ProtocolCase& c : kProtocolCases) {
        SCOPED_TRACE(c.mask);
        const auto server = XServer::make();
        server->setServerAddr(kAddresses);
        server->setServerName("gs");
        server->setSupportProtocol(c.mask);
        EXPECT_EQ(server->supportProtocol(), c.mask);
        EXPECT_EQ(server->currentProtocol(), c.currentProtocol);
        const auto transport = server->connection();
        // Masks 0 and 8 hold no known bit: there is no transport, and starting must fail rather
        // than wait for a connection.
        if (!c.transport) {
            EXPECT_EQ(transport, nullptr);
            net::SocketError error;
            EXPECT_FALSE(server->startLoginServerWithError(&error));
            continue;
        }
        ASSERT_NE(transport, nullptr);
        EXPECT_STREQ(transport->className(), c.transport);
        EXPECT_EQ(transport->serverAddress().text, c.address);
        EXPECT_EQ(transport->serverName(), "gs");
        EXPECT_EQ(server->requestQueue()->connection(), transport);
        // New addresses reach the transport under the entry it was made for.
        XServer::AddressDict moved = kAddresses;
        // Replaces the ten characters of "gs.example" and keeps scheme and port. The transport
        // pointer from above is checked again, so the change has to reach the existing object.
        for (auto& [key, url] : moved) url.replace(url.find("gs.example"), 10, "gs2.example");
        server->setServerAddr(moved);
        EXPECT_EQ(transport->serverAddress().host, "gs2.example");
        // The expected scheme is the text before the first colon, "https" for mask 6. It shows
        // that the transport took the new address from its own entry and not from another.
        EXPECT_EQ(transport->serverAddress().scheme, std::string(c.address).substr(0, std::string(c.address).find(':')));
    }
}

TEST(XServerFacade, AMaskWithoutAKnownBitKeepsTheTransport)
{
    const auto server = XServer::make();
    server->setSupportProtocol(2);
    const auto transport = server->connection();
    // Mask 0 neither drops the HTTP transport made for mask 2 nor resets the current protocol.
    server->setSupportProtocol(0);
    EXPECT_EQ(server->connection(), transport);
    EXPECT_EQ(server->currentProtocol(), 2u);
}

TEST(XServerFacade, RequestIdsStartAtZeroPerQueueAndOnlyStoredOnesAreKept)
{
    const auto server = XServer::make();
    XSRequestQueue& queue = *server->requestQueue();
    const auto first = queue.requestWithBody("<a/>");
    EXPECT_EQ(first->rid(), 0);
    // The four bytes of "<a/>" are kept under id 0.
    EXPECT_EQ(queue.queryRequestBodyBytes(0), 4u);
    const auto queued = queue.requestWithBodypriority("<bb/>", 5);
    EXPECT_EQ(queued->rid(), 1);
    // The request made with a priority draws the next id from the same counter but is not stored,
    // so its size reads 0 and not 5. An unknown or removed id reads 0 as well.
    EXPECT_EQ(queue.queryRequestBodyBytes(1), 0u);
    queue.remove(0);
    EXPECT_EQ(queue.queryRequestBodyBytes(0), 0u);
    // A new facade has its own queue, whose ids begin at 0 again.
    EXPECT_EQ(XServer::make()->requestQueue()->requestWithBody("x")->rid(), 0);
}

TEST(XServerFacade, AddressesAreTakenApart)
{
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        std::uint16_t port;
    };
    // Port 0 stands for a missing or unusable port: 99999 exceeds the 16-bit limit of 65535, and
    // "12ab" is rejected whole instead of being read as 12. The host survives in both cases. An
    // IPv6 host loses its brackets, and a path after the port is ignored.
    const Case cases[] = {
        {"http://10.0.0.5:5222", "http", "10.0.0.5", 5222},
        {"https://gs.example:8443/poll", "https", "gs.example", 8443},
        {"http://[::1]:80", "http", "::1", 80},
        {"http://gs.example", "http", "gs.example", 0},
        {"http://gs.example:99999", "http", "gs.example", 0},
        {"http://gs.example:12ab", "http", "gs.example", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const XSAddress a = XSAddress::parse(c.url);
        EXPECT_EQ(a.scheme, c.scheme);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
    }
}

}  // namespace
