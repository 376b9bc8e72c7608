/*
 * Copies one asset's JSON object into plain optional values without touching a record.
 * assetFieldsOf picks out the three layers and hands each to its own function, which reads key by
 * key through the small helpers above. A value that is missing or has the wrong type leaves its
 * field unset, so the code that applies the fields can keep what the record already has.
 */
#include "AssetFields.h"

#include "AssetDates.h"
#include "JsonRead.h"

#include <QJsonArray>

namespace
{
// An absent key gives an undefined value, which fails the type tests of the callers just as a
// wrong type does.
QJsonValue member(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key));
}

// The reader's return value decides: on false the field is left as it was, so a partly written
// value never reaches it.
template <typename T, typename Reader>
void readInto(const QJsonObject& object, const char* key, std::optional<T>* field, Reader reader)
{
    T value{};
    if (reader(member(object, key), &value))
        *field = std::move(value);
}

void readString(const QJsonObject& object, const char* key, std::optional<QString>* field)
{
    readInto(object, key, field, readJsonString);
}

void readBool(const QJsonObject& object, const char* key, std::optional<bool>* field)
{
    readInto(object, key, field, readJsonBool);
}

void readUnsigned(const QJsonObject& object, const char* key, std::optional<quint64>* field)
{
    readInto(object, key, field, readJsonUnsigned);
}

// No array leaves the field unset, whereas an array without a whole number sets an empty list.
// Other elements are dropped singly: [5, "x", 5] gives 5, 5.
void readIds(const QJsonObject& object, const char* key, std::optional<QList<qint64>>* field)
{
    const QJsonValue value = member(object, key);
    if (!value.isArray())
        return;
    QList<qint64> ids;
    qint64 id = 0;
    for (const QJsonValue& element : value.toArray()) {
        if (readJsonWholeNumber(element, &id))
            ids.append(id);
    }
    *field = std::move(ids);
}

// An empty object still counts as a layer; its fields then come back with empty set to true.
std::optional<QJsonObject> layer(const QJsonObject& object, const char* key)
{
    const QJsonValue value = member(object, key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}
} // namespace

DecoratorFields decoratorFieldsOf(const QJsonObject& object)
{
    using namespace AssetKeys;
    DecoratorFields fields;
    // This tells of the object, not of the fields: an object holding only unknown keys is not
    // empty although nothing is read from it.
    fields.empty = object.isEmpty();
    const QJsonValue previews = member(object, kPreviewsFileList);
    if (previews.isArray()) {
        QList<QString> names;
        for (const QJsonValue& element : previews.toArray()) {
            if (element.isString())
                names.append(element.toString());
        }
        fields.previews = std::move(names);
    }
    readString(object, kThumbnail, &fields.thumbnail);
    readString(object, kThumbnailExtension, &fields.thumbnailExtension);
    return fields;
}

BasicFields basicFieldsOf(const QJsonObject& object)
{
    using namespace AssetKeys;
    BasicFields fields;
    fields.empty = object.isEmpty();
    readInto(object, kPostId, &fields.postId, readJsonWholeNumber);
    readString(object, kMongoId, &fields.mongoId);
    readInto(object, kPrice, &fields.price, readJsonNumber);
    readString(object, kPostEditDate, &fields.postEditDate);
    // The seconds are 0 both without a date and for a text that is no valid date; only
    // postEditDate tells the two apart.
    if (fields.postEditDate)
        fields.postEditDateSeconds = assetDateSeconds(*fields.postEditDate);
    readString(object, kTitle, &fields.title);
    readString(object, kPostDescription, &fields.description);
    readString(object, kModelPolys, &fields.polys);
    // One key holds either form, and the text is tried only after the number failed, so at most
    // one field is set: 2 fills typeNumber, "model" fills typeText.
    readInto(object, kModelType, &fields.typeNumber, readJsonWholeNumber);
    if (!fields.typeNumber)
        readString(object, kModelType, &fields.typeText);
    readString(object, kModelMesh, &fields.mesh);
    readIds(object, kCategoryList, &fields.categoryIds);
    readIds(object, kTagsList, &fields.tagIds);
    return fields;
}

FileFields fileFieldsOf(const QJsonObject& object)
{
    using namespace AssetKeys;
    FileFields fields;
    fields.empty = object.isEmpty();
    readBool(object, kFileDownloaded, &fields.downloaded);
    readBool(object, kFileMd5Checked, &fields.md5Checked);
    readBool(object, kFileExtracted, &fields.extracted);
    readBool(object, kFileQueed, &fields.queued);
    readBool(object, kFilePaused, &fields.paused);
    readBool(object, kFileFavorite, &fields.favourite);
    readBool(object, kFileSelected, &fields.selected);
    readUnsigned(object, kChunkSize, &fields.chunkSize);
    readUnsigned(object, kChunksSaved, &fields.chunksSaved);
    readUnsigned(object, kChunksTotal, &fields.chunksTotal);
    readInto(object, kFileSize, &fields.fileSize, readJsonWholeNumber);
    readString(object, kFileMd5, &fields.md5);
    readString(object, kFileUploadDate, &fields.uploadDate);
    // Text and seconds must be filled together, since whoever applies the fields gets the seconds
    // ready made.
    if (fields.uploadDate)
        fields.uploadDateSeconds = assetDateSeconds(*fields.uploadDate);
    readString(object, kFileFullName, &fields.fullName);
    readString(object, kFileName, &fields.name);
    readString(object, kFileExtension, &fields.extension);
    readString(object, kFilePath, &fields.path);
    return fields;
}

// Each layer is read whether or not the others exist. AssetClass::dataUnwrapper is stricter: it
// applies them in this order and stops at the first missing one, so without the basic layer the
// decorator is applied, the file layer is not, and the result is false.
AssetFields assetFieldsOf(const QJsonObject& object)
{
    AssetFields fields;
    if (const auto decorator = layer(object, AssetKeys::kDecorator))
        fields.decorator = decoratorFieldsOf(*decorator);
    if (const auto basic = layer(object, AssetKeys::kBasic))
        fields.basic = basicFieldsOf(*basic);
    if (const auto file = layer(object, AssetKeys::kFile))
        fields.file = fileFieldsOf(*file);
    return fields;
}
