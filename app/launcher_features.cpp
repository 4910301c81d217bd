#include "app/launcher_features.h"

#include "app/app_core.h"
#include "calculator/ui/calculator_card.h"
#include "calculator/ui/calculator_coordinator.h"
#include "calculator/ui/calculator_lead_cards.h"
#include "calculator/ui/color_card.h"
#include "palette/core/palette_window_controller.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>

namespace kv {

BuiltInCommandRunner* AppCoreLauncherServices::builtInCommands()
{
    return &m_core.builtInCommands();
}

std::optional<QUrl> AppCoreLauncherServices::deepLink(const QString& entryID, const LauncherArguments& arguments)
{
    // Only a link the program itself opens: items that have none (applications, panels) get
    // no "Copy Deeplink".
    return m_core.deepLinkCoordinator().deepLink(entryID, arguments);
}

void AppCoreLauncherServices::showUnavailable(const QString& name)
{
    m_core.showNotice(featureUnavailableMessage(name));
}

void AppCoreLauncherServices::openURL(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void AppCoreLauncherServices::showFailure(const QString& message)
{
    m_core.showFailure(message);
}

void AppCoreLauncherServices::hide(bool focusBack)
{
    // The menu search and window switcher sessions end here once they are part of the program.
    if (m_core.hasPalette())
        m_core.windowController().hide(focusBack);
}

const std::map<QString, QString>& AppCoreLauncherServices::commandArguments() const
{
    return m_core.palette.commandArguments();
}

AppLauncherFeatures::AppLauncherFeatures(AppCore& core) : m_core(core)
{
    m_lookups.deepLink = [this](const AppEntry& entry) { return deepLink(entry); };
    m_lookups.hasRankingRecord = [this](const QString& key) { return m_core.launcherRanking.hasRecord(key); };
    m_lookups.perform = [this](launcher_ui::EntryAction action, const AppEntry& entry, const QString& query) {
        using A = launcher_ui::EntryAction;
        switch (action) {
        case A::run: runEntry(entry, query); break;
        case A::revealInFinder: revealEntry(entry); break;
        case A::copyDeepLink:
            if (auto link = deepLink(entry))
                copyDeepLink(*link);
            else
                m_core.showFailure(DeepLinkCoordinator::cannotOpenMessage());
            break;
        case A::restartApplication: restart(entry); break;
        case A::quitApplication: quit(entry, false); break;
        case A::forceQuitApplication: quit(entry, true); break;
        case A::uninstallApplication: m_core.showNotice(LauncherFeatures::featureUnavailableMessage(QStringLiteral("Uninstall"))); break;
        default:
            // The editors and extensions are not part of the program yet.
            m_core.showNotice(LauncherFeatures::featureUnavailableMessage(entry.name));
            break;
        }
    };
}

launcher_ui::LauncherScreenSources AppLauncherFeatures::sources(const QString& query, const std::optional<QString>&)
{
    launcher_ui::LauncherScreenSources sources;
    sources.query = query;
    const AppIndex::ResultsPtr results = m_core.appIndex.results(query, m_core.visibility, m_core.favorites, this);
    sources.entries = results->entries;
    sources.favoriteCount = results->favoriteCount;
    sources.meetingCount = results->meetingCount;
    sources.suggestionCount = results->suggestionCount;
    sources.matchCount = results->matchCount;
    if (query.trimmed().isEmpty())
        sources.favoriteFiles = m_core.favorites.favoriteFiles(QDir::homePath());
    sources.calculate = [this](const QString& text) {
        return m_core.calcMemo.evaluate(text.toStdString(), m_core.currencyRates.currentRates(), m_core.calcNumberFormat(),
                                        AppCore::localeCurrency());
    };
    sources.parseColor = [](const QString& text) { return calc::ColorValue::parse(text.toStdString()); };
    sources.pin = [this](const std::vector<AppEntry>& entries, const std::vector<FavoriteFile>& files) {
        return m_core.favorites.entries(entries, files);
    };
    return sources;
}

std::vector<std::int64_t> AppLauncherFeatures::revisions() const
{
    // The empty query's suggestions and the decay of ranking move with time: a new minute
    // counts as a change.
    const auto minute = std::chrono::duration_cast<std::chrono::minutes>(m_core.clock().now().time_since_epoch()).count();
    return {m_core.appIndex.entriesRevision(), m_core.launcherRanking.revision(), m_core.aliases.revision(),
            m_core.visibility.revision(),      m_core.favorites.revision(),       revision(),
            static_cast<std::int64_t>(minute), m_core.calculatorRevision()};
}

std::int64_t AppLauncherFeatures::revision() const
{
    return static_cast<std::int64_t>(m_core.hotKeys.manager.revision());
}

bool AppLauncherFeatures::hasBinding(const HotKeyAction& action) const
{
    return m_core.hotKeys.manager.binding(action).has_value();
}

void AppLauncherFeatures::runEntry(const AppEntry& entry, const QString& query)
{
    m_core.runEntry(entry, query);
}

void AppLauncherFeatures::copyText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void AppLauncherFeatures::copyAnswer(const calc::CalcResult& result)
{
    m_core.calculatorCoordinator().copyAnswer(result);
}

void AppLauncherFeatures::copyCalculation(const calc::CalcResult& result)
{
    m_core.calculatorCoordinator().copyCalculation(result);
}

void AppLauncherFeatures::putAnswerInSearch(const calc::CalcResult& result)
{
    m_core.calculatorCoordinator().putAnswerInSearchBar(result);
}

bool AppLauncherFeatures::isComposing() const
{
    return m_core.palette.isComposing();
}

kit::PopoverMenuContent AppLauncherFeatures::calcMenu(const calc::CalcResult& result)
{
    AppCore* core = &m_core;
    auto menu = calc::calculatorResultActions(result, m_core.calcNumberFormat(),
                                              [core]() -> calc::CalculatorCoordinator& { return core->calculatorCoordinator(); });
    return {menu.title, std::move(menu.items)};
}

kit::PopoverMenuContent AppLauncherFeatures::colorMenu(const calc::ColorValue& color)
{
    AppCore* core = &m_core;
    auto menu = calc::colorCopyMenu(color, [core, color](calc::ColorFormat format) {
        core->calculatorCoordinator().copyColor(color, format);
    });
    return {menu.title, std::move(menu.items)};
}

launcher_ui::LeadCardViews* AppLauncherFeatures::leadCardViews()
{
    return &m_core.calculatorCards();
}

void AppLauncherFeatures::copyColorText(const QString& text)
{
    // Like the colour card's own copy: the palette closes without handing focus back.
    m_core.windowController().hide(false);
    copyText(text);
}

void AppLauncherFeatures::openFile(const launcher_ui::LauncherFileResult& file)
{
    m_core.windowController().hide(true);
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.id));
}

void AppLauncherFeatures::revealFile(const launcher_ui::LauncherFileResult& file)
{
    m_core.appLauncher.revealInFileManager({QUrl::fromLocalFile(file.id)});
}

void AppLauncherFeatures::revealEntry(const AppEntry& entry)
{
    m_core.launcherCoordinator().reveal(entry);
}

void AppLauncherFeatures::runFallback(const launcher_ui::FallbackItem& fallback, const QString& query)
{
    m_core.runEntry(fallback.entry, query);
}

std::optional<QString> AppLauncherFeatures::deepLink(const AppEntry& entry) const
{
    if (const auto link = m_core.launcherCoordinator().copyDeepLink(entry))
        return link->toString();
    return std::nullopt;
}

void AppLauncherFeatures::copyDeepLink(const QString& link)
{
    copyText(link);
}

bool AppLauncherFeatures::hasFavoriteKey(const QString& key) const
{
    return m_core.favorites.keys().contains(key);
}

void AppLauncherFeatures::toggleFavorite(const QString& key)
{
    m_core.favorites.toggle(key);
}

void AppLauncherFeatures::exchangeFavorites(const QString& first, const QString& second)
{
    m_core.favorites.swap(first, second);
}

void AppLauncherFeatures::hideItem(const QString& key)
{
    m_core.visibility.setHidden(key, true);
}

void AppLauncherFeatures::forgetRanking(const QString& key)
{
    m_core.launcherRanking.forget(key);
}

bool AppLauncherFeatures::isRunning(const AppEntry& entry) const
{
    return m_core.runningApps.isRunning(entry);
}

void AppLauncherFeatures::quit(const AppEntry& entry, bool force)
{
    m_core.launcherCoordinator().quitApplication(entry, force);
}

void AppLauncherFeatures::restart(const AppEntry& entry)
{
    m_core.launcherCoordinator().relaunchApplication(entry);
}

void AppLauncherFeatures::rowDropped()
{
    m_core.windowController().hide(false);
}

} // namespace kv
