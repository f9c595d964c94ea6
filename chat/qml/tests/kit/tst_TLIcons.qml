import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle

// The icon catalogue, written out here from the design: themed icons with their two variants,
// the ones alike in both themes, and the fixed icons.
TestCase {
    id: testCase
    name: "TLIcons"

    // property, key, dark variant, light variant
    readonly property var themed: [
        ["chat", "Chat", "qrc:/icons/chats.dark.svg", "qrc:/icons/chats.light.svg"],
        ["person", "Person", "qrc:/icons/person.dark.svg", "qrc:/icons/person.light.svg"],
        ["info", "Info", "qrc:/icons/info.dark.svg", "qrc:/icons/info.light.svg"],
        ["filterCircled", "FilterCircled", "qrc:/icons/filter.circled.dark.svg", "qrc:/icons/filter.circled.light.svg"],
        ["gear", "Gear", "qrc:/icons/gear.dark.svg", "qrc:/icons/gear.light.svg"],
        ["magnifyingGlass", "MagnifyingGlass", "qrc:/icons/magnifyingglass.dark.svg", "qrc:/icons/magnifyingglass.light.svg"],
        ["mic", "Mic", "qrc:/icons/mic.dark.svg", "qrc:/icons/mic.light.svg"],
        ["paperPlane", "PaperPlane", "qrc:/icons/paperplane.dark.svg", "qrc:/icons/paperplane.light.svg"],
        ["phone", "Phone", "qrc:/icons/phone.dark.svg", "qrc:/icons/phone.light.svg"],
        ["phonePlus", "PhonePlus", "qrc:/icons/phone.plus.dark.svg", "qrc:/icons/phone.plus.light.svg"],
        ["plus", "Plus", "qrc:/icons/plus.dark.svg", "qrc:/icons/plus.light.svg"],
        ["squareAndPencil", "SquareAndPencil", "qrc:/icons/square.and.pencil.dark.svg", "qrc:/icons/square.and.pencil.light.svg"],
        ["video", "Video", "qrc:/icons/video.dark.svg", "qrc:/icons/video.light.svg"],
        ["videoIncoming", "VideoIncoming", "qrc:/icons/video.incoming.dark.svg", "qrc:/icons/video.incoming.light.svg"],
        ["videoOutgoing", "VideoOutgoing", "qrc:/icons/video.outgoing.dark.svg", "qrc:/icons/video.outgoing.light.svg"],
        ["faceSmiling", "FaceSmiling", "qrc:/icons/face.smiling.dark.svg", "qrc:/icons/face.smiling.light.svg"],
        ["calendar", "Calendar", "qrc:/icons/calendar.dark.svg", "qrc:/icons/calendar.light.svg"],
        ["chevronLeft", "ChevronLeft", "qrc:/icons/chevron.left.dark.svg", "qrc:/icons/chevron.left.light.svg"],
        ["chevronRight", "ChevronRight", "qrc:/icons/chevron.right.dark.svg", "qrc:/icons/chevron.right.light.svg"],
        ["close", "Close", "qrc:/icons/close.dark.svg", "qrc:/icons/close.light.svg"],
        ["personFill", "PersonFill", "qrc:/icons/person.fill.dark.svg", "qrc:/icons/person.fill.light.svg"],
        ["forward", "Forward", "qrc:/icons/forward.dark.svg", "qrc:/icons/forward.light.svg"],
        ["reply", "Reply", "qrc:/icons/reply.dark.svg", "qrc:/icons/reply.light.svg"],
        ["copy", "Copy", "qrc:/icons/copy.dark.svg", "qrc:/icons/copy.light.svg"],
        ["selectAll", "SelectAll", "qrc:/icons/select_all.dark.svg", "qrc:/icons/select_all.light.svg"],
        ["cut", "Cut", "qrc:/icons/cut.dark.svg", "qrc:/icons/cut.light.svg"],
        ["paste", "Paste", "qrc:/icons/paste.dark.svg", "qrc:/icons/paste.light.svg"],
        ["back", "Back", "qrc:/icons/back.dark.svg", "qrc:/icons/back.light.svg"],
        ["folder", "Folder", "qrc:/icons/folder.dark.svg", "qrc:/icons/folder.light.svg"],
        ["select", "Select", "qrc:/icons/select.dark.svg", "qrc:/icons/select.light.svg"],
        ["mute", "Mute", "qrc:/icons/mute.dark.svg", "qrc:/icons/mute.light.svg"],
        ["notify", "Notify", "qrc:/icons/notify.dark.svg", "qrc:/icons/notify.light.svg"],
        ["no_notify", "NoNotify", "qrc:/icons/no_notify.dark.svg", "qrc:/icons/no_notify.light.svg"],
        ["update", "Update", "qrc:/icons/update.dark.svg", "qrc:/icons/update.light.svg"],
        ["deleteChat", "DeleteChat", "qrc:/icons/delete_chat.dark.svg", "qrc:/icons/delete_chat.light.svg"],
        ["deleteIcon", "Delete", "qrc:/icons/trash.dark.svg", "qrc:/icons/trash.light.svg"],
        ["wandStars", "WandStars", "qrc:/icons/wand_stars.dark.svg", "qrc:/icons/wand_stars.light.svg"],
        ["translate", "Translate", "qrc:/icons/translate.dark.svg", "qrc:/icons/translate.light.svg"],
        ["correction", "Correct", "qrc:/icons/correct.dark.svg", "qrc:/icons/correct.light.svg"],
        ["token", "Token", "qrc:/icons/token.dark.svg", "qrc:/icons/token.light.svg"],
        ["moviePicker", "MoviePicker", "qrc:/icons/movie.dark.svg", "qrc:/icons/movie.light.svg"],
        ["picturePicker", "PicturePicker", "qrc:/icons/picture.dark.svg", "qrc:/icons/picture.light.svg"],
        ["filePicker", "FilePicker", "qrc:/icons/file.dark.svg", "qrc:/icons/file.light.svg"],
        ["contactPicker", "ContactPicker", "qrc:/icons/contact.dark.svg", "qrc:/icons/contact.light.svg"],
        ["play", "Play", "qrc:/icons/play.dark.svg", "qrc:/icons/play.light.svg"],
        ["pause", "Pause", "qrc:/icons/pause.dark.svg", "qrc:/icons/pause.light.svg"]
    ]
    readonly property var alike: [
        ["avatarGroup", "AvatarGroup", "qrc:/icons/group.png"],
        ["delivered", "Delivered", "qrc:/icons/flag_delivered"],
        ["downloaded", "Downloaded", "qrc:/icons/flag_downloaded"],
        ["read", "Read", "qrc:/icons/flag_read"],
        ["readDownloaded", "ReadDownloaded", "qrc:/icons/flag_read_downloaded"],
        ["sent", "Sent", "qrc:/icons/flag_sent"],
        ["toSend", "ToSend", "qrc:/icons/flag_to_send"]
    ]
    readonly property var fixedIcons: ({
        "download": "qrc:/icons/download.svg",
        "unavailableNetwork": "qrc:/icons/network.unavailable.svg",
        "missedCall": "qrc:/icons/missed.svg",
        "empty": "qrc:/icons/null.svg",
        "txt": "qrc:/icons/txt.png",
        "doc": "qrc:/icons/doc.png",
        "ppt": "qrc:/icons/ppt.png",
        "zip": "qrc:/icons/zip.png",
        "xls": "qrc:/icons/xls.png",
        "pdf": "qrc:/icons/pdf.png",
        "gen": "qrc:/icons/gen.png",
        "file_not_present": "qrc:/icons/file_not.svg",
        "status_away": "qrc:/icons/status.away.svg",
        "status_busy": "qrc:/icons/status.busy.svg",
        "status_in_conf": "qrc:/icons/status.conf.svg",
        "status_not_available": "qrc:/icons/status.not.available.svg",
        "status_offline": "qrc:/icons/status.offline.svg",
        "status_online": "qrc:/icons/status.online.svg",
        "phoneFill": "qrc:/icons/phone.fill.svg",
        "scribble": "qrc:/icons/scribble.variable.svg",
        "bellBadge": "qrc:/icons/bell.badge.fill.svg",
        "gearsFill": "qrc:/icons/gearshape.2.fill.svg",
        "infoFill": "qrc:/icons/info.svg",
        "devices": "qrc:/icons/devices.svg",
        "laptop": "qrc:/icons/laptop.svg",
        "android": "qrc:/icons/android.svg",
        "apple": "qrc:/icons/apple.svg",
        "iphone": "qrc:/icons/iphone.svg",
        "windows": "qrc:/icons/windows.svg",
        "checkmarkCircle": "qrc:/icons/checkmark.circle.svg",
        "beta": "qrc:/icons/beta.PNG"
    })

    Component {
        id: imageComponent
        Image {
            asynchronous: false
            sourceSize.height: 24
        }
    }

    function init() {
        SettingsManager.theme = "dark"
        compare(ThemeManager.isDarkTheme, true)
    }
    function cleanupTestCase() {
        SettingsManager.theme = "dark"
    }

    function allUrls() {
        let urls = []
        for (const row of themed)
            urls.push(row[2], row[3])
        for (const row of alike)
            urls.push(row[2])
        urls.push("qrc:/FlavorAssets/icons/logo.dark.svg", "qrc:/FlavorAssets/icons/logo.light.svg")
        for (const key in fixedIcons)
            urls.push(fixedIcons[key])
        return urls
    }

    function test_catalogueCounts() {
        compare(themed.length + alike.length + 1, 54)
        compare(Object.keys(fixedIcons).length, 31)
    }

    function test_themeSwitchChangesEveryThemedIcon() {
        const icons = TLStyle.TLIcons
        for (const row of themed) {
            compare(icons["dark" + row[1]], row[2], row[0])
            compare(icons["light" + row[1]], row[3], row[0])
            compare(icons[row[0]], row[2], row[0] + " in the dark theme")
        }
        compare(icons.mainIcon, "qrc:/FlavorAssets/icons/logo.dark.svg")
        SettingsManager.theme = "light"
        compare(ThemeManager.isDarkTheme, false)
        for (const row of themed)
            compare(icons[row[0]], row[3], row[0] + " in the light theme")
        compare(icons.mainIcon, "qrc:/FlavorAssets/icons/logo.light.svg")
        for (const row of alike)
            compare(icons[row[0]], row[2], row[0] + " is alike in both themes")
        for (const key in fixedIcons)
            compare(icons[key], fixedIcons[key], key)
        SettingsManager.theme = "dark"
        for (const row of alike)
            compare(icons[row[0]], row[2], row[0])
        for (const key in fixedIcons)
            compare(icons[key], fixedIcons[key], key)
    }

    function test_everyUrlLoadsAsAnImage() {
        for (const url of allUrls()) {
            const image = createTemporaryObject(imageComponent, testCase, {"source": url})
            verify(image, url)
            compare(image.status, Image.Ready, url)
            verify(image.implicitWidth > 0, url)
        }
    }

    function test_statusIcon_data() {
        return [
            {tag: "online", status: 1, icon: "status_online"},
            {tag: "do not disturb", status: 2, icon: "status_busy"},
            {tag: "not present", status: 101, icon: "status_away"},
            {tag: "not available", status: 102, icon: "status_not_available"},
            {tag: "in conference 3", status: 3, icon: "status_in_conf"},
            {tag: "entering conference 7", status: 7, icon: "status_in_conf"},
            {tag: "offline", status: 0, icon: "status_offline"},
            {tag: "unknown 8", status: 8, icon: "status_offline"},
            {tag: "negative", status: -1, icon: "status_offline"},
            {tag: "a text", status: "1", icon: "status_offline"}
        ]
    }
    function test_statusIcon(data) {
        compare(TLStyle.TLIcons.statusIcon(data.status), fixedIcons[data.icon])
    }
}
