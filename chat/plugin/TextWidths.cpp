#include "plugin/TextWidths.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextOption>
#include <QThread>

namespace {

// More names than any list shows at once: past it the cache starts again rather than grow.
constexpr qsizetype kMaximumWidths = 2048;

} // namespace

TextWidths* TextWidths::getInstance()
{
    static TextWidths* const instance = new TextWidths;
    return instance;
}

TextWidths::TextWidths(QObject* aParent)
    : QObject(aParent)
{
    Q_ASSERT(!qApp || thread() == qApp->thread());
}

qreal TextWidths::advance(const QString& aText, int aPixelSize, bool aBold)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // A new application font may change what a font that names no family resolves to.
    const QFont applicationFont = QGuiApplication::font();
    if (applicationFont != mApplicationFont) {
        mWidths.clear();
        mApplicationFont = applicationFont;
    }
    const Key key{aText, aPixelSize, aBold};
    const auto found = mWidths.constFind(key);
    if (found != mWidths.constEnd())
        return *found;
    // Laid out as Qt Quick lays out its texts (QtRendering): with the font's design metrics.
    QFont font;
    if (aPixelSize > 0)
        font.setPixelSize(aPixelSize);
    font.setBold(aBold);
    QTextOption option;
    option.setUseDesignMetrics(true);
    const qreal width = QFontMetricsF(font).horizontalAdvance(aText, option);
    if (mWidths.size() >= kMaximumWidths)
        mWidths.clear();
    mWidths.insert(key, width);
    return width;
}
