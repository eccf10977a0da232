/*
 * Pins the exact bytes and strings of the transfer protocol: the handshake requests and the reader
 * of their replies, the parsing of range totals, the multipart frame of a segment and the building
 * of addresses. The functions are called directly, with no engine or server, so a failure here
 * points at the format itself.
 */
#include <gtest/gtest.h>

#include "FileTransfer/FTWireFormat.h"
#include "platform/crypto/Digest.h"

namespace {

TEST(FTWireFormat, ConnectRequestCarriesTheDigestOfSidAndUid)
{
    const std::string request = ftwire::connectRequest("abc", "u1");
    // 47 is 5 bytes of head, 40 of digest and 2 of zero. The fifth byte, 0x28, is 40, the length
    // of the digest text.
    ASSERT_EQ(request.size(), 47u);
    // The explicit length keeps the zero byte in the string; without it the literal would end
    // there.
    EXPECT_EQ(request.substr(0, 5), std::string("\x05\x01\x00\x01\x28", 5));
    EXPECT_EQ(request.substr(5, 40), crypto::sha1("abcu1"));
    EXPECT_EQ(request.substr(45), std::string(2, '\0'));
    EXPECT_EQ(ftwire::greeting(), std::string("\x05\x01\x00", 3));
}

// A reply judged only once whole, whatever the pieces it arrives in.
TEST(FTWireFormat, HandshakeRepliesAreGatheredBeforeTheyAreJudged)
{
    using V = ftwire::HandshakeReplyReader::Verdict;
    // A connect reply is 2 + 45 = 47 bytes. The filler is not zero here, which shows that the
    // verdict does not depend on it.
    const std::string accepted = std::string("\x05\x00", 2) + std::string(45, '\x07');
    for (std::size_t piece : {1u, 2u, 5u, 46u, 47u}) {
        SCOPED_TRACE(piece);
        ftwire::HandshakeReplyReader reader;
        EXPECT_EQ(reader.feed(std::string_view("\x05", 1)), V::NeedMore);
        EXPECT_EQ(reader.feed(std::string_view("\x00\xAA", 2)), V::GreetingAccepted);   // surplus ignored
        EXPECT_EQ(reader.needed(), 47u);
        V last = V::NeedMore;
        for (std::size_t at = 0; at < accepted.size(); at += piece) {
            // Before the last piece the verdict has to be NeedMore. With pieces of 46, the first
            // leaves one byte open and the second, cut to 1 byte by substr, decides.
            ASSERT_EQ(last, V::NeedMore);
            last = reader.feed(std::string_view(accepted).substr(at, piece));
        }
        EXPECT_EQ(last, V::ConnectAccepted);
        EXPECT_EQ(reader.needed(), 0u);
    }
    ftwire::HandshakeReplyReader refused;
    EXPECT_EQ(refused.feed(std::string_view("\x05\xFF", 2)), V::GreetingRefused);
    // A refused greeting leaves the reader at the same stage, so it can still judge a new greeting
    // afterwards.
    EXPECT_EQ(refused.stage(), ftwire::HandshakeReplyReader::Stage::Greeting);
    EXPECT_EQ(refused.feed(std::string_view("\x05\x00", 2)), V::GreetingAccepted);
    EXPECT_EQ(refused.feed(std::string("\x05\x01", 2) + std::string(45, '\0')), V::ConnectRefused);
}

TEST(FTWireFormat, ContentRangeTotal)
{
    struct Case {
        std::string_view value;
        std::optional<std::int32_t> total;
    };
    // The total is the run of digits after the slash; text behind it is ignored, as in "/12x". A
    // missing, starred or too large total gives no value rather than a wrong one.
    const Case cases[] = {
        {"bytes 0-10239/25000", 25000},
        {"bytes 0-0/1", 1},
        {"0-9/2147483647", 2147483647},
        {"bytes 0-9/2147483648", std::nullopt},   // would wrap a 32-bit size
        {"bytes 0-9/99999999999999999999", std::nullopt},
        {"bytes 0-9/*", std::nullopt},
        {"bytes 0-9", std::nullopt},
        {"", std::nullopt},
        {"/12x", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ftwire::contentRangeTotal(c.value), c.total);
    }
}

TEST(FTWireFormat, SegmentHeadAndHostileFileNames)
{
    EXPECT_EQ(ftwire::segmentHead("a.jpg"),
              "--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
              "Content-Disposition: form-data; name=\"httpfile\"; filename=\"a.jpg\"\r\n"
              "Content-Type: */*\r\n"
              "\r\n");
    EXPECT_EQ(ftwire::segmentTail(), "\r\n--MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");
    struct Case {
        std::string path, name;
    };
    const Case cases[] = {
        {"/docs/report.pdf", "report.pdf"},
        {"/docs/a\"b.txt", "a%22b.txt"},
        {std::string("/d/x\r\nContent-Type: evil\0.txt", sizeof "/d/x\r\nContent-Type: evil\0.txt" - 1),
         "xContent-Type: evil.txt"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ftwire::multipartFileName(c.path), c.name);
    }
}

TEST(FTWireFormat, AddressesEscapeWhatTheServerGave)
{
    EXPECT_EQ(ftwire::uploadAddress("http://h/up", "a&b=c d", "f/1?x"),
              "http://h/up?challenge=a%26b%3Dc%20d&fid=f%2F1%3Fx");
    // The port of the address is replaced by 80, user info is dropped, and an address without a
    // host gives an empty string.
    EXPECT_EQ(ftwire::onlineHostFor("http://files.example:8080/x?y"), "files.example:80");
    EXPECT_EQ(ftwire::onlineHostFor("https://user@h/x"), "h:80");
    EXPECT_EQ(ftwire::onlineHostFor("http:///x"), "");
}

}  // namespace
