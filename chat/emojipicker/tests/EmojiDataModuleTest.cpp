// The emoji module as the library carries it: its directory files, the resources of its icons
// and data, and the compiled units of its documents reached through the engine's cached-unit
// lookup.
#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>
#include <private/qqmlmetatype_p.h>

#include <gtest/gtest.h>

namespace {

QString resourceText(const QString& aPath)
{
    // A resource that is absent reads as an empty string, so the text comparisons below fail on it
    // without a separate check.
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const QQmlPrivate::CachedQmlUnit* lookup(const QString& aUrl)
{
    // The lookup needs somewhere to put its error, but the tests go by the pointer alone: null
    // means no unit for that URL.
    QQmlMetaType::CachedUnitLookupError error = QQmlMetaType::CachedUnitLookupError::NoError;
    return QQmlMetaType::findCachedCompilationUnit(QUrl(aUrl), &error);
}

// Paths relative to the module's folder, as the qmldir lists them. A document added here also
// changes the count of units expected at the end.
const char* const documents[] = {"EmojiPicker.qml",
                                 "components/Search.qml",
                                 "components/SkinTonePicker.qml",
                                 "components/Navigation.qml",
                                 "components/EmojiView.qml",
                                 "themes/Light.qml",
                                 "themes/Dark.qml"};

TEST(EmojiDataModule, DirectoryFiles)
{
    // The whole text is compared, closing blank line included, so a changed order or version of an
    // entry fails as much as a lost one.
    EXPECT_EQ(resourceText(QStringLiteral(":/pavokit/qml/im/pavo/EmojiPicker/qmldir")),
              QStringLiteral("module im.pavo.EmojiPicker\n"
                             "linktarget EmojiPickerplugin\n"
                             "optional plugin EmojiPickerplugin\n"
                             "classname im_pavo_EmojiPickerPlugin\n"
                             "typeinfo EmojiPicker.qmltypes\n"
                             "prefer :/pavokit/qml/im/pavo/EmojiPicker/\n"
                             "Dark 254.0 themes/Dark.qml\n"
                             "Light 254.0 themes/Light.qml\n"
                             "Search 254.0 components/Search.qml\n"
                             "SkinTonePicker 254.0 components/SkinTonePicker.qml\n"
                             "Navigation 254.0 components/Navigation.qml\n"
                             "EmojiView 254.0 components/EmojiView.qml\n"
                             "EmojiPicker 254.0 EmojiPicker.qml\n\n"));
    // The subfolders' files hold just the prefer line, which points back to the module's root
    // folder and not to the subfolder itself.
    for (const char* folder : {"components", "themes"})
        EXPECT_EQ(
            resourceText(
                QStringLiteral(":/pavokit/qml/im/pavo/EmojiPicker/%1/qmldir").arg(QLatin1String(folder))),
            QStringLiteral("prefer :/pavokit/qml/im/pavo/EmojiPicker/\n"))
            << folder;
}

TEST(EmojiDataModule, IconsAndData)
{
    for (const char* name :
         {"magnifyingglass.light.svg", "magnifyingglass.dark.svg", "close.light.svg", "close.dark.svg"}) {
        QFile file(QStringLiteral(":/pavokit/EmojiPicker/images/%1").arg(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        QXmlStreamReader svg(&file);
        // Moves to the root element. It must succeed before the name and attributes are read,
        // since they belong to the reader's current element.
        ASSERT_TRUE(svg.readNextStartElement()) << name;
        EXPECT_EQ(svg.name(), QLatin1String("svg"));
        EXPECT_EQ(svg.attributes().value(QLatin1String("width")), QLatin1String("20"));
        EXPECT_EQ(svg.attributes().value(QLatin1String("height")), QLatin1String("20"));
    }
    // The light pictures in #5D5D5D; the dark glass white at 85 %, the dark cross #5f6368.
    EXPECT_TRUE(resourceText(QStringLiteral(":/pavokit/EmojiPicker/images/close.light.svg"))
                    .contains(QLatin1String("#5D5D5D")));
    EXPECT_TRUE(resourceText(QStringLiteral(":/pavokit/EmojiPicker/images/magnifyingglass.light.svg"))
                    .contains(QLatin1String("#5D5D5D")));
    EXPECT_TRUE(resourceText(QStringLiteral(":/pavokit/EmojiPicker/images/close.dark.svg"))
                    .contains(QLatin1String("#5f6368")));
    const QString glass =
        resourceText(QStringLiteral(":/pavokit/EmojiPicker/images/magnifyingglass.dark.svg"));
    EXPECT_TRUE(glass.contains(QLatin1String("#FFFFFF")) &&
                glass.contains(QLatin1String("opacity=\"0.85\"")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/pavokit/EmojiPicker/data/emojis.json")));
}

TEST(EmojiDataModule, EveryDocumentHasItsCompiledUnit)
{
    // Collects the pointers to show that the documents have units of their own: two documents
    // answered by the same unit would leave fewer than seven.
    QSet<const QQmlPrivate::CachedQmlUnit*> units;
    for (const char* document : documents) {
        const QString path = QStringLiteral("/pavokit/qml/im/pavo/EmojiPicker/") + QLatin1String(document);
        // One path in two spellings: QFile wants the resource as ":/...", the engine's lookup
        // wants a "qrc:/..." URL.
        ASSERT_TRUE(QFile::exists(QLatin1Char(':') + path)) << document;
        const QQmlPrivate::CachedQmlUnit* unit = lookup(QStringLiteral("qrc:") + path);
        EXPECT_NE(unit, nullptr) << document;
        units.insert(unit);
        // The hook answers the resource scheme only.
        EXPECT_EQ(lookup(QStringLiteral("file:") + path), nullptr) << document;
    }
    EXPECT_EQ(units.size(), 7);
    // Dot segments are resolved before the lookup, so a roundabout URL finds the same unit. Two
    // nulls would be equal as well, but the loop above has already required a unit for
    // EmojiPicker.qml.
    EXPECT_EQ(lookup(QStringLiteral("qrc:/pavokit/qml/im/pavo/EmojiPicker/./components/../EmojiPicker.qml")),
              lookup(QStringLiteral("qrc:/pavokit/qml/im/pavo/EmojiPicker/EmojiPicker.qml")));
    // The lookup respects case: the lower-case name finds nothing, even though the document exists
    // as EmojiPicker.qml.
    EXPECT_EQ(lookup(QStringLiteral("qrc:/pavokit/qml/im/pavo/EmojiPicker/emojipicker.qml")), nullptr);
}

} // namespace
