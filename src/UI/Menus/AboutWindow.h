#pragma once

#include <QDialog>
#include <QIcon>

class QLabel;

// The About window: the application's icon, name, and version with its build, in the
// app's faces and the current theme's colours, at a fixed size. A dialog, not a bare window:
// screen readers are told so (a plain widget reaches them as a "filler"), and Escape closes it.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kIconSize = 96;

    // Without an icon: the packaged one (AppIcon::shared()).
    AboutWindow(const QString &version, const QString &buildNumber, QWidget *parent = nullptr);
    AboutWindow(const QString &version, const QString &buildNumber, const QIcon &icon, QWidget *parent = nullptr);

    QString versionText() const;

protected:
    // The icon is drawn for the pixel ratio of the screen the window shows on.
    void showEvent(QShowEvent *event) override;

private:
    // Colours from the current theme; the icon at the screen's pixel ratio.
    void applyTheme();

    QIcon m_appIcon;
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_version = nullptr;
};
