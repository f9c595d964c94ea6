pragma Singleton
import QtQuick
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "../Chat/MessageText.js" as MessageText

// Helpers of the message views: a sender's name colour in group chats, the look of a file
// attachment by its extension, and the one opener of the links in message texts and previews;
// and the making of the parts that rows and controls make only when they first show them.
QtObject {
    // The part in the document at aUrl (resolved by the caller, against its own document) made
    // into aParent with aProperties; null, with a warning, when it cannot be made.
    function makePart(aUrl, aParent, aProperties) {
        const component = Qt.createComponent(aUrl)
        const made = component.createObject(aParent, aProperties)
        if (!made)
            console.warn("Could not make", aUrl, component.errorString())
        return made
    }

    // Hands a web address to the desktop; any other scheme (a file, an ftp site, a script)
    // opens nothing. Gives whether it was handed over.
    function openLink(aLink) {
        if (!MessageText.isOpenable(aLink)) {
            console.debug("Link not opened: `" + aLink + "`")
            return false
        }
        return Qt.openUrlExternally(aLink)
    }

    // The light palette on dark backgrounds, the dark one on light backgrounds; the same sender
    // always gets the same colour, whatever the sign of the id.
    function usernameColorForSrc(src, isDarkTheme) {
        const size = ZevUtility.colorsSize()
        if (size <= 0)
            return ThemeManager.foreground
        const raw = src % size
        const idx = raw < 0 ? raw + size : raw
        return isDarkTheme ? ZevUtility.colorsAvatarLight[idx] : ZevUtility.colorsAvatarDark[idx]
    }

    function getIconFromExtension(extension) {
        const dark = ThemeManager.isDarkTheme
        function look(icon, lightColor, darkColor, lightBackground, darkBackground) {
            return {
                "icon": icon,
                "color": dark ? darkColor : lightColor,
                "background": dark ? darkBackground : lightBackground
            }
        }
        switch (extension) {
        case "txt":
            return look(TLIcons.txt, "#f2f2f2", "#595959", "#d9d9d9", "#404040")
        case "doc":
        case "docx":
            return look(TLIcons.doc, "#e9f1fb", "#184781", "#bed6f3", "#102f56")
        case "ppt":
        case "pptx":
            return look(TLIcons.ppt, "#fcede9", "#70230f", "#f6c8bc", "#431509")
        case "xls":
        case "xlsx":
            return look(TLIcons.xls, "#e9fbf2", "#146c40", "#a9efcc", "#0c4126")
        case "zip":
            return look(TLIcons.zip, "#fff7e6", "#805700", "#ffe7b3", "#4d3400")
        case "pdf":
            return look(TLIcons.pdf, "#ffe6e6", "#990000", "#ff9999", "#660000")
        default:
            return look(TLIcons.gen, "#f6f6f6", "#4d4d4d", "#e6e6e6", "#333333")
        }
    }
}
