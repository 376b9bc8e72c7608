// The road of a real download: a package zipped by the zip tool is unpacked by
// Corvane's asset record (with the real unzip), its hand-off path is built from the
// record's extract folder and package base name, and the plug-in converts it.

#include "AssetClass.h"
#include "FbxTestWriter.h"
#include "RegistryHelperClass.h"
#include "SkpDocument.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using testfiles::md5Hex;
using testfiles::readFile;
using testfiles::writeFile;

// The one slot runs the whole chain in order, and each stage takes its input from the stage
// before. The GUI-less main still provides an event loop, which the timed wait for the unpacking
// needs.
class TestPackageFromZip : public QObject
{
    Q_OBJECT

private slots:
    void importsTheUnpackedPackage();
};

void TestPackageFromZip::importsTheUnpackedPackage()
{
    // Everything the test writes lies below this folder, which is deleted on return.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString downloads = root.filePath("downloads"), extracted = root.filePath("extracted");
    // Both folders must be set before the helper below is constructed, because its constructor
    // creates them.
    HelperClass::setDownloadDir(downloads + "/");
    HelperClass::setExtractDir(extracted);
    HelperClass helper; // creates the folders

    // The shop's archive: scene, description and texture folder of one package.
    const QString source = root.filePath("source");
    fbxtest::Scene scene;
    fbxtest::Material wood;
    wood.name = "Wood";
    scene.materials = {wood};
    fbxtest::Node chair;
    chair.name = "Chair";
    chair.mesh = fbxtest::cubeMesh(1.0, "ChairMesh");
    chair.mesh->materials = fbxtest::MaterialAssignment();
    chair.materials = {0};
    scene.nodes = {chair};
    QVERIFY(QDir().mkpath(source));
    QVERIFY(fbxtest::writeSceneFile((source + "/chair.fbx").toStdString(), scene, fbxtest::WriteOptions()));
    // Material id 1 belongs to the texture folder maps_1 written next.
    QVERIFY(writeFile(source + "/chair.xml",
                      R"(<asset type="model"><Material id="1" type="regular"><map type="diffuse" name="wood.png"/>)"
                      R"(</Material></asset>)"));
    QVERIFY(writeFile(source + "/maps_1/wood.png", "png bytes"));
    const QString archive = downloads + "/chair_set.zip";
    QVERIFY2(testfiles::zipFolder(source, archive), "zip failed");

    AssetClass asset(nullptr);
    asset.setFileFullName("chair_set.zip", true);
    // Size and MD5 are taken from the finished archive, so they must be read after zipping.
    asset.setFileSize(QFileInfo(archive).size());
    asset.setFileMd5(md5Hex(readFile(archive)));
    asset.setFileDownloadedStatus(true);
    // Unpacking goes on after this call returns. The next line polls for up to 20 seconds while
    // events are processed.
    QVERIFY(asset.checkFileExtractedStatus(true));
    QTRY_VERIFY_WITH_TIMEOUT(asset.getSingleFileExtractedStatus(), 20000);

    // The hand-off path of the Merge flow (lower-case extension, "/" separators).
    const QString base = asset.getFileExtractCorrectName(true);
    // The archive is called chair_set.zip, so this shows that the base name comes from the
    // package's content.
    QCOMPARE(base, QString("chair"));
    const QString folder = asset.getFileExtractPath().replace('\\', '/');
    // The archive holds no file of this name; the path only tells the plug-in the folder and base
    // name.
    const QString package = folder + "/" + base + ".kelpakthorn";

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited RUBYLIB could change what the embedded Ruby finds.
    env.remove("RUBYLIB");
    host.setProcessEnvironment(env);
    host.start(CORVANE_IMPORT_HOST, {CORVANE_IMPORTER_PLUGIN, "convert", package, root.filePath("out.skp")});
    QVERIFY2(host.waitForFinished(60000), "the host program did not finish");
    const QString output = QString::fromUtf8(host.readAllStandardOutput());
    // The newlines on both sides make this a match of one whole line, not of part of a longer one.
    QVERIFY2(host.exitCode() == 0 && output.contains("\nresult true\n"), qPrintable(output));
    QVERIFY2(output.contains("\nlive objects 0\n"), qPrintable(output));

    const skp::LoadResult loaded = skp::loadDocument(root.filePath("out.skp").toStdString());
    QVERIFY2(loaded.ok, loaded.error.c_str());
    const skp::Document &d = loaded.document;
    QCOMPARE(d.definitions.size(), std::size_t(1));
    QCOMPARE(d.definitions[0].name, std::string("Chair"));
    // A cube has six quads and each is split into two triangles, which gives 12 faces.
    QCOMPARE(d.definitions[0].entities.faces.size(), std::size_t(12));
    QCOMPARE(d.materials.size(), std::size_t(1));
    QVERIFY(d.materials[0].texture.has_value());
    // The saved texture must point into the extract folder, with forward slashes.
    QCOMPARE(QString::fromStdString(d.materials[0].texture->file), folder + "/maps_1/wood.png");
    QCOMPARE(d.materials[0].dictionaries.size(), std::size_t(2));
}

QTEST_GUILESS_MAIN(TestPackageFromZip)
#include "tst_packagefromzip.moc"
