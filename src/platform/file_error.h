#pragma once
// The failure of a file or folder operation whose errors reach the caller (writes, appends, the
// data-folder set-up, reading a notebook file). Reads that answer "none" never throw this.
#include <QtCore/QString>

#include <stdexcept>

namespace quirn {

class FileError : public std::runtime_error {
public:
    FileError(const QString& path, const QString& reason)
        : std::runtime_error((reason + ": " + path).toStdString()), path_(path), reason_(reason) {}

    const QString& path() const { return path_; }
    const QString& reason() const { return reason_; }

private:
    QString path_;
    QString reason_;
};

} // namespace quirn
