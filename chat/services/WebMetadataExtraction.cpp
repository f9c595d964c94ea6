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

namespace {

bool isPublicIPv4(quint32 aAddress)
{
    const auto in = [aAddress](quint32 aNetwork, int aBits) {
        return (aAddress >> (32 - aBits)) == (aNetwork >> (32 - aBits));
    };
    return !(in(0x00000000u, 8)           // unspecified, "this network"
             || in(0x0a000000u, 8)        // 10/8
             || in(0x64400000u, 10)       // 100.64/10
             || in(0x7f000000u, 8)        // loopback
             || in(0xa9fe0000u, 16)       // link-local
             || in(0xac100000u, 12)       // 172.16/12
             || in(0xc0a80000u, 16)       // 192.168/16
             || in(0xe0000000u, 4)        // multicast
             || aAddress == 0xffffffffu); // broadcast
}

quint32 ipv4At(const Q_IPV6ADDR& aAddress, int aOffset)
{
    return quint32(aAddress[aOffset]) << 24 | quint32(aAddress[aOffset + 1]) << 16 |
           quint32(aAddress[aOffset + 2]) << 8 | quint32(aAddress[aOffset + 3]);
}

bool zeroBetween(const Q_IPV6ADDR& aAddress, int aFirst, int aEnd)
{
    for (int i = aFirst; i < aEnd; ++i)
        if (aAddress[i] != 0)
            return false;
    return true;
}

} // namespace

bool isPublicWebAddress(const QHostAddress& aAddress, bool aAllowLoopback)
{
    if (aAddress.isNull())
        return false;
    bool isV4 = false;
    const quint32 v4 = aAddress.toIPv4Address(&isV4); // also the IPv4-mapped IPv6 form
    if (isV4) {
        if (aAllowLoopback && v4 == 0x7f000001u)
            return true;
        return isPublicIPv4(v4);
    }
    if (aAddress.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR v6 = aAddress.toIPv6Address();
    if (aAllowLoopback && aAddress == QHostAddress(QHostAddress::LocalHostIPv6))
        return true;
    if (zeroBetween(v6, 0, 15) && (v6[15] == 0 || v6[15] == 1)) // unspecified, loopback
        return false;
    if ((v6[0] & 0xfe) == 0xfc) // unique local fc00::/7
        return false;
    if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) // link-local fe80::/10
        return false;
    if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0xc0) // site-local fec0::/10
        return false;
    if (v6[0] == 0xff) // multicast
        return false;
    // Forms that carry an IPv4 address reach that address (through a translator, a relay or the
    // host's own stack): the IPv4 address is judged by the IPv4 rule.
    if (zeroBetween(v6, 0, 12)) // IPv4-compatible ::a.b.c.d
        return isPublicIPv4(ipv4At(v6, 12));
    if (zeroBetween(v6, 0, 8) && v6[8] == 0xff && v6[9] == 0xff && v6[10] == 0 && v6[11] == 0)
        return isPublicIPv4(ipv4At(v6, 12)); // IPv4-translated ::ffff:0:a.b.c.d
    if (v6[0] == 0x00 && v6[1] == 0x64 && v6[2] == 0xff && v6[3] == 0x9b) {
        if (zeroBetween(v6, 4, 12)) // well-known NAT64 prefix 64:ff9b::/96
            return isPublicIPv4(ipv4At(v6, 12));
        // The local-use NAT64 prefix 64:ff9b:1::/48 leads to the local network's translator; only
        // its /96 form tells which IPv4 address it reaches.
        if (v6[4] == 0x00 && v6[5] == 0x01)
            return zeroBetween(v6, 6, 12) && isPublicIPv4(ipv4At(v6, 12));
    }
    if (v6[0] == 0x20 && v6[1] == 0x02) // 6to4 2002:a.b.c.d::/48
        return isPublicIPv4(ipv4At(v6, 2));
    return true;
}
