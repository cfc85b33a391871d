#pragma once

#include "Install/ApplicationInstalling.h"

// Copies the AppImage to a hidden staging file in the target folder and renames it over
// the destination in one step, so a reader never sees half a file; the staging file is
// gone afterwards whatever happened.
class ApplicationInstaller : public ApplicationInstalling {
public:
    // The target is the first folder that is a writable folder, or that is missing and
    // can be made (with its parents); existing files and unwritable folders are skipped.
    QString install(const QString &source, const QStringList &folders) override;
};
