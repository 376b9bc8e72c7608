#include "CacheFileReader.h"

#include "AssetDates.h"
#include "JsonDomRead.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <simdjson.h>

#include <algorithm>
#include <thread>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace dom = simdjson::dom;
using simdjson::error_code;
using namespace JsonDom;

#ifdef MAP_POPULATE
// The whole text is read at once: its pages are mapped in one call, not one fault each.
constexpr int kPopulate = MAP_POPULATE;
#else
constexpr int kPopulate = 0;
#endif

namespace
{
// The parsed document is checked whole before it is walked: every access below
// meets the type it asked for, so the walk has no errors of its own.

DecoratorFields decoratorOf(dom::object object)
{
    using namespace AssetKeys;
    DecoratorFields fields;
    for (dom::key_value_pair member : object) {
        fields.empty = false;
        const std::string_view key = member.key;
        if (key == kPreviewsFileList)
            fields.previews = listOf(member.value, stringOf);
        else if (key == kThumbnail)
            fields.thumbnail = stringOf(member.value);
        else if (key == kThumbnailExtension)
            fields.thumbnailExtension = stringOf(member.value);
    }
    return fields;
}

BasicFields basicOf(dom::object object)
{
    using namespace AssetKeys;
    BasicFields fields;
    for (dom::key_value_pair member : object) {
        fields.empty = false;
        const std::string_view key = member.key;
        const dom::element value = member.value;
        if (key == kPostId) {
            fields.postId = wholeOf(value);
        } else if (key == kMongoId) {
            fields.mongoId = stringOf(value);
        } else if (key == kPrice) {
            fields.price = numberOf(value);
        } else if (key == kPostEditDate) {
            fields.postEditDate = stringOf(value);
            fields.postEditDateSeconds = fields.postEditDate ? assetDateSeconds(*fields.postEditDate) : 0;
        } else if (key == kTitle) {
            fields.title = stringOf(value);
        } else if (key == kPostDescription) {
            fields.description = stringOf(value);
        } else if (key == kModelPolys) {
            fields.polys = stringOf(value);
        } else if (key == kModelType) {
            fields.typeNumber = wholeOf(value);
            fields.typeText = fields.typeNumber ? std::nullopt : stringOf(value);
        } else if (key == kModelMesh) {
            fields.mesh = stringOf(value);
        } else if (key == kCategoryList) {
            fields.categoryIds = listOf(value, wholeOf);
        } else if (key == kTagsList) {
            fields.tagIds = listOf(value, wholeOf);
        }
    }
    return fields;
}

FileFields fileOf(dom::object object)
{
    using namespace AssetKeys;
    FileFields fields;
    struct Flag
    {
        const char* key;
        std::optional<bool> FileFields::*field;
    };
    static const Flag flags[] = {
        {kFileDownloaded, &FileFields::downloaded}, {kFileMd5Checked, &FileFields::md5Checked},
        {kFileExtracted, &FileFields::extracted},   {kFileQueed, &FileFields::queued},
        {kFilePaused, &FileFields::paused},         {kFileFavorite, &FileFields::favourite},
        {kFileSelected, &FileFields::selected},
    };
    struct Text
    {
        const char* key;
        std::optional<QString> FileFields::*field;
    };
    static const Text texts[] = {
        {kFileMd5, &FileFields::md5},       {kFileFullName, &FileFields::fullName},
        {kFileName, &FileFields::name},     {kFileExtension, &FileFields::extension},
        {kFilePath, &FileFields::path},
    };
    struct Count
    {
        const char* key;
        std::optional<quint64> FileFields::*field;
    };
    static const Count counts[] = {
        {kChunkSize, &FileFields::chunkSize},
        {kChunksSaved, &FileFields::chunksSaved},
        {kChunksTotal, &FileFields::chunksTotal},
    };
    for (dom::key_value_pair member : object) {
        fields.empty = false;
        const std::string_view key = member.key;
        if (key == kFileSize) {
            fields.fileSize = wholeOf(member.value);
            continue;
        }
        if (key == kFileUploadDate) {
            fields.uploadDate = stringOf(member.value);
            fields.uploadDateSeconds = fields.uploadDate ? assetDateSeconds(*fields.uploadDate) : 0;
            continue;
        }
        bool done = false;
        for (const Flag& flag : flags) {
            if (key == flag.key) {
                fields.*flag.field = boolOf(member.value);
                done = true;
                break;
            }
        }
        for (const Text& text : texts) {
            if (done)
                break;
            if (key == text.key) {
                fields.*text.field = stringOf(member.value);
                done = true;
            }
        }
        for (const Count& count : counts) {
            if (done)
                break;
            if (key == count.key) {
                fields.*count.field = unsignedOf(member.value);
                done = true;
            }
        }
    }
    return fields;
}

AssetFields assetOf(dom::object object)
{
    using namespace AssetKeys;
    AssetFields asset;
    for (dom::key_value_pair member : object) {
        const std::string_view key = member.key;
        const bool isObject = member.value.is_object();
        if (key == kDecorator)
            asset.decorator = isObject ? std::optional<DecoratorFields>(decoratorOf(member.value)) : std::nullopt;
        else if (key == kBasic)
            asset.basic = isObject ? std::optional<BasicFields>(basicOf(member.value)) : std::nullopt;
        else if (key == kFile)
            asset.file = isObject ? std::optional<FileFields>(fileOf(member.value)) : std::nullopt;
    }
    return asset;
}

std::optional<QJsonArray> topListOf(dom::element value)
{
    if (!value.is_array())
        return std::nullopt;
    return toQJson(value).toArray();
}

void contentOf(dom::element document, CacheFileContent* content)
{
    const dom::object top(document);
    content->emptyObject = top.size() == 0;
    for (dom::key_value_pair member : top) {
        const std::string_view key = member.key;
        if (key == "AssetsList") {
            content->hasAssets = member.value.is_array();
            content->assets.clear();
            if (!content->hasAssets)
                continue;
            const dom::array assets(member.value);
            content->assets.reserve(assets.size());
            for (dom::element asset : assets) {
                if (asset.is_object())
                    content->assets.push_back(assetOf(asset));
            }
        } else if (key == "FavoritesList") {
            content->favourites = topListOf(member.value);
        } else if (key == "QueedList") {
            content->queued = topListOf(member.value);
        } else if (key == "CategoriesList") {
            content->categories = topListOf(member.value);
        } else if (key == "TagsList") {
            content->tags = topListOf(member.value);
        }
    }
}

// Parses a padded text; a document that is no object counts as unreadable.
error_code parseText(dom::parser& parser, const char* text, size_t length, dom::element* document)
{
    if (error_code e = parser.parse(text, length, false).get(*document))
        return e;
    return document->is_object() ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
}

// The text up to `end`, closed as a whole catalogue by `closing`, padded.
std::vector<char> closedText(const char* text, size_t end, const char* closing)
{
    std::vector<char> closed(text, text + end);
    closed.insert(closed.end(), closing, closing + std::strlen(closing));
    closed.resize(closed.size() + simdjson::SIMDJSON_PADDING, ' ');
    return closed;
}
} // namespace

CacheFileContent cacheFileContentOf(const QJsonObject& top)
{
    CacheFileContent content;
    content.emptyObject = top.isEmpty();
    auto list = [&top](const char* key, std::optional<QJsonArray>* target) {
        const QJsonValue value = top.value(QLatin1String(key));
        if (value.isArray())
            *target = value.toArray();
    };
    list("FavoritesList", &content.favourites);
    list("QueedList", &content.queued);
    list("CategoriesList", &content.categories);
    list("TagsList", &content.tags);
    const QJsonValue assets = top.value(QLatin1String("AssetsList"));
    if (assets.isArray()) {
        content.hasAssets = true;
        const QJsonArray array = assets.toArray();
        content.assets.reserve(size_t(array.size()));
        for (const QJsonValue& value : array) {
            if (value.isObject())
                content.assets.push_back(assetFieldsOf(value.toObject()));
        }
    }
    return content;
}

CacheFileText::CacheFileText() = default;

CacheFileText::~CacheFileText()
{
    release();
}

void CacheFileText::release()
{
#ifdef Q_OS_UNIX
    if (m_mapped)
        munmap(m_text, m_mapped);
#endif
    m_mapped = 0;
    std::vector<char>().swap(m_owned);
    m_text = nullptr;
    m_length = 0;
}

bool CacheFileText::load(const QString& path, QString* problem)
{
    release();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    const size_t size = size_t(file.size());
#ifdef Q_OS_UNIX
    // The page cache's own pages instead of a copy: a cache file of tens of
    // thousands of assets is over a hundred megabytes. The file is mapped over
    // a reservation that reaches past its end, so that the padding simdjson
    // reads behind the text is there (zeros, never part of the text).
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t reserved = (size + simdjson::SIMDJSON_PADDING + page - 1) / page * page;
    void* region = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region != MAP_FAILED) {
        if (size == 0
            || mmap(region, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED | kPopulate, file.handle(), 0)
                   != MAP_FAILED) {
            m_text = static_cast<char*>(region);
            m_mapped = reserved;
            m_length = size;
            return true;
        }
        munmap(region, reserved);
    }
#endif
    m_owned.resize(size + simdjson::SIMDJSON_PADDING);
    std::memset(m_owned.data() + size, ' ', simdjson::SIMDJSON_PADDING);
    size_t done = 0;
    while (done < size) {
        const qint64 got = file.read(m_owned.data() + done, qint64(size - done));
        if (got <= 0)
            break;
        done += size_t(got);
    }
    if (done != size) {
        *problem = file.errorString();
        release();
        return false;
    }
    m_text = m_owned.data();
    m_length = size;
    return true;
}

void CacheFileText::dropMappedPages(size_t from, size_t to)
{
#if defined(Q_OS_UNIX) && defined(MADV_DONTNEED)
    // Only whole pages inside the range, and only of the file's mapping: a page
    // given back is read from the file again should anything touch it.
    if (!m_mapped)
        return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t first = (from + page - 1) / page * page;
    const size_t last = to / page * page;
    if (last > first)
        madvise(m_text + first, last - first, MADV_DONTNEED);
#else
    Q_UNUSED(from)
    Q_UNUSED(to)
#endif
}

void CacheFileText::setText(const QByteArray& text)
{
    release();
    m_owned.assign(size_t(text.size()) + simdjson::SIMDJSON_PADDING, ' ');
    std::memcpy(m_owned.data(), text.constData(), size_t(text.size()));
    m_text = m_owned.data();
    m_length = size_t(text.size());
}

bool CacheFileText::read(CacheFileContent* content, QString* problem, const CacheFileSink* sink)
{
    *content = CacheFileContent();
    switch (readInParts(content, sink)) {
    case PartsRead::Whole:
        release();
        return true;
    case PartsRead::Partly:
        // What was handed over stands; the rest of the list is lost.
        *problem = QStringLiteral("a part of the asset list is damaged");
        release();
        return false;
    case PartsRead::NotUsed:
        break;
    }
    *content = CacheFileContent();
    dom::parser parser;
    dom::element document;
    const error_code error = parseText(parser, m_text, m_length, &document);
    if (error == simdjson::SUCCESS) {
        // The parser holds every string it read: the text is no longer needed.
        release();
        contentOf(document, content);
        return true;
    }
    if (error == simdjson::NUMBER_ERROR) {
        // An integer beyond 64 bits, which simdjson refuses and Qt reads as a
        // double (Qt's writer writes a large whole double that way): Qt reads it.
        QJsonParseError qtError;
        const QJsonDocument whole = QJsonDocument::fromJson(QByteArray::fromRawData(m_text, int(m_length)), &qtError);
        if (qtError.error == QJsonParseError::NoError && whole.isObject()) {
            *content = cacheFileContentOf(whole.object());
            release();
            return true;
        }
    }
    *problem = QString::fromUtf8(simdjson::error_message(error));
    salvage(parser, content);
    return false;
}

CacheFileText::PartsRead CacheFileText::readInParts(CacheFileContent* content, const CacheFileSink* sink)
{
    // The file as the store writes it: indented, "AssetsList" first, each asset
    // object from a line "        {" to a line "        }". A line end never
    // lies inside a string, so those lines are the asset objects' bounds, and
    // the list splits between two of them into parts that each thread parses
    // as an array of its own: "[" and "]" take the place of the blank before a
    // part's first object and of the comma (or line end) after its last. The
    // rest of the file is parsed with the list emptied. Any other text, or any
    // part that does not parse, goes to the whole-text parse.
    static const char head[] = "{\n    \"AssetsList\": [\n";
    static const char between[] = "\n        },\n        {";
    const size_t headLength = sizeof(head) - 1;
    if (m_length < headLength + 16 || std::memcmp(m_text, head, headLength) != 0)
        return PartsRead::NotUsed;
    // The list ends before the next top-level key, "CategoriesList" or else
    // "FavoritesList" (always written); both lie in the file's short tail, so
    // they are searched from the end.
    const char* end = nullptr;
    for (const char* next : {"\n    ],\n    \"CategoriesList\": [", "\n    ],\n    \"FavoritesList\": ["}) {
        const char* stop = m_text + m_length;
        const char* found = std::find_end(static_cast<const char*>(m_text + headLength - 1), stop, next, next + std::strlen(next));
        if (found != stop) {
            end = found;
            break;
        }
    }
    if (!end)
        return PartsRead::NotUsed;
    const size_t listStart = headLength; // the first object's line
    const size_t listStop = size_t(end - m_text); // the line end before "    ]"
    if (listStop <= listStart + 8 || std::memcmp(m_text + listStart, "        {", 9) != 0 || m_text[listStop - 1] != '}')
        return PartsRead::NotUsed;
    const size_t listBytes = listStop - listStart;
    const size_t parts = std::min<size_t>({size_t(std::max(1, QThread::idealThreadCount())), 8,
                                           std::max<size_t>(1, listBytes / m_partBytes)});
    if (parts < 2)
        return PartsRead::NotUsed;

    // Each part: the position of its "[" and of its "]".
    std::vector<std::pair<size_t, size_t>> bounds;
    size_t open = listStart + 7; // the blank before the first "{"
    for (size_t k = 1; k < parts && open < listStop; ++k) {
        const size_t target = std::max(open + 1, listStart + k * listBytes / parts);
        if (target >= listStop)
            break;
        const char* found = static_cast<const char*>(
            memmem(m_text + target, listStop - target, between, sizeof(between) - 1));
        if (!found)
            break;
        const size_t comma = size_t(found - m_text) + 10;
        bounds.emplace_back(open, comma);
        open = comma + 9; // the blank before the next "{"
    }
    bounds.emplace_back(open, listStop);
    if (bounds.size() < 2)
        return PartsRead::NotUsed;

    // The rest of the file, with the list emptied, before the brackets change the text.
    std::vector<char> rest(m_text, m_text + headLength - 1);
    rest.insert(rest.end(), m_text + listStop, m_text + m_length);
    const size_t restLength = rest.size();
    rest.resize(restLength + simdjson::SIMDJSON_PADDING, ' ');

    std::vector<std::pair<size_t, char>> changed;
    for (const auto& bound : bounds) {
        changed.emplace_back(bound.first, m_text[bound.first]);
        changed.emplace_back(bound.second, m_text[bound.second]);
        m_text[bound.first] = '[';
        m_text[bound.second] = ']';
    }
    std::vector<std::vector<AssetFields>> read(bounds.size());
    std::vector<char> parsed(bounds.size(), 0); // one byte each: written by one thread each
    simdjson::get_active_implementation(); // chosen once, before the threads
    std::vector<std::thread> threads;
    for (size_t k = 0; k < bounds.size(); ++k) {
        threads.emplace_back([this, k, &bounds, &read, &parsed] {
            dom::parser parser;
            dom::element part;
            const size_t length = bounds[k].second - bounds[k].first + 1;
            if (parser.parse(m_text + bounds[k].first, length, false).get(part) || !part.is_array())
                return;
            // The parser holds every string it read: the part's text is not
            // needed while its objects are read.
            dropMappedPages(bounds[k].first, bounds[k].second);
            for (dom::element asset : dom::array(part)) {
                if (asset.is_object())
                    read[k].push_back(assetOf(asset));
            }
            parsed[k] = 1;
        });
    }

    // While the threads work: the rest of the file, then the parts in file
    // order as each is done, so that the caller applies one while the next are read.
    dom::parser parser;
    dom::element document;
    const bool restRead = parseText(parser, rest.data(), restLength, &document) == simdjson::SUCCESS;
    if (restRead)
        contentOf(document, content);
    // A second "AssetsList" later in the file would be the one read.
    const bool deliver = restRead && sink && content->assets.empty();
    if (deliver) {
        content->assetsDelivered = true;
        sink->listsRead(*content);
    }
    bool whole = restRead;
    for (size_t k = 0; k < threads.size(); ++k) {
        threads[k].join();
        whole = whole && parsed[k];
        if (deliver && whole) {
            sink->assetsRead(read[k]);
            std::vector<AssetFields>().swap(read[k]);
        }
    }
    for (const auto& byte : changed)
        m_text[byte.first] = byte.second;

    if (deliver)
        return whole ? PartsRead::Whole : PartsRead::Partly;
    if (!whole)
        return PartsRead::NotUsed;
    if (content->assets.empty()) {
        size_t total = 0;
        for (const auto& part : read)
            total += part.size();
        content->assets.reserve(total);
        for (auto& part : read) {
            std::move(part.begin(), part.end(), std::back_inserter(content->assets));
            std::vector<AssetFields>().swap(part);
        }
    }
    return PartsRead::Whole;
}

void CacheFileText::salvage(dom::parser& parser, CacheFileContent* content) const
{
    // The file is written indented, one member or element per line, so a line
    // end never lies inside a string: a text cut short or damaged is read up to
    // the end of a complete top-level object (a line "}"), else up to the end
    // of a complete element of a top-level list (a line of eight blanks and
    // "}", closed again by "]" and "}"). The last element end before the damage
    // is searched by halving, the damage being where every longer text fails.
    const char* text = m_text;
    std::vector<size_t> objectEnds;
    std::vector<size_t> elementEnds;
    static const char elementEnd[] = "\n        }";
    const size_t elementLength = sizeof(elementEnd) - 1;
    for (const char* at = static_cast<const char*>(std::memchr(text, '\n', m_length)); at;
         at = static_cast<const char*>(std::memchr(at + 1, '\n', size_t(text + m_length - at - 1)))) {
        const size_t position = size_t(at - text);
        if (position + 2 <= m_length && at[1] == '}')
            objectEnds.push_back(position + 2);
        else if (position + elementLength <= m_length && std::memcmp(at, elementEnd, elementLength) == 0)
            elementEnds.push_back(position + elementLength);
    }
    dom::element document;
    for (auto end = objectEnds.rbegin(); end != objectEnds.rend(); ++end) {
        std::vector<char> closed = closedText(text, *end, "");
        if (parseText(parser, closed.data(), *end, &document) == simdjson::SUCCESS) {
            contentOf(document, content);
            return;
        }
    }
    size_t low = 0;
    size_t high = elementEnds.size(); // the answer lies in [low, high): the last end that reads
    bool found = false;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        std::vector<char> closed = closedText(text, elementEnds[middle], "\n    ]\n}");
        if (parseText(parser, closed.data(), closed.size() - simdjson::SIMDJSON_PADDING, &document)
            == simdjson::SUCCESS) {
            found = true;
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (!found)
        return;
    std::vector<char> closed = closedText(text, elementEnds[low - 1], "\n    ]\n}");
    if (parseText(parser, closed.data(), closed.size() - simdjson::SIMDJSON_PADDING, &document) == simdjson::SUCCESS)
        contentOf(document, content);
}
