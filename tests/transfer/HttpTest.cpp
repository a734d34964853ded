/*
 * Exercises the transfer layer's HTTP helpers and its local file naming through table-driven
 * GoogleTest cases. Pure functions such as proxy choice, name sanitising, case folding,
 * control-character detection and the curl write callbacks are checked against literal inputs and
 * expected outputs. The TEST_F cases run real requests against local CatalogueServer instances
 * through TransferFixture. Deployment limits are read through CurrentDeployment and replaced for
 * one scope by ScopedDeployment, which the certificate test relies on. Proxy cases set the user
 * setting through standin::win before making a request, so that UserProxy and HttpGetToString pick
 * it up.
 */
#include "TransferFixture.hpp"

#include "transfer/Http.hpp"
#include "transfer/LocalNames.hpp"

#include <cstdlib>
#include <sstream>

namespace tarvel::testing {
namespace {

TEST(ProxyChoice, Table)
{
    struct Case {
        const wchar_t* windows;
        const char* proxy;
    } cases[] = {
        {L"proxy:3128", "proxy:3128"},
        {L"http=p1:8080;https=p2:8443", "p1:8080"},
        {L"https=p2:8443", ""},
        {L"socks=s:1080 http://p3:80", "p3:80"},
        {L"https://p4:443", ""},
        {L"", ""},
        {L" ;\t\r\n ", ""},
        {L"HTTP=p5:1", ""},
        {L"ftp=f:21;http=p6:2", "p6:2"},
        {L"http=http://p7:3", "p7:3"},
        {L"http=https://p8:4 p9:5", "p9:5"},
        {L"pr\u00F6xy:1", ""},
    };
    // Wide input is converted to UTF-8 only so that the failure message can print it.
    for (const auto& c : cases)
        EXPECT_EQ(ChooseProxy(c.windows), c.proxy) << ostrel::WStringToUtf8(c.windows);
}

// 1023 characters pass through unchanged and 1024 give "". Text at or above that length is refused
// outright instead of being cut.
TEST(ProxyChoice, ALongProxyTextIsRefusedNotOverrun)
{
    EXPECT_EQ(ChooseProxy(std::wstring(1023, L'a')), std::string(1023, 'a'));
    EXPECT_EQ(ChooseProxy(std::wstring(1024, L'a')), "");
    // The limit also applies to the value of a keyed entry, not only to a bare one.
    EXPECT_EQ(ChooseProxy(L"http=" + std::wstring(5000, L'b')), "");
}

// UserProxy feeds the user's setting through the same choice as ChooseProxy. It yields "" when the
// query fails or no proxy is set. The live global block count must end where it began, so the
// strings the query hands back are freed on every one of these paths.
TEST(ProxyChoice, UserSettingIsReadAndItsStringsReleased)
{
    const long long before = standin::win::LiveGlobalBlocks();
    standin::win::SetUserProxy("http=p1:8080;https=p2:8443");
    standin::win::SetUserProxyBypass("<local>");
    EXPECT_EQ(UserProxy(), "p1:8080");
    standin::win::FailUserProxyQuery(true);
    EXPECT_EQ(UserProxy(), "");
    standin::win::FailUserProxyQuery(false);
    standin::win::SetUserProxy(std::nullopt);
    EXPECT_EQ(UserProxy(), "");
    EXPECT_EQ(standin::win::LiveGlobalBlocks(), before);
}

// The last path segment, split on '/' or '\', becomes the name; '?' and reserved characters become
// '_'. An empty segment, "." or ".." becomes "artifact". Invalid UTF-8 bytes become '_' while
// valid multibyte text is kept, device names get a leading '_', and trailing dots and blanks turn
// into '_'.
TEST(LocalNames, UnsafeNamesAreMadeSafeAndSafeOnesKept)
{
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/a/model.xml", "model.xml"},
        {"http://h/a\\b\\data.zip", "data.zip"},
        {"http://h/get?file=x.xml", "get_file=x.xml"},
        {"http://h/a/", "artifact"},
        {"http://h/a/..", "artifact"},
        {"http://h/a/.", "artifact"},
        {"http://h/a/x:y*z|w\"<>", "x_y_z_w___"},
        {"http://h/a/caf\xC3\xA9.xml", "caf\xC3\xA9.xml"},
        {"http://h/a/bad\xFF.xml", "bad_.xml"},
        {"http://h/a/tab\there", "tab_here"},
        {"http://h/a/..x", "..x"},
        // What the host's file system takes as a device, or without its last dots
        // and blanks, is another name there.
        {"http://h/a/COM1", "_COM1"},
        {"http://h/a/nul.xml", "_nul.xml"},
        {"http://h/a/Lpt9.png", "_Lpt9.png"},
        {"http://h/a/aux.tar.gz", "_aux.tar.gz"},
        {"http://h/a/con .txt", "_con .txt"},
        {"http://h/a/CONOUT$", "_CONOUT$"},
        {"http://h/a/com\xC2\xB9.xml", "_com\xC2\xB9.xml"},
        {"http://h/a/model.xml.", "model.xml_"},
        {"http://h/a/model.xml ", "model.xml_"},
        {"http://h/a/model. .", "model___"},
        {"http://h/a/...", "___"},
        {"http://h/a/COM0", "_COM0"},
        {"http://h/a/lpt0", "_lpt0"},
        {"http://h/a/Com0.txt", "_Com0.txt"},
        {"http://h/a/LPT0.tar.gz", "_LPT0.tar.gz"},
        {"http://h/a/COM10.xml", "COM10.xml"},
        {"http://h/a/CONSOLE.xml", "CONSOLE.xml"},
        {"http://h/a/nul_.xml", "nul_.xml"},
        // A short name's shape stands for another file on a volume that keeps short
        // names: its "~" goes. Also without anything in front, so that a name a later
        // step prefixes ("0~1.png") cannot have it either, and before any dot.
        {"http://h/a/VERYLO~1.XML", "VERYLO_1.XML"},
        {"http://h/a/zavide~1.png", "zavide_1.png"},
        {"http://h/a/DATA~12", "DATA_12"},
        {"http://h/a/~1", "_1"},
        {"http://h/a/~1.png", "_1.png"},
        {"http://h/a/a~1.tar.gz", "a_1.tar.gz"},
        {"http://h/a/v1.2~3.txt", "v1.2_3.txt"},
        {"http://h/a/a~~1.xml", "a~_1.xml"},
        {"http://h/a/a~1~2", "a~1_2"},
        {"http://h/a/COM~1", "COM_1"},
        {"http://h/a/a~1.", "a~1_"},
        // Look-alikes: no digits, or more after them.
        {"http://h/a/a~b.png", "a~b.png"},
        {"http://h/a/x~.png", "x~.png"},
        {"http://h/a/~", "~"},
        {"http://h/a/a~1b.xml", "a~1b.xml"},
        {"http://h/a/a~1_2.xml", "a~1_2.xml"},
        {"http://h/a/a~Ù¡.xml", "a~Ù¡.xml"},  // an Arabic-Indic digit
    };
    // The second check demands that every expected name is a fixed point of MakeSafeFileName, so
    // sanitising twice changes nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(LocalNameFromUrl(c.url), c.name) << c.url;
        // Safe names stay as they are.
        EXPECT_EQ(MakeSafeFileName(c.name), c.name) << c.url;
    }

    // The shape is '~' followed by ASCII digits that end the name or stand before a dot. "a~1_"
    // and "a~1b" lack it, as do a bare "~" and "".
    for (const char* shape : {"VERYLO~1.XML", "a~12", "~1", "x.a~1", "v1.2~3.txt"})
        EXPECT_TRUE(HasShortNameShape(shape)) << shape;
    for (const char* other : {"a~b.png", "x~.png", "~", "a~1b", "a~1_.xml", "VERYLO_1.XML", ""})
        EXPECT_FALSE(HasShortNameShape(other)) << other;

    // used collects every name handed out, and clashes are found case-insensitively, so "DATA.zip"
    // clashes with "data.zip". A suffix _N starts at 2 and goes before the extension. The third
    // "data.zip" gets _3 because data_2 is already taken, and a name without an extension gets the
    // suffix at its end.
    std::set<std::string> used;
    EXPECT_EQ(MakeUniqueName("data.zip", used), "data.zip");
    EXPECT_EQ(MakeUniqueName("DATA.zip", used), "DATA_2.zip");
    EXPECT_EQ(MakeUniqueName("data.zip", used), "data_3.zip");
    EXPECT_EQ(MakeUniqueName("model", used), "model");
    EXPECT_EQ(MakeUniqueName("model", used), "model_2");
}

// The host's file system compares names through the simple upper-case mapping of
// each UTF-16 unit: names that differ only so are one file there, others are not.
TEST(LocalNames, NamesAreOneWhereTheHostsFileSystemTakesThemAsOne)
{
    struct Case {
        const char* first;
        const char* second;
        bool one;
    } cases[] = {
        {"model.xml", "MODEL.XML", true},
        {"\xC3\x84.xml", "\xC3\xA4.xml", true},                  // Ä, ä
        {"\xC3\xBF", "\xC5\xB8", true},                          // ÿ, Ÿ
        {"\xCF\x83", "\xCF\x82", true},                          // σ, final ς
        {"\xD0\x96", "\xD0\xB6", true},                          // Ж, ж
        {"\xE1\xBA\x9E", "\xC3\x9F", false},                    // ẞ, ß: ß has no simple upper case
        {"\xC3\x9F", "SS", false},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},      // beyond U+FFFF: units as they are
        {"e\xCC\x81", "\xC3\xA9", false},                         // no normalisation
        {"model.xml", "model.xml_", false},
    };
    // Each pair is checked twice: FoldedName equality must match the expectation, and
    // MakeUniqueName must rename the second name exactly when the two fold alike. A fresh set per
    // case keeps the pairs from interfering.
    for (const auto& c : cases) {
        EXPECT_EQ(FoldedName(c.first) == FoldedName(c.second), c.one) << c.first << " " << c.second;
        std::set<std::string> used;
        MakeUniqueName(c.first, used);
        EXPECT_EQ(MakeUniqueName(c.second, used) != c.second, c.one) << c.first << " " << c.second;
    }
    // Bytes that are no UTF-8 are their own key.
    EXPECT_EQ(FoldedName("a\xFF"), "a\xFF");
}

// C0 (NUL among them), DEL and C1 are control characters; their neighbours, escaped
// forms and the other breaks of a line are not this rule's.
TEST(ControlCharacters, WhatAnAddressMayNotHold)
{
    // Only C0, DEL and well-formed two-byte encodings of U+0080 to U+009F count. A lone lead byte
    // "\xC2" or a lone "\x85" is not one, and neither is a percent-escaped NUL.
    const std::pair<std::string, bool> cases[] = {
        {"http://h/a.xml", false},
        {std::string("http://h/a.xml\0b.xml", 20), true},
        {std::string("\0", 1), true},
        {"http://h/a\tb", true},
        {"http://h/a\x1F", true},
        {"http://h/a\x7F", true},
        {"http://h/a\xC2\x80", true},
        {"http://h/a\xC2\x85", true},
        {"http://h/a\xC2\x9F", true},
        {"http://h/a%00b", false},
        {"http://h/a b", false},
        {"http://h/a~", false},
        {"http://h/a\xC2\xA0", false},
        {"http://h/a\xC3\x85", false},
        {"http://h/a\xE2\x80\xA8", false},
        {"http://h/a\xC2", false},
        {"http://h/a\x85", false},
    };
    for (const auto& [url, holds] : cases)
        EXPECT_EQ(HoldsControlCharacter(url), holds) << ::testing::PrintToString(url);
    // No handle is made for one, whole or up to a NUL.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* handle = nullptr;
    // The std::string overload sees the whole URL, NUL included, and refuses it, leaving handle
    // null.
    EXPECT_FALSE(CreateCurlHandle(handle, errorBuffer, std::string("http://127.0.0.1/a\0b", 20)));
    EXPECT_EQ(handle, nullptr);
    // The literal is split so that the hex escape stops at 0x1B instead of also taking the 'b'.
    EXPECT_FALSE(CreateCurlHandle(handle, errorBuffer, "http://127.0.0.1/a\x1B" "b"));
    EXPECT_EQ(handle, nullptr);
    // On success the caller owns the handle and must release it with curl_easy_cleanup.
    ASSERT_TRUE(CreateCurlHandle(handle, errorBuffer, std::string("http://127.0.0.1/a")));
    curl_easy_cleanup(handle);
}

// Both callbacks follow curl's contract of returning the number of bytes taken, size times nmemb.
// Returning 0 on a null target or a failed stream makes curl end the transfer.
TEST(WriteCallbacks, NullTargetsAndFailedStreamsEndTheTransfer)
{
    char data[] = "abcdef";
    std::string body;
    // Successive calls append to the buffer, so the two halves of "abcdef" join up.
    EXPECT_EQ(CurlWriteToBuffer(data, 1, 3, &body), 3u);
    EXPECT_EQ(CurlWriteToBuffer(data + 3, 1, 3, &body), 3u);
    EXPECT_EQ(body, "abcdef");
    EXPECT_EQ(CurlWriteToBuffer(data, 1, 3, nullptr), 0u);

    std::ostringstream good;
    // size 2 times nmemb 3 is 6 bytes, so the whole of "abcdef" is written and 6 is returned.
    EXPECT_EQ(CurlWriteToStream(data, 2, 3, static_cast<std::ostream*>(&good)), 6u);
    EXPECT_EQ(good.str(), "abcdef");
    EXPECT_EQ(CurlWriteToStream(data, 1, 3, nullptr), 0u);
    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    // A stream already in the bad state takes nothing, and 0 is reported.
    EXPECT_EQ(CurlWriteToStream(data, 1, 3, static_cast<std::ostream*>(&failed)), 0u);
}

using Http = TransferFixture;

// Any HTTP response counts as success, error statuses included, and its body replaces the old
// contents. Only a failed transfer returns false, and that clears the body.
TEST_F(Http, GetToStringKeepsErrorPagesAndSendsTheUserAgent)
{
    CatalogueServer server;
    server.AddFile("/a.json", "{\"x\":1}");
    server.AddStatus("/missing", 404, "<p>gone</p>");
    server.AddStatus("/broken", 500, "oops");
    std::string body = "stale";
    EXPECT_TRUE(HttpGetToString(server.Url("/a.json").c_str(), body));
    EXPECT_EQ(body, "{\"x\":1}");
    EXPECT_TRUE(HttpGetToString(server.Url("/missing").c_str(), body));
    EXPECT_EQ(body, "<p>gone</p>");
    EXPECT_TRUE(HttpGetToString(server.Url("/broken").c_str(), body));
    EXPECT_EQ(body, "oops");
    EXPECT_EQ(server.Requests().at(0).userAgent, "Tarvel ArchiCAD AddOn");

    body = "stale";
    // Nothing listens on this port, so the connection fails and "stale" is replaced with "".
    EXPECT_FALSE(HttpGetToString(("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x").c_str(), body));
    EXPECT_EQ(body, "");
}

// file, ftp, gopher, a scheme-less address and "" are all refused before any transfer. The body
// comes back empty every time.
TEST_F(Http, OnlyHttpAndHttpsAreSpoken)
{
    WriteFile(Temp().Path() / "secret.txt", "secret");
    const std::string fileUrl = "file://" + (Temp().Path() / "secret.txt").string();
    std::string body;
    for (const std::string& url : {fileUrl, std::string("ftp://127.0.0.1/x"), std::string("gopher://h/"),
                                   std::string("127.0.0.1/x"), std::string("")}) {
        EXPECT_FALSE(HttpGetToString(url.c_str(), body)) << url;
        EXPECT_EQ(body, "");
        // Starting from a non-null value shows that a refused handle is reset to nullptr, not left
        // as it was.
        CURL* handle = reinterpret_cast<CURL*>(1);
        char error[CURL_ERROR_SIZE];
        EXPECT_FALSE(CreateCurlHandle(handle, error, url.c_str()));
        EXPECT_EQ(handle, nullptr);
    }
    // The scheme match ignores case but must be exact, so "httpx" fails.
    EXPECT_TRUE(IsHttpUrl("HTTPS://x/"));
    EXPECT_FALSE(IsHttpUrl("httpx://x/"));
}

// 404 and an unknown path count as missing, while 500 and an empty 200 body count as existing. 200
// bodies "404" and "4 not yet" also count as missing. An unreachable port counts as existing, so
// only an answer that marks a file as absent makes it missing. A non-HTTP scheme is false.
TEST_F(Http, UrlExistsTable)
{
    CatalogueServer server;
    server.AddStatus("/404", 404, "page");
    server.AddStatus("/500", 500, "page");
    server.AddFile("/body404", "404");
    server.AddFile("/body4", "4 not yet");
    server.AddFile("/empty", "");
    server.AddFile("/ready", "ready");
    struct Case {
        std::string url;
        bool exists;
    } cases[] = {
        {server.Url("/404"), false},
        {server.Url("/unknown"), false},
        {server.Url("/500"), true},
        {server.Url("/body404"), false},
        {server.Url("/body4"), false},
        {server.Url("/empty"), true},
        {server.Url("/ready"), true},
        {"http://127.0.0.1:" + std::to_string(UnusedPort()) + "/", true},
        {"file:///etc/hostname", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlExists(c.url), c.exists) << c.url;
}

// Both the chain and the host name are verified. Trusting the test authority through
// Deployment.testTrustedAuthorities is enough for the matching host name but not for another one.
TEST_F(Http, ServerCertificatesAreVerified)
{
    // The handshakes must finish, slow as they are under the sanitizers.
    Deployment patient = TestDeployment();
    // Twenty seconds of connect time let the TLS handshakes finish, slow as they are under the
    // sanitizers.
    patient.connectTimeout = std::chrono::seconds(20);
    struct Case {
        const char* what;
        CatalogueServer::Kind kind;
        bool trustTheAuthority;
        CURLcode result;
    } cases[] = {
        {"self-signed", CatalogueServer::Kind::SelfSignedTls, false, CURLE_PEER_FAILED_VERIFICATION},
        {"test authority, not trusted", CatalogueServer::Kind::AuthorityTls, false, CURLE_PEER_FAILED_VERIFICATION},
        {"test authority, trusted", CatalogueServer::Kind::AuthorityTls, true, CURLE_OK},
        {"trusted authority, other host name", CatalogueServer::Kind::AuthorityTlsOtherName, true,
         CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const auto& c : cases) {
        CatalogueServer server(c.kind);
        server.AddFile("/a", "secret");
        Deployment deployment = patient;
        if (c.trustTheAuthority)
            deployment.testTrustedAuthorities = server.AuthorityPem();
        // The override holds only until scoped is destroyed at the end of each iteration, so cases
        // do not carry trust into one another.
        ScopedDeployment scoped(deployment);
        CURL* handle = nullptr;
        char error[CURL_ERROR_SIZE] = {};
        const std::string url = server.Url("/a");
        ASSERT_TRUE(CreateCurlHandle(handle, error, url.c_str())) << c.what;
        std::string body;
        // The manual handle gets the write callback set here so that curl_easy_perform's result
        // can be compared with HttpGetToString's.
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, CurlWriteToBuffer);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        EXPECT_EQ(curl_easy_perform(handle), c.result) << c.what << ": " << error;
        curl_easy_cleanup(handle);
        const bool ok = c.result == CURLE_OK;
        EXPECT_EQ(HttpGetToString(url.c_str(), body), ok) << c.what;
        EXPECT_EQ(body, ok ? "secret" : "") << c.what;
        // Two calls on success, one from the manual perform and one from HttpGetToString. Zero on
        // failure, because verification fails before any request reaches the server.
        EXPECT_EQ(server.CallCount("/a"), ok ? 2 : 0) << c.what;
    }
}

// The shifts are 4u << 20 = 4 MiB, 256u << 20 = 256 MiB and 1 << 30 = 1 GiB.
TEST(DeploymentLimits, ProductionValues)
{
    // What the add-on runs with when no test overrides it: a hanging server is given
    // up, a slow but moving download never is, and an archive is bounded generously.
    const Deployment production;
    EXPECT_EQ(production.connectTimeout, std::chrono::seconds(15));
    EXPECT_EQ(production.stallBytesPerSecond, 1);
    EXPECT_EQ(production.stallTime, std::chrono::seconds(30));
    EXPECT_EQ(production.maxTextBytes, 4u << 20);
    EXPECT_EQ(production.textTotalTime, std::chrono::seconds(20));
    EXPECT_EQ(production.probeTotalTime, std::chrono::seconds(20));
    EXPECT_EQ(production.maxPictureBytes, 4u << 20);
    EXPECT_EQ(production.pictureTotalTime, std::chrono::seconds(30));
    EXPECT_EQ(production.startUpBudget, std::chrono::seconds(30));
    EXPECT_EQ(production.semaphorePollPeriod, std::chrono::milliseconds(1111));
    EXPECT_EQ(production.maxZipEntries, 1000u);
    EXPECT_EQ(production.maxZipBytes, 256u << 20);
    EXPECT_EQ(production.maxArtifactsPerMessage, 64u);
    EXPECT_EQ(production.maxMessageBytes, std::uint64_t{1} << 30);
    EXPECT_EQ(production.testTrustedAuthorities, "");
    // Outside any ScopedDeployment, CurrentDeployment reports the production values.
    const Deployment current = CurrentDeployment();
    EXPECT_EQ(current.connectTimeout, production.connectTimeout);
    EXPECT_EQ(current.stallTime, production.stallTime);
    EXPECT_EQ(current.semaphorePollPeriod, production.semaphorePollPeriod);
    EXPECT_EQ(current.testTrustedAuthorities, "");
    {
        // The 10 ms poll period of TestDeployment is visible only inside this block; after it the
        // production 1111 ms is back.
        ScopedDeployment scoped(TestDeployment());
        EXPECT_EQ(CurrentDeployment().semaphorePollPeriod, std::chrono::milliseconds(10));
    }
    EXPECT_EQ(CurrentDeployment().semaphorePollPeriod, production.semaphorePollPeriod);
}

// For every redirect status the 3xx reply itself is the result. Its body is returned, saved by
// DownloadToTemp, and makes UrlExists true.
TEST_F(Http, RedirectsAreNotFollowed)
{
    CatalogueServer server;
    server.AddFile("/new.xml", "<target/>");
    for (int status : {301, 302, 303, 307, 308})
        server.AddRedirect("/old" + std::to_string(status) + ".xml", status, server.Url("/new.xml"));
    for (int status : {301, 302, 303, 307, 308}) {
        const std::string url = server.Url("/old" + std::to_string(status) + ".xml");
        std::string body;
        EXPECT_TRUE(HttpGetToString(url.c_str(), body)) << status;
        EXPECT_EQ(body, "<html><body>moved</body></html>") << status;
        EXPECT_TRUE(DownloadToTemp(url, "old.xml")) << status;
        EXPECT_EQ(ReadFile(TempFolder() / "old.xml"), "<html><body>moved</body></html>") << status;
        EXPECT_TRUE(UrlExists(url)) << status;
    }
    // The redirect target is never requested, which proves that no redirect was followed.
    EXPECT_EQ(server.CallCount("/new.xml"), 0);
}

// The socks entry is passed over and the http entry's host:port is used. The proxy sees the
// absolute origin URL, and the origin gets exactly one request through it.
TEST_F(Http, TheUserProxyCarriesTheRequests)
{
    CatalogueServer origin, proxy;
    proxy.EnableProxy();
    origin.AddFile("/a.json", "via proxy");
    standin::win::SetUserProxy("socks=s:1;http=" + proxy.HostAndPort());
    std::string body;
    EXPECT_TRUE(HttpGetToString(origin.Url("/a.json").c_str(), body));
    EXPECT_EQ(body, "via proxy");
    EXPECT_EQ(proxy.ForwardedUrls(), std::vector<std::string>{origin.Url("/a.json")});
    EXPECT_EQ(origin.CallCount("/a.json"), 1);
}

// With no user proxy, the proxy variables curl would otherwise read from the environment must be
// ignored, and the request goes direct.
TEST_F(Http, NoUserProxyOverridesTheEnvironmentsProxy)
{
    CatalogueServer origin, proxy;
    proxy.EnableProxy();
    origin.AddFile("/a.json", "direct");
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(name, ("http://" + proxy.HostAndPort()).c_str(), 1);
    standin::win::SetUserProxy(std::nullopt);
    std::string body;
    EXPECT_TRUE(HttpGetToString(origin.Url("/a.json").c_str(), body));
    // The variables are process-wide, so they are removed before the assertions so that later
    // tests never see them.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
        unsetenv(name);
    EXPECT_EQ(body, "direct");
    EXPECT_TRUE(proxy.ForwardedUrls().empty());
}

// Both servers hold back for 20 seconds, yet the three requests together must end within 15. The
// no-response limit, the stall limit and the connect limit must each cut in well before then.
TEST_F(Http, AStalledTransferAndAHangingConnectionEnd)
{
    CatalogueServer server;
    server.AddSilent("/silent", std::chrono::seconds(20));
    server.AddStall("/stall", "x", std::chrono::seconds(20), "rest");
    const auto start = std::chrono::steady_clock::now();
    std::string body;
    EXPECT_FALSE(HttpGetToString(server.Url("/silent").c_str(), body));
    EXPECT_FALSE(HttpGetToString(server.Url("/stall").c_str(), body));

    // Waits in the TLS handshake on a port that never accepts: the connect limit ends it.
    SilentListener listener;
    EXPECT_FALSE(HttpGetToString(("https://127.0.0.1:" + std::to_string(listener.Port()) + "/").c_str(), body));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// The 300 ms pause after "first" is shorter than the stall limit, so the transfer finishes with
// both parts.
TEST_F(Http, SlowButMovingTransfersAreNotCutOff)
{
    CatalogueServer server;
    // Quieter than the stall limit of one second, then the rest.
    server.AddStall("/slow", "first", std::chrono::milliseconds(300), "rest");
    std::string body;
    EXPECT_TRUE(HttpGetToString(server.Url("/slow").c_str(), body));
    EXPECT_EQ(body, "firstrest");
}

// Error pages are saved like any other body.
TEST_F(Http, DownloadToTempWritesTheFileAndNoticesFailedWrites)
{
    CatalogueServer server;
    server.AddFile("/setup.exe", std::string(300000, 'x'));
    server.AddStatus("/gone", 404, "error page");
    EXPECT_TRUE(DownloadToTemp(server.Url("/setup.exe"), "setup.exe"));
    EXPECT_EQ(ReadFile(TempFolder() / "setup.exe"), std::string(300000, 'x'));
    EXPECT_TRUE(DownloadToTemp(server.Url("/gone"), "page.html"));
    EXPECT_EQ(ReadFile(TempFolder() / "page.html"), "error page");
    // A name cannot leave the Temp folder.
    EXPECT_TRUE(DownloadToTemp(server.Url("/gone"), "../escape.html"));
    EXPECT_FALSE(boost::filesystem::exists(TempFolder().parent_path() / "escape.html"));
    EXPECT_TRUE(boost::filesystem::exists(TempFolder() / ".._escape.html"));
    // A full disk: the transfer fails instead of counting as written.
    if (boost::filesystem::exists("/dev/full")) {
        boost::filesystem::create_symlink("/dev/full", TempFolder() / "full.exe");
        EXPECT_FALSE(DownloadToTemp(server.Url("/setup.exe"), "full.exe"));
    }
}

}  // namespace
}  // namespace tarvel::testing
