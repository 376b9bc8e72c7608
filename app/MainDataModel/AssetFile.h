#ifndef ASSETFILE_H
#define ASSETFILE_H

#include "AssetBasic.h"

struct FileFields;

// The downloadable file of an asset and its state: status flags, transfer
// counters, digests, names and folder, with the checks that tie the record to
// what lies on disk (presence, MD5, unpacking).
//
// Every disk path built from the server's file names goes through
// safePathComponent, so a name can never leave the download or extract folder;
// a refused name (empty, "." or "..") means there is no file.
class AssetFile : public AssetBasic
{
    Q_OBJECT
public:
    explicit AssetFile(QObject* parent = nullptr);
    ~AssetFile() override;

    // While one is alive, the package check of an archive first looks its
    // folder up in one listing of the extract folder, taken when the scan
    // starts, and reads that folder only when it is there: a file list reply
    // checks every record at once, and most packages were never unpacked. For
    // a burst of checks during which nothing is unpacked or moved.
    class ExtractFolderScan
    {
    public:
        ExtractFolderScan();
        ~ExtractFolderScan();
        ExtractFolderScan(const ExtractFolderScan&) = delete;
        ExtractFolderScan& operator=(const ExtractFolderScan&) = delete;
    };

    void setFileDownloadedStatus(bool value) { m_downloaded = value; }
    bool getSingleFileDownloadedStatus() const { return m_downloaded; }
    void setFileMd5CheckedStatus(bool value) { m_md5Checked = value; }
    bool getSingleFileMd5CheckedStatus() const { return m_md5Checked; }
    void setFileExtractedStatus(bool value) { m_unpacked = value; }
    bool getSingleFileExtractedStatus() const { return m_unpacked; }
    void setFileQueedStatus(bool value) { m_queued = value; }
    bool getFileQueedStatus() const { return m_queued; }
    void setFilePausedStatus(bool value) { m_paused = value; }
    bool getFilePausedStatus() const { return m_paused; }
    void setFileInProgressStatus(bool value) { m_inProgress = value; }
    bool getFileInProgressStatus() const { return m_inProgress; }
    void setFileFavoriteStatus(bool value) { m_favourite = value; }
    bool getFileFavoriteStatus() const { return m_favourite; }
    void setFileSelectedStatus(bool value) { m_selected = value; }
    bool getFileSelectedStatus() const { return m_selected; }
    void setFileOwnedStatus(bool value) { m_owned = value; }
    bool getFileOwnedStatus() const { return m_owned; }
    // Why the download waits or stopped, for the queue to show ("MD5 check
    // failed"); empty while nothing is wrong. Not saved: a new run starts afresh.
    void setDownloadNote(const QString& note) { m_downloadNote = note; }
    QString getDownloadNote() const { return m_downloadNote; }

    void setChunksSize(quint64 value) { m_chunkSize = value; }
    quint64 getChunksSize() const { return m_chunkSize; }
    void setChunksSaved(quint64 value) { m_chunksSaved = value; }
    quint64 getChunksSaved() const { return m_chunksSaved; }
    void setChunksTotal(quint64 value) { m_chunksTotal = value; }
    quint64 getChunksTotal() const { return m_chunksTotal; }
    void setBytesRead(quint64 value) { m_bytesRead = value; }
    quint64 getBytesRead() const { return m_bytesRead; }

    void setSingleProgress(quint32 value) { m_progress = value; }
    quint32 getSingleProgress() const { return m_progress; }
    void setDlSpeed(quint32 value) { m_speed = value; }
    quint32 getDlSpeed() const { return m_speed; }
    void setTimerBytes(quint32 value) { m_tickBytes = value; }
    quint32 getTimerBytes() const { return m_tickBytes; }

    void setFileSize(const qint64& size) { m_fileSize = size; }
    qint64 getSingleFileSize() const { return m_fileSize; }
    void setFileMd5(const QString& md5) { m_expectedMd5 = md5; }
    QString getFileMd5() const { return m_expectedMd5; }
    // A digest set here belongs to no file: the next check reads the file.
    void setLocalFileMd5(const QString& md5)
    {
        forgetComputedMd5();
        m_computedMd5 = md5;
    }
    QString getLocalFileMd5() const { return m_computedMd5; }

    // Keeps the text and its seconds since the epoch; 0 for an empty text or
    // one that does not fit the server's date pattern.
    void setFileUploadDate(const QString& date);
    QString getFileUploadDate() const { return m_uploadDate; }
    quint64 getFileUploadDateId() const { return m_uploadDateSeconds; }

    // With split true the name also gives the file name (complete base name)
    // and the extension (last suffix): chair.zip gives chair and zip.
    void setFileFullName(const QString& name, bool split);
    QString getFileFullName() const { return m_fullFileName; }
    void setFileName(const QString& name) { m_fileName = name; }
    QString getFileName() const { return m_fileName; }
    void setFileExtension(const QString& extension) { m_extension = extension; }
    QString getFileExtension() const { return m_extension; }
    void setFilePath(const QString& path) { m_filePath = path; }
    QString getFilePath() const { return m_filePath; }

    QJsonObject& getFileJsonFormat();
    bool setFileFromJson(const QJsonObject& object);
    // The same for fields already read (false for an empty object, nothing changed).
    bool setFileFromFields(FileFields&& fields);

    // The extension is "zip" in any letter case.
    bool isArchive() const;
    // Where the file is (or is being) downloaded: the file's folder (the
    // download folder while none is set) + "/" + the full name made safe; ""
    // when the name is refused. The download connection writes to this path.
    QString getAssetFilePath() const;
    // For an archive the extract folder + "/" + the file name (made safe; ""
    // when refused), for any other file the download folder.
    QString getFileExtractPath() const;
    // The package base name: for a non-archive the file name (made safe), for
    // an archive the first readable *.fbx or *.xml file of the extract folder
    // without its extension; "" when there is none, or when onlyUnpacked is
    // true and the unpacked flag is not set.
    QString getFileExtractCorrectName(bool onlyUnpacked) const;
    // true: re-derive the three flags from the unpacked package; false: test
    // the downloaded file against the expected size.
    bool checkDownloadedState(bool rederive);
    // Reads the file in 8192-byte blocks; a mismatch empties the file so that
    // the next transfer starts from the first byte. An expected digest that is
    // not 32 hexadecimal digits is no digest: the check fails (and says so in
    // the log) but the file is kept. The digest computed here is kept for the
    // same file only (path, size, modification time) and until the flags are
    // re-derived.
    bool checkDownloadedMd5();
    // Unpacks an archive with "unzip" into its extract folder (asynchronously:
    // true means unpacked or started). An archive whose entries would leave
    // that folder (absolute paths, "..", symbolic links) or that cannot be read
    // is refused: nothing is unpacked or deleted and the result is false.
    // unzip writes into a folder beside the extract folder, which takes the
    // extract folder's place only once unzip succeeded, with ordinary modes
    // (no setuid, setgid or world-write): a package that is there is whole.
    bool checkFileExtractedStatus(bool md5First);

    // The folder beside `extractFolder` that an unpacking into it writes to
    // until unzip has finished.
    static QString unpackingFolderOf(const QString& extractFolder);
    // Removes the unpacking folders that no unpacking of this process writes
    // to: what a quit or a crash during an unpack left behind.
    static void removeUnfinishedUnpacks();

private:
    void ensureFilePath();
    // The asset file is there, readable and of the expected size.
    bool completeFileOnDisk() const;
    void forgetComputedMd5();

    QJsonObject m_fileJson;
    bool m_downloaded = false;
    bool m_md5Checked = false;
    bool m_queued = false;
    bool m_paused = false;
    bool m_inProgress = false;
    bool m_favourite = false;
    bool m_selected = false;
    bool m_owned = false;
    bool m_unpacked = false;
    quint64 m_chunkSize = 0;
    quint64 m_chunksSaved = 0;
    quint64 m_chunksTotal = 0;
    quint64 m_bytesRead = 0;
    quint32 m_progress = 0;
    quint32 m_speed = 0;
    quint32 m_tickBytes = 0;
    qint64 m_fileSize = 0;
    QString m_computedMd5;
    QString m_downloadNote;
    // The file the computed digest was read from.
    QString m_digestFile;
    qint64 m_digestFileSize = -1;
    qint64 m_digestFileModified = 0;
    QString m_expectedMd5;
    QString m_uploadDate;
    quint64 m_uploadDateSeconds = 0;
    QString m_fullFileName;
    QString m_fileName;
    QString m_extension;
    QString m_filePath;
};

#endif // ASSETFILE_H
