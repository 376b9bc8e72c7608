#include "TermTaxonomyClass.h"

#include "JsonRead.h"

#include <atomic>

namespace {
const QString kTermId = QStringLiteral("term_id");
const QString kTermTaxonomyId = QStringLiteral("term_taxonomy_id");
const QString kParent = QStringLiteral("parent");
const QString kName = QStringLiteral("name");
const QString kDescription = QStringLiteral("description");

// Terms may be read off the GUI thread (a cache read), so the count is atomic.
std::atomic<quint64> g_termsRevision{0};
} // namespace

TermTaxonomyClass::TermTaxonomyClass(QTreeWidgetItem* parent)
    : QTreeWidgetItem(parent, QTreeWidgetItem::Type)
{
    ++g_termsRevision;
}

quint64 TermTaxonomyClass::termsRevision()
{
    return g_termsRevision.load();
}

void TermTaxonomyClass::setTermTaxonomyId(qint64 id)
{
    m_termTaxonomyId = id;
    ++g_termsRevision;
}

TermTaxonomyClass::~TermTaxonomyClass() = default;

void TermTaxonomyClass::setName(const QString& name)
{
    m_name = name;
    ++g_termsRevision;
    setText(0, name);
}

void TermTaxonomyClass::setDescription(const QString& description)
{
    m_description = description;
    // Tool tips read markup: the server's text is escaped as the asset tool
    // tip escapes it, inside a paragraph so that it is read as rich text and
    // the entities show as the characters they stand for.
    setToolTip(0, description.isEmpty() ? QString()
                                        : QStringLiteral("<p>") + description.toHtmlEscaped() + QStringLiteral("</p>"));
}

QJsonObject& TermTaxonomyClass::dataWrapper()
{
    m_json = QJsonObject{
        {kTermId, m_termId},
        {kTermTaxonomyId, m_termTaxonomyId},
        {kParent, m_parentId},
        {kName, m_name},
        {kDescription, m_description},
    };
    return m_json;
}

bool TermTaxonomyClass::dataUnwrapper(QJsonObject& object)
{
    if (object.isEmpty())
        return false;
    m_json = object;
    readJsonWholeNumber(object.value(kTermId), &m_termId);
    readJsonWholeNumber(object.value(kTermTaxonomyId), &m_termTaxonomyId);
    ++g_termsRevision;
    readJsonWholeNumber(object.value(kParent), &m_parentId);
    QString text;
    if (readJsonString(object.value(kName), &text))
        setName(text);
    if (readJsonString(object.value(kDescription), &text))
        setDescription(text);
    return true;
}
