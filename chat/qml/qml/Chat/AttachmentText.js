.pragma library

// The texts of attachments, shared by the file and voice-message rows, the transfer button and
// the dropped-files picker: a byte count as a size, milliseconds as minutes and seconds, and a
// transfer's progress as a percentage.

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

// Whole percent, a half rounded up, never 100 (a finished transfer leaves the state); one digit
// gets a no-break space before it so the text keeps its width.
function transferPercent(aProgress) {
    const percent = Math.min(99, Math.round(aProgress))
    return (percent < 10 ? "\u00a0" : "") + percent + "%"
}
