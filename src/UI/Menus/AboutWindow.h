#pragma once

#include <QWidget>

class QLabel;

// The small About window: the application's name, version and build.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    AboutWindow(const QString &version, const QString &buildNumber, QWidget *parent = nullptr);

    QString versionText() const;

private:
    QLabel *m_version = nullptr;
};
