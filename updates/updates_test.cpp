/*
 * Tests the update feature from versions and release feeds, through the schedule of checks, to
 * verifying, staging and swapping in an archive. The schedule tests use a manual clock and a
 * scripted fetch function, so hours pass at once and requests can be counted; a cache file in a
 * temporary home carries state from one store to the next. The installation tests build a small
 * 1.0.0 tree and make keys, archives and signatures with the `openssl`, `tar` and `python3`
 * programs, which must be installed. They call stageArchive and installStaged and then look at
 * what is left on disk.
 */
#include "updates/update_check_store.h"
#include "updates/update_installer.h"
#include "testing/file_size_limit.h"

#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace kv::updates {
namespace {

using namespace std::chrono_literals;

// Dereferences the result unchecked, so it is meant for literals that are known to parse.
AppVersion v(const char* text) { return *AppVersion::parse(QString::fromUtf8(text)); }

TEST(Releases, ChannelsAndNewerReleases)
{
    EXPECT_EQ(releaseChannel(QStringLiteral("com.lornquist.kestrova")), ReleaseChannel::stable);
    EXPECT_EQ(releaseChannel(QStringLiteral("com.lornquist.kestrova.beta")), ReleaseChannel::beta);
    // The identifier must match letter for letter: one capital K makes this a development build,
    // just as no identifier does.
    EXPECT_EQ(releaseChannel(QStringLiteral("com.lornquist.Kestrova.beta")), ReleaseChannel::development);
    EXPECT_EQ(releaseChannel(std::nullopt), ReleaseChannel::development);
    // Covers the order of versions: a pre-release comes before its release, beta.4 after beta.3,
    // an equal version is not newer, and the first number outweighs the others, so 2.0.0 is newer
    // than 1.99.99.
    struct Case {
        const char* release;
        const char* running;
        bool newer;
    } cases[] = {{"1.2.0", "1.2.0-beta.3", true}, {"1.2.0-beta.4", "1.2.0-beta.3", true}, {"1.2.0", "1.2.0", false},
                 {"1.2.0-beta.9", "1.2.0", false}, {"2.0.0", "1.99.99", true}};
    for (const Case& c : cases) {
        const AvailableRelease release{v(c.release), QString(), QUrl(), 1, {}, {}};
        EXPECT_EQ(AvailableRelease::newer(release, v(c.running)).has_value(), c.newer) << c.release << " " << c.running;
    }
    EXPECT_FALSE(AvailableRelease::newer(std::nullopt, v("1.0.0")));
    const AvailableRelease plain{v("1.3.0"), QStringLiteral("v1.3.0"), QUrl(QStringLiteral("https://x/a.tar.gz")), 9, {}, {}};
    EXPECT_EQ(AvailableRelease::fromJson(plain.toJson()), plain);
    // Starts from JSON that was just read back successfully and spoils the version alone, so the
    // two-part `1.2` is the one possible cause of the refusal.
    QJsonObject broken = plain.toJson();
    broken.insert(QStringLiteral("version"), QStringLiteral("1.2"));
    EXPECT_FALSE(AvailableRelease::fromJson(broken));
}

// Joins the entries into a JSON list. Each one adds a comma and the last comma is cut off again,
// since JSON allows none before the bracket; no entries give `[]`.
QByteArray feed(std::initializer_list<const char*> entries)
{
    QByteArray text = "[";
    for (const char* entry : entries)
        text += QByteArray(entry) + ",";
    if (text.endsWith(','))
        text.chop(1);
    return text + "]";
}

// The result points into `kept`, so it stays valid after the call. When the vector grows it moves
// its strings, and text this long lives on the heap and keeps its address. `assets` is pasted in
// unquoted and must itself be a JSON list.
const char* entry(const char* tag, bool prerelease, bool draft, const char* assets)
{
    static std::vector<std::string> kept;
    kept.push_back(std::string(R"({"tag_name":")") + tag + R"(","prerelease":)" + (prerelease ? "true" : "false")
                   + R"(,"draft":)" + (draft ? "true" : "false") + R"(,"published_at":"2026-05-01T10:00:00Z","assets":)"
                   + assets + "}");
    return kept.back().c_str();
}

TEST(Releases, TheFeedOffersTheNewestReleaseOfTheChannelForThisMachine)
{
    // One list fits the machine and holds an archive with its signature; the other holds an
    // archive for another processor and a universal zip, neither of which may be offered.
    const char* linux = R"([{"name":"Kestrova-1-Linux-x86_64-.tar.gz","size":10,"browser_download_url":"https://d/a"},)"
                        R"({"name":"Kestrova-1-Linux-x86_64-.tar.gz.sig","size":1,"browser_download_url":"https://d/a.sig"}])";
    const char* other = R"([{"name":"Kestrova-1-Linux-aarch64-.tar.gz","size":10,"browser_download_url":"https://d/b"},)"
                        R"({"name":"Kestrova-1-Universal-.zip","size":10,"browser_download_url":"https://d/c"}])";
    // Fixed instead of asked from the system, so the expected tags are the same on whatever
    // machine runs the test.
    const QString machine = QStringLiteral("x86_64");
    // `tag` is the expected offer. An entry without `draft` and `published_at` spoils its whole
    // list, so v1.0.0 beside it is not offered either. In the list of five, 1.1.0 wins: `V1.2.3`
    // and `1.2` are not accepted as versions, and the beta and rc tags count as pre-releases
    // although their flag says otherwise. The last feed is one byte over the limit.
    struct Case {
        QByteArray bytes;
        ReleaseChannel channel;
        std::optional<QString> tag;
    } cases[] = {
        {feed({}), ReleaseChannel::stable, std::nullopt},
        {"{}", ReleaseChannel::stable, std::nullopt},
        {feed({entry("v1.0.0", false, false, linux), R"({"tag_name":"v2.0.0","prerelease":false,"assets":[]})"}),
         ReleaseChannel::stable, std::nullopt},
        {feed({entry("v3.0.0", false, true, linux), entry("v1.0.0", false, false, linux)}), ReleaseChannel::stable,
         QStringLiteral("v1.0.0")},
        {feed({entry("v1.0.0", false, false, linux)}), ReleaseChannel::beta, std::nullopt},
        {feed({entry("1.3.0-beta.1", false, false, linux), entry("V1.2.3", false, false, linux),
               entry("1.2.3-rc.1", false, false, linux), entry("1.2", false, false, linux), entry("1.1.0", false, false, linux)}),
         ReleaseChannel::stable, QStringLiteral("1.1.0")},
        {feed({entry("v2.0.0", false, false, other), entry("v1.5.0", false, false, linux)}), ReleaseChannel::stable,
         QStringLiteral("v1.5.0")},
        {feed({entry("v1.0.0-beta.2", true, false, linux)}), ReleaseChannel::beta, QStringLiteral("v1.0.0-beta.2")},
        {feed({entry("v1.0.0", false, false, linux)}), ReleaseChannel::development, std::nullopt},
        {QByteArray(int(kMaxFeedBytes) + 1, ' '), ReleaseChannel::stable, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto release = ReleaseFeed::latestRelease(c.bytes, c.channel, machine);
        // The feed is cut to 200 bytes in the message because one of the cases is longer than
        // kMaxFeedBytes.
        EXPECT_EQ(release ? std::optional(release->tag) : std::nullopt, c.tag) << c.bytes.left(200).constData();
    }
    const auto release = ReleaseFeed::latestRelease(feed({entry("v1.0.0", false, false, linux)}), ReleaseChannel::stable, machine);
    ASSERT_TRUE(release);
    // The signature's address comes from the asset named like the archive with `.sig` added, while
    // the size is that of the archive.
    EXPECT_EQ(release->signatureURL, QUrl(QStringLiteral("https://d/a.sig")));
    EXPECT_EQ(release->assetSize, 10);
    // Dates count seconds from the start of 2001 in UTC: the Unix time 1,777,629,600 less
    // 978,307,200 gives 799,322,400.
    EXPECT_EQ(release->publishedAt, 799'322'400.0); // 2026-05-01T10:00:00Z

    // Only a full date and time with its zone is a publication date; the release stays offered.
    struct Date {
        const char* json;
        // The first case is the feed's own instant in another zone, since 12:00 at +02:00 is 10:00
        // UTC, and so has to give the same number.
        std::optional<double> date;
    } dates[] = {{"\"2026-05-01T12:00:00+02:00\"", 799'322'400.0}, {"null", std::nullopt},
                 {"\"2026-05-01T10:00:00.250Z\"", std::nullopt}, {"\"2026-05-01T10:00:00\"", std::nullopt},
                 {"\"2026-05-01\"", std::nullopt}, {"\"yesterday\"", std::nullopt}};
    for (const Date& d : dates) {
        QByteArray list = feed({entry("v1.0.0", false, false, linux)});
        // The quotes belong to the text being replaced, so `null` arrives as a JSON null and not
        // as a word in quotes.
        list.replace("\"2026-05-01T10:00:00Z\"", d.json);
        const auto dated = ReleaseFeed::latestRelease(list, ReleaseChannel::stable, machine);
        ASSERT_TRUE(dated) << d.json;
        EXPECT_EQ(dated->publishedAt, d.date) << d.json;
    }
}

// The store's schedule on a manual clock, with a scripted release list.
struct ScheduleFixture {
    // The order of the members matters: the scheduler is built on `clock` and the cache path comes
    // from `home`, so both have to be declared after what they use.
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    // Used up from the front, one per request. A nullopt stands for a request that failed.
    std::vector<std::optional<QByteArray>> answers;
    int requests = 0;
    bool holdsAnswers = false; // requests wait in `held` until the test answers them
    std::vector<std::function<void(std::optional<QByteArray>)>> held;
    std::vector<QString> announced;
    QString cache = home.path() + QStringLiteral("/.cache/com.lornquist.kestrova/update-check.json");

    // Makes a store on the same cache file, clock and scheduler, so a second call stands for a
    // restart of the program. A nullopt as `id` makes a development build and an empty `running`
    // an unknown version. The store calls back into this fixture, which therefore has to outlive
    // it.
    std::unique_ptr<UpdateCheckStore> store(const char* running = "1.0.0",
                                            std::optional<QString> id = QStringLiteral("com.lornquist.kestrova"))
    {
        auto made = std::make_unique<UpdateCheckStore>(
            id, AppVersion::parse(QString::fromUtf8(running)), cache,
            [this](std::function<void(std::optional<QByteArray>)> done) {
                // Keeps the callback instead of calling it, so a test chooses when and in which
                // order the answers arrive.
                if (holdsAnswers) {
                    ++requests;
                    held.push_back(std::move(done));
                    return;
                }
                // With no scripted answer left, a request fails; otherwise the answer is given
                // before the request call returns.
                const auto answer = answers.empty() ? std::nullopt : answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
                ++requests;
                done(answer);
            },
            scheduler, clock);
        // All stores of a fixture write to the same list, so announcements add up over restarts.
        made->onUpdateAvailable = [this](const AvailableRelease& r) { announced.push_back(r.version.description()); };
        return made;
    }
    void advance(Duration by) { scheduler.advance(by); }
};

TEST(UpdateCheckStore, ChecksOnTheScheduleAndAnnouncesOncePerRun)
{
    ScheduleFixture f;
    // This store is given no machine name, so the asset is named after the machine the test runs
    // on. The temporary string lives until the end of the full expression, by which time `entry`
    // has copied it.
    const QByteArray list = feed({entry("v1.1.0", false, false,
                                        (std::string(R"([{"name":"K-Linux-)") + ReleaseFeed::machine().toStdString()
                                         + R"(-.tar.gz","size":5,"browser_download_url":"https://d/k"}])")
                                            .c_str())});
    // A failure and two successes; any further request finds the list empty and fails.
    f.answers = {std::nullopt, list, list};
    auto store = f.store();
    store->scheduleChecks(30s);
    f.advance(29s);
    EXPECT_EQ(f.requests, 0);
    f.advance(1s);
    EXPECT_EQ(f.requests, 1); // failed: the next try is two hours later
    f.advance(2h - 1s);
    EXPECT_EQ(f.requests, 1);
    f.advance(1s);
    EXPECT_EQ(f.requests, 2);
    EXPECT_EQ(f.announced, std::vector<QString>{QStringLiteral("1.1.0")});
    // After a success the next request is twelve hours away, not two as after the failure.
    f.advance(12h);
    EXPECT_EQ(f.requests, 3);
    EXPECT_EQ(f.announced.size(), 1u); // the same version once per run

    // A restart three hours after the last check asks nothing, announces the cached release
    // after the initial delay and checks again twelve hours after the last check.
    store.reset();
    // Time passes with no store alive, so what the next one knows comes from the cache file.
    f.advance(3h);
    auto again = f.store();
    again->scheduleChecks(30s);
    f.advance(30s);
    EXPECT_EQ(f.requests, 3);
    EXPECT_EQ(f.announced.size(), 2u);
    // The three hours, the 30 seconds and this step add up to one second less than twelve hours
    // since the last check; the next second completes them.
    f.advance(9h - 30s - 1s);
    EXPECT_EQ(f.requests, 3);
    f.advance(1s);
    EXPECT_EQ(f.requests, 4);

    // A development build asks nothing.
    auto local = f.store("1.0.0", std::nullopt);
    // Becomes true only if the callback runs and reports that nothing was fetched, so a callback
    // that stays out fails the test too.
    bool answered = false;
    local->check([&](bool fetched) { answered = !fetched; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(f.requests, 4);
    EXPECT_EQ(local->checksInFlight(), 0);
}

TEST(UpdateCheckStore, TheTwelveHoursCountTheTimeTheComputerSlept)
{
    ScheduleFixture f;
    // Empty lists are successful answers, which puts the next check twelve hours away; a failure
    // would bring it after two.
    f.answers = {feed({}), feed({})};
    auto store = f.store();
    store->scheduleChecks(30s);
    f.advance(30s);
    ASSERT_EQ(f.requests, 1);
    // An hour awake, then a night of sleep: the wall clock jumps, the timers did not count it.
    f.advance(1h);
    // Moves the wall clock alone. Together with the hour awake twelve hours have passed, though
    // the timers have counted one, and a single long timer would still have eleven to go.
    f.clock.setWallTime(f.clock.now() + 11h);
    // One slice is enough: when it ends, the store compares with the wall clock again and finds
    // the check due.
    f.advance(UpdateCheckStore::kWaitSlice);
    EXPECT_EQ(f.requests, 2);
}

// Turning automatic checks off while the scheduled request is out drops its answer: nothing is
// learnt or remembered from it. A manual check under way at the same time keeps its own.
TEST(UpdateCheckStore, AnAnswerArrivingAfterTheScheduleStoppedChangesNothing)
{
    const QByteArray list = feed({entry("v1.1.0", false, false,
                                        (std::string(R"([{"name":"K-Linux-)") + ReleaseFeed::machine().toStdString()
                                         + R"(-.tar.gz","size":5,"browser_download_url":"https://d/k"}])")
                                            .c_str())});
    ScheduleFixture f;
    f.holdsAnswers = true;
    auto store = f.store();
    store->scheduleChecks(30s);
    f.advance(30s);
    // The scheduled request is held[0]. The manual check below is sent although that one is still
    // out, and becomes held[1].
    ASSERT_EQ(f.held.size(), 1u);
    // Stays empty until the callback runs, so a check that was not answered differs from one that
    // failed.
    std::optional<bool> manual;
    store->check([&](bool fetched) { manual = fetched; });
    ASSERT_EQ(f.held.size(), 2u);
    EXPECT_EQ(store->checksInFlight(), 2);

    store->stopSchedule();
    // The late answer holds a newer release, which would show in the store, the cache file and the
    // announcements if it were used. The request still leaves the count of those in flight, which
    // falls from two to one.
    f.held[0](list);
    EXPECT_FALSE(store->latest());
    EXPECT_FALSE(store->lastCheckedAt());
    EXPECT_FALSE(QFile::exists(f.cache));
    EXPECT_TRUE(f.announced.empty());
    EXPECT_EQ(store->checksInFlight(), 1);
    // Longer than both the two-hour and the twelve-hour wait, so a schedule still running would
    // have asked by now.
    f.advance(13h);
    EXPECT_EQ(f.requests, 2) << "a stopped schedule asked again";

    // The same bytes now come through the manual check, and there they do count: release and time
    // of the check are both kept.
    f.held[1](list);
    EXPECT_EQ(manual, std::optional(true));
    ASSERT_TRUE(store->latest());
    EXPECT_EQ(store->latest()->version.description(), QStringLiteral("1.1.0"));
    EXPECT_TRUE(store->lastCheckedAt());
    EXPECT_EQ(store->checksInFlight(), 0);
}

// What the cache gives a start, what a start with a last check in the future waits for, and a
// readable answer that is no release list.
TEST(UpdateCheckStore, TheCacheAndTheClockDecideWhenTheNextRequestGoes)
{
    // A failed ASSERT_TRUE leaves this lambda and not the test, which is also why the lambda may
    // return nothing.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    {
        ScheduleFixture f;
        // Values missing from the file are simply unknown; they do not spoil the one that is
        // there.
        write(f.cache, R"({"lastCheckedAt":800000000})");
        auto store = f.store();
        EXPECT_EQ(store->lastCheckedAt(), std::optional(800'000'000.0));
        EXPECT_FALSE(store->latest());
        EXPECT_FALSE(store->installedVersion());
    }
    {
        ScheduleFixture f; // one value that does not decode: nothing of the file is kept
        write(f.cache, R"({"lastCheckedAt":800000000,"installedVersion":"soon"})");
        auto store = f.store();
        EXPECT_FALSE(store->lastCheckedAt());
        EXPECT_FALSE(store->installedVersion());
    }
    {
        // The last check 20 hours ahead of the clock: twelve hours at a time until it has
        // passed, then the rest of its twelve hours, so the request goes 32 hours from now.
        ScheduleFixture f;
        // Turns the manual clock's time into the seconds since 2001 in which the cache stores its
        // dates.
        const double nowSince2001 =
            std::chrono::duration<double>(f.clock.now().time_since_epoch()).count() - kReferenceDateEpoch;
        // Format 'f' without decimals writes all digits. The default format keeps six and would
        // turn the time into an exponent form that is hours off.
        write(f.cache, QByteArray(R"({"lastCheckedAt":)") + QByteArray::number(nowSince2001 + 20 * 3600, 'f', 0) + "}");
        f.answers = {QByteArray("{\"message\":\"not a list\"}")};
        auto store = f.store();
        store->scheduleChecks(30s);
        f.advance(32h - 1s);
        EXPECT_EQ(f.requests, 0);
        f.advance(1s);
        EXPECT_EQ(f.requests, 1);
        // A readable answer without releases is a successful check that forgets the release.
        EXPECT_FALSE(store->latest());
        ASSERT_TRUE(store->lastCheckedAt());
        EXPECT_NEAR(*store->lastCheckedAt(), nowSince2001 + 32 * 3600, 1);
        // The answer was no release list but still counts as a success, so the wait is twelve
        // hours and not the two after a failure.
        f.advance(12h - 1s);
        EXPECT_EQ(f.requests, 1);
    }
    {
        // An unknown running version schedules nothing and still clears a staged version.
        ScheduleFixture f;
        // This store lives for one statement: it writes the staged version to the cache and is
        // gone before the next one reads it.
        f.store()->setInstalledVersion(v("1.3.0"));
        auto store = f.store("");
        store->scheduleChecks(30s);
        EXPECT_FALSE(store->isScheduled());
        EXPECT_FALSE(store->takeInstallOutcome());
        // Read through yet another store, which proves that the version is gone from the file and
        // not just from memory.
        EXPECT_FALSE(f.store()->installedVersion());
    }
}

TEST(UpdateCheckStore, TheStagedVersionTellsTheNextStartWhatHappened)
{
    // The staged version is 1.3.0 in each case. Running exactly that means the update worked,
    // running an older one that it failed, and a newer one reached its place some other way, so
    // there is nothing to tell.
    struct Case {
        const char* running;
        std::optional<UpdateCheckStore::OutcomeKind> outcome;
    } cases[] = {{"1.3.0", UpdateCheckStore::OutcomeKind::updated}, {"1.2.0", UpdateCheckStore::OutcomeKind::failed},
                 {"1.4.0", std::nullopt}};
    for (const Case& c : cases) {
        ScheduleFixture f;
        f.store()->setInstalledVersion(v("1.3.0"));
        auto next = f.store(c.running);
        const auto outcome = next->takeInstallOutcome();
        EXPECT_EQ(outcome ? std::optional(outcome->kind) : std::nullopt, c.outcome) << c.running;
        // Taking the outcome also clears the staged version in the cache, so the next start does
        // not report it again.
        EXPECT_FALSE(f.store(c.running)->installedVersion());
    }
    EXPECT_EQ(UpdateCheckStore::noticeText({UpdateCheckStore::OutcomeKind::updated, v("1.0.1")}),
              QStringLiteral("Updated to Kestrova 1.0.1"));
}

TEST(UpdateSignatures, Rfc8032Vectors)
{
    // The vectors are in hexadecimal, as in the RFC, whereas verifySignature takes Base64; the
    // loop converts key and signature and writes the decoded message to a file.
    struct Vector {
        const char* publicKey;
        const char* message;
        const char* signature;
    } vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    testing::TemporaryHome home;
    for (const Vector& vector : vectors) {
        const QString file = home.writeFile(QStringLiteral("message"), QByteArray::fromHex(vector.message));
        const QString key = QString::fromLatin1(QByteArray::fromHex(vector.publicKey).toBase64());
        const QByteArray signature = QByteArray::fromHex(vector.signature).toBase64();
        // The added line break is what a signature file ends with, and it must not disturb the
        // strict decoding.
        EXPECT_TRUE(verifySignature(file, signature + "\n", key)) << vector.message;
        QByteArray bent = QByteArray::fromHex(vector.signature);
        // Flips one bit and keeps the length at 64 bytes, so the refusal has to come from the
        // signature check and not from the size check.
        bent[5] = char(bent[5] ^ 1);
        EXPECT_FALSE(verifySignature(file, bent.toBase64(), key));
        // Twenty characters of Base64 are still well formed but decode to 15 bytes, not the 32 of
        // a key. The call after it fails earlier, in the decoding, because of the space and the
        // exclamation mark.
        EXPECT_FALSE(verifySignature(file, signature, key.left(20)));
        EXPECT_FALSE(verifySignature(file, "not base64!", key));
    }
}

// A per-user installation of 1.0.0 and signed archives of 1.0.1, made with the system's tools.
class UpdateInstallTest : public ::testing::Test {
protected:
    // Lays out what an installation looks like: a versioned folder and a relative link to it. The
    // key pair is made anew for each test, and its public half is put into `app` by hand because
    // the app.json from makeTree names none.
    void SetUp() override
    {
        prefix = home.path() + QStringLiteral("/prefix");
        running = makeTree(prefix + QStringLiteral("/lib/kestrova-1.0.0"), "1.0.0");
        QFile::link(QStringLiteral("kestrova-1.0.0"), prefix + QStringLiteral("/lib/kestrova"));
        ASSERT_EQ(run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                                  QStringLiteral("-out"), keyFile()}), 0);
        app = *InstalledApp::read(running + QStringLiteral("/share/kestrova/app.json"));
        app.updatePublicKey = publicKeyOf(keyFile());
    }
    QString keyFile() const { return home.path() + QStringLiteral("/key.pem"); }
    // Arguments go to the program as a list and not through a shell, so paths need no quoting. A
    // program that crashes gives -1, which no caller takes for success.
    static int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(60000);
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString publicKeyOf(const QString& pem) const
    {
        QByteArray der;
        run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), pem, QStringLiteral("-pubout"),
                                       QStringLiteral("-outform"), QStringLiteral("DER")}, &der);
        // In DER an Ed25519 public key is 44 bytes long: a fixed header of 12 and then the raw
        // key, which is what verifySignature expects in Base64.
        return QString::fromLatin1(der.right(32).toBase64());
    }
    // Writes just what stageArchive looks for: an executable bin/kestrova and an app.json with
    // identifier and version. On an existing folder it writes both files again. The JSON file is
    // closed when the function returns, so the tree can be packed at once.
    QString makeTree(const QString& folder, const char* version) const
    {
        QDir().mkpath(folder + QStringLiteral("/bin"));
        QDir().mkpath(folder + QStringLiteral("/share/kestrova"));
        QFile exe(folder + QStringLiteral("/bin/kestrova"));
        exe.open(QIODevice::WriteOnly);
        exe.write("#!/bin/sh\necho " + QByteArray(version) + "\n");
        exe.close();
        // The execute bit is needed, because stageArchive reports noAppInArchive for a
        // bin/kestrova that cannot be run.
        exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile json(folder + QStringLiteral("/share/kestrova/app.json"));
        json.open(QIODevice::WriteOnly);
        json.write(R"({"identifier":"com.lornquist.kestrova","version":")" + QByteArray(version) + R"(","feed":"https://x"})");
        return folder;
    }
    // A .tar.gz of a 1.0.1 tree (or of what `edit` makes of it) and its signature by `key`.
    QString archive(const QString& name, const char* version = "1.0.1")
    {
        // Each name has its own source folder, and it stays behind: the hostile archives below are
        // built from `src-good`.
        const QString source = home.path() + QStringLiteral("/src-") + name;
        makeTree(source + QStringLiteral("/kestrova-") + QString::fromLatin1(version), version);
        const QString path = home.path() + u'/' + name + QStringLiteral(".tar.gz");
        // Packing `.` makes the entries start with `./` and adds one for the folder itself, so
        // each good archive also tests how such names are cleaned and skipped.
        EXPECT_EQ(run(QStringLiteral("tar"), {QStringLiteral("-czf"), path, QStringLiteral("-C"), source, QStringLiteral(".")}), 0);
        return path;
    }
    // With `-rawin` openssl signs the file's contents and not a digest made beforehand. The 64 raw
    // bytes are then written as Base64 with a line break, the form stageArchive takes.
    QByteArray sign(const QString& file, const QString& key) const
    {
        const QString out = file + QStringLiteral(".sig.bin");
        EXPECT_EQ(run(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                                                  QStringLiteral("-inkey"), key, QStringLiteral("-in"), file,
                                                  QStringLiteral("-out"), out}), 0);
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        return f.readAll().toBase64() + "\n";
    }
    // Address and size stay empty because stageArchive reads just the version and the tag. For
    // 1.0.1 the tag is the one `staging` is fixed to.
    AvailableRelease release(const char* version = "1.0.1") const
    {
        return {v(version), QStringLiteral("v") + QString::fromLatin1(version), QUrl(), 0, {}, {}};
    }
    QString staging() const { return stagingFolder(app, QStringLiteral("v1.0.1")); }
    // Also true when `expanded` does not exist, which is the state after a refused signature or a
    // failed unpacking.
    bool stagingIsEmpty() const
    {
        return QDir(staging() + QStringLiteral("/expanded")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
    }
    // The folder's name must agree with the version inside it, so a tree that landed under the
    // wrong name does not pass as whole.
    bool wholeTree(const QString& linkTarget) const
    {
        const QString folder = prefix + QStringLiteral("/lib/") + linkTarget;
        const auto info = InstalledApp::read(folder + QStringLiteral("/share/kestrova/app.json"));
        return info && QFileInfo(folder + QStringLiteral("/bin/kestrova")).isExecutable()
            && QStringLiteral("kestrova-") + info->version == linkTarget;
    }
    // symLinkTarget gives an absolute path although the link stores a relative one, so just the
    // last part is compared.
    QString linkTarget() const { return QFileInfo(prefix + QStringLiteral("/lib/kestrova")).symLinkTarget().section(u'/', -1); }

    testing::TemporaryHome home;
    QString prefix, running;
    InstalledApp app;
};

TEST_F(UpdateInstallTest, AutostartNamesTheCommandThatOutlivesUpdates)
{
    const QString executable = running + QStringLiteral("/bin/kestrova");
    const QString command = prefix + QStringLiteral("/bin/kestrova");
    // Without PREFIX/bin/kestrova the versioned path is all there is.
    EXPECT_EQ(InstalledApp::launchPath(executable, app), executable);
    QDir().mkpath(prefix + QStringLiteral("/bin"));
    // This link leads through lib/kestrova and not to a versioned folder, so it stays right when a
    // swap repoints lib/kestrova.
    ASSERT_TRUE(QFile::link(QStringLiteral("../lib/kestrova/bin/kestrova"), command));
    EXPECT_EQ(InstalledApp::launchPath(executable, app), command);
    // A build tree or a package manager's program has no installation: its own path.
    EXPECT_EQ(InstalledApp::launchPath(executable, std::nullopt), executable);
    // PREFIX/bin/kestrova that starts another program is not this one's command.
    const QString other = makeTree(prefix + QStringLiteral("/lib/kestrova-1.0.1"), "1.0.1") + QStringLiteral("/bin/kestrova");
    // The new link leads straight into the 1.0.1 tree, while the running program is the one in
    // 1.0.0.
    ASSERT_TRUE(QFile::remove(command));
    ASSERT_TRUE(QFile::link(other, command));
    EXPECT_EQ(InstalledApp::launchPath(executable, app), executable);
}

TEST_F(UpdateInstallTest, RefusesTamperedTruncatedWrongKeyAndHostileArchivesWithNothingUnpacked)
{
    using K = UpdateFailure::Kind;
    const QString good = archive(QStringLiteral("good"));
    const QByteArray signature = sign(good, keyFile());
    QFile::copy(good, good + QStringLiteral(".keep"));
    const QString other = home.path() + QStringLiteral("/other.pem");
    run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                    QStringLiteral("-out"), other});
    // Starts from the untouched copy each time, lets `edit` change the bytes in memory and writes
    // them back under a new name.
    auto copyOf = [&](const QString& name, auto edit) {
        const QString path = home.path() + u'/' + name;
        QFile::remove(path);
        QFile::copy(good + QStringLiteral(".keep"), path);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        QByteArray bytes = file.readAll();
        edit(bytes);
        // Emptying the file and going back to its start is needed for the truncated case, where
        // the old tail would otherwise remain behind the shorter contents.
        file.resize(0);
        file.seek(0);
        file.write(bytes);
        return path;
    };
    // The first two change the bytes under a good signature, the third has good bytes signed by a
    // key this installation does not know, and the last has no signature. None may get past
    // verifySignature, so all four expect the same kind.
    struct Case {
        const char* what;
        QString archive;
        QByteArray signature;
    } cases[] = {
        {"tampered", copyOf(QStringLiteral("tampered.tar.gz"), [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x40); }),
         signature},
        {"truncated", copyOf(QStringLiteral("truncated.tar.gz"), [](QByteArray& b) { b.chop(b.size() / 3); }), signature},
        {"wrong key", copyOf(QStringLiteral("wrong.tar.gz"), [](QByteArray&) {}), sign(good + QStringLiteral(".keep"), other)},
        {"no signature", copyOf(QStringLiteral("unsigned.tar.gz"), [](QByteArray&) {}), QByteArray()},
    };
    for (const Case& c : cases) {
        const auto staged = stageArchive(c.archive, c.signature, release(), app);
        ASSERT_FALSE(staged) << c.what;
        EXPECT_EQ(staged.error().kind, K::identityMismatch) << c.what;
        EXPECT_TRUE(stagingIsEmpty()) << c.what;
    }

    // Signed archives whose contents would escape or carry privileges.
    const char* hostile[] = {
        "t.addfile(info('../escape', b'x'), io.BytesIO(b'x'))",
        "t.addfile(info('/abs/file', b'x'), io.BytesIO(b'x'))",
        "i = tarfile.TarInfo('kestrova-1.0.1/link'); i.type = tarfile.SYMTYPE; i.linkname = '../../../etc'; t.addfile(i)",
        "i = tarfile.TarInfo('kestrova-1.0.1/dev'); i.type = tarfile.CHRTYPE; i.devmajor = 1; i.devminor = 3; t.addfile(i)",
        "i = info('kestrova-1.0.1/bin/su', b'x'); i.mode = 0o4755; t.addfile(i, io.BytesIO(b'x'))",
        "i = tarfile.TarInfo('kestrova-1.0.1/hard'); i.type = tarfile.LNKTYPE; i.linkname = 'kestrova-1.0.1/bin/kestrova'; t.addfile(i)",
    };
    int n = 0;
    // Each line of Python adds one bad entry after the complete good tree, so files already
    // unpacked have to be removed again.
    for (const char* add : hostile) {
        const QString path = home.path() + QStringLiteral("/hostile%1.tar.gz").arg(n++);
        const QString script = QStringLiteral(
            "import io, tarfile, sys\n"
            "def info(name, data):\n    i = tarfile.TarInfo(name); i.size = len(data); i.mode = 0o644; return i\n"
            "t = tarfile.open(sys.argv[1], 'w:gz')\n"
            "t.add(sys.argv[2], arcname='kestrova-1.0.1')\n%1\nt.close()\n").arg(QString::fromUtf8(add));
        ASSERT_EQ(run(QStringLiteral("python3"), {QStringLiteral("-c"), script, path,
                                                  home.path() + QStringLiteral("/src-good/kestrova-1.0.1")}), 0) << add;
        // Signed with the right key, so that the signature passes and the refusal comes from
        // expandArchive: extractFailed and not identityMismatch.
        const auto staged = stageArchive(path, sign(path, keyFile()), release(), app);
        ASSERT_FALSE(staged) << add;
        EXPECT_EQ(staged.error().kind, K::extractFailed) << add;
        EXPECT_TRUE(stagingIsEmpty()) << add;
        EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/escape"))) << add;
    }

    // The right archive with the wrong contents.
    const QString older = archive(QStringLiteral("older"), "1.0.2");
    const auto mismatch = stageArchive(older, sign(older, keyFile()), release(), app);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), (UpdateFailure{K::versionMismatch, QStringLiteral("1.0.1"), QStringLiteral("1.0.2")}));
}

// A program that names the right identifier but no version as text is another version, not
// another program: it is refused as an unknown version.
TEST_F(UpdateInstallTest, AProgramWithoutAVersionIsRefusedAsAnUnknownVersion)
{
    using K = UpdateFailure::Kind;
    // A version that is a number counts as none, while `v1.0.1` is text and is reported as it
    // stands. Without an identifier the program is taken for another one, even if its version
    // fits.
    const std::pair<const char*, UpdateFailure> cases[]{
        {R"({"identifier":"com.lornquist.kestrova"})", {K::versionMismatch, QStringLiteral("1.0.1"), QStringLiteral("unknown")}},
        {R"({"identifier":"com.lornquist.kestrova","version":101})", {K::versionMismatch, QStringLiteral("1.0.1"), QStringLiteral("unknown")}},
        {R"({"identifier":"com.lornquist.kestrova","version":"v1.0.1"})", {K::versionMismatch, QStringLiteral("1.0.1"), QStringLiteral("v1.0.1")}},
        {R"({"identifier":"com.example.other"})", {K::bundleMismatch, {}, {}}},
        {R"({"version":"1.0.1"})", {K::bundleMismatch, {}, {}}},
    };
    int n = 0;
    for (const auto& [json, expected] : cases) {
        const QString source = home.path() + QStringLiteral("/src-noversion%1").arg(n);
        makeTree(source + QStringLiteral("/kestrova-1.0.1"), "1.0.1");
        QFile file(source + QStringLiteral("/kestrova-1.0.1/share/kestrova/app.json"));
        // Replaces the app.json that makeTree wrote, before packing, so the archive is sound and
        // signed and differs in this one file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        const QString path = home.path() + QStringLiteral("/noversion%1.tar.gz").arg(n++);
        ASSERT_EQ(run(QStringLiteral("tar"), {QStringLiteral("-czf"), path, QStringLiteral("-C"), source, QStringLiteral(".")}), 0);
        const auto staged = stageArchive(path, sign(path, keyFile()), release(), app);
        ASSERT_FALSE(staged) << json;
        EXPECT_EQ(staged.error(), expected) << json;
        EXPECT_TRUE(stagingIsEmpty()) << json;
    }
}

TEST_F(UpdateInstallTest, ADiskThatFillsWhileUnpackingIsNamedAsTheReasonAndNothingStays)
{
    const QString source = home.path() + QStringLiteral("/src-large");
    makeTree(source + QStringLiteral("/kestrova-1.0.1"), "1.0.1");
    QFile large(source + QStringLiteral("/kestrova-1.0.1/share/kestrova/data"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // 2,097,152 bytes, four times the limit set below, while the other files of the tree are far
    // smaller. A single repeated letter also keeps the archive itself small.
    large.write(QByteArray(2 << 20, 'k'));
    large.close();
    const QString path = home.path() + QStringLiteral("/large.tar.gz");
    ASSERT_EQ(run(QStringLiteral("tar"), {QStringLiteral("-czf"), path, QStringLiteral("-C"), source, QStringLiteral(".")}), 0);
    const QByteArray signature = sign(path, keyFile());
    std::expected<StagedUpdate, UpdateFailure> staged;
    {
        // 512 KiB, or 524,288 bytes. The block holds the limit around stageArchive alone; building
        // and signing the archive are done before it.
        const testing::FileSizeLimit limit(512 << 10);
        staged = stageArchive(path, signature, release(), app);
    }
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, UpdateFailure::Kind::extractFailed);
    const QString message = staged.error().message();
    // The folder named is the staging folder and not `expanded` inside it, as expandArchive
    // reports the parent of the folder it removes.
    EXPECT_TRUE(message.contains(QStringLiteral("could not be saved in ") + staging())) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << message.toStdString();
    EXPECT_TRUE(stagingIsEmpty());
}

TEST_F(UpdateInstallTest, SwapsAtQuitAndRefusesAChangedExecutableOrTree)
{
    // Packs and signs a new archive for each call, because stageArchive deletes the one it has
    // unpacked. If staging fails, the empty StagedUpdate is one that installStaged turns down.
    auto stage = [&](const QString& name) {
        const QString path = archive(name);
        auto staged = stageArchive(path, sign(path, keyFile()), release(), app);
        EXPECT_TRUE(staged) << (staged ? "" : staged.error().message().toStdString());
        return staged.value_or(StagedUpdate{});
    };
    // A changed executable, then a changed tree, are refused and leave 1.0.0 in use.
    StagedUpdate staged = stage(QStringLiteral("a"));
    auto refused = installStaged(staged, app, {[] { return false; }, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, UpdateFailure::Kind::replaceFailed);
    // Staged again, because the refused swap has removed the staging folder with everything in it.
    staged = stage(QStringLiteral("b"));
    // A file added after staging gives the manifest one more line, so the hash no longer equals
    // `codeHash`.
    QFile extra(staged.appFolder + QStringLiteral("/bin/extra"));
    extra.open(QIODevice::WriteOnly);
    extra.write("planted");
    extra.close();
    EXPECT_FALSE(installStaged(staged, app, {}));
    EXPECT_EQ(linkTarget(), QStringLiteral("kestrova-1.0.0"));
    EXPECT_FALSE(QFile::exists(staging()));

    // A kill at each step leaves the link on a whole tree.
    for (const char* killedAt : {"rename", "link", "clean"}) {
        // Stopped at `rename`, nothing has moved. Stopped at `link`, the 1.0.1 folder is in place
        // but not linked, and the next round has to clear it away. Stopped at `clean`, the link is
        // already on 1.0.1 and the old folder still exists.
        staged = stage(QString::fromLatin1(killedAt));
        ASSERT_TRUE(installStaged(staged, app, {{}, [&](const char* step) { return std::string(step) != killedAt; }}));
        EXPECT_TRUE(wholeTree(linkTarget())) << killedAt << " " << linkTarget().toStdString();
        // Once the link has moved, `app` no longer describes the installation in use, and
        // installStaged would refuse another swap.
        if (linkTarget() != QStringLiteral("kestrova-1.0.0"))
            break;
    }
    EXPECT_EQ(linkTarget(), QStringLiteral("kestrova-1.0.1"));

    // And a whole swap: the new folder in use, the old one gone.
    QFile::remove(prefix + QStringLiteral("/lib/kestrova"));
    // Puts the installation back to 1.0.0, folder and link, because the round that ended at
    // `clean` left it on 1.0.1.
    QDir(prefix + QStringLiteral("/lib/kestrova-1.0.1")).removeRecursively();
    makeTree(running, "1.0.0");
    QFile::link(QStringLiteral("kestrova-1.0.0"), prefix + QStringLiteral("/lib/kestrova"));
    staged = stage(QStringLiteral("whole"));
    ASSERT_TRUE(installStaged(staged, app, {}));
    EXPECT_EQ(linkTarget(), QStringLiteral("kestrova-1.0.1"));
    EXPECT_TRUE(wholeTree(QStringLiteral("kestrova-1.0.1")));
    // With no step callback the swap runs to its end, so the old version's folder and the staging
    // folder both have to be gone.
    EXPECT_FALSE(QFile::exists(running));
    EXPECT_FALSE(QFile::exists(staging()));
}

} // namespace
} // namespace kv::updates
