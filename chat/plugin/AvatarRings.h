#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>

// The round picture behind an avatar's initials or group symbol: a ring of a two-stop gradient
// (a circle filling the item, its vertical gradient turned by 230 degrees so it runs obliquely,
// drawn at the ring's opacity) under a plain disc inset by 2 (turned by 60 degrees), leaving a
// ring 2 wide. The picture is painted once for each set of colours and size and shown upright:
// turned items cost the software scene graph a picture of their own and a transformed copy of
// it in every frame, and a picture by address a string, an address and a cache look-up a row.
class AvatarRings : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QColor ringStart READ ringStart WRITE setRingStart NOTIFY ringStartChanged)
    Q_PROPERTY(QColor ringEnd READ ringEnd WRITE setRingEnd NOTIFY ringEndChanged)
    Q_PROPERTY(qreal ringOpacity READ ringOpacity WRITE setRingOpacity NOTIFY ringOpacityChanged)
    Q_PROPERTY(QColor discColor READ discColor WRITE setDiscColor NOTIFY discColorChanged)

public:
    // The largest side painted; a larger item shows its picture scaled.
    static constexpr int maximumSide = 1024;

    explicit AvatarRings(QQuickItem* aParent = nullptr);

    QColor ringStart() const { return mRingStart; }
    void setRingStart(const QColor& aColor);
    QColor ringEnd() const { return mRingEnd; }
    void setRingEnd(const QColor& aColor);
    qreal ringOpacity() const { return mRingOpacity; }
    void setRingOpacity(qreal aOpacity);
    QColor discColor() const { return mDiscColor; }
    void setDiscColor(const QColor& aColor);

    // The picture at aSize pixels (each side from 1 to maximumSide).
    static QImage paint(QSize aSize, const QColor& aRingStart, const QColor& aRingEnd, const QColor& aDisc,
                        qreal aRingOpacity);

    // Makes the type known to QML as velkora.avatarRings 1.0 AvatarRings (once).
    static void registerType();

signals:
    void ringStartChanged();
    void ringEndChanged();
    void ringOpacityChanged();
    void discColorChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* aOld, UpdatePaintNodeData* aData) override;
    void geometryChange(const QRectF& aNew, const QRectF& aOld) override;

private:
    // Stores aValue, asking for a new picture and emitting aChanged, when it differs.
    template <typename T> void assign(T& aMember, const T& aValue, void (AvatarRings::*aChanged)());

    QColor mRingStart;
    QColor mRingEnd;
    qreal mRingOpacity = 1;
    QColor mDiscColor;
    // What the shown texture was painted from: a change of any of it asks for a new one.
    QString mShownKey;
};
