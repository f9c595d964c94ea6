// The call log the calls tests store before the state starts, and its window: alice (101) with
// bob (102), carol (103), dave (104), sara (105), omar (106) and mallory (107). Times are set
// from the moment the fixture is made; the program's present hour is local noon, so a call of
// the last few hours started today.
.pragma library

const hour = 3600 * 1000
const day = 24 * hour

// One call, its start aAgo ms before aNow and its length aLength ms (-1: no end).
function entry(aNow, aReqID, aSrc, aDst, aVideo, aOutcome, aAgo, aLength, aConf) {
    const start = new Date(aNow - aAgo)
    return {
        reqID: aReqID, src: aSrc, dst: aDst, video: aVideo, outcome: aOutcome, confName: aConf,
        confTitle: "Title of " + aConf, start: start.toISOString(),
        end: aLength < 0 ? "" : new Date(start.getTime() + aLength).toISOString(),
        startDate: start
    }
}

function calls(aNow) {
    return [
        // Incoming voice from bob, an hour ago, five minutes long.
        entry(aNow, 9001, 102, [101], false, 1, hour, 5 * 60000, "room-bob"),
        // Outgoing video to carol, answered, two hours ago.
        entry(aNow, 9002, 101, [103], true, 4, 2 * hour, 10 * 60000, "room-carol"),
        // Outgoing voice to dave that nobody answered, half an hour ago.
        entry(aNow, 9003, 101, [104], false, 2, hour / 2, 0, "room-dave"),
        // Incoming video from sara, three days ago.
        entry(aNow, 9004, 105, [101], true, 1, 3 * day, 60000, "room-sara"),
        // Outgoing group call with bob, carol and dave, ninety minutes ago.
        entry(aNow, 9005, 101, [102, 103, 104], false, 4, 1.5 * hour, 20 * 60000, "room-team"),
        // Incoming voice from omar without an end, forty minutes ago.
        entry(aNow, 9006, 106, [101], false, 1, 40 * 60000, -1, "room-omar"),
        // Incoming voice from mallory two days ago, longer than a day.
        entry(aNow, 9007, 107, [101], false, 1, 2 * day, day + hour + 2 * 60000 + 3000, "room-mallory")
    ]
}

// Newest first.
const order = [9003, 9006, 9001, 9005, 9002, 9007, 9004]

function pad(aNumber) {
    return (aNumber < 10 ? "0" : "") + aNumber
}

// The start as the views show it: "HH:mm" today, else "dd MMM", in local time.
function shownDate(aDate) {
    const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
    const today = new Date()
    if (aDate.getFullYear() === today.getFullYear() && aDate.getMonth() === today.getMonth()
            && aDate.getDate() === today.getDate())
        return pad(aDate.getHours()) + ":" + pad(aDate.getMinutes())
    return pad(aDate.getDate()) + " " + months[aDate.getMonth()]
}

// The call log of the pictures: today's calls at fixed local hours before the present noon and
// older ones on fixed days, so that every text is the same from run to run.
function screenCalls() {
    const today = new Date()
    const at = (aHours, aMinutes) => {
        const moment = new Date(today.getTime())
        moment.setHours(aHours, aMinutes, 0, 0)
        return moment.getTime()
    }
    // Local days: the program's zone changes with the hour it runs at.
    const fixed = (aMonth, aDay, aHours) => new Date(2026, aMonth, aDay, aHours, 15, 0, 0).getTime()
    const call = (aReqID, aSrc, aDst, aVideo, aOutcome, aStart, aLength, aConf) => {
        const start = new Date(aStart)
        return {
            reqID: aReqID, src: aSrc, dst: aDst, video: aVideo, outcome: aOutcome, confName: aConf,
            confTitle: "Title of " + aConf, start: start.toISOString(),
            end: aLength < 0 ? "" : new Date(aStart + aLength).toISOString(), startDate: start
        }
    }
    return [
        call(9001, 102, [101], false, 1, at(11, 5), 5 * 60000, "room-bob"),
        call(9002, 101, [103], true, 4, at(10, 20), 10 * 60000 + 7000, "room-carol"),
        call(9003, 101, [104], false, 2, at(11, 30), 0, "room-dave"),
        call(9004, 105, [101], true, 1, fixed(1, 3, 9), 60000, "room-sara"),
        call(9005, 101, [102, 103, 104], false, 4, at(10, 45), 20 * 60000, "room-team"),
        call(9006, 106, [101], false, 1, at(11, 15), -1, "room-omar"),
        call(9007, 107, [101], false, 1, fixed(0, 20, 8), day + hour + 2 * 60000 + 3000, "room-mallory")
    ]
}
