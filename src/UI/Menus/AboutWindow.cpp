#include "UI/Menus/AboutWindow.h"

#include <QLabel>
#include <QVBoxLayout>

AboutWindow::AboutWindow(const QString &version, const QString &buildNumber, QWidget *parent)
    : QWidget(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(QStringLiteral("About Wendelbrook"));
    auto *name = new QLabel(QStringLiteral("Wendelbrook"), this);
    name->setObjectName(QStringLiteral("name"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    name->setFont(nameFont);
    m_version = new QLabel(QStringLiteral("Version %1 (%2)").arg(version, buildNumber), this);
    m_version->setObjectName(QStringLiteral("version"));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(m_version, 0, Qt::AlignHCenter);
    setFixedSize(sizeHint());
}

QString AboutWindow::versionText() const
{
    return m_version->text();
}
