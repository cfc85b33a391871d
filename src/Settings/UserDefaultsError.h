#pragma once

#include "Platform/AppError.h"

// A settings write that did not reach the disk. The file on disk is the one from before
// the attempt and the changes stay pending. The detail names the step and the system's
// reason; it may name the user's files, so log it only as a private value.
class UserDefaultsError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.UserDefaultsError";

    enum class Reason {
        // The folder of the file is missing and could not be made.
        FolderUnavailable = 1,
        // Another live process held the file's lock for longer than a write may wait.
        Locked = 2,
        // Writing, flushing or replacing the file failed (a full disk, a quota, a size
        // limit, an I/O error).
        WriteFailed = 3,
        // The file exists but could not be opened or read.
        ReadFailed = 4,
    };

    UserDefaultsError(Reason reason, QString detail);

    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};
