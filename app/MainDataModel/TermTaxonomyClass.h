#ifndef TERMTAXONOMYCLASS_H
#define TERMTAXONOMYCLASS_H

#include <QJsonObject>
#include <QString>
#include <QTreeWidgetItem>

// One category or tag of the catalogue. It is its own tree item, so the
// category and tag trees show the terms themselves: the name is the text of
// column 0 and the description its tooltip. The JSON object is the same in the
// server's replies and in the catalogue cache file.
class TermTaxonomyClass : public QTreeWidgetItem
{
public:
    explicit TermTaxonomyClass(QTreeWidgetItem* parent = nullptr);
    ~TermTaxonomyClass() override;

    TermTaxonomyClass(const TermTaxonomyClass&) = delete;
    TermTaxonomyClass& operator=(const TermTaxonomyClass&) = delete;

    void setTermId(qint64 id) { m_termId = id; }
    qint64 getTermId() const { return m_termId; }
    void setTermTaxonomyId(qint64 id);
    qint64 getTermTaxonomyId() const { return m_termTaxonomyId; }
    void setParentId(qint64 id) { m_parentId = id; }
    qint64 getParentId() const { return m_parentId; }

    void setName(const QString& name);
    QString getName() const { return m_name; }
    void setDescription(const QString& description);
    QString getDescription() const { return m_description; }

    // Rebuilds the term's object from the fields (exactly five keys).
    QJsonObject& dataWrapper();
    // False for an empty object. An absent key or one of another JSON type
    // leaves its field unchanged.
    bool dataUnwrapper(QJsonObject& object);

    // Grows with every term made and every change of a term's name or taxonomy
    // id, so that an index of the terms (the store's bundle index) knows when
    // it is out of date.
    static quint64 termsRevision();

private:
    QJsonObject m_json;
    qint64 m_termId = 0;
    qint64 m_termTaxonomyId = 0;
    qint64 m_parentId = 0;
    QString m_name;
    QString m_description;
};

#endif // TERMTAXONOMYCLASS_H
