/*
 * Drives the onboarding model through its page changes, file choice and import, with a fake
 * importer in place of the real one. Export files are real files in a temporary folder, because
 * the model reads their first bytes itself. An import stays open until the test calls the stored
 * callback, which lets the state during the import be checked as well as the state after it.
 */
#include "onboarding/onboarding_model.h"

#include "onboarding/onboarding_test_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace kv {
namespace {

using Step = OnboardingModel::Step;

// Records what it was asked to import and keeps the callback without running it. The test ends the
// import by calling pending with a summary or an error; a further import replaces the stored
// callback.
class FakeImporter final : public OnboardingImporter {
public:
    void importRaycast(const QString& path, const QString& passphrase, int options,
                       std::function<void(std::expected<QString, QString>)> done) override
    {
        calls.push_back({path, passphrase, options});
        pending = std::move(done);
    }
    struct Call {
        QString path, passphrase;
        int options;
    };
    std::vector<Call> calls;
    std::function<void(std::expected<QString, QString>)> pending;
};

// The importer is declared before the model, which keeps a pointer to it, so it is built first and
// destroyed after the model.
struct Fixture : testing::OnboardingHotKeys {
    FakeImporter importer;
    OnboardingModel model{std::make_unique<OnboardingShortcutSession>(manager, desktop, [](const QString&) {}), &importer};
    QTemporaryDir dir;

    QUrl file(const QString& name, const QByteArray& contents)
    {
        // Closed when it goes out of scope, which writes out any buffered bytes before the caller
        // opens the file by its URL.
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
        return QUrl::fromLocalFile(f.fileName());
    }
};

TEST(OnboardingModel, ANewModelAndItsSteps)
{
    Fixture f;
    EXPECT_EQ(f.model.step(), Step::welcome);
    EXPECT_TRUE(f.model.movesForward());
    // 2047 is 2^11 − 1, the lowest eleven bits set: a new model has each category ticked.
    EXPECT_EQ(f.model.selection(), 2047);
    EXPECT_FALSE(f.model.canImport());
    EXPECT_EQ(OnboardingModel::stepFromRaw(4), std::nullopt);
    EXPECT_EQ(OnboardingModel::next(Step::ready), std::nullopt);
    EXPECT_EQ(OnboardingModel::previous(Step::welcome), std::nullopt);

    int notices = 0;
    Subscription s = f.model.observe([&] { ++notices; });
    f.model.setStep(Step::importData);
    f.model.setStep(Step::accessibility);
    EXPECT_FALSE(f.model.movesForward());
    f.model.setStep(Step::ready);
    EXPECT_TRUE(f.model.movesForward());
    // 3 > 3 is false, so the direction changes although the step does not. As the step keeps its
    // value, the count below stays at 3.
    f.model.setStep(Step::ready);
    EXPECT_FALSE(f.model.movesForward());
    EXPECT_EQ(notices, 3) << "assigning the current step again tells no one";
}

TEST(OnboardingModel, ChoosingFiles)
{
    Fixture f;
    // Both files carry the signature, so the passphrase lost further down is due to the change of
    // file and not to its contents.
    const QUrl exportFile = f.file("a.rayconfig", "RAYCFG3\nrest");
    const QUrl other = f.file("b.rayconfig", "RAYCFG3\n");
    f.model.choose(exportFile);
    EXPECT_TRUE(f.model.isRaycastExport());
    f.model.setPassphrase(QStringLiteral("secret"));
    // Differs from the default, so a kept selection can be told from one that was reset.
    f.model.setSelection(1);
    f.model.choose(exportFile);
    EXPECT_EQ(f.model.passphrase(), QStringLiteral("secret")) << "the same file keeps the passphrase";
    f.model.choose(other);
    EXPECT_EQ(f.model.passphrase(), QString());
    EXPECT_EQ(f.model.selection(), 1) << "another file keeps the ticked items";
    f.model.choose(QUrl(QStringLiteral("https://example.com/c.rayconfig")));
    EXPECT_EQ(f.model.file(), other) << "a link that is no file changes nothing";
    f.model.choose(std::nullopt);
    EXPECT_EQ(f.model.file(), std::nullopt);
    EXPECT_FALSE(f.model.isRaycastExport());
    EXPECT_EQ(f.model.selection(), 2047);
}

TEST(OnboardingModel, TheExportSignatureIsItsFirstEightBytesOfARegularFile)
{
    Fixture f;
    struct Case {
        const char* name;
        QByteArray contents;
        bool isExport;
    };
    // The rows cover an exact match, a long file of which only the start counts, one byte too few,
    // and eight bytes that differ.
    for (const Case& c : std::vector<Case>{{"eight", "RAYCFG3\n", true},
                                           {"more", QByteArray("RAYCFG3\n") + QByteArray(100000, 'x'), true},
                                           {"seven", "RAYCFG3", false},
                                           {"empty", "", false},
                                           {"other", "PK\x03\x04zip!", false}}) {
        EXPECT_EQ(OnboardingModel::beginsWithExportSignature(f.file(c.name, c.contents).toLocalFile()), c.isExport)
            << c.name;
    }
    EXPECT_FALSE(OnboardingModel::beginsWithExportSignature(f.dir.filePath("missing")));
    EXPECT_FALSE(OnboardingModel::beginsWithExportSignature(f.dir.path())) << "a folder";

    // A FIFO with no writer would hold a reader forever (and this test with it): it is no export.
    const QString fifo = f.dir.filePath("fifo.rayconfig");
    // Without the FIFO the check below would pass merely because the file is missing, so the test
    // stops here if mkfifo fails.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    f.model.choose(QUrl::fromLocalFile(fifo));
    EXPECT_FALSE(f.model.isRaycastExport());
}

TEST(OnboardingModel, ImportingSucceedsOrKeepsThePassphraseToTryAgain)
{
    Fixture f;
    f.model.choose(f.file("a.rayconfig", "RAYCFG3\n"));
    EXPECT_FALSE(f.model.canImport()) << "no passphrase";
    f.model.setPassphrase(QStringLiteral("p"));
    f.model.setSelection(0);
    EXPECT_FALSE(f.model.canImport()) << "nothing selected";
    // One category is enough, and its bit, 256, must reach the importer unchanged.
    f.model.setSelection(RaycastImportOptions::snippets);
    EXPECT_TRUE(f.model.canImport());

    f.model.runImport();
    EXPECT_TRUE(f.model.importing());
    ASSERT_EQ(f.importer.calls.size(), 1u);
    EXPECT_EQ(f.importer.calls[0].options, 256);
    // Ignored during the import, so the page goes on showing the file being imported.
    f.model.choose(std::nullopt);
    EXPECT_TRUE(f.model.file().has_value()) << "the file stays while importing";
    f.importer.pending(std::unexpected(QStringLiteral("The passphrase is incorrect.")));
    EXPECT_FALSE(f.model.importing());
    ASSERT_TRUE(f.model.status().has_value());
    EXPECT_EQ(f.model.status()->kind, OnboardingModel::ImportStatus::Kind::failure);
    EXPECT_EQ(f.model.passphrase(), QStringLiteral("p"));

    // Runs again with nothing re-entered: the failure kept the file, passphrase and selection, so
    // canImport still holds. Success then clears the passphrase, which blocks a third run.
    f.model.runImport();
    f.importer.pending(QStringLiteral("Imported 3 snippets."));
    EXPECT_EQ(f.model.status()->kind, OnboardingModel::ImportStatus::Kind::success);
    EXPECT_EQ(f.model.passphrase(), QString());
    EXPECT_FALSE(f.model.canImport());
}

TEST(OnboardingModel, WithoutAnImporterNothingStarts)
{
    Fixture f;
    OnboardingModel model(std::make_unique<OnboardingShortcutSession>(f.manager, f.desktop, [](const QString&) {}), nullptr);
    model.choose(f.file("a.rayconfig", "RAYCFG3\n"));
    // Export, passphrase and selection are now all in place, so canImport holds and the null
    // importer alone stops runImport.
    model.setPassphrase(QStringLiteral("p"));
    EXPECT_FALSE(model.canImportAtAll());
    model.runImport();
    EXPECT_FALSE(model.importing());
}

} // namespace
} // namespace kv
