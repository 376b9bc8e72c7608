#include "CategoriesTreeClass.h"

#include "TermTaxonomyClass.h"

#include <QSet>

CategoriesTreeClass::CategoriesTreeClass(QWidget *parent)
    : QTreeWidget(parent)
{
    clear();
}

void CategoriesTreeClass::InsertTaxonomyItems(int, const QList<TermTaxonomyClass *> *list)
{
    // Terms of the new list that the tree already shows (a second fill from the
    // same list) are taken out first, so that clearing does not delete them.
    if (list) {
        const QSet<QTreeWidgetItem *> kept(list->cbegin(), list->cend());
        for (int i = topLevelItemCount() - 1; i >= 0; --i) {
            if (kept.contains(topLevelItem(i)))
                takeTopLevelItem(i);
        }
    }
    clear();
    if (!list)
        return;
    for (TermTaxonomyClass *term : *list) {
        // A term the store linked under a parent of the same list comes with
        // that parent; only roots become top-level items.
        if (term && !term->parent())
            addTopLevelItem(term);
    }
    if (topLevelItemCount() > 0) {
        QTreeWidgetItem *first = topLevelItem(0);
        first->setExpanded(true);
        setCurrentItem(first);
        first->setSelected(true);
    }
}
