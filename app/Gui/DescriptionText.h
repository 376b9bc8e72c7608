#ifndef DESCRIPTIONTEXT_H
#define DESCRIPTIONTEXT_H

#include <QString>

// A description from the shop's server, made fit for the details panel before
// anything of it is parsed or laid out: its images go (one pass over the text),
// a long one is cut to a bounded head, and runs without a break opportunity are
// broken, so that no description keeps the window busy however it is built.
namespace DescriptionText
{
// What is parsed and laid out at most, in characters of the description as
// sent (its markup included), after its images are gone.
constexpr int kMaxShownChars = 16 * 1024;
// The longest run of characters without a break opportunity that is laid out.
constexpr int kMaxRunChars = 64;

struct Prepared
{
    QString text;        // HTML when rich, plain text otherwise
    bool rich = false;
    bool cut = false;    // only a head is shown
    int fullLength = 0;  // of the description without its images
};

Prepared prepare(const QString& description);

// The text said below a description that is shown in part.
QString cutNote(const Prepared& prepared);

// The HTML without its <img> elements, in one pass; quoted attribute values may hold '>'.
QString withoutImages(const QString& html);
} // namespace DescriptionText

#endif // DESCRIPTIONTEXT_H
