import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import velkora.themeManager 1.0
import velkora.modelManager 1.0
import "../TLStyle" as TLStyle

// The conversation's calendar: one month as six weeks, Monday first, with a dot on the days that
// have messages; a click on such a day moves the list to the day's first message. The grid and
// the month's title come ready from the model manager; only the month page's list is made here.
Popup {
    id: root
    // Keyboard users reach its controls once it is open.
    focus: true

    property int mainWidth: 230
    property int mainHeight: 345
    property int chatDBID: -1
    property string selectedMonth: ModelManager.dateCalendar
    property string selectedMonthInList: ""
    property var listOfDaysInAWeek: ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
    property var months: ["January", "February", "March", "April", "May", "June", "July", "August",
        "September", "October", "November", "December"]
    property var listOfMonthsInAYear: []
    property var listOfDays: []
    property int delta: 0

    readonly property alias currentPage: pages.currentIndex
    // A page's entrance is running.
    readonly property bool turning: dayEntrance.running || monthEntrance.running

    function monthLabel(aMonthName, aYear) {
        return aMonthName.substring(0, 3) + "\n" + aYear
    }
    function generateMonthsWithYears(startYear, startMonth, numberOfYears) {
        const labels = []
        for (let y = 0; y < numberOfYears; ++y) {
            const first = y === 0 ? months.indexOf(startMonth) : 11
            for (let m = first; m >= 0; --m)
                labels.push(monthLabel(months[m], startYear - y))
        }
        listOfMonthsInAYear = labels
    }
    // The month list starts at the reference month (the shown one moved back by delta), newest
    // first, and marks the shown month. A chat without messages has no months to offer.
    function rebuildMonths() {
        const parts = selectedMonth.split(" ")
        const shownIndex = months.indexOf(parts[0])
        if (listOfDays.length === 0 || parts.length < 2 || shownIndex < 0) {
            listOfMonthsInAYear = []
            selectedMonthInList = ""
            return
        }
        const shownYear = parseInt(parts[1])
        const reference = shownYear * 12 + shownIndex - delta
        generateMonthsWithYears(Math.floor(reference / 12), months[reference % 12], 20)
        selectedMonthInList = monthLabel(parts[0], shownYear)
    }
    function fetchDays() {
        listOfDays = ModelManager.getCalendarListOfDays(delta, chatDBID)
    }
    function previousMonth() {
        --delta
        fetchDays()
    }
    function nextMonth() {
        if (delta >= 0)
            return
        ++delta
        fetchDays()
    }
    function isClickable(aIndex, aEntry) {
        const day = Math.abs(aEntry)
        return !((aIndex < 7 && day > 7) || (aIndex > 27 && day < 15))
    }
    function pickDay(aIndex, aEntry) {
        if (!isClickable(aIndex, aEntry) || aEntry >= 0)
            return
        ModelManager.moveToSelectedMessageByDate(Math.abs(aEntry), chatDBID)
        close()
    }
    function pickMonth(aIndex) {
        delta = -aIndex
        fetchDays()
        pages.currentIndex = 0
    }

    onSelectedMonthChanged: {
        if (selectedMonth === "")
            return
        const parts = selectedMonth.split(" ")
        if (parts.length < 2)
            return
        if (listOfMonthsInAYear.length > 0)
            selectedMonthInList = monthLabel(parts[0], parts[1])
    }
    onAboutToShow: rebuildMonths()
    onClosed: pages.currentIndex = 0

    x: 0
    y: 0
    width: mainWidth
    height: mainHeight
    padding: 0
    modal: true
    background: null

    Rectangle {
        objectName: "card"
        width: root.mainWidth
        height: root.mainHeight
        color: ThemeManager.background
        radius: 10

        StackLayout {
            id: pages
            objectName: "pages"
            anchors.fill: parent
            currentIndex: 0

            onCurrentIndexChanged: {
                if (currentIndex === 0) {
                    monthEntrance.stop()
                    dayEntrance.start()
                } else {
                    dayEntrance.stop()
                    monthEntrance.start()
                }
            }

            // The day page.
            Rectangle {
                id: dayPage
                objectName: "dayPage"
                color: "transparent"
                clip: true

                RowLayout {
                    id: titleRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 10

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30
                        color: "transparent"

                        TLStyle.Button {
                            objectName: "previousMonth"
                            Accessible.name: qsTr("Previous month")
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            width: 25
                            height: 25
                            mRadius: 5
                            iconSource: TLStyle.TLIcons.chevronLeft
                            mColor: down ? ThemeManager.buttonPressed : hovered ? ThemeManager.buttonHover
                                                                                : ThemeManager.alternateBackground
                            onClicked: root.previousMonth()
                        }
                    }
                    Item {
                        objectName: "dayTitle"
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: dayTitleText.implicitWidth
                        implicitHeight: dayTitleText.implicitHeight

                        Text {
                            id: dayTitleText
                            objectName: "dayTitleText"
                            text: root.selectedMonth
                            font.bold: true
                            font.pixelSize: 14
                            color: ThemeManager.foreground
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: pages.currentIndex = 1
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30
                        color: "transparent"

                        TLStyle.Button {
                            objectName: "nextMonth"
                            Accessible.name: qsTr("Next month")
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 25
                            height: 25
                            mRadius: 5
                            iconSource: TLStyle.TLIcons.chevronRight
                            visible: root.delta < 0
                            enabled: root.delta < 0
                            mColor: down ? ThemeManager.buttonPressed : hovered ? ThemeManager.buttonHover
                                                                                : ThemeManager.alternateBackground
                            onClicked: root.nextMonth()
                        }
                    }
                }

                Row {
                    id: weekHeader
                    objectName: "weekHeader"
                    anchors.top: titleRow.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 0

                    Repeater {
                        model: root.listOfDaysInAWeek
                        delegate: Rectangle {
                            required property string modelData
                            width: root.mainWidth / 7 - 20 / 7
                            height: 35
                            color: "transparent"

                            Text {
                                anchors.centerIn: parent
                                text: parent.modelData
                                font.bold: true
                                font.pixelSize: 10
                                color: ThemeManager.foreground
                            }
                        }
                    }
                }

                Grid {
                    id: dayGrid
                    objectName: "dayGrid"
                    anchors.top: weekHeader.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    columns: 7
                    rows: 6
                    spacing: 0

                    Repeater {
                        objectName: "dayCells"
                        model: root.listOfDays
                        delegate: Rectangle {
                            id: dayCell
                            required property int modelData
                            required property int index
                            readonly property int day: Math.abs(modelData)
                            readonly property bool clickable: root.isClickable(index, modelData)
                            readonly property bool marked: modelData < 0
                            objectName: "day" + modelData
                            width: root.mainWidth / 7 - 3
                            height: 45
                            radius: 5
                            color: "transparent"

                            MouseArea {
                                id: dayArea
                                objectName: "dayArea"
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: root.pickDay(dayCell.index, dayCell.modelData)

                                Rectangle {
                                    objectName: "dayHover"
                                    anchors.fill: parent
                                    radius: 5
                                    color: ThemeManager.buttonHover
                                    opacity: dayArea.containsMouse && dayCell.clickable && dayCell.marked ? 1 : 0
                                    Behavior on opacity {
                                        NumberAnimation { duration: 200 }
                                    }
                                }
                                Text {
                                    id: dayNumber
                                    objectName: "dayNumber"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    anchors.top: parent.top
                                    anchors.topMargin: 4
                                    text: dayCell.day
                                    font.bold: true
                                    color: dayCell.clickable ? ThemeManager.foreground : ThemeManager.secondaryForeground
                                }
                                Rectangle {
                                    objectName: "dayDot"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    anchors.top: dayNumber.bottom
                                    anchors.topMargin: 5
                                    width: 8
                                    height: 8
                                    radius: 4
                                    color: ThemeManager.accent
                                    visible: dayCell.marked
                                }
                            }
                        }
                    }
                }

                ParallelAnimation {
                    id: dayEntrance
                    objectName: "dayEntrance"
                    ScaleAnimator {
                        target: dayPage
                        from: 1.05
                        to: 1.0
                        duration: 500
                        easing.type: Easing.OutCubic
                    }
                    OpacityAnimator {
                        target: dayPage
                        from: 0.8
                        to: 1
                        duration: 700
                        easing.type: Easing.OutCubic
                    }
                }
            }

            // The month page.
            Column {
                id: monthPage
                objectName: "monthPage"
                clip: true
                spacing: 10

                Item {
                    objectName: "monthTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: monthTitleText.implicitWidth
                    height: 40

                    Text {
                        id: monthTitleText
                        objectName: "monthTitleText"
                        y: 10
                        height: 30
                        text: root.selectedMonth
                        font.bold: true
                        font.pixelSize: 14
                        color: ThemeManager.foreground
                        verticalAlignment: Text.AlignVCenter
                    }
                    MouseArea {
                        anchors.fill: monthTitleText
                        onClicked: pages.currentIndex = 0
                    }
                }

                Flickable {
                    id: monthFlick
                    objectName: "monthFlick"
                    x: 5
                    width: root.mainWidth - 10
                    height: root.mainHeight - 50
                    clip: true
                    contentWidth: width
                    contentHeight: monthGrid.height
                    flickableDirection: Flickable.VerticalFlick
                    boundsBehavior: Flickable.StopAtBounds

                    Grid {
                        id: monthGrid
                        objectName: "monthGrid"
                        width: monthFlick.width
                        columns: 4
                        spacing: 10

                        Repeater {
                            objectName: "monthCells"
                            model: root.listOfMonthsInAYear
                            delegate: Rectangle {
                                id: monthCell
                                required property string modelData
                                required property int index
                                objectName: "monthCell" + index
                                width: (root.mainWidth - 42) / 4
                                height: width
                                radius: 5
                                color: modelData === root.selectedMonthInList ? ThemeManager.buttonSelected : "transparent"

                                MouseArea {
                                    id: monthArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onClicked: root.pickMonth(monthCell.index)

                                    Rectangle {
                                        anchors.fill: parent
                                        radius: 5
                                        color: ThemeManager.buttonHover
                                        opacity: monthArea.containsMouse ? 1 : 0
                                        Behavior on opacity {
                                            NumberAnimation { duration: 200 }
                                        }
                                    }
                                    Text {
                                        objectName: "monthLabel"
                                        anchors.centerIn: parent
                                        horizontalAlignment: Text.AlignHCenter
                                        text: monthCell.modelData
                                        color: "white"
                                        font.bold: true
                                        font.pixelSize: 11
                                    }
                                }
                            }
                        }
                    }
                }

                ParallelAnimation {
                    id: monthEntrance
                    objectName: "monthEntrance"
                    ScaleAnimator {
                        target: monthPage
                        from: 0.95
                        to: 1.0
                        duration: 500
                        easing.type: Easing.OutCubic
                    }
                    OpacityAnimator {
                        target: monthPage
                        from: 0.8
                        to: 1
                        duration: 700
                        easing.type: Easing.OutCubic
                    }
                }
            }
        }
    }
}
