// Text as a desktop with OpenGL draws it, for a user whose font settings ask for sub-pixel
// antialiasing: after TextRendering::configure() no glyph edge is fringed in colour, in any
// of the ways our views make their fonts. Runs on X (xvfb-run), where Qt Quick draws with
// OpenGL; the offscreen platform never draws sub-pixel text at all.

#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Theme/FontRegistration.h"
#include "UI/Theme/TextRendering.h"
#include "support/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Pixels whose channels differ by more than a grey edge's rounding.
int colouredPixels(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = argb.pixelColor(x, y);
            count += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 16 ? 1 : 0;
        }
    }
    return count;
}

// The QML is written as plain string literals: moc (6.4) loses the test class behind some
// raw string literals and then generates nothing for the file.
struct Scene {
    MenubarQmlTheme theme;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    QString load(const QByteArray &qml)
    {
        QmlTypes::registerAll();
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/TextRenderingProbe.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}})));
        if (!root)
            return component.errorString();
        root->setParentItem(window.contentItem());
        window.resize(int(root->width()), int(root->height()));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return QStringLiteral("the window was not shown");
        return {};
    }
    QImage picture() { return window.grabWindow(); }
};

} // namespace

class TextRenderingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run through ctest, which starts xvfb-run)");
        const QString resources = qEnvironmentVariable("WENDELBROOK_TEST_RESOURCES");
        if (resources.isEmpty())
            QSKIP("WENDELBROOK_TEST_RESOURCES is not set (run through ctest)");
        FontRegistration::registerFonts(
            FontRegistration::fontsURL(QDir(resources + QStringLiteral("/WendelbrookMac_WendelbrookMac.bundle"))));

        // Qt Quick's own default, as the panels drew before: it must show the fault here,
        // or this display cannot tell the two apart.
        Scene before;
        const QString failure = before.load("import QtQuick\n"
                                            "Rectangle {\n"
                                            "    required property QtObject theme\n"
                                            "    width: 220; height: 40; color: \"white\"\n"
                                            "    Text { x: 8; y: 8; text: \"Hello world 12:34\"; font: "
                                            "theme.uiFont(13, 400); renderType: Text.QtRendering }\n"
                                            "}\n");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (before.window.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
            QSKIP("Qt Quick does not draw with OpenGL on this display");
        const QImage fringed = before.picture();
        fringed.save(Screenshots::folder(QStringLiteral("text-rendering")) + QStringLiteral("/qt-default.png"));
        if (colouredPixels(fringed) == 0)
            QSKIP("this display draws no sub-pixel text to begin with");

        TextRendering::configure();
    }

    // Theme faces, faces QML makes from a family name, a Text's own font and a control's.
    void everyFontIsDrawnInGrey()
    {
        Scene scene;
        const QString failure =
            scene.load("import QtQuick\n"
                       "import QtQuick.Controls\n"
                       "Rectangle {\n"
                       "    required property QtObject theme\n"
                       "    width: 240; height: 140; color: \"white\"\n"
                       "    Column {\n"
                       "        x: 8; y: 8; spacing: 4\n"
                       "        Text { text: \"Theme face 12:34\"; font: theme.uiFont(13, 400); color: \"black\" }\n"
                       "        Text { text: \"Display face\"; font: theme.displayFont(15, 400); color: \"#1a1714\" }\n"
                       "        Text { text: \"From a family\"; font: Qt.font({ family: theme.uiFont(13, 400).family, "
                       "pixelSize: 13 }) }\n"
                       "        Text { text: \"Own font\"; font.pixelSize: 12; color: \"#4a4642\" }\n"
                       "        Label { text: \"Label of a control\" }\n"
                       "    }\n"
                       "}\n");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QImage picture = scene.picture();
        QVERIFY(!picture.isNull());
        picture.save(Screenshots::folder(QStringLiteral("text-rendering")) + QStringLiteral("/configured.png"));
        QCOMPARE(colouredPixels(picture), 0);
    }
};

int main(int argc, char *argv[])
{
    // A desktop whose font settings ask for sub-pixel antialiasing (many do), before the
    // first font is looked up.
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("fonts.conf"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("<?xml version=\"1.0\"?>\n"
                   "<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                   "<fontconfig>\n"
                   "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                   "<match target=\"font\"><edit name=\"rgba\" mode=\"assign\"><const>rgb</const></edit></match>\n"
                   "</fontconfig>\n");
        file.close();
        qputenv("FONTCONFIG_FILE", QFile::encodeName(config));
    }
    QGuiApplication app(argc, argv);
    TextRenderingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TextRenderingDesktop.moc"
