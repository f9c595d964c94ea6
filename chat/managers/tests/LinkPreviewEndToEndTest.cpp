// A received message that links a page gets its preview: the real model manager, its link-preview
// cache and the network services' fetcher against the loopback web peer serving the page.
#include "modelmanager_send_support.h"

#include "services/WebMetadataFetcher.h"

#include "TestCertificates.h"
#include "WebPeer.h"

#include <QJsonObject>

using namespace mm_test;

namespace {

// Puts a local web peer behind the send fixture, so a preview is built from a page that the real
// fetcher gets over a socket.
class LinkPreviewEndToEnd : public SendFixture
{
protected:
    void SetUp() override
    {
        certificates = std::make_unique<transport_test::TestCertificates>(
            transport_test::TestCertificates::Create(certificateFolder.path()));
        webpeer::Options options;
        options.certificateFile = certificates->path("server_cert.pem");
        options.keyFile = certificates->path("server_key.pem");
        peer = std::make_unique<webpeer::WebPeer>(options);
        // Installed before the base SetUp, so whatever the base creates there already finds this
        // factory; each call of it makes a new fetcher with the test limits.
        ShellServices::setWebMetadataFetcherFactory(
            [] { return std::make_unique<WebMetadataFetcher>(WebMetadataFetcher::testLimits(), nullptr); });
        SendFixture::SetUp();
    }
    // Undoes SetUp in reverse: the base goes down while the factory and the peer still exist, then
    // the static factory is emptied so that it does not carry over into later tests.
    void TearDown() override
    {
        SendFixture::TearDown();
        ShellServices::setWebMetadataFetcherFactory({});
        peer.reset();
    }

    // Declared before the certificates, which are created in its path, so it is destroyed after
    // them.
    transport_test::TempDir certificateFolder;
    std::unique_ptr<transport_test::TestCertificates> certificates;
    std::unique_ptr<webpeer::WebPeer> peer;
};

} // namespace

TEST_F(LinkPreviewEndToEnd, AReceivedMessageLinkingAPageGetsItsPreview)
{
    peer->route("GET", "/article",
                QJsonObject{{"body", "<html><head><title>The article</title>"
                                     "<meta name=\"description\" content=\"What it is about\">"
                                     "<meta property=\"og:image\" content=\"/cover.png\"></head></html>"},
                            {"headers", QJsonObject{{"Content-Type", "text/html"}}}});
    const QString link = peer->httpUrl("/article");
    auto linking = message(kBob, kBob, kOwner, 2, "tag-link", "read this: " + link.toStdString());
    insert(linking);
    settle();

    auto list = open(kBob);
    ASSERT_TRUE(list);
    // The preview arrives asynchronously, so a non-empty title is the sign that it is there; a
    // message not yet in the list counts as not ready.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto shown = list->getMessageByTag(QStringLiteral("tag-link"));
            return shown && !shown->titleWebPreview().isEmpty();
        },
        30000));
    const auto shown = list->getMessageByTag(QStringLiteral("tag-link"));
    EXPECT_EQ(shown->titleWebPreview(), QStringLiteral("The article"));
    EXPECT_EQ(shown->descriptionWebPreview(), QStringLiteral("What it is about"));
    // The image address stays relative, just as the page's og:image gives it.
    EXPECT_EQ(shown->imageUrlWebPreview(), QStringLiteral("/cover.png"));
    EXPECT_EQ(shown->linkWebPreview(), link);
    // The page was fetched once, as the client asks for it: a plain GET without cookies.
    const std::vector<webpeer::Request> requests = peer->requests();
    // One request in total also means that /cover.png was not requested from the peer up to here.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/article");
    EXPECT_EQ(requests[0].headers.count("cookie"), 0u);
}
