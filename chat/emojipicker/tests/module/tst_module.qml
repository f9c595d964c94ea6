import QtQuick
import QtTest
import im.pavo.EmojiPicker
import "../../../qml/tests/support"

// The emoji module in the plug-in's engine: found through the import path the start-up adds,
// imported without a version, its native types and its lists as QML sees them.
ViewTestCase {
    id: testCase
    name: "EmojiModule"

    EmojiDataProvider {
        id: provider
    }

    SignalSpy {
        id: keywordSpy
        target: provider
        signalName: "keywordChanged"
    }

    function test_aDocumentImportingWithoutAVersionResolvesTheTypes() {
        const document = Qt.createQmlObject(`
            import QtQuick
            import im.pavo.EmojiPicker
            Item {
                property emoji held
                property category heldCategory
                readonly property alias provider: ownProvider
                readonly property alias picker: ownPicker
                EmojiDataProvider { id: ownProvider }
                EmojiPicker { id: ownPicker }
            }`, testCase, "qrc:/pavokit/qml/im/pavo/EmojiPicker/tests/Probe.qml")
        verify(document !== null)
        compare(document.provider.categories.length, 8)
        compare(document.held.u, "")
        compare(document.held.n.length, 0)
        compare(document.heldCategory.name, "")
        document.held = document.provider.getEmojiByCategoryAndCodePoint("smileys_people", "1f44b")
        compare(document.held.u, "1f44b")
        compare(document.held.v.length, 5)
        document.heldCategory = document.provider.categories[7]
        compare(document.heldCategory.description, "Flags")
        // The picker's own documents come from the module's folder.
        compare(document.picker.theme, "light")
        compare(document.picker.colorScheme.background, "#FFF")
        document.picker.theme = "dark"
        compare(document.picker.colorScheme.background, "#1A2630")
        compare(document.picker.skinTones["1f3fd"], 3)
        document.destroy()
    }

    function test_versions_data() {
        return [
            { tag: "none", version: "", resolves: true },
            { tag: "254.0", version: " 254.0", resolves: true },
            { tag: "254.1", version: " 254.1", resolves: true },
            { tag: "254.254", version: " 254.254", resolves: true },
            { tag: "255.0", version: " 255.0", resolves: false },
            { tag: "1.0", version: " 1.0", resolves: false },
        ]
    }

    function test_versions(data) {
        let made = null
        try {
            made = Qt.createQmlObject("import QtQml\nimport im.pavo.EmojiPicker" + data.version
                                      + "\nQtObject { property emoji e; property var p: EmojiDataProvider {} }",
                                      testCase)
        } catch (error) {
            made = null
        }
        compare(made !== null, data.resolves)
        if (made) {
            compare(made.p.categories[0].name, "smileys_people")
            made.destroy()
        }
    }

    function test_valuesReadFromLists() {
        const smileys = provider.getEmojisByCategory("smileys_people")
        verify(smileys.length > 500, smileys.length)
        compare(smileys[0].u, "1f600")
        compare(smileys[0].n.length, 1)
        compare(smileys[0].n[0], "grinning face")
        compare(smileys[0].a, "1.0")
        compare(smileys[0].v.length, 0)
        const wave = smileys.findIndex(emoji => emoji.u === "1f44b")
        verify(wave > 0)
        compare(smileys[wave].v.length, 5)
        compare(smileys[wave].v[4], "1f44b-1f3ff")
        compare(smileys.filter(emoji => emoji.v.length === 25).length, 13)
        // With a keyword, and with the keyword left out.
        const grinning = provider.getEmojisByCategory("smileys_people", "INNING")
        compare(grinning.length, 7)
        compare(grinning.map(emoji => emoji.u).join(","), "1f600,1f603,1f604,1f606,1f605,1f63a,1f638")
        compare(provider.getEmojisByCategory("custom").length, 0)
        const categories = provider.categories
        compare(categories.length, 8)
        compare(categories[0].name, "smileys_people")
        compare(categories[0].description, "Smileys & People")
        compare(categories.findIndex(category => category.name === "flags"), 7)
        compare(categories.map(category => category.name).join(","),
                "smileys_people,animals_nature,food_drink,travel_places,activities,objects,symbols,flags")
        const none = provider.getEmojiByCategoryAndCodePoint("flags", "1f44b")
        compare(none.u, "")
        compare(none.n.length, 0)
        compare(none.v.length, 0)
    }

    function test_aValueChangedInQmlLeavesTheProvidersData() {
        const smileys = provider.getEmojisByCategory("smileys_people")
        let first = smileys[0]
        first.u = "changed"
        first.n = ["changed"]
        compare(first.u, "changed")
        let wave = provider.getEmojiByCategoryAndCodePoint("smileys_people", "1f44b")
        wave.v = []
        compare(wave.v.length, 0)
        let category = provider.categories[0]
        category.name = "changed"
        compare(category.name, "changed")
        smileys[1].u = "changed too"
        compare(provider.getEmojisByCategory("smileys_people")[0].u, "1f600")
        compare(provider.getEmojisByCategory("smileys_people")[0].n[0], "grinning face")
        compare(provider.getEmojisByCategory("smileys_people")[1].u, "1f603")
        compare(provider.getEmojiByCategoryAndCodePoint("smileys_people", "1f44b").v.length, 5)
        compare(provider.categories[0].name, "smileys_people")
    }

    function test_keywordWrittenTwiceSignalsOnce() {
        keywordSpy.clear()
        provider.keyword = "cat"
        provider.keyword = "cat"
        compare(keywordSpy.count, 1)
        compare(provider.keyword, "cat")
        provider.keyword = ""
        compare(keywordSpy.count, 2)
    }
}
