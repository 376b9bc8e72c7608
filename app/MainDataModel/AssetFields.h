#ifndef ASSETFIELDS_H
#define ASSETFIELDS_H

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One asset object of the catalogue cache file as read, before it is applied to
// a record: plain values, so that the JSON document (or the parser's own) can go
// as soon as the object was read. A member holds a value only when its key was
// present with the JSON type that the record reads; the record's readers
// (setDecoratorFromFields and its siblings) apply the rules of the record.
namespace AssetKeys
{
constexpr char kDecorator[] = "AssetDecorator";
constexpr char kBasic[] = "AssetBasic";
constexpr char kFile[] = "AssetFile";

constexpr char kThumbnail[] = "thumbnail";
constexpr char kThumbnailExtension[] = "thumbnailExtension";
constexpr char kPreviewsFileList[] = "previewsFileList";

constexpr char kPostId[] = "post_id";
constexpr char kMongoId[] = "mongo_id";
constexpr char kPrice[] = "price";
constexpr char kPostEditDate[] = "postEditDate";
constexpr char kTitle[] = "title";
constexpr char kPostDescription[] = "postDescription";
constexpr char kModelPolys[] = "modelPolys";
constexpr char kModelType[] = "modelType";
constexpr char kModelMesh[] = "modelMesh";
constexpr char kCategoryList[] = "taxonomyCategoryList";
constexpr char kTagsList[] = "taxonomyTagsList";

constexpr char kFileDownloaded[] = "fileDownloaded";
constexpr char kFileMd5Checked[] = "fileMd5Checked";
constexpr char kFileExtracted[] = "fileExtractedChecked";
constexpr char kFileQueed[] = "fileQueed";
constexpr char kFilePaused[] = "filePaused";
constexpr char kFileFavorite[] = "fileFavorite";
constexpr char kFileSelected[] = "fileSelected";
constexpr char kChunkSize[] = "chunkSize";
constexpr char kChunksSaved[] = "chunksSaved";
constexpr char kChunksTotal[] = "chunksTotal";
constexpr char kFileSize[] = "fileSize";
constexpr char kFileMd5[] = "fileMd5";
constexpr char kFileUploadDate[] = "fileUploadDate";
constexpr char kFileFullName[] = "fileFullName";
constexpr char kFileName[] = "fileName";
constexpr char kFileExtension[] = "fileExtension";
constexpr char kFilePath[] = "filePath";
} // namespace AssetKeys

struct DecoratorFields
{
    bool empty = true; // the object had no member at all
    std::optional<QList<QString>> previews; // the string elements of the array
    std::optional<QString> thumbnail;
    std::optional<QString> thumbnailExtension;
};

struct BasicFields
{
    bool empty = true;
    std::optional<qint64> postId;
    std::optional<QString> mongoId;
    std::optional<double> price;
    std::optional<QString> postEditDate;
    qint64 postEditDateSeconds = 0; // assetDateSeconds of postEditDate, read with it
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> polys;
    std::optional<qint64> typeNumber; // a whole number
    std::optional<QString> typeText; // a string (only when it is no number)
    std::optional<QString> mesh;
    std::optional<QList<qint64>> categoryIds; // the whole-number elements, duplicates kept
    std::optional<QList<qint64>> tagIds;
};

struct FileFields
{
    bool empty = true;
    std::optional<bool> downloaded;
    std::optional<bool> md5Checked;
    std::optional<bool> extracted;
    std::optional<bool> queued;
    std::optional<bool> paused;
    std::optional<bool> favourite;
    std::optional<bool> selected;
    std::optional<quint64> chunkSize;
    std::optional<quint64> chunksSaved;
    std::optional<quint64> chunksTotal;
    std::optional<qint64> fileSize;
    std::optional<QString> md5;
    std::optional<QString> uploadDate;
    qint64 uploadDateSeconds = 0; // assetDateSeconds of uploadDate, read with it
    std::optional<QString> fullName;
    std::optional<QString> name;
    std::optional<QString> extension;
    std::optional<QString> path;
};

// The three layers of one asset object; a layer whose key is absent or holds no
// object stays empty here.
struct AssetFields
{
    std::optional<DecoratorFields> decorator;
    std::optional<BasicFields> basic;
    std::optional<FileFields> file;
};

// The dates are converted where they are read: a reader may run on several
// threads at once (assetDateSeconds may), the record's setters may not.

// The same fields read from Qt's JSON objects.
DecoratorFields decoratorFieldsOf(const QJsonObject& object);
BasicFields basicFieldsOf(const QJsonObject& object);
FileFields fileFieldsOf(const QJsonObject& object);
AssetFields assetFieldsOf(const QJsonObject& object);

#endif // ASSETFIELDS_H
