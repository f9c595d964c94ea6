import QtQuick
import QtQuick.Dialogs
import QtCore
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../conversation_tools"

// The attachment menu of the conversation view over the real file dialog (Qt's own: the offscreen
// platform has none of its own) and the run's private home: each entry's filters, starting
// folder and icon; three chosen pictures reaching the chat as three file messages uploaded; a
// cancelled dialog sending nothing; the composer's focus back; an entry's hover scale.
ToolsCase {
    id: testCase
    name: "AttachmentMenu"

    function initTestCase() {
        signIn()
        viewBench.storeMessages(103, [{ sn: 9801, text: "attach here" }])
    }
    function cleanupTestCase() {
        SettingsManager.theme = "dark"
        destroyWindow(win)
    }
    function cleanup() {
        if (menu() && menu().fileDialog.visible)
            menu().fileDialog.reject()
        if (menu() && menu().opened)
            menu().close()
        checkWarnings()
    }

    function menu() {
        return view() ? view().filePicker : null
    }
    function dialog() {
        return menu().fileDialog
    }
    function entry(aName) {
        const item = findChild(menu().contentItem, aName + "Entry")
        verify(item !== null, "no entry " + aName)
        return item
    }
    function openMenu() {
        mouseClick(child("attach"))
        tryVerify(() => menu().opened, 5000, "the menu does not open")
    }
    function test_a_eachEntryPresetsTheDialog_data() {
        return [
            { tag: "Gallery, dark", name: "gallery", label: "Gallery", theme: "dark",
              icon: "qrc:/icons/picture.dark.svg", location: StandardPaths.PicturesLocation,
              filters: ["All Images Files (*.png *.jpeg *.gif *.jpg *.bmp *.tiff *.tif)",
                        "PNG Portable Network Graphics (*.png)",
                        "JPEG File Interchange Format (*.jpg *.jpeg *jfif)",
                        "BMP Windows Bitmap (*.bmp)",
                        "TIF Tagged Imaged File Format (*.tif *.tiff)",
                        "GIF Graphics Interchange Format (*.gif)"] },
            { tag: "Video, dark", name: "video", label: "Video", theme: "dark",
              icon: "qrc:/icons/movie.dark.svg", location: StandardPaths.MoviesLocation,
              filters: ["Videos Files (*.mp4 *.mov *.avi *.mkv *.flv *.wmv *.mpeg *.webm *.vob *.3gp)"] },
            { tag: "File, dark", name: "file", label: "File", theme: "dark",
              icon: "qrc:/icons/file.dark.svg", location: StandardPaths.DocumentsLocation,
              filters: ["All Files (*.*)"] },
            { tag: "Gallery after Video, light", name: "gallery", label: "Gallery", theme: "light",
              icon: "qrc:/icons/picture.light.svg", location: StandardPaths.PicturesLocation,
              filters: ["All Images Files (*.png *.jpeg *.gif *.jpg *.bmp *.tiff *.tif)",
                        "PNG Portable Network Graphics (*.png)",
                        "JPEG File Interchange Format (*.jpg *.jpeg *jfif)",
                        "BMP Windows Bitmap (*.bmp)",
                        "TIF Tagged Imaged File Format (*.tif *.tiff)",
                        "GIF Graphics Interchange Format (*.gif)"] },
            { tag: "Video, light", name: "video", label: "Video", theme: "light",
              icon: "qrc:/icons/movie.light.svg", location: StandardPaths.MoviesLocation,
              filters: ["Videos Files (*.mp4 *.mov *.avi *.mkv *.flv *.wmv *.mpeg *.webm *.vob *.3gp)"] },
            { tag: "File, light", name: "file", label: "File", theme: "light",
              icon: "qrc:/icons/file.light.svg", location: StandardPaths.DocumentsLocation,
              filters: ["All Files (*.*)"] }
        ]
    }
    function test_a_eachEntryPresetsTheDialog(data) {
        openInMain(103)
        SettingsManager.theme = data.theme
        tryCompare(ThemeManager, "isDarkTheme", data.theme === "dark")
        const folder = StandardPaths.standardLocations(data.location)[0]
        verify(String(folder) !== "", "no folder of that kind")
        viewBench.makeFileIn(folder, "something-" + data.name + ".txt", 3)
        openMenu()
        const e = entry(data.name)
        compare(findChild(e, "elementLabel").text, data.label)
        compare(e.source, data.icon)
        compare(findChild(e, "elementIcon").source, data.icon)
        mouseClick(e)
        tryVerify(() => dialog().visible, 5000, "no dialog")
        tryVerify(() => !menu().visible, 5000, "the menu stays")
        compare(dialog().nameFilters, data.filters)
        compare(String(dialog().currentFolder), String(folder))
        compare(dialog().fileMode, FileDialog.OpenFiles)
        const before = serverChats().length
        dialog().reject()
        tryVerify(() => !dialog().visible, 5000)
        // Cancelled, the dialog sends nothing, and the composer has the keys again.
        waitForFocusIn("msgTextArea")
        viewBench.settleWorker()
        compare(serverChats().length, before)
        // The dialog keeps what the entry set until another entry sets it again.
        compare(dialog().nameFilters, data.filters)
    }

    function test_b_theIconsFollowASwitchWhileOpen() {
        openInMain(103)
        SettingsManager.theme = "dark"
        tryCompare(ThemeManager, "isDarkTheme", true)
        openMenu()
        compare(entry("gallery").source, "qrc:/icons/picture.dark.svg")
        SettingsManager.theme = "light"
        tryCompare(ThemeManager, "isDarkTheme", false)
        compare(entry("gallery").source, "qrc:/icons/picture.light.svg")
        compare(entry("video").source, "qrc:/icons/movie.light.svg")
        compare(entry("file").source, "qrc:/icons/file.light.svg")
        SettingsManager.theme = "dark"
        tryCompare(ThemeManager, "isDarkTheme", true)
        compare(entry("file").source, "qrc:/icons/file.dark.svg")
        menu().close()
    }

    // What the dialog hands on goes to the chat as one upload: Qt's own dialog (the one the
    // offscreen platform has) lets one file be chosen, a desktop's native one several, which the
    // menu hands on in the same way.
    function test_c_chosenFilesBecomeFileMessages_data() {
        return [
            { tag: "one through Qt's own dialog", names: ["single.txt"], throughDialog: true },
            { tag: "three at once", names: ["one.txt", "two.txt", "three.txt"], throughDialog: false }
        ]
    }
    function test_c_chosenFilesBecomeFileMessages(data) {
        openInMain(103)
        const folder = StandardPaths.standardLocations(StandardPaths.DocumentsLocation)[0]
        const chosen = data.names.map((aName) => "file://" + viewBench.makeFileIn(folder, aName, 200))
        const list = child("chatList").messageList
        verify(list !== null)
        const rowsBefore = list.rowCount()
        const before = serverChats().length
        const logged = viewBench.logCount("ModelManager::uploadFileWithDBID - DBID: 103")
        openMenu()
        mouseClick(entry("file"))
        tryVerify(() => dialog().visible, 5000)
        if (data.throughDialog) {
            verify(viewBench.acceptOwnFileDialog(win, chosen[0]), "no dialog of Qt's own")
            compare(dialog().selectedFiles.map(String), chosen)
        } else {
            dialog().reject()
            menu().uploadChosen(chosen)
        }
        tryVerify(() => !dialog().visible, 5000)
        // One call for all: a message each in the chat, an upload each, in the chosen order.
        compare(viewBench.logCount("ModelManager::uploadFileWithDBID - DBID: 103"), logged + 1)
        const n = data.names.length
        tryVerify(() => list.rowCount() === rowsBefore + n, 20000, "rows " + list.rowCount())
        tryVerify(() => serverChats().length === before + n, 60000, "the files did not reach the server")
        for (const sent of serverChats().slice(before))
            compare(sent.to, 103)
        // The chat database holds them (the newest rows, once the server numbered them).
        for (let row = 0; row < n; ++row) {
            tryVerify(() => list.getSN(row) > 0, 20000, "row " + row + " has no number")
            verify(viewBench.storedMessageShown(103, list.getSN(row)), "row " + row + " is not stored")
        }
        waitForFocusIn("msgTextArea")
    }

    function test_d_anEntryScalesUpAndBackInAHundredMilliseconds() {
        openInMain(103)
        openMenu()
        const e = entry("video")
        const scale = findChild(e, "elementScale")
        const up = findChild(e, "scaleUp")
        const down = findChild(e, "scaleDown")
        const row = findChild(e, "elementRow")
        compare(scale.xScale, 0.98)
        compare(scale.yScale, 0.98)
        compare(row.opacity, 0.8)
        for (const animation of [up, down]) {
            for (let i = 0; i < animation.animations.length; ++i)
                compare(animation.animations[i].duration, 100)
        }
        mouseMove(e, e.width / 2, e.height / 2)
        tryVerify(() => Qt.colorEqual(e.color, ThemeManager.buttonHover), 2000)
        compare(row.opacity, 0.95)
        tryVerify(() => scale.xScale === 1.0 && scale.yScale === 1.0, 2000, "no scale-up")
        mouseMove(menu().contentItem, -50, -50)
        tryVerify(() => Qt.colorEqual(e.color, "transparent"), 2000)
        compare(row.opacity, 0.8)
        tryVerify(() => scale.xScale === 0.98 && scale.yScale === 0.98, 2000, "no scale-down")
        menu().close()
    }
}
