#pragma once
// QSaveFile that never puts a cut-off file in place. Qt 6.4's QSaveFile buffers what is written
// and, when the buffer cannot be flushed at commit() (a full disk, a file-size limit), still
// renames the temporary file over the target and reports success: a store written on a full
// disk comes back empty and its old contents are gone. Here every write goes to the file at
// once; one that falls short makes commit() return false and leave the target as it was, with
// the system's reason ("No space left on device") in errorString().

#include <QSaveFile>

namespace kv {

class WholeSaveFile : public QSaveFile {
public:
    using QSaveFile::QSaveFile;

    // Hides QSaveFile::commit() to keep the system's reason in errorString(); reached through a
    // QSaveFile reference a failed write still fails the commit, with Qt's wording.
    bool commit();

protected:
    qint64 writeData(const char* data, qint64 length) override;

private:
    QString m_firstWriteError;
};

} // namespace kv
