pragma Singleton
import QtQuick
import velkora.themeManager 1.0
import velkora.zevUtility 1.0

// The catalogue of the interface's icons. A themed icon follows the application theme through
// its dark and light variants; the fixed icons are the same in both themes.
QtObject {
    // Themed icons: the variants, then the icon the views bind to.
    readonly property string darkChat: "qrc:/icons/chats.dark.svg"
    readonly property string lightChat: "qrc:/icons/chats.light.svg"
    readonly property string darkPerson: "qrc:/icons/person.dark.svg"
    readonly property string lightPerson: "qrc:/icons/person.light.svg"
    readonly property string darkInfo: "qrc:/icons/info.dark.svg"
    readonly property string lightInfo: "qrc:/icons/info.light.svg"
    readonly property string darkFilterCircled: "qrc:/icons/filter.circled.dark.svg"
    readonly property string lightFilterCircled: "qrc:/icons/filter.circled.light.svg"
    readonly property string darkGear: "qrc:/icons/gear.dark.svg"
    readonly property string lightGear: "qrc:/icons/gear.light.svg"
    readonly property string darkMagnifyingGlass: "qrc:/icons/magnifyingglass.dark.svg"
    readonly property string lightMagnifyingGlass: "qrc:/icons/magnifyingglass.light.svg"
    readonly property string darkMic: "qrc:/icons/mic.dark.svg"
    readonly property string lightMic: "qrc:/icons/mic.light.svg"
    readonly property string darkPaperPlane: "qrc:/icons/paperplane.dark.svg"
    readonly property string lightPaperPlane: "qrc:/icons/paperplane.light.svg"
    readonly property string darkPhone: "qrc:/icons/phone.dark.svg"
    readonly property string lightPhone: "qrc:/icons/phone.light.svg"
    readonly property string darkPhonePlus: "qrc:/icons/phone.plus.dark.svg"
    readonly property string lightPhonePlus: "qrc:/icons/phone.plus.light.svg"
    readonly property string darkPlus: "qrc:/icons/plus.dark.svg"
    readonly property string lightPlus: "qrc:/icons/plus.light.svg"
    readonly property string darkSquareAndPencil: "qrc:/icons/square.and.pencil.dark.svg"
    readonly property string lightSquareAndPencil: "qrc:/icons/square.and.pencil.light.svg"
    readonly property string darkVideo: "qrc:/icons/video.dark.svg"
    readonly property string lightVideo: "qrc:/icons/video.light.svg"
    readonly property string darkVideoIncoming: "qrc:/icons/video.incoming.dark.svg"
    readonly property string lightVideoIncoming: "qrc:/icons/video.incoming.light.svg"
    readonly property string darkVideoOutgoing: "qrc:/icons/video.outgoing.dark.svg"
    readonly property string lightVideoOutgoing: "qrc:/icons/video.outgoing.light.svg"
    readonly property string darkFaceSmiling: "qrc:/icons/face.smiling.dark.svg"
    readonly property string lightFaceSmiling: "qrc:/icons/face.smiling.light.svg"
    readonly property string darkCalendar: "qrc:/icons/calendar.dark.svg"
    readonly property string lightCalendar: "qrc:/icons/calendar.light.svg"
    readonly property string darkChevronLeft: "qrc:/icons/chevron.left.dark.svg"
    readonly property string lightChevronLeft: "qrc:/icons/chevron.left.light.svg"
    readonly property string darkChevronRight: "qrc:/icons/chevron.right.dark.svg"
    readonly property string lightChevronRight: "qrc:/icons/chevron.right.light.svg"
    readonly property string darkClose: "qrc:/icons/close.dark.svg"
    readonly property string lightClose: "qrc:/icons/close.light.svg"
    readonly property string darkPersonFill: "qrc:/icons/person.fill.dark.svg"
    readonly property string lightPersonFill: "qrc:/icons/person.fill.light.svg"
    readonly property string darkForward: "qrc:/icons/forward.dark.svg"
    readonly property string lightForward: "qrc:/icons/forward.light.svg"
    readonly property string darkReply: "qrc:/icons/reply.dark.svg"
    readonly property string lightReply: "qrc:/icons/reply.light.svg"
    readonly property string darkCopy: "qrc:/icons/copy.dark.svg"
    readonly property string lightCopy: "qrc:/icons/copy.light.svg"
    readonly property string darkSelectAll: "qrc:/icons/select_all.dark.svg"
    readonly property string lightSelectAll: "qrc:/icons/select_all.light.svg"
    readonly property string darkCut: "qrc:/icons/cut.dark.svg"
    readonly property string lightCut: "qrc:/icons/cut.light.svg"
    readonly property string darkPaste: "qrc:/icons/paste.dark.svg"
    readonly property string lightPaste: "qrc:/icons/paste.light.svg"
    readonly property string darkBack: "qrc:/icons/back.dark.svg"
    readonly property string lightBack: "qrc:/icons/back.light.svg"
    readonly property string darkFolder: "qrc:/icons/folder.dark.svg"
    readonly property string lightFolder: "qrc:/icons/folder.light.svg"
    readonly property string darkSelect: "qrc:/icons/select.dark.svg"
    readonly property string lightSelect: "qrc:/icons/select.light.svg"
    readonly property string darkMute: "qrc:/icons/mute.dark.svg"
    readonly property string lightMute: "qrc:/icons/mute.light.svg"
    readonly property string darkNotify: "qrc:/icons/notify.dark.svg"
    readonly property string lightNotify: "qrc:/icons/notify.light.svg"
    readonly property string darkNoNotify: "qrc:/icons/no_notify.dark.svg"
    readonly property string lightNoNotify: "qrc:/icons/no_notify.light.svg"
    readonly property string darkUpdate: "qrc:/icons/update.dark.svg"
    readonly property string lightUpdate: "qrc:/icons/update.light.svg"
    readonly property string darkDeleteChat: "qrc:/icons/delete_chat.dark.svg"
    readonly property string lightDeleteChat: "qrc:/icons/delete_chat.light.svg"
    readonly property string darkDelete: "qrc:/icons/trash.dark.svg"
    readonly property string lightDelete: "qrc:/icons/trash.light.svg"
    readonly property string darkWandStars: "qrc:/icons/wand_stars.dark.svg"
    readonly property string lightWandStars: "qrc:/icons/wand_stars.light.svg"
    readonly property string darkTranslate: "qrc:/icons/translate.dark.svg"
    readonly property string lightTranslate: "qrc:/icons/translate.light.svg"
    readonly property string darkCorrect: "qrc:/icons/correct.dark.svg"
    readonly property string lightCorrect: "qrc:/icons/correct.light.svg"
    readonly property string darkToken: "qrc:/icons/token.dark.svg"
    readonly property string lightToken: "qrc:/icons/token.light.svg"
    readonly property string darkMoviePicker: "qrc:/icons/movie.dark.svg"
    readonly property string lightMoviePicker: "qrc:/icons/movie.light.svg"
    readonly property string darkPicturePicker: "qrc:/icons/picture.dark.svg"
    readonly property string lightPicturePicker: "qrc:/icons/picture.light.svg"
    readonly property string darkFilePicker: "qrc:/icons/file.dark.svg"
    readonly property string lightFilePicker: "qrc:/icons/file.light.svg"
    readonly property string darkContactPicker: "qrc:/icons/contact.dark.svg"
    readonly property string lightContactPicker: "qrc:/icons/contact.light.svg"
    readonly property string darkPlay: "qrc:/icons/play.dark.svg"
    readonly property string lightPlay: "qrc:/icons/play.light.svg"
    readonly property string darkPause: "qrc:/icons/pause.dark.svg"
    readonly property string lightPause: "qrc:/icons/pause.light.svg"
    readonly property string darkAvatarGroup: "qrc:/icons/group.png"
    readonly property string lightAvatarGroup: "qrc:/icons/group.png"
    readonly property string darkDelivered: "qrc:/icons/flag_delivered"
    readonly property string lightDelivered: "qrc:/icons/flag_delivered"
    readonly property string darkDownloaded: "qrc:/icons/flag_downloaded"
    readonly property string lightDownloaded: "qrc:/icons/flag_downloaded"
    readonly property string darkRead: "qrc:/icons/flag_read"
    readonly property string lightRead: "qrc:/icons/flag_read"
    readonly property string darkReadDownloaded: "qrc:/icons/flag_read_downloaded"
    readonly property string lightReadDownloaded: "qrc:/icons/flag_read_downloaded"
    readonly property string darkSent: "qrc:/icons/flag_sent"
    readonly property string lightSent: "qrc:/icons/flag_sent"
    readonly property string darkToSend: "qrc:/icons/flag_to_send"
    readonly property string lightToSend: "qrc:/icons/flag_to_send"
    readonly property string darkMainIcon: "qrc:/FlavorAssets/icons/logo.dark.svg"
    readonly property string lightMainIcon: "qrc:/FlavorAssets/icons/logo.light.svg"

    readonly property string chat: ThemeManager.isDarkTheme ? darkChat : lightChat
    readonly property string person: ThemeManager.isDarkTheme ? darkPerson : lightPerson
    readonly property string info: ThemeManager.isDarkTheme ? darkInfo : lightInfo
    readonly property string filterCircled: ThemeManager.isDarkTheme ? darkFilterCircled : lightFilterCircled
    readonly property string gear: ThemeManager.isDarkTheme ? darkGear : lightGear
    readonly property string magnifyingGlass: ThemeManager.isDarkTheme ? darkMagnifyingGlass : lightMagnifyingGlass
    readonly property string mic: ThemeManager.isDarkTheme ? darkMic : lightMic
    readonly property string paperPlane: ThemeManager.isDarkTheme ? darkPaperPlane : lightPaperPlane
    readonly property string phone: ThemeManager.isDarkTheme ? darkPhone : lightPhone
    readonly property string phonePlus: ThemeManager.isDarkTheme ? darkPhonePlus : lightPhonePlus
    readonly property string plus: ThemeManager.isDarkTheme ? darkPlus : lightPlus
    readonly property string squareAndPencil: ThemeManager.isDarkTheme ? darkSquareAndPencil : lightSquareAndPencil
    readonly property string video: ThemeManager.isDarkTheme ? darkVideo : lightVideo
    readonly property string videoIncoming: ThemeManager.isDarkTheme ? darkVideoIncoming : lightVideoIncoming
    readonly property string videoOutgoing: ThemeManager.isDarkTheme ? darkVideoOutgoing : lightVideoOutgoing
    readonly property string faceSmiling: ThemeManager.isDarkTheme ? darkFaceSmiling : lightFaceSmiling
    readonly property string calendar: ThemeManager.isDarkTheme ? darkCalendar : lightCalendar
    readonly property string chevronLeft: ThemeManager.isDarkTheme ? darkChevronLeft : lightChevronLeft
    readonly property string chevronRight: ThemeManager.isDarkTheme ? darkChevronRight : lightChevronRight
    readonly property string close: ThemeManager.isDarkTheme ? darkClose : lightClose
    readonly property string personFill: ThemeManager.isDarkTheme ? darkPersonFill : lightPersonFill
    readonly property string forward: ThemeManager.isDarkTheme ? darkForward : lightForward
    readonly property string reply: ThemeManager.isDarkTheme ? darkReply : lightReply
    readonly property string copy: ThemeManager.isDarkTheme ? darkCopy : lightCopy
    readonly property string selectAll: ThemeManager.isDarkTheme ? darkSelectAll : lightSelectAll
    readonly property string cut: ThemeManager.isDarkTheme ? darkCut : lightCut
    readonly property string paste: ThemeManager.isDarkTheme ? darkPaste : lightPaste
    readonly property string back: ThemeManager.isDarkTheme ? darkBack : lightBack
    readonly property string folder: ThemeManager.isDarkTheme ? darkFolder : lightFolder
    readonly property string select: ThemeManager.isDarkTheme ? darkSelect : lightSelect
    readonly property string mute: ThemeManager.isDarkTheme ? darkMute : lightMute
    readonly property string notify: ThemeManager.isDarkTheme ? darkNotify : lightNotify
    readonly property string no_notify: ThemeManager.isDarkTheme ? darkNoNotify : lightNoNotify
    readonly property string update: ThemeManager.isDarkTheme ? darkUpdate : lightUpdate
    readonly property string deleteChat: ThemeManager.isDarkTheme ? darkDeleteChat : lightDeleteChat
    readonly property string deleteIcon: ThemeManager.isDarkTheme ? darkDelete : lightDelete
    readonly property string wandStars: ThemeManager.isDarkTheme ? darkWandStars : lightWandStars
    readonly property string translate: ThemeManager.isDarkTheme ? darkTranslate : lightTranslate
    readonly property string correction: ThemeManager.isDarkTheme ? darkCorrect : lightCorrect
    readonly property string token: ThemeManager.isDarkTheme ? darkToken : lightToken
    readonly property string moviePicker: ThemeManager.isDarkTheme ? darkMoviePicker : lightMoviePicker
    readonly property string picturePicker: ThemeManager.isDarkTheme ? darkPicturePicker : lightPicturePicker
    readonly property string filePicker: ThemeManager.isDarkTheme ? darkFilePicker : lightFilePicker
    readonly property string contactPicker: ThemeManager.isDarkTheme ? darkContactPicker : lightContactPicker
    readonly property string play: ThemeManager.isDarkTheme ? darkPlay : lightPlay
    readonly property string pause: ThemeManager.isDarkTheme ? darkPause : lightPause
    readonly property string avatarGroup: ThemeManager.isDarkTheme ? darkAvatarGroup : lightAvatarGroup
    readonly property string delivered: ThemeManager.isDarkTheme ? darkDelivered : lightDelivered
    readonly property string downloaded: ThemeManager.isDarkTheme ? darkDownloaded : lightDownloaded
    readonly property string read: ThemeManager.isDarkTheme ? darkRead : lightRead
    readonly property string readDownloaded: ThemeManager.isDarkTheme ? darkReadDownloaded : lightReadDownloaded
    readonly property string sent: ThemeManager.isDarkTheme ? darkSent : lightSent
    readonly property string toSend: ThemeManager.isDarkTheme ? darkToSend : lightToSend
    readonly property string mainIcon: ThemeManager.isDarkTheme ? darkMainIcon : lightMainIcon

    // General icons, file types, presence, settings and devices, others.
    readonly property string download: "qrc:/icons/download.svg"
    readonly property string unavailableNetwork: "qrc:/icons/network.unavailable.svg"
    readonly property string missedCall: "qrc:/icons/missed.svg"
    readonly property string empty: "qrc:/icons/null.svg"
    readonly property string txt: "qrc:/icons/txt.png"
    readonly property string doc: "qrc:/icons/doc.png"
    readonly property string ppt: "qrc:/icons/ppt.png"
    readonly property string zip: "qrc:/icons/zip.png"
    readonly property string xls: "qrc:/icons/xls.png"
    readonly property string pdf: "qrc:/icons/pdf.png"
    readonly property string gen: "qrc:/icons/gen.png"
    readonly property string file_not_present: "qrc:/icons/file_not.svg"
    readonly property string status_away: "qrc:/icons/status.away.svg"
    readonly property string status_busy: "qrc:/icons/status.busy.svg"
    readonly property string status_in_conf: "qrc:/icons/status.conf.svg"
    readonly property string status_not_available: "qrc:/icons/status.not.available.svg"
    readonly property string status_offline: "qrc:/icons/status.offline.svg"
    readonly property string status_online: "qrc:/icons/status.online.svg"
    readonly property string phoneFill: "qrc:/icons/phone.fill.svg"
    readonly property string scribble: "qrc:/icons/scribble.variable.svg"
    readonly property string bellBadge: "qrc:/icons/bell.badge.fill.svg"
    readonly property string gearsFill: "qrc:/icons/gearshape.2.fill.svg"
    readonly property string infoFill: "qrc:/icons/info.svg"
    readonly property string devices: "qrc:/icons/devices.svg"
    readonly property string laptop: "qrc:/icons/laptop.svg"
    readonly property string android: "qrc:/icons/android.svg"
    readonly property string apple: "qrc:/icons/apple.svg"
    readonly property string iphone: "qrc:/icons/iphone.svg"
    readonly property string windows: "qrc:/icons/windows.svg"
    readonly property string checkmarkCircle: "qrc:/icons/checkmark.circle.svg"
    readonly property string beta: "qrc:/icons/beta.PNG"

    // The presence icon of a presence value.
    function statusIcon(aStatus) {
        if (aStatus === 1)
            return status_online
        if (aStatus === 2)
            return status_busy
        if (aStatus === 101)
            return status_away
        if (aStatus === 102)
            return status_not_available
        if (ZevUtility.isStatusInConference(aStatus))
            return status_in_conf
        return status_offline
    }
}
