/*
 * Sets the process-wide text render type and adds one flag to the application font, keeping its
 * other style flags.
 */
#include "UI/Theme/TextRendering.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickWindow>

void TextRendering::configure()
{
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    QFont font = QGuiApplication::font();
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoSubpixelAntialias));
    QGuiApplication::setFont(font);
}
