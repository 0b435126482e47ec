// The proxy form's values without the form: port check, settings section, log block,
// hand-over to the exchange and the system proxy read from the environment.
#include "RecordingReporter.h"
#include "TempDir.h"

#include "platform/Errors.h"
#include "service/ProxySettings.h"

#include <gtest/gtest.h>

#include <map>

namespace qm {
namespace {

struct FakeEnvironment : Environment {
    std::map<std::string, std::string> values;
    std::optional<std::string> variable(const std::string& name) const override
    {
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
};

std::string convertErrorOf(const std::string& port)
{
    try {
        ProxyPortNumber(port);
    } catch (const ConvertError& e) {
        return e.what();
    }
    return {};
}

TEST(ProxyPort, OnlyWholeNumbersThatArePorts)
{
    EXPECT_EQ(ProxyPortNumber("0"), 0);
    EXPECT_EQ(ProxyPortNumber("08080"), 8080) << "the form's leading zero after emptying the field";
    EXPECT_EQ(ProxyPortNumber("65535"), 65535);
    EXPECT_EQ(convertErrorOf("65536"), "'65536' is not a valid integer value") << "no wrap-around to port 0";
    EXPECT_EQ(convertErrorOf("4294967297"), "'4294967297' is not a valid integer value");
    for (const char* bad : {"", "-1", "80a", " 80", "0x50", "+80"})
        EXPECT_EQ(convertErrorOf(bad), "'" + std::string(bad) + "' is not a valid integer value") << bad;
}

TEST(ProxySettingsFile, RetainDecidesWhetherCredentialsAreStored)
{
    test::TempDir dir;
    SettingsFile settings(dir.file("q.ini"));
    ProxyValues values{true, "proxy.lan", "3128", true, "ann", "s3cret", false};
    WriteProxySettings(settings, values);
    EXPECT_EQ(test::readFile(settings.path()),
        "[Proxy Initialization]\nUse Proxy=1\nProxy Server=proxy.lan\nProxy Port=3128\nProxy Authentication=1\n"
        "Proxy UserID=\nProxy Password=\nRetain Proxy Info=0\n");

    values.retainAuthentication = true;
    WriteProxySettings(settings, values);
    const ProxyValues back = ReadProxySettings(SettingsFile(settings.path()));
    EXPECT_EQ(back.server, "proxy.lan");
    EXPECT_EQ(back.port, "3128");
    EXPECT_EQ(back.userId, "ann");
    EXPECT_EQ(back.password, "s3cret");
    EXPECT_TRUE(back.useProxy && back.useAuthentication && back.retainAuthentication);

    // A bad port stops the path there; the keys before it are already written.
    test::TempDir other;
    SettingsFile partial(other.file("q.ini"));
    EXPECT_THROW(WriteProxySettings(partial, {true, "h", "80x", false, "", "", false}), ConvertError);
    EXPECT_EQ(test::readFile(partial.path()), "[Proxy Initialization]\nUse Proxy=1\nProxy Server=h\n");

    const ProxyValues defaults = ReadProxySettings(SettingsFile(other.file("missing.ini")));
    EXPECT_EQ(defaults.port, "0");
    EXPECT_FALSE(defaults.useProxy);
}

TEST(ProxyState, LoggedWithOneStarPerCharacter)
{
    test::RecordingReporter reporter(true);
    LogProxyState(reporter, "Updated proxy inputs", {true, "p", "8080", true, "bob", "abcd", false});
    const std::vector<std::string> expected
        = {"Updated proxy inputs", "  Use proxy", "  Proxy = p", "  Proxy port = 8080", "  Use proxy authentication",
            "  Proxy UserID = ***", "  Proxy Password = ****", "  Do not retain proxy authentication"};
    EXPECT_EQ(reporter.logLines, expected);

    EXPECT_EQ(ProxyStateBlock({})[0], "  Do not use proxy");
    test::RecordingReporter quiet(false);
    LogProxyState(quiet, "Initial proxy inputs", {});
    EXPECT_TRUE(quiet.logLines.empty());
}

TEST(ProxyServerList, OneOrSeveralEntries)
{
    auto parsed = [](std::string_view value) {
        const auto entry = ParseProxyServerList(value);
        return entry ? entry->server + "|" + entry->port : std::string("none");
    };
    EXPECT_EQ(parsed("proxy.lan:8080"), "proxy.lan|8080");
    EXPECT_EQ(parsed("ftp=a:21;http=b:3128"), "b|3128");
    EXPECT_EQ(parsed("http=b:3128"), "b|3128");
    EXPECT_EQ(parsed("http=a:1;ftp=c:2;http=b:3128"), "b|3128") << "the last http entry wins";
    EXPECT_EQ(parsed("proxy.lan"), "proxy.lan|") << "no port: the form turns it into 0";
    EXPECT_EQ(parsed("ftp=a:21;https=b:443"), "none");
}

TEST(SystemProxy, FromTheEnvironment)
{
    FakeEnvironment env;
    EXPECT_EQ(SystemProxyFromEnvironment(env).status, kNoSystemProxy);

    env.values["HTTP_PROXY"] = "upper:1";
    EXPECT_EQ(SystemProxyFromEnvironment(env).entry->server, "upper");
    env.values["http_proxy"] = "  ";
    const SystemProxy disabled = SystemProxyFromEnvironment(env);
    EXPECT_EQ(disabled.status, kSystemProxyDisabled) << "the lower-case variable comes first";
    EXPECT_FALSE(disabled.entry);

    // The user part ends at the last "@" before the host, so a password may hold an
    // unescaped one; "-" stands for a part the value does not carry.
    struct Case {
        const char* value;
        const char* server;
        const char* port;
        const char* user;
        const char* password;
    };
    for (const Case& c : {Case{"http://ann%40corp:p%3Aw@proxy.lan:3128/", "proxy.lan", "3128", "ann@corp", "p:w"},
             Case{"http://u:p@ss@host:3128", "host", "3128", "u", "p@ss"},
             Case{"proxy.lan:8080", "proxy.lan", "8080", "-", "-"},
             Case{"http://ann@proxy.lan", "proxy.lan", "", "ann", "-"}}) {
        SCOPED_TRACE(c.value);
        env.values["http_proxy"] = c.value;
        const SystemProxy found = SystemProxyFromEnvironment(env);
        EXPECT_TRUE(found.status.empty());
        ASSERT_TRUE(found.entry);
        EXPECT_EQ(found.entry->server, c.server);
        EXPECT_EQ(found.entry->port, c.port);
        EXPECT_EQ(found.userId.value_or("-"), c.user);
        EXPECT_EQ(found.password.value_or("-"), c.password);
    }
}

} // namespace
} // namespace qm
