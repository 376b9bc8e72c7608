#ifndef CATEGORIESTREECLASS_H
#define CATEGORIESTREECLASS_H

#include <QList>
#include <QTreeWidget>

class TermTaxonomyClass;

// The tree of category or tag terms. The terms are tree items themselves; the tree
// adopts the ones it shows and deletes them when it is refilled.
class CategoriesTreeClass : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CategoriesTreeClass(QWidget *parent = nullptr);

    // Connected by pointer to the store's term-list signals; the int is not used.
    void InsertTaxonomyItems(int, const QList<TermTaxonomyClass *> *list);
};

#endif // CATEGORIESTREECLASS_H
