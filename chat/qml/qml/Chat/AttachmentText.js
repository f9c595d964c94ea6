.pragma library

// The texts of attachments, shared by the file and voice-message rows, the transfer button and
// the dropped-files picker: a byte count as a size, milliseconds as minutes and seconds, and a
// transfer's progress as a percentage; and the file rows' look by a file's type.

// No blank between number and unit; one decimal, rounded, from kilobytes on, so a count just
// under a unit shows the larger number in the smaller unit (1048575 bytes: "1024.0kB").
function formatBytes(aBytes) {
    const bytes = Number(aBytes)
    if (bytes < 1024)
        return bytes + "B"
    if (bytes < 1048576)
        return (bytes / 1024).toFixed(1) + "kB"
    if (bytes < 1073741824)
        return (bytes / 1048576).toFixed(1) + "MB"
    return (bytes / 1073741824).toFixed(1) + "GB"
}

// "mm:ss", each part two digits at least; the minutes are not limited to two.
function getTime(aDurationInMillis) {
    const totalSeconds = Math.floor(aDurationInMillis / 1000)
    const minutes = Math.floor(totalSeconds / 60)
    const seconds = totalSeconds % 60
    return (minutes < 10 ? "0" : "") + minutes + ":" + (seconds < 10 ? "0" : "") + seconds
}

// A file's look in the tiles of the message list by its path's extension (the text after the last
// dot, the whole path without one; case counts): its type's icon and the tile's colour in the light
// or the dark theme (aDark). The same looks as the style's own table of file types, for the rows
// that show one each, without a read of the style's singleton in every row.
function fileLook(aPath, aDark) {
    const look = (aIcon, aLight, aDarkColor) => ({ "icon": aIcon, "color": aDark ? aDarkColor : aLight })
    switch (String(aPath).split(".").pop()) {
    case "txt":
        return look("qrc:/icons/txt.png", "#f2f2f2", "#595959")
    case "doc":
    case "docx":
        return look("qrc:/icons/doc.png", "#e9f1fb", "#184781")
    case "ppt":
    case "pptx":
        return look("qrc:/icons/ppt.png", "#fcede9", "#70230f")
    case "xls":
    case "xlsx":
        return look("qrc:/icons/xls.png", "#e9fbf2", "#146c40")
    case "zip":
        return look("qrc:/icons/zip.png", "#fff7e6", "#805700")
    case "pdf":
        return look("qrc:/icons/pdf.png", "#ffe6e6", "#990000")
    default:
        return look("qrc:/icons/gen.png", "#f6f6f6", "#4d4d4d")
    }
}

// Whole percent, a half rounded up, never 100 (a finished transfer leaves the state); one digit
// gets a no-break space before it so the text keeps its width.
function transferPercent(aProgress) {
    const percent = Math.min(99, Math.round(aProgress))
    return (percent < 10 ? "\u00a0" : "") + percent + "%"
}
