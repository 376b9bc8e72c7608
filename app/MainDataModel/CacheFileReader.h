#ifndef CACHEFILEREADER_H
#define CACHEFILEREADER_H

#include "AssetFields.h"

#include <QJsonArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace simdjson
{
namespace dom
{
class parser;
}
} // namespace simdjson

// The catalogue cache file read into plain values (the asset objects as
// AssetFields, the small lists as Qt JSON), ready for the store to apply.
struct CacheFileContent
{
    bool emptyObject = false; // the top level was {}: nothing to apply
    std::optional<QJsonArray> favourites; // present and an array
    std::optional<QJsonArray> queued;
    std::optional<QJsonArray> categories;
    std::optional<QJsonArray> tags;
    bool hasAssets = false; // "AssetsList" present and an array
    std::vector<AssetFields> assets; // its object elements, in order
    bool assetsDelivered = false; // handed over part by part instead (CacheFileSink)
};

// Where a file read in parts goes as it is read, on the reading thread: first
// the top level (the lists, the asset list still empty), then the asset objects
// of each part in file order, each part as soon as it was read.
struct CacheFileSink
{
    std::function<void(CacheFileContent& lists)> listsRead;
    std::function<void(std::vector<AssetFields>& assets)> assetsRead;
};

// The same content from Qt's JSON object of a whole file.
CacheFileContent cacheFileContentOf(const QJsonObject& top);

// The cache file's text, read with simdjson rather than into a Qt JSON document
// of the whole file (several times the file's size in memory, and most of the
// start's time at tens of thousands of assets). The reading rules are those of
// the Qt JSON path (assetFieldsOf and JsonRead.h).
class CacheFileText
{
public:
    CacheFileText();
    ~CacheFileText();
    CacheFileText(const CacheFileText&) = delete;
    CacheFileText& operator=(const CacheFileText&) = delete;

    // Reads the file into a padded buffer; false when it cannot be opened or read.
    bool load(const QString& path, QString* problem);
    // For tests and callers that hold the bytes already.
    void setText(const QByteArray& text);

    // True when the whole text is one JSON object (the text is released then).
    // Otherwise false with simdjson's description of the fault in *problem, and
    // *content holds what could be read before the fault: the complete lists
    // and list elements of an indented file cut short or damaged.
    // With a sink, a file read in parts is handed over as it is read
    // (content->assetsDelivered); a damaged part then ends the reading with
    // the parts before it handed over.
    bool read(CacheFileContent* content, QString* problem, const CacheFileSink* sink = nullptr);

    // A text of the store's own indented form is parsed in parts of about
    // this size on several threads (tests make them small).
    void setPartBytes(size_t bytes) { m_partBytes = bytes > 0 ? bytes : 1; }

private:
    enum class PartsRead { NotUsed, Whole, Partly };
    PartsRead readInParts(CacheFileContent* content, const CacheFileSink* sink);
    void salvage(simdjson::dom::parser& parser, CacheFileContent* content) const;
    void release();
    // Gives the pages of a mapped text between the two positions back to the system.
    void dropMappedPages(size_t from, size_t to);

    char* m_text = nullptr; // the text, followed by simdjson's padding
    size_t m_length = 0;
    size_t m_mapped = 0; // the size of the mapping m_text starts, when mapped
    std::vector<char> m_owned; // the text and its padding, when read or given
    size_t m_partBytes = 4 * 1024 * 1024;
};

#endif // CACHEFILEREADER_H
