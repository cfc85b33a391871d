import QtQuick

// The few small line symbols of the session area, drawn so they look the same with every
// font: "chevronUp", "checkmark", "video" and "people".
Canvas {
    id: symbol

    property string glyph: ""
    property color color: "black"

    implicitWidth: 10
    implicitHeight: 10
    antialiasing: true

    onGlyphChanged: requestPaint()
    onColorChanged: requestPaint()

    onPaint: {
        const c = getContext("2d");
        c.reset();
        const w = width, h = height;
        c.strokeStyle = symbol.color;
        c.fillStyle = symbol.color;
        c.lineWidth = Math.max(1, w / 8);
        c.lineCap = "round";
        c.lineJoin = "round";
        c.beginPath();
        switch (symbol.glyph) {
        case "chevronUp":
            c.moveTo(w * 0.2, h * 0.65);
            c.lineTo(w * 0.5, h * 0.35);
            c.lineTo(w * 0.8, h * 0.65);
            c.stroke();
            break;
        case "checkmark":
            c.moveTo(w * 0.15, h * 0.55);
            c.lineTo(w * 0.4, h * 0.8);
            c.lineTo(w * 0.85, h * 0.2);
            c.stroke();
            break;
        case "video":
            c.rect(0, h * 0.25, w * 0.65, h * 0.5);
            c.fill();
            c.beginPath();
            c.moveTo(w * 0.7, h * 0.5);
            c.lineTo(w, h * 0.25);
            c.lineTo(w, h * 0.75);
            c.closePath();
            c.fill();
            break;
        case "people":
            c.arc(w * 0.32, h * 0.3, w * 0.16, 0, 2 * Math.PI);
            c.arc(w * 0.7, h * 0.3, w * 0.16, 0, 2 * Math.PI);
            c.fill();
            c.beginPath();
            c.arc(w * 0.32, h * 0.95, w * 0.3, Math.PI, 2 * Math.PI);
            c.fill();
            c.beginPath();
            c.arc(w * 0.7, h * 0.95, w * 0.3, Math.PI, 2 * Math.PI);
            c.fill();
            break;
        }
    }
}
