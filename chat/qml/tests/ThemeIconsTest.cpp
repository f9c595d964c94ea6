// The interface's line icons against the installed icon theme: every name of the table resolves
// through Qt's icon theme lookup, the picture in the resources is that theme icon's drawing in the
// interface's colours, and every icon a view names is a theme icon or one of the colour pictures.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Row
{
    QString stem;
    QString name;
    bool themed = false;
};

QList<Row> table()
{
    QList<Row> rows;
    QFile file(QStringLiteral(THEME_ICON_TABLE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (fields.size() == 3)
            rows.append({fields[0], fields[1], fields[2] == QLatin1String("themed")});
    }
    return rows;
}

QImage draw(const QIcon& aIcon, int aSize)
{
    return aIcon.pixmap(QSize(aSize, aSize)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The application the pictures are drawn in, for the whole run, with Qt's icon theme lookup
// pointed at the installed theme.
class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        mApplication = std::make_unique<QGuiApplication>(mArgc, mArgv);
        const QFileInfo theme(QStringLiteral(ICON_THEME_DIR));
        QIcon::setThemeSearchPaths({theme.absolutePath()});
        QIcon::setThemeName(theme.fileName());
    }
    void TearDown() override { mApplication.reset(); }

private:
    int mArgc = 1;
    char mName[18] = "theme_icons_tests";
    char* mArgv[2] = {mName, nullptr};
    std::unique_ptr<QGuiApplication> mApplication;
};
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// The theme's drawings of aName: every size and scale the theme carries.
QList<QImage> themeDrawings(const QString& aName, int aSize)
{
    QList<QImage> drawings;
    QDirIterator it(QStringLiteral(ICON_THEME_DIR), {aName + QStringLiteral(".svg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        drawings.append(draw(QIcon(it.next()), aSize));
    return drawings;
}

// The share of pixels whose coverage differs by more than a few steps, and the mean grey of the
// drawn pixels (weighted by their coverage).
struct Comparison
{
    double differing = 1.0;
    double meanGrey = 0.0;
    int drawn = 0;
};

Comparison compare(const QImage& aPicture, const QImage& aTheme)
{
    Comparison result;
    if (aPicture.size() != aTheme.size() || aPicture.isNull())
        return result;
    int differing = 0;
    double grey = 0.0;
    double weight = 0.0;
    for (int y = 0; y < aPicture.height(); ++y) {
        for (int x = 0; x < aPicture.width(); ++x) {
            const QRgb a = aPicture.pixel(x, y);
            const QRgb b = aTheme.pixel(x, y);
            differing += std::abs(qAlpha(a) - qAlpha(b)) > 8 ? 1 : 0;
            if (qAlpha(a) > 0) {
                ++result.drawn;
                // Premultiplied-free grey of the colour at this pixel.
                const QColor colour = QColor::fromRgba(a);
                grey += colour.lightness() * qAlpha(a);
                weight += qAlpha(a);
            }
        }
    }
    result.differing = double(differing) / double(aPicture.width() * aPicture.height());
    result.meanGrey = weight > 0 ? grey / weight : 0.0;
    return result;
}

TEST(ThemeIcons, EveryNameResolvesToTheThemeIconItsPictureDraws)
{
    const QList<Row> rows = table();
    ASSERT_GT(rows.size(), 40) << "cannot read " << THEME_ICON_TABLE;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stem.toStdString() + " -> " + row.name.toStdString());
        ASSERT_TRUE(QIcon::hasThemeIcon(row.name)) << "not in the theme " << ICON_THEME_DIR;
        const QList<QImage> theme = themeDrawings(row.name, 22);
        ASSERT_FALSE(theme.isEmpty());
        struct Variant
        {
            QString suffix;
            int minGrey;
            int maxGrey;
        };
        // Light lines in the dark theme, dark lines in the light theme, grey where alike.
        const QList<Variant> variants = row.themed
                                            ? QList<Variant>{{QStringLiteral(".dark.svg"), 160, 255},
                                                             {QStringLiteral(".light.svg"), 0, 100}}
                                            : QList<Variant>{{QStringLiteral(".svg"), 110, 160}};
        for (const Variant& variant : variants) {
            const QString path = QStringLiteral(":/icons/") + row.stem + variant.suffix;
            ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
            const QImage picture = draw(QIcon(path), 22);
            Comparison c;
            for (const QImage& drawing : theme) {
                const Comparison candidate = compare(picture, drawing);
                if (candidate.differing < c.differing)
                    c = candidate;
            }
            EXPECT_GT(c.drawn, 10) << path.toStdString() << " draws nothing";
            EXPECT_LT(c.differing, 0.01) << path.toStdString() << " is not the theme's drawing";
            EXPECT_GE(c.meanGrey, variant.minGrey) << path.toStdString();
            EXPECT_LE(c.meanGrey, variant.maxGrey) << path.toStdString();
        }
    }
}

TEST(ThemeIcons, EveryIconTheViewsNameIsAThemeIconOrAColourPicture)
{
    QSet<QString> themePictures;
    for (const Row& row : table()) {
        if (row.themed) {
            themePictures.insert(row.stem + QStringLiteral(".dark.svg"));
            themePictures.insert(row.stem + QStringLiteral(".light.svg"));
        } else {
            themePictures.insert(row.stem + QStringLiteral(".svg"));
        }
    }
    // The pictures of our own carry colour (or are arrows and an empty picture): no line icon of
    // the table is drawn there a second time.
    QSet<QString> colourPictures;
    for (const QString& file : QDir(QStringLiteral(KIT_ICON_DIR)).entryList(QDir::Files)) {
        colourPictures.insert(file);
        EXPECT_FALSE(themePictures.contains(file)) << file.toStdString() << " is drawn twice";
    }
    const QRegularExpression url(QStringLiteral("qrc:/icons/([A-Za-z0-9_.]+)"));
    int named = 0;
    for (const char* folder : {QML_SOURCE_DIR, EMOJI_PICKER_SOURCE_DIR}) {
        QDirIterator it(QString::fromUtf8(folder), {QStringLiteral("*.qml"), QStringLiteral("*.js")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            if (source.contains(QStringLiteral("/tests/")))
                continue;
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = url.globalMatch(text); match.hasNext();) {
                QString name = match.next().captured(1);
                // A flag picture is named without its suffix (the image reader adds it).
                if (!QFile::exists(QStringLiteral(":/icons/") + name) &&
                    QFile::exists(QStringLiteral(":/icons/") + name + QStringLiteral(".png")))
                    name += QStringLiteral(".png");
                ++named;
                EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/") + name))
                    << source.toStdString() << ": " << name.toStdString();
                EXPECT_TRUE(themePictures.contains(name) || colourPictures.contains(name))
                    << source.toStdString() << ": " << name.toStdString();
            }
        }
    }
    EXPECT_GT(named, 100);
}

} // namespace
