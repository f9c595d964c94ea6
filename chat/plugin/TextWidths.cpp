#include "plugin/TextWidths.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QThread>

namespace {

// More names than any list shows at once: past it the cache starts again rather than grow.
constexpr qsizetype kMaximumWidths = 2048;

} // namespace

TextWidths* TextWidths::getInstance()
{
    static TextWidths* instance = new TextWidths(qApp);
    return instance;
}

TextWidths::TextWidths(QObject* aParent)
    : QObject(aParent)
{
    Q_ASSERT(!qApp || thread() == qApp->thread());
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::fontChanged, this, [this] { mWidths.clear(); });
}

qreal TextWidths::advance(const QString& aText, int aPixelSize, bool aBold)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const Key key{aText, aPixelSize, aBold};
    const auto found = mWidths.constFind(key);
    if (found != mWidths.constEnd())
        return *found;
    // The font a TextMetrics starts from, with the row's size and weight.
    QFont font;
    if (aPixelSize > 0)
        font.setPixelSize(aPixelSize);
    font.setBold(aBold);
    const qreal width = QFontMetricsF(font).horizontalAdvance(aText);
    if (mWidths.size() >= kMaximumWidths)
        mWidths.clear();
    mWidths.insert(key, width);
    return width;
}
