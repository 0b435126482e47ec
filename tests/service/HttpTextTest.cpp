// URL splitting, host settings, request heads and response head lines, without a network.
#include "platform/Errors.h"
#include "service/Hosts.h"
#include "service/ProxyTunnel.h"
#include "service/RequestHead.h"
#include "service/ResponseHead.h"
#include "service/Url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace qm {
namespace {

TEST(SplitUrl, TakesEveryPartOfAFullUrl)
{
    const UrlParts p = splitUrl("http://ann:secret@host.example:8081/perl/dl.pl;type=a?ID=1#top");
    EXPECT_EQ(p.scheme, "http:");
    EXPECT_EQ(p.userName, "ann");
    EXPECT_EQ(p.password, "secret");
    EXPECT_EQ(p.host, "host.example");
    EXPECT_EQ(p.port, ":8081");
    EXPECT_EQ(p.portNumber, 8081);
    EXPECT_EQ(p.directory, "/perl/");
    EXPECT_EQ(p.fileName, "dl.pl");
    EXPECT_EQ(p.parameters, ";type=a");
    EXPECT_EQ(p.query, "?ID=1");
    EXPECT_EQ(p.fragment, "#top");
    EXPECT_EQ(p.requestTarget(), "/perl/dl.pl;type=a?ID=1#top");
}

TEST(SplitUrl, FallsBackToHttpAndPort80)
{
    UrlParts p = splitUrl("host.example/perl/login.pl");
    EXPECT_EQ(p.scheme, "http:");
    EXPECT_EQ(p.host, "host.example");
    EXPECT_EQ(p.portNumber, 80);
    EXPECT_EQ(p.requestTarget(), "/perl/login.pl");

    // "host:8080" is no scheme: the colon is not followed by "/".
    p = splitUrl("host.example:8080");
    EXPECT_EQ(p.host, "host.example");
    EXPECT_EQ(p.portNumber, 8080);
    EXPECT_EQ(p.directory, "/");
    EXPECT_EQ(p.fileName, "");

    p = splitUrl("gopher://h/x.txt");
    EXPECT_EQ(p.scheme, "gopher:");
    EXPECT_EQ(p.portNumber, 80);

    p = splitUrl("http://h:notaport/");
    EXPECT_EQ(p.port, ":notaport");
    EXPECT_EQ(p.portNumber, 80);

    p = splitUrl("HTTPS://h/x.txt");
    EXPECT_EQ(p.portNumber, 443);
    EXPECT_EQ(resolveRedirect(p, "/y"), "HTTPS://h/y");
    EXPECT_EQ(splitUrl("https://h:8443/").portNumber, 8443);
}

TEST(HostSettings, ABareHostMeansHttpAndTheDefaultsAreHttps)
{
    EXPECT_EQ(siteAddress("127.0.0.1:8080"), "http://127.0.0.1:8080");
    EXPECT_EQ(siteAddress("https://127.0.0.1:8443/"), "https://127.0.0.1:8443");

    ::unsetenv("QUILLMAREN_SERVICE_HOST");
    ::unsetenv("QUILLMAREN_PUBLISHER_HOST");
    EXPECT_EQ(serviceAddress(), "https://www.skarvelin.example");
    EXPECT_EQ(publisherAddress(), "https://www.vantoreal.example");
}

TEST(SplitUrl, FileNameOnlyWhenThePathHoldsADot)
{
    UrlParts p = splitUrl("http://h/a/b");
    EXPECT_EQ(p.directory, "/a/b");
    EXPECT_EQ(p.fileName, "");

    p = splitUrl("http://h/a.d/b");
    EXPECT_EQ(p.directory, "/a.d/");
    EXPECT_EQ(p.fileName, "b");

    // The query is cut before the file name is looked for.
    p = splitUrl("http://h/dir?x=a.b");
    EXPECT_EQ(p.directory, "/dir");
    EXPECT_EQ(p.query, "?x=a.b");

    p = splitUrl("/rooted/page.html");
    EXPECT_EQ(p.host, "");
    EXPECT_EQ(p.directory, "/rooted/");
}

TEST(ResolveRedirect, RelativeRootedAndAbsoluteTargets)
{
    const UrlParts from = splitUrl("http://h:8080/perl/login.pl?x=1");
    EXPECT_EQ(resolveRedirect(from, "home.pl"), "http://h:8080/perl/home.pl");
    EXPECT_EQ(resolveRedirect(from, "/top/index.html"), "http://h:8080/top/index.html");
    EXPECT_EQ(resolveRedirect(from, "http://other/x"), "http://other/x");
    EXPECT_EQ(resolveRedirect(splitUrl("http://h/perl/login.pl"), "home.pl"), "http://h/perl/home.pl");
}

TEST(RequestHead, SettingAHeaderAgainReplacesItInPlace)
{
    RequestHead head;
    head.addLine("GET / HTTP/1.0");
    head.set("Cookie", "a=1");
    head.set("Host", "h");
    head.set("cookie", "b=2");
    EXPECT_EQ(head.lines(), (std::vector<std::string>{"GET / HTTP/1.0", "cookie: b=2", "Host: h"}));
    EXPECT_EQ(head.text(), "GET / HTTP/1.0\r\ncookie: b=2\r\nHost: h\r\n\r\n");
}

TEST(RequestHead, APostAlwaysAnnouncesItsLength)
{
    const std::string empty;
    const auto post = buildRequestHead("POST", "http://h/p.pl", splitUrl("http://h/p.pl"), {}, &empty).lines();
    EXPECT_EQ(post.back(), "Content-Length: 0");
    const std::string three = "a=b";
    EXPECT_EQ(buildRequestHead("POST", "http://h/p.pl", splitUrl("http://h/p.pl"), {}, &three).lines().back(),
        "Content-Length: 3");
    for (const auto& line : buildRequestHead("GET", "http://h/", splitUrl("http://h/"), {}, nullptr).lines())
        EXPECT_FALSE(line.starts_with("Content-Length"));
}

TEST(RequestHead, LineBreaksFromAServerNeverStartALineOfTheirOwn)
{
    // A redirect target and a cookie as a hostile server can make them (a head line
    // ends at LF, so a bare CR can stay inside a value).
    const std::string url = "http://h/a\rX-Injected: 1\n.txt";
    RequestSettings settings;
    settings.cookie = "id=1\rX-Injected: 2";
    const std::string text = buildRequestHead("GET", url, splitUrl(url), settings, nullptr).text();
    EXPECT_TRUE(text.starts_with("GET /a%0DX-Injected:+1%0A.txt HTTP/1.0\r\n")) << text;
    EXPECT_NE(text.find("\r\nCookie: id=1X-Injected: 2\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\nX-Injected"), std::string::npos);
}

// The credentials are the proxy's, only while "Use Authentication" is on: a server reached
// directly (no proxy set, though "Use Proxy" may be ticked) never sees them. A tunnel's
// CONNECT follows the same rule.
TEST(RequestHead, ProxyCredentialsGoAsBase64OnlyToAProxyThatWantsThem)
{
    struct Case {
        const char* proxy;
        bool authentication;
        const char* password;
        bool sent;
    };
    for (const Case& c : {Case{"proxy.lan", true, "open sesame", true}, Case{"", true, "open sesame", false},
             Case{"proxy.lan", true, "", false}, Case{"proxy.lan", false, "open sesame", false}}) {
        SCOPED_TRACE(std::string(c.proxy) + "|" + c.password + "|" + (c.authentication ? "on" : "off"));
        RequestSettings settings;
        settings.proxy = c.proxy;
        settings.proxyAuthentication = c.authentication;
        settings.proxyUserId = "Aladdin";
        settings.proxyPassword = c.password;
        const UrlParts parts = splitUrl("http://h/a b.txt");
        const auto lines = buildRequestHead("HEAD", "http://h/a b.txt", parts, settings, nullptr).lines();
        EXPECT_EQ(lines.front(), *c.proxy ? "HEAD http://h/a+b.txt HTTP/1.0" : "HEAD /a+b.txt HTTP/1.0");
        const auto connect = buildConnectHead(parts, settings).lines();
        for (const auto& head : {lines, connect}) {
            const auto found = std::find_if(
                head.begin(), head.end(), [](const std::string& l) { return l.starts_with("Proxy-Authorization"); });
            EXPECT_EQ(found != head.end() ? *found : "",
                c.sent ? "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==" : "");
        }
    }
}

TEST(ResponseHead, StatusIsTheNumberBetweenTheFirstTwoBlanks)
{
    EXPECT_EQ(statusOfLine("HTTP/1.0 200 OK\r\n"), 200);
    EXPECT_EQ(statusOfLine("HTTP/1.1 404 Not Found\n"), 404);
    EXPECT_EQ(statusOfLine("HTTP/1.0 302\r\n"), 302);
    EXPECT_EQ(statusOfLine("HTTP/1.0 302\t \n"), 302);
    EXPECT_EQ(statusOfLine("HTTP/1.0 2x0 OK\r\n"), 0);
    EXPECT_EQ(statusOfLine("HTTP/1.0\r\n"), 0);
    EXPECT_EQ(statusOfLine("HTTP/1.0  200 OK\r\n"), 0);
    EXPECT_EQ(statusOfLine("HTTP/1.0 99999999999 OK\r\n"), 0);
}

// A field is its name in any case, ":", optional blanks and tabs, and its value up to
// optional blanks and tabs before the line end (LF, or CR LF); only one plain length counts.
TEST(ResponseHead, FieldValuesAreTakenWholeAndOnlyOnePlainLengthIsTrusted)
{
    struct Case {
        std::vector<std::string> lines;
        std::string cookie = {};
        std::string location = {};
        std::int64_t length = -1;
        bool lengthMalformed = false;
        bool malformed = false; // a blank or tab between a field's name and its colon: no HTTP
    };
    const Case cases[] = {
        {{"Set-Cookie: id=abc; path=/\r\n"}, "id=abc"},
        {{"SET-COOKIE: sess=9 ; HttpOnly\r\n"}, "sess=9"},
        {{"Set-Cookie: SID=abc123\n"}, "SID=abc123"},
        {{"set-cookie:\tSID=abc123 \t\r\n"}, "SID=abc123"},
        {{"Set-Cookie:SID=abc123"}, "SID=abc123"},
        {{"Set-Cookie: \r\n"}},
        {{"Location: home.pl\n"}, "", "home.pl"},
        {{"location:\t/top/a b.html  \r\n"}, "", "/top/a b.html"},
        {{"Location: " + std::string(300, 'a') + "\r\n"}, "", std::string(256, 'a')},
        {{"X-Set-Cookie: no=1\r\n"}},
        {{" Location: folded.pl\r\n"}},
        {{"Content-Length:60000\r\n"}, "", "", 60000},
        {{"Content-Length:\t60000\n"}, "", "", 60000},
        {{"content-length:  7 \t\n"}, "", "", 7},
        {{"Content-Length: 0\r\n"}, "", "", 0},
        {{"Content-Length: 9223372036854775807\r\n"}, "", "", 9223372036854775807},
        {{"Content-Length: none\r\n"}, "", "", -1, true},
        {{"Content-Length: -5\r\n"}, "", "", -1, true},
        {{"Content-Length: 12abc\r\n"}, "", "", -1, true},
        {{"Content-Length: 1 2\r\n"}, "", "", -1, true},
        {{"Content-Length: \r\n"}, "", "", -1, true},
        {{"Content-Length: 9223372036854775808\r\n"}, "", "", -1, true},
        {{"Content-Length: 5\r\n", "Content-Length: 5\r\n"}, "", "", -1, true},
        {{"Content-Length: x\r\n", "Content-Length: 5\r\n"}, "", "", -1, true},
        {{"Content-Length : 5\r\n"}, "", "", -1, false, true},
        {{"Set-Cookie\t: a=1\n"}, "", "", -1, false, true},
        {{"X-Any  :\r\n"}, "", "", -1, false, true},
    };
    for (const Case& c : cases) {
        ResponseFields f;
        bool refused = false;
        try {
            for (const std::string& line : c.lines)
                readHeadLine(line, f);
        } catch (const MalformedResponse&) {
            refused = true;
        }
        EXPECT_EQ(f.cookie, c.cookie) << c.lines.back();
        EXPECT_EQ(f.location, c.location) << c.lines.back();
        EXPECT_EQ(f.contentLength, c.length) << c.lines.back();
        EXPECT_EQ(f.contentLengthMalformed, c.lengthMalformed) << c.lines.back();
        EXPECT_EQ(refused, c.malformed) << c.lines.back();
        EXPECT_FALSE(f.transferEncoded);
    }
    for (const char* line : {"transfer-encoding: chunked\r\n", "Transfer-Encoding:chunked\n"}) {
        ResponseFields chunked;
        readHeadLine(line, chunked);
        EXPECT_TRUE(chunked.transferEncoded) << line;
    }
}

TEST(ResponseHead, EmptyLineEndsTheHead)
{
    EXPECT_TRUE(endsHead("\r\n"));
    EXPECT_TRUE(endsHead("\n"));
    EXPECT_TRUE(endsHead(""));
    EXPECT_FALSE(endsHead(" \r\n"));
}

} // namespace
} // namespace qm
