import QtQuick
import QtTest
import im.pavo.EmojiPicker

// The text of an emoji under each tone, from the shipped data through the grid's parseEmoji, and
// the code points that give no character.
PickerCase {
    id: testCase
    name: "Text"

    property emoji probe

    function emojiOf(aCategory, aCode) {
        const found = provider().getEmojiByCategoryAndCodePoint(aCategory, aCode)
        compare(found.u, aCode, "the data holds " + aCode)
        return found
    }

    function test_sequences_data() {
        const rows = [
            { tag: "single code point", category: "smileys_people", u: "1f600", tone: "neutral", points: [0x1F600] },
            { tag: "variation selector", category: "smileys_people", u: "263a-fe0f", tone: "neutral", points: [0x263A, 0xFE0F] },
            { tag: "joiner and selector", category: "smileys_people", u: "1f9d4-200d-2642-fe0f", tone: "neutral",
              points: [0x1F9D4, 0x200D, 0x2642, 0xFE0F] },
            { tag: "joined sequence under a tone", category: "smileys_people", u: "1f9d4-200d-2642-fe0f", tone: "1f3fc",
              points: [0x1F9D4, 0x1F3FC, 0x200D, 0x2642, 0xFE0F] },
            { tag: "Wales", category: "flags", u: "1f3f4-e0067-e0062-e0077-e006c-e0073-e007f", tone: "1f3fd",
              points: [0x1F3F4, 0xE0067, 0xE0062, 0xE0077, 0xE006C, 0xE0073, 0xE007F] },
            // The variant replaces the whole sequence, selector included.
            { tag: "selector replaced by the tone", category: "smileys_people", u: "1f590-fe0f", tone: "1f3fb",
              points: [0x1F590, 0x1F3FB] },
            { tag: "people holding hands, light", category: "smileys_people", u: "1f9d1-200d-1f91d-200d-1f9d1", tone: "1f3fb",
              points: [0x1F9D1, 0x1F3FB, 0x200D, 0x1F91D, 0x200D, 0x1F9D1, 0x1F3FB] }
        ]
        for (const tone of toneKeys.slice(1)) {
            const modifier = parseInt(tone, 16)
            rows.push({ tag: "waving hand, " + tone, category: "smileys_people", u: "1f44b", tone: tone,
                        points: [0x1F44B, modifier] })
            // The first five of its 25 variants are the single-modifier forms.
            rows.push({ tag: "handshake, " + tone, category: "smileys_people", u: "1f91d", tone: tone,
                        points: [0x1F91D, modifier] })
            // The first person in the light tone, the other in the chosen one.
            rows.push({ tag: "people holding hands, " + tone, category: "smileys_people", u: "1f9d1-200d-1f91d-200d-1f9d1",
                        tone: tone, points: [0x1F9D1, 0x1F3FB, 0x200D, 0x1F91D, 0x200D, 0x1F9D1, modifier] })
        }
        for (const tone of toneKeys) {
            rows.push({ tag: "no variants, " + tone, category: "animals_nature", u: "1f412", tone: tone, points: [0x1F412] })
            rows.push({ tag: "waving hand, neutral, " + tone, category: "smileys_people", u: "1f44b", tone: "neutral",
                        points: [0x1F44B] })
        }
        return rows
    }

    function test_sequences(data) {
        const picker = openPicker()
        const view = part(picker, "emojiView")
        const text = view.parseEmoji(emojiOf(data.category, data.u), data.tone)
        compare(codePoints(text), data.points)
    }

    function test_invalidCodePoints_data() {
        return [
            { tag: "not a number", u: "zz", v: [], tone: "neutral", points: [], logged: ["zz"] },
            { tag: "above the range", u: "110000", v: [], tone: "neutral", points: [], logged: ["110000"] },
            { tag: "one bad part", u: "1f600-xyz-1f601", v: [], tone: "neutral", points: [0x1F600, 0x1F601], logged: ["xyz"] },
            { tag: "bad part above the range", u: "1f600-fffffff", v: [], tone: "neutral", points: [0x1F600], logged: ["fffffff"] },
            { tag: "reading stops at a non-digit", u: "1f60g", v: [], tone: "neutral", points: [0x1F60], logged: [] },
            { tag: "last code point", u: "10ffff", v: [], tone: "neutral", points: [0x10FFFF], logged: [] },
            // A tone that no variant holds: the cell stays empty.
            { tag: "unknown tone", u: "1f44b", v: ["1f44b-1f3fb"], tone: "sepia", points: [], logged: ["undefined"] },
        ]
    }

    function test_invalidCodePoints(data) {
        const picker = openPicker()
        const view = part(picker, "emojiView")
        viewBench.takeWarnings()
        probe.u = data.u
        probe.v = data.v
        compare(codePoints(view.parseEmoji(probe, data.tone)), data.points)
        const warnings = Array.from(viewBench.takeWarnings())
        compare(warnings, data.logged.map((part) => "Invalid code point: " + part))
    }
}
