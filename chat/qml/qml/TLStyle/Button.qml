import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import velkora.themeManager 1.0

// The interface's push button: a one-colour icon, or a text when one is given.
T.Button {
    id: control

    property url iconSource
    property string toolTip: ""
    property color mColor: "transparent"
    property color mTextColor: ThemeManager.foreground
    property color mHoverColor: ThemeManager.buttonHover
    property color mPressedColor: ThemeManager.buttonPressed
    property color mDisabledColor: "transparent"
    property bool mChecked: false
    property bool mBoldText: false
    property int mRadius: 5
    property string mText: ""

    implicitWidth: 100
    implicitHeight: 50
    // A desktop button reacts to the pointer whatever the platform's hover hint says.
    hoverEnabled: true
    // Named by its text, else by its tool tip; an icon-only button without a tool tip is named
    // where it is used, and that name is its tool tip.
    Accessible.name: control.mText !== "" ? control.mText : control.toolTip

    // The hover and press colours follow the rest colour; these assignments replace whatever the
    // caller bound to them.
    function applyRestColor() {
        const transparent = Qt.colorEqual(mColor, "transparent")
        mHoverColor = transparent ? ThemeManager.buttonHover : Qt.lighter(mColor, 1.2)
        mPressedColor = transparent ? ThemeManager.buttonPressed : Qt.darker(mColor, 1.3)
    }
    onMColorChanged: applyRestColor()
    onMCheckedChanged: mTextColor = mChecked ? ThemeManager.accent : ThemeManager.foreground
    onMTextChanged: makeContent()
    // A colour given at creation emits no change.
    Component.onCompleted: {
        if (!Qt.colorEqual(mColor, "transparent"))
            applyRestColor()
        makeContent()
    }

    background: Rectangle {
        objectName: "background"
        radius: control.mRadius
        color: !control.enabled ? control.mDisabledColor
                                : control.down ? control.mPressedColor
                                               : control.hovered ? control.mHoverColor : control.mColor
    }

    // The icon and the label are made when they first show, and kept then: a button shows one of
    // them, and few switch.
    function makeContent() {
        if (!content)
            return
        if (mText === "" && !content.iconPart)
            content.iconPart = iconComponent.createObject(content)
        else if (mText !== "" && !content.labelPart)
            content.labelPart = labelComponent.createObject(content)
    }

    // Each part is centred on whole pixels of the content's rounded size, and held at the
    // content's top left corner where it is larger.
    contentItem: Item {
        id: content

        property Item iconPart: null
        property Item labelPart: null

        // The shown part's size in whole pixels (callers size buttons by it).
        implicitWidth: control.mText === "" ? Math.ceil(control.height * 0.6)
                                            : labelPart ? Math.ceil(labelPart.implicitWidth) : 0
        implicitHeight: control.mText === "" ? Math.ceil(control.height * 0.6)
                                             : labelPart ? Math.ceil(labelPart.implicitHeight) : 0

        Component {
            id: iconComponent

            Item {
                objectName: "iconHolder"
                visible: control.mText === ""
                x: Math.max(0, Math.round((Math.round(content.width) - width) / 2))
                y: Math.max(0, Math.round((Math.round(content.height) - height) / 2))
                width: control.height * 0.6
                height: control.height * 0.6

                Image {
                    id: iconPicture
                    objectName: "iconPicture"
                    visible: false
                    anchors.centerIn: parent
                    source: control.iconSource
                    sourceSize.height: control.height * 0.6
                }
                ColorOverlay {
                    objectName: "tint"
                    anchors.fill: iconPicture
                    source: iconPicture
                    color: control.enabled ? control.mTextColor : ThemeManager.disabled
                }
            }
        }
        Component {
            id: labelComponent

            Text {
                objectName: "label"
                visible: control.mText !== ""
                x: Math.max(0, Math.round((Math.round(content.width) - Math.ceil(implicitWidth)) / 2))
                y: Math.max(0, Math.round((Math.round(content.height) - Math.ceil(implicitHeight)) / 2))
                text: control.mText
                color: control.mTextColor
                font.pixelSize: control.height * 0.4
                font.bold: control.mBoldText
            }
        }
    }

    // The frame of a focus that came by the keyboard, made when it first shows and kept then:
    // few buttons are reached by the keyboard.
    property Item focusFrame: null

    onVisualFocusChanged: {
        if (visualFocus && !focusFrame)
            focusFrame = focusFrameComponent.createObject(control)
    }

    Component {
        id: focusFrameComponent

        Rectangle {
            objectName: "focusFrame"
            anchors.fill: parent
            visible: control.visualFocus
            color: "transparent"
            radius: control.mRadius
            border.width: 1
            border.color: ThemeManager.accent
        }
    }

    // What the tool tip shows. The tool tip itself is made on the first hover that would show
    // it, and kept then: a pop-up is costly to make, and most buttons are never hovered.
    readonly property string toolTipText: control.toolTip !== "" ? control.toolTip
                                                                 : control.mText === "" ? control.Accessible.name : ""
    property TLTooltip toolTipItem: null

    function makeToolTip() {
        if (!toolTipItem && hovered && toolTipText !== "")
            toolTipItem = toolTipComponent.createObject(control)
    }
    onHoveredChanged: makeToolTip()
    onToolTipTextChanged: makeToolTip()

    Component {
        id: toolTipComponent

        TLTooltip {
            objectName: "toolTip"
            text: control.toolTipText
            visible: text !== "" && control.hovered
        }
    }
}
