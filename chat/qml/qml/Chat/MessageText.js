.pragma library
.import velkora.zevUtility 1.0 as Zev

// How a message text becomes what its bubble shows, shared by the text, image and video
// delegates: the rich text body, the search mark, the link a click opens and the single-emoji
// test. The text delegates receive the model's converted text (already escaped, its line breaks
// already "<br>", its links already anchors); captions come as stored and are escaped here.

// The rich text body: every line feed a "<br>" (carriage returns stay), inside the pre-wrap span
// that keeps runs of blanks as typed.
function body(aText, aOpenTag, aCloseTag) {
    return aOpenTag + String(aText).replace(/\n/g, "<br>") + aCloseTag
}

// A caption is the stored text: escaped first, as the model escapes a text message's, so that
// nothing in it is read as markup.
function captionBody(aText, aOpenTag, aCloseTag) {
    return body(Zev.ZevUtility.escapeHtml(String(aText)), aOpenTag, aCloseTag)
}

// The first part of a long converted text that its bubble shows, about aLimit characters: cut
// before a tag or an entity that the limit would split, and never between the two halves of a
// character. The text itself when it is not longer. Only the markup near the cut is looked at.
function shownPrefix(aMarkup, aLimit) {
    const text = String(aMarkup)
    if (text.length <= aLimit)
        return text
    let cut = Math.max(aLimit, 1)
    const tagOpen = text.lastIndexOf("<", cut - 1)
    if (tagOpen >= 0 && text.lastIndexOf(">", cut - 1) < tagOpen)
        cut = tagOpen
    const entity = text.lastIndexOf("&", cut - 1)
    if (entity >= 0 && cut - entity <= 12 && text.substring(entity, cut).indexOf(";") < 0)
        cut = entity
    const last = text.charCodeAt(cut - 1)
    if (last >= 0xd800 && last <= 0xdbff)
        --cut
    return text.substring(0, cut)
}

const namedEntities = { "amp": "&", "lt": "<", "gt": ">", "quot": "\"", "apos": "'", "nbsp": "\u00a0" }

function decodeEntity(aName) {
    if (aName.charAt(0) === "#") {
        const hex = aName.charAt(1) === "x" || aName.charAt(1) === "X"
        const code = parseInt(aName.substring(hex ? 2 : 1), hex ? 16 : 10)
        if (isNaN(code) || code < 0 || code > 0x10ffff)
            return null
        return String.fromCodePoint(code)
    }
    const named = namedEntities[aName.toLowerCase()]
    return named === undefined ? null : named
}

// The characters the reader sees, each with the stretch of markup it comes from: tags show
// nothing but a line break, an entity shows its character.
function visibleText(aMarkup) {
    const pieces = []
    let i = 0
    while (i < aMarkup.length) {
        const c = aMarkup.charAt(i)
        if (c === "<") {
            const end = aMarkup.indexOf(">", i)
            if (end < 0) {
                pieces.push({ text: c, start: i, end: i + 1 })
                ++i
                continue
            }
            const tag = aMarkup.substring(i + 1, end).trim().toLowerCase()
            if (/^br\b/.test(tag))
                pieces.push({ text: "\n", start: i, end: end + 1, lineBreak: true })
            i = end + 1
        } else if (c === "&") {
            const end = aMarkup.indexOf(";", i)
            const decoded = end > i + 1 && end - i <= 12 ? decodeEntity(aMarkup.substring(i + 1, end)) : null
            if (decoded === null) {
                pieces.push({ text: c, start: i, end: i + 1 })
                ++i
            } else {
                pieces.push({ text: decoded, start: i, end: end + 1 })
                i = end + 1
            }
        } else {
            pieces.push({ text: c, start: i, end: i + 1 })
            ++i
        }
    }
    return pieces
}

// The shown text with every match of the search marked: the matches are looked for, letter
// case aside, in the visible text only, so that a term found in a tag or an entity's name
// leaves the markup whole. The marked characters are the text's own; a match that crosses a
// tag (a link's edge) is marked piece by piece, each piece inside one element.
function highlight(aText, aSearch, aSelectionTag, aOpenTag, aCloseTag) {
    const text = String(aText)
    const search = String(aSearch)
    if (search === "")
        return body(text, aOpenTag, aCloseTag)
    const pieces = visibleText(text)
    // One lower-cased unit per visible unit, so that positions stay aligned.
    let lowered = ""
    const owner = []
    for (let p = 0; p < pieces.length; ++p) {
        const shown = pieces[p].text
        for (let u = 0; u < shown.length; ++u) {
            const low = shown.charAt(u).toLowerCase()
            lowered += low.length === 1 ? low : shown.charAt(u)
            owner.push(p)
        }
    }
    // Every match is marked, each looked for after the end of the one before.
    const needle = search.toLowerCase()
    const matched = []
    for (let pos = lowered.indexOf(needle); pos >= 0; pos = lowered.indexOf(needle, pos + needle.length)) {
        for (let p = owner[pos]; p <= owner[pos + needle.length - 1]; ++p)
            matched[p] = true
    }
    if (matched.length === 0)
        return body(text, aOpenTag, aCloseTag)
    // Runs of matched pieces that are adjacent in the markup; line breaks are never wrapped.
    const runs = []
    for (let p = 0; p < pieces.length; ++p) {
        if (!matched[p] || pieces[p].lineBreak)
            continue
        const run = runs.length > 0 ? runs[runs.length - 1] : null
        if (run && run.end === pieces[p].start)
            run.end = pieces[p].end
        else
            runs.push({ start: pieces[p].start, end: pieces[p].end })
    }
    let marked = ""
    let at = 0
    for (const run of runs) {
        marked += text.substring(at, run.start) + aSelectionTag + text.substring(run.start, run.end) + aCloseTag
        at = run.end
    }
    marked += text.substring(at)
    return body(marked, aOpenTag, aCloseTag)
}

// The scheme a link names, lower-cased, or "" when it names none ("example.org:8080/x" is a
// host with its port, not a scheme).
function schemeOf(aLink) {
    const match = /^([A-Za-z][A-Za-z0-9+.-]*):([\s\S]*)$/.exec(String(aLink))
    if (!match)
        return ""
    if (/^\d+(\/|$)/.test(match[2]))
        return ""
    return match[1].toLowerCase()
}

// Only the web reaches the desktop's handler; a file, an ftp site or a script link opens nothing.
function isOpenable(aLink) {
    const scheme = schemeOf(aLink)
    return scheme === "http" || scheme === "https"
}

// The target of a clicked link without a search mark (older texts could carry one there).
function unmarkedLink(aLink, aSelectionTag, aCloseTag) {
    let link = String(aLink)
    if (link.indexOf(aSelectionTag) >= 0) {
        link = link.replace(aSelectionTag, "")
        const close = link.indexOf(aCloseTag)
        if (close >= 0)
            link = link.substring(0, close) + link.substring(close + aCloseTag.length)
    }
    return link
}

// The address a click on a link of a text bubble opens: "https://" before one that names no
// scheme, whatever the case of the scheme it names.
function withScheme(aLink) {
    const link = String(aLink)
    return schemeOf(link) === "" ? "https://" + link : link
}

// The span the model's text puts each run of emoji in (ZevUtility::withEmojiFont).
const emojiOpenTag = "<span style=\"font-family:'Noto Color Emoji'\">"
// The longest text that can be one emoji alone in that span.
const singleEmojiMarkupLength = emojiOpenTag.length + 4 + 7

// A text of one emoji alone, read by code points (a pair of surrogates is one): one code point
// in the symbol, regional-indicator or pictograph ranges, and nothing after it.
function isSingleEmoji(aText) {
    let text = String(aText)
    // The model's text draws its emoji inside a span of the emoji font.
    if (text.startsWith(emojiOpenTag) && text.endsWith("</span>"))
        text = text.substring(emojiOpenTag.length, text.length - 7)
    if (text.length === 0 || text.length >= 5)
        return false
    const cp = text.codePointAt(0)
    if ((cp > 0xffff ? 2 : 1) !== text.length)
        return false
    return (cp >= 0x2600 && cp <= 0x27bf) || (cp >= 0x1f1e6 && cp <= 0x1f1ff)
        || (cp >= 0x1f300 && cp <= 0x1f9ff) || (cp >= 0x1fa70 && cp <= 0x1faff)
}
