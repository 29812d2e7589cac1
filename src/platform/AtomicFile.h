#pragma once

#include <QByteArray>
#include <QString>

namespace atomicfile {

// Writes the bytes to a temporary file beside `path` that replaces `path` only when it is
// complete; on failure `path` is left as it was and `error` says why.
bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The same, except that a symbolic link at `path` is itself replaced, never followed: for the
// application's own files, which nothing else should redirect. The new file is private (0600).
// Temporary files that an earlier, killed write left beside `path` are removed.
bool replace(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Removes the temporary files of replace() beside `path` that a killed writer left, however
// young; only a file a live writer holds locked stays. For a caller that holds what every
// writer of `path` takes first, so that no writer can be about to lock its file.
void removeLeftovers(const QString &path);

} // namespace atomicfile
