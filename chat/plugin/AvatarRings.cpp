#include "plugin/AvatarRings.h"

#include <QHash>
#include <QLinearGradient>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtQml>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal discInset = 2;
constexpr qreal ringTurn = 230;
constexpr qreal discTurn = 60;
// Distinct pictures kept: a palette of a few colours, two opacities, a few sizes and two themes.
constexpr int keptPictures = 256;

// Turns the painter by aDegrees about the centre of aSize.
void turnAboutCentre(QPainter& aPainter, const QSizeF& aSize, qreal aDegrees)
{
    aPainter.translate(aSize.width() / 2, aSize.height() / 2);
    aPainter.rotate(aDegrees);
    aPainter.translate(-aSize.width() / 2, -aSize.height() / 2);
}

// The pictures painted so far, shared by every avatar and window (render threads included).
class PictureCache
{
public:
    QImage picture(const QString& aKey, QSize aSize, const QColor& aRingStart, const QColor& aRingEnd,
                   const QColor& aDisc, qreal aRingOpacity)
    {
        {
            QMutexLocker lock(&mMutex);
            const auto found = mPictures.constFind(aKey);
            if (found != mPictures.cend())
                return found.value();
        }
        const QImage painted = AvatarRings::paint(aSize, aRingStart, aRingEnd, aDisc, aRingOpacity);
        QMutexLocker lock(&mMutex);
        if (mPictures.size() >= keptPictures)
            mPictures.clear();
        mPictures.insert(aKey, painted);
        return painted;
    }

private:
    QMutex mMutex;
    QHash<QString, QImage> mPictures;
};

PictureCache& pictureCache()
{
    static PictureCache cache;
    return cache;
}

} // namespace

AvatarRings::AvatarRings(QQuickItem* aParent)
    : QQuickItem(aParent)
{
    setFlag(ItemHasContents);
}

namespace {

bool differs(const QColor& aOld, const QColor& aNew)
{
    return aOld != aNew;
}

bool differs(qreal aOld, qreal aNew)
{
    return !qFuzzyCompare(aOld, aNew);
}

} // namespace

template <typename T>
void AvatarRings::assign(T& aMember, const T& aValue, void (AvatarRings::*aChanged)())
{
    if (!differs(aMember, aValue))
        return;
    aMember = aValue;
    update();
    emit (this->*aChanged)();
}

void AvatarRings::setRingStart(const QColor& aColor)
{
    assign(mRingStart, aColor, &AvatarRings::ringStartChanged);
}

void AvatarRings::setRingEnd(const QColor& aColor)
{
    assign(mRingEnd, aColor, &AvatarRings::ringEndChanged);
}

void AvatarRings::setRingOpacity(qreal aOpacity)
{
    assign(mRingOpacity, aOpacity, &AvatarRings::ringOpacityChanged);
}

void AvatarRings::setDiscColor(const QColor& aColor)
{
    assign(mDiscColor, aColor, &AvatarRings::discColorChanged);
}

QImage AvatarRings::paint(QSize aSize, const QColor& aRingStart, const QColor& aRingEnd, const QColor& aDisc,
                          qreal aRingOpacity)
{
    const int width = std::clamp(aSize.width(), 1, maximumSide);
    const int height = std::clamp(aSize.height(), 1, maximumSide);
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);

    const QSizeF size(width, height);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    painter.save();
    turnAboutCentre(painter, size, ringTurn);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, aRingStart);
    gradient.setColorAt(1, aRingEnd);
    painter.setOpacity(std::clamp(aRingOpacity, 0.0, 1.0));
    painter.setBrush(gradient);
    painter.drawEllipse(QRectF(QPointF(0, 0), size));
    painter.restore();

    turnAboutCentre(painter, size, discTurn);
    painter.setBrush(aDisc);
    painter.drawEllipse(QRectF(discInset, discInset, size.width() - 2 * discInset, size.height() - 2 * discInset));
    return picture;
}

void AvatarRings::registerType()
{
    static const bool registered = [] {
        qmlRegisterType<AvatarRings>("velkora.avatarRings", 1, 0, "AvatarRings");
        return true;
    }();
    Q_UNUSED(registered)
}

void AvatarRings::geometryChange(const QRectF& aNew, const QRectF& aOld)
{
    QQuickItem::geometryChange(aNew, aOld);
    if (aNew.size() != aOld.size())
        update();
}

QSGNode* AvatarRings::updatePaintNode(QSGNode* aOld, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(aOld);
    QQuickWindow* shownIn = window();
    const qreal ratio = shownIn ? shownIn->effectiveDevicePixelRatio() : 1;
    const QSize pixels(std::clamp(static_cast<int>(std::ceil(width() * ratio)), 0, maximumSide),
                       std::clamp(static_cast<int>(std::ceil(height() * ratio)), 0, maximumSide));
    if (!shownIn || pixels.isEmpty()) {
        delete node;
        mShownKey.clear();
        return nullptr;
    }
    const QString key = QStringLiteral("%1/%2/%3/%4/%5x%6")
                            .arg(QString::number(mRingStart.rgba(), 16), QString::number(mRingEnd.rgba(), 16),
                                 QString::number(mDiscColor.rgba(), 16), QString::number(mRingOpacity))
                            .arg(pixels.width())
                            .arg(pixels.height());
    if (key != mShownKey || !node) {
        // A new picture, a new node: the old one takes its texture with it.
        delete node;
        node = shownIn->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        const QImage picture = pictureCache().picture(key, pixels, mRingStart, mRingEnd, mDiscColor, mRingOpacity);
        node->setTexture(shownIn->createTextureFromImage(picture));
        mShownKey = key;
    }
    node->setRect(boundingRect());
    return node;
}
