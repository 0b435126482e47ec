// The proxy form: its settings, enabling rules, questions, the system proxy, and what
// it hands to the exchange.
#include "app/TfrmProxy.h"

#include "LoopbackServer.h"
#include "RecordingReporter.h"
#include "WindowServices.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <map>

using namespace qm;
using qm::test::readFile;
using qm::test::writeFile;

namespace {

struct FakeEnvironment : Environment {
    std::map<std::string, std::string> values;
    std::optional<std::string> variable(const std::string& name) const override
    {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

class ProxyFormTest : public test::WindowTest {
protected:
    std::unique_ptr<TfrmProxy> create(HttpExchange& exchange)
    {
        auto form = std::make_unique<TfrmProxy>(ProxyFormServices{&prompts, &reporter, &exchange, &environment, ini()});
        form->FormCreate();
        return form;
    }
    std::unique_ptr<TfrmProxy> create() { return create(http); }

    // Presses "Close" whenever the form is up, until stopped.
    void closeWhenShown(TfrmProxy& form)
    {
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, &form, [&form] {
            if (form.isVisible())
                form.btnClose->click();
        });
        closer.start();
    }

    test::RecordingReporter reporter{true};
    HttpExchange http;
    FakeEnvironment environment;
    QTimer closer;
};

TEST_F(ProxyFormTest, SavedProxyIsLoadedLoggedAndAppliedAtCreation)
{
    writeFile(ini(),
        "[Proxy Initialization]\nAuto Check Proxy=1\nUse Proxy=1\nProxy Server=proxy.lan\nProxy Port=3128\n"
        "Proxy Authentication=1\nProxy UserID=ann\nProxy Password=abcd\nRetain Proxy Info=1\nProxy Authenticate=0\n");
    auto form = create();
    EXPECT_EQ(readFile(ini()).find("Authenticate"), std::string::npos);
    EXPECT_EQ(readFile(ini()).find("Auto Check"), std::string::npos);
    EXPECT_TRUE(form->cbUseProxy->isChecked());
    EXPECT_EQ(form->leProxyPort->text(), QStringLiteral("3128"));
    EXPECT_TRUE(form->leProxyUserID->isEnabled());
    EXPECT_FALSE(form->credentialsMissing());
    EXPECT_EQ(http.Proxy, "proxy.lan");
    EXPECT_EQ(http.ProxyPort, 3128);
    EXPECT_EQ(http.ProxyUserId, "ann");
    EXPECT_EQ(http.ProxyPassword, "abcd");

    const std::vector<std::string> logged(reporter.logLines.end() - 8, reporter.logLines.end());
    EXPECT_EQ(logged.front(), "Initial proxy inputs");
    EXPECT_EQ(logged[5], "  Proxy UserID = ***");
    EXPECT_EQ(logged[6], "  Proxy Password = ****");
    EXPECT_TRUE(prompts.shown.empty());

    // Not in use: the values stand in disabled fields and the exchange goes direct.
    writeFile(ini(), "[Proxy Initialization]\nUse Proxy=0\nProxy Server=proxy.lan\nProxy Port=3128\n");
    HttpExchange direct;
    auto unused = create(direct);
    EXPECT_EQ(unused->leProxyServer->text(), QStringLiteral("proxy.lan"));
    EXPECT_FALSE(unused->leProxyServer->isEnabled());
    EXPECT_TRUE(direct.Proxy.empty());
    EXPECT_EQ(direct.ProxyPort, 8080);
}

TEST_F(ProxyFormTest, UntickingUseProxyClearsEverything)
{
    writeFile(ini(),
        "[Proxy Initialization]\nUse Proxy=1\nProxy Server=p\nProxy Port=81\nProxy Authentication=1\n"
        "Proxy UserID=u\nProxy Password=pw\nRetain Proxy Info=1\n");
    auto form = create();
    form->show();
    EXPECT_FALSE(form->ProxySettingsChanged) << "showing the form clears the flag";
    EXPECT_EQ(form->statusText(), "Ready");

    form->cbUseProxy->click();
    EXPECT_TRUE(form->ProxySettingsChanged);
    const ProxyValues v = form->values();
    EXPECT_TRUE(!v.useProxy && v.server.empty() && v.port == "0" && !v.useAuthentication && v.userId.empty()
        && v.password.empty() && !v.retainAuthentication);
    for (QWidget* field : std::initializer_list<QWidget*>{form->btnAutoCheck, form->leProxyServer, form->leProxyPort,
             form->cbUseAuthentication, form->leProxyUserID, form->leProxyPassword, form->cbRetainAuth})
        EXPECT_FALSE(field->isEnabled());

    prompts.answer(false);
    form->btnClose->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Proxy settings have been changed.\nDo you want to save them?");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(http.Proxy.empty());
    EXPECT_EQ(http.ProxyPort, 0);
    EXPECT_TRUE(http.ProxyPassword.empty());
    EXPECT_NE(readFile(ini()).find("Proxy Server=p\n"), std::string::npos) << "No saves nothing";
}

TEST_F(ProxyFormTest, CaptionsAreGreyedWithTheirFields)
{
    auto form = create();
    const struct {
        bool proxy;
        bool authentication;
    } ticks[] = {{false, false}, {true, false}, {true, true}, {false, false}};
    for (const auto& tick : ticks) {
        if (form->cbUseProxy->isChecked() != tick.proxy)
            form->cbUseProxy->click();
        if (form->cbUseAuthentication->isChecked() != tick.authentication)
            form->cbUseAuthentication->click();
        std::map<std::string, bool> enabled;
        for (const QLabel* caption : form->findChildren<QLabel*>())
            if (caption->buddy())
                enabled[caption->text().toStdString()] = caption->isEnabled();
        EXPECT_EQ(enabled,
            (std::map<std::string, bool>{{"Proxy Server", tick.proxy}, {"Proxy Port", tick.proxy},
                {"Proxy UserID", tick.authentication}, {"Proxy Password", tick.authentication}}))
            << "Use Proxy " << tick.proxy << ", Use Authentication " << tick.authentication;
    }
}

TEST_F(ProxyFormTest, PortIsNeverEmptyAndMustBeAPort)
{
    auto form = create();
    form->cbUseProxy->click();
    form->leProxyServer->setText(QStringLiteral("proxy.lan"));
    form->leProxyPort->clear();
    EXPECT_EQ(form->leProxyPort->text(), QStringLiteral("0"));

    form->leProxyPort->setText(QStringLiteral("70000"));
    form->btnSave->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "error");
    EXPECT_EQ(prompts.shown[0].text, "'70000' is not a valid integer value");
    EXPECT_EQ(readFile(ini()).find("Proxy Port"), std::string::npos);

    // "Close" applies the server, stops at the port and leaves the form up.
    form->show();
    form->btnClose->click();
    EXPECT_EQ(prompts.shown.back().text, "'70000' is not a valid integer value");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(http.Proxy, "proxy.lan");
    EXPECT_EQ(http.ProxyPort, 8080);
}

TEST_F(ProxyFormTest, WithoutRetainTheNextStartAsksForCredentials)
{
    {
        auto form = create();
        form->cbUseProxy->click();
        form->leProxyServer->setText(QStringLiteral("p"));
        form->cbUseAuthentication->click();
        form->leProxyUserID->setText(QStringLiteral("ann"));
        form->leProxyPassword->setText(QStringLiteral("pw"));
        form->btnSave->click();
        EXPECT_FALSE(form->ProxySettingsChanged);
        EXPECT_FALSE(form->credentialsMissing());
    }
    struct stat info { };
    ASSERT_EQ(::stat(ini().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(ini()).find("Proxy UserID=\nProxy Password=\n"), std::string::npos);

    auto window = start();
    auto form = create();
    window->setProxyDialog(form.get());
    EXPECT_TRUE(form->credentialsMissing());
    closeWhenShown(*form);
    prompts.answer(true); // go on without credentials
    window->FormActivate();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "warningYesNo");
}

TEST_F(ProxyFormTest, MissingCredentialsAnsweredNoShowTheFormAgain)
{
    auto window = start();
    auto form = create();
    window->setProxyDialog(form.get());
    int shown = 0;
    QObject::connect(&closer, &QTimer::timeout, form.get(), [&] {
        if (!form->isVisible())
            return;
        if (++shown == 1) {
            form->cbUseProxy->click();
            form->cbUseAuthentication->click();
            form->leProxyUserID->setText(QStringLiteral("ann"));
            prompts.answer(false); // do not save
            prompts.answer(false); // do not go on without a password
        } else {
            prompts.answer(true);
        }
        form->btnClose->click();
    });
    closer.start(5);
    window->mProxyClick();
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(prompts.shown.size(), 3u);
    EXPECT_EQ(prompts.shown[0].kind, "confirm");
    EXPECT_EQ(prompts.shown[1].text, "Proxy username and password required but not set. Continue?");
    EXPECT_EQ(prompts.shown[2].kind, "warningYesNo") << "no save question: showing again cleared the flag";

    // Accepted without a password: the next activation shows it once more.
    window->FormActivate();
    EXPECT_EQ(shown, 3);
}

TEST_F(ProxyFormTest, AutoCheckTakesTheProxyFromTheEnvironment)
{
    auto form = create();
    form->cbUseProxy->click();
    form->show();
    form->btnAutoCheck->click();
    EXPECT_EQ(form->statusText(), "No proxy found in registry");
    environment.values["HTTP_PROXY"] = "";
    form->btnAutoCheck->click();
    EXPECT_EQ(form->statusText(), "Proxy not enabled in registry");
    EXPECT_FALSE(form->ProxySettingsChanged);

    environment.values["http_proxy"] = "http://ann:s%40fe@proxy.lan:3128/";
    form->btnAutoCheck->click();
    EXPECT_TRUE(form->ProxySettingsChanged);
    const ProxyValues v = form->values();
    EXPECT_EQ(v.server, "proxy.lan");
    EXPECT_EQ(v.port, "3128");
    EXPECT_EQ(v.userId, "ann");
    EXPECT_EQ(v.password, "s@fe");

    environment.values["http_proxy"] = "c";
    form->btnAutoCheck->click();
    EXPECT_EQ(form->values().port, "0");
    EXPECT_EQ(form->values().userId, "ann") << "a value without credentials leaves them";
}

TEST_F(ProxyFormTest, ClosedValuesReachTheRequestHead)
{
    test::LoopbackServer proxy;
    proxy.enqueue(test::LoopbackServer::Reply::ok("x"));
    auto form = create();
    form->show();
    form->cbUseProxy->click();
    form->leProxyServer->setText(QStringLiteral("127.0.0.1"));
    form->leProxyPort->setText(QString::number(proxy.port()));
    form->cbUseAuthentication->click();
    form->leProxyUserID->setText(QStringLiteral("ann"));
    form->leProxyPassword->setText(QStringLiteral("pw"));
    prompts.answer(false);
    form->btnClose->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);

    http.Get("http://www.skarvelin.example/perl/dl.pl?ID=1");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET http://www.skarvelin.example/perl/dl.pl?ID=1 HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(requests[0].find("\r\nProxy-Authorization: Basic YW5uOnB3\r\n"), std::string::npos);
    const std::vector<std::string> tail(reporter.logLines.end() - 8, reporter.logLines.end());
    EXPECT_EQ(tail.front(), "Updated proxy inputs");

    // With "Use Authentication" off the credentials still stand in the form, but go nowhere.
    form->show();
    form->cbUseAuthentication->click();
    prompts.answer(false);
    form->btnClose->click();
    proxy.enqueue(test::LoopbackServer::Reply::ok("x"));
    http.Get("http://www.skarvelin.example/perl/dl.pl?ID=1");
    EXPECT_EQ(proxy.requests().back().find("Proxy-Authorization"), std::string::npos) << "the first carried them";
}

TEST_F(ProxyFormTest, CloseBoxAppliesNothing)
{
    auto form = create();
    form->show();
    form->cbUseProxy->click();
    form->leProxyServer->setText(QStringLiteral("p"));
    form->reject();
    EXPECT_TRUE(http.Proxy.empty());
    EXPECT_TRUE(form->ProxySettingsChanged) << "kept until the form is next shown";
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ProxyFormTest, TabOrder)
{
    auto form = create();
    const std::vector<QWidget*> expected{form->cbUseProxy, form->btnAutoCheck, form->leProxyServer, form->leProxyPort,
        form->cbUseAuthentication, form->leProxyUserID, form->leProxyPassword, form->cbRetainAuth, form->btnSave,
        form->btnClose, form->btnClearSettings, form->StatusBar};
    std::vector<QWidget*> order;
    QWidget* w = form->cbUseProxy;
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end())
            order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != form->cbUseProxy);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Proxy Server Configuration"));
}

} // namespace
