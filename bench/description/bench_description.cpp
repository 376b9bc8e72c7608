// The details panel shows a description the way the window does (set through
// the model's roles, laid out at the panel's width and painted), for the shapes
// that cost the most: 8,000 and 20,000 <img> elements, one unbroken 2 MiB run of
// characters, and a plain long text. Each is timed against a description of the
// ordinary kind in the same run; the goal is 100 ms of the GUI thread for every
// shape.
//
// CORVANE_BENCH_RUNS=n: timed runs per shape (the best counts), 3 by default.
#include "BenchTiming.h"

#include "AssetModelRole.h"
#include "CorvaneFonts.h"
#include "DetailsWidgetForm.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>

namespace
{
constexpr double kGoalMs = 100;

QString ordinaryDescription()
{
    return QStringLiteral(
        "<p><b>Weathered oak armchair</b> with linen cushions, modelled from a scan of a farmhouse chair.</p>"
        "<ul><li>Real-world scale, centimetres</li><li>PBR textures at 4k: base colour, roughness, normal</li>"
        "<li>Clean quad topology, no overlapping UVs</li></ul>"
        "<p>The cushions are separate objects, so they can be left out or given another fabric. "
        "Suitable for interiors, close-ups and product shots.</p>");
}

QString withImages(int count)
{
    QString text = QStringLiteral("<p>A chair of oak, in many views:</p>");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("<img src=\"https://shop.example/upload/chair-view-%1.jpg\" alt=\"view %1\"> ").arg(i);
    return text + QStringLiteral("<p>The end.</p>");
}

QString unbrokenRun()
{
    return QString(2 * 1024 * 1024, QLatin1Char('A'));
}

QString plainLongText()
{
    QString text;
    const QString sentence = QStringLiteral("A chair of weathered oak with linen cushions, scanned in a farmhouse. ");
    while (text.size() < 2 * 1024 * 1024)
        text += sentence;
    return text;
}

// Everything the GUI thread does for a new description: the panel takes it, the
// text is laid out at the panel's width, and the panel paints.
void showDescription(DetailsWidgetForm* panel, const QModelIndex& index)
{
    panel->setDetailsWidget(index);
    QTextEdit* edit = panel->findChild<QTextEdit*>(QStringLiteral("ASSET_DESC_EDIT"));
    edit->document()->documentLayout()->documentSize();
    panel->repaint();
    QCoreApplication::processEvents();
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    registerCorvaneFonts();
    const int runs = qMax(1, qEnvironmentVariableIntValue("CORVANE_BENCH_RUNS") ? qEnvironmentVariableIntValue("CORVANE_BENCH_RUNS") : 3);

    QStandardItemModel model(2, 6);
    DetailsWidgetForm panel;
    panel.resize(332, 667);
    panel.show();
    QCoreApplication::processEvents();

    const QModelIndex shown = model.index(0, 0);
    const QModelIndex other = model.index(1, 0);
    model.setData(other, QStringLiteral("<p>Another asset.</p>"), DescriptionRole);
    auto timeShape = [&](const QString& description) {
        model.setData(shown, description, DescriptionRole);
        // Each run starts from another asset's description, as a click on a new tile does.
        return bestMs(runs, [&] { showDescription(&panel, other); }, [&] { showDescription(&panel, shown); });
    };

    const double reference = timeShape(ordinaryDescription());
    std::printf("description bench: best of %d, goal %.0f ms each\n", runs, kGoalMs);
    std::printf("  %-28s %10.2f ms  (reference)\n", "ordinary description", reference);
    const struct
    {
        const char* name;
        QString text;
    } shapes[] = {
        {"8,000 <img>", withImages(8000)},
        {"20,000 <img>", withImages(20000)},
        {"one unbroken 2 MiB run", unbrokenRun()},
        {"plain long text (2 MiB)", plainLongText()},
    };
    bool allWithin = true;
    for (const auto& shape : shapes) {
        const double ms = timeShape(shape.text);
        allWithin = allWithin && ms <= kGoalMs;
        std::printf("  %-28s %10.2f ms  %8.1fx reference  %s\n", shape.name, ms, ms / reference,
                    ms <= kGoalMs ? "ok" : "OVER");
    }
    std::fflush(stdout);
    return allWithin ? 0 : 1;
}
