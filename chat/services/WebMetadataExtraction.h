#pragma once
// The link-preview texts of a page: its title element, its description meta tag and its Open
// Graph title, description and image, found by fixed expressions (no other HTML parsing). Entities
// and markup inside the captured texts are left as they are.
//
// Threading: a plain function, safe on any thread.
#include <QHostAddress>
#include <QString>

struct WebMetadata
{
    QString title;
    QString description;
    QString image;
};

WebMetadata extractWebMetadata(const QString& aPage);

// Whether a page may be fetched from this address: false for loopback, unspecified, private
// (10/8, 172.16/12, 192.168/16), shared (100.64/10), link-local, unique local, multicast and
// broadcast addresses and their IPv4-mapped forms. With aAllowLoopback (tests only), exactly
// 127.0.0.1 and ::1 are allowed as well.
bool isPublicWebAddress(const QHostAddress& aAddress, bool aAllowLoopback = false);
