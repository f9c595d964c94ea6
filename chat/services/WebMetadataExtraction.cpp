#include "services/WebMetadataExtraction.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// The attribute runs are bounded ([^<>]{0,2048} rather than [^>]*): with an unbounded run a
// crafted page of many unterminated meta tags costs time quadratic in its length.
#define ATTRIBUTES "[^<>]{0,2048}"

QRegularExpression expression(const char* aPattern)
{
    QRegularExpression result(QString::fromLatin1(aPattern),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
    result.optimize();
    return result;
}

const QRegularExpression& titleExpression()
{
    static const QRegularExpression e = expression("<title>(.*?)</title>");
    return e;
}
const QRegularExpression& ogTitleExpression()
{
    static const QRegularExpression e =
        expression("<meta" ATTRIBUTES "property=[\"']og:title[\"']" ATTRIBUTES "content=[\"'](.*?)[\"']");
    return e;
}
const QRegularExpression& descriptionExpression()
{
    static const QRegularExpression e =
        expression("<meta" ATTRIBUTES "name=[\"']description[\"']" ATTRIBUTES "content=[\"'](.*?)[\"']");
    return e;
}
const QRegularExpression& ogDescriptionExpression()
{
    static const QRegularExpression e = expression(
        "<meta" ATTRIBUTES "property=[\"']og:description[\"']" ATTRIBUTES "content=[\"'](.*?)[\"']");
    return e;
}
const QRegularExpression& ogImageExpression()
{
    static const QRegularExpression e =
        expression("<meta" ATTRIBUTES "property=[\"']og:image[\"']" ATTRIBUTES "content=[\"'](.*?)[\"']");
    return e;
}

QString firstCapture(const QRegularExpression& aExpression, const QString& aPage, int aKeptLength)
{
    const QRegularExpressionMatch match = aExpression.match(aPage);
    if (!match.hasMatch())
        return {};
    return match.captured(1).trimmed().left(aKeptLength);
}

} // namespace

WebMetadata extractWebMetadata(const QString& aPage)
{
    const QString pageTitle = firstCapture(titleExpression(), aPage, 150);
    const QString ogTitle = firstCapture(ogTitleExpression(), aPage, 150);
    const QString description = firstCapture(descriptionExpression(), aPage, 500);
    const QString ogDescription = firstCapture(ogDescriptionExpression(), aPage, 500);
    QString image = firstCapture(ogImageExpression(), aPage, 300);

    WebMetadata result;
    if (pageTitle.isEmpty() && !ogTitle.isEmpty()) {
        result.title = ogTitle;
        result.description = !description.isEmpty() ? description : ogDescription;
    } else if (!ogTitle.isEmpty() && ogTitle.size() > description.size()) {
        result.title = pageTitle;
        result.description = ogTitle;
    } else {
        result.title = pageTitle;
        result.description = !description.isEmpty() ? description : ogDescription;
    }
    // An address of another scheme (javascript:, file:, data:) is never shown; relative ones stay.
    const QString scheme = QUrl(image, QUrl::TolerantMode).scheme().toLower();
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        image.clear();
    result.image = image;
    return result;
}

bool isPublicWebAddress(const QHostAddress& aAddress, bool aAllowLoopback)
{
    if (aAddress.isNull())
        return false;
    bool isV4 = false;
    const quint32 v4 = aAddress.toIPv4Address(&isV4); // also the IPv4-mapped IPv6 form
    if (isV4) {
        if (aAllowLoopback && v4 == 0x7f000001u)
            return true;
        const auto in = [v4](quint32 aNetwork, int aBits) {
            return (v4 >> (32 - aBits)) == (aNetwork >> (32 - aBits));
        };
        return !(in(0x00000000u, 8)     // unspecified, "this network"
                 || in(0x0a000000u, 8)  // 10/8
                 || in(0x64400000u, 10) // 100.64/10
                 || in(0x7f000000u, 8)  // loopback
                 || in(0xa9fe0000u, 16) // link-local
                 || in(0xac100000u, 12) // 172.16/12
                 || in(0xc0a80000u, 16) // 192.168/16
                 || in(0xe0000000u, 4)  // multicast
                 || v4 == 0xffffffffu); // broadcast
    }
    if (aAddress.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR v6 = aAddress.toIPv6Address();
    if (aAllowLoopback && aAddress == QHostAddress(QHostAddress::LocalHostIPv6))
        return true;
    bool allZeroButLast = true;
    for (int i = 0; i < 15; ++i)
        allZeroButLast = allZeroButLast && v6[i] == 0;
    if (allZeroButLast && (v6[15] == 0 || v6[15] == 1)) // unspecified, loopback
        return false;
    if ((v6[0] & 0xfe) == 0xfc) // unique local fc00::/7
        return false;
    if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) // link-local fe80::/10
        return false;
    if (v6[0] == 0xff) // multicast
        return false;
    return true;
}
