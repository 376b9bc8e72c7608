#ifndef CATALOGUEGENERATOR_H
#define CATALOGUEGENERATOR_H

#include <QByteArray>
#include <QtGlobal>

// Writes a catalogue cache document of the given number of assets, shaped like a
// real shop's: a category tree three levels deep, a few hundred tags, bundles
// named by a tag and made of tagged members, English-like titles and
// descriptions, a spread of dates and sizes. The same seed gives the same bytes.
QByteArray generateCatalogueCache(int assetCount, quint32 seed = 20201);

#endif // CATALOGUEGENERATOR_H
